/*
 * Builds small directory trees on disk and checks what the folder scan reports about them: which
 * folders, in which order, and with which description text. init() gives each test a new scratch
 * directory and cleanup() deletes it, so tests share no files. A test usually creates folders with
 * mkdirs(), adds files, links or a pipe, awaits scanFolderInfos on the root, and then reads the
 * result through foldersOf() or descriptionOf(). Where skipping or cutting should be logged, a
 * mark taken before the scan limits the comparison to the lines that follow it. Listing direct
 * subfolders and the JSON form of a result are tested separately.
 */
#include "CategorizationTestSupport.h"

#include "categorization/OutputFolderUtils.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::await;
using TestSupport::writeFile;

namespace {

// Keeps the order of the scan, which the depth-first test depends on.
QStringList foldersOf(const QList<FolderInfo> &infos)
{
    QStringList out;
    for (const FolderInfo &info : infos)
        out << info.folder;
    return out;
}

// A folder missing from the result gives a marker instead of an empty string; otherwise a
// comparison with QString() would pass for a folder that was never listed.
QString descriptionOf(const QList<FolderInfo> &infos, const QString &folder)
{
    for (const FolderInfo &info : infos) {
        if (info.folder == folder)
            return info.description;
    }
    return QStringLiteral("<absent>");
}

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_scratch;
    // The scanned folder lies one level below the scratch directory, so a test can place files
    // outside the scan that are still deleted with it.
    QString m_root;
    // QTest runs all tests on one object, so unlike the scratch directory this instance is not
    // renewed between tests.
    OutputFolderUtils m_utils;

    QString inRoot(const QString &name) const { return m_root + QLatin1Char('/') + name; }
    // Missing parents are created too: "A/B/C" alone also makes A and A/B.
    void mkdirs(std::initializer_list<const char *> dirs)
    {
        for (const char *d : dirs)
            QVERIFY(QDir().mkpath(inRoot(QString::fromUtf8(d))));
    }

private slots:
    void init()
    {
        m_scratch =
            std::make_unique<QTemporaryDir>(CategorizationTest::scratchParent() + QStringLiteral("/scan-XXXXXX"));
        m_root = m_scratch->filePath(QStringLiteral("sorted"));
        QVERIFY(QDir().mkpath(m_root));
    }

    // Destroying the QTemporaryDir deletes the tree, and QTest calls this after a failed test as
    // well.
    void cleanup() { m_scratch.reset(); }

    // A folder that does not exist gives the same empty list as an empty one, not an exception.
    void emptyFolderGivesNothing()
    {
        QCOMPARE(await(m_utils.scanFolderInfos(QUrl::fromLocalFile(m_root))), QList<FolderInfo>());
        QCOMPARE(await(m_utils.scanFolderInfos(QUrl::fromLocalFile(inRoot(QStringLiteral("missing"))))),
                 QList<FolderInfo>());
    }

    void foldersComeDepthFirstWithoutHiddenOnes()
    {
        // The folders inside .git and .cache have visible names, so their absence below shows that
        // hidden folders are not entered, not merely left out.
        mkdirs({"A/B/C", "A/D", "E", "E/.git/objects", ".cache/F", "G H"});
        writeFile(inRoot(QStringLiteral("A/clip.mov")), "not a folder");
        // Links, including one back up the tree, are neither listed nor entered.
        QCOMPARE(::symlink("..", QFile::encodeName(inRoot(QStringLiteral("A/B/loop"))).constData()), 0);
        // The first link resolves to A, since its target is relative to A/B, and this one to the
        // root; following either would make the tree endless.
        QCOMPARE(::symlink(QFile::encodeName(m_root).constData(),
                           QFile::encodeName(inRoot(QStringLiteral("E/root"))).constData()),
                 0);

        const QStringList folders = foldersOf(await(m_utils.scanFolderInfos(QUrl::fromLocalFile(m_root))));

        // Sorting a copy checks which folders were found without fixing the order of siblings; the
        // unsorted list is used for the order checks.
        QStringList sorted = folders;
        sorted.sort();
        QCOMPARE(sorted,
                 (QStringList{QStringLiteral("A"), QStringLiteral("A/B"), QStringLiteral("A/B/C"),
                              QStringLiteral("A/D"), QStringLiteral("E"), QStringLiteral("G H")}));
        // Each folder precedes its subtree, and a subtree is never split by a sibling.
        for (const QString &folder : folders) {
            const qsizetype at = folders.indexOf(folder);
            // Ends up as the index of the last descendant; for a folder without any it stays at
            // its own index, and the loop below does nothing.
            qsizetype last = at;
            for (qsizetype i = 0; i < folders.size(); ++i) {
                // The slash keeps a sibling that merely begins with the same letters from counting
                // as a descendant.
                if (folders[i].startsWith(folder + QLatin1Char('/'))) {
                    QVERIFY2(i > at, qPrintable(folders[i] + QStringLiteral(" before ") + folder));
                    last = std::max(last, i);
                }
            }
            // Everything from the folder to its last descendant must belong to it. With A, A/B,
            // A/B/C, A/D, E the range for A is 1 to 3 and passes; with A, E, A/B it is 1 to 2, and
            // E at 1 fails.
            for (qsizetype i = at + 1; i <= last; ++i)
                QVERIFY2(folders[i].startsWith(folder + QLatin1Char('/')), qPrintable(folders.join(QLatin1Char(','))));
        }

        // The same entries for a root written with a trailing slash.
        QCOMPARE(foldersOf(await(m_utils.scanFolderInfos(QUrl::fromLocalFile(m_root + QLatin1Char('/'))))), folders);

        // collectFolderURLs starts with the folder itself.
        const QList<QUrl> urls = OutputFolderUtils::collectFolderURLs(QUrl::fromLocalFile(inRoot(QStringLiteral("A"))),
                                                                      QUrl::fromLocalFile(m_root));
        // A itself, A/B, A/B/C and A/D; the clip and the link inside A add nothing.
        QCOMPARE(urls.size(), 4);
        QCOMPARE(urls.first(), QUrl::fromLocalFile(inRoot(QStringLiteral("A"))));
    }

