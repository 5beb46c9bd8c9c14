// The hover-scrub thumbnail's decoding on a generated 1080p clip (10 s,
// 30 fps, a key frame each second):
// - the poster in-process beside the ffmpeg command writing a 600-pixel PNG
//   of the frame at 1 s, as a ratio (ours should not be slower);
// - one scrub pass (30 frames) through a fresh session with the hovered
//   thumbnail's decoder threads, as the first hover after a thumbnail appears
//   does: time per frame and the share of frames ready within one display
//   frame (16.7 ms; goal: 90 %), measured, not asserted, with the load beside;
// - the same pass at the thumbnail's pace (the next frame prepared while one
//   is shown), the share counted the same way.
#include "BenchScratch.h"
#include "controls/HoverScrubModel.h"
#include "media/VideoFrameGrabber.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString &clip()
{
    static const QString path = [] {
        const QString file = QDir(benchScratch()).filePath(QStringLiteral("thumbnail-1080p.mp4"));
        if (!QFile::exists(file)) {
            QProcess p;
            p.start(QStringLiteral("ffmpeg"),
                    {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                     "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libx264", "-preset", "medium", "-g", "30",
                     "-keyint_min", "30", "-pix_fmt", "yuv420p", file});
            p.waitForFinished(-1);
        }
        return file;
    }();
    return path;
}

// The machine's load over the last minute, printed beside the times: they
// are wall-clock times of a decoder that uses several cores.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_Poster_InProcess_BesideCommand(benchmark::State &state)
{
    const QString path = clip();
    const QString png = QDir(benchScratch()).filePath(QStringLiteral("poster.png"));
    double ours = 0, oursAtZero = 0, command = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QImage image = VideoFrameGrabber::grabFrame(path, 1.0, HoverScrubModel::generatorSize);
        ours += msSince(t);
        benchmark::DoNotOptimize(image);

        t.restart();
        QImage poster = VideoFrameGrabber::grabFrame(path, 0.0, HoverScrubModel::generatorSize);
        oursAtZero += msSince(t);
        benchmark::DoNotOptimize(poster);

        t.restart();
        QProcess p;
        p.start(
            QStringLiteral("ffmpeg"),
            {"-y", "-v", "error", "-nostdin", "-ss", "1", "-i", path, "-frames:v", "1", "-vf", "scale=600:-2", png});
        p.waitForFinished(-1);
        command += msSince(t);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms_at_1s"] = ours / n;
    state.counters["ours_ms_at_0s"] = oursAtZero / n;
    state.counters["ffmpeg_cmd_ms"] = command / n;
    state.counters["ratio_ours_to_cmd"] = ours / command;
}
BENCHMARK(BM_Poster_InProcess_BesideCommand)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ScrubPass(benchmark::State &state)
{
    const QString path = clip();
    const QList<double> times = HoverScrubModel::scrubFrameTimes(10.0);
    std::vector<double> frames;
    for (auto _ : state) {
        VideoFrameGrabber::FrameSession session(path, HoverScrubModel::generatorSize, std::chrono::milliseconds(10'000),
                                                VideoFrameGrabber::scrubDecoderThreads());
        for (const double time : times) {
            QElapsedTimer t;
            t.start();
            auto image = session.frameAt(time, session.ticket());
            frames.push_back(msSince(t));
            benchmark::DoNotOptimize(image);
        }
    }
    state.counters["load_1min"] = loadAverage();
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double f : frames)
        sum += f;
    const auto within = std::count_if(frames.begin(), frames.end(), [](double f) { return f <= 1000.0 / 60.0; });
    state.counters["ms_per_frame"] = sum / double(frames.size());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["max_ms"] = sorted.back();
    state.counters["share_within_16.7ms"] = double(within) / double(frames.size());
}
BENCHMARK(BM_ScrubPass)->Iterations(10)->Unit(benchmark::kMillisecond);

// The pass as the thumbnail runs it: each frame stays on screen for the
// frame delay, during which the next time is prefetched; the time counted is
// from a request to its picture, as the pointer waits for it.
void BM_ScrubPass_AtFrameDelay(benchmark::State &state)
{
    const QString path = clip();
    const QList<double> times = HoverScrubModel::scrubFrameTimes(10.0);
    std::vector<double> frames;
    for (auto _ : state) {
        auto session = std::make_shared<VideoFrameGrabber::FrameSession>(path, HoverScrubModel::generatorSize,
                                                                         std::chrono::milliseconds(10'000),
                                                                         VideoFrameGrabber::scrubDecoderThreads());
        for (qsizetype i = 0; i < times.size(); ++i) {
            QElapsedTimer t;
            t.start();
            auto image = session->frameAt(times[i], session->ticket());
            frames.push_back(msSince(t));
            benchmark::DoNotOptimize(image);
            state.PauseTiming();
            if (i + 1 < times.size())
                VideoFrameGrabber::prefetchFrame(session, times[i + 1], session->ticket());
            std::this_thread::sleep_for(HoverScrubModel::frameDelay);
            state.ResumeTiming();
        }
    }
    state.counters["load_1min"] = loadAverage();
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double f : frames)
        sum += f;
    const auto within = std::count_if(frames.begin(), frames.end(), [](double f) { return f <= 1000.0 / 60.0; });
    state.counters["ms_per_frame"] = sum / double(frames.size());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["max_ms"] = sorted.back();
    state.counters["share_within_16.7ms"] = double(within) / double(frames.size());
}
BENCHMARK(BM_ScrubPass_AtFrameDelay)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
