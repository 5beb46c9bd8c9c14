// copyFile against `cp`, and against `cp` followed by `sync -d` of the copy (our
// copies are on the disk before they take their name), on the same 200 MB file.
// Goal: at most 1.1 times `cp` + `sync`.
#include "BenchScratch.h"
#include "foundation/FileIOActor.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cstdlib>

namespace {

QString sourceFile()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = benchScratch() + QStringLiteral("/source-200MB.bin");
    QFile f(path);
    if (f.exists() && f.size() == 200LL * 1024 * 1024)
        return path;
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < 200; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        f.write(chunk);
    }
    return path;
}

void BM_copyFile(benchmark::State &state)
{
    const QString source = sourceFile();
    const QString target = benchScratch() + QStringLiteral("/copy-ours.bin");
    for (auto _ : state) {
        QFile::remove(target);
        FileOps::copyFileNoReplace(source, target);
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * 200LL * 1024 * 1024);
}

void runCp(benchmark::State &state, bool sync)
{
    const QString source = sourceFile();
    const QString target = benchScratch() + QStringLiteral("/copy-cp.bin");
    QString text = QStringLiteral("cp --preserve=timestamps '%1' '%2'").arg(source, target);
    if (sync)
        text += QStringLiteral(" && sync -d '%1'").arg(target);
    const QByteArray command = text.toLocal8Bit();
    for (auto _ : state) {
        QFile::remove(target);
        if (std::system(command.constData()) != 0)
            state.SkipWithError("cp failed");
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * 200LL * 1024 * 1024);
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

BENCHMARK(BM_copyFile)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_cp_sync)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK_MAIN();