    void descriptionsAreReadAndCut()
    {
        // The last entry makes a directory that bears the description's file name: it must be
        // listed as a folder and not be read as its parent's description.
        mkdirs({"Upper", "Upper/Deeper", "Exact", "Long", "Binary", "None", "DirNamed/quillmoor.txt"});
        // The file name is matched whatever its case, and the final newline of the text is kept.
        writeFile(inRoot(QStringLiteral("Upper/QUILLMOOR.TXT")), "Family trips\n");
        writeFile(inRoot(QStringLiteral("Upper/Deeper/quillmoor.txt")), "Only the deeper folder");
        // 512 user-perceived characters, each of two code points.
        const QString grapheme = QStringLiteral("e\u0301");
        // Becomes 1024 UTF-16 units for 512 characters, so a limit counted in units or code points
        // would wrongly cut it in half.
        QString exact;
        for (int i = 0; i < 512; ++i)
            exact += grapheme;
        writeFile(inRoot(QStringLiteral("Exact/quillmoor.txt")), exact.toUtf8());
        writeFile(inRoot(QStringLiteral("Long/Quillmoor.txt")),
                  (exact + QStringLiteral("\U0001F1E9\U0001F1EA")).toUtf8());
        // The bytes 0xff and 0xfe never occur in UTF-8. The whole description is then dropped,
        // with no readable part kept.
        writeFile(inRoot(QStringLiteral("Binary/quillmoor.txt")), QByteArray("ok \xff\xfe bad", 10));
        writeFile(inRoot(QStringLiteral("None/notes.txt")), "not a description");
        const int mark = TestSupport::sharedLogCount();

        const QList<FolderInfo> infos = await(m_utils.scanFolderInfos(QUrl::fromLocalFile(m_root)));

        QCOMPARE(descriptionOf(infos, QStringLiteral("Upper")), QStringLiteral("Family trips\n"));
        QCOMPARE(descriptionOf(infos, QStringLiteral("Upper/Deeper")), QStringLiteral("Only the deeper folder"));
        QCOMPARE(descriptionOf(infos, QStringLiteral("Exact")), exact);
        // The flag appended to this file is a single 513th character made of two code points, so
        // the cut removes both and leaves exactly the first 512.
        QCOMPARE(descriptionOf(infos, QStringLiteral("Long")), exact);
        QCOMPARE(descriptionOf(infos, QStringLiteral("Binary")), QString());
        QCOMPARE(descriptionOf(infos, QStringLiteral("None")), QString());
        QCOMPARE(descriptionOf(infos, QStringLiteral("DirNamed")), QString());
        QCOMPARE(descriptionOf(infos, QStringLiteral("DirNamed/quillmoor.txt")), QString());

        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // Comparing the whole list also shows that the text of exactly 512 characters, the
        // undecodable file and the directory named like a description log nothing here.
        QCOMPARE(lines,
                 QStringList{QStringLiteral("The folder description \"") + inRoot(QStringLiteral("Long/Quillmoor.txt"))
                             + QStringLiteral("\" is too long, truncating to 512 characters.")});

        QCOMPARE(await(OutputFolderUtils::readFolderDescription(QUrl::fromLocalFile(inRoot(QStringLiteral("Upper"))))),
                 QStringLiteral("Family trips\n"));
        QCOMPARE(await(OutputFolderUtils::readFolderDescription(QUrl::fromLocalFile(inRoot(QStringLiteral("gone"))))),
                 QString());
    }

