// The sorted-folder operations beside the system tools doing the same work:
// scanFolderInfos against `find` over one tree of 10,000 folders,
// SortedFileManager::copyFile against `cp` and against `cp` followed by
// `sync -d` of the copy on one 200 MB clip (our copies are on the disk before
// they take their name; goal: at most 1.1 times `cp` + `sync`), and a batch
// of 20 clips of 200 MB through applyCategorizationOperations against `cp`
// of the same files followed by one `sync` of them all (goal: at most 1.2
// times). The 20 clips are links to one file, so every side reads them from
// the page cache and the disk's writing is what is measured.
#include "BenchRatios.h"
#include "BenchScratch.h"
#include "categorization/CategorizationApply.h"
#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cstdlib>
#include <unistd.h>

namespace {

// Fixtures are built under the scratch folder and kept for later calls: a tree of folders, one
// large random clip and hard links to it. Each copy benchmark clears its targets with the
// benchmark's clock paused, times the work with a second timer of its own, and hands the summed
// seconds to recordBenchSeconds under a name. The shell commands share runCommand for this, while
// the copies through SortedFileManager carry the same loop themselves. main runs whatever is
// registered and then prints ratios between the recorded names, so a name must be spelled alike in
// both places and the ratios must come last.
constexpr int kTopFolders = 100;
constexpr int kSubfoldersEach = 99; // 100 + 100 × 99 = 10,000 folders
// 209,715,200 bytes. The 64-bit type matters: 20 clips make 4,194,304,000 bytes, which a 32-bit
// int cannot hold.
constexpr qint64 kClipSize = 200LL * 1024 * 1024;
constexpr int kBatchClips = 20;

// A sorted folder of 10,000 folders; every tenth top folder has a description.
QString folderTree()
{
    // Kept for the life of the process, so the second benchmark that asks gets the path without
    // touching the disk.
    static QString root;
    if (!root.isEmpty())
        return root;
    root = benchScratch() + QStringLiteral("/tree-10000");
    // The marker is written after everything else, so its presence means an earlier run finished
    // the tree. Without it, whatever is there is removed and built anew, which keeps a half-built
    // tree from being measured.
    const QString done = root + QStringLiteral("/.complete");
    if (QFile::exists(done))
        return root;
    QDir(root).removeRecursively();
    for (int i = 0; i < kTopFolders; ++i) {
        const QString top = root + QStringLiteral("/Topic %1").arg(i);
        // mkpath also creates the missing parents, so the topic folder itself comes into being
        // with its first subfolder and the description below has a place to go.
        for (int j = 0; j < kSubfoldersEach; ++j)
            QDir().mkpath(top + QStringLiteral("/Sub %1").arg(j));
        if (i % 10 == 0) {
            QFile f(top + QStringLiteral("/quillmoor.txt"));
            f.open(QIODevice::WriteOnly);
            f.write("Clips about topic " + QByteArray::number(i));
        }
    }
    QFile(done).open(QIODevice::WriteOnly);
    return root;
}

QString sourceClip()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = benchScratch() + QStringLiteral("/source-200MB.bin");
    QFile f(path);
    // An existing clip is reused only at the exact size; one cut short by an interrupted run is
    // written again from the start.
    if (f.exists() && f.size() == kClipSize)
        return path;
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Left uninitialised because fillRange overwrites all of it: 1,048,576 bytes are 262,144
    // values of 4 bytes. The clip size is a whole number of such chunks, 200, so the loop ends on
    // exactly kClipSize. A clip size that is not a multiple of 1 MiB would overshoot, and the size
    // check above would then rebuild the clip in every process.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < kClipSize; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        f.write(chunk);
    }
    return path;
}

void BM_scanFolderInfos(benchmark::State &state)
{
    // Asking for the tree here, ahead of the loop, keeps building it out of the measurement.
    const QUrl root = QUrl::fromLocalFile(folderTree());
    const OutputFolderUtils utils;
    qsizetype found = 0;
    for (auto _ : state)
        found = blockingWait(utils.scanFolderInfos(root)).size();
    // 100 × (1 + 99) = 10,000: the topics and their subfolders, without the root. A scan that
    // missed or repeated folders would otherwise pass as a faster or slower one.
    if (found != kTopFolders * (1 + kSubfoldersEach))
        state.SkipWithError("unexpected folder count");
    state.counters["folders"] = double(found);
}

void BM_find(benchmark::State &state)
{
    // The quotes hold the path together in the shell if it contains spaces. The time includes
    // starting the shell and `find`, as std::system waits for both.
    const QByteArray command = QStringLiteral("find '%1' -type d > /dev/null").arg(folderTree()).toLocal8Bit();
    for (auto _ : state) {
        if (std::system(command.constData()) != 0)
            state.SkipWithError("find failed");
    }
}

