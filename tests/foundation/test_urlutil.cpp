/*
 * Tests the counted security scopes of URLUtil and the delivery of notifications by name. The
 * access hooks are replaced before each test by lambdas that count their calls, so the tests can
 * tell a change of the count from a call of the native start or stop. Log lines are read from a
 * shared log, starting at a mark taken just before the calls of interest.
 */
#include "TestSupport.h"

#include "foundation/NotificationCenter.h"
#include "foundation/URLUtil.h"

#include <QTemporaryDir>
#include <QTest>

class TestURLUtil : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts calls of the start hook, refused ones included; m_stops does the same for the stop
    // hook.
    int m_starts = 0;
    int m_stops = 0;
    // The start hook's answer. A test sets it to false to have access refused.
    bool m_grant = true;

private slots:
    void init()
    {
        URLUtil::resetForTesting();
        m_starts = m_stops = 0;
        m_grant = true;
        // Hooks are set anew each time because defaultAccessFollowsReachability replaces them with
        // empty ones, and the counters they change must start at zero.
        URLUtil::setAccessHooks({[this](const QUrl &) {
                                     ++m_starts;
                                     return m_grant;
                                 },
                                 [this](const QUrl &) { ++m_stops; }});
    }

    void countsStartsAndStopsOnlyAtTheLast()
    {
        const QUrl url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("My Folder")));
        const QUrl same(url.toString()); // another value, same absolute string
        const int mark = TestSupport::sharedLogCount();
        QVERIFY(URLUtil::startSecurityScope(url));
        QVERIFY(URLUtil::startSecurityScope(same));
        QCOMPARE(URLUtil::securityScopeRefCount(url), 2);
        URLUtil::stopSecurityScope(url);
        QCOMPARE(m_stops, 0);
        URLUtil::stopSecurityScope(same);
        QCOMPARE(m_stops, 1);
        // The start hook runs on every start, the stop hook only when the count reaches zero. Two
        // starts and two stops take the count through 1, 2, 1 and 0, with two start calls and one
        // stop call.
        QCOMPARE(m_starts, 2);
        QCOMPARE(URLUtil::securityScopeRefCount(url), 0);

        // The path part is percent-encoded ("My%20Folder"), while the url part of the same line
        // shows the plain name.
        const QString p = QStringLiteral("path=") + url.toString(QUrl::FullyEncoded);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(lines,
                 (QStringList{
                     QStringLiteral("SecurityScope START, url=My Folder, refCount: 0 \u2192 1, ") + p,
                     QStringLiteral("SecurityScope START, url=My Folder, refCount: 1 \u2192 2, ") + p,
                     QStringLiteral("SecurityScope STOP - DECREMENTED, url=My Folder, refCount: 2 \u2192 1, Native "
                                    "stop NOT called (other refs active), ")
                         + p,
                     QStringLiteral("SecurityScope STOP - RELEASED, url=My Folder, refCount: 1 \u2192 0 (removed), "
                                    "Native stop called, ")
                         + p,
                 }));
    }

    void refusedStartAndUnbalancedStop()
    {
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/nowhere/x.mov"));
        QVERIFY(URLUtil::startSecurityScope(url));
        m_grant = false;
        QVERIFY(!URLUtil::startSecurityScope(url));
        // The refused start adds nothing: the count stays at 1 from the granted one, so a single
        // stop is enough to release it.
        QCOMPARE(URLUtil::securityScopeRefCount(url), 1);
        URLUtil::stopSecurityScope(url);

        const QUrl other = QUrl::fromLocalFile(QStringLiteral("/nowhere/y.mov"));
        const int mark = TestSupport::sharedLogCount();
        URLUtil::stopSecurityScope(other);
        // One call came from releasing x.mov, the other from y.mov, which was never started. A
        // stop without an entry is still passed on to the hook and logged as an error.
        QCOMPARE(m_stops, 2);
        const auto entries = TestSupport::sharedLogEntries();
        QCOMPARE(entries.last().severity, LogSeverity::error);
        QVERIFY(entries.last().message.startsWith(QLatin1String("SecurityScope STOP - NO REFCOUNT ENTRY, url=y.mov")));
        QVERIFY(entries.last().message.endsWith(
            QLatin1String("Calling native stop anyway - may indicate unbalanced start/stop calls")));
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).size(), 1);
    }

    void defaultAccessFollowsReachability()
    {
        // With empty hooks the built-in answer applies: the existing folder is granted, the
        // missing one refused.
        URLUtil::setAccessHooks({});
        QVERIFY(URLUtil::startSecurityScope(QUrl::fromLocalFile(m_dir.path())));
        QVERIFY(!URLUtil::startSecurityScope(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing")))));
        URLUtil::stopSecurityScope(QUrl::fromLocalFile(m_dir.path()));
    }

    void stateLines()
    {
        int mark = TestSupport::sharedLogCount();
        URLUtil::logSecurityScopeState();
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark),
                 QStringList{QStringLiteral("SecurityScope STATE: No active security scopes")});
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/a/b"));
        URLUtil::startSecurityScope(url);
        // The mark is taken again after the start, which logs a line of its own that must not be
        // counted among the state lines.
        mark = TestSupport::sharedLogCount();
        URLUtil::logSecurityScopeState();
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark),
                 (QStringList{QStringLiteral("SecurityScope STATE: 1 active scope(s)"),
                              QStringLiteral("  - refCount=1: file:///a/b")}));
        URLUtil::stopSecurityScope(url);
    }

    void notificationsReachObserversByName()
    {
        NotificationCenter center;
        QStringList seen;
        // Lives on the heap so that it can be deleted in the middle of the test.
        auto *context = new QObject;
        center.addObserver(QStringLiteral("processQueuedVideo"), context,
                           [&](const Notification &n) { seen << n.userInfo.value(QStringLiteral("url")).toString(); });
        center.post(QStringLiteral("processQueuedVideo"), {{QStringLiteral("url"), QStringLiteral("file:///a.mov")}});
        center.post(QStringLiteral("videoQueueChanged"));
        delete context; // the observer goes with its context
        center.post(QStringLiteral("processQueuedVideo"), {{QStringLiteral("url"), QStringLiteral("file:///b.mov")}});
        // One entry is left of three posts: the second had another name, and the third came after
        // the context was deleted. No event loop runs here, so the observer was called within
        // post() itself.
        QCOMPARE(seen, QStringList{QStringLiteral("file:///a.mov")});
    }
};

QTEST_GUILESS_MAIN(TestURLUtil)
#include "test_urlutil.moc"
