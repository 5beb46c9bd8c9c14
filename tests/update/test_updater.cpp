#include "StandInUpdateFeed.h"
#include "UpdateTestSupport.h"
#include "update/Updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using Entry = StandInUpdateFeed::Entry;
using Fault = StandInUpdateFeed::Fault;
using namespace std::chrono_literals;

namespace {

// Gives the display version, not the build number: the release with build 2.0.0 appears in events
// as "2.0".
QString version(const UpdateItem &item)
{
    return item.displayVersionString;
}

// Records every event as "name [version] [error code]", the description of
// the error an abort ends with, and keeps the install handler.
class RecordingDelegate : public UpdaterDelegate
{
public:
    QStringList events;
    QString abortDescription;
    // Sticky: once a callback has come in on another thread it stays true, even if a test clears
    // the events in between.
    bool offTheGuiThread = false;
    // Empty until willInstallUpdateOnQuit hands over a handler, so testing it as a bool tells
    // whether that event came.
    std::function<void()> installNow;

    // Answering true lets the check go ahead. The event is recorded as well, and the expected list
    // of a check starts with it.
    bool mayCheckForUpdates(Updater &) override
    {
        record(QStringLiteral("mayCheckForUpdates"));
        return true;
    }
    void didFinishLoadingFeed(Updater &, const UpdateFeed &feed) override
    {
        record(QStringLiteral("didFinishLoadingFeed ") + QString::number(feed.items.size()));
    }
    void didFindValidUpdate(Updater &, const UpdateItem &item) override
    {
        record(QStringLiteral("didFindValidUpdate ") + version(item));
    }
    void didNotFindUpdate(Updater &, const UpdateError &error) override
    {
        record(QStringLiteral("didNotFindUpdate ") + code(error));
    }
    void willDownloadUpdate(Updater &, const UpdateItem &item, const QNetworkRequest &request) override
    {
        record(QStringLiteral("willDownloadUpdate ") + version(item));
        // A wrong URL adds an entry that no expected list contains, so the ordinary comparison of
        // events fails without a separate assertion.
        if (request.url() != item.archiveURL)
            events << QStringLiteral("request for another URL");
    }
    void didDownloadUpdate(Updater &, const UpdateItem &item) override
    {
        record(QStringLiteral("didDownloadUpdate ") + version(item));
    }
    void failedToDownloadUpdate(Updater &, const UpdateItem &item, const UpdateError &error) override
    {
        record(QStringLiteral("failedToDownloadUpdate ") + version(item) + QLatin1Char(' ') + code(error));
    }
    void willExtractUpdate(Updater &, const UpdateItem &item) override
    {
        record(QStringLiteral("willExtractUpdate ") + version(item));
    }
    void didExtractUpdate(Updater &, const UpdateItem &item) override
    {
        record(QStringLiteral("didExtractUpdate ") + version(item));
    }
    bool willInstallUpdateOnQuit(Updater &, const UpdateItem &item, std::function<void()> handler) override
    {
        record(QStringLiteral("willInstallUpdateOnQuit ") + version(item));
        // The handler is moved into a member because the test calls it later, long after this
        // callback has returned.
        installNow = std::move(handler);
        return true;
    }
    void didAbortUpdate(Updater &, const UpdateError &error) override
    {
        record(QStringLiteral("didAbortUpdate ") + code(error));
        abortDescription = error.errorDescription();
    }
    void didFindPackageManagedUpdate(Updater &, const UpdateItem &item) override
    {
        record(QStringLiteral("didFindPackageManagedUpdate ") + version(item));
    }

private:
    // A number has its meaning only within the updater's own domain. An error 2004 from another
    // domain becomes "foreign-domain" and so cannot pass for the updater's 2004.
    static QString code(const UpdateError &error)
    {
        return error.domain() == QLatin1String(UpdateError::kDomain) ? QString::number(error.code())
                                                                     : QStringLiteral("foreign-domain");
    }
    void record(const QString &event)
    {
        // The application object lives in the thread that runs the tests, so its thread is the one
        // callbacks are expected on.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offTheGuiThread = true;
        events << event;
    }
};

// Fills whole 32-bit words, so `size` must be a multiple of 4 or the last bytes stay
// uninitialised. The payload's 96 * 1024 = 98304 bytes make 24576 words. Random data also hardly
// compresses, so an archive holding it stays about as large.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Every entry under `root` with its type, permission bits and bytes (or link
// target), hashed independently of the updater's own records.
QMap<QString, QByteArray> treeDigest(const QString &root)
{
    // A QMap keeps its keys sorted, so two digests compare independently of the order in which the
    // folder is read, and keys() can be checked against a sorted list.
    QMap<QString, QByteArray> digest;
    // Hidden and System bring in dot files, broken links and special files, which a plain listing
    // would leave out. Links to folders are not followed. The root itself is not among the
    // entries, so its own mode has to be checked with modeOf().
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        // The full mode includes the file type: a regular file with 0755 starts with "100755 ". A
        // file replaced by a folder or a link therefore changes the digest even where the
        // permission bits agree.
        QByteArray value = QByteArray::number(st.st_mode, 8) + ' ';
        // Links have to be tested first, because isFile() is also true for a link that leads to a
        // file, and the target's bytes would then be hashed instead of the link's text.
        if (info.isSymLink()) {
            // readlink() writes no terminating zero and returns the length, so the buffer is cut
            // to that length. Its -1 on failure is raised to 0, which gives an empty target.
            QByteArray target(4096, '\0');
            target.truncate(
                std::max<ssize_t>(0, ::readlink(QFile::encodeName(path).constData(), target.data(), target.size())));
            value += target;
        } else if (info.isFile())
            value += QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256).toHex();
        // Relative paths as keys let trees in different places be compared, such as a packed
        // prefix and the root it was installed into.
        digest.insert(QDir(root).relativeFilePath(path), value);
    }
    return digest;
}

