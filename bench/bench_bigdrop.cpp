// A folder of 10,000 tiny clips dropped on the intake the main window uses,
// offscreen: the time until all are queued, the longest stall of the GUI
// thread meanwhile (how late a zero timer, re-armed each time it fires, comes
// round; goal: never over 50 ms; beside it the GUI thread's own CPU time in
// its longest turn, to which the load of a shared machine adds nothing) and
// the growth of the resident set (goal: under 50 MB for the 10,000 queued
// clips); once with the queue window closed, once with it open, its rows
// arriving meanwhile. Then the queue window opened over the 10,000 and
// scrolled a page at a time (goal: under 16 ms a page).
#include "BenchScratch.h"
#include "BenchScrolling.h"
#include "BenchStallProbe.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"
#include "shell/QueueReviewModel.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/shell/QueueReviewWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <memory>

namespace {

constexpr int kClips = 10'000;

// The folder of tiny clips, made once: the intake tests the extension and
// that each is a regular file; nothing reads their contents.
QString clipFolder()
{
    const QString dir = benchScratch() + QStringLiteral("/bigdrop-clips");
    QDir folder(dir);
    if (folder.exists() && folder.entryList(QDir::Files).size() == kClips)
        return dir;
    folder.removeRecursively();
    QDir().mkpath(dir);
    for (int i = 0; i < kClips; ++i) {
        QFile clip(folder.filePath(QStringLiteral("clip-%1.mp4").arg(i, 5, 10, QLatin1Char('0'))));
        if (clip.open(QIODevice::WriteOnly))
            clip.write("tiny clip");
    }
    return dir;
}

void BM_BigDrop_Queue(benchmark::State &state)
{
    const bool windowOpen = state.range(0) != 0;
    const QUrl folder = QUrl::fromLocalFile(clipFolder());
    double longestStall = 0;
    double longestBusy = 0;
    double rssGrowthMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NotificationCenter center;
        LocalizationManager texts(LocalizationManager::defaultLocalesRoot(), &center);
        VideoQueueManager queue(&center);
        VideoIntake intake(&queue, &center);
        QtUserPrompts prompts;
        std::unique_ptr<QueueReviewWindow> window;
        if (windowOpen) {
            window = std::make_unique<QueueReviewWindow>(queue, texts, prompts);
            window->show();
        }
        QCoreApplication::processEvents();
        const qint64 before = residentKilobytes();
        StallProbe probe;
        probe.start();
        state.ResumeTiming();

        intake.handleDroppedURL(folder);
        const bool queued = waitFor(
            [&] { return queue.pendingQueue().size() == kClips && (!window || !window->model()->isCatchingUp()); });

        state.PauseTiming();
        probe.stop();
        waitFor([&] { return !probe.isArmed(); });
        if (!queued)
            state.SkipWithError("the clips were not all queued");
        longestStall = std::max(longestStall, probe.longestMs());
        longestBusy = std::max(longestBusy, probe.longestBusyMs());
        rssGrowthMb = std::max(rssGrowthMb, double(residentKilobytes() - before) / 1024.0);
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["clips"] = kClips;
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_stall_cpu_ms"] = longestBusy;
    state.counters["rss_growth_MB"] = rssGrowthMb;
}
BENCHMARK(BM_BigDrop_Queue)->ArgName("window_open")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The queue window over the 10,000 queued clips: opened (until its first
// paint), then scrolled from top to bottom a page at a time, each page
// scrolled and painted.
void BM_BigDrop_ScrollQueueWindow(benchmark::State &state)
{
    NotificationCenter center;
    LocalizationManager texts(LocalizationManager::defaultLocalesRoot(), &center);
    VideoQueueManager queue(&center);
    VideoIntake intake(&queue, &center);
    QtUserPrompts prompts;
    intake.handleDroppedURL(QUrl::fromLocalFile(clipFolder()));
    if (!waitFor([&] { return queue.pendingQueue().size() == kClips; })) {
        state.SkipWithError("the clips were not all queued");
        return;
    }
    double openMs = 0;
    PageScrolling scrolling;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QueueReviewWindow window(queue, texts, prompts);
        window.show();
        window.repaint();
        openMs = std::max(openMs, double(timer.nsecsElapsed()) / 1e6);
        scrolling.scrollToEnd(window.table());
    }
    state.counters["open_ms"] = openMs;
    scrolling.report(state);
}
BENCHMARK(BM_BigDrop_ScrollQueueWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The intake's log lines go to a folder of the benchmark's own.
    const QString home = benchScratch() + QStringLiteral("/bigdrop-home");
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
