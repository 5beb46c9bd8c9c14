// The review table with 10,000 proposals over a few generated clips, all 29
// columns, in an offscreen 1280 × 800 window: a full scroll page by page
// (each page scrolled, its new rows measured and painted with the clips'
// posters; goal: under 16 ms a page) and the search filter over the 10,000
// rows with the model's update and the repaint that follows.
#include "../tests/support/VideoQueueManagerTestAccess.h"
#include "BenchScratch.h"
#include "BenchScrolling.h"
#include "MediaClips.h"

#include "categorization/ThumbnailCache.h"
#include "controls/HoverScrubModel.h"
#include "foundation/Async.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "media/VideoMetadata.h"
#include "queue/VideoQueueManager.h"
#include "review/CategorizeVideosSummary.h"
#include "review/ReviewTableModel.h"
#include "ui/review/ReviewTableView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <memory>

namespace {

// Builds a full review sheet over real managers and times two things a user does with it,
// scrolling to the end and searching. Metadata is read once from a few generated clips and then
// copied into this many proposals with varied text, dates and folders. A Sheet loads the posters,
// puts the queue into the review state, shows the columns and opens the window, all before the
// timing that matters. The benchmarks then drive the table or the search text directly.
constexpr int kOperations = 10'000;

QList<QUrl> clipUrls()
{
    const QString dir = benchScratch() + QStringLiteral("/media-clips");
    MediaClips::ensureStandardClips(dir);
    QList<QUrl> urls;
    for (const char *name : {"speech_with_notes.mp4", "stereo_48k.mp4", "rotated.mp4", "quicktime_tags.mov"})
        urls.append(QUrl::fromLocalFile(QDir(dir).filePath(QString::fromLatin1(name))));
    return urls;
}

// The posters of every clip in the shared cache, so each page paints real
// pictures rather than placeholders.
void loadPosters()
{
    const QList<QUrl> urls = clipUrls();
    for (const QUrl &url : urls)
        preloadThumbnail(url);
    QElapsedTimer waited;
    waited.start();
    const auto allLoaded = [&urls] {
        for (const QUrl &url : urls)
            if (!ThumbnailCache::shared().cachedImage(url))
                return false;
        return true;
    };
    // The event loop is kept running while the cache is polled. After 60 s the wait ends even if a
    // poster is absent, and the benchmark goes on with those that did load.
    while (!allLoaded() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QList<CategorizationOperation> operations()
{
    const QString dir = benchScratch() + QStringLiteral("/media-clips");
    MediaClips::ensureStandardClips(dir);
    QList<CategorizationOperation> clips;
    for (const QUrl &url : clipUrls()) {
        // Only the few real clips are read from disk here; the 10,000 rows below are copies of
        // these results.
        const VideoFileMetadata metadata = blockingWait(extractVideoMetadata(url));
        const std::optional<double> duration = blockingWait(getVideoDuration(url));
        clips.append(CategorizationOperation::preview(url, QDateTime(QDate(2024, 5, 3), QTime(12, 0)), {}, QString(),
                                                      duration, metadata));
    }
    const QStringList folders{QStringLiteral("Travel/Japan"), QStringLiteral("Family/Garden"),
                              QStringLiteral("Work/Meetings"), QStringLiteral("Unsorted")};
    QList<CategorizationOperation> ops;
    ops.reserve(kOperations);
    for (int i = 0; i < kOperations; ++i) {
        CategorizationOperation op = clips[i % clips.size()];
        // The copy brings its clip's id along, so each row needs one of its own.
        op.id = QUuid::createUuid();
        // Rows lie 97 s apart, which spreads the last one, 9999, a little over 11 days past the
        // first.
        op.createDate = op.createDate.addSecs(i * 97);
        op.voicenotes = {VoicenoteData{
            QUuid::createUuid(), QStringLiteral("zuli this is clip %1 for %2").arg(i).arg(folders[i % 4]), 1.5, 2.0}};
        // Every third row gets a longer text, so row heights differ and have to be measured rather
        // than assumed.
        if (i % 3 == 0)
            op.transcription = QStringLiteral("a longer transcript of clip %1 that wraps onto a second line").arg(i);
        // The path is held as its parts: "Travel/Japan" becomes two, "Unsorted" stays one. Row 6
        // takes folder 2, "Work/Meetings".
        op.relativePath = folders[i % 4].split(QLatin1Char('/'));
        op.fileName = QStringLiteral("clip_%1").arg(i);
        op.tags = {QStringLiteral("Red")};
        // Runs from 0.00 to 0.99 and starts again every 100 rows; row 250 gets 0.50.
        op.folderConfidence = float(i % 100) / 100.0f;
        ops.append(op);
    }
    return ops;
}

// A review sheet over real managers, as the review sheet holds them.
struct Sheet
{
    // The order of the members matters. Each is built after those it points to, and destruction
    // runs backwards, so the window and its table go before the sheet, and the sheet before the
    // queue and the settings.
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    std::unique_ptr<VideoQueueManager> queue;
    SettingsManager settingsManager;
    std::unique_ptr<CategorizeVideosSummary> sheet;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its Qt parent, so it is not deleted here.
    ReviewTableView *table = nullptr;

    Sheet()
    {
        // Shared by all sheets, so the proposals are built once a run.
        static const QList<CategorizationOperation> ops = operations();
        loadPosters();
        VideoQueueCollaborators c;
        c.center = &center;
        // The lambda and the pointers around it refer to this very object, so a Sheet has to stay
        // where it was built.
        c.currentSettings = [this]() -> Settings * { return &settings; };
        c.processingState = &state;
        queue = std::make_unique<VideoQueueManager>(c);
        // Puts the queue straight into review, with no categorization run first.
        VideoQueueManagerTestAccess::setCategorizationFlowState(*queue, CategorizationFlowState::review());
        settings.setFilenameTemplate(FilenameTemplateEnum::F);
        CategorizeVideosSummaryInputs in;
        in.queueManager = queue.get();
        in.mode = SummaryViewMode::review;
        in.initialOperations = ops;
        in.settings = &settings;
        in.settingsManager = &settingsManager;
        sheet = std::make_unique<CategorizeVideosSummary>(in);
        sheet->updateOperations();
        ColumnVisibility all;
        for (const ColumnVisibility::Column column : ColumnVisibility::allColumns())
            all.setShown(column, true);
        sheet->setColumnVisibility(all);

        window = std::make_unique<QWidget>();
        table = new ReviewTableView(sheet.get(), window.get());
        table->setGeometry(0, 0, 1280, 800);
        window->resize(1280, 800);
        window->show();
        // Handles the events of the first showing here, so they do not fall into the first timed
        // step.
        QCoreApplication::processEvents();
    }
};

void BM_ReviewTable_ScrollPageByPage(benchmark::State &state)
{
    PageScrolling scrolling;
    for (auto _ : state) {
        state.PauseTiming();
        // A new sheet for each pass, built with the timing paused, so no scroll position or
        // measured row carries over.
        Sheet s;
        state.ResumeTiming();
        scrolling.scrollToEnd(s.table);
        state.PauseTiming();
        benchmark::DoNotOptimize(s.table->measuredRowCount());
        state.ResumeTiming();
    }
    // The page figures are gathered across the passes and reported once, after the loop.
    scrolling.report(state);
}
BENCHMARK(BM_ReviewTable_ScrollPageByPage)->Unit(benchmark::kMillisecond)->Iterations(1);

// One search typed into the sheet: the filter over 10,000 rows, the model's
// reset and the repaint of the first page (the clearing is not timed).
void BM_ReviewTable_SearchFilter(benchmark::State &state)
{
    Sheet s;
    const QStringList searches{QStringLiteral("japan"), QStringLiteral("clip 99"), QStringLiteral("unsorted red")};
    qsizetype i = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        s.sheet->setActiveSearchText(searches[i++ % searches.size()]);
        // repaint paints at once, where update would leave the painting to a later turn of the
        // event loop, outside the timing.
        s.table->viewport()->repaint();
        shown += s.table->reviewModel()->rowCount();
        state.PauseTiming();
        // Clearing the search makes the next one start from all the rows again, not from the last
        // result.
        s.sheet->setActiveSearchText(QString());
        s.table->viewport()->repaint();
        state.ResumeTiming();
    }
    // The mean over all iterations; it shifts slightly when their number is not a multiple of the
    // three searches.
    state.counters["rows_matched"] = double(shown) / double(state.iterations());
}
BENCHMARK(BM_ReviewTable_SearchFilter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plug-in when the application object is made, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
