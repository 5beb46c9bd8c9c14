#include "StandInUpdateFeed.h"
#include "TestSupport.h"
#include "foundation/AppInfo.h"
#include "shell/UpdateManager.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Lets the optional travel in a QVariant, which test data columns and QFETCH need. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)
using Case = ManualUpdateCheckStateEnum::Case;
using Entry = StandInUpdateFeed::Entry;

namespace {

// A fixed moment in UTC, so expected dates do not depend on the machine's clock or time zone.
const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Leaves the bracket open: for process 4711 it gives "[PID 4711", and the callers go on with "] "
// and their text.
QString pidPrefix()
{
    return QStringLiteral("[PID ") + QString::number(QCoreApplication::applicationPid());
}

// Fills both version fields: "2.0" is shown as 2.0 and has the version string 2.0.0.
UpdateItem item(const QString &version)
{
    UpdateItem i;
    i.displayVersionString = version;
    i.versionString = version + QStringLiteral(".0");
    return i;
}

// A manager with a clock the test moves, user defaults in a scratch INI file,
// launch arguments and relaunches captured. No updater unless one is made.
struct World
{
    // Each World has a folder of its own, so nothing stored by one test reaches another, while
    // managers made from the same World share the settings file.
    QTemporaryDir dir;
    QDateTime now = kStart;
    QStringList arguments{QStringLiteral("quillmoor")};
    QList<RelaunchRequest> relaunches;
    // What the relaunch collaborator answers; false plays a relauncher that could not be started.
    bool relaunchStarts = true;
    int quits = 0;
    // Gives no updater, so a manager from a plain World has none; FeedWorld puts a real one here.
    std::function<std::unique_ptr<Updater>()> makeUpdater = [] { return std::unique_ptr<Updater>(); };
    std::chrono::milliseconds resetDelay{5000};

    QString defaultsPath() const { return dir.filePath(QStringLiteral("Quillmoor.conf")); }
    // Opens the settings file anew on each call, so the test sees what was stored and not what a
    // manager keeps in memory. A missing key gives an invalid value.
    QVariant stored(const char *key) const
    {
        return QSettings(defaultsPath(), QSettings::IniFormat).value(QLatin1String(key));
    }
    void store(const char *key, const QVariant &value) const
    {
        // The settings object writes its changes out when it goes out of scope, so the value is in
        // place before a manager is made.
        QSettings settings(defaultsPath(), QSettings::IniFormat);
        settings.setValue(QLatin1String(key), value);
    }