void BM_copyFile(benchmark::State &state)
{
    const QString source = sourceClip();
    const QString sorted = benchScratch() + QStringLiteral("/sorted");
    QDir().mkpath(sorted);
    const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(sorted));
    const QString target = sorted + QStringLiteral("/Bench/clip.mov");
    SortedFileManager manager;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy has to find its name free, because the check after it accepts only this exact
        // path. Deleting happens while the clock is paused and before the second timer starts, so
        // neither counts it.
        QFile::remove(target);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // blockingWait returns once the task has its result, so the timer covers the whole copy
        // and not just its launch.
        const QString path =
            blockingWait(manager.copyFile(QUrl::fromLocalFile(source), bookmark, {QStringLiteral("Bench")},
                                          QStringLiteral("clip"), QStringLiteral("mov")));
        // Summed over the iterations of one repetition; with Iterations(2) the value recorded
        // below stands for two copies.
        seconds += timer.nsecsElapsed() / 1e9;
        if (path != target)
            state.SkipWithError("copied under another name");
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * kClipSize);
    recordBenchSeconds(state, QStringLiteral("copyFile"), seconds);
}

// Runs `command` once per iteration after removing `targets`; times the command.
void runCommand(benchmark::State &state, const QString &command, const QStringList &targets, const QString &name,
                qint64 bytes)
{
    // Encoded once before the loop, so that only the command itself falls between the timer's
    // start and its reading.
    const QByteArray text = command.toLocal8Bit();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // With the old targets gone, each `cp` creates its files afresh instead of overwriting the
        // blocks of the previous round.
        for (const QString &target : targets)
            QFile::remove(target);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // Zero means that the shell ran and the whole command succeeded. In a `cp … && sync …`
        // chain a failed `cp` skips the sync and its status ends up here.
        if (std::system(text.constData()) != 0)
            state.SkipWithError("the command failed");
        seconds += timer.nsecsElapsed() / 1e9;
    }
    // The last round's copies would otherwise stay on the disk, up to 4 GB for a batch.
    for (const QString &target : targets)
        QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * bytes);
    recordBenchSeconds(state, name, seconds);
}

void BM_cp(benchmark::State &state)
{
    const QString target = benchScratch() + QStringLiteral("/sorted-cp.mov");
    // sourceClip() is evaluated while the arguments are put together, so writing the clip, if it
    // is still needed, happens before any timer runs.
    runCommand(state, QStringLiteral("cp --preserve=timestamps '%1' '%2'").arg(sourceClip(), target), {target},
               QStringLiteral("cp"), kClipSize);
}

void BM_cp_sync(benchmark::State &state)
{
    const QString target = benchScratch() + QStringLiteral("/sorted-cp.mov");
    // The two-argument form of arg fills in both places of %2 in one pass. The sync is part of the
    // timed command, so the figure includes the wait for the copy's data to reach the disk.
    runCommand(state, QStringLiteral("cp --preserve=timestamps '%1' '%2' && sync -d '%2'").arg(sourceClip(), target),
               {target}, QStringLiteral("cp+sync"), kClipSize);
}

// The batch's clips: links to the one source clip under 20 names.
QStringList batchClips()
{
    static QStringList clips;
    if (!clips.isEmpty())
        return clips;
    const QString folder = benchScratch() + QStringLiteral("/batch-in");
    QDir().mkpath(folder);
    for (int i = 0; i < kBatchClips; ++i) {
        // Two digits padded with zeros: clip-00.mov to clip-19.mov.
        const QString clip = folder + QStringLiteral("/clip-%1.mov").arg(i, 2, 10, QLatin1Char('0'));
        // link() fails if the name already exists, so links from an earlier run have to go first.
        // Only the name is removed; the source clip keeps its data. Hard links also need one file
        // system, which holds because both folders lie under the scratch folder.
        QFile::remove(clip);
        // A hard link: a copy refuses a source that is a symbolic link.
        if (::link(QFile::encodeName(sourceClip()).constData(), QFile::encodeName(clip).constData()) != 0)
            return {};
        clips << clip;
    }
    return clips;
}

void BM_applyBatch(benchmark::State &state)
{
    const QStringList clips = batchClips();
    const QString sorted = benchScratch() + QStringLiteral("/sorted");
    const QString folder = sorted + QStringLiteral("/Batch");
    QDir().mkpath(folder);
    const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(sorted));
    QList<CategorizationOperation> operations;
    for (const QString &clip : clips) {
        CategorizationOperation op = CategorizationOperation::preview(
            QUrl::fromLocalFile(clip), QDateTime::currentDateTime(), {}, QString(), std::nullopt, std::nullopt);
        // Target folder, name and extension are set by hand, so clip-00.mov is to arrive as
        // Batch/clip-00.mov, the same base name that the one-after-another benchmark passes to
        // copyFile.
        op.relativePath = {QStringLiteral("Batch")};
        op.fileName = QFileInfo(clip).completeBaseName();
        op.ext = QStringLiteral("mov");
        operations << op;
    }
    SortedFileManager manager;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round starts with an empty target folder, so no clip meets a file of its own name
        // from the round before or from the other benchmark that uses this folder.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const ApplyCategorizationResult result =
            blockingWait(applyCategorizationOperations(operations, bookmark, &manager));
        seconds += timer.nsecsElapsed() / 1e9;
        // All 20 must succeed; a batch that copied 19 would look faster than it is.
        if (result.succeeded != kBatchClips)
            state.SkipWithError("a clip was not copied");
    }
    QDir(folder).removeRecursively();
    state.SetBytesProcessed(state.iterations() * kBatchClips * kClipSize);
    recordBenchSeconds(state, QStringLiteral("applyBatch"), seconds);
}

