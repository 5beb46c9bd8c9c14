// LogActor::readLogs over the six files the application keeps (the current
// log and five rotated ones, 10 MiB each: 60 MiB of realistic lines): the
// index built by the first read, the first and last pages, the next page of a
// search, and a new two-word search each time; `grep -i | grep -ci` over the
// same files beside them.
// Goals: any page, a new search included, within 100 ms once the index is
// built; the index built within 1 s; a new search within 2x grep.
#include "BenchScratch.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <ctime>

namespace {

const QString kSearch = QStringLiteral("beach audio");

// The folder of the kept logs: lines like those of a day of sorting clips, the
// oldest in the file rotated last.
QString logFolder()
{
    static QString folder;
    if (!folder.isEmpty())
        return folder;
    folder = benchScratch() + QStringLiteral("/logs-60MiB");
    QDir().mkpath(folder);
    const QStringList places{"beach", "harbour", "market", "garden", "kitchen", "museum", "trail", "station"};
    // Each with all four fields: place, clip number, batch index, a count.
    const QStringList messages{
        "[%1_%2.mp4, currentIndex=%3] Extracted audio: 16000 Hz mono, %4 samples",
        "[%1_%2.mp4, currentIndex=%3] Transcription finished: 2 voice notes in %4 ms",
        "[%1_%2.mp4, currentIndex=%3] Settings: termsCommonlyUsed changed (%4 bytes)",
        "[%1_%2.mp4, currentIndex=%3] Copied to Trips/2024/%1 as 240615_1432_%1 walk.mp4 in %4 us",
        "Categorization poll %3 for request %4 (%1_%2.mp4): status pending",
    };
    double when = 7.5e8;
    int i = 0;
    for (int n = LogActor::kMaxLogFiles; n >= 0; --n) {
        const QString file =
            folder + (n == 0 ? QStringLiteral("/Quillmoor.log") : QStringLiteral("/Quillmoor.%1.log").arg(n));
        if (QFileInfo(file).size() > LogActor::kMaxLogFileSize - 1024) {
            i += 60000;
            when += 60000 * 0.25;
            continue;
        }
        QByteArray bytes;
        bytes.reserve(LogActor::kMaxLogFileSize);
        for (; bytes.size() < LogActor::kMaxLogFileSize - 400; ++i) {
            const QString message = messages.at(i % messages.size())
                                        .arg(places.at(i % places.size()))
                                        .arg(i % 997)
                                        .arg(i % 60)
                                        .arg(i * 7919);
            const LogSeverity severity =
                i % 50 == 0 ? LogSeverity::warn : (i % 3 == 0 ? LogSeverity::info : LogSeverity::debug);
            bytes += LogEntry{when += 0.25, severity, message}.toJsonLine() + '\n';
        }
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
    }
    return folder;
}

// The process's CPU time in milliseconds, all threads: the reader works on
// the actor's thread, and unlike the wall clock this does not grow with the
// machine's load.
double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

qint64 keptBytes(const LogActor &actor)
{
    qint64 total = 0;
    for (const QString &path : actor.logFilePaths())
        total += QFileInfo(path).size();
    return total;
}

// The first read of a new actor: every kept file indexed.
void BM_readLogs_indexBuild(benchmark::State &state)
{
    const QString folder = logFolder();
    double cpu = 0;
    for (auto _ : state) {
        LogActor actor(folder);
        const double before = cpuMs();
        const LogPage page = blockingWait(actor.readLogs(QString(), LogSeverity::debug, 0, 15));
        cpu += cpuMs() - before;
        benchmark::DoNotOptimize(page.entries.size());
        state.counters["entries"] = page.totalCount;
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * keptBytes(LogActor(folder)));
}

void readPage(benchmark::State &state, const QString &search, bool lastPage)
{
    LogActor actor(logFolder());
    const int total = blockingWait(actor.readLogs(search, LogSeverity::debug, 0, 15)).totalCount;
    const int page = lastPage ? (total - 1) / 15 : 0;
    const double before = cpuMs();
    for (auto _ : state) {
        const LogPage result = blockingWait(actor.readLogs(search, LogSeverity::debug, page, 15));
        benchmark::DoNotOptimize(result.entries.size());
    }
    state.counters["cpu_ms"] = (cpuMs() - before) / double(state.iterations());
    state.counters["matches"] = total;
    state.SetBytesProcessed(state.iterations() * keptBytes(actor));
}

// A search asked for the first time: two searches taken in turn, so neither
// is the one the reader kept.
void BM_readLogs_newTwoWordSearch(benchmark::State &state)
{
    LogActor actor(logFolder());
    blockingWait(actor.readLogs(QString(), LogSeverity::debug, 0, 15));
    const QString searches[] = {kSearch, QStringLiteral("harbour audio")};
    int turn = 0, total = 0;
    const double before = cpuMs();
    for (auto _ : state) {
        const LogPage result = blockingWait(actor.readLogs(searches[turn++ % 2], LogSeverity::debug, 0, 15));
        total = result.totalCount;
        benchmark::DoNotOptimize(result.entries.size());
    }
    state.counters["cpu_ms"] = (cpuMs() - before) / double(state.iterations());
    state.counters["matches"] = total;
    state.SetBytesProcessed(state.iterations() * keptBytes(actor));
}

void BM_readLogs_firstPage(benchmark::State &state)
{
    readPage(state, QString(), false);
}

// The next page of the search just asked.
void BM_readLogs_searchNextPage(benchmark::State &state)
{
    readPage(state, kSearch, true);
}

void BM_readLogs_lastPage(benchmark::State &state)
{
    readPage(state, QString(), true);
}

// The same two words, one at a time, over the same files: `grep -i` piped
// into `grep -ci`, the nearest thing a shell does.
void BM_grep_twoWords(benchmark::State &state)
{
    const LogActor actor(logFolder());
    QString files;
    for (const QString &path : actor.logFilePaths())
        files += QStringLiteral(" '%1'").arg(path);
    const QStringList words = kSearch.split(QLatin1Char(' '));
    const QByteArray command = QStringLiteral("cat%1 | grep -i '%2' | grep -ci '%3' > /dev/null")
                                   .arg(files, words.at(0), words.at(1))
                                   .toLocal8Bit();
    for (auto _ : state) {
        if (std::system(command.constData()) < 0)
            state.SkipWithError("grep failed");
    }
    state.SetBytesProcessed(state.iterations() * keptBytes(actor));
}

} // namespace

BENCHMARK(BM_readLogs_indexBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_readLogs_firstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readLogs_newTwoWordSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readLogs_searchNextPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readLogs_lastPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_grep_twoWords)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