    std::unique_ptr<UpdateManager> manager()
    {
        // `makeUpdater` and `resetDelay` are copied here and have to be set before this call. The
        // clock, the arguments and the relaunch answer are read through `this` at the time of use,
        // so a test can change them later; the World must therefore outlive its managers.
        UpdateManagerCollaborators c;
        c.makeUpdater = makeUpdater;
        c.clock = [this] { return now; };
        const QString path = defaultsPath();
        c.readDefault = [path](const QString &key) { return QSettings(path, QSettings::IniFormat).value(key); };
        c.writeDefault = [path](const QString &key, const QVariant &value) {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(key, value);
        };
        // The request is recorded before the answer is given, so an attempt that fails is counted
        // too.
        c.relaunch = [this](const RelaunchRequest &request) {
            relaunches.append(request);
            return relaunchStarts;
        };
        c.quit = [this] { ++quits; };
        c.arguments = [this] { return arguments; };
        c.upToDateResetDelay = resetDelay;
        return std::make_unique<UpdateManager>(std::move(c));
    }
};

// An updater to hand to the events; it never checks.
Updater &idleUpdater()
{
    // Made on first use, when main() has already created the application object, and then shared
    // by the tests. The event methods want an Updater to refer to.
    static Updater updater{UpdaterConfiguration{}};
    return updater;
}

// Downloaded, extracted and handed over, as the updater reports an update.
void deliverUpdate(UpdateManager &manager, std::function<void()> handler,
                   const QString &version = QStringLiteral("2.0"))
{
    // The order matters: finding starts the elapsed time of the debug lines, downloading makes the
    // update pending and dates it, extracting completes it, and the last call hands over the
    // handler and opens the prompt.
    manager.didFindValidUpdate(idleUpdater(), item(version));
    manager.didDownloadUpdate(idleUpdater(), item(version));
    manager.didExtractUpdate(idleUpdater(), item(version));
    manager.willInstallUpdateOnQuit(idleUpdater(), item(version), std::move(handler));
}

bool waitForRestartWork(UpdateManager &manager)
{
    // Has to be called right after handleRestartNow(), before control goes back to the event loop.
    // The spy sees just the signals sent after it is made, and the restart work runs from that
    // loop.
    QSignalSpy finished(&manager, &UpdateManager::restartWorkFinished);
    return finished.count() > 0 || finished.wait(10'000);
}

// An installation of build 1.0.0 in a prefix of its own and the stand-in feed.
struct FeedWorld : World
{
    QTemporaryDir base;
    QString root;
    StandInUpdateFeed feed;
    // The answer to the updater's question whether it can write to the installation. A test can
    // play a read-only installation without changing permissions, which root would not be held by.
    bool rootWritable = true;

    FeedWorld()
    {
        // A small installation: one program, and a layout file that lists the installation's files
        // relative to the root, itself included.
        root = base.filePath(QStringLiteral("opt/quillmoor"));
        TestSupport::writeFile(root + QStringLiteral("/bin/quillmoor"), "#!/bin/sh\necho 1.0\n");
        TestSupport::writeFile(root + QStringLiteral("/share/quillmoor/install-layout"),
                               "bin/quillmoor\nshare/quillmoor/install-layout\n");
        feed.start();
        // Takes the place of the base's empty factory. The feed has been started above, so its
        // address is there when a manager asks for its updater.
        makeUpdater = [this] {
            UpdaterConfiguration c;
            c.feedURL = feed.feedURL();
            c.publicKey = feed.publicKey();
            c.installRoot = root;
            c.installedBuild = QStringLiteral("1.0.0");
            c.runningExecutable = root + QStringLiteral("/bin/quillmoor");
            c.relauncherProgram = root + QStringLiteral("/bin/quillmoor-relaunch");
            c.canWrite = [this](const QString &) { return rootWritable; };
            // The updater's wish to quit is counted together with the manager's, and the test
            // process stays alive.
            c.quit = [this] { ++quits; };
            // Three seconds to connect and five to transfer stay below the 15 seconds the tests
            // wait, so a stuck request shows up as an error and not as a test timeout.
            c.limits.connectTimeout = 3s;
            c.limits.transferTimeout = 5s;
            c.clock = [this] { return now; };
            return std::make_unique<Updater>(c);
        };
    }

    void offer(const QString &version)
    {
        // The shown version is the first two parts of the full one: offering "2.0.0" is reported
        // as "2.0". That is why the tests offer the one and expect the other.
        feed.setReleases(
            {{version,
              version.section(QLatin1Char('.'), 0, 1),
              std::nullopt,
              {Entry::file(QStringLiteral("bin/quillmoor"), "#!/bin/sh\necho new\n", 0755),
               Entry::file(QStringLiteral("share/quillmoor/install-layout"),
                           "#version " + version.toUtf8() + "\nbin/quillmoor\nshare/quillmoor/install-layout\n")}}});
    }

    static bool waitUntilIdle(Updater *updater)
    {
        QTest::qWait(0); // a check the caller queued starts first
        // False if the check still runs after 15 seconds. The manager's state can change before
        // the updater is done, so tests wait here before they start another check or end.
        return QTest::qWaitFor([updater] { return !updater->isChecking(); }, 15'000);
    }
};

} // namespace

// The class itself holds no state: clock, settings and manager are local to each test. Shared are
// the idle updater and the process-wide log, which is why tests take a mark first and read just
// the lines after it.
class TestUpdateManager : public QObject
{
    Q_OBJECT

private slots:
    // --- the prompt policy

    // clang-format off
    void promptWhenDue_data()
    {
        QTest::addColumn<bool>("pending");
        // Seconds from kStart to the stored prompt time; an empty value stores nothing.
        QTest::addColumn<std::optional<qint64>>("snoozeFromNow");
        QTest::addColumn<bool>("shown");
        QTest::newRow("not pending, no snooze") << false << std::optional<qint64>() << false;
        QTest::newRow("not pending, snooze past") << false << std::optional<qint64>(-3600) << false;
        QTest::newRow("not pending, snooze ahead") << false << std::optional<qint64>(3600) << false;
        QTest::newRow("pending, no snooze") << true << std::optional<qint64>() << true;
        // The two rows around the limit: one second ahead still keeps the prompt away, while a
        // time equal to now lets it through. The snooze ends when its time is reached, not after
        // it.
        QTest::newRow("pending, snooze one second ahead") << true << std::optional<qint64>(1) << false;
        QTest::newRow("pending, snooze equal to now") << true << std::optional<qint64>(0) << true;
        QTest::newRow("pending, snooze past") << true << std::optional<qint64>(-1) << true;
    }
    // clang-format on
    void promptWhenDue()
    {
        QFETCH(bool, pending);
        QFETCH(std::optional<qint64>, snoozeFromNow);
        QFETCH(bool, shown);
        World world;
        // Stored before the manager is made, as left there by an earlier run.
        if (snoozeFromNow)
            world.store(UpdateManager::nextPromptTimeKey, kStart.addSecs(*snoozeFromNow));
        auto manager = world.manager();
        if (pending)
            manager->didDownloadUpdate(idleUpdater(), item(QStringLiteral("2.0")));
        // A download alone makes the update pending but does not open the prompt; the call below
        // has to decide that.
        QVERIFY(!manager->showUpgradeDialog());
        manager->showUpgradePromptIfDue();
        QCOMPARE(manager->showUpgradeDialog(), shown);
    }

    // The seven-day rule, on fractional days, with the download time stored
    // by an earlier run.
    // clang-format off
    void forcedAfterSevenDays_data()
    {
        QTest::addColumn<std::optional<qint64>>("downloadedSecondsAgo");
        QTest::addColumn<bool>("forced");
        // Seven days are 7 x 86,400 = 604,800 seconds. The limit itself forces the restart, one
        // second less does not.
        QTest::newRow("604,800 s") << std::optional<qint64>(604'800) << true;
        QTest::newRow("604,799 s") << std::optional<qint64>(604'799) << false;
        // 6.9 days are about 596,160 seconds. The row fails if part days are rounded up to seven.
        QTest::newRow("6.9 days") << std::optional<qint64>(qint64(6.9 * 86'400)) << false;
        QTest::newRow("30 days") << std::optional<qint64>(30 * 86'400) << true;
        // With no date to count from, the restart is not forced.
        QTest::newRow("no download time") << std::optional<qint64>() << false;
    }
    // clang-format on
    void forcedAfterSevenDays()
    {
        QFETCH(std::optional<qint64>, downloadedSecondsAgo);
        QFETCH(bool, forced);
        World world;
        // Stored directly, without a download event, as that would date the update at the current
        // moment.
        if (downloadedSecondsAgo)
            world.store(UpdateManager::updateDownloadedTimestampKey, kStart.addSecs(-*downloadedSecondsAgo));
        auto manager = world.manager();
        QCOMPARE(manager->shouldForceRestart(), forced);
        // The handler of an update staged before this run decides by the stored time.
        manager->willInstallUpdateOnQuit(idleUpdater(), item(QStringLiteral("2.0")), [] {});
        QCOMPARE(manager->isRestartForced(), forced);
        // The hand-over opens the prompt in all the rows, forced or not.
        QVERIFY(manager->showUpgradeDialog());
    }

    void restartLaterSnoozesForADay()
    {
        World world;
        auto manager = world.manager();
        manager->didDownloadUpdate(idleUpdater(), item(QStringLiteral("2.0")));
        // Ten minutes after the download, so that the two stored dates differ: the snooze has to
        // count from now and the download time has to stay.
        world.now = kStart.addSecs(600);
        manager->showUpgradePromptIfDue();
        QVERIFY(manager->showUpgradeDialog());

        const int mark = TestSupport::sharedLogCount();
        manager->handleRestartLater();
        QVERIFY(!manager->showUpgradeDialog());
        // 600 + 86,400 = 87,000 seconds after the start: 2026-03-02 at 09:10, as the log line
        // below spells out.
        QCOMPARE(manager->nextPromptTime(), kStart.addSecs(600 + 86'400));
        QCOMPARE(world.stored(UpdateManager::nextPromptTimeKey).toDateTime(), kStart.addSecs(600 + 86'400));
        // Putting the prompt off must not move the download time, or the seven days would begin
        // again with each "Restart Later".
        QCOMPARE(world.stored(UpdateManager::updateDownloadedTimestampKey).toDateTime(), kStart);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            pidPrefix() + QStringLiteral("] User chose Restart Later, next prompt at 2026-03-02T09:10:00Z")));

        // Still snoozed a second before; due again at the time.
        world.now = kStart.addSecs(600 + 86'399);
        manager->showUpgradePromptIfDue();
        QVERIFY(!manager->showUpgradeDialog());
        world.now = kStart.addSecs(600 + 86'400);
        manager->showUpgradePromptIfDue();
        QVERIFY(manager->showUpgradeDialog());
        // Each "Restart Later" counts from its own moment.
        world.now = kStart.addSecs(200'000);
        manager->handleRestartLater();
        // 286,400 seconds after the start, a day from the second answer and not from the first
        // snooze.
        QCOMPARE(world.stored(UpdateManager::nextPromptTimeKey).toDateTime(), kStart.addSecs(200'000 + 86'400));

        // A new run reads both dates back; nothing else survives.
        auto next = world.manager();
        QCOMPARE(next->nextPromptTime(), kStart.addSecs(200'000 + 86'400));
        QCOMPARE(next->downloadTimestamp(), kStart);
        // A pending update is a matter of the running process. The stored dates alone do not bring
        // it back; the updater has to report it again.
        QVERIFY(!next->updatePending());
    }

    // clang-format off
    void storedValuesThatAreNoDatesAreIgnored_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("date") << QVariant(kStart) << true;
        // The text and the number below name the very moment of kStart, the number as seconds
        // since 1970. Both are turned down because the stored type has to be a date.
        QTest::newRow("text of a date") << QVariant(QStringLiteral("2026-03-01T09:00:00Z")) << false;
        QTest::newRow("number") << QVariant(1'772'355'600) << false;
        // The right type, but without a moment in it, so it counts as no date.
        QTest::newRow("invalid date") << QVariant(QDateTime()) << false;
    }
    // clang-format on
    void storedValuesThatAreNoDatesAreIgnored()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, loaded);
        World world;
        world.store(UpdateManager::nextPromptTimeKey, value);
        world.store(UpdateManager::updateDownloadedTimestampKey, value);
        auto manager = world.manager();
        QCOMPARE(manager->nextPromptTime().has_value(), loaded);
        QCOMPARE(manager->downloadTimestamp().has_value(), loaded);
        // Nothing is written back over what is there.
        manager->persistUpdateState();
        QCOMPARE(world.stored(UpdateManager::nextPromptTimeKey), value);
    }

    // --- logging

    void debugLinesAndStateDump()
    {
        World world;
        auto manager = world.manager();
        // Before an update has been found there is no start to count from, hence N/A.
        QCOMPARE(manager->debugLogText(QStringLiteral("hello")),
                 QStringLiteral("[UPDATE-DEBUG] [T+N/A] [handler=false] hello"));
        QCOMPARE(manager->logStateText(QStringLiteral("start")),
                 QStringLiteral("[UPDATE-DEBUG] [T+N/A] STATE @ start:\n"
                                "[UPDATE-DEBUG]   updatePending=false\n"
                                "[UPDATE-DEBUG]   extractionComplete=false\n"
                                "[UPDATE-DEBUG]   immediateInstallHandler=NIL\n"
                                "[UPDATE-DEBUG]   showUpgradeDialog=false\n"
                                "[UPDATE-DEBUG]   downloadedVersion=nil"));

        manager->didFindValidUpdate(idleUpdater(), item(QStringLiteral("2.0")));
        // 12,340 ms after the update was found. The lines below show it as 12.34 s, counted from
        // the find and not from the download.
        world.now = kStart.addMSecs(12'340);
        manager->didDownloadUpdate(idleUpdater(), item(QStringLiteral("2.0")));
        manager->willInstallUpdateOnQuit(idleUpdater(), item(QStringLiteral("2.0")), [] {});
        QCOMPARE(manager->debugLogText(QStringLiteral("later")),
                 QStringLiteral("[UPDATE-DEBUG] [T+12.34s] [handler=true] later"));
        // didExtractUpdate() is left out in this test, so extraction stays false although a
        // handler is set: the hand-over does not set that flag itself.
        QCOMPARE(manager->logStateText(QStringLiteral("ready")),
                 QStringLiteral("[UPDATE-DEBUG] [T+12.34s] STATE @ ready:\n"
                                "[UPDATE-DEBUG]   updatePending=true\n"
                                "[UPDATE-DEBUG]   extractionComplete=false\n"
                                "[UPDATE-DEBUG]   immediateInstallHandler=SET\n"
                                "[UPDATE-DEBUG]   showUpgradeDialog=true\n"
                                "[UPDATE-DEBUG]   downloadedVersion=2.0"));

        // The dump is one log entry of six lines.
        const int mark = TestSupport::sharedLogCount();
        manager->logState(QStringLiteral("ready"));
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark),
                 QStringList{manager->logStateText(QStringLiteral("ready"))});

        // The error's own text comes first, then its domain and number in parentheses. Log lines
        // of failed checks end the same way, which failuresAndBackgroundChecks() looks for.
        const UpdateError failure(UpdateError::downloadFailed, QStringLiteral("The server went away."));
        QCOMPARE(UpdateManager::errorText(failure),
                 QStringLiteral("The server went away. (Domain: QuillmoorUpdateErrorDomain, Code: 3001)"));
    }

    // --- the simulation of the debug tab

    // clang-format off
    void simulationShowsThePrompt_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("plain") << false;
        QTest::newRow("forced") << true;
    }
    // clang-format on
    void simulationShowsThePrompt()
    {
        QFETCH(bool, forced);
        World world;
        auto manager = world.manager();
        const int mark = TestSupport::sharedLogCount();
        manager->simulateUpgradeDialog(forced);
        QCOMPARE(manager->downloadedVersion(), QStringLiteral("99.0.0 (Test)"));
        // 691,200 seconds are eight days, one more than the limit. The forced prompt thus comes
        // from the ordinary seven-day rule applied to a made-up download time.
        QCOMPARE(manager->downloadTimestamp(), forced ? kStart.addSecs(-691'200) : kStart);
        QVERIFY(manager->updatePending());
        QVERIFY(manager->extractionComplete());
        QCOMPARE(manager->isRestartForced(), forced);
        QVERIFY(manager->showUpgradeDialog());
        // With no handler a restart from the simulated prompt takes the relauncher's way, which
        // restartAfterASimulationRelaunches() follows.
        QVERIFY(!manager->hasImmediateInstallHandler());
        // The settings file has not even been created, so the made-up dates cannot reach a later
        // run.
        QVERIFY(!QFile::exists(world.defaultsPath()));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            pidPrefix() + QStringLiteral("] Simulating upgrade dialog (forced: ") + (forced ? "true" : "false") + ")"));
        // Later prompts of that state are forced too.
        manager->setShowUpgradeDialog(false);
        manager->showUpgradePromptIfDue();
        QCOMPARE(manager->isRestartForced(), forced);
    }

    // --- restarting

    void restartNowWithAHandlerCallsIt()
    {
        World world;
        auto manager = world.manager();
        int handlerCalls = 0;
        deliverUpdate(*manager, [&handlerCalls] { ++handlerCalls; });
        QVERIFY(manager->showUpgradeDialog());

        const int mark = TestSupport::sharedLogCount();
        manager->handleRestartNow();
        // The prompt is gone at once; the restart runs after the call returns.
        QVERIFY(!manager->showUpgradeDialog());
        QCOMPARE(handlerCalls, 0);
        QVERIFY(waitForRestartWork(*manager));
        QCOMPARE(handlerCalls, 1);
        // With a handler the restart is left to it: the manager neither asks for a relauncher nor
        // quits by itself.
        QVERIFY(world.relaunches.isEmpty());
        QCOMPARE(world.quits, 0);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(pidPrefix() + QStringLiteral("] User chose Restart Now")));
        // The fallback for restarts without a handler must leave no line here.
        QVERIFY(!lines.filter(QStringLiteral("performRestart")).size());
        // Logged after the handler has come back, so it also shows that the manager survives a
        // handler that returns.
        QVERIFY(lines.last().endsWith(QStringLiteral("immediateInstallHandler() returned - app should be restarting")));
    }

    void restartNowWithoutAnUpdateDoesNothing()
    {
        World world;
        auto manager = world.manager();
        const int mark = TestSupport::sharedLogCount();
        // With neither handler nor pending update the fallback is entered, finds nothing to do and
        // stops. The work still ends with its signal, so waiting works here too.
        manager->handleRestartNow();
        QVERIFY(waitForRestartWork(*manager));
        QVERIFY(world.relaunches.isEmpty());
        QCOMPARE(world.quits, 0);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(pidPrefix()
                               + QStringLiteral("] No immediateInstallHandler available, using legacy restart")));
        QCOMPARE(lines.last(), pidPrefix() + QStringLiteral("] Restart triggered but no update pending"));
    }

    // After a simulation nothing is staged: the relauncher is asked to wait
    // for this process and start the program again, then the application quits.
    void restartAfterASimulationRelaunches()
    {
        World world;
        auto manager = world.manager();
        manager->simulateUpgradeDialog(false);
        const int mark = TestSupport::sharedLogCount();
        manager->handleRestartNow();
        QVERIFY(waitForRestartWork(*manager));
        QCOMPARE(world.relaunches.size(), 1);
        // The request names this process and its own program, with the relauncher expected in the
        // same folder.
        const RelaunchRequest request = world.relaunches.first();
        QCOMPARE(request.pid, QCoreApplication::applicationPid());
        QCOMPARE(request.executable, QCoreApplication::applicationFilePath());
        QCOMPARE(request.relauncherProgram,
                 QCoreApplication::applicationDirPath() + QStringLiteral("/quillmoor-relaunch"));
        // The relauncher gets the process id to wait for; what follows "--" is the program to
        // start. The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(request.arguments(),
                 (QStringList{QStringLiteral("--wait-pid"), QString::number(QCoreApplication::applicationPid()),
                              QStringLiteral("--"), QCoreApplication::applicationFilePath()}));
        QCOMPARE(world.quits, 1);
        // The test host counts as a debugger: the warning, and the relaunch all the same.
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // World leaves the probe for environment variables at its default, so the answer depends
        // on the environment the tests run in; QUILLMOOR_TESTING is one of the variables that
        // count, as debuggerProbe() shows.
        QVERIFY(lines.contains(pidPrefix()
                               + QStringLiteral("] WARNING: Running under a debugger - restart may not work "
                                                "correctly. For testing, run the installed application directly.")));
        QCOMPARE(lines.last(), pidPrefix() + QStringLiteral("] Relauncher started; this instance terminates"));
    }

    // Quitting without a relauncher would leave no application running.
    void aRelauncherThatDoesNotStartKeepsTheApplication()
    {
        World world;
        world.relaunchStarts = false;
        auto manager = world.manager();
        manager->simulateUpgradeDialog(true);
        manager->handleRestartNow();
        QVERIFY(waitForRestartWork(*manager));
        // Tried once and not again. The false answer then keeps the manager from quitting.
        QCOMPARE(world.relaunches.size(), 1);
        QCOMPARE(world.quits, 0);
    }

    // clang-format off
    void restoredFromUpdateArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("calledAtOnce");
        // Only this row has the argument as a whole. With a value attached, or as the end of a
        // longer word, it does not count, so the match is by equality and not by part.
        QTest::newRow("the argument") << QStringList{QStringLiteral("quillmoor"), QStringLiteral("--restored-from-update")}
                                      << true;
        QTest::newRow("none") << QStringList{QStringLiteral("quillmoor")} << false;
        QTest::newRow("with a value") << QStringList{QStringLiteral("quillmoor"), QStringLiteral("--restored-from-update=1")}
                                      << false;
        QTest::newRow("inside another") << QStringList{QStringLiteral("quillmoor"), QStringLiteral("x--restored-from-update")}
                                        << false;
    }
    // clang-format on
    void restoredFromUpdateArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, calledAtOnce);
        World world;
        world.arguments = arguments;
        auto manager = world.manager();
        int handlerCalls = 0;
        // The return value tells the updater whether the installation waits: true keeps the
        // handler for the user's restart, false means it has already been called.
        const bool waits = manager->willInstallUpdateOnQuit(idleUpdater(), item(QStringLiteral("2.0")),
                                                            [&handlerCalls] { ++handlerCalls; });
        QCOMPARE(waits, !calledAtOnce);
        QCOMPARE(handlerCalls, calledAtOnce ? 1 : 0);
        // The state is the same in both cases, whether the handler has been called or is waiting.
        QCOMPARE(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::readyToInstall));
    }

    // clang-format off
    void debuggerProbe_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("underDebugger");
        const QString program = QStringLiteral("quillmoor");
        QTest::newRow("nothing") << QStringList{program} << QStringList() << false;
        QTest::newRow("document revisions with a dash")
            << QStringList{program, QStringLiteral("-NSDocumentRevisionsDebugMode"), QStringLiteral("YES")} << QStringList()
            << true;
        // The argument is enough by itself; this row gives it no value, unlike the one before.
        QTest::newRow("SQL debug") << QStringList{program, QStringLiteral("-com.apple.CoreData.SQLDebug")} << QStringList()
                                   << true;
        QTest::newRow("preloaded library") << QStringList{program} << QStringList{QStringLiteral("LD_PRELOAD")} << true;
        QTest::newRow("test host") << QStringList{program} << QStringList{QStringLiteral("QUILLMOOR_TESTING")} << true;
    }
    // clang-format on
    void debuggerProbe()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, variables);
        QFETCH(bool, underDebugger);
        UpdateManagerCollaborators c;
        c.makeUpdater = [] { return std::unique_ptr<Updater>(); };
        c.arguments = [arguments] { return arguments; };
        // The rows decide which variables exist. The real environment must not be asked, since a
        // QUILLMOOR_TESTING set for the test run would turn the "nothing" row true.
        c.hasEnvironmentVariable = [variables](const char *name) { return variables.contains(QLatin1String(name)); };
        UpdateManager manager(std::move(c));
        QCOMPARE(manager.isRunningUnderDebugger(), underDebugger);
    }

    // --- events without a check

    void anAbortClearsThePendingUpdateButNotAnOpenPrompt()
    {
        World world;
        auto manager = world.manager();
        deliverUpdate(*manager, [] {});
        QVERIFY(manager->showUpgradeDialog());
        // Kept to compare with after the abort, which clears the date in memory but leaves the
        // stored one.
        const QVariant storedDownload = world.stored(UpdateManager::updateDownloadedTimestampKey);
        QVERIFY(storedDownload.isValid());

        // Ends the update after it was handed over. The handler goes as well, so a prompt that is
        // still open has nothing left to install.
        manager->didAbortUpdate(idleUpdater(), UpdateError(UpdateError::stagedTreeChanged, QStringLiteral("changed")));
        QVERIFY(!manager->updatePending());
        QVERIFY(!manager->extractionComplete());
        QVERIFY(!manager->hasImmediateInstallHandler());
        QVERIFY(!manager->downloadedVersion());
        QVERIFY(!manager->downloadTimestamp());
        QVERIFY(manager->showUpgradeDialog());
        QCOMPARE(world.stored(UpdateManager::updateDownloadedTimestampKey), storedDownload);

        // Once put away, it does not come back.
        manager->setShowUpgradeDialog(false);
        manager->showUpgradePromptIfDue();
        // The update is no longer pending, and without that the prompt is not due, whatever the
        // dates say.
        QVERIFY(!manager->showUpgradeDialog());
    }

    void withoutAnUpdaterNothingChecks()
    {
        World world;
        auto manager = world.manager();
        QVERIFY(!manager->updater());
        const int mark = TestSupport::sharedLogCount();
        manager->startUpdateChecks();
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Cannot start update checks - updater not initialized")));
        // Refused at once, and the state carries the reason, so whoever shows the state can tell
        // the user.
        QVERIFY(!manager->checkForUpdatesManually());
        QCOMPARE(manager->manualCheckState(),
                 ManualUpdateCheckStateEnum::error(QStringLiteral("Updater not initialized")));
        // The About window's closing returns it to idle.
        manager->resetManualCheckState();
        QCOMPARE(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::idle));
    }

    void packageManagedNoticeOncePerVersion()
    {
        World world;
        auto manager = world.manager();
        QVERIFY(!manager->isPackageManagedNoticeDue());
        // Made before the event, as it counts just the signals that come after it.
        QSignalSpy published(manager.get(), &UpdateManager::packageManagedVersionChanged);
        manager->didFindPackageManagedUpdate(idleUpdater(), item(QStringLiteral("2.0")));
        QCOMPARE(published.count(), 1);
        QCOMPARE(manager->packageManagedVersion(), QStringLiteral("2.0"));
        QVERIFY(manager->isPackageManagedNoticeDue());
        // Stores the version and not a mere flag. The notice is due while the version found
        // differs from the stored one: not for 2.0 after 2.0, but again for 2.1.
        manager->markPackageManagedNoticeShown();
        QVERIFY(!manager->isPackageManagedNoticeDue());
        QCOMPARE(world.stored(UpdateManager::packageManagedNoticeVersionKey).toString(), QStringLiteral("2.0"));
        // The next run knows it was shown; a newer release is told again.
        auto next = world.manager();
        next->didFindPackageManagedUpdate(idleUpdater(), item(QStringLiteral("2.0")));
        QVERIFY(!next->isPackageManagedNoticeDue());
        next->didFindPackageManagedUpdate(idleUpdater(), item(QStringLiteral("2.1")));
        QVERIFY(next->isPackageManagedNoticeDue());
        // A release the package manager has to install is announced only; it becomes no pending
        // update and opens no prompt.
        QVERIFY(!next->updatePending());
        QVERIFY(!next->showUpgradeDialog());
    }

    // The build's own updater: set up to check and download on its own, for
    // this build's version, with the relauncher beside the program; under the
    // test harness its feed is on this machine, if it has one at all.
    void theBuildsOwnUpdater()
    {
        World world;
        // `makeUpdater` is left unset, so the manager builds its updater as the application would.
        UpdateManagerCollaborators c;
        const QString path = world.defaultsPath();
        c.readDefault = [path](const QString &key) { return QSettings(path, QSettings::IniFormat).value(key); };
        // Writes are dropped and reads go to an empty scratch file, so the user's own settings are
        // neither used nor changed.
        c.writeDefault = [](const QString &, const QVariant &) {};
        UpdateManager manager(std::move(c));
        Updater *updater = manager.updater();
        QVERIFY(updater);
        QVERIFY(updater->isStarted());
        QVERIFY(updater->automaticallyChecksForUpdates());
        QVERIFY(updater->automaticallyDownloadsUpdates());
        QCOMPARE(updater->configuration().installedBuild, AppInfo::shortVersion());
        QCOMPARE(updater->configuration().installRoot, AppInfo::installPrefix());
        QCOMPARE(updater->configuration().relauncherProgram,
                 QCoreApplication::applicationDirPath() + QStringLiteral("/quillmoor-relaunch"));
        const QUrl feed = updater->feedURL();
        // QHostAddress reads literal addresses and looks no name up, so a feed given by host name
        // would fail here. This keeps the check below from leaving the machine.
        QVERIFY2(feed.isEmpty() || QHostAddress(feed.host()).isLoopback(), qPrintable(feed.toString()));
        // If a check was started, it ends before the manager is destroyed.
        QVERIFY(FeedWorld::waitUntilIdle(updater));
    }

    // --- against the stand-in feed

    void manualCheckWithoutANewerRelease()
    {
        FeedWorld world;
        // The same build as the installed one, so there is nothing newer to find.
        world.offer(QStringLiteral("1.0.0"));
        auto manager = world.manager();
        QVERIFY(manager->checkForUpdatesManually());
        // The state changes within the call, before an answer from the feed can have come.
        QCOMPARE(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::checking));
        // A second check while one runs starts nothing.
        QVERIFY(!manager->checkForUpdatesManually());
        QTRY_COMPARE_WITH_TIMEOUT(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::upToDate), 15'000);
        QVERIFY(!manager->isManualCheckInProgress());
        QVERIFY(manager->isUpToDateResetScheduled());
        // The delay World passes on. The test does not wait for it; upToDateReturnsToIdle() does
        // so with a shorter one.
        QCOMPARE(manager->upToDateResetIntervalMs(), 5000);
        // The feed and its signature, once each: no archive was asked for and the refused second
        // check sent nothing.
        QCOMPARE(world.feed.requestedPaths(),
                 (QStringList{QStringLiteral("/feed.xml"), QStringLiteral("/feed.xml.sig")}));
        QVERIFY(!manager->updatePending());

        // A new check drops the pending return to idle.
        QVERIFY(FeedWorld::waitUntilIdle(manager->updater()));
        QVERIFY(manager->checkForUpdatesManually());
        QVERIFY(!manager->isUpToDateResetScheduled());
        QCOMPARE(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::checking));
        QTRY_COMPARE_WITH_TIMEOUT(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::upToDate), 15'000);
    }

    void upToDateReturnsToIdle()
    {
        FeedWorld world;
        // Set before manager() copies it. 300 ms keeps the wait short, and the test still sees the
        // state in between.
        world.resetDelay = 300ms;
        // Older than the installed 1.0.0, which counts as up to date just like an equal version.
        world.offer(QStringLiteral("0.9.0"));
        auto manager = world.manager();
        QSignalSpy changes(manager.get(), &UpdateManager::manualCheckStateChanged);
        QVERIFY(manager->checkForUpdatesManually());
        QTRY_COMPARE_WITH_TIMEOUT(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::upToDate), 15'000);
        QTRY_COMPARE(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::idle));
        // Checking, up to date, idle: three changes, none of them reported twice.
        QCOMPARE(changes.count(), 3);
    }

    // A good update: downloading, then ready with the prompt open; a check
    // afterwards reports it without asking the feed again.
    void aGoodUpdateDuringAManualCheck()
    {
        FeedWorld world;
        world.offer(QStringLiteral("2.0.0"));
        auto manager = world.manager();
        QList<ManualUpdateCheckStateEnum> states;
        QList<bool> checksWhileDownloading;
        // Connected before the check starts, so the first state is caught as well. The check asked
        // for inside comes while the manager is reporting its own change, and it must not start a
        // second run.
        connect(manager.get(), &UpdateManager::manualCheckStateChanged, this, [&] {
            states.append(manager->manualCheckState());
            if (manager->manualCheckState() == ManualUpdateCheckStateEnum(Case::downloading))
                checksWhileDownloading.append(manager->checkForUpdatesManually());
        });
        QVERIFY(manager->checkForUpdatesManually());
        QTRY_VERIFY_WITH_TIMEOUT(manager->showUpgradeDialog(), 15'000);
        QCOMPARE(states, (QList<ManualUpdateCheckStateEnum>{Case::checking, Case::downloading, Case::readyToInstall}));
        // One entry, so the downloading state was reported once, and the check asked for during it
        // was refused.
        QCOMPARE(checksWhileDownloading, QList<bool>{false});
        QVERIFY(manager->updatePending());
        QVERIFY(manager->extractionComplete());
        QVERIFY(manager->hasImmediateInstallHandler());
        QVERIFY(!manager->isRestartForced());
        QCOMPARE(manager->downloadedVersion(), QStringLiteral("2.0"));
        // The clock is not moved in this test, so the find and the download both carry the start
        // time.
        QCOMPARE(world.stored(UpdateManager::updateDownloadedTimestampKey).toDateTime(), kStart);
        QCOMPARE(manager->updateSequenceStartTime(), kStart);

        QVERIFY(FeedWorld::waitUntilIdle(manager->updater()));
        // Back to idle first; otherwise the ready state seen below could be the one left from the
        // first check.
        manager->resetManualCheckState();
        // The list then holds just what is asked from here on, and it has to stay empty.
        world.feed.clearRequests();
        QVERIFY(manager->checkForUpdatesManually());
        QCOMPARE(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::readyToInstall));
        QTest::qWait(100); // no check goes out
        QVERIFY(world.feed.requestedPaths().isEmpty());
        QVERIFY(!manager->updater()->isChecking());
    }

    // A failed check ends the manual check in error; a later background
    // check without an update leaves that state alone.
    void failuresAndBackgroundChecks()
    {
        FeedWorld world;
        world.offer(QStringLiteral("2.0.0"));
        world.feed.setFault(StandInUpdateFeed::Fault::badSignature);
        auto manager = world.manager();
        const int mark = TestSupport::sharedLogCount();
        QVERIFY(manager->checkForUpdatesManually());
        // Compares the kind alone, because the error state also carries a message whose wording is
        // not fixed here.
        QTRY_COMPARE_WITH_TIMEOUT(manager->manualCheckState().kind(), Case::error, 15'000);
        QVERIFY(!manager->manualCheckState().errorMessage().isEmpty());
        QVERIFY(!manager->updatePending());
        QVERIFY(!manager->showUpgradeDialog());
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // The version is known, so the feed itself was read and the failure came with the update.
        // One line reports it by version.
        QCOMPARE(lines.filter(QStringLiteral("Failed to download update version 2.0: ")).size(), 1);
        QVERIFY(lines.filter(QStringLiteral("(Domain: QuillmoorUpdateErrorDomain, Code: 3005)")).size() >= 1);

        QVERIFY(FeedWorld::waitUntilIdle(manager->updater()));
        world.feed.setFault(StandInUpdateFeed::Fault::none);
        // With the fault gone and no newer release the next check ends well, which is the case
        // that might wrongly replace the error.
        world.offer(QStringLiteral("1.0.0"));
        world.feed.clearRequests();
        manager->startUpdateChecks();
        // Seeing both requests proves that the background check has run; without that, an
        // unchanged state would show nothing.
        QTRY_COMPARE_WITH_TIMEOUT(world.feed.requestedPaths(),
                                  (QStringList{QStringLiteral("/feed.xml"), QStringLiteral("/feed.xml.sig")}), 15'000);
        QVERIFY(FeedWorld::waitUntilIdle(manager->updater()));
        QCOMPARE(manager->manualCheckState().kind(), Case::error);
        // No return to idle is planned either: that belongs to an up-to-date answer, and the
        // background check gave the manual state none.
        QVERIFY(!manager->isUpToDateResetScheduled());
    }

    // An installation the package manager owns: the newer release is
    // published, nothing downloaded, and a manual check ends idle.
    void aPackageManagedInstallation()
    {
        FeedWorld world;
        // The updater's question about writing is now answered with no, which makes the release
        // one to announce and not to fetch.
        world.rootWritable = false;
        world.offer(QStringLiteral("2.0.0"));
        auto manager = world.manager();
        QVERIFY(manager->checkForUpdatesManually());
        QTRY_COMPARE_WITH_TIMEOUT(manager->packageManagedVersion(), QStringLiteral("2.0"), 15'000);
        // Idle and not up to date, because a newer release does exist; it is just not this
        // program's to install.
        QCOMPARE(manager->manualCheckState(), ManualUpdateCheckStateEnum(Case::idle));
        QVERIFY(!manager->isManualCheckInProgress());
        QVERIFY(FeedWorld::waitUntilIdle(manager->updater()));
        // Counted after the updater has gone idle, so a late request for the archive would be
        // noticed.
        QCOMPARE(world.feed.archiveRequestCount(), 0);
        QVERIFY(!manager->updatePending());
        QVERIFY(manager->isPackageManagedNoticeDue());
    }
};

// Runs the tests with a QCoreApplication: timers, signals and network requests get their event
// loop, and no display is needed.
QTEST_GUILESS_MAIN(TestUpdateManager)
#include "test_updatemanager.moc"
