// A copy killed before it finished leaves its hidden temporary file in the
// sorted folder; the next start (and the next batch start, in the folders it
// writes to) removes such files and nothing else. A clip and its transcript
// are committed together: a batch killed anywhere leaves nothing incomplete
// under a real name. Copies and batches are killed for real (SIGKILL) in
// helper processes, and the tidy of the next start runs in another, as after
// a restart.
#include "CategorizationTestSupport.h"

#include "categorization/CategorizationApply.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Bookmark.h"
#include "foundation/FileIOActor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using CategorizationTest::treeOf;
using TestSupport::await;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Helper: copies `source` into the folder `folder` below `root`, as a batch does.
int runCopy(const QString &source, const QString &root, const QString &folder)
{
    SortedFileManager manager;
    await(manager.copyFile(fileUrl(source), Bookmark::create(fileUrl(root)), {folder}, QStringLiteral("big"),
                           QStringLiteral("mov")));
    return 0;
}

// Helper: starts a batch of one clip into `folder` below `root`.
int runBatch(const QString &clip, const QString &root, const QString &folder)
{
    SortedFileManager manager;
    CategorizationOperation op;
    op.sourceURL = fileUrl(clip);
    op.relativePath = {folder};
    op.fileName = QStringLiteral("small");
    op.ext = QStringLiteral("mov");
    const ApplyCategorizationResult result =
        await(applyCategorizationOperations({op}, Bookmark::create(fileUrl(root)), &manager));
    return result.succeeded == 1 && result.errorCount == 0 ? 0 : 4;
}

// The clips and transcripts of the killed-batch test: each clip's bytes and
// text say which clip it is, so a copy can be checked against its source.
QByteArray clipBytes(int index)
{
    return QByteArray::number(index).rightJustified(8, '0').repeated(8 * 1024);
}

QString transcriptText(int index)
{
    return QStringLiteral("Transcript of clip %1: ").arg(index) + QStringLiteral("words, ").repeated(300);
}

QStringList batchFolder(int index)
{
    return {QStringLiteral("F%1").arg(index % 5)};
}

// Helper: applies `count` clips from `clips` into `root`, each with its
// transcript, as the review's apply does.
int runTranscribedBatch(const QString &clips, const QString &root, int count)
{
    SortedFileManager manager;
    QList<CategorizationOperation> operations;
    for (int i = 0; i < count; ++i) {
        CategorizationOperation op;
        op.sourceURL = fileUrl(clips + QStringLiteral("/clip%1.mov").arg(i));
        op.relativePath = batchFolder(i);
        op.fileName = QStringLiteral("clip%1").arg(i);
        op.ext = QStringLiteral("mov");
        op.transcription = transcriptText(i);
        operations.append(op);
    }
    const ApplyCategorizationResult result =
        await(applyCategorizationOperations(operations, Bookmark::create(fileUrl(root)), &manager));
    return result.succeeded == count && result.errorCount == 0 ? 0 : 4;
}

// Helper: the tidy of a start, over the whole sorted folder; prints what it
// found ("removed:" and "without:" lines).
int runStartTidy(const QString &root)
{
    const LeftoverSweep sweep = await(globalFileIO().removeLeftoverPartialsInTree(
        root, FileOps::processStartTime(), SortedFileManager::kSweepFolderBound, SortedFileManager::kSweepDepthBound));
    QTextStream out(stdout);
    for (const QString &path : sweep.removed)
        out << "removed:" << path << '\n';
    for (const QString &path : sweep.copiesWithoutTranscript)
        out << "without:" << path << '\n';
    for (const QString &path : sweep.transcriptsWithoutCopy)
        out << "orphan:" << path << '\n';
    if (sweep.truncated)
        out << "truncated\n";
    return 0;
}

QStringList startTidy(const QString &root)
{
    QProcess start;
    start.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start"), root});
    if (!start.waitForFinished(60000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0)
        return {QStringLiteral("<the start's tidy failed>")};
    return QString::fromUtf8(start.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList linesWith(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out.append(line.mid(prefix.size()));
    out.sort();
    return out;
}

int visibleFileCount(const QString &root)
{
    int count = 0;
    for (int folder = 0; folder < 5; ++folder)
        count += int(QDir(root + QStringLiteral("/F%1").arg(folder)).entryList(QDir::Files).size());
    return count;
}

// The name of a temporary file of a copy, as made in `folder`, once one appears.
QString waitForPartialIn(int inotify, const QString &folder, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            if (FileOps::isPartialFileName(name))
                return name;
        }
        pollfd p{inotify, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            [[maybe_unused]] const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        }
    }
    return QString();
}

} // namespace

