/*
 * Exercises SortedFileManager against real files: copying clips, writing transcripts and text
 * files, preparing copies ahead, setting tags, reading creation dates and listing folders. Each
 * test starts from a fresh scratch folder holding a "sorted" root and a bookmark of that root,
 * which is what the manager's calls receive in place of a path. Calls go through await(), and
 * expected failures are caught by expectThrow so that their kind and text can be compared. After a
 * call the tests look at the disk itself through treeOf and readFile, and often at the shared log
 * from a mark taken beforehand. Races are staged with URLUtil's access hooks, which run code in
 * the middle of a copy, and full disks with a small file system. After each test, cleanup() also
 * demands that no counted access is left open.
 */
#include "CategorizationTestSupport.h"
#include "SmallFileSystem.h"

#include "categorization/FileManagerError.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Bookmark.h"
#include "foundation/FileIOActor.h"
#include "foundation/URLUtil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using CategorizationTest::expectThrow;
using CategorizationTest::scopeTableEmpty;
using CategorizationTest::treeOf;
using TestSupport::await;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Reads the tag attribute directly with getxattr, bypassing the manager, so that the tests can
// check what is really stored. An empty result can mean an empty value or a failure; pass error to
// tell them apart, since it becomes 0 on success and the errno value otherwise. A value longer
// than the 1024-byte buffer counts as a failure.
QByteArray rawTags(const QString &path, int *error = nullptr)
{
    char buffer[1024];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", buffer, sizeof buffer);
    // errno is picked up directly after the system call, before another library call can change
    // it.
    if (error)
        *error = n < 0 ? errno : 0;
    // An attribute value carries no terminating NUL, so the array is built from the returned
    // length.
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

// Runs the process under another locale until the end of the scope.
struct LocaleScope
{
    // setlocale returns null when the locale cannot be loaded and then leaves the current one in
    // force, so ok has to be checked before relying on the new language. The destructor goes to
    // "C", not to whatever locale was active before.
    explicit LocaleScope(const char *name) { ok = std::setlocale(LC_ALL, name) != nullptr; }
    ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
    bool ok = false;
};

} // namespace

// Qt Test runs all the slots on one object, calling init() before and cleanup() after each test
// and each data row. The scratch folder, root and bookmark are therefore renewed every time, while
// m_manager lives on from one test to the next.
class TestSortedFileManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_scratch;
    // Absolute path of the folder "sorted" inside the scratch folder; the relative paths given to
    // the manager are resolved below it.
    QString m_root;
    // Bookmark of m_root, made anew in init() because the root has a different path for each test.
    QByteArray m_bookmark;
    // Shared by all tests, so anything it keeps in memory outlasts a single test; the files it
    // worked on do not.
    SortedFileManager m_manager;

    QString scratch(const QString &name) const { return m_scratch->filePath(name); }
    QString inRoot(const QString &name) const { return m_root + QLatin1Char('/') + name; }

    // Writes the source clip outside the sorted root, so it does not show up in treeOf(m_root).
    // The default size is 256 * 1024 + 3 = 262147 bytes, which is no multiple of a usual block
    // size, so a copy that handles whole blocks alone would lose the last 3 bytes. The path is the
    // same for every call: a second call within a test puts new content under the same name.
    QString makeClip(const QByteArray &bytes = QByteArray(256 * 1024 + 3, 'c'))
    {
        const QString path = scratch(QStringLiteral("incoming/clip.mov"));
        writeFile(path, bytes);
        return path;
    }