// The same 20 copies one after another, each waiting for its own flush (how
// a batch copied before its clips were copied ahead).
void BM_copyBatchInTurn(benchmark::State &state)
{
    const QStringList clips = batchClips();
    const QString sorted = benchScratch() + QStringLiteral("/sorted");
    const QString folder = sorted + QStringLiteral("/Batch");
    QDir().mkpath(folder);
    const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(sorted));
    SortedFileManager manager;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The next copy starts only when blockingWait has returned from the previous one, so no
        // two clips are ever under way together.
        for (const QString &clip : clips)
            blockingWait(manager.copyFile(QUrl::fromLocalFile(clip), bookmark, {QStringLiteral("Batch")},
                                          QFileInfo(clip).completeBaseName(), QStringLiteral("mov")));
        seconds += timer.nsecsElapsed() / 1e9;
    }
    QDir(folder).removeRecursively();
    state.SetBytesProcessed(state.iterations() * kBatchClips * kClipSize);
    recordBenchSeconds(state, QStringLiteral("copyBatchInTurn"), seconds);
}

// Builds one command line for the whole batch: `cp` with all the sources and the folder last,
// then, if asked, a single `sync -d` naming all the copies. runCommand gets the same list of
// copies to delete between rounds.
void runCpBatch(benchmark::State &state, bool sync)
{
    const QStringList clips = batchClips();
    const QString folder = benchScratch() + QStringLiteral("/batch-cp");
    QDir().mkpath(folder);
    QString command = QStringLiteral("cp --preserve=timestamps");
    QString syncCommand = QStringLiteral(" && sync -d");
    QStringList targets;
    for (const QString &clip : clips) {
        // `cp` into a folder keeps the file names, so the path of each copy is known before it
        // exists.
        const QString target = folder + QLatin1Char('/') + QFileInfo(clip).fileName();
        command += QStringLiteral(" '%1'").arg(clip);
        syncCommand += QStringLiteral(" '%1'").arg(target);
        targets << target;
    }
    command += QStringLiteral(" '%1'").arg(folder);
    if (sync)
        command += syncCommand;
    runCommand(state, command, targets, sync ? QStringLiteral("cp batch+sync") : QStringLiteral("cp batch"),
               kBatchClips * kClipSize);
}

void BM_cpBatch(benchmark::State &state)
{
    runCpBatch(state, false);
}

void BM_cpBatch_sync(benchmark::State &state)
{
    runCpBatch(state, true);
}

} // namespace

// Real time is what counts throughout, since the work of a child process or a wait for the disk
// does not show in this process's CPU time. These two leave the number of iterations to the
// library.
BENCHMARK(BM_scanFolderInfos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two copies in each of four repetitions, 8 in all. The copies to compare use the same counts, so
// their recorded sums cover equal work.
BENCHMARK(BM_copyFile)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_cp_sync)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(4)->UseRealTime();
// One batch already writes about 4 GB, so a single iteration is enough for each of the three
// repetitions; that makes 60 clips per benchmark.
BENCHMARK(BM_applyBatch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_copyBatchInTurn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_cpBatch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_cpBatch_sync)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

int main(int argc, char **argv)
{
    // The tasks resume through the event loop.
    QCoreApplication app(argc, argv);
    std::vector<char *> args = withInterleaving(argc, argv);
    // The last element is not counted as an argument. argv points into the vector from here on, so
    // args has to live until the benchmarks are done.
    argc = int(args.size()) - 1;
    argv = args.data();
    // Initialize takes out the flags it knows and lowers argc, so whatever is left over is a
    // mistyped argument and ends the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("load before: %s\n", qPrintable(loadAverage()));
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    printRatio(QStringLiteral("copyFile"), QStringLiteral("cp"));
    // The third argument is the goal for the ratio; the lines without one are printed for
    // comparison only.
    printRatio(QStringLiteral("copyFile"), QStringLiteral("cp+sync"), 1.1);
    printRatio(QStringLiteral("applyBatch"), QStringLiteral("cp batch"));
    printRatio(QStringLiteral("applyBatch"), QStringLiteral("cp batch+sync"), 1.2);
    printRatio(QStringLiteral("copyBatchInTurn"), QStringLiteral("cp batch+sync"));
    benchmark::Shutdown();
    return 0;
}
