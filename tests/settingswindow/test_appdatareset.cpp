// The reset of the local data on a scratch home holding the application's four
// folders, an open settings store, a secret-store item (the real Secret
// Service), the quick-action store, logs, a sorted folder, other programs'
// folders and a link out of the cache folder.

#include "TestSupport.h"
#include "fakes/FailingSecrets.h"

#include "backend/KeychainService.h"
#include "foundation/AppInfo.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "settingswindow/AppDataResetter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The process id keeps two test runs at the same time apart, and keeps both away from the
// application's own items. Anything stored under this name is removed again by cleanup().
const QString kService =
    AppInfo::identifier() + QStringLiteral(".test-reset-") + QString::number(QCoreApplication::applicationPid());

// Hands the path back so that a caller can create a file and keep its name in one expression. The
// bytes "keep" mark files whose content is compared after the run.
QString touch(const QString &path, const QByteArray &bytes = "x")
{
    TestSupport::writeFile(path, bytes);
    return path;
}

QStringList entries(const QString &folder)
{
    // QDir leaves out dot files unless Hidden is given, and links with a missing target unless
    // System is given, so both flags are needed to prove a folder empty. A folder that does not
    // exist also gives an empty list.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The scratch home: the application's folders and everything that must stay.
struct Home
{
    // Has to stay the first member: home and outside are built from it, and members are
    // initialised in the order they are declared. Its destructor deletes the whole scratch tree.
    QTemporaryDir root;
    QString home = root.filePath(QStringLiteral("home"));
    AppDataLocations locations;
    // A sibling of home, so whatever lies here is out of bounds for the reset. The constructor
    // only sets the name; a test that needs the folder creates it.
    QString outside = root.filePath(QStringLiteral("outside"));

    Home()
    {
        locations.home = home;
        locations.stateDir = home + QStringLiteral("/.local/state/quillmoor");
        locations.dataDir = home + QStringLiteral("/.local/share/quillmoor");
        locations.configDir = home + QStringLiteral("/.config/quillmoor");
        locations.cacheDir = home + QStringLiteral("/.cache/quillmoor");
        // Shares its folder with the quick-action store of fullReset(), so clearing the defaults
        // must take this one file and not the folder.
        locations.defaultsFile = locations.configDir + QStringLiteral("/Quillmoor.conf");
        locations.identifier = AppInfo::identifier();
        locations.secretService = kService;
        for (const QString &folder : {locations.stateDir, locations.dataDir, locations.configDir, locations.cacheDir})
            QDir().mkpath(folder);
    }

    QString sentinel(const QString &relative) { return touch(home + QLatin1Char('/') + relative, "keep"); }

    // Without an argument the steps run against the real secret store; twoFailures() passes a
    // failing one. The locations are taken as they are at the call, so a test that moves a folder
    // must do it before calling this.
    AppDataResetterEnvironment environment(std::shared_ptr<KeychainServiceProtocol> secrets = nullptr) const
    {
        AppDataResetterEnvironment env;
        env.locations = locations;
        env.secrets = secrets ? secrets : std::make_shared<KeychainService>();
        return env;
    }
};

// Runs the whole reset to its end and returns its error texts, an empty list meaning success. The
// log is shared by the process, so the count taken first cuts off what earlier tests wrote.
QStringList run(std::shared_ptr<SettingsModelContainer> store, const AppDataResetterEnvironment &environment,
                QStringList *lines = nullptr)
{
    const int mark = TestSupport::sharedLogCount();
    const QStringList errors = TestSupport::await(AppDataResetter::resetAllAppData(store, environment));
    if (lines)
        *lines = TestSupport::sharedLogMessagesSince(mark);
    return errors;
}

} // namespace

