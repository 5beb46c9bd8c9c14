// The intake on real folders: the recursive scan and its extension filter, the
// single dropped item, the organize notifications and the hand-over.

#include "GuiThreadFileCheck.h"
#include "TestSupport.h"

#include "foundation/FileIOActor.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/URLUtil.h"
#include "queue/IntakeNotice.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    VideoQueueManager queue{&center};
    VideoIntake intake{&queue, &center};
    QList<QList<QUrl>> handOvers;

    Fixture()
    {
        QObject::connect(&intake, &VideoIntake::handedOver, &intake,
                         [this](const QList<QUrl> &urls) { handOvers.append(urls); });
    }

    QUrl file(const QString &relative)
    {
        const QString path = dir.filePath(relative);
        TestSupport::writeFile(path, "bytes");
        return QUrl::fromLocalFile(path);
    }
    QUrl folder(const QString &relative)
    {
        QDir().mkpath(dir.filePath(relative));
        return QUrl::fromLocalFile(dir.filePath(relative));
    }
    QStringList queuedRelative() const
    {
        QStringList names;
        for (const QueuedVideo &v : queue.pendingQueue())
            names.append(QDir(dir.path()).relativeFilePath(v.url.toLocalFile()));
        names.sort();
        return names;
    }
};

QStringList relative(const QTemporaryDir &dir, const QList<QUrl> &urls)
{
    QStringList names;
    for (const QUrl &url : urls)
        names.append(QDir(dir.path()).relativeFilePath(url.toLocalFile()));
    names.sort();
    return names;
}

} // namespace

class TestVideoIntake : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalizationManager> m_localization;