private slots:
    // The root has to exist before the bookmark is made from it. A failed QVERIFY in init() makes
    // Qt Test skip the test function, so no test runs without its folders.
    void init()
    {
        URLUtil::resetForTesting();
        m_scratch =
            std::make_unique<QTemporaryDir>(CategorizationTest::scratchParent() + QStringLiteral("/sfm-XXXXXX"));
        QVERIFY(m_scratch->isValid());
        m_root = scratch(QStringLiteral("sorted"));
        QVERIFY(QDir().mkpath(m_root));
        m_bookmark = Bookmark::create(fileUrl(m_root));
    }

    // The table of open accesses is examined before the reset, so it still shows what the test
    // left. If the check fails, the macro returns at once and the remaining two steps are skipped;
    // the next init() then resets URLUtil again and replaces the old scratch folder.
    void cleanup()
    {
        QVERIFY2(scopeTableEmpty(), "a counted access was left open");
        URLUtil::resetForTesting();
        m_scratch.reset();
    }

    // Resolving hands the caller one open access, which the caller has to close; without the
    // stopSecurityScope call below, cleanup() would report it. The two failures differ in type:
    // bytes that are no bookmark give a PlatformError with EINVAL, whereas a refused access gives
    // a FileManagerError that names the path.
    void resolveBookmarkStartsOneCountedAccess()
    {
        const QUrl url = await(m_manager.resolveBookmark(m_bookmark));
        QCOMPARE(url.toLocalFile(), m_root);
        QCOMPARE(URLUtil::securityScopeRefCount(url), 1);
        URLUtil::stopSecurityScope(url);

        QVERIFY(expectThrow<PlatformError>([&] { await(m_manager.resolveBookmark("garbage")); }).isPosix(EINVAL));

        // The first hook answers whether access may start, and false plays the refusal. As
        // cleanup() checks the table after this too, a refused start must not leave a count
        // behind.
        URLUtil::setAccessHooks({[](const QUrl &) { return false; }, [](const QUrl &) {}});
        const auto refused = expectThrow<FileManagerError>([&] { await(m_manager.resolveBookmark(m_bookmark)); });
        QCOMPARE(refused.errorDescription(),
                 QStringLiteral("Bookmark resolution failed: Failed to access security scoped resource for URL: ")
                     + m_root);
    }

    // Candidates are tried in order: the plain name, then _1, _2 and so on. With clip.mov and
    // clip_1.mov present, the copy lands on clip_2.mov and both older files keep their bytes.
    void copyTakesTheFirstFreeName()
    {
        const QString clip = makeClip();
        writeFile(inRoot(QStringLiteral("Travel/2024/clip.mov")), "first");
        writeFile(inRoot(QStringLiteral("Travel/2024/clip_1.mov")), "second");
        // Marks the current end of the shared log, so that later lookups see just the messages
        // written from here on and not those of earlier tests.
        const int mark = TestSupport::sharedLogCount();

        const QString path =
            await(m_manager.copyFile(fileUrl(clip), m_bookmark, {QStringLiteral("Travel"), QStringLiteral("2024")},
                                     QStringLiteral("clip"), QStringLiteral("mov")));

        QCOMPARE(path, inRoot(QStringLiteral("Travel/2024/clip_2.mov")));
        QCOMPARE(readFile(path), readFile(clip));
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/2024/clip.mov"))), QByteArray("first"));
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/2024/clip_1.mov"))), QByteArray("second"));
        QCOMPARE(treeOf(inRoot(QStringLiteral("Travel/2024"))),
                 (QStringList{QStringLiteral("clip.mov"), QStringLiteral("clip_1.mov"), QStringLiteral("clip_2.mov")}));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // The message names the candidate that was taken together with the suffix tried next, so
        // finding clip_1.mov occupied announces _2.
        QVERIFY(lines.contains(QStringLiteral("copyFile: file exists at 'clip_1.mov', trying suffix _2")));
        QVERIFY(lines.contains(QStringLiteral("copyFile: used suffix _2 due to existing files -> 'clip_2.mov'")));

        // Missing folders are made on the way; a name with a dot is fine.
        const QString fresh =
            await(m_manager.copyFile(fileUrl(clip), m_bookmark, {QStringLiteral("A"), QStringLiteral("B")},
                                     QStringLiteral("clip.final"), QStringLiteral("mov")));
        // A dot is accepted in the base name and the extension is appended after it: "clip.final"
        // and "mov" give clip.final.mov. The extension itself may not contain a dot, as the path
        // guard test shows.
        QCOMPARE(fresh, inRoot(QStringLiteral("A/B/clip.final.mov")));
        QCOMPARE(readFile(fresh), readFile(clip));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("copyFile: successfully copied to 'clip.final.mov'")));
    }

    // Fills every candidate name for both ways of making a file and checks that each gives up with
    // its own message. Copying and creating are tested separately because they report exhaustion
    // differently: one as a failed copy, the other as a failed text file.
    void suffixesRunOutAfterAThousand()
    {
        const QString clip = makeClip();
        const QString folder = inRoot(QStringLiteral("Full"));
        writeFile(folder + QStringLiteral("/clip.mov"), "0");
        writeFile(folder + QStringLiteral("/notes.txt"), "0");
        // The upper bound is included. Together with the plain names above, that makes 1001 files
        // of each kind; if clip_1000.mov were missing, the copy would find a free name and the
        // expected error would not come.
        for (int i = 1; i <= 1000; ++i) {
            writeFile(folder + QStringLiteral("/clip_%1.mov").arg(i), QByteArray::number(i));
            writeFile(folder + QStringLiteral("/notes_%1.txt").arg(i), QByteArray::number(i));
        }
        // Taken after the folder is filled, so the comparison below also catches a temporary file
        // left by either failed call.
        const QStringList before = treeOf(m_root);
        const int mark = TestSupport::sharedLogCount();

        const auto copyError = expectThrow<FileManagerError>([&] {
            await(m_manager.copyFile(fileUrl(clip), m_bookmark, {QStringLiteral("Full")}, QStringLiteral("clip"),
                                     QStringLiteral("mov")));
        });
        QCOMPARE(copyError.kind(), FileManagerError::Kind::fileCopyFailed);
        QCOMPARE(copyError.errorDescription(),
                 QStringLiteral("File copy failed: copyFile: exhausted 1000 suffix attempts for 'clip.mov'"));

        const auto createError = expectThrow<FileManagerError>([&] {
            await(m_manager.createUniqueFile(m_bookmark, {QStringLiteral("Full")}, QStringLiteral("notes"),
                                             QStringLiteral("txt")));
        });
        QCOMPARE(createError.errorDescription(),
                 QStringLiteral(
                     "Text file creation failed: Failed to create unique file after 1000 attempts for notes.txt"));

        QCOMPARE(treeOf(m_root), before);
        // Each file holds its own number, so the last candidate still reading "1000" shows that it
        // was not overwritten on the final attempt.
        QCOMPARE(readFile(folder + QStringLiteral("/clip_1000.mov")), QByteArray("1000"));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // The log announces _1001 when _1000 turns out to be taken, but that suffix lies beyond
        // the limit and no such file is made.
        QVERIFY(lines.contains(QStringLiteral("copyFile: file exists at 'clip_1000.mov', trying suffix _1001")));
    }

    // Another writer takes a name the copy needs after its existence test:
    // the clip's own or, for a clip with a transcript, the transcript's.
    // clang-format off
    void nameTakenDuringTheCopyMovesOn_data()
    {
        // Both rows must end at suffix _1. In the second row clip.mov itself stays free, yet the
        // clip may not use it, because its transcript could not have clip.txt.
        QTest::addColumn<bool>("withTranscript");
        QTest::addColumn<QString>("takenName");
        QTest::newRow("the clip's name") << false << QStringLiteral("clip.mov");
        QTest::newRow("the transcript's name") << true << QStringLiteral("clip.txt");
    }
    // clang-format on

    void nameTakenDuringTheCopyMovesOn()
    {
        QFETCH(bool, withTranscript);
        QFETCH(QString, takenName);
        const QString clip = makeClip();
        const QString taken = inRoot(QStringLiteral("Travel/") + takenName);
        QDir().mkpath(inRoot(QStringLiteral("Travel")));
        // Another writer creates the name after the existence test, just as the
        // file-I/O actor opens the source.
        bool raced = false;
        // The hook is called when access to a URL starts, and acts when that URL is the source
        // clip. The raced flag limits it to a single write, so a retry does not meet a newly
        // written file. It captures local variables by reference and must not run once this
        // function has returned.
        URLUtil::setAccessHooks({[&](const QUrl &url) {
                                     if (url == fileUrl(clip) && !raced) {
                                         raced = true;
                                         writeFile(taken, "someone else's file");
                                     }
                                     return true;
                                 },
                                 [](const QUrl &) {}});
        const int mark = TestSupport::sharedLogCount();

        QString path;
        if (withTranscript) {
            const CopiedClip copied = await(m_manager.copyFileWithTranscript(
                fileUrl(clip), m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"), QStringLiteral("mov"),
                QStringLiteral("words")));
            // The transcript follows the clip to the new suffix in the same call. The result
            // carries its bare file name, while copyPath is a full path.
            QCOMPARE(copied.transcriptName, QStringLiteral("clip_1.txt"));
            QVERIFY(!copied.transcriptFailure);
            QCOMPARE(readFile(inRoot(QStringLiteral("Travel/clip_1.txt"))), QByteArray("words"));
            path = copied.copyPath;
        } else {
            path = await(m_manager.copyFile(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")},
                                            QStringLiteral("clip"), QStringLiteral("mov")));
        }

        QVERIFY(raced);
        QCOMPARE(path, inRoot(QStringLiteral("Travel/clip_1.mov")));
        // The other writer's file must survive. This fails if the copy is put in place with an
        // operation that replaces an existing name.
        QCOMPARE(readFile(taken), QByteArray("someone else's file"));
        QCOMPARE(readFile(path), readFile(clip));
        // The whole folder is compared, so a leftover temporary file or a half-finished first
        // attempt under the other name would show. The lists are compared in order, hence the
        // sort.
        QStringList expected{takenName, QStringLiteral("clip_1.mov")};
        if (withTranscript)
            expected << QStringLiteral("clip_1.txt");
        expected.sort();
        QCOMPARE(treeOf(inRoot(QStringLiteral("Travel"))), expected);
        // The message names the clip's own candidate, clip.mov, in both rows, even when the
        // transcript's name was the one taken. It also differs from the "file exists" message,
        // which stands for a name found occupied by the earlier test.
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("copyFile: race condition detected at 'clip.mov', trying suffix _1")));
    }

    // Covers two points of failure: before anything is created, and in the middle of writing. In
    // both cases the tree must look as it did before the call.
    void failedCopyLeavesNoFileBehind()
    {
        const QString missing = scratch(QStringLiteral("incoming/gone.mov"));
        const auto missingError = expectThrow<FileManagerError>([&] {
            await(m_manager.copyFile(fileUrl(missing), m_bookmark, {QStringLiteral("Other")}, QStringLiteral("clip"),
                                     QStringLiteral("mov")));
        });
        QCOMPARE(missingError.errorDescription(),
                 QStringLiteral("File access failed: Source file does not exist: ") + missing);
        // The source is checked before folders are made, since "Other" would otherwise be left in
        // the root.
        QCOMPARE(treeOf(m_root), QStringList());

        // The disk fills up half-way through: neither a partial file nor the
        // folders made for this copy stay; what was there before does.
        SmallFileSystem fs(1024 * 1024);
        QUILLMOOR_REQUIRE_SMALL_FS(fs);
        const QString root = fs.filePath(QStringLiteral("sorted"));
        // Travel exists before the copy and holds a file, which makes it the folder that must
        // stay, in contrast to 2024 and June below it.
        writeFile(root + QStringLiteral("/Travel/keep.mov"), "keep");
        const QByteArray bookmark = Bookmark::create(fileUrl(root));
        // The clip is written to the scratch folder, not to the small file system. At 2 MiB it is
        // twice the size of the target, so the copy begins normally and runs out of space on the
        // way.
        const QString clip = makeClip(QByteArray(2 * 1024 * 1024, 'c'));
        const auto error = expectThrow<FileManagerError>([&] {
            await(m_manager.copyFile(fileUrl(clip), bookmark,
                                     {QStringLiteral("Travel"), QStringLiteral("2024"), QStringLiteral("June")},
                                     QStringLiteral("clip"), QStringLiteral("mov")));
        });
        QCOMPARE(error.kind(), FileManagerError::Kind::fileCopyFailed);
        // Source and target are named by their last components, and here both happen to be
        // clip.mov.
        QVERIFY2(error.errorDescription().startsWith(
                     QStringLiteral("File copy failed: Failed to copy 'clip.mov' to 'clip.mov': ")),
                 qPrintable(error.errorDescription()));
        // Compared with strerror rather than a fixed English text, so the check holds in whatever
        // language the C library is using.
        QVERIFY2(error.errorDescription().endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(error.errorDescription()));
        // Of the three folders in the requested path, the two made for this copy are gone again,
        // and Travel is kept with its file.
        QCOMPARE(treeOf(root), (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel/keep.mov")}));
    }

    // Bytes copied ahead wait for their copy; what the copy would refuse is
    // not copied ahead at all, and bytes nobody claims do not stay.
    void copiedAheadBytesAreClaimedOrGone()
    {
        const QString clip = makeClip();
        // The hold stands for bytes already lying in the target folder under a temporary name.
        // They are matched to a later copyFile call with the same source, root, folder and name;
        // the hold itself is not passed to that call.
        PreparedCopyHold hold =
            await(m_manager.prepareCopy(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"),
                                        QStringLiteral("mov"), std::nullopt));
        QVERIFY(!hold.isEmpty());
        QCOMPARE(treeOf(m_root).size(), 2); // the folder and one temporary in it
        // Set after the preparation, so that the check for the "Copying" message below concerns
        // copyFile alone.
        const int mark = TestSupport::sharedLogCount();
        const QString path = await(m_manager.copyFile(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")},
                                                      QStringLiteral("clip"), QStringLiteral("mov")));
        // Releasing after the bytes have been claimed must not touch the finished copy, which is
        // why the file is examined afterwards.
        hold.release();
        QCOMPARE(path, inRoot(QStringLiteral("Travel/clip.mov")));
        QCOMPARE(readFile(path), readFile(clip));
        QCOMPARE(treeOf(m_root), (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel/clip.mov")}));
        // The copy used the bytes copied ahead instead of copying again.
        QVERIFY(!TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("Copying: clip.mov to clip.mov")));

        // Three targets that copyFile would reject: a path leading upwards, a hidden file name and
        // an empty folder path. The preparation does not throw for them; it answers with an empty
        // hold and leaves the error to the real copy.
        for (const auto &[relativePath, name] :
             {std::pair{QStringList{QStringLiteral("..")}, QStringLiteral("clip")},
              std::pair{QStringList{QStringLiteral("Other")}, QStringLiteral(".hidden")},
              std::pair{QStringList{}, QStringLiteral("clip")}}) {
            QVERIFY(await(m_manager.prepareCopy(fileUrl(clip), m_bookmark, relativePath, name, QStringLiteral("mov"),
                                                std::nullopt))
                        .isEmpty());
        }
        // A missing source is treated the same way, and the tree comparison that follows shows
        // that not even the folder "Other" was made.
        QVERIFY(await(m_manager.prepareCopy(fileUrl(scratch(QStringLiteral("incoming/gone.mov"))), m_bookmark,
                                            {QStringLiteral("Other")}, QStringLiteral("clip"), QStringLiteral("mov"),
                                            std::nullopt))
                    .isEmpty());
        QCOMPARE(treeOf(m_root), (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel/clip.mov")}));

        PreparedCopyHold unclaimed =
            await(m_manager.prepareCopy(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"),
                                        QStringLiteral("mov"), std::nullopt));
        // Travel, the finished Travel/clip.mov and one new temporary file.
        QCOMPARE(treeOf(m_root).size(), 3);
        unclaimed.release();
        // QTRY_COMPARE repeats the comparison while events are processed, so the removal may
        // finish some time after release() has returned.
        QTRY_COMPARE(treeOf(m_root), (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel/clip.mov")}));
    }

    // A clip and its transcript take one base name: the first suffix for
    // which both names are free, whatever the folder already holds. The
    // first copy is made in one go, the second from bytes copied ahead; the
    // files that were there stay as they were.
    // clang-format off
    void copyAndTranscriptShareOneBaseName_data()
    {
        // existing lists the files present beforehand, and expectedBases the base names for two
        // copies made one after the other. The second copy finds the first one's files in the
        // folder as well.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("expectedBases");
        QTest::newRow("empty folder") << QStringList{} << QStringList{"clip", "clip_1"};
        QTest::newRow("the user's notes under the transcript's name") << QStringList{"clip.txt"} << QStringList{"clip_1", "clip_2"};
        QTest::newRow("an older clip") << QStringList{"clip.mov"} << QStringList{"clip_1", "clip_2"};
        // clip is out because of clip.mov and clip_1 because of clip_1.txt, so the first pair gets
        // clip_2. The second then moves to clip_3.
        QTest::newRow("an older clip and notes at the next suffix") << QStringList{"clip.mov", "clip_1.txt"} << QStringList{"clip_2", "clip_3"};
        // The first pair fits at clip. For the second, clip is now used up, and although
        // clip_1.mov is free, clip_1.txt is not, so the pair goes to clip_2.
        QTest::newRow("notes further on") << QStringList{"clip_1.txt"} << QStringList{"clip", "clip_2"};
    }
    // clang-format on

    void copyAndTranscriptShareOneBaseName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expectedBases);
        const QString folder = inRoot(QStringLiteral("Travel"));
        QDir().mkpath(folder);
        for (const QString &name : std::as_const(existing))
            writeFile(folder + QLatin1Char('/') + name, "the user's " + name.toUtf8());
        const QString clip = makeClip();

        QStringList expectedTree = existing;
        for (int i = 0; i < expectedBases.size(); ++i) {
            // The number makes the two transcripts differ, so one stored under the other's name
            // would be noticed. The "ö" takes two bytes in UTF-8 and exposes a length counted in
            // characters instead of bytes.
            const QString words = QStringLiteral("words of copy %1, wörds").arg(i);
            PreparedCopyHold ahead;
            // The second copy is prepared under the plain name "clip", though in every row it ends
            // up with a suffix. The prepared bytes must therefore be usable whatever suffix is
            // chosen in the end.
            if (i == 1)
                ahead = await(m_manager.prepareCopy(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")},
                                                    QStringLiteral("clip"), QStringLiteral("mov"), std::nullopt));
            const CopiedClip copied =
                await(m_manager.copyFileWithTranscript(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")},
                                                       QStringLiteral("clip"), QStringLiteral("mov"), words));
            // In the first round this releases a hold that was never filled, which has to be
            // harmless.
            ahead.release();
            const QString base = expectedBases[i];
            QCOMPARE(copied.copyPath, folder + QLatin1Char('/') + base + QStringLiteral(".mov"));
            QCOMPARE(copied.transcriptName, base + QStringLiteral(".txt"));
            QVERIFY(!copied.transcriptFailure);
            QCOMPARE(readFile(copied.copyPath), readFile(clip));
            QCOMPARE(readFile(folder + QLatin1Char('/') + copied.transcriptName), words.toUtf8());
            expectedTree << base + QStringLiteral(".mov") << base + QStringLiteral(".txt");
        }
        for (const QString &name : std::as_const(existing))
            QCOMPARE(readFile(folder + QLatin1Char('/') + name), "the user's " + name.toUtf8());
        expectedTree.sort();
        // Exact equality also rules out leftovers from the prepared copy or from names that were
        // tried and given up.
        QCOMPARE(treeOf(folder), expectedTree);
    }

    // A clip and its transcript are committed together, and a transcript
    // that cannot be written leaves neither file, nor any temporary one.
    void copyWithTranscriptIsOneStep()
    {
        // The first half shows the normal result of the combined call; the second makes the
        // transcript fail after the clip would have fitted and checks that the clip does not stay
        // alone.
        const QString clip = makeClip();
        const CopiedClip copied = await(m_manager.copyFileWithTranscript(
            fileUrl(clip), m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"), QStringLiteral("mov"),
            QStringLiteral("hello wörld")));
        QCOMPARE(copied.transcriptName, QStringLiteral("clip.txt"));
        // The text is 11 characters but 12 bytes in UTF-8, so the comparison covers both the
        // encoding and the full length.
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/clip.txt"))), QStringLiteral("hello wörld").toUtf8());
        // The finished transcript carries no mark of its wait.
        QVERIFY(::getxattr(QFile::encodeName(inRoot(QStringLiteral("Travel/clip.txt"))).constData(),
                           FileOps::kTranscriptOfAttribute, nullptr, 0)
                < 0);

        // Room for the clip but not for its transcript.
        SmallFileSystem fs(1024 * 1024);
        QUILLMOOR_REQUIRE_SMALL_FS(fs);
        const QString root = fs.filePath(QStringLiteral("sorted"));
        writeFile(root + QStringLiteral("/Travel/keep.mov"), "keep");
        const QByteArray bookmark = Bookmark::create(fileUrl(root));
        // 600 KiB for the clip fits into the 1 MiB file system, but the transcript adds another
        // 600 KiB (one byte per "w"), and 1200 KiB does not fit into 1024. The new clip replaces
        // the content of the earlier one, whose copy is already done.
        const QString big = makeClip(QByteArray(600 * 1024, 'c'));
        const auto error = expectThrow<FileManagerError>([&] {
            await(m_manager.copyFileWithTranscript(fileUrl(big), bookmark, {QStringLiteral("Travel")},
                                                   QStringLiteral("clip"), QStringLiteral("mov"),
                                                   QString(600 * 1024, QLatin1Char('w'))));
        });
        // A failed transcript is reported here as a failed copy, because the pair succeeds or
        // fails as a whole.
        QCOMPARE(error.kind(), FileManagerError::Kind::fileCopyFailed);
        QVERIFY2(error.errorDescription().endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(error.errorDescription()));
        QCOMPARE(treeOf(root), (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel/keep.mov")}));
    }

    // A transcript whose text could not be written is not left behind empty
    // under the name a real one would have.
    void transcriptThatCannotBeWrittenIsRemoved()
    {
        SmallFileSystem fs(512 * 1024);
        QUILLMOOR_REQUIRE_SMALL_FS(fs);
        const QString root = fs.filePath(QStringLiteral("sorted"));
        writeFile(root + QStringLiteral("/Travel/clip.mov"), "clip");
        const QByteArray bookmark = Bookmark::create(fileUrl(root));
        // The bookmark and clip.mov are put in place first, as there is no room for content
        // afterwards. The error expected below comes from writing the text, so creating the empty
        // file still gets through on the full file system.
        QVERIFY(fs.fill());

        const auto error = expectThrow<FileManagerError>([&] {
            await(m_manager.createTextFile(bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"),
                                           QStringLiteral("txt"), QString(20000, QLatin1Char('w'))));
        });
        QCOMPARE(error.kind(), FileManagerError::Kind::textFileCreationFailed);
        QVERIFY2(error.errorDescription().startsWith(
                     QStringLiteral("Text file creation failed: Failed to write content to text file clip.txt: ")),
                 qPrintable(error.errorDescription()));
        // Without the removal, an empty clip.txt would remain here and the next attempt would be
        // pushed on to clip_1.txt.
        QCOMPARE(treeOf(root + QStringLiteral("/Travel")), QStringList{QStringLiteral("clip.mov")});

        // With room again, the same name is free and receives the whole text.
        fs.unfill();
        // Getting clip.txt and not clip_1.txt confirms that the failed attempt gave its name back.
        QCOMPARE(await(m_manager.createTextFile(bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"),
                                                QStringLiteral("txt"), QStringLiteral("abc"))),
                 QStringLiteral("clip.txt"));
        QCOMPARE(readFile(root + QStringLiteral("/Travel/clip.txt")), QByteArray("abc"));
    }

    // A proposed folder that is a link (or has one on the way) would lead the
    // write out of the sorted folder: it is that file's error instead.
    // clang-format off
    void linksOnTheWayAreNeverFollowed_data()
    {
        // link is the place below the root where the symbolic link is made. In the first row it is
        // the target folder itself; in the second it sits between a real folder and the last
        // component.
        QTest::addColumn<QStringList>("relativePath");
        QTest::addColumn<QString>("link");
        QTest::newRow("the folder is a link") << QStringList{QStringLiteral("Linked")} << QStringLiteral("Linked");
        QTest::newRow("a link on the way") << QStringList{QStringLiteral("Travel"), QStringLiteral("Out"), QStringLiteral("2024")}
                                           << QStringLiteral("Travel/Out");
    }
    // clang-format on

    void linksOnTheWayAreNeverFollowed()
    {
        QFETCH(QStringList, relativePath);
        QFETCH(QString, link);
        const QString outside = scratch(QStringLiteral("elsewhere"));
        // The folder 2024 exists behind the link, so in the second row a write that followed the
        // link would find its target ready and succeed.
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/2024")));
        QVERIFY(QDir().mkpath(inRoot(QStringLiteral("Travel"))));
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(inRoot(link)).constData()), 0);
        const QString clip = makeClip();
        const QString linkPath = inRoot(link);

        // For a link already present, copyFile lets the PlatformError with ELOOP through, whereas
        // createTextFile below wraps the same cause in a FileManagerError of kind
        // directoryCreationFailed. Callers have to expect both types.
        const auto copyError = expectThrow<PlatformError>([&] {
            await(m_manager.copyFile(fileUrl(clip), m_bookmark, relativePath, QStringLiteral("clip"),
                                     QStringLiteral("mov")));
        });
        QVERIFY(copyError.isPosix(ELOOP));
        // The message gives the path of the link, not of the requested folder: in the second row
        // it ends in Travel/Out, without 2024.
        QCOMPARE(copyError.errorDescription(),
                 QLatin1Char('\'') + linkPath
                     + QStringLiteral("' is a symbolic link; nothing is written through a link"));

        const auto textError = expectThrow<FileManagerError>([&] {
            await(m_manager.createTextFile(m_bookmark, relativePath, QStringLiteral("clip"), QStringLiteral("txt"),
                                           QStringLiteral("words")));
        });
        QCOMPARE(textError.kind(), FileManagerError::Kind::directoryCreationFailed);
        QVERIFY2(textError.errorDescription().endsWith(
                     QStringLiteral("is a symbolic link; nothing is written through a link")),
                 qPrintable(textError.errorDescription()));

        // Neither a file nor a folder was added behind the link.
        QCOMPARE(treeOf(outside), QStringList{QStringLiteral("2024")});
    }

    // The folder is swapped for a link after it was checked, just as the copy
    // starts: the copy is made relative to the folders it walks, so it fails.
    void linkSwappedInDuringTheCopyIsRefused()
    {
        const QString clip = makeClip();
        const QString outside = scratch(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(inRoot(QStringLiteral("Travel"))));
        bool swapped = false;
        // At this moment the folder has passed the check made before the copy. Renaming it and
        // putting a link in its place leaves the same path pointing somewhere else, which a copy
        // by full path would follow.
        URLUtil::setAccessHooks({[&](const QUrl &url) {
                                     if (url == fileUrl(clip) && !swapped) {
                                         swapped = true;
                                         QDir().rename(inRoot(QStringLiteral("Travel")),
                                                       inRoot(QStringLiteral("Moved")));
                                         // The test macros return without a value, which does not
                                         // fit a lambda that returns bool, so the result is not
                                         // checked here. The expected error text below depends on
                                         // the link being in place.
                                         [[maybe_unused]] const int rc =
                                             ::symlink(QFile::encodeName(outside).constData(),
                                                       QFile::encodeName(inRoot(QStringLiteral("Travel"))).constData());
                                     }
                                     return true;
                                 },
                                 [](const QUrl &) {}});

        const auto error = expectThrow<FileManagerError>([&] {
            await(m_manager.copyFile(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"),
                                     QStringLiteral("mov")));
        });
        QVERIFY(swapped);
        // Found during the copy, the link is reported as a failed copy, unlike the PlatformError
        // given when it is there from the start.
        QCOMPARE(error.kind(), FileManagerError::Kind::fileCopyFailed);
        QVERIFY2(error.errorDescription().contains(QStringLiteral("is a symbolic link")),
                 qPrintable(error.errorDescription()));
        // Both places must be empty: the folder behind the link, and the real one under its new
        // name, where a temporary file could have been left.
        QCOMPARE(treeOf(outside), QStringList());
        QCOMPARE(treeOf(inRoot(QStringLiteral("Moved"))), QStringList());
    }

    // clang-format off
    void pathGuardKeepsEveryWriteInside_data()
    {
        // Each row gives a folder path, a file name, an extension and the exact message expected.
        // Apart from the part under test, the values are valid, so the message can come from one
        // cause alone.
        QTest::addColumn<QStringList>("relativePath");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("message");
        const QString ok = QStringLiteral("clip");
        const QString mov = QStringLiteral("mov");
        const QStringList inside{QStringLiteral("Travel")};
        // The explicit length keeps all three characters; without it, reading would stop at the
        // embedded NUL and leave just "a".
        const QString nul = QString::fromUtf16(u"a\0b", 3);
        // Builds the message for a bad folder component: first the component as it is, then the
        // whole path as a quoted list.
        auto component = [](const QString &bad, const QString &list) {
            return QStringLiteral("Invalid path: Invalid or unsafe path component: '") + bad + QStringLiteral("' in path: ") + list;
        };
        QTest::newRow("empty path") << QStringList() << ok << mov << QStringLiteral("Invalid path: Empty relative path array");
        QTest::newRow("empty component") << QStringList{QString()} << ok << mov << component(QString(), QStringLiteral("[\"\"]"));
        QTest::newRow("dot dot") << QStringList{QStringLiteral("Travel"), QStringLiteral("..")} << ok << mov
                                 << component(QStringLiteral(".."), QStringLiteral("[\"Travel\", \"..\"]"));
        QTest::newRow("backend ../../x") << QStringList{QStringLiteral("../../x")} << ok << mov
                                         << component(QStringLiteral("../../x"), QStringLiteral("[\"../../x\"]"));
        // The same path as the row before, but split into components. The first one that is
        // refused is reported, so the message names ".." although the list shows all three.
        QTest::newRow("split ../../x") << QStringList{QStringLiteral(".."), QStringLiteral(".."), QStringLiteral("x")} << ok << mov
                                       << component(QStringLiteral(".."), QStringLiteral("[\"..\", \"..\", \"x\"]"));
        QTest::newRow("a/b as one") << QStringList{QStringLiteral("a/b")} << ok << mov
                                    << component(QStringLiteral("a/b"), QStringLiteral("[\"a/b\"]"));
        QTest::newRow("absolute") << QStringList{QStringLiteral("/abs")} << ok << mov
                                  << component(QStringLiteral("/abs"), QStringLiteral("[\"/abs\"]"));
        // The component appears raw in the message, with its real NUL, while the list shows it
        // escaped as \0.
        QTest::newRow("NUL component") << QStringList{nul + QStringLiteral("/../x")} << ok << mov
                                       << component(nul + QStringLiteral("/../x"), QStringLiteral("[\"a\\0b/../x\"]"));
        QTest::newRow("empty name") << inside << QString() << mov << QStringLiteral("Invalid path: Invalid fileName: ''");
        QTest::newRow("name ../../x") << inside << QStringLiteral("../../x") << mov
                                      << QStringLiteral("Invalid path: Invalid fileName: '../../x'");
        QTest::newRow("name /abs") << inside << QStringLiteral("/abs") << mov << QStringLiteral("Invalid path: Invalid fileName: '/abs'");
        QTest::newRow("name ..") << inside << QStringLiteral("..") << mov << QStringLiteral("Invalid path: Invalid fileName: '..'");
        QTest::newRow("name NUL") << inside << nul << mov << QStringLiteral("Invalid path: Invalid fileName: '") + nul + QLatin1Char('\'');
        QTest::newRow("empty ext") << inside << ok << QString() << QStringLiteral("Invalid path: Invalid file extension: ''");
        // Dots are refused anywhere in the extension, so a double extension such as tar.gz does
        // not pass, although a base name may contain one.
        QTest::newRow("ext tar.gz") << inside << ok << QStringLiteral("tar.gz") << QStringLiteral("Invalid path: Invalid file extension: 'tar.gz'");
        QTest::newRow("ext .mov") << inside << ok << QStringLiteral(".mov") << QStringLiteral("Invalid path: Invalid file extension: '.mov'");
        QTest::newRow("ext a/../b") << inside << ok << QStringLiteral("/../../x") << QStringLiteral("Invalid path: Invalid file extension: '/../../x'");
        // Names the application would make but no user could see, tell apart or keep.
        const QString decomposed = QStringLiteral("Cafe\u0301");
        // 128 characters of two bytes each. A limit checked in characters would accept this, but
        // common file systems allow 255 bytes for a name, one fewer than here.
        const QString tooLong = QString(128, QChar(0x00e9)); // 256 bytes in UTF-8
        QTest::newRow("hidden folder") << QStringList{QStringLiteral(".config")} << ok << mov
                                       << component(QStringLiteral(".config"), QStringLiteral("[\".config\"]"));
        // The "é" is written as "e" plus a combining accent. It looks the same as the single
        // composed character but has other bytes, so two folders could appear to have one name.
        QTest::newRow("folder not in NFC") << QStringList{QStringLiteral("Travel"), decomposed} << ok << mov
                                           << component(decomposed, QStringLiteral("[\"Travel\", \"") + decomposed + QStringLiteral("\"]"));
        QTest::newRow("folder of 256 bytes") << QStringList{tooLong} << ok << mov
                                             << component(tooLong, QStringLiteral("[\"") + tooLong + QStringLiteral("\"]"));
        QTest::newRow("hidden name") << inside << QStringLiteral(".clip") << mov << QStringLiteral("Invalid path: Invalid fileName: '.clip'");
        QTest::newRow("name not in NFC") << inside << decomposed << mov
                                         << QStringLiteral("Invalid path: Invalid fileName: '") + decomposed + QLatin1Char('\'');
        // The base name alone already has 256 bytes, before the dot and extension are added.
        QTest::newRow("name of 256 bytes") << inside << tooLong << mov
                                           << QStringLiteral("Invalid path: Invalid fileName: '") + tooLong + QLatin1Char('\'');
    }
    // clang-format on

    void pathGuardKeepsEveryWriteInside()
    {
        QFETCH(QStringList, relativePath);
        QFETCH(QString, fileName);
        QFETCH(QString, ext);
        QFETCH(QString, message);
        const QString clip = makeClip();
        // The snapshot covers the whole scratch folder and not just the sorted root, so a write
        // that climbs one level out would be seen too.
        const QStringList before = treeOf(m_scratch->path());

        // The three calls must reject the same input with the same message. A new rule for names
        // has to apply to all of them for these rows to pass.
        const auto copyError = expectThrow<FileManagerError>(
            [&] { await(m_manager.copyFile(fileUrl(clip), m_bookmark, relativePath, fileName, ext)); });
        QCOMPARE(copyError.errorDescription(), message);
        const auto createError = expectThrow<FileManagerError>(
            [&] { await(m_manager.createUniqueFile(m_bookmark, relativePath, fileName, ext)); });
        QCOMPARE(createError.errorDescription(), message);
        const auto textError = expectThrow<FileManagerError>(
            [&] { await(m_manager.createTextFile(m_bookmark, relativePath, fileName, ext, QStringLiteral("text"))); });
        QCOMPARE(textError.errorDescription(), message);

        QCOMPARE(treeOf(m_scratch->path()), before);
        // From the root, "../../x" leads past the scratch folder into its parent:
        // P/sfm/sorted/../../x is P/x. The snapshot does not reach that far, so this place is
        // checked separately.
        QVERIFY(!QFileInfo::exists(QFileInfo(m_scratch->path()).absolutePath() + QStringLiteral("/x")));
    }

    // Creating an empty file and creating one with text follow the same suffix order and share one
    // set of names: notes.txt exists, the first call takes notes_1.txt and the second notes_2.txt.
    void uniqueAndTextFilesNeverReplace()
    {
        writeFile(inRoot(QStringLiteral("Travel/notes.txt")), "keep me");
        const int mark = TestSupport::sharedLogCount();

        // The answer is the bare file name, unlike copyFile, which returns the full path.
        const QString name = await(m_manager.createUniqueFile(m_bookmark, {QStringLiteral("Travel")},
                                                              QStringLiteral("notes"), QStringLiteral("txt")));
        QCOMPARE(name, QStringLiteral("notes_1.txt"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(inRoot(QStringLiteral("Travel/notes_1.txt"))).constData(), &st), 0);
        // The mask removes the file type from st_mode, leaving the permission bits to compare.
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
        // The file is left empty, since the call just reserves a name and takes no text.
        QCOMPARE(st.st_size, off_t(0));
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/notes.txt"))), QByteArray("keep me"));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("Created unique file: notes_1.txt")));

        const QString text =
            await(m_manager.createTextFile(m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("notes"),
                                           QStringLiteral("txt"), QStringLiteral("abc")));
        QCOMPARE(text, QStringLiteral("notes_2.txt"));
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/notes_2.txt"))), QByteArray("abc"));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Successfully created text file notes_2.txt with 3 characters")));

        // Into a folder that is not there yet; characters are counted as the user sees them.
        const QString accented = QStringLiteral("e\u0301t\u00e9");
        // The text is "e" with a combining accent, "t" and a composed "é": four UTF-16 units and
        // six UTF-8 bytes, but three characters to a reader, which is the number the log must
        // give.
        QCOMPARE(await(m_manager.createTextFile(m_bookmark, {QStringLiteral("New"), QStringLiteral("Deep")},
                                                QStringLiteral("notes"), QStringLiteral("txt"), accented)),
                 QStringLiteral("notes.txt"));
        // The bytes match the input exactly, so the combining accent is stored as given and not
        // composed, in contrast to names, where that form is refused.
        QCOMPARE(readFile(inRoot(QStringLiteral("New/Deep/notes.txt"))), accented.toUtf8());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Successfully created text file notes.txt with 3 characters")));
        QCOMPARE(treeOf(m_root),
                 (QStringList{QStringLiteral("New"), QStringLiteral("New/Deep"), QStringLiteral("New/Deep/notes.txt"),
                              QStringLiteral("Travel"), QStringLiteral("Travel/notes.txt"),
                              QStringLiteral("Travel/notes_1.txt"), QStringLiteral("Travel/notes_2.txt")}));

        // A folder that cannot be made (a file holds its name).
        writeFile(inRoot(QStringLiteral("Blocked")), "file");
        // Blocked is a regular file, so Sub cannot be made below it. The error names the full
        // folder path that was asked for, not the component that stood in the way.
        const auto error = expectThrow<FileManagerError>([&] {
            await(m_manager.createUniqueFile(m_bookmark, {QStringLiteral("Blocked"), QStringLiteral("Sub")},
                                             QStringLiteral("notes"), QStringLiteral("txt")));
        });
        QCOMPARE(error.kind(), FileManagerError::Kind::directoryCreationFailed);
        QVERIFY(error.errorDescription().startsWith(
            QStringLiteral("Directory creation failed: Failed to create parent directories for ")
            + inRoot(QStringLiteral("Blocked/Sub")) + QStringLiteral(": ")));
    }

    void collisionsAreFoundUnderAnotherLanguage()
    {
        // The C library's messages in German ("Die Datei existiert bereits").
        const QString locales = CategorizationTest::scratchParent() + QStringLiteral("/locales");
        // The locale data is kept in the shared scratch parent and not in this test's own folder,
        // so it is built once and found again by later runs.
        if (!QFileInfo::exists(locales + QStringLiteral("/de_DE.UTF-8/LC_MESSAGES"))) {
            QDir().mkpath(locales);
            // The exit code is not examined: if localedef is missing or fails, the locale cannot
            // be loaded and the test is skipped below.
            QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                               QStringLiteral("UTF-8"), locales + QStringLiteral("/de_DE.UTF-8")});
        }
        ::setenv("LOCPATH", QFile::encodeName(locales).constData(), 1);
        // LOCPATH has to be set before this line, because the C library consults it when the
        // locale is loaded.
        LocaleScope german("de_DE.UTF-8");
        // Two cases lead to a skip: the locale did not load, or it loaded but the system messages
        // are still in English. In the second case the test would pass without showing anything.
        if (!german.ok || systemErrorText(EEXIST).contains(QLatin1String("exists")))
            QSKIP("no German locale data on this system");

        writeFile(inRoot(QStringLiteral("Travel/notes.txt")), "keep me");
        // A collision recognised by the English word "exists" in the error text would be missed
        // here. The result must depend on the error number.
        QCOMPARE(await(m_manager.createUniqueFile(m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("notes"),
                                                  QStringLiteral("txt"))),
                 QStringLiteral("notes_1.txt"));

        const QString clip = makeClip();
        const QString taken = inRoot(QStringLiteral("Travel/clip.mov"));
        bool raced = false;
        // The same staged race as in nameTakenDuringTheCopyMovesOn, so the collision discovered
        // during the copy is also tried with German messages.
        URLUtil::setAccessHooks({[&](const QUrl &url) {
                                     if (url == fileUrl(clip) && !raced) {
                                         raced = true;
                                         writeFile(taken, "other");
                                     }
                                     return true;
                                 },
                                 [](const QUrl &) {}});
        QCOMPARE(await(m_manager.copyFile(fileUrl(clip), m_bookmark, {QStringLiteral("Travel")}, QStringLiteral("clip"),
                                          QStringLiteral("mov"))),
                 inRoot(QStringLiteral("Travel/clip_1.mov")));
        QCOMPARE(readFile(taken), QByteArray("other"));
    }

    void tagsAreWrittenAndReadBack()
    {
        const QString file = inRoot(QStringLiteral("clip.mov"));
        writeFile(file, "v");
        // A file without the attribute has no tags; that is an empty list and not an error.
        QCOMPARE(await(m_manager.readTagNames(fileUrl(file))), QStringList());
        // Puts an earlier tag in place without the manager, so the next call has something to
        // replace. "Old" must be gone afterwards, not joined with the new tags.
        QCOMPARE(::setxattr(QFile::encodeName(file).constData(), "user.xdg.tags", "Old", 3, 0), 0);

        // Returns the tags that are really on the file afterwards. Their order in this answer is
        // not tested, hence the sort; the stored value and readTagNames are expected to keep the
        // order given.
        QStringList applied =
            await(m_manager.applyTags(fileUrl(file), {QStringLiteral("Work"), QStringLiteral("Urgent")}));
        applied.sort();
        QCOMPARE(applied, (QStringList{QStringLiteral("Urgent"), QStringLiteral("Work")}));
        QCOMPARE(rawTags(file), QByteArray("Work,Urgent"));
        QCOMPARE(await(m_manager.readTagNames(fileUrl(file))),
                 (QStringList{QStringLiteral("Work"), QStringLiteral("Urgent")}));

        // A repeated tag is reduced to one. The single entry also shows that Urgent from the call
        // before has been replaced.
        QCOMPARE(await(m_manager.applyTags(fileUrl(file), {QStringLiteral("Work"), QStringLiteral("Work")})),
                 QStringList{QStringLiteral("Work")});

        // A tag that does not come back as asked for is missing from the answer.
        QCOMPARE(await(m_manager.applyTags(fileUrl(file), {QStringLiteral("Smith, Jones"), QStringLiteral("Work")})),
                 QStringList{QStringLiteral("Work")});

        // An empty list removes the attribute altogether, as ENODATA shows, and does not store an
        // empty value. The repeated call further down finds nothing to remove and must still
        // succeed.
        QCOMPARE(await(m_manager.applyTags(fileUrl(file), {})), QStringList());
        int error = 0;
        rawTags(file, &error);
        QCOMPARE(error, ENODATA);
        QCOMPARE(await(m_manager.applyTags(fileUrl(file), {})), QStringList());

        const QString missing = inRoot(QStringLiteral("nope.mov"));
        const int mark = TestSupport::sharedLogCount();
        const auto failure = expectThrow<FileManagerError>(
            [&] { await(m_manager.applyTags(fileUrl(missing), {QStringLiteral("Work")})); });
        QCOMPARE(failure.kind(), FileManagerError::Kind::fileAccessFailed);
        // The payload is the message without the introduction for its kind that errorDescription()
        // puts in front. The same text is expected in the log.
        const QString prefix = QStringLiteral("Failed to apply tags [\"Work\"] to file nope.mov: ");
        QVERIFY2(failure.payload().startsWith(prefix), qPrintable(failure.payload()));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(failure.payload()));
        // Reading does not wrap the failure as applyTags does: the PlatformError comes through
        // with its ENOENT.
        QVERIFY(expectThrow<PlatformError>([&] { await(m_manager.readTagNames(fileUrl(missing))); }).isPosix(ENOENT));
    }

    void creationDateIsTheBirthTime()
    {
        const QString file = scratch(QStringLiteral("incoming/old.mov"));
        writeFile(file, "v");
        // The two entries are the access and the modification time. utimensat cannot set a birth
        // time, so an answer of 2001 reveals that one of these was used instead.
        const struct timespec times[2] = {{978'307'200, 0}, {978'307'200, 0}}; // 2001-01-01
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);

        const QDateTime date = await(m_manager.getFileCreateDate(fileUrl(file)));
        // Not every file system records a birth time. Where there is one, the answer must lie
        // within the last hour; where there is none, it falls back to the time set above.
        if (FileOps::attributes(file).creationDate)
            QVERIFY(date.secsTo(QDateTime::currentDateTimeUtc()) < 3600); // made just now, not in 2001
        else
            QCOMPARE(date.toSecsSinceEpoch(), 978'307'200);

        const QString missing = scratch(QStringLiteral("incoming/none.mov"));
        const auto error = expectThrow<FileManagerError>([&] { await(m_manager.getFileCreateDate(fileUrl(missing))); });
        QCOMPARE(error.kind(), FileManagerError::Kind::fileAccessFailed);
        QVERIFY(error.payload().startsWith(QStringLiteral("Failed to read file attributes for ") + missing
                                           + QStringLiteral(": ")));
    }

    // Folders at any depth contribute their bare names, without their paths, and the result is
    // sorted with duplicates removed.
    void folderNamesBelowTheSortedFolder()
    {
        QCOMPARE(await(m_manager.listFolderNames(m_bookmark)), QStringList());

        // Travel occurs at two levels and is listed once. Nothing comes from .hidden, not even its
        // child X. " Spaced " loses its outer blanks, and "it's" is left out while its child Sub
        // is still found.
        for (const char *dir :
             {"Travel/2024", "Work/Travel", ".hidden/X", " Spaced /Inner", "it's/Sub", "alpha", "\u00c9mile"})
            QVERIFY(QDir().mkpath(inRoot(QString::fromUtf8(dir))));
        writeFile(inRoot(QStringLiteral("Work/file.txt")), "not a folder");
        // A link back up the tree is not followed.
        QCOMPARE(::symlink("..", QFile::encodeName(inRoot(QStringLiteral("Travel/up"))).constData()), 0);
        const int mark = TestSupport::sharedLogCount();

        // The order follows the character codes: digits, then capitals, then small letters, and
        // "É" last because it lies beyond ASCII. The link "up" is not listed either.
        QCOMPARE(await(m_manager.listFolderNames(m_bookmark)),
                 (QStringList{QStringLiteral("2024"), QStringLiteral("Inner"), QStringLiteral("Spaced"),
                              QStringLiteral("Sub"), QStringLiteral("Travel"), QStringLiteral("Work"),
                              QStringLiteral("alpha"), QStringLiteral("\u00c9mile")}));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("Found 8 unique folder names")));

        // A bookmark of something that is not a folder.
        const QString file = scratch(QStringLiteral("plain.txt"));
        writeFile(file, "x");
        // A bookmark can be made for a plain file as well, so it is the listing that has to refuse
        // a path that is no folder.
        const auto error =
            expectThrow<FileManagerError>([&] { await(m_manager.listFolderNames(Bookmark::create(fileUrl(file)))); });
        QCOMPARE(error.errorDescription(),
                 QStringLiteral("File access failed: Path is not a directory or does not exist: ") + file);
    }
};

// The guiless variant creates a QCoreApplication, so no display is needed. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSortedFileManager)
#include "test_sortedfilemanager.moc"