// Permission bits with setuid, setgid and sticky, of the entry itself rather than a link's target.
// The mask allows at most 07777 (0xfff), so 0xffff for a path that cannot be read equals no real
// mode.
unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

const QString kNewProgram = QStringLiteral("#!/bin/sh\necho 2.0\n");

// An installation of build 1.0.0 in a prefix of its own (base/opt/quillmoor)
// and a feed offering 1.5.0 and 2.0.0.
struct Fixture
{
    // Removed with everything in it when the fixture goes. Tests put their other files directly in
    // here, outside `parent`, so that they do not show up beside the install root.
    QTemporaryDir base;
    QString parent;
    QString root;
    StandInUpdateFeed feed;
    // Kept after it is handed to the feed, because the payload is random and an installed copy can
    // only be compared with these bytes.
    StandInUpdateFeed::Release newest;
    RecordingDelegate delegate;
    // Counts calls of the configured quit function, which here does not end the process, so the
    // test goes on after an update asked to quit.
    int quitCalls = 0;

    Fixture()
    {
        // The root gets a parent folder that holds nothing else. Whatever besideRoot() finds next
        // to it was therefore put there by the updater.
        parent = base.filePath(QStringLiteral("opt"));
        root = parent + QStringLiteral("/quillmoor");
        TestSupport::writeFile(root + QStringLiteral("/bin/quillmoor"), "#!/bin/sh\necho 1.0\n");
        // Mode 0700, unlike the 0755 of the new release, so a test can tell that the installed
        // program takes its mode from the archive and not from the file it replaces.
        QFile::setPermissions(root + QStringLiteral("/bin/quillmoor"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TestSupport::writeFile(root + QStringLiteral("/share/quillmoor/strings.json"), "{\"hello\": \"Hello\"}\n");
        // Lists each file of the installation, itself included. An entry in the root that this
        // list does not lead to makes the installation count as someone else's, so a file added to
        // the fixture has to be added here too.
        TestSupport::writeFile(root + QStringLiteral("/share/quillmoor/install-layout"),
                               "bin/quillmoor\nshare/quillmoor/strings.json\nshare/quillmoor/install-layout\n");
        ::chmod(QFile::encodeName(root).constData(), 0750);

        // The version line has to agree with the version the feed offers, here 2.0.0, or the
        // update is aborted after its download. The paths name the files and the link of the
        // release below.
        const QByteArray newLayout = "#version 2.0.0\nbin/quillmoor\nbin/quillmoor-latest\n"
                                     "share/quillmoor/install-layout\nshare/quillmoor/payload.bin\n"
                                     "share/quillmoor/strings.json\n";
        // The order of the entries matters: a test reads the payload as entries[4], so new entries
        // belong after it.
        newest = {QStringLiteral("2.0.0"),
                  QStringLiteral("2.0"),
                  std::nullopt,
                  {Entry::file(QStringLiteral("bin/quillmoor"), kNewProgram.toUtf8(), 0755),
                   Entry::symlink(QStringLiteral("bin/quillmoor-latest"), "quillmoor"),
                   Entry::file(QStringLiteral("share/quillmoor/install-layout"), newLayout),
                   Entry::file(QStringLiteral("share/quillmoor/strings.json"), "{\"hello\": \"Hi\"}\n"),
                   // Large enough that the slow server cannot send it in time.
                   Entry::file(QStringLiteral("share/quillmoor/payload.bin"), randomBytes(96 * 1024), 0600)}};
        const StandInUpdateFeed::Release older{
            QStringLiteral("1.5.0"),
            QStringLiteral("1.5"),
            std::nullopt,
            {Entry::file(QStringLiteral("bin/quillmoor"), "1.5"),
             Entry::file(QStringLiteral("share/quillmoor/install-layout"),
                         "#version 1.5.0\nbin/quillmoor\nshare/quillmoor/install-layout\n")}};
        // The older release comes first, so finding 2.0 shows that the updater compares versions
        // instead of taking the first item. Two releases are also why the expected events say
        // "didFinishLoadingFeed 2".
        feed.setReleases({older, newest});
        feed.start();
    }

    // Returns a fresh value each time. A test that needs other settings changes its copy and then
    // passes it to makeUpdater().
    UpdaterConfiguration configuration()
    {
        UpdaterConfiguration c;
        c.feedURL = feed.feedURL();
        c.publicKey = feed.publicKey();
        c.installRoot = root;
        c.installedBuild = QStringLiteral("1.0.0");
        c.runningExecutable = root + QStringLiteral("/bin/quillmoor");
        // RELAUNCH_PROBE is a macro set by the build. The probe stands in for the real relauncher
        // and records the arguments it was started with.
        c.relauncherProgram = QStringLiteral(RELAUNCH_PROBE);
        // The tests may run as root, who can write anything.
        c.canWrite = [](const QString &) { return true; };
        // Captures the fixture by pointer, so the fixture has to stay alive and in place as long
        // as an updater may call this.
        c.quit = [this] { ++quitCalls; };
        // Short enough for the slow-server case to time out within seconds. Tests that must not
        // run into a timeout raise both values.
        c.limits.connectTimeout = 3s;
        c.limits.transferTimeout = 3s;
        return c;
    }

    std::unique_ptr<Updater> makeUpdater(const UpdaterConfiguration &c)
    {
        auto updater = std::make_unique<Updater>(c, &delegate);
        // With automatic downloads a single check goes all the way to a staged update. Without
        // them it ends once the update has been reported.
        updater->setAutomaticallyDownloadsUpdates(true);
        return updater;
    }
    std::unique_ptr<Updater> makeUpdater() { return makeUpdater(configuration()); }

    // The entries beside the install root.
    QStringList besideRoot() const
    {
        return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The first entry beside the root that is not the root, or an empty string if there is none.
    // It names the staging folder only while that is the sole other entry, which tests confirm by
    // expecting two entries in all.
    QString stagingFolder() const
    {
        for (const QString &name : besideRoot()) {
            if (name != QLatin1String("quillmoor"))
                return QDir(parent).filePath(name);
        }
        return {};
    }
};

// The start that checks finding 2.0 have in common. Tests also cut it: its first three events are
// a check that found the update but did not begin to download.
const QStringList kFound{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didFinishLoadingFeed 2"),
                         QStringLiteral("didFindValidUpdate 2.0"), QStringLiteral("willDownloadUpdate 2.0")};
// Has to follow kFound, since both are initialised in the order they are written. Of its eight
// events the first six end with "willExtractUpdate 2.0", and index 1 is the feed's item count,
// which tests with a single release replace.
const QStringList kStaged = kFound
    + QStringList{QStringLiteral("didDownloadUpdate 2.0"), QStringLiteral("willExtractUpdate 2.0"),
                  QStringLiteral("didExtractUpdate 2.0"), QStringLiteral("willInstallUpdateOnQuit 2.0")};

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data function once per
// row. Each run builds its own Fixture, so no state passes from one test to the next. A failing
// QCOMPARE or QVERIFY returns from its function at once, so any cleanup has to come before the
// assertion.
class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void aGoodUpdateIsStagedThenInstalledAtQuit()
    {
        Fixture f;
        const auto before = treeDigest(f.root);
        auto updater = f.makeUpdater();
        TestSupport::await(updater->checkForUpdates());

        QCOMPARE(f.delegate.events, kStaged);
        QVERIFY(!f.delegate.offTheGuiThread);
        QVERIFY(f.delegate.installNow);
        // The exact list shows the order, feed then signature then archive, and that the archive
        // of 1.5.0 is not fetched.
        QCOMPARE(f.feed.requestedPaths(),
                 (QStringList{QStringLiteral("/feed.xml"), QStringLiteral("/feed.xml.sig"),
                              QStringLiteral("/archives/Quillmoor-2.0.0.zip")}));
        // Staged beside the root, private, and the root untouched until quit.
        QCOMPARE(treeDigest(f.root), before);
        // The root and one staging folder.
        QCOMPARE(f.besideRoot().size(), 2);
        QCOMPARE(modeOf(f.stagingFolder()), 0700u);
        QCOMPARE(updater->stagedUpdate()->versionString, QStringLiteral("2.0.0"));

        // What the application would call as it quits. It works synchronously: the staging folder
        // is gone and the new tree in place when it returns.
        QVERIFY(updater->installStagedUpdate());
        QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
        QVERIFY(!updater->stagedUpdate());
        // The release has no entry for the root itself, so the 0750 set by the fixture has to be
        // carried over from the old root.
        QCOMPARE(modeOf(f.root), 0750u);
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(f.root + QStringLiteral("/bin/quillmoor"))), kNewProgram);
        QCOMPARE(modeOf(f.root + QStringLiteral("/bin/quillmoor")), 0755u);
        // symLinkTarget() gives an absolute path, so the link's relative text "quillmoor" is
        // resolved against the bin folder of the installed root, not of the staging folder.
        QCOMPARE(QFileInfo(f.root + QStringLiteral("/bin/quillmoor-latest")).symLinkTarget(),
                 f.root + QStringLiteral("/bin/quillmoor"));
        const QStringList paths = treeDigest(f.root).keys();
        QCOMPARE(paths,
                 (QStringList{QStringLiteral("bin"), QStringLiteral("bin/quillmoor"),
                              QStringLiteral("bin/quillmoor-latest"), QStringLiteral("share"),
                              QStringLiteral("share/quillmoor"), QStringLiteral("share/quillmoor/install-layout"),
                              QStringLiteral("share/quillmoor/payload.bin"),
                              QStringLiteral("share/quillmoor/strings.json")}));
        QCOMPARE(TestSupport::readFile(f.root + QStringLiteral("/share/quillmoor/payload.bin")),
                 f.newest.entries[4].data);
        // Installing does not quit by itself. Only the handler given to the delegate does that.
        QCOMPARE(f.quitCalls, 0);
        // Nothing is left to install at the next quit.
        QVERIFY(!updater->installStagedUpdate());
    }

