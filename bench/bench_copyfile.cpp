// copyFile against `cp`, and against `cp` followed by `sync -d` of the copy (our
// copies are on the disk before they take their name), on the same 200 MB file.
// Goal: at most 1.1 times `cp` + `sync`.
#include "BenchRatios.h"
#include "BenchScratch.h"
#include "foundation/FileIOActor.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cstdlib>

namespace {

// Times FileOps::copyFileNoReplace beside a shell cp, with and without a sync, on one source file
// kept in the scratch folder. sourceFile makes that file at most once a run; each benchmark adds
// up its own seconds and hands them to recordBenchSeconds under a label. After the run main asks
// printRatio for pairs of labels, so a label changed in one place must change in the other.
QString sourceFile()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = benchScratch() + QStringLiteral("/source-200MB.bin");
    QFile f(path);
    // A file left by an earlier run is reused only at the full 209,715,200 bytes, so one cut short
    // is written again.
    if (f.exists() && f.size() == 200LL * 1024 * 1024)
        return path;
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < 200; ++i) {
        // Random bytes keep a compressing file system from making the copy look cheaper than it
        // is.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        f.write(chunk);
    }
    return path;
}

void BM_copyFile(benchmark::State &state)
{
    const QString source = sourceFile();
    const QString target = benchScratch() + QStringLiteral("/copy-ours.bin");
    double seconds = 0;
    for (auto _ : state) {
        // Removing the old copy before the timer starts keeps the deletion out of the recorded
        // seconds.
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        FileOps::copyFileNoReplace(source, target);
        seconds += timer.nsecsElapsed() / 1e9;
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * 200LL * 1024 * 1024);
    recordBenchSeconds(state, QStringLiteral("copyFile"), seconds);
}

void runCp(benchmark::State &state, bool sync)
{
    const QString source = sourceFile();
    const QString target = benchScratch() + QStringLiteral("/copy-cp.bin");
    QString text = QStringLiteral("cp --preserve=timestamps '%1' '%2'").arg(source, target);
    // With && the sync runs only after a successful cp, and a failure of either gives a nonzero
    // status.
    if (sync)
        text += QStringLiteral(" && sync -d '%1'").arg(target);
    const QByteArray command = text.toLocal8Bit();
    double seconds = 0;
    for (auto _ : state) {
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.constData()) != 0)
            state.SkipWithError("cp failed");
        seconds += timer.nsecsElapsed() / 1e9;
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * 200LL * 1024 * 1024);
    recordBenchSeconds(state, sync ? QStringLiteral("cp+sync") : QStringLiteral("cp"), seconds);
}

void BM_cp(benchmark::State &state)
{
    runCp(state, false);
}

void BM_cp_sync(benchmark::State &state)
{
    runCp(state, true);
}

} // namespace

// Each repetition calls the function again, so four totals of two copies each are recorded. Real
// time matters for the cp runs, whose work is done in a child process.
BENCHMARK(BM_copyFile)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(4)->UseRealTime();
BENCHMARK(BM_cp_sync)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(4)->UseRealTime();

int main(int argc, char **argv)
{
    std::vector<char *> args = withInterleaving(argc, argv);
    // The vector holds one entry more than there are arguments, and argv points into it, so it
    // must live unchanged until the end.
    argc = int(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("load before: %s\n", qPrintable(loadAverage()));
    benchmark::RunSpecifiedBenchmarks();
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    printRatio(QStringLiteral("copyFile"), QStringLiteral("cp"));
    printRatio(QStringLiteral("copyFile"), QStringLiteral("cp+sync"), 1.1);
    benchmark::Shutdown();
    return 0;
}