class TestInterruptedCopies : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{CategorizationTest::scratchParent() + QStringLiteral("/interrupted-XXXXXX")};

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void nextBatchRemovesWhatAKilledCopyLeft()
    {
        const QString root = path(QStringLiteral("kill/sorted"));
        const QString target = root + QStringLiteral("/Trips");
        QVERIFY(QDir().mkpath(target));
        // A large source (sparse on disk, written in full by the copy), so the
        // copy is still under way when it is killed.
        const QString big = path(QStringLiteral("kill/big.mov"));
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(512) * 1024 * 1024));
        }
        // What the next batch must leave alone: the user's files, names that
        // only look like ours, a temporary file of a folder the batch does not
        // write to, and one a level deeper.
        const QStringList untouched = {QStringLiteral("Trips/keep.mov"),
                                       QStringLiteral("Trips/.quillmoor-notes.txt"),
                                       QStringLiteral("Trips/clip.partial"),
                                       QStringLiteral("Trips/.quillmoor-ABCDEFG.partial"),
                                       QStringLiteral("Trips/Deeper/.quillmoor-abc123.partial"),
                                       QStringLiteral("Other/.quillmoor-abc123.partial")};
        for (const QString &name : untouched)
            writeFile(root + QLatin1Char('/') + name, "user data");

        const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(inotify >= 0);
        const auto closeInotify = qScopeGuard([inotify] { ::close(inotify); });
        QVERIFY(::inotify_add_watch(inotify, QFile::encodeName(target).constData(), IN_CREATE) >= 0);

        QString partial;
        for (int attempt = 0; attempt < 3 && partial.isEmpty(); ++attempt) {
            QProcess copy;
            copy.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--copy"), big, root, QStringLiteral("Trips")});
            QVERIFY(copy.waitForStarted());
            partial = waitForPartialIn(inotify, target, 60000);
            ::kill(pid_t(copy.processId()), SIGKILL);
            QVERIFY(copy.waitForFinished(30000));
            QCOMPARE(copy.exitStatus(), QProcess::CrashExit);
            // Finished before the kill arrived: try again under another name.
            if (QFileInfo::exists(target + QStringLiteral("/big.mov"))) {
                QFile::remove(target + QStringLiteral("/big.mov"));
                partial.clear();
            }
        }
        QVERIFY2(!partial.isEmpty(), "no copy could be caught under way");
        QVERIFY(QFileInfo::exists(target + QLatin1Char('/') + partial));
        QVERIFY(QFileInfo(target + QLatin1Char('/') + partial).size() < QFileInfo(big).size());

        // The next run, started after the kill, begins a batch into that folder.
        QTest::qWait(50); // the next start's time falls after the partial copy's
        const QString small = path(QStringLiteral("kill/small.mov"));
        writeFile(small, "a small clip");
        QProcess batch;
        batch.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--batch"), small, root, QStringLiteral("Trips")});
        QVERIFY(batch.waitForFinished(120000));
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), 0);

        QStringList expected = untouched;
        expected << QStringLiteral("Other") << QStringLiteral("Trips") << QStringLiteral("Trips/Deeper")
                 << QStringLiteral("Trips/small.mov");
        expected.sort();
        QCOMPARE(treeOf(root), expected);
        for (const QString &name : untouched)
            QCOMPARE(readFile(root + QLatin1Char('/') + name), QByteArray("user data"));
    }

    // A batch of clips with transcripts killed at random points, each kill
    // followed by a start: no file under a real name is incomplete, no
    // transcript is without its copy, no temporary file is left, and a copy
    // without its transcript (the kill fell between the two renames) is named
    // by the start that found it. Each run applies the batch again (new
    // suffixes).
    void killedBatchesLeaveNothingHalfDone()
    {
        constexpr int kClips = 200;
        constexpr int kKills = 10;
        const QString clips = path(QStringLiteral("batch/clips"));
        const QString root = path(QStringLiteral("batch/sorted"));
        QVERIFY(QDir().mkpath(root));
        for (int i = 0; i < kClips; ++i)
            writeFile(clips + QStringLiteral("/clip%1.mov").arg(i), clipBytes(i));

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QStringList reportedWithout;
        for (int kill = 0; kill < kKills; ++kill) {
            // Killed once this run has given this many files their names.
            const int after = int(random.bounded(2 * kClips));
            const int baseline = visibleFileCount(root);
            QProcess batch;
            batch.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--transcribed-batch"), clips, root, QString::number(kClips)});
            QVERIFY(batch.waitForStarted());
            QElapsedTimer clock;
            clock.start();
            while (batch.state() == QProcess::Running && visibleFileCount(root) - baseline < after
                   && clock.elapsed() < 120000)
                QTest::qWait(1); // polls: killed once enough files are there
            // (A batch that ended first is not killed: its id may be gone.)
            if (const qint64 pid = batch.processId(); pid > 0 && batch.state() == QProcess::Running)
                ::kill(pid_t(pid), SIGKILL);
            QVERIFY(batch.waitForFinished(30000));
            // The start knows its own start time in clock ticks, rounded down,
            // and leaves files changed after it alone (a peer may be writing
            // them): a restart comes at least two ticks after the kill.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * 1000 / std::max(1L, ::sysconf(_SC_CLK_TCK)) + 1));

            const QStringList found = startTidy(root);
            QVERIFY2(!found.contains(QStringLiteral("<the start's tidy failed>")), qPrintable(QString::number(seed)));
            reportedWithout += linesWith(found, QStringLiteral("without:"));

            // What the start leaves: complete copies, each transcript beside its copy.
            const QRegularExpression pattern(QStringLiteral("^F\\d/clip(\\d+)(_\\d+)?\\.(mov|txt)$"));
            QStringList withoutTranscript;
            for (const QString &entry : treeOf(root)) {
                const QString context = QStringLiteral("seed %1, kill %2: %3").arg(seed).arg(kill).arg(entry);
                if (QFileInfo(root + QLatin1Char('/') + entry).isDir())
                    continue;
                const QRegularExpressionMatch match = pattern.match(entry);
                QVERIFY2(match.hasMatch(), qPrintable(context));
                const int index = match.captured(1).toInt();
                const QString full = root + QLatin1Char('/') + entry;
                const QString base = full.chopped(4);
                if (match.captured(3) == QLatin1String("mov")) {
                    QVERIFY2(readFile(full) == clipBytes(index), qPrintable(context));
                    if (!QFileInfo::exists(base + QStringLiteral(".txt")))
                        withoutTranscript.append(full);
                } else {
                    QVERIFY2(readFile(full) == transcriptText(index).toUtf8(), qPrintable(context));
                    QVERIFY2(QFileInfo::exists(base + QStringLiteral(".mov")), qPrintable(context));
                }
            }
            withoutTranscript.sort();
            for (const QString &copy : std::as_const(withoutTranscript))
                QVERIFY2(reportedWithout.contains(copy), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(copy)));
        }
        // The kills fell after something was done, not only before.
        QVERIFY2(visibleFileCount(root) > 0, qPrintable(QString::number(seed)));
    }

    // The start tidies every visible folder below the sorted folder, however
    // deep, and only there: hidden folders and links are not entered, user
    // files stay. A transcript that waited for its copy is named with the
    // copy; one that took its name before its copy did goes.
    void startTidiesTheWholeSortedFolder()
    {
        const QString root = path(QStringLiteral("start/sorted"));
        const QString outside = path(QStringLiteral("start/outside"));
        const QStringList leftovers = {QStringLiteral(".quillmoor-Abc123.partial"),
                                       QStringLiteral("Trips/2024/June/.quillmoor-Def456.partial"),
                                       QStringLiteral("Work/.quillmoor-Ghi789.partial")};
        const QStringList untouched = {
            QStringLiteral("Trips/2024/June/keep.mov"), QStringLiteral("Trips/notes.partial"),
            QStringLiteral(".hidden/.quillmoor-Jkl012.partial"), QStringLiteral("Work/clip.mov")};
        for (const QString &name : leftovers + untouched)
            writeFile(root + QLatin1Char('/') + name, "bytes");
        writeFile(outside + QStringLiteral("/.quillmoor-Mno345.partial"), "not ours to judge");
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(),
                           QFile::encodeName(root + QStringLiteral("/Linked")).constData()),
                 0);
        // The transcript of Work/clip.mov, still waiting for its name.
        const QByteArray waiting = QFile::encodeName(root + QStringLiteral("/Work/.quillmoor-Ghi789.partial"));
        if (::setxattr(waiting.constData(), FileOps::kTranscriptOfAttribute, "clip.mov", 8, 0) != 0)
            QSKIP("the scratch file system keeps no user extended attributes");
        // Transcripts that took their names while their commit was not
        // complete: one whose copy never came, one whose copy is there; and
        // one the user wrote.
        writeFile(root + QStringLiteral("/Trips/orphan.txt"), "words");
        writeFile(root + QStringLiteral("/Trips/2024/June/keep.txt"), "words");
        writeFile(root + QStringLiteral("/Trips/mine.txt"), "the user's");
        QCOMPARE(::setxattr(QFile::encodeName(root + QStringLiteral("/Trips/orphan.txt")).constData(),
                            FileOps::kTranscriptOfAttribute, "orphan.mov", 10, 0),
                 0);
        QCOMPARE(::setxattr(QFile::encodeName(root + QStringLiteral("/Trips/2024/June/keep.txt")).constData(),
                            FileOps::kTranscriptOfAttribute, "keep.mov", 8, 0),
                 0);

        QTest::qWait(20); // the start comes after these files were made
        const QStringList found = startTidy(root);
        QStringList expectedRemoved;
        for (const QString &name : leftovers)
            expectedRemoved.append(root + QLatin1Char('/') + name);
        expectedRemoved.sort();
        QCOMPARE(linesWith(found, QStringLiteral("removed:")), expectedRemoved);
        QCOMPARE(linesWith(found, QStringLiteral("without:")), QStringList{root + QStringLiteral("/Work/clip.mov")});
        QCOMPARE(linesWith(found, QStringLiteral("orphan:")), QStringList{root + QStringLiteral("/Trips/orphan.txt")});
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Trips/orphan.txt")));
        QCOMPARE(readFile(root + QStringLiteral("/Trips/2024/June/keep.txt")), QByteArray("words"));
        QVERIFY(::getxattr(QFile::encodeName(root + QStringLiteral("/Trips/2024/June/keep.txt")).constData(),
                           FileOps::kTranscriptOfAttribute, nullptr, 0)
                < 0);
        QCOMPARE(readFile(root + QStringLiteral("/Trips/mine.txt")), QByteArray("the user's"));
        QVERIFY(!found.contains(QStringLiteral("truncated")));
        for (const QString &name : untouched)
            QCOMPARE(readFile(root + QLatin1Char('/') + name), QByteArray("bytes"));
        QCOMPARE(readFile(outside + QStringLiteral("/.quillmoor-Mno345.partial")), QByteArray("not ours to judge"));
    }

    // This run's own temporary files (a copy may be under way) are newer than
    // its start and stay; a folder behind a link is not entered.
    void temporaryFilesOfThisRunStay()
    {
        const QString root = path(QStringLiteral("own/sorted"));
        const QString outside = path(QStringLiteral("own/outside"));
        writeFile(root + QStringLiteral("/Trips/.quillmoor-Abc123.partial"), "in progress");
        writeFile(outside + QStringLiteral("/.quillmoor-Abc123.partial"), "not ours to judge");
        // As old as can be, but behind a link.
        const struct timespec old[2] = {{0, 0}, {0, 0}};
        QCOMPARE(::utimensat(AT_FDCWD,
                             QFile::encodeName(outside + QStringLiteral("/.quillmoor-Abc123.partial")).constData(), old,
                             0),
                 0);
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(),
                           QFile::encodeName(root + QStringLiteral("/Linked")).constData()),
                 0);

        SortedFileManager manager;
        await(manager.removeLeftoverTemporaryFiles(
            Bookmark::create(fileUrl(root)),
            {{QStringLiteral("Trips")}, {QStringLiteral("Linked")}, {QStringLiteral("Missing")}}));
        QCOMPARE(readFile(root + QStringLiteral("/Trips/.quillmoor-Abc123.partial")), QByteArray("in progress"));
        QCOMPARE(readFile(outside + QStringLiteral("/.quillmoor-Abc123.partial")), QByteArray("not ours to judge"));
        QVERIFY(FileOps::processStartTime() <= QDateTime::currentDateTimeUtc());
        QVERIFY(FileOps::processStartTime() > QDateTime::currentDateTimeUtc().addSecs(-3600));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--copy"))
        return runCopy(args.at(2), args.at(3), args.at(4));
    if (args.size() == 5 && args.at(1) == QLatin1String("--batch"))
        return runBatch(args.at(2), args.at(3), args.at(4));
    if (args.size() == 5 && args.at(1) == QLatin1String("--transcribed-batch"))
        return runTranscribedBatch(args.at(2), args.at(3), args.at(4).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("--start"))
        return runStartTidy(args.at(2));
    TestInterruptedCopies test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_interruptedcopies.moc"
