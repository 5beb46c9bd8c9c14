// What a whole batch reads of the disk, counted at the engine's seams: 20
// clips through intake, the per-video worker, the preview, the agent (its
// simulation) and the apply, into a sorted folder of 10,000 folders. The
// sorted folder is resolved once and walked once per batch (its start's walk
// serves the clips too), each clip is opened once, and no frame is decoded for a clip whose headers state its facts.

#include "MediaClips.h"
#include "TestSupport.h"
#include "fakes/CountingFolderScan.h"

#include "backend/QuillmoorAPIUtil.h"
#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/FileIOActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "media/MediaProbe.h"
#include "media/VideoMetadata.h"
#include "queue/VideoIntake.h"
#include "queue/VideoProcessingWorker.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <atomic>

using TestSupport::await;

namespace {

constexpr int kClips = 20;

struct Counts
{
    int resolutions = 0;
    std::atomic<int> probes{0};
    std::atomic<int> decodingProbes{0};
};

QCoro::Task<VideoFacts> countedFacts(QUrl url, Counts *counts)
{
    ++counts->probes;
    auto probing = [path = url.toLocalFile()]() { return MediaProbe::probe(path); };
    const MediaFacts::Probe probe = co_await runInBackground(std::move(probing));
    if (probe.decodedFrames)
        ++counts->decodingProbes;
    QList<VideoMetadataLogic::LogLine> log;
    VideoFacts facts;
    facts.duration = VideoMetadataLogic::durationFromFacts(probe.duration, url.fileName(), log);
    facts.metadata = VideoMetadataLogic::metadataFromFacts(probe.file, url.fileName(), log);
    co_return facts;
}

QCoro::Task<void> noWait(std::chrono::milliseconds, CancellationToken)
{
    co_return;
}

// The sorted-folder manager, its resolutions asked for counted (a held
// resolution answers from memory, but is asked all the same).
class CountingFiles final : public SortedFileManager
{
public:
    using SortedFileManager::SortedFileManager;
    int asked = 0;
    QCoro::Task<QUrl> resolveBookmark(QByteArray bookmark) override
    {
        ++asked;
        return SortedFileManager::resolveBookmark(std::move(bookmark));
    }
};

} // namespace

// Ten thousand folders are made and removed in memory where the system
// offers it: on some disks each removal waits for the device.
QString scratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/quillmoor-batchreads-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/quillmoor-batchreads-XXXXXX");
}

class TestBatchReads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{scratchTemplate()};

    QString sorted() const { return m_dir.filePath(QStringLiteral("sorted")); }
    QString clips() const { return m_dir.filePath(QStringLiteral("clips")); }

private slots:
    void initTestCase()
    {
        // 100 folders of 100 folders each.
        for (int i = 0; i < 100; ++i) {
            const QString top = sorted() + QStringLiteral("/Topic %1").arg(i);
            QDir().mkpath(top);
            for (int j = 0; j < 99; ++j)
                QDir().mkdir(top + QStringLiteral("/Part %1").arg(j));
        }
        // Phone-like clips: H.264 with its colours stated in the container.
        MediaClips::ClipSpec spec;
        spec.bt709Tags = true;
        spec.audioTracks = {MediaClips::AudioTrack{{}, {440}, 48000, 1}};
        const QString model = m_dir.filePath(QStringLiteral("model.mp4"));
        MediaClips::makeClip(model, spec);
        QDir().mkpath(clips());
        for (int i = 0; i < kClips; ++i)
            QVERIFY(QFile::copy(model, clips() + QStringLiteral("/clip%1.mp4").arg(i, 2, 10, QLatin1Char('0'))));
    }

    void eachFactReadOncePerBatch()
    {
        Counts counts;
        CountingFiles files(globalFileIO(), [&counts](QByteArray bookmark) {
            ++counts.resolutions;
            return globalFileIO().resolveBookmark(std::move(bookmark));
        });
        CountingFolderScan scanner; // the preparation's folder walk and the recognizer's folder names
        QuillmoorAPIUtilDebug agent(noWait);

        NotificationCenter center;
        ProcessingStateManager state(&center);
        Settings settings(std::make_shared<SettingsModel>(), {});
        const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(sorted()));
        settings.setSortedFolder(bookmark);
        settings.setTranscriptionPolicy(TranscriptionPolicyEnum::SimulateResponseStatic);
        settings.setTranscriptionStaticResponse(QStringLiteral(R"([["Zuli, this goes to topic seven", ""]])"));
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::SimulateResponseAutoGen);
        settings.setRenameSortedFiles(false);

        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [&settings]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.fileManager = &files;
        c.categorizationDebugSource = &agent;
        c.folderUtils = &scanner;
        c.isWritable = [](const QUrl &) { return true; };
        c.videoFacts = [&counts](QUrl url) { return countedFacts(std::move(url), &counts); };
        VideoQueueManager queue(c);
        VideoProcessingWorkerCollaborators w;
        w.center = &center;
        w.queue = &queue;
        w.processingState = &state;
        w.currentSettings = c.currentSettings;
        VideoProcessingWorker worker(w);
        VideoIntake intake(&queue, &center);

        const auto runBatch = [&]() {
            intake.handleDroppedURL(QUrl::fromLocalFile(clips()));
            QTRY_COMPARE(queue.pendingQueue().size(), kClips);
            // The start counts the subfolders from the batch's one walk: it
            // waits for that walk, and its clips read no folder again.
            const int walks = scanner.runs;
            scanner.held = true;
            files.asked = 0;
            queue.startProcessingWithSheet();
            QTRY_COMPARE(scanner.runs, walks + 1);
            QVERIFY(!queue.categorizationFlowState());
            scanner.open();
            QTRY_VERIFY_WITH_TIMEOUT(queue.categorizationFlowState() == CategorizationFlowState::preview(), 60000);
            // Resolved by the start and by the preview, not once per clip.
            QCOMPARE(files.asked, 2);
            await(queue.submitPreview({}));
            QCOMPARE(queue.categorizationFlowState(), CategorizationFlowState::review());
            // One clip goes to a folder the application has to create.
            const QUuid id = queue.pendingCategorizationOperations()->first().id;
            await(queue.applyReview(ReviewEdits{{}, {{id, {QStringLiteral("New"), QStringLiteral("Deeper")}}}, {}}));
            QCOMPARE(queue.applyCategorizationErrors(), QStringList());
            QTRY_VERIFY(queue.queueState().isIdle());
        };

        runBatch();
        QCOMPARE(counts.resolutions, 1);
        QCOMPARE(scanner.runs, 1);
        QCOMPARE(counts.probes.load(), kClips);
        QCOMPARE(counts.decodingProbes.load(), 0);
        QCOMPARE(state.completedVideoCount(), kClips);
        int copies = 0;
        for (QDirIterator it(sorted(), {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++copies;
        QCOMPARE(copies, kClips);

        // The next batch reads afresh, and its walk sees the folder created since.
        runBatch();
        QCOMPARE(counts.resolutions, 2);
        QCOMPARE(scanner.runs, 2);
        QCOMPARE(counts.probes.load(), 2 * kClips);
        QCOMPARE(counts.decodingProbes.load(), 0);
        const QStringList names = await(queue.listFolderNames(bookmark));
        QVERIFY(names.contains(QStringLiteral("Deeper")));
    }
};

QTEST_GUILESS_MAIN(TestBatchReads)
#include "test_batchreads.moc"
