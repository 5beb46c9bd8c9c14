// Voice-note search on a 60-second clip with two voice notes and narration
// between them, with the recognizer loaded once beforehand (as for a batch).
// The counter "realTimeFactor" is the wall time of one search over the clip's
// length, "cpuRealTimeFactor" the same with processor time (the search runs on
// one core at a time, so this is its cost on one core even on a busy machine).
#include "BenchScratch.h"
#include "MediaClips.h"
#include "foundation/Async.h"
#include "media/VideoTranscriptionManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <ctime>

namespace {

constexpr double kClipSeconds = 60.0;

QString minuteClip()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = benchScratch() + QStringLiteral("/minute_two_notes.mp4");
    MediaClips::ClipSpec spec;
    spec.durationSeconds = kClipSeconds;
    MediaClips::makeSpokenClip(path,
                               {{QStringLiteral("Zuli, put this clip in travel."), 1.0},
                                {QStringLiteral("We walked along the river this morning."), 8.0},
                                {QStringLiteral("The weather was bright and warm."), 16.0},
                                {QStringLiteral("There were many boats on the water."), 24.0},
                                {QStringLiteral("Then we had lunch at a small cafe."), 32.0},
                                {QStringLiteral("The children played in the park."), 40.0},
                                {QStringLiteral("Zuli, tag this clip as family."), 52.0}},
                               spec);
    return path;
}

VideoTranscriptionManager &manager()
{
    static VideoTranscriptionManager *shared = [] {
        VideoTranscriptionManager::Options options;
        options.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
        auto *m = new VideoTranscriptionManager(options);
        blockingWait(m->setupOnDeviceEngine());
        return m;
    }();
    return *shared;
}

void BM_ExtractVoicenotes_60s(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(minuteClip());
    VideoTranscriptionManager &m = manager();
    double seconds = 0;
    double cpuSeconds = 0;
    std::int64_t runs = 0;
    qsizetype notes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        const QList<VoicenoteData> found = blockingWait(
            m.extractVoicenotes(url, QStringLiteral("en-US"), QString(), QString(), {QStringLiteral("Travel")}, {}));
        seconds += timer.nsecsElapsed() / 1e9;
        cpuSeconds += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        ++runs;
        notes = found.size();
    }
    state.counters["realTimeFactor"] = seconds / double(runs) / kClipSeconds;
    // Processor time over all threads: what one core would take.
    state.counters["cpuRealTimeFactor"] = cpuSeconds / double(runs) / kClipSeconds;
    state.counters["notes"] = double(notes);
}
BENCHMARK(BM_ExtractVoicenotes_60s)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
