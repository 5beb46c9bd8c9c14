// Fire-and-forget tasks: an error they end with is logged under the task's
// name and reported, whether it is thrown at once or after a suspension.
#include "TestSupport.h"

#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"

#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

// QCoro tasks start running as soon as they are called. With false there is no suspension, so the
// exception is already stored in the task before fireAndForget receives it; with true it arises
// later, from the event loop.
QCoro::Task<void> failAt(bool afterSuspension)
{
    if (afterSuspension) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(5));
        // The timer fires only while an event loop runs, which the waiting QTRY_COMPARE provides.
        co_await timer;
    }
    throw PlatformError(QStringLiteral("Test"), 7, QStringLiteral("the disk went away"));
}

QCoro::Task<void> succeed(int *runs)
{
    // The task never suspends, so this write through the caller's pointer is done before the call
    // returns.
    ++*runs;
    co_return;
}

// Replaces the harness's handler (which fails the test) for one test.
struct CapturedFailures
{
    QStringList seen;
    TaskFailureHandler previous;
    CapturedFailures()
    {
        // The handler captures this object, so it must be taken out again before the object goes;
        // the destructor does that.
        previous = setTaskFailureHandler(
            [this](const QString &name, const QString &error) { seen.append(name + QStringLiteral(": ") + error); });
    }
    ~CapturedFailures() { setTaskFailureHandler(previous); }
};

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void failureIsLoggedAndReported_data()
    {
        QTest::addColumn<bool>("afterSuspension");
        QTest::newRow("at once") << false;
        QTest::newRow("after a suspension") << true;
    }
    // clang-format on
    void failureIsLoggedAndReported()
    {
        QFETCH(bool, afterSuspension);
        CapturedFailures failures;
        // Both rows log the same message, so the search below starts at this mark and cannot match
        // the entry of the row before.
        const int mark = TestSupport::sharedLogCount();
        fireAndForget(failAt(afterSuspension), QStringLiteral("copy the clips"));
        QTRY_COMPARE(failures.seen.size(), 1);
        QVERIFY2(failures.seen.first().startsWith(QStringLiteral("copy the clips: ")),
                 qPrintable(failures.seen.first()));
        QVERIFY(failures.seen.first().contains(QStringLiteral("the disk went away")));

        const QList<LogEntry> entries = TestSupport::sharedLogEntries().mid(mark);
        const auto line = std::find_if(entries.cbegin(), entries.cend(), [](const LogEntry &e) {
            return e.message.startsWith(QStringLiteral("Task 'copy the clips' failed: "));
        });
        QVERIFY(line != entries.cend());
        QCOMPARE(line->severity, LogSeverity::error);
        QVERIFY(line->message.contains(QStringLiteral("the disk went away")));
    }

    void successReportsNothing()
    {
        CapturedFailures failures;
        int runs = 0;
        fireAndForget(succeed(&runs), QStringLiteral("quiet"));
        // The count is already 1 here, with no event loop run in between.
        QCOMPARE(runs, 1);
        QTest::qWait(10); // a report would be queued: none comes
        QVERIFY(failures.seen.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "test_async.moc"
