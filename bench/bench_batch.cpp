// A batch of 100 generated clips against a sorted folder of 10,000 folders,
// through the video queue as the application runs it: the preview (every
// clip's duration and properties), the preparation with the agent's
// simulation (the folder walk and the merge), and the reviewed apply (copies
// with tags, a transcript beside every other clip). Each iteration is one
// whole batch step; the figures are per batch of 100.
#include "../tests/support/VideoQueueManagerTestAccess.h"
#include "BenchScratch.h"
#include "MediaClips.h"
#include "backend/QuillmoorAPIUtil.h"
#include "categorization/CategorizationPreparation.h"
#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoQueueManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

namespace {

// Must not exceed kTopFolders: the reviewed apply sends clip i to "Topic i", and only topics 0 to
// 99 are made.
constexpr int kClips = 100;
constexpr int kTopFolders = 100;
constexpr int kSubfoldersEach = 99; // 100 + 100 × 99 = 10,000 folders

// The static path spares later calls in the same process the disk check; the marker file lets
// later runs reuse the tree.
QString folderTree()
{
    static QString root;
    if (!root.isEmpty())
        return root;
    root = benchScratch() + QStringLiteral("/tree-10000");
    const QString done = root + QStringLiteral("/.complete");
    if (QFile::exists(done))
        return root;
    // No marker means an earlier build of the tree may have stopped halfway, so it starts again
    // from nothing and the folder count stays exact.
    QDir(root).removeRecursively();
    for (int i = 0; i < kTopFolders; ++i) {
        const QString top = root + QStringLiteral("/Topic %1").arg(i);
        // mkpath also creates the missing parent, so the topic folder needs no call of its own.
        for (int j = 0; j < kSubfoldersEach; ++j)
            QDir().mkpath(top + QStringLiteral("/Sub %1").arg(j));
    }
    // Written after the loops, so a run that is cut short leaves no marker and the next one
    // rebuilds the tree.
    QFile(done).open(QIODevice::WriteOnly);
    return root;
}

// 100 phone-like clips (H.264 tagged BT.709, AAC), copies of one generated clip.
QList<QUrl> clips()
{
    static QList<QUrl> urls;
    if (!urls.isEmpty())
        return urls;
    const QString dir = benchScratch() + QStringLiteral("/batch-clips");
    QDir().mkpath(dir);
    const QString model = dir + QStringLiteral("/model.mp4");
    // The model and its copies are reused by name alone: a change to the spec below takes effect
    // only once the batch-clips folder is deleted.
    if (!QFile::exists(model)) {
        MediaClips::ClipSpec spec;
        spec.bt709Tags = true;
        spec.width = 320;
        spec.height = 180;
        spec.durationSeconds = 3;
        spec.audioTracks = {MediaClips::AudioTrack{{}, {440}, 48000, 1}};
        MediaClips::makeClip(model, spec);
    }
    for (int i = 0; i < kClips; ++i) {
        // Padded to three digits, clip000.mp4 to clip099.mp4. removeCopies() finds the copies in
        // the tree by the "clip" prefix, so the two must change together.
        const QString path = dir + QStringLiteral("/clip%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::exists(path))
            QFile::copy(model, path);
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// Stands in for the transcription step: each clip gets one voice note naming a topic of the tree,
// with no speech decoded.
QList<VideoVoicenotes> processedClips()
{
    QList<VideoVoicenotes> videos;
    const QList<QUrl> urls = clips();
    for (int i = 0; i < urls.size(); ++i) {
        VideoVoicenotes v;
        v.url = urls[i];
        v.voicenotes = {
            VoicenoteData{QUuid::createUuid(), QStringLiteral("Zuli, this is topic %1").arg(i % 100), 0.5, 1.5}};
        // Odd clips carry a transcript and even ones a null string, so 50 of the 100 have one to
        // be written beside the copy.
        v.transcription = i % 2 ? QStringLiteral("Zuli, this is topic %1 and more words follow.").arg(i) : QString();
        videos.append(v);
    }
    return videos;
}

// Given to the agent as its wait: it finishes at once whatever duration is asked, so simulated
// delays don't count in the figures.
QCoro::Task<void> noWait(std::chrono::milliseconds, CancellationToken)
{
    co_return;
}

// What one benchmark needs to run the queue. The queue is declared after the center, state,
// settings and agent it points to, so it is destroyed before them.
struct Batch
{
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    QuillmoorAPIUtilDebug agent{noWait};
    std::unique_ptr<VideoQueueManager> queue;
    QByteArray bookmark;

    Batch()
    {
        bookmark = Bookmark::create(QUrl::fromLocalFile(folderTree()));
        settings.setSortedFolder(bookmark);
        settings.setTagsListCSV(QStringLiteral("red, green, blue"));
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::SimulateResponseAutoGen);
        VideoQueueCollaborators c;
        c.center = &center;
        // Captures this, so a Batch has to stay at its address for as long as its queue lives.
        c.currentSettings = [this]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.categorizationDebugSource = &agent;
        queue = std::make_unique<VideoQueueManager>(c);
    }
};

// The copies a reviewed apply left in the tree (and their transcripts).
void removeCopies()
{
    // The source clips lie in batch-clips beside the tree, not within it, so the search cannot
    // reach them. Folder names and the .complete marker don't match the pattern either.
    QDirIterator it(folderTree(), {QStringLiteral("clip*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

// The batch, the tree and the clips are made before the loop, so the first run's file creation is
// not timed.
void BM_Batch_PreviewPreparation(benchmark::State &state)
{
    Batch batch;
    const QList<VideoVoicenotes> videos = processedClips();
    for (auto _ : state) {
        const QList<CategorizationOperation> ops =
            blockingWait(batch.queue->createPreviewOperations(batch.bookmark, videos));
        benchmark::DoNotOptimize(ops.size());
    }
}
BENCHMARK(BM_Batch_PreviewPreparation)->Iterations(5)->Unit(benchmark::kMillisecond);

// The preview runs once ahead of the loop, which keeps its cost out of this figure.
void BM_Batch_PrepareWithAgent(benchmark::State &state)
{
    Batch batch;
    const QList<VideoVoicenotes> videos = processedClips();
    const QList<CategorizationOperation> preview =
        blockingWait(batch.queue->createPreviewOperations(batch.bookmark, videos));
    QList<VideoVoicenotes> measured = videos;
    // Pairs by index, so it relies on the preview returning one operation per video in the order
    // given.
    for (int i = 0; i < measured.size(); ++i)
        measured[i].facts = VideoFacts{preview[i].duration, preview[i].metadata()};
    // One object serves all five iterations, so whatever it retains from the first is there for
    // the later ones.
    OutputFolderUtils folders;
    CategorizationPreparationSettings settings;
    settings.categorizeVoiceNotesAPIPolicy = CategorizeVoicenotesAPIPolicyEnum::SimulateResponseAutoGen;
    settings.unsortedSubfolder = QStringLiteral("Unsorted");
    SortedFileManager &files = SortedFileManager::shared();
    for (auto _ : state) {
        const QList<CategorizationOperation> ops = blockingWait(
            prepareCategorizationOperations(batch.bookmark, measured, batch.settings.tags(), settings, {},
                                            batch.queue->categorizationSource(), &batch.agent, &files, &folders));
        benchmark::DoNotOptimize(ops.size());
    }
}
BENCHMARK(BM_Batch_PrepareWithAgent)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Batch_ReviewedApply(benchmark::State &state)
{
    Batch batch;
    const QList<VideoVoicenotes> videos = processedClips();
    const QList<CategorizationOperation> preview =
        blockingWait(batch.queue->createPreviewOperations(batch.bookmark, videos));
    // Each clip to a folder of its own among the 10,000, with two tags; the
    // review hands over no edits.
    QList<CategorizationOperation> reviewed;
    for (int i = 0; i < preview.size(); ++i) {
        CategorizationOperation op = preview[i];
        // The remainder keeps the subfolder within Sub 0 to Sub 98: clip 98 goes to Topic 98/Sub
        // 98, clip 99 to Topic 99/Sub 0.
        op.relativePath = {QStringLiteral("Topic %1").arg(i), QStringLiteral("Sub %1").arg(i % kSubfoldersEach)};
        op.tags = {QStringLiteral("red"), QStringLiteral("blue")};
        op.folderConfidence = 0.9f;
        reviewed.append(op);
    }
    // Clears copies left by a run that stopped before its own cleanup, so the first iteration
    // starts from the same empty folders as the later ones.
    removeCopies();
    // A batch keeps its sorted folder's resolution from its start to its end.
    const BookmarkResolutionHold hold = SortedFileManager::shared().holdResolution(batch.bookmark);
    for (auto _ : state) {
        // Operations and state are set again on each pass, so every apply starts from a completed
        // queue with the same 100 operations.
        VideoQueueManagerTestAccess::setOriginalCategorizationOperations(*batch.queue, reviewed);
        VideoQueueManagerTestAccess::setQueueState(*batch.queue, VideoQueueState::completed());
        blockingWait(batch.queue->applyReview(ReviewEdits{}));
        if (!batch.queue->applyCategorizationErrors().isEmpty())
            state.SkipWithError(batch.queue->applyCategorizationErrors().first().toUtf8().constData());
        // The cleanup walks all 10,000 folders, so it is kept off the clock. It has to happen
        // before the next pass, which copies the same names into the same folders.
        state.PauseTiming();
        removeCopies();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Batch_ReviewedApply)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Created before the benchmarks run and alive until they end, as the Qt code they wait on
    // needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
