// The sorted-folder operations beside the system tools doing the same work:
// scanFolderInfos against `find` over one tree of 10,000 folders, and
// SortedFileManager::copyFile against `cp` on one 200 MB clip.
#include "BenchScratch.h"
#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cstdlib>

namespace {

constexpr int kTopFolders = 100;
constexpr int kSubfoldersEach = 99; // 100 + 100 × 99 = 10,000 folders
constexpr qint64 kClipSize = 200LL * 1024 * 1024;

// A sorted folder of 10,000 folders; every tenth top folder has a description.
QString folderTree()
{
    static QString root;
    if (!root.isEmpty())
        return root;
    root = benchScratch() + QStringLiteral("/tree-10000");
    const QString done = root + QStringLiteral("/.complete");
    if (QFile::exists(done))
        return root;
    QDir(root).removeRecursively();
    for (int i = 0; i < kTopFolders; ++i) {
        const QString top = root + QStringLiteral("/Topic %1").arg(i);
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
    if (f.exists() && f.size() == kClipSize)
        return path;
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < kClipSize; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        f.write(chunk);
    }
    return path;
}

void BM_scanFolderInfos(benchmark::State &state)
{
    const QUrl root = QUrl::fromLocalFile(folderTree());
    const OutputFolderUtils utils;
    qsizetype found = 0;
    for (auto _ : state)
        found = blockingWait(utils.scanFolderInfos(root)).size();
    if (found != kTopFolders * (1 + kSubfoldersEach))
        state.SkipWithError("unexpected folder count");
    state.counters["folders"] = double(found);
}

void BM_find(benchmark::State &state)
{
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
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        const QString path = blockingWait(manager.copyFile(QUrl::fromLocalFile(source), bookmark, {QStringLiteral("Bench")},
                                                           QStringLiteral("clip"), QStringLiteral("mov")));
        if (path != target)
            state.SkipWithError("copied under another name");
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * kClipSize);
}

void BM_cp(benchmark::State &state)
{
    const QString source = sourceClip();
    const QString target = benchScratch() + QStringLiteral("/sorted-cp.mov");
    const QByteArray command = QStringLiteral("cp --preserve=timestamps '%1' '%2'").arg(source, target).toLocal8Bit();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        if (std::system(command.constData()) != 0)
            state.SkipWithError("cp failed");
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * kClipSize);
}

} // namespace

BENCHMARK(BM_scanFolderInfos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copyFile)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

int main(int argc, char **argv)
{
    // The tasks resume through the event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
