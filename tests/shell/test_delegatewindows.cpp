// Which window the application delegate brings forward: on reopen, on
// becoming active and on another start's request it is the first visible
// window in the application's window list, whichever the user was in last;
// the install-location alert comes after the application was brought forward.

#include "TestSupport.h"
#include "fakes/RecordingWindows.h"

#include "foundation/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/InstallLocation.h"
#include "ui/foundationviews/DesktopWidgets.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

struct RecordingPresenter final : AppDelegatePresenter
{
    QStringList *events = nullptr;
    void showInstallLocationAlert() override { events->append(QStringLiteral("alert")); }
    void removeViewMenu() override {}
};

} // namespace

class TestDelegateWindows : public QObject
{
    Q_OBJECT

    WidgetAppWindows m_windows;
    QList<QWidget *> m_made;

    QWidget *makeWindow(const QString &identifier, bool visible = true)
    {
        auto *window = new QWidget;
        window->setObjectName(identifier);
        window->setWindowTitle(identifier);
        window->resize(320, 200);
        m_made.append(window);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            qWarning("window %s not exposed", qPrintable(identifier));
        if (!visible) {
            window->hide();
            // The desktop takes the activation back from a hidden window.
            if (!QTest::qWaitFor([window] { return QApplication::activeWindow() != window; }))
                qWarning("window %s stays active", qPrintable(identifier));
        }
        return window;
    }

    // A delegate that runs alone over the real window list.
    std::unique_ptr<AppDelegate> makeDelegate()
    {
        AppDelegateCollaborators collaborators;
        collaborators.isRunningTests = [] { return false; };
        collaborators.windows = &m_windows;
        collaborators.showUpgradePromptIfDue = [] {};
        return std::make_unique<AppDelegate>(std::move(collaborators));
    }

    // Runs one of the three ways the application is asked to come forward.
    static void comeForward(AppDelegate &delegate, const QString &how)
    {
        if (how == QLatin1String("reopen"))
            delegate.applicationShouldHandleReopen(delegate.hasVisibleWindows());
        else if (how == QLatin1String("becoming active"))
            delegate.applicationDidBecomeActive();
        else
            delegate.handleActivationRequest({});
    }

private slots:
    void initTestCase() { m_windows.startTracking(); }

    void cleanup()
    {
        qDeleteAll(m_made);
        m_made.clear();
    }

    // clang-format off
    void firstVisibleWindowComesForward_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<QString>("expected");
        for (const char *how : {"reopen", "becoming active", "second start"}) {
            QTest::addRow("%s", how) << QString::fromLatin1(how) << true << QStringLiteral("main");
            QTest::addRow("%s, main hidden", how) << QString::fromLatin1(how) << false << QStringLiteral("settings");
        }
    }
    // clang-format on

    // The windows were shown in the order main, settings, about, and the
    // user was in "about" last: the first visible one of the list wins.
    void firstVisibleWindowComesForward()
    {
        QFETCH(QString, how);
        QFETCH(bool, mainVisible);
        QFETCH(QString, expected);
        makeWindow(QStringLiteral("main"), mainVisible);
        makeWindow(QStringLiteral("settings"));
        QWidget *about = makeWindow(QStringLiteral("about"));
        QVERIFY(m_windows.activateWindow(QStringLiteral("about")));
        QTRY_COMPARE(QApplication::activeWindow(), about);

        auto delegate = makeDelegate();
        comeForward(*delegate, how);
        QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow()->objectName() == expected);
        QCOMPARE(QApplication::activeWindow()->isVisible(), true);
    }

    // With no window visible: reopening shows "main", another start's
    // request shows the first window of the list, becoming active shows none.
    // clang-format off
    void noVisibleWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reopen") << QStringLiteral("reopen") << QStringLiteral("main");
        QTest::newRow("second start") << QStringLiteral("second start") << QStringLiteral("settings");
        QTest::newRow("becoming active") << QStringLiteral("becoming active") << QString();
    }
    // clang-format on

    void noVisibleWindow()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        makeWindow(QStringLiteral("settings"), false);
        makeWindow(QStringLiteral("main"), false);
        // The offscreen platform keeps the focus on the last window hidden
        // and would not activate it again; a window gone since takes it.
        QWidget *passing = makeWindow(QStringLiteral("passing"));
        m_made.removeOne(passing);
        delete passing;
        auto delegate = makeDelegate();
        QVERIFY(!delegate->hasVisibleWindows());
        comeForward(*delegate, how);
        if (expected.isEmpty()) {
            QTest::qWait(50); // no window comes forward
            QVERIFY(!delegate->hasVisibleWindows());
            return;
        }
        QTRY_VERIFY2(QApplication::activeWindow() && QApplication::activeWindow()->objectName() == expected,
                     qPrintable(QApplication::activeWindow() ? QApplication::activeWindow()->objectName()
                                                             : QStringLiteral("none")));
        const QList<AppWindowInfo> list = m_windows.windows();
        QCOMPARE(std::count_if(list.begin(), list.end(), [](const AppWindowInfo &w) { return w.isVisible; }), 1);
    }

    // A window closed for good is no longer part of the list, even before
    // it is deleted.
    void closedWindowsLeaveTheList()
    {
        QWidget *gone = makeWindow(QStringLiteral("about"));
        gone->setAttribute(Qt::WA_DeleteOnClose);
        m_made.removeOne(gone);
        makeWindow(QStringLiteral("main"));
        QVERIFY(m_windows.closeWindow(QStringLiteral("about")));
        const QList<AppWindowInfo> list = m_windows.windows();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().identifier, QStringLiteral("main"));
    }

    // A copy outside the install prefix: the application comes forward
    // first, then the alert shows.
    void installAlertAfterComingForward()
    {
        QTemporaryDir dir;
        QStringList events;
        RecordingWindows windows;
        windows.list = {{QStringLiteral("main"), true, false}};
        windows.events = &events;
        RecordingPresenter presenter;
        presenter.events = &events;
        UserDefaults::remove(QString::fromLatin1(InstallLocation::kWarnedPathsKey));
        AppDelegateCollaborators collaborators;
        collaborators.windows = &windows;
        collaborators.executablePath = dir.filePath(QStringLiteral("build/quillmoor"));
        collaborators.installPrefix = QStringLiteral("/usr/local");
        AppDelegate delegate(std::move(collaborators));
        delegate.setPresenter(&presenter);
        delegate.checkInstallLocation();
        // Coming forward fronts the main window.
        QTRY_COMPARE(events, (QStringList{QStringLiteral("activate main"), QStringLiteral("alert")}));
    }
};

QTEST_MAIN(TestDelegateWindows)
#include "test_delegatewindows.moc"