class TestAppDataReset : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also when a check ended the
    // test early, so no item outlives a failed run.
    void cleanup() { KeychainService().removeAll(kService); }

    // Only the expected entries go; every sentinel and the link's target
    // stay; the store stays empty even after the live settings went.
    void fullReset()
    {
        Home h;
        const AppDataLocations &l = h.locations;
        // The open store with its record and a live settings object holding a
        // change not yet saved.
        QTemporaryDir locales;
        NotificationCenter center;
        LocalizationManager localization(locales.path(), &center);
        // The open store lies inside the data folder that the reset clears, so the data step has
        // to spare its files while removing their neighbours.
        auto store =
            std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(l.dataDir + "/default.store"));
        // Held by pointer so that the test can destroy it before the store is opened a second
        // time.
        auto manager = std::make_unique<SettingsManager>(&localization, &center);
        manager->setModelContext(store);
        manager->loadSettings();
        QVERIFY(manager->currentSettings());
        // Leaves a save pending while the reset runs; if it got through, the deleted record would
        // come back.
        manager->currentSettings()->setTermsCommonlyUsed(QStringLiteral("heron"));

        // Not the open store, yet expected to stay: the list of what is left in the data folder
        // names it, and the count of removed items leaves it out.
        touch(l.dataDir + "/backup.storefile");
        touch(l.dataDir + "/prefs.json");
        // Three levels deep, to show that removal is recursive. It still counts as one item, since
        // only the top entry "tmp" is counted.
        touch(l.dataDir + "/tmp/nested/part.bin");
        touch(l.cacheDir + "/thumbs/1.png");
        touch(l.cacheDir + "/.hidden");
        touch(h.outside + "/target/keep.txt", "keep");
        // The link itself must go while the file behind it stays. A removal that followed links
        // would delete keep.txt, which is one of the sentinels.
        QVERIFY(QFile::link(h.outside + "/target", l.cacheDir + "/link-out"));
        touch(l.defaultsFile, "[General]\nAppLocale=en-US\n");
        const QString quickActionStore = touch(l.configDir + "/group.io.quillmoor.Quillmoor.conf", "keep");
        const QString log = touch(l.stateDir + "/Quillmoor.log", "keep");
        touch(l.stateDir + "/" + l.identifier + ".savedState/windows.json");
        const QStringList sentinels{h.sentinel(".cache/otherapp/keep"),
                                    h.sentinel(".local/share/otherapp/keep"),
                                    h.sentinel("Videos/Sorted/Trip/clip.mp4"),
                                    quickActionStore,
                                    log,
                                    h.outside + "/target/keep.txt"};
        KeychainService().store(R"({"token":"r","email":"a@b.c","serverURL":"x"})", kService,
                                QStringLiteral("default"));
        // Proves that the item was really stored; otherwise its absence after the reset would show
        // nothing.
        QVERIFY(KeychainService().read(kService, QStringLiteral("default")));

        QStringList lines;
        const QStringList errors = run(store, h.environment(), &lines);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));

        QCOMPARE(entries(l.cacheDir), QStringList());
        // The store's three files are still there after a full reset: the record is deleted from
        // the store, not the store from the disk.
        QCOMPARE(entries(l.dataDir),
                 (QStringList{"backup.storefile", "default.store", "default.store-shm", "default.store-wal"}));
        QVERIFY(!QFile::exists(l.defaultsFile));
        QVERIFY(!QFile::exists(l.stateDir + "/" + l.identifier + ".savedState"));
        for (const QString &path : sentinels)
            QCOMPARE(TestSupport::readFile(path), QByteArray("keep"));
        QVERIFY(!KeychainService().read(kService, QStringLiteral("default")));
        // The two are prefs.json and tmp. The cache's three are thumbs, .hidden and link-out, the
        // link counting as an entry of its own.
        QVERIFY(lines.contains("AppDataResetter: Removing 2 items from app data (excluding settings store)"));
        QVERIFY(lines.contains("AppDataResetter: Removing 3 items from cache directory"));
        QVERIFY(lines.contains("AppDataResetter: Deleted keychain items successfully"));
        // The live settings' delayed save may log in between: only the
        // resetter's own lines are ordered.
        QCOMPARE(lines.filter(QRegularExpression("^AppDataResetter: ")).last(),
                 QStringLiteral("AppDataResetter: Successfully reset all app data"));
        // Picks only the lines that announce a step: a capitalised word in "ing" at the start and
        // three dots at the end. "Removing 2 items from app data ..." has no dots at its end and
        // "Deleted keychain items" no "ing", so both drop out.
        const QStringList order = lines.filter(QRegularExpression("^AppDataResetter: [A-Z][a-z]+ing .*\\.\\.\\.$"));
        QCOMPARE(
            order,
            (QStringList{"AppDataResetter: Deleting settings store...", "AppDataResetter: Clearing UserDefaults...",
                         "AppDataResetter: Deleting Keychain items...", "AppDataResetter: Clearing caches...",
                         "AppDataResetter: Clearing app data files...",
                         "AppDataResetter: Removing saved application state..."}));

        // The live settings try to save afterwards: nothing reaches the store.
        manager->currentSettings()->setTopicsDiscussed(QStringLiteral("Birds"));
        manager->save();
        QTest::qWait(400); // past the delayed save
        manager.reset();
        // Reads through a newly opened container, so the zero speaks for what is on disk and not
        // for objects still held in memory.
        QCOMPARE(SettingsModelContainer::open(l.dataDir + "/default.store")->fetchAll().size(), 0);
    }

    // Nothing there: no errors, the "none found" and "already clean" lines,
    // and the success line at info severity.
    void emptyRun()
    {
        Home h;
        // The state folder stays, but holds no saved state, which is enough for that step's "does
        // not exist" line.
        for (const QString &folder : {h.locations.dataDir, h.locations.cacheDir})
            QVERIFY(QDir(folder).removeRecursively());
        // The store must live elsewhere here, as its files would need the data folder that this
        // test has just removed.
        QTemporaryDir elsewhere;
        auto store =
            std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(elsewhere.filePath("s.store")));
        const int mark = TestSupport::sharedLogCount();
        QStringList lines;
        QCOMPARE(run(store, h.environment(), &lines), QStringList());
        for (const char *line : {"AppDataResetter: No keychain items found",
                                 "AppDataResetter: Cache directory does not exist (already clean)",
                                 "AppDataResetter: App data directory does not exist (already clean)",
                                 "AppDataResetter: Saved state directory does not exist (already clean)"})
            QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
        // Takes whole entries instead of the message texts, because the severity is checked too.
        // The local name hides the entries() helper within this function.
        const QList<LogEntry> entries = TestSupport::sharedLogEntries().mid(mark);
        QCOMPARE(entries.last().message, QStringLiteral("AppDataResetter: Successfully reset all app data"));
        QCOMPARE(entries.last().severity, LogSeverity::info);
    }

    // clang-format off
    void guard_data()
    {
        // The setup word picks a branch in guard(). The verdict is compared as a prefix, so a row
        // may leave out a path that differs from run to run.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<QString>("verdict");

        // No branch handles "plain": the cache folder is tested exactly as Home made it.
        QTest::newRow("application folder") << "plain" << true << "PASSED";
        QTest::newRow("entry below it") << "entry" << true << "PASSED";
        QTest::newRow("home-prefix look-alike") << "lookalike" << false << "FAILED: not under home directory";
        QTest::newRow("dot-dot out of home") << "dotdot" << false << "FAILED: not under home directory";
        QTest::newRow("home is root") << "root" << false << "FAILED: no home directory";
        QTest::newRow("home empty") << "empty" << false << "FAILED: no home directory";
        QTest::newRow("folder linked out") << "linked" << false << "FAILED: not under allowed paths";
        QTest::newRow("folder of another name") << "renamed" << false << "FAILED: not under allowed paths";
        QTest::newRow("other program's folder") << "other" << false << "FAILED: not under allowed paths";
        QTest::newRow("folder reached through a linked parent") << "linked parent" << false
                                                                << "FAILED: not under allowed paths";
        QTest::newRow("entry below a link inside the folder") << "link inside" << false
                                                              << "FAILED: a link or a file on the way: ";
    }
    // clang-format on

    // Each refusal, with its reason in the log.
    void guard()
    {
        QFETCH(QString, setup);
        QFETCH(bool, safe);
        QFETCH(QString, verdict);
        Home h;
        // A copy, so a branch can bend the locations without touching the scratch home's own.
        AppDataLocations l = h.locations;
        QString path = l.cacheDir;
        if (setup == "entry") {
            path = touch(l.cacheDir + "/a/b");
        } else if (setup == "lookalike") {
            // With a home of /t/home the twin is /t/home2/.cache/quillmoor, which a bare text
            // comparison would take for a path under home. It is also set as the cache folder, so
            // only the home check can refuse it.
            const QString twin = h.home + "2/.cache/quillmoor";
            QDir().mkpath(twin);
            path = l.cacheDir = twin;
        } else if (setup == "dotdot") {
            // The first ".." leads to .cache, the second to home and the third to the scratch
            // root, so the path ends at the outside folder although its text begins with home.
            path = l.cacheDir + "/../../../outside";
            QDir().mkpath(h.outside);
        } else if (setup == "root") {
            // Every absolute path lies below "/", so with such a home the check for being under it
            // would mean nothing.
            l.home = "/";
        } else if (setup == "empty") {
            l.home.clear();
        } else if (setup == "linked") {
            // The real folder must go first to free its name for the link. The target has the same
            // last name, so the name alone cannot give the link away.
            QVERIFY(QDir(l.cacheDir).removeRecursively());
            QDir().mkpath(h.outside + "/quillmoor");
            QVERIFY(QFile::link(h.outside + "/quillmoor", l.cacheDir));
        } else if (setup == "renamed") {
            // The cache location is changed along with the path, which shows that being listed as
            // a location is not enough for a folder of another name.
            path = l.cacheDir = h.home + "/.cache/quillmoor-old";
            QDir().mkpath(path);
        } else if (setup == "other") {
            path = h.home + "/.cache/otherapp";
            QDir().mkpath(path);
        } else if (setup == "linked parent") {
            // The cache's parent leads into the data folder's parent: by name
            // the cache folder is then the data folder.
            QVERIFY(QDir(h.home + "/.cache").removeRecursively());
            QVERIFY(QFile::link(h.home + "/.local/share", h.home + "/.cache"));
        } else if (setup == "link inside") {
            touch(h.outside + "/elsewhere/file");
            QVERIFY(QFile::link(h.outside + "/elsewhere", l.cacheDir + "/sub"));
            // The text of this path lies below the cache folder, but the file itself is outside,
            // reached through the link "sub".
            path = l.cacheDir + "/sub/file";
        }
        const int mark = TestSupport::sharedLogCount();
        QCOMPARE(AppDataResetter::isSafePath(path, l), safe);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // The verdict has to be the last line logged by the call, so each outcome must log its
        // reason, a pass included.
        QVERIFY2(lines.last().startsWith("AppDataResetter: isSafePath() " + verdict), qPrintable(lines.join('\n')));
    }

    // A cache folder that is a link below the data folder (a real
    // application folder): the cache step refuses it and leaves the link's
    // target alone; the data step removes the link itself, never what it
    // points at.
    void linkedFolderBelowAnotherApplicationFolder()
    {
        Home h;
        // A reference and not a copy as in guard(), because h.environment() has to pick up the
        // changed cache folder.
        AppDataLocations &l = h.locations;
        QVERIFY(QDir(l.cacheDir).removeRecursively());
        touch(h.outside + "/quillmoor/keep.txt", "keep");
        l.cacheDir = l.dataDir + "/quillmoor";
        QVERIFY(QFile::link(h.outside + "/quillmoor", l.cacheDir));
        touch(l.dataDir + "/prefs.json");
        QTemporaryDir elsewhere;
        auto store =
            std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(elsewhere.filePath("s.store")));
        const QStringList errors = run(store, h.environment());
        QCOMPARE(errors, QStringList{"Refusing to delete cache directory (not an application folder): " + l.cacheDir});
        QCOMPARE(TestSupport::readFile(h.outside + "/quillmoor/keep.txt"), QByteArray("keep"));
        // Both prefs.json and the link are gone. The store was opened elsewhere, so no file of its
        // own is left to expect here.
        QCOMPARE(entries(l.dataDir), QStringList());
    }

    // A folder of another mount inside the data folder (a bind mount of a
    // folder on the same file system) and a cache folder that is itself a
    // mount point: neither is entered and both steps say so.
    void mountsAreNeverEntered()
    {
        if (::geteuid() != 0)
            QSKIP("bind mounts need root");
        Home h;
        const AppDataLocations &l = h.locations;
        touch(h.outside + "/bound/keep.txt", "keep");
        touch(h.outside + "/cache/keep.txt", "keep");
        QDir().mkpath(l.dataDir + "/mnt");
        touch(l.dataDir + "/prefs.json");
        // Unmounts in its destructor, which also runs when a check or a skip leaves the test
        // early. It is declared after Home and so destroyed before it, which frees the mount
        // points before the scratch tree is deleted.
        struct Mounts
        {
            QStringList points;
            ~Mounts()
            {
                for (const QString &point : points)
                    ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
            }
            bool bind(const QString &from, const QString &to)
            {
                // A bind mount reports the same device number as the folder it comes from, so
                // comparing device numbers would not notice this one.
                if (::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr, MS_BIND,
                            nullptr)
                    != 0)
                    return false;
                // Added only after a successful mount, and at the front, so that the last one
                // mounted is the first unmounted.
                points.prepend(to);
                return true;
            }
        } mounts;
        // Being root may not be enough, for instance in a container without the right to mount, so
        // a refusal here skips the test instead of failing it.
        if (!mounts.bind(h.outside + "/bound", l.dataDir + "/mnt"))
            QSKIP(qPrintable(QStringLiteral("mounting is not allowed here: ")
                             + QString::fromLocal8Bit(std::strerror(errno))));
        QVERIFY(mounts.bind(h.outside + "/cache", l.cacheDir));

        QTemporaryDir elsewhere;
        auto store =
            std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(elsewhere.filePath("s.store")));
        QStringList lines;
        const QStringList errors = run(store, h.environment(), &lines);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(0), "Refusing to delete cache directory (not an application folder): " + l.cacheDir);
        QCOMPARE(errors.at(1),
                 "Failed to clear app data files: Refusing to remove '" + l.dataDir
                     + "/mnt': another file system is mounted there");
        // The error text is the same as for a cache folder that is a link; only this log line
        // tells that a mount was the reason.
        QVERIFY(lines.contains(
            "AppDataResetter: isSafePath() application folder refused: another file system is mounted at "
            + l.cacheDir));
        QCOMPARE(TestSupport::readFile(h.outside + "/bound/keep.txt"), QByteArray("keep"));
        QCOMPARE(TestSupport::readFile(h.outside + "/cache/keep.txt"), QByteArray("keep"));
    }

    // A remover failing on the second cache entry: that entry and those after
    // it stay, the step gives one text, and the later steps still run. Every
    // removal runs off the GUI thread.
    void failingRemover()
    {
        Home h;
        const AppDataLocations &l = h.locations;
        for (const char *name : {"a", "b", "c", "d"})
            touch(l.cacheDir + "/" + name);
        touch(l.dataDir + "/prefs.json");
        touch(l.stateDir + "/" + l.identifier + ".savedState/w");
        QTemporaryDir elsewhere;
        auto store =
            std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(elsewhere.filePath("s.store")));
        AppDataResetterEnvironment env = h.environment();
        int calls = 0;
        bool onGuiThread = false;
        // Stands in for the real removal, to count calls and fail once. It writes to locals of the
        // test by reference, which holds because run() returns only after the reset has ended.
        env.removeEntry = [&calls, &onGuiThread](const AppDataEntry &entry) {
            // Once true it stays true, so a single removal on the main thread is enough to fail
            // the check at the end.
            onGuiThread = onGuiThread || QThread::currentThread() == QCoreApplication::instance()->thread();
            if (++calls == 2)
                throw PlatformError::fromErrno(EACCES, QStringLiteral("Cannot remove '") + entry.path + "'");
            AppDataResetter::removeEntryWithoutFollowingLinks(entry);
        };
        const QStringList errors = run(store, env);
        QCOMPARE(errors.size(), 1);
        // Names no entry, leaving open which of the four comes second. The end of the text is the
        // system's wording for EACCES.
        QVERIFY2(errors.first().startsWith("Failed to clear caches: Cannot remove '"), qPrintable(errors.first()));
        QVERIFY(errors.first().endsWith("Permission denied"));
        // Of four entries the first was removed, the second failed and the last two were not
        // tried, which leaves three.
        QCOMPARE(entries(l.cacheDir).size(), 3);
        QVERIFY(!QFile::exists(l.dataDir + "/prefs.json"));
        QVERIFY(!QFile::exists(l.stateDir + "/" + l.identifier + ".savedState"));
        // Two calls in the cache step, the second of them failing, then one for prefs.json and one
        // for the saved state. Going on after the failure would have made it six.
        QCOMPARE(calls, 4);
        QVERIFY(!onGuiThread);
    }

    // Two failing steps: two texts in step order, the summary line, and the
    // store takes writes again since the application runs on.
    void twoFailures()
    {
        Home h;
        const AppDataLocations &l = h.locations;
        QVERIFY(QDir(l.cacheDir).removeRecursively());
        touch(h.outside + "/quillmoor/keep.txt", "keep");
        QVERIFY(QFile::link(h.outside + "/quillmoor", l.cacheDir));
        QTemporaryDir elsewhere;
        auto store =
            std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(elsewhere.filePath("s.store")));
        QStringList lines;
        const QStringList errors = run(store, h.environment(std::make_shared<FailingSecrets>()), &lines);
        // The whole list is compared, so the order counts too: the secret-store step comes before
        // the cache step, and its failure does not stop the later one.
        QCOMPARE(errors,
                 (QStringList{"Failed to delete keychain items: status 2 (The collection is locked)",
                              "Refusing to delete cache directory (not an application folder): " + l.cacheDir}));
        QCOMPARE(lines.last(), "AppDataResetter: Reset completed with 2 error(s): " + errors.join("; "));
        QCOMPARE(TestSupport::readFile(h.outside + "/quillmoor/keep.txt"), QByteArray("keep"));
        QVERIFY(!store->writesSuspended());
    }
};

// Starts a QCoreApplication without a GUI, so no display is needed. That object's thread is the
// one failingRemover() compares against.
QTEST_GUILESS_MAIN(TestAppDataReset)
#include "test_appdatareset.moc"