    // Only a regular file reached without a link is a description, and only
    // its first 64 KiB count: a link would send any file the user can read to
    // the backend, a pipe would hold the scan for ever, a huge file costs
    // time and memory for 512 characters.
    void descriptionsAreSmallRegularFilesOnly()
    {
        mkdirs({"Linked", "Pipe", "Huge", "Split"});
        // Lies outside the scanned root, so its text could reach a result only through the link.
        const QString secret = m_scratch->filePath(QStringLiteral("secret.txt"));
        writeFile(secret, "a private note");
        QCOMPARE(::symlink(QFile::encodeName(secret).constData(),
                           QFile::encodeName(inRoot(QStringLiteral("Linked/quillmoor.txt"))).constData()),
                 0);
        const QByteArray pipe = QFile::encodeName(inRoot(QStringLiteral("Pipe/quillmoor.txt")));
        // Opening a pipe for reading normally blocks until a writer opens it, which is how a
        // careless scan would hang.
        QCOMPARE(::mkfifo(pipe.constData(), 0644), 0);
        // Text that is fine at the start and not UTF-8 past 64 KiB.
        writeFile(inRoot(QStringLiteral("Huge/quillmoor.txt")),
                  "Beach trips " + QByteArray(70 * 1024, 'a') + QByteArray("\xff\xfe", 2) + QByteArray(1024, 'b'));
        // The 64 KiB end falls inside a two-byte character.
        writeFile(inRoot(QStringLiteral("Split/quillmoor.txt")), QByteArray(64 * 1024 - 1, 'c') + "\xc3\xa9" + "more");
        // Should the scan wait on the pipe, a writer comes by and ends it.
        QTimer unblock;
        unblock.setSingleShot(true);
        QObject::connect(&unblock, &QTimer::timeout, [pipe] {
            // With O_NONBLOCK the open fails at once when nobody is reading, so this handler
            // cannot hang itself.
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t w = ::write(fd, "from the pipe", 13);
                ::close(fd);
            }
        });
        unblock.start(10000);
        const int mark = TestSupport::sharedLogCount();

        const QList<FolderInfo> infos = await(m_utils.scanFolderInfos(QUrl::fromLocalFile(m_root)));

        // A single-shot timer turns inactive once it fires, so this proves that the scan ended
        // within 10 seconds without help from the writer.
        QVERIFY(unblock.isActive());
        QCOMPARE(descriptionOf(infos, QStringLiteral("Linked")), QString());
        QCOMPARE(descriptionOf(infos, QStringLiteral("Pipe")), QString());
        // The invalid bytes start at offset 12 + 70 * 1024 = 71692, beyond the 65536 that count.
        // Had they been decoded, the description would be empty, as for the binary file in the
        // test above.
        const QString huge = descriptionOf(infos, QStringLiteral("Huge"));
        QVERIFY2(huge.startsWith(QStringLiteral("Beach trips aaa")), qPrintable(huge.left(40)));
        QCOMPARE(huge.size(), OutputFolderUtils::kMaxDescriptionLength);
        // Of the two-byte character only the first byte, at offset 65535, falls within the limit.
        // That broken end must not make the text count as invalid UTF-8.
        QCOMPARE(descriptionOf(infos, QStringLiteral("Split")), QString(512, QLatin1Char('c')));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        for (const char *folder : {"Linked", "Pipe"}) {
            // Looks for each line instead of comparing the whole log, because this test does not
            // fix the order of folders or what the two long files log.
            QVERIFY2(lines.contains(QStringLiteral("Skipping the folder description \"")
                                    + inRoot(QString::fromLatin1(folder) + QStringLiteral("/quillmoor.txt"))
                                    + QStringLiteral("\": it is not a regular file")),
                     qPrintable(lines.join(QLatin1Char('\n'))));
        }

        // One folder's description on its own follows the same rules.
        QCOMPARE(await(OutputFolderUtils::readFolderDescription(QUrl::fromLocalFile(inRoot(QStringLiteral("Linked"))))),
                 QString());
        QCOMPARE(await(OutputFolderUtils::readFolderDescription(QUrl::fromLocalFile(inRoot(QStringLiteral("Pipe"))))),
                 QString());
        // Checked again because the two direct reads above could have waited on the pipe as well.
        QVERIFY(unblock.isActive());
    }

    void subfoldersAreTheVisibleDirectOnes()
    {
        // Visible/Child shows that only the first level is listed.
        mkdirs({"Visible/Child", ".hidden"});
        writeFile(inRoot(QStringLiteral("file.mov")), "x");
        // The relative target makes this a valid link to a real folder, so it is left out for
        // being a link, not for being broken.
        QCOMPARE(::symlink("Visible", QFile::encodeName(inRoot(QStringLiteral("link"))).constData()), 0);
        QCOMPARE(listSubfolders(QUrl::fromLocalFile(m_root)),
                 QList<QUrl>{QUrl::fromLocalFile(inRoot(QStringLiteral("Visible")))});
        QCOMPARE(listSubfolders(QUrl::fromLocalFile(inRoot(QStringLiteral("missing")))), QList<QUrl>());
    }

    void folderInfoJson()
    {
        const FolderInfo info{QStringLiteral("Travel/2024"), QStringLiteral("Trips")};
        QCOMPARE(FolderInfo::fromJson(info.toJson()), std::optional<FolderInfo>(info));
        // An object without a description is rejected as a whole; no empty description is filled
        // in.
        const auto parsed = QJsonDocument::fromJson(R"({"folder":"A"})").object();
        QCOMPARE(FolderInfo::fromJson(parsed), std::nullopt);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folderscan.moc"