private slots:
    void initTestCase()
    {
        m_localization = std::make_unique<LocalizationManager>();
        m_localization->installAsResolver();
    }

    // clang-format off
    void extensionTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::newRow("upper-case MOV") << "A.MOV" << true;
        QTest::newRow("mkv") << "c.MKV" << true;
        QTest::newRow("mpeg4") << "x.mpeg4" << true;
        QTest::newRow("m4v") << "x.m4v" << true;
        QTest::newRow("no extension") << "clip" << false;
        QTest::newRow("m2ts") << "clip.m2ts" << false;
        QTest::newRow("double extension") << "clip.mp4.txt" << false;
        QTest::newRow("dot at the end") << "clip." << false;
        QTest::newRow("dot in folder only") << "dir.mp4/clip" << false;
    }
    // clang-format on
    void extensionTable()
    {
        QFETCH(QString, name);
        QFETCH(bool, video);
        QCOMPARE(VideoFiles::hasVideoExtension(QUrl::fromLocalFile(QStringLiteral("/tmp/") + name)), video);
    }

    // Hidden files and everything under hidden folders are skipped; files of
    // subfolders are found; names without a video extension are not taken.
    void folderScan()
    {
        Fixture f;
        f.file("a.mp4");
        f.file(".b.mp4");
        f.file("sub/c.MKV");
        f.file(".cache/d.mp4");
        f.file("e.txt");
        f.file("clip");
        f.file("clip.m2ts");
        f.file("clip.mp4.txt");
        f.folder("folder.mp4"); // a folder with a video name is no video
        f.file("deep/er/f.webm");
        const int mark = TestSupport::sharedLogCount();
        const QList<QUrl> found =
            TestSupport::await(f.intake.scanFolderForVideoFiles(QUrl::fromLocalFile(f.dir.path())));
        QCOMPARE(relative(f.dir, found), (QStringList{"a.mp4", "deep/er/f.webm", "sub/c.MKV"}));
        QCOMPARE(f.handOvers.size(), 1);
        QCOMPARE(f.queuedRelative(), (QStringList{"a.mp4", "deep/er/f.webm", "sub/c.MKV"}));
        // Each with its creation date, read by the scan for the queue.
        GuiThreadFileCheck::Allowed checking; // the test reads the dates itself
        for (const QueuedVideo &video : f.queue.pendingQueue())
            QCOMPARE(video.creationDate, FileOps::creationDateOrNow(video.url.toLocalFile()));

        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("scanFolderForVideoFiles(), folderURL=")
                               + QUrl::fromLocalFile(f.dir.path()).toString()));
        QVERIFY(lines.contains(QStringLiteral("scanFilesForVideoFiles(), fileExtension='mkv'")));
        QVERIFY(lines.contains(QStringLiteral("scanFilesForVideoFiles(), resourceValues.isRegularFile=false")));
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QStringLiteral(".cache")) && !line.contains(QStringLiteral(".b.mp4")),
                     qPrintable(line));
        QVERIFY(
            lines.contains(QStringLiteral("Adding 3 video file(s) to queue: , files=") + VideoFiles::printed(found)));
    }

    // A clip given through a symbolic link (dropped, found in a folder scan,
    // named by the organize notifications) is queued under the path of the
    // file the link names, and a copy from that path is a real copy; a link
    // to nothing, to a folder or to a device is not queued.
    void linksAreQueuedAsTheFileTheyName()
    {
        Fixture f;
        const QUrl real = f.file("elsewhere/real.mp4");
        f.folder("elsewhere/folder.mp4");
        const auto link = [&](const QString &target, const QString &name) {
            QDir().mkpath(QFileInfo(f.dir.filePath(name)).path());
            QVERIFY(QFile::link(target, f.dir.filePath(name)));
        };
        link(real.toLocalFile(), "drop/link.mp4");
        link(real.toLocalFile(), "scan/link.mp4");
        link(QStringLiteral("../elsewhere/real.mp4"), "scan/relative.mov");
        link(f.dir.filePath("gone.mp4"), "scan/dangling.mp4");
        link(f.dir.filePath("elsewhere/folder.mp4"), "scan/folderlink.mp4");
        link(QStringLiteral("/dev/zero"), "scan/device.mp4");
        link(real.toLocalFile(), "files/link.mkv");

        f.intake.handleDroppedURL(QUrl::fromLocalFile(f.dir.filePath("drop/link.mp4")));
        QCOMPARE(f.handOvers.size(), 0); // examined after the call returns
        QTRY_COMPARE(f.handOvers.size(), 1);
        QCOMPARE(f.handOvers.at(0), QList<QUrl>{real});

        const int mark = TestSupport::sharedLogCount();
        const QList<QUrl> scanned = TestSupport::await(f.intake.scanFolderForVideoFiles(f.folder("scan")));
        QCOMPARE(scanned, (QList<QUrl>{real, real}));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        for (const char *name : {"dangling.mp4", "folderlink.mp4", "device.mp4"}) {
            const QString prefix =
                QStringLiteral("Skipping '") + f.dir.filePath(QStringLiteral("scan/") + QLatin1String(name));
            QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }),
                     name);
        }

        f.center.post("organizeFilesAndFolders",
                      {{"files", QVariantList{QVariant(QUrl::fromLocalFile(f.dir.filePath("files/link.mkv")))}}});
        QTRY_COMPARE(f.handOvers.size(), 3);
        QCOMPARE(f.handOvers.at(2), QList<QUrl>{real});

        // Queued once, under its real path; the copy made from there is whole.
        QCOMPARE(f.queuedRelative(), QStringList{"elsewhere/real.mp4"});
        const QString copy = f.dir.filePath("copy.mp4");
        GuiThreadFileCheck::Allowed copying; // the test copies itself
        FileOps::copyFileNoReplace(f.queue.pendingQueue().at(0).url.toLocalFile(), copy);
        QCOMPARE(TestSupport::readFile(copy), QByteArray("bytes"));
    }

    // One hand-over takes at most the limit; the rest are refused with the
    // alert's message and one log line, not dropped in silence.
    void handOverLimit()
    {
        Fixture f;
        IntakeNotice::shared().setMessage(std::nullopt);
        QList<QUrl> many;
        for (int i = 0; i < IntakeNotice::kHandOverLimit + 5; ++i)
            many.append(QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("clip%1.mp4").arg(i))));
        const int mark = TestSupport::sharedLogCount();
        f.intake.addVideoFilesToQueue(many);
        QCOMPARE(f.handOvers.size(), 1);
        QCOMPARE(f.handOvers.at(0), many.mid(0, IntakeNotice::kHandOverLimit));
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("Refused")),
                 QStringList{QStringLiteral("Refused 5 item(s) of one hand-over past the first 10000")});
        QCOMPARE(IntakeNotice::shared().message(),
                 std::optional<QString>(QStringLiteral("5 of the items handed over were not added: at most 10000 are "
                                                       "taken at a time. Add the others in smaller parts.")));
        IntakeNotice::shared().setMessage(std::nullopt);
    }

    // A hand-over past the limit stops examining there: the clips left out
    // are counted, not examined, so the log holds the limit's worth of
    // per-file lines and one line saying how many were left out. The limit
    // counts across one hand-over's folders and files together.
    // clang-format off
    void examiningStopsAtTheLimit_data()
    {
        const int limit = IntakeNotice::kHandOverLimit;
        QTest::addColumn<QList<int>>("folderClips");
        QTest::addColumn<int>("fileClips");
        QTest::addColumn<QList<int>>("handedOver");
        QTest::addColumn<int>("leftOut");
        QTest::newRow("one folder past the limit") << QList<int>{limit + 7} << 0 << QList<int>{limit} << 7;
        QTest::newRow("folders and files together")
            << QList<int>{limit - 3, 5} << 2 << QList<int>{limit - 3, 3} << 4;
        QTest::newRow("exactly the limit") << QList<int>{limit - 1} << 1 << QList<int>{limit - 1, 1} << 0;
    }
    // clang-format on
    void examiningStopsAtTheLimit()
    {
        QFETCH(QList<int>, folderClips);
        QFETCH(int, fileClips);
        QFETCH(QList<int>, handedOver);
        QFETCH(int, leftOut);
        Fixture f;
        IntakeNotice::shared().setMessage(std::nullopt);
        const auto emptyFile = [](const QString &path) {
            QVERIFY(::close(::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        };
        QList<QUrl> folders;
        for (int k = 0; k < folderClips.size(); ++k) {
            folders.append(f.folder(QStringLiteral("folder%1").arg(k)));
            // A file that is no clip beside them is examined, not counted.
            emptyFile(f.dir.filePath(QStringLiteral("folder%1/notes.txt").arg(k)));
            for (int i = 0; i < folderClips.at(k); ++i)
                emptyFile(f.dir.filePath(QStringLiteral("folder%1/clip%2.mp4").arg(k).arg(i)));
        }
        QList<QUrl> files;
        for (int i = 0; i < fileClips; ++i) {
            files.append(QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("file%1.mov").arg(i))));
            emptyFile(files.last().toLocalFile());
        }

        const int mark = TestSupport::sharedLogCount();
        f.center.post("organizeFilesAndFolders",
                      {{"folders", QVariant::fromValue(folders)}, {"files", QVariant::fromValue(files)}});
        QTRY_COMPARE_WITH_TIMEOUT(f.handOvers.size(), handedOver.size(), 120000);
        QList<int> sizes;
        for (const QList<QUrl> &urls : std::as_const(f.handOvers))
            sizes.append(int(urls.size()));
        QCOMPARE(sizes, handedOver);
        QTRY_COMPARE_WITH_TIMEOUT(f.queue.pendingQueue().size(), IntakeNotice::kHandOverLimit, 60000);
        // Said once the hand-over has ended (after its last part, which may be empty).
        if (leftOut > 0)
            QTRY_VERIFY(IntakeNotice::shared().message().has_value());

        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        const qsizetype examinedClips =
            lines
                .filter(QRegularExpression(QStringLiteral("^scanFilesForVideoFiles\\(\\), fileExtension='(mp4|mov)'$")))
                .size();
        QCOMPARE(examinedClips, qsizetype(IntakeNotice::kHandOverLimit));
        const QStringList refused = lines.filter(QStringLiteral("Refused"));
        if (leftOut == 0) {
            QVERIFY2(refused.isEmpty(), qPrintable(refused.join('\n')));
            QCOMPARE(IntakeNotice::shared().message(), std::nullopt);
        } else {
            QCOMPARE(refused,
                     QStringList{QStringLiteral("Refused %1 item(s) of one hand-over past the first %2")
                                     .arg(leftOut)
                                     .arg(IntakeNotice::kHandOverLimit)});
            QVERIFY(IntakeNotice::shared().message()->startsWith(QString::number(leftOut)
                                                                 + QStringLiteral(" of the items handed over")));
        }
        IntakeNotice::shared().setMessage(std::nullopt);
    }

    // Names that are not valid UTF-8 cannot become paths the application
    // holds: a folder scan and a hand-over refuse them with a message naming
    // their folder; the other clips go on.
    void undecodableNamesAreRefusedAndSaid()
    {
        Fixture f;
        IntakeNotice::shared().setMessage(std::nullopt);
        f.file("scan/good.mp4");
        const QByteArray scan = QFile::encodeName(f.dir.filePath("scan"));
        for (const QByteArray &name : {QByteArray("/bad\xff.mp4"), QByteArray("/notes\xff.txt")})
            QVERIFY(::close(::open((scan + name).constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        QVERIFY(::mkdir((scan + "/sub\xfe").constData(), 0755) == 0);
        QVERIFY(::close(::open((scan + "/sub\xfe/inner.mp4").constData(), O_CREAT | O_WRONLY, 0644)) == 0);

        const QList<QUrl> found = TestSupport::await(f.intake.scanFolderForVideoFiles(f.folder("scan")));
        QCOMPARE(relative(f.dir, found), QStringList{"scan/good.mp4"});
        QTRY_VERIFY(IntakeNotice::shared().message().has_value());
        // The video and the folder; the text file would not be taken anyway.
        QCOMPARE(*IntakeNotice::shared().message(),
                 QStringLiteral("2 item(s) in the folder “") + f.dir.filePath("scan")
                     + QStringLiteral("” were not added: their names are not valid UTF-8 text. Rename them, then add "
                                      "them again."));
        IntakeNotice::shared().setMessage(std::nullopt);

        // Handed over by another start, whose arguments could not be read as
        // UTF-8: the name arrives with replacement characters.
        const QUrl lossy = QUrl::fromLocalFile(QFile::decodeName(scan + "/bad\xff.mp4"));
        QVERIFY(lossy.toLocalFile().contains(QChar::ReplacementCharacter));
        f.center.post("organizeFilesAndFolders", {{"files", QVariant::fromValue(QList<QUrl>{lossy})}});
        QTRY_VERIFY(IntakeNotice::shared().message().has_value());
        QVERIFY(IntakeNotice::shared().message()->startsWith(QStringLiteral("1 item(s) in the folder “")
                                                             + f.dir.filePath("scan") + QStringLiteral("”")));
        IntakeNotice::shared().setMessage(std::nullopt);

        // Dropped: the same.
        f.intake.handleDroppedURL(lossy);
        QTRY_VERIFY(IntakeNotice::shared().message().has_value());
        IntakeNotice::shared().setMessage(std::nullopt);
        QCOMPARE(f.handOvers.size(), 1);
    }

    void emptyAndMissingFolders()
    {
        Fixture f;
        f.file("notes/readme.txt");
        const int mark = TestSupport::sharedLogCount();
        QVERIFY(TestSupport::await(f.intake.scanFolderForVideoFiles(f.folder("notes"))).isEmpty());
        QVERIFY(TestSupport::await(f.intake.scanFolderForVideoFiles(QUrl::fromLocalFile(f.dir.filePath("gone"))))
                    .isEmpty());
        QCOMPARE(f.handOvers.size(), 0);
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).count(QStringLiteral("Files list empty")), 2);
    }

    // One dropped item: a folder URL (no trailing slash, as Qt gives it) is
    // scanned, a video file handed over alone, anything else ignored; all of
    // it off the GUI thread, after the call returns. Single files keep their
    // drop order; a clip that is not there is said and not handed over.
    void droppedItems()
    {
        Fixture f;
        f.file("drop/one.mp4");
        const QUrl folder = f.folder("drop");
        QVERIFY(!folder.path().endsWith(QLatin1Char('/')));
        const QUrl movie = f.file("A.MOV");
        const QUrl later = f.file("b.mp4");
        const QUrl notes = f.file("notes.txt");
        const QUrl bare = f.file("clip");
        const QUrl missing = QUrl::fromLocalFile(f.dir.filePath("gone.mp4"));
        const int mark = TestSupport::sharedLogCount();
        f.intake.handleDroppedURL(folder);
        f.intake.handleDroppedURL(movie);
        f.intake.handleDroppedURL(notes);
        f.intake.handleDroppedURL(missing);
        f.intake.handleDroppedURL(bare);
        f.intake.handleDroppedURL(later);
        f.intake.handleDroppedURL(std::nullopt);
        QVERIFY(f.handOvers.isEmpty());
        QTRY_COMPARE(f.handOvers.size(), 3);
        QList<QList<QUrl>> singles = f.handOvers;
        singles.removeIf([](const QList<QUrl> &urls) { return urls.at(0).fileName() == QStringLiteral("one.mp4"); });
        QCOMPARE(singles, (QList<QList<QUrl>>{{movie}, {later}}));
        QCOMPARE(f.queuedRelative(), (QStringList{"A.MOV", "b.mp4", "drop/one.mp4"}));
        QTRY_VERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Error reading file properties: ") + QString::fromLocal8Bit(std::strerror(ENOENT))));
    }

    void organizeNotifications()
    {
        Fixture f;
        const QUrl first = f.folder("first");
        f.file("first/x.mp4");
        const QUrl second = f.folder("second");
        f.file("second/y.avi");
        const QUrl movie = f.file("z.mov");
        const QUrl text = f.file("z.txt");
        const QUrl otherFolder = f.folder("third");

        // organizeFolders: each folder scanned in order, one hand-over each.
        f.center.post("organizeFolders", {{"folders", QVariant::fromValue(QList<QUrl>{first, second})}});
        QTRY_COMPARE(f.handOvers.size(), 2);
        QCOMPARE(relative(f.dir, f.handOvers.at(0)), QStringList{"first/x.mp4"});
        QCOMPARE(relative(f.dir, f.handOvers.at(1)), QStringList{"second/y.avi"});

        // Missing or mistyped user info: nothing (the next hand-over is the
        // one posted after them).
        f.center.post("organizeFolders");
        f.center.post("organizeFolders", {{"folders", QStringLiteral("/tmp")}});
        f.center.post("organizeFiles", {{"files", QVariantList{QVariant(QStringLiteral("/tmp/a.mp4"))}}});
        f.center.post("organizeFolders", {{"folders", QVariant::fromValue(QList<QUrl>{second})}});
        QTRY_COMPARE(f.handOvers.size(), 3);
        QCOMPARE(relative(f.dir, f.handOvers.at(2)), QStringList{"second/y.avi"});

        // organizeFilesAndFolders: folders first; files only when they are
        // regular video files (the text file is not queued).
        f.handOvers.clear();
        f.center.post("organizeFilesAndFolders",
                      {{"folders", QVariant::fromValue(QList<QUrl>{first})},
                       {"files", QVariantList{QVariant(movie), QVariant(text)}}});
        QTRY_COMPARE(f.handOvers.size(), 2);
        QCOMPARE(relative(f.dir, f.handOvers.at(0)), QStringList{"first/x.mp4"});
        QCOMPARE(f.handOvers.at(1), QList<QUrl>{movie});
        // Either key alone is still handled.
        f.handOvers.clear();
        f.center.post("organizeFilesAndFolders", {{"folders", QVariant::fromValue(QList<QUrl>{second})}});
        QTRY_COMPARE(f.handOvers.size(), 1);

        // organizeFiles: scoped access, regular file and extension per file;
        // the folder is skipped and its access stopped again.
        f.handOvers.clear();
        const int mark = TestSupport::sharedLogCount();
        f.center.post("organizeFiles", {{"files", QVariant::fromValue(QList<QUrl>{otherFolder, text, movie})}});
        QCOMPARE(f.handOvers.size(), 0); // examined after the call returns
        QTRY_COMPARE(f.handOvers.size(), 1);
        QCOMPARE(f.handOvers.at(0), QList<QUrl>{movie});
        QCOMPARE(URLUtil::securityScopeRefCount(otherFolder), 0);
        QCOMPARE(URLUtil::securityScopeRefCount(movie), 0);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("scanFilesForVideoFiles(), resourceValues.isRegularFile=false")));

        // Refused access: an error line, the file skipped.
        URLUtil::setAccessHooks({[](const QUrl &) { return false; }, [](const QUrl &) {}});
        f.handOvers.clear();
        const int refusedMark = TestSupport::sharedLogCount();
        f.center.post("organizeFiles", {{"files", QVariant::fromValue(QList<QUrl>{movie})}});
        QTRY_VERIFY(TestSupport::sharedLogMessagesSince(refusedMark).contains(QStringLiteral("Files list empty")));
        URLUtil::resetForTesting();
        QCOMPARE(f.handOvers.size(), 0);
        QVERIFY(TestSupport::sharedLogMessagesSince(refusedMark)
                    .contains(QStringLiteral("startAccessingSecurityScopedResource() returned false, fileURL=")
                              + movie.toString()));

        // organizeFile: the console line only; organizeFolder asks the view for its chooser.
        QSignalSpy chooser(&f.intake, &VideoIntake::organizeFolderRequested);
        f.handOvers.clear();
        f.center.post("organizeFile", {{"files", QVariant::fromValue(QList<QUrl>{movie})}});
        f.center.post("organizeFolder");
        QCOMPARE(f.handOvers.size(), 0);
        QCOMPARE(chooser.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestVideoIntake)
#include "test_videointake.moc"
