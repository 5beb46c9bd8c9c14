// LogActor::readLogs over one full 10 MiB log of realistic lines (the size at
// which the log rotates): the first page, a two-word search and the last page,
// with `grep -ci` counting the same search in the same file beside them.
// Budget: one page read within 1 s.
#include "BenchScratch.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace {

const QString kSearch = QStringLiteral("beach audio");

// The folder of the full log: lines like those of a day of sorting clips.
QString logFolder()
{
    static QString folder;
    if (!folder.isEmpty())
        return folder;
    folder = benchScratch() + QStringLiteral("/logs-10MiB");
    const QString file = folder + QLatin1Char('/') + QLatin1String(LogActor::kLogFileName);
    if (QFileInfo(file).size() > LogActor::kMaxLogFileSize - 1024)
        return folder;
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
    QByteArray bytes;
    bytes.reserve(LogActor::kMaxLogFileSize);
    double when = 7.5e8;
    for (int i = 0; bytes.size() < LogActor::kMaxLogFileSize - 400; ++i) {
        const QString message = messages.at(i % messages.size())
                                    .arg(places.at(i % places.size()))
                                    .arg(i % 997)
                                    .arg(i % 60)
                                    .arg(i * 7919);
        const LogSeverity severity = i % 50 == 0 ? LogSeverity::warn : (i % 3 == 0 ? LogSeverity::info : LogSeverity::debug);
        bytes += LogEntry{when += 0.25, severity, message}.toJsonLine() + '\n';
    }
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(bytes);
    return folder;
}

void readPage(benchmark::State &state, const QString &search, bool lastPage)
{
    LogActor actor(logFolder());
    const int total = blockingWait(actor.readLogs(search, LogSeverity::debug, 0, 15)).totalCount;
    const int page = lastPage ? (total - 1) / 15 : 0;
    for (auto _ : state) {
        const LogPage result = blockingWait(actor.readLogs(search, LogSeverity::debug, page, 15));
        benchmark::DoNotOptimize(result.entries.size());
    }
    state.counters["matches"] = total;
    state.SetBytesProcessed(state.iterations() * QFileInfo(actor.logFilePath()).size());
}

void BM_readLogs_firstPage(benchmark::State &state)
{
    readPage(state, QString(), false);
}

void BM_readLogs_twoWordSearch(benchmark::State &state)
{
    readPage(state, kSearch, false);
}

void BM_readLogs_lastPage(benchmark::State &state)
{
    readPage(state, QString(), true);
}

// The same two words, one at a time, over the same file: `grep -ci` piped
// into a second `grep -ci`, the nearest thing a shell does.
void BM_grep_twoWords(benchmark::State &state)
{
    const QString file = logFolder() + QLatin1Char('/') + QLatin1String(LogActor::kLogFileName);
    const QStringList words = kSearch.split(QLatin1Char(' '));
    const QByteArray command = QStringLiteral("grep -i '%1' '%2' | grep -ci '%3' > /dev/null")
                                   .arg(words.at(0), file, words.at(1))
                                   .toLocal8Bit();
    for (auto _ : state) {
        if (std::system(command.constData()) < 0)
            state.SkipWithError("grep failed");
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(file).size());
}

} // namespace

BENCHMARK(BM_readLogs_firstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readLogs_twoWordSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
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