    // The release procedure of the README (Info-ZIP archive, keys, the
    // archive's and the feed's signatures made with the openssl command) gives
    // a release the updater installs as it was packed.
    void aReleaseMadeAsTheReadmeSaysIsInstalled()
    {
        Fixture f;
        const QString work = f.base.filePath(QStringLiteral("release"));
        const QString prefix = work + QStringLiteral("/prefix");
        TestSupport::writeFile(prefix + QStringLiteral("/bin/quillmoor"), kNewProgram.toUtf8());
        QFile::setPermissions(prefix + QStringLiteral("/bin/quillmoor"),
                              QFile::permissions(prefix + QStringLiteral("/bin/quillmoor")) | QFileDevice::ExeOwner);
        // The target is relative, so the link stays valid wherever the prefix is unpacked.
        QVERIFY(QFile::link(QStringLiteral("quillmoor"), prefix + QStringLiteral("/bin/quillmoor-latest")));
        TestSupport::writeFile(prefix + QStringLiteral("/share/quillmoor/install-layout"),
                               "#version 2.0.0\nbin/quillmoor\nbin/quillmoor-latest\nshare/quillmoor/install-layout\n");
        QProcess release;
        release.setWorkingDirectory(work);
        // With -e the shell stops at a failing command and the exit code shows it. An Ed25519
        // public key in DER ends with the 32 raw key bytes, which tail cuts out. Running zip
        // inside the prefix keeps the stored paths relative to it, and -y stores links as links
        // instead of copying their targets. -rawin signs the message itself rather than a digest
        // made beforehand, and -w0 keeps the base64 text on one line.
        release.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-ec"),
             QStringLiteral("openssl genpkey -algorithm ed25519 -out release-key.pem\n"
                            "openssl pkey -in release-key.pem -pubout -outform DER | tail -c 32 | base64 > public\n"
                            "(cd prefix && zip -qry ../Quillmoor-2.0.0.zip .)\n"
                            "openssl pkeyutl -sign -inkey release-key.pem -rawin -in Quillmoor-2.0.0.zip"
                            " | base64 -w0 > signature\n"
                            "stat -c %s Quillmoor-2.0.0.zip > length\n")});
        QVERIFY(release.waitForFinished(30'000));
        QVERIFY2(release.exitCode() == 0, release.readAllStandardError().constData());
        // Trims the newline that base64 and stat leave at the end, which would otherwise land
        // inside the feed's attributes.
        auto read = [&work](const char *name) {
            return TestSupport::readFile(work + QLatin1Char('/') + QLatin1String(name)).trimmed();
        };

        const QByteArray feedBody = "<feed><release><version>2.0.0</version><shortVersion>2.0</shortVersion>"
                                    "<archive url=\"Quillmoor-2.0.0.zip\" length=\""
            + read("length") + "\" signature=\"" + read("signature") + "\"/></release></feed>\n";
        // Written out before signing, so that the signature covers the very bytes that are served
        // later.
        TestSupport::writeFile(work + QStringLiteral("/feed.xml"), feedBody);
        QProcess signFeed;
        signFeed.setWorkingDirectory(work);
        signFeed.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-ec"),
                        QStringLiteral("openssl pkeyutl -sign -inkey release-key.pem -rawin"
                                       " -in feed.xml | base64 -w0 > feed.xml.sig\n")});
        QVERIFY(signFeed.waitForFinished(30'000));
        QVERIFY2(signFeed.exitCode() == 0, signFeed.readAllStandardError().constData());

        // Trimming does not harm the archive: a zip starts with "PK" and, without an archive
        // comment, ends in zero bytes, which do not count as whitespace.
        f.feed.serveFile(QStringLiteral("/Quillmoor-2.0.0.zip"), read("Quillmoor-2.0.0.zip"));
        // Read without trimming, because the final newline is among the signed bytes and the
        // signature would not match without it.
        f.feed.serveFile(QStringLiteral("/feed.xml"), TestSupport::readFile(work + QStringLiteral("/feed.xml")));
        f.feed.serveFile(QStringLiteral("/feed.xml.sig"),
                         TestSupport::readFile(work + QStringLiteral("/feed.xml.sig")));
        UpdaterConfiguration c = f.configuration();
        c.publicKey = QByteArray::fromBase64(read("public"));
        auto updater = f.makeUpdater(c);
        TestSupport::await(updater->checkForUpdates());
        QStringList expected = kStaged;
        expected[1] = QStringLiteral("didFinishLoadingFeed 1");
        QCOMPARE(f.delegate.events, expected);
        QVERIFY(updater->installStagedUpdate());
        // Compares types, modes, contents and link targets at once, for folders as well as files.
        QCOMPARE(treeDigest(f.root), treeDigest(prefix));
    }

    void theInstallHandlerStartsTheRelauncherAndQuits()
    {
        Fixture f;
        auto updater = f.makeUpdater();
        TestSupport::await(updater->checkForUpdates());
        QVERIFY(f.delegate.installNow);

        const QString probeOutput = f.base.filePath(QStringLiteral("relauncher-arguments"));
        // Set before the handler runs, because a child process gets a copy of the environment as
        // it is when it starts.
        qputenv("QUILLMOOR_RELAUNCH_PROBE_OUTPUT", QFile::encodeName(probeOutput));
        f.delegate.installNow();
        const auto record = UpdateTest::waitForProbe(probeOutput);
        // Cleared before the result is checked: a failing QVERIFY leaves the function and would
        // leave the variable set for later tests.
        qunsetenv("QUILLMOOR_RELAUNCH_PROBE_OUTPUT");
        QVERIFY(record);
        // The relauncher gets the process to wait for, this one, and after "--" the program to
        // start, which is the one inside the install root.
        QCOMPARE(record->arguments,
                 (QStringList{QStringLiteral("--wait-pid"), QString::number(QCoreApplication::applicationPid()),
                              QStringLiteral("--"), f.root + QStringLiteral("/bin/quillmoor")}));
        QCOMPARE(f.quitCalls, 1);
        // The swap itself happens as the application quits.
        QVERIFY(updater->stagedUpdate());
        QVERIFY(updater->installStagedUpdate());
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(f.root + QStringLiteral("/bin/quillmoor"))), kNewProgram);
    }

    // clang-format off
    void everyFaultEndsInItsEventAndLeavesTheRootAlone_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("installedBuild");
        QTest::addColumn<QStringList>("expected");
        const QStringList downloaded = kFound + QStringList{QStringLiteral("didDownloadUpdate 2.0"),
                                                            QStringLiteral("willExtractUpdate 2.0")};
        // A download that fails is reported twice with the same code, first for the item and then
        // for the whole check. A bad archive signature counts as a failed download too, so neither
        // didDownloadUpdate nor willExtractUpdate appears.
        auto failed = [](int code) {
            return kFound + QStringList{QStringLiteral("failedToDownloadUpdate 2.0 %1").arg(code),
                                        QStringLiteral("didAbortUpdate %1").arg(code)};
        };
        const QStringList noUpdate{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didFinishLoadingFeed 2"),
                                   QStringLiteral("didNotFindUpdate 1001"), QStringLiteral("didAbortUpdate 1001")};
        QTest::newRow("downgrade") << Fault::downgrade << "1.0.0" << noUpdate;
        // A signed 1.5.0 offered as 9.9.9: the version its archive records decides.
        QTest::newRow("release relabelled in the feed")
            << Fault::relabelledRelease << "1.0.0"
            << QStringList{QStringLiteral("mayCheckForUpdates"),       QStringLiteral("didFinishLoadingFeed 2"),
                           QStringLiteral("didFindValidUpdate 9.9.9"), QStringLiteral("willDownloadUpdate 9.9.9"),
                           QStringLiteral("didDownloadUpdate 9.9.9"),  QStringLiteral("willExtractUpdate 9.9.9"),
                           QStringLiteral("didAbortUpdate 4003")};
        // No didFinishLoadingFeed here: the signature is checked before the feed's contents reach
        // the delegate.
        const QStringList feedRefused{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didAbortUpdate 2005")};
        QTest::newRow("feed signature of other bytes") << Fault::badFeedSignature << "1.0.0" << feedRefused;
        QTest::newRow("feed without a signature") << Fault::unsignedFeed << "1.0.0" << feedRefused;
        // The feed is in order here, but the installed build equals the newest release, and an
        // equal version is not an update.
        QTest::newRow("no newer release") << Fault::none << "2.0.0" << noUpdate;
        QTest::newRow("bad signature") << Fault::badSignature << "1.0.0" << failed(UpdateError::signatureInvalid);
        QTest::newRow("truncated download") << Fault::truncatedDownload << "1.0.0" << failed(UpdateError::downloadFailed);
        QTest::newRow("body longer than stated")
            << Fault::bodyLongerThanLength << "1.0.0" << failed(UpdateError::downloadLengthMismatch);
        QTest::newRow("body shorter than stated")
            << Fault::bodyShorterThanLength << "1.0.0" << failed(UpdateError::downloadLengthMismatch);
        QTest::newRow("slow server") << Fault::slowServer << "1.0.0" << failed(UpdateError::downloadTimedOut);
        QTest::newRow("missing archive") << Fault::missingArchive << "1.0.0" << failed(UpdateError::downloadFailed);
        QTest::newRow("malformed feed")
            << Fault::malformedFeed << "1.0.0"
            << QStringList{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didAbortUpdate 2004")};
        // These archives pass the signature check and are refused while being unpacked, so
        // didDownloadUpdate and willExtractUpdate come before the abort and didExtractUpdate does
        // not.
        const QStringList refused = downloaded + QStringList{QStringLiteral("didAbortUpdate 4001")};
        QTest::newRow("dot-dot entry") << Fault::dotDotEntry << "1.0.0" << refused;
        QTest::newRow("absolute path") << Fault::absolutePath << "1.0.0" << refused;
        QTest::newRow("outward link") << Fault::outwardLink << "1.0.0" << refused;
        QTest::newRow("device entry") << Fault::deviceEntry << "1.0.0" << refused;
    }
    // clang-format on
    void everyFaultEndsInItsEventAndLeavesTheRootAlone()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, installedBuild);
        QFETCH(QStringList, expected);
        Fixture f;
        // Has to be set before the check starts, as the feed is already running.
        f.feed.setFault(fault);
        const auto before = treeDigest(f.root);
        UpdaterConfiguration c = f.configuration();
        c.installedBuild = installedBuild;
        auto updater = f.makeUpdater(c);
        TestSupport::await(updater->checkForUpdates());

        QCOMPARE(f.delegate.events, expected);
        QVERIFY(!f.delegate.offTheGuiThread);
        QCOMPARE(treeDigest(f.root), before);
        QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
        QVERIFY(!updater->stagedUpdate());
        // Checked in each row, although only the absolute-path archive is meant to name this place
        // outside the root.
        QVERIFY(!QFileInfo::exists(f.feed.absoluteEntryPath()));
        // With nothing staged the call answers false, and the digest after it shows that the
        // attempt left the root alone as well.
        QVERIFY(!updater->installStagedUpdate());
        QCOMPARE(treeDigest(f.root), before);
    }

    // A refused feed says why: a signature file the server does not have is
    // not a server out of reach, nor a signature that fails.
    // clang-format off
    void aRefusedFeedSaysWhy_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("description");
        QTest::newRow("signature file missing")
            << Fault::unsignedFeed
            << QStringLiteral("The update feed's signature is missing: the server has no signature file for it.");
        QTest::newRow("signature of other bytes")
            << Fault::badFeedSignature << QStringLiteral("The update feed is not signed with this application's key.");
    }
    // clang-format on
    void aRefusedFeedSaysWhy()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, description);
        Fixture f;
        f.feed.setFault(fault);
        auto updater = f.makeUpdater();
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events,
                 (QStringList{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didAbortUpdate 2005")}));
        // Both refusals carry code 2005, so the events cannot tell them apart and the text has to
        // be compared.
        QCOMPARE(f.delegate.abortDescription, description);
    }

    // The archive's own layout file says which version it is; the feed's
    // word must match it.
    // clang-format off
    void theVersionTheArchiveRecordsDecides_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<bool>("staged");
        const QByteArray paths = "bin/quillmoor\nshare/quillmoor/install-layout\n";
        QTest::newRow("the version offered") << "#version 2.0.0\n" + paths << true;
        QTest::newRow("an older release offered as 2.0.0") << "#version 1.5.0\n" + paths << false;
        QTest::newRow("the installed build offered as 2.0.0") << "#version 1.0.0\n" + paths << false;
        // The versions have to be equal: an archive recording 3.0.0 is refused for an offer of
        // 2.0.0 although it is newer than the installed build.
        QTest::newRow("a newer release than offered") << "#version 3.0.0\n" + paths << false;
        QTest::newRow("no version recorded") << paths << false;
        QTest::newRow("a version that is not dotted numbers") << "#version 2.0.0-beta\n" + paths << false;
        QTest::newRow("two versions recorded") << "#version 2.0.0\n#version 1.0.0\n" + paths << false;
        // A null array, which the test takes as the sign to leave the file out of the archive.
        QTest::newRow("no layout file") << QByteArray() << false;
    }
    // clang-format on
    void theVersionTheArchiveRecordsDecides()
    {
        QFETCH(QByteArray, layout);
        QFETCH(bool, staged);
        Fixture f;
        StandInUpdateFeed::Release release{QStringLiteral("2.0.0"),
                                           QStringLiteral("2.0"),
                                           std::nullopt,
                                           {Entry::file(QStringLiteral("bin/quillmoor"), kNewProgram.toUtf8(), 0755)}};
        // Tests for null and not for empty, so a row could still ask for a layout file without
        // contents.
        if (!layout.isNull())
            release.entries.append(Entry::file(QStringLiteral("share/quillmoor/install-layout"), layout));
        f.feed.setReleases({release});
        const auto before = treeDigest(f.root);
        auto updater = f.makeUpdater();
        TestSupport::await(updater->checkForUpdates());

        QStringList expected = kStaged;
        expected[1] = QStringLiteral("didFinishLoadingFeed 1");
        // The recorded version is known only once unpacking has begun, so a refused archive still
        // gives the six events up to "willExtractUpdate 2.0", followed by the abort.
        if (!staged) {
            expected = expected.first(6);
            expected << QStringLiteral("didAbortUpdate 4003");
        }
        QCOMPARE(f.delegate.events, expected);
        QCOMPARE(updater->installStagedUpdate(), staged);
        if (staged) {
            QCOMPARE(QString::fromUtf8(TestSupport::readFile(f.root + QStringLiteral("/bin/quillmoor"))), kNewProgram);
        } else {
            QCOMPARE(treeDigest(f.root), before);
            QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
        }
    }

    // An updater destroyed while its check waits on the network ends that
    // transfer: the check runs to its end at once, reports nothing more and
    // leaves nothing beside the install root.
    // clang-format off
    void destroyingTheUpdaterEndsTheTransferItWaitsOn_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("waitingOn");
        QTest::newRow("the feed") << Fault::slowFeed << "/feed.xml";
        QTest::newRow("the archive") << Fault::slowServer << "/archives/Quillmoor-2.0.0.zip";
    }
    // clang-format on
    void destroyingTheUpdaterEndsTheTransferItWaitsOn()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, waitingOn);
        Fixture f;
        f.feed.setFault(fault);
        UpdaterConfiguration c = f.configuration();
        // Far longer than the 10 seconds the test waits below, so the transfer cannot end through
        // its own timeout and only the destruction can end it.
        c.limits.connectTimeout = 60s;
        c.limits.transferTimeout = 60s;
        auto updater = f.makeUpdater(c);
        // The task is kept instead of awaited. The check runs up to its first wait on the network,
        // and the polling below lets events through until the request in question has reached the
        // server.
        QCoro::Task<void> check = updater->checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(f.feed.requestedPaths().contains(waitingOn), 10'000);
        QVERIFY(!check.isReady());
        // Taken while the check is waiting, so that any event sent during or after the destruction
        // shows as a difference.
        const QStringList reported = f.delegate.events;

        updater.reset();
        // Asked without running the event loop in between, so the check has to finish inside the
        // updater's destructor.
        QVERIFY(check.isReady());
        QCOMPARE(f.delegate.events, reported);
        QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
    }

    void aSecondCheckReportsTheStagedUpdateWithoutDownloading()
    {
        Fixture f;
        auto updater = f.makeUpdater();
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events, kStaged);
        const QString staging = f.stagingFolder();

        // Events and requests of the first check are dropped so that the second can be judged
        // alone.
        f.delegate.events.clear();
        f.feed.clearRequests();
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events,
                 (QStringList{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didFindValidUpdate 2.0"),
                              QStringLiteral("didDownloadUpdate 2.0"), QStringLiteral("didExtractUpdate 2.0"),
                              QStringLiteral("willInstallUpdateOnQuit 2.0")}));
        // Not even the feed is loaded again: the staged update answers the check by itself.
        QVERIFY(f.feed.requestedPaths().isEmpty());
        QCOMPARE(f.stagingFolder(), staging);

        // A staged tree that changed is dropped and the update fetched afresh.
        TestSupport::writeFile(staging + QStringLiteral("/tree/bin/quillmoor"), "#!/bin/sh\necho planted\n");
        f.delegate.events.clear();
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events, kStaged);
        // Requests were last cleared before the second check, which made none, so this one is the
        // new download.
        QCOMPARE(f.feed.archiveRequestCount(), 1);
        QCOMPARE(f.besideRoot().size(), 2);
        // The count of two with the old path gone means that the new staging folder has another
        // name.
        QVERIFY(!QFileInfo::exists(staging));
        QVERIFY(updater->installStagedUpdate());
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(f.root + QStringLiteral("/bin/quillmoor"))), kNewProgram);
    }

    // Checked again just before the swap: a tree changed since extraction is
    // not installed, and the abort removes it.
    void aStagedTreeThatChangedIsNotInstalled()
    {
        Fixture f;
        const auto before = treeDigest(f.root);
        auto updater = f.makeUpdater();
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events, kStaged);
        // Adds a file and leaves the recorded ones as they were, so comparing only the known files
        // would not notice the change.
        TestSupport::writeFile(f.stagingFolder() + QStringLiteral("/tree/bin/extra-program"), "#!/bin/sh\n");

        f.delegate.events.clear();
        QVERIFY(!updater->installStagedUpdate());
        // No check runs here, so the abort comes from installStagedUpdate() itself.
        QCOMPARE(f.delegate.events, QStringList{QStringLiteral("didAbortUpdate 5002")});
        QCOMPARE(treeDigest(f.root), before);
        QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
        QVERIFY(!updater->stagedUpdate());
    }

    // clang-format off
    void anInstallationThatIsNotOursIsLeftToThePackageManager_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("another program's entry in the root") << "foreign entry";
        QTest::newRow("an empty folder the layout does not lead to") << "foreign folder";
        QTest::newRow("no layout file") << "no layout";
        QTest::newRow("root not writable") << "root read-only";
        QTest::newRow("parent not writable") << "parent read-only";
        QTest::newRow("program outside the root") << "build tree";
    }
    // clang-format on
    void anInstallationThatIsNotOursIsLeftToThePackageManager()
    {
        QFETCH(QString, situation);
        Fixture f;
        UpdaterConfiguration c = f.configuration();
        // Each name matches a row of the data function. The first three change the files in the
        // root and the others the configuration. Write access is denied through the canWrite
        // callback, because real permissions would not hold back tests run as root.
        if (situation == QLatin1String("foreign entry"))
            TestSupport::writeFile(f.root + QStringLiteral("/bin/otherprogram"), "#!/bin/sh\n");
        else if (situation == QLatin1String("foreign folder"))
            QVERIFY(QDir().mkpath(f.root + QStringLiteral("/lib/other")));
        else if (situation == QLatin1String("no layout"))
            QVERIFY(QFile::remove(f.root + QStringLiteral("/share/quillmoor/install-layout")));
        else if (situation == QLatin1String("root read-only"))
            c.canWrite = [root = f.root](const QString &path) { return path != root; };
        else if (situation == QLatin1String("parent read-only"))
            c.canWrite = [parent = f.parent](const QString &path) { return path != parent; };
        else if (situation == QLatin1String("build tree"))
            c.runningExecutable = QCoreApplication::applicationFilePath();
        // Taken after the situation is set up, so that an added or removed file belongs to the
        // expected state.
        const auto before = treeDigest(f.root);
        auto updater = f.makeUpdater(c);
        TestSupport::await(updater->checkForUpdates());

        // The update is still looked up and reported, but through didFindPackageManagedUpdate in
        // place of didFindValidUpdate, and nothing is downloaded.
        QCOMPARE(f.delegate.events,
                 (QStringList{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didFinishLoadingFeed 2"),
                              QStringLiteral("didFindPackageManagedUpdate 2.0")}));
        QCOMPARE(f.feed.archiveRequestCount(), 0);
        QCOMPARE(treeDigest(f.root), before);
        QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
    }

    // clang-format off
    void refusesAFeedItCannotTrust_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("requests");
        // Has the right length but is not the feed's key. That does not matter, since these rows
        // are refused before a signature is checked.
        const QByteArray key(32, 'k');
        const QStringList insecure{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didAbortUpdate 2002")};
        QTest::newRow("plain http on another host") << "http://updates.example.org/feed.xml" << key << insecure << 0;
        // The one request is for the redirecting path itself. Its target is refused instead of
        // followed.
        QTest::newRow("redirect to plain http on another host") << "/redirected.xml" << key << insecure << 1;
        // Without a key no feed could be verified, so the check ends before anything is requested.
        QTest::newRow("no key")
            << "/feed.xml" << QByteArray()
            << QStringList{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didAbortUpdate 2001")} << 0;
    }
    // clang-format on
    void refusesAFeedItCannotTrust()
    {
        QFETCH(QString, feed);
        QFETCH(QByteArray, publicKey);
        QFETCH(QStringList, expected);
        QFETCH(int, requests);
        Fixture f;
        f.feed.setRedirect(QStringLiteral("/redirected.xml"), QStringLiteral("http://192.0.2.1/feed.xml"));
        UpdaterConfiguration c = f.configuration();
        c.feedURL = feed.startsWith(QLatin1Char('/')) ? QUrl(f.feed.baseURL() + feed) : QUrl(feed);
        c.publicKey = publicKey;
        auto updater = f.makeUpdater(c);
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events, expected);
        QCOMPARE(f.feed.requestedPaths().size(), requests);
    }

    // clang-format off
    void staysWithinItsSizeLimits_data()
    {
        // The qint64 casts in the rows are needed, because the type of a value has to match its
        // column exactly. Each row makes one limit small and leaves the other at 1 << 20 = 1048576
        // bytes, which is not reached.
        QTest::addColumn<qint64>("maxFeedBytes");
        QTest::addColumn<qint64>("maxArchiveBytes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("feed above its limit")
            << qint64(100) << (qint64(1) << 20)
            << QStringList{QStringLiteral("mayCheckForUpdates"), QStringLiteral("didAbortUpdate 3002")};
        // The random payload alone has 98304 bytes, well above 10000. The archive is refused by
        // its stated length, so it is never requested and willDownloadUpdate is missing from the
        // events.
        QTest::newRow("archive above its limit")
            << (qint64(1) << 20) << qint64(10'000)
            << kFound.first(3) + QStringList{QStringLiteral("failedToDownloadUpdate 2.0 3002"),
                                             QStringLiteral("didAbortUpdate 3002")};
    }
    // clang-format on
    void staysWithinItsSizeLimits()
    {
        QFETCH(qint64, maxFeedBytes);
        QFETCH(qint64, maxArchiveBytes);
        QFETCH(QStringList, expected);
        Fixture f;
        UpdaterConfiguration c = f.configuration();
        c.limits.maxFeedBytes = maxFeedBytes;
        c.limits.maxArchiveBytes = maxArchiveBytes;
        auto updater = f.makeUpdater(c);
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events, expected);
        QCOMPARE(f.feed.archiveRequestCount(), 0);
        QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
    }

    void withoutAutomaticDownloadsAFoundUpdateIsOnlyReported()
    {
        Fixture f;
        auto updater = f.makeUpdater();
        // Undoes what makeUpdater() switched on, so the check stops after the third event.
        updater->setAutomaticallyDownloadsUpdates(false);
        QVERIFY(!updater->automaticallyDownloadsUpdates());
        TestSupport::await(updater->checkForUpdates());
        QCOMPARE(f.delegate.events, kFound.first(3));
        QCOMPARE(f.feed.archiveRequestCount(), 0);
        QCOMPARE(f.besideRoot(), QStringList{QStringLiteral("quillmoor")});
    }

    // Checks at start, then whenever the clock says the interval has passed.
    void checksAtStartThenWhenTheIntervalHasPassed()
    {
        Fixture f;
        // Shared between the test and the clock function, so that the test can move the updater's
        // time forward by assigning to it.
        auto now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        UpdaterConfiguration c = f.configuration();
        // Newer than both releases, so a check ends once the feed is read and no staged update
        // gets in the way of the next one.
        c.installedBuild = QStringLiteral("9.0");
        c.checkInterval = 200ms;
        c.clock = [now] { return *now; };
        auto updater = f.makeUpdater(c);
        // Matches the exact path, so requests for the signature file are not counted. The cast
        // gives QCOMPARE the same type on both sides.
        auto feedLoads = [&f] { return int(f.feed.requestedPaths().count(QStringLiteral("/feed.xml"))); };

        updater->start();
        QTest::qWait(600);        // nothing follows: three check intervals pass without a check
        QCOMPARE(feedLoads(), 0); // automatic checks are off until asked for
        updater->setAutomaticallyChecksForUpdates(true);
        QVERIFY(updater->automaticallyChecksForUpdates());
        // The first check comes although the clock has not moved, as there is no earlier check to
        // count the interval from.
        QTRY_COMPARE_WITH_TIMEOUT(feedLoads(), 1, 5000);
        QTest::qWait(800); // several ticks, but the clock stands still
        QCOMPARE(feedLoads(), 1);
        *now = now->addMSecs(200);
        // The clock moved by exactly the interval, so reaching it is enough and it need not be
        // exceeded.
        QTRY_COMPARE_WITH_TIMEOUT(feedLoads(), 2, 5000);
        // The feed request is seen before the check has reported its result, so the check must end
        // before the events are counted.
        QTRY_VERIFY_WITH_TIMEOUT(!updater->isChecking(), 5000);
        QCOMPARE(f.delegate.events.count(QStringLiteral("didNotFindUpdate 1001")), 2);
    }
};

// Supplies main() with a QCoreApplication, which gives the tests an event loop without a display.
// The .moc file has to be included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
