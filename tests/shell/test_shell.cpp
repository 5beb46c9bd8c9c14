// The application's start-up rules without windows: the test-host check, the
// install location, the version texts, the settings store's failure and the
// licence notices file.

#include "GuiThreadFileCheck.h"
#include "TestSupport.h"

#include "foundation/AppInfo.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "foundation/UserDefaults.h"
#include "queue/IntakeNotice.h"
#include "shell/AppDelegate.h"
#include "shell/InstallLocation.h"
#include "shell/LicenseNotices.h"
#include "shell/QuillmoorApp.h"
#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The harness variable removed for the length of a scope.
struct WithoutHarnessVariable
{
    // The member is initialised before the constructor's body runs, so the value is read before
    // the variable is removed. The destructor also runs when a failed check leaves the test early,
    // so later tests find the variable again.
    QByteArray saved = qgetenv("QUILLMOOR_TESTING");
    WithoutHarnessVariable() { qunsetenv("QUILLMOOR_TESTING"); }
    ~WithoutHarnessVariable() { qputenv("QUILLMOOR_TESTING", saved); }
};

} // namespace

// The slots share one temporary folder and some process-wide state: environment variables, user
// defaults, the intake notice and the log. Tests that depend on such state clear it, save it or
// note the log position first, and a new test has to do the same.
class TestShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // QTest runs this before the other slots and skips them all if it fails, so they can use the
    // folder without checking it.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A hand-over past the limit: the first paths are taken, the rest are
    // refused with the main window's alert and one log line.
    void handOverPastTheLimitIsRefused()
    {
        // The notice is shared by the whole process. Clearing it first makes sure that the message
        // found below comes from this hand-over, and clearing it again later does the same for the
        // short list.
        IntakeNotice::shared().setMessage(std::nullopt);
        QStringList paths;
        for (int i = 0; i < IntakeNotice::kHandOverLimit + 2; ++i)
            paths.append(QStringLiteral("/videos/clip%1.mp4").arg(i));
        // The log is shared too, so only lines written after this mark count. Comparing with a
        // list of one text also proves that the two refused paths do not get a line each.
        const int mark = TestSupport::sharedLogCount();
        QCOMPARE(SingleInstance::acceptedPaths(paths), paths.mid(0, IntakeNotice::kHandOverLimit));
        QVERIFY(IntakeNotice::shared().message().has_value());
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("Refused")),
                 QStringList{QStringLiteral("Refused 2 item(s) of one hand-over past the first 10000")});
        IntakeNotice::shared().setMessage(std::nullopt);
        QCOMPARE(SingleInstance::acceptedPaths(paths.mid(0, 3)), paths.mid(0, 3));
        QVERIFY(!IntakeNotice::shared().message().has_value());
    }

    // clang-format off
    void launchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("testHost");
        // The program's own path comes first, as in an application's argument list. The "among
        // others" row shows that the search goes on past the first real argument.
        const QString program = QStringLiteral("/usr/bin/quillmoor");
        QTest::newRow("none") << QStringList{program} << false;
        QTest::newRow("xctest") << QStringList{program, QStringLiteral("xctest")} << true;
        QTest::newRow("-only-testing") << QStringList{program, QStringLiteral("-only-testing")} << true;
        QTest::newRow("among others") << QStringList{program, QStringLiteral("a.mp4"), QStringLiteral("xctest")} << true;
        QTest::newRow("-xctest") << QStringList{program, QStringLiteral("-xctest")} << false;
        QTest::newRow("xctests") << QStringList{program, QStringLiteral("xctests")} << false;
        QTest::newRow("XCTest") << QStringList{program, QStringLiteral("XCTest")} << false;
        QTest::newRow("only-testing") << QStringList{program, QStringLiteral("only-testing")} << false;
        QTest::newRow("-only-testing=x") << QStringList{program, QStringLiteral("-only-testing=x")} << false;
        QTest::newRow("path holding xctest") << QStringList{program, QStringLiteral("/tmp/xctest")} << false;
    }
    // clang-format on

    // Only an argument equal to "xctest" or "-only-testing" counts; the
    // harness's variable counts whatever the arguments.
    void launchArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, testHost);
        QCOMPARE(launchArgumentsIndicateTests(arguments), testHost);
        // This holds for all rows, even those without a test argument, because the harness
        // variable is still set. It has to come before the guard below, which removes the variable
        // for the rest of the function.
        QVERIFY(isRunningTests(arguments));
        WithoutHarnessVariable unset;
        QCOMPARE(isRunningTests(arguments), testHost);
        // The form without arguments must also say no once the variable is gone, whatever the
        // current row holds.
        QCOMPARE(isRunningTests(), false);
    }

    // clang-format off
    void installPrefix_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("installed");
        QTest::newRow("under it") << "/opt/quillmoor/bin/quillmoor" << "/opt/quillmoor" << true;
        QTest::newRow("prefix with slash") << "/opt/quillmoor/bin/quillmoor" << "/opt/quillmoor/" << true;
        QTest::newRow("deeper") << "/usr/local/lib/quillmoor/bin/quillmoor" << "/usr/local" << true;
        // The executable's path starts with the prefix's text but lies in another folder, so the
        // match has to end at a path separator.
        QTest::newRow("sibling sharing its text") << "/opt/quillmoor-old/bin/quillmoor" << "/opt/quillmoor" << false;
        QTest::newRow("build tree") << "/home/ann/src/quillmoor/build/release/src/app/quillmoor" << "/usr/local" << false;
        QTest::newRow("temporary") << "/tmp/.mount_quillmoor/bin/quillmoor" << "/usr/local" << false;
        // Paths are compared with their case, so a folder spelled differently is another place.
        QTest::newRow("case differs") << "/Opt/Quillmoor/bin/quillmoor" << "/opt/quillmoor" << false;
        // The root already ends in a slash. Adding another one before comparing would look for
        // "//" and miss every program below it.
        QTest::newRow("root prefix") << "/bin/quillmoor" << "/" << true;
    }
    // clang-format on

    void installPrefix()
    {
        QFETCH(QString, executable);
        QFETCH(QString, prefix);
        QFETCH(bool, installed);
        QCOMPARE(InstallLocation::isUnderPrefix(executable, prefix), installed);
        // needsWarning() also consults the remembered paths, so it is the plain opposite of
        // isUnderPrefix() only as long as none of these executables has been remembered.
        QCOMPARE(InstallLocation::needsWarning(executable, prefix), !installed);
    }

    // A prefix reached through a link is the place the running program's
    // resolved path names.
    void installPrefixThroughLink()
    {
        const QString real = m_dir.filePath(QStringLiteral("real-home/.local/opt/quillmoor"));
        // The folder must exist before its canonical path is asked for below, since Qt returns an
        // empty path for something that is not there.
        QVERIFY(QDir().mkpath(real + QStringLiteral("/bin")));
        const QString link = m_dir.filePath(QStringLiteral("home"));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("real-home")), link));
        const QString prefix = link + QStringLiteral("/.local/opt/quillmoor");
        // A path remembered earlier would also give "no warning", so the list is cleared to make
        // the prefix the only possible reason.
        UserDefaults::remove(QString::fromLatin1(InstallLocation::kWarnedPathsKey));
        QVERIFY(!InstallLocation::needsWarning(QFileInfo(real).canonicalFilePath() + QStringLiteral("/bin/quillmoor"),
                                               prefix));
        // This program is below the link's target but outside the prefix itself, so resolving the
        // link must not widen the match to the whole home folder.
        QVERIFY(InstallLocation::needsWarning(m_dir.filePath(QStringLiteral("real-home/build/quillmoor")), prefix));
    }

    // The warning comes once per executable path: a second start from the
    // same place stays quiet, another place is warned about again.
    void installWarningOncePerPath()
    {
        const QString prefix = QStringLiteral("/usr/local");
        const QString build = QStringLiteral("/home/ann/quillmoor/build/release/src/app/quillmoor");
        const QString other = QStringLiteral("/home/ann/quillmoor/build/test/src/app/quillmoor");
        UserDefaults::remove(QString::fromLatin1(InstallLocation::kWarnedPathsKey));
        QVERIFY(InstallLocation::needsWarning(build, prefix));
        InstallLocation::rememberWarning(build);
        QVERIFY(!InstallLocation::needsWarning(build, prefix));
        QVERIFY(InstallLocation::needsWarning(other, prefix));
        InstallLocation::rememberWarning(other);
        // Remembering a path again must neither add a second entry nor move the first: the list
        // stays at build, then other.
        InstallLocation::rememberWarning(build);
        QCOMPARE(UserDefaults::value(QString::fromLatin1(InstallLocation::kWarnedPathsKey)).toStringList(),
                 (QStringList{build, other}));
    }

    // The delegate's check shows the alert 0.15 s after it ran, not at once,
    // and never for a start that hands over to another instance.
    void installAlertComesLater()
    {
        // Counts the alerts in place of a window. The delegate is given its address, so the
        // presenter is declared first and outlives the delegate.
        struct Presenter : AppDelegatePresenter
        {
            int alerts = 0;
            void showInstallLocationAlert() override { ++alerts; }
            void removeViewMenu() override {}
        } presenter;
        // The alert appears only for a path not yet remembered, so the list has to be empty at the
        // start.
        UserDefaults::remove(QString::fromLatin1(InstallLocation::kWarnedPathsKey));
        AppDelegateCollaborators collaborators;
        collaborators.executablePath = m_dir.filePath(QStringLiteral("build/quillmoor"));
        collaborators.installPrefix = QStringLiteral("/usr/local");
        AppDelegate delegate(std::move(collaborators));
        delegate.setPresenter(&presenter);
        QElapsedTimer clock;
        // The clock starts before the check, so the measured time covers the whole delay. The 5 ms
        // taken off further down allow for a timer that fires a little early.
        clock.start();
        delegate.checkInstallLocation();
        QCOMPARE(presenter.alerts, 0);
        QTRY_COMPARE(presenter.alerts, 1);
        QVERIFY(clock.elapsed() >= AppDelegate::kInstallLocationAlertDelayMs - 5);
        // The first round must have remembered the path. Waiting for twice the delay gives a wrong
        // second alert time to appear; comparing at once would prove nothing.
        delegate.checkInstallLocation();
        QTest::qWait(AppDelegate::kInstallLocationAlertDelayMs * 2); // the second check alerts no more
        QCOMPARE(presenter.alerts, 1);
    }

    // The version texts fall back to "1.0" and "1" when the build gives none.
    void versions()
    {
        // A null text stands for a build without a version and gives the fallback, while a text
        // that is there wins over it.
        QCOMPARE(AppInfo::versionOr(QString(), QStringLiteral("1.0")), QStringLiteral("1.0"));
        QCOMPARE(AppInfo::versionOr(QStringLiteral("2.3.1"), QStringLiteral("1.0")), QStringLiteral("2.3.1"));
        QVERIFY(!AppInfo::shortVersion().isEmpty());
        QVERIFY(!AppInfo::buildVersion().isEmpty());
        QVERIFY(AppInfo::installPrefix().startsWith(QLatin1Char('/')));
        const QByteArray saved = qgetenv("QUILLMOOR_INSTALL_PREFIX");
        // installPrefix() was already called above, so this only works if the variable is read
        // anew at the call and not cached. The closing slash is dropped: "/opt/q/" becomes
        // "/opt/q".
        qputenv("QUILLMOOR_INSTALL_PREFIX", "/opt/q/");
        QCOMPARE(AppInfo::installPrefix(), QStringLiteral("/opt/q"));
        qputenv("QUILLMOOR_INSTALL_PREFIX", saved);
    }

    // Creation order and failure: a damaged store is reset and flagged; a
    // store that cannot be made at all gives the fatal message and no
    // application.
    void settingsStoreAtStart()
    {
        const QString damaged = m_dir.filePath(QStringLiteral("damaged/default.store"));
        // Plain text under the store's name makes opening fail although the file exists and can be
        // read, which is what leads to the reset.
        TestSupport::writeFile(damaged, QByteArray("this is not a database, just text ").repeated(200));
        QString fatal;
        QuillmoorApp::Options options;
        options.storeLocation = damaged;
        std::unique_ptr<QuillmoorApp> app = QuillmoorApp::create(std::move(options), &fatal);
        QVERIFY(app);
        // A reset counts as a successful start: the fatal text stays empty and the caller gets an
        // application, with only the flag telling that the old data is gone.
        QVERIFY(fatal.isEmpty());
        QVERIFY(app->showMigrationResetAlert());
        QVERIFY(app->sharedModelContainer());
        QCOMPARE(QuillmoorApp::instance(), app.get());

        // A store that opens is not flagged.
        QuillmoorApp::Options again;
        // The same location is used again on purpose: the first start has left a working store
        // there, so this part depends on the one above.
        again.storeLocation = damaged;
        std::unique_ptr<QuillmoorApp> second = QuillmoorApp::create(std::move(again), &fatal);
        QVERIFY(second);
        QVERIFY(!second->showMigrationResetAlert());
        // The first application is still alive and stays the registered instance; making a second
        // one must not replace it.
        QCOMPARE(QuillmoorApp::instance(), app.get());

        // An ordinary file stands where the store's path needs a folder, so nothing can be created
        // below it. Unlike a permission, this also stops a privileged user.
        TestSupport::writeFile(m_dir.filePath(QStringLiteral("plain-file")), "x");
        QuillmoorApp::Options impossible;
        impossible.storeLocation = m_dir.filePath(QStringLiteral("plain-file/data/default.store"));
        QVERIFY(!QuillmoorApp::create(std::move(impossible), &fatal));
        QVERIFY2(fatal.startsWith(QStringLiteral("Could not create ModelContainer: ")), qPrintable(fatal));
        // The text must be longer than its fixed prefix, so the cause of the failure has to follow
        // it.
        QVERIFY(fatal.size() > int(qstrlen(QuillmoorApp::kContainerFailurePrefix)));
    }

    // clang-format off
    void licenseNotices_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("shown");
        // The dash and the check mark take several bytes in UTF-8, so this row also shows that
        // such characters come through unchanged.
        QTest::newRow("notices") << QByteArray("# Notices\n\n| a | b |\n|---|---|\n| Qt | LGPL – ✓ |\n") << true
                                 << QStringLiteral("# Notices\n\n| a | b |\n|---|---|\n| Qt | LGPL – ✓ |\n");
        // An empty file loads as empty text and a missing one gives the failure text, so a loader
        // must not take "no bytes" as a sign of failure.
        QTest::newRow("empty") << QByteArray() << true << QString();
        QTest::newRow("missing") << QByteArray() << false << QString::fromLatin1(LicenseNotices::kLoadFailure);
        // The bytes fc and df are not valid UTF-8 here, and the loader reports failure instead of
        // showing replacement characters. The literal is split because the "e" would otherwise be
        // read as a further digit of the hex escape.
        QTest::newRow("latin-1") << QByteArray("Gr\xfc\xdf" "e") << true
                                 << QString::fromLatin1(LicenseNotices::kLoadFailure);
        // The bytes e2 80 begin a three-byte character whose last byte is missing. The readable
        // start does not help: the whole text is refused.
        QTest::newRow("cut multi-byte") << QByteArray("ok \xe2\x80") << true
                                        << QString::fromLatin1(LicenseNotices::kLoadFailure);
    }
    // clang-format on

    void licenseNotices()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, present);
        QFETCH(QString, shown);
        // The row's name goes into the file name, so rows do not see each other's files, and the
        // "missing" row names a path where nothing has been written.
        const QString path = m_dir.filePath(QStringLiteral("licence-%1.md").arg(QTest::currentDataTag()));
        if (present)
            TestSupport::writeFile(path, bytes);
        GuiThreadFileCheck::Allowed reading; // the loader blocks: its callers run it on the worker pool
        QCOMPARE(LicenseNotices::load(path), shown);
    }

    // The file that ships is there and readable.
    void shippedNotices()
    {
        GuiThreadFileCheck::Allowed reading; // the loader blocks: its callers run it on the worker pool
        const QString text = LicenseNotices::load();
        QVERIFY(text != QString::fromLatin1(LicenseNotices::kLoadFailure));
        // The names are searched as plain substrings, with case. The name is also the failure
        // message, so a failing run tells which notice is missing.
        for (const char *name : {"Qt", "QCoro", "SQLite", "FFmpeg", "PocketSphinx", "libsecret", "libzip",
                                 "libxlsxwriter", "cmark-gfm", "OpenSSL", "zlib"})
            QVERIFY2(text.contains(QLatin1String(name)), name);
    }

    // Texts of the desktop's own lookup: the system language's table, else
    // the text as written.
    void standardLookup()
    {
        // The lookup follows the system language and the expected title is English, so the test
        // needs an environment whose language leads to the English table.
        QCOMPARE(standardLocalizedString(QStringLiteral("license.title")), QStringLiteral("Open Source Licenses"));
        QCOMPARE(standardLocalizedString(QStringLiteral("Quillmoor")), QStringLiteral("Quillmoor"));
        QCOMPARE(standardLocalizedString(QStringLiteral("Some text nobody translated")),
                 QStringLiteral("Some text nobody translated"));
    }

    // Under a test host the delegate only logs that it skips the checks; the
    // launch set-up does nothing.
    void delegateUnderTestHost()
    {
        // One counter serves both hooks, so a call to either would make the final comparison with
        // 0 fail.
        int statusItems = 0;
        AppDelegateCollaborators collaborators;
        collaborators.isRunningTests = [] { return true; };
        collaborators.setupStatusItem = [&statusItems] { ++statusItems; };
        collaborators.processQuickAction = [&statusItems] { ++statusItems; };
        AppDelegate delegate(std::move(collaborators));
        const int mark = TestSupport::sharedLogCount();
        delegate.applicationWillFinishLaunching({QStringLiteral("/tmp/a.mp4")});
        delegate.applicationDidFinishLaunching();
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // The whole list is compared, so the two launch steps together may write this one line and
        // nothing else.
        QCOMPARE(lines,
                 QStringList{QStringLiteral("[PID ") + QString::number(QCoreApplication::applicationPid())
                             + QStringLiteral("] Running in test mode, skipping instance checks")});
        // No instance object exists under a test host, so code that uses singleInstance() has to
        // expect null there.
        QVERIFY(!delegate.singleInstance());
        QVERIFY(!delegate.isTerminating());
        QCOMPARE(statusItems, 0);
        QVERIFY(delegate.applicationShouldTerminateAfterLastWindowClosed());
    }

    // Without a session bus the process runs alone, and its launch set-up
    // removes the View menu, logs the skipped validation, installs the status
    // item, picks up a waiting selection once and queues its own paths.
    void delegateLaunchWithoutBus()
    {
        struct Presenter : AppDelegatePresenter
        {
            int viewMenuRemovals = 0;
            void showInstallLocationAlert() override {}
            void removeViewMenu() override { ++viewMenuRemovals; }
        } presenter;
        NotificationCenter center;
        QList<QVariantMap> organize;
        // Stands in for the receiver of organize requests and keeps the data of each one, so that
        // their number, files and folders can be checked below.
        center.addObserver(QStringLiteral("organizeFilesAndFolders"), &center,
                           [&organize](const Notification &n) { organize.append(n.userInfo); });
        int statusItems = 0;
        int pickUps = 0;
        int updateChecks = 0;
        int promptChecks = 0;
        AppDelegateCollaborators collaborators;
        // Takes the decision away from the environment: the harness variable is set in this
        // process and would otherwise make the delegate skip its checks.
        collaborators.isRunningTests = [] { return false; };
        collaborators.startUpdateChecks = [&updateChecks] { ++updateChecks; };
        collaborators.showUpgradePromptIfDue = [&promptChecks] { ++promptChecks; };
        collaborators.center = &center;
        // A connection made from an unknown name is not connected. The claim therefore ends as
        // noBus, and the test does not touch the desktop's real session bus.
        collaborators.singleInstance =
            std::make_unique<SingleInstance>(QDBusConnection(QStringLiteral("no-such-connection")));
        // The program lies below the prefix, so no install warning is due during this launch.
        collaborators.executablePath = QStringLiteral("/usr/local/bin/quillmoor");
        collaborators.installPrefix = QStringLiteral("/usr/local");
        collaborators.setupStatusItem = [&statusItems] { ++statusItems; };
        collaborators.processQuickAction = [&pickUps] { ++pickUps; };
        // The delegate takes over the collaborators, including the SingleInstance held by a
        // unique_ptr, so the local struct must not be used after this line.
        AppDelegate delegate(std::move(collaborators));
        delegate.setPresenter(&presenter);

        const QString folder = m_dir.filePath(QStringLiteral("given"));
        // Both the folder and the clip are created before launch, because the paths are later
        // expected apart, one under "folders" and one under "files".
        QDir().mkpath(folder);
        const QString clip = m_dir.filePath(QStringLiteral("given.mp4"));
        TestSupport::writeFile(clip, "x");
        const int mark = TestSupport::sharedLogCount();
        // The relative path must be dropped: only the clip and the folder turn up in the request
        // checked below.
        delegate.applicationWillFinishLaunching({clip, folder, QStringLiteral("relative.mp4")});
        QVERIFY(!delegate.isTerminating());
        QCOMPARE(delegate.singleInstance()->claimed(), SingleInstance::Claim::noBus);
        delegate.applicationDidFinishLaunching();
        QCOMPARE(presenter.viewMenuRemovals, 1);
        QCOMPARE(updateChecks, 1);
        // Launching starts the update checks but does not ask for the restart prompt; that happens
        // on activation, as shown further down.
        QCOMPARE(promptChecks, 0);
        QCOMPARE(statusItems, 1);
        QCOMPARE(pickUps, 1);
        // The request is posted on a later turn of the event loop, hence the retry. Files and
        // folders of one launch travel together in a single notification.
        QTRY_COMPARE(organize.size(), 1);
        QCOMPARE(organize.first().value(QStringLiteral("files")).value<QList<QUrl>>(),
                 QList<QUrl>{QUrl::fromLocalFile(clip)});
        QCOMPARE(organize.first().value(QStringLiteral("folders")).value<QList<QUrl>>(),
                 QList<QUrl>{QUrl::fromLocalFile(folder)});

        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // With no bus to ask, the process counts itself as the only instance, so the list holds
        // just its own PID.
        QVERIFY(lines.contains(QStringLiteral("[PID ") + pid
                               + QStringLiteral("] Found 1 running instance(s) with PIDs: [") + pid
                               + QLatin1Char(']')));
        QVERIFY(
            lines.contains(QStringLiteral("[PID ") + pid
                           + QStringLiteral("] Single instance detected - registering for activation notifications")));
        QVERIFY(lines.contains(QStringLiteral("validateSecurityGroup() called - validation skipped")));
        QCOMPARE(lines.filter(QStringLiteral("No session bus")).size(), 1);

        // Every activation lets the update manager show a due restart prompt.
        delegate.applicationDidBecomeActive();
        // Activating twice asks for the prompt twice, while the update checks from launch are not
        // started again.
        delegate.applicationDidBecomeActive();
        QCOMPARE(promptChecks, 2);
        QCOMPARE(updateChecks, 1);

        // A later request with paths is fronted and organized the same way.
        delegate.handleActivationRequest({folder});
        QTRY_COMPARE(organize.size(), 2);
        QCOMPARE(organize.last().value(QStringLiteral("folders")).value<QList<QUrl>>(),
                 QList<QUrl>{QUrl::fromLocalFile(folder)});
        delegate.handleActivationRequest({});
        QTest::qWait(20); // an empty request organizes nothing
        QCOMPARE(organize.size(), 2);
    }

    void pidList()
    {
        // The numbers keep their order and are joined by a comma and a blank; an empty list still
        // gets its brackets, so the log line stays readable.
        QCOMPARE(AppDelegate::pidList({412, 977}), QStringLiteral("[412, 977]"));
        QCOMPARE(AppDelegate::pidList({}), QStringLiteral("[]"));
    }
};

// No display is needed, since windows are replaced by the presenters above, but the timers and
// posted requests do need the event loop of a QCoreApplication.
QTEST_GUILESS_MAIN(TestShell)
#include "test_shell.moc"
