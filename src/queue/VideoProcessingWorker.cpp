/*
 * Runs the clips of a queue one job at a time through stage reports, voice-note extraction and, if
 * wanted, a full transcript. The worker registers itself with the queue manager; process() takes a
 * job, does the per-batch setup when the job's index is 1, awaits processVideo() for the clip
 * itself and then updates the session counts. Both coroutines run on member state that can vanish
 * while they are suspended, so each looks at a QPointer to the worker after an await. Index 1 must
 * therefore come first in a batch: it starts the progress session, the engine and the decoding
 * ahead.
 */
#include "queue/VideoProcessingWorker.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "foundation/LogContext.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "queue/VideoQueueManager.h"

#include <qcoro/qcorotask.h>

// The initialisers read m_collaborators, not the moved-from parameter, and queue() reads it too,
// so that member has to be declared ahead of m_center and m_queue.
VideoProcessingWorker::VideoProcessingWorker(VideoProcessingWorkerCollaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_center(m_collaborators.center ? m_collaborators.center : &NotificationCenter::defaultCenter())
    , m_transcriptionManager(std::make_unique<VideoTranscriptionManager>(m_collaborators.transcriptionOptions))
    , m_queue(&queue())
{
    m_queue->setClipWorker(this);
    // A batch that stops (cancelled, reset or done) stops the decoding ahead of it.
    connect(m_queue, &VideoQueueManager::queueStateChanged, this, [this] {
        // Every state change arrives here, including those of a running batch; only a state that
        // is not processing cancels the decoding.
        if (m_queue && !m_queue->queueState().isProcessing())
            m_transcriptionManager->cancelBatch();
    });
}

VideoProcessingWorker::~VideoProcessingWorker()
{
    // Another worker may have registered since, and its registration must survive this destructor.
    if (m_queue && m_queue->clipWorker() == this)
        m_queue->setClipWorker(nullptr);
}

QString VideoProcessingWorker::logContext(const QUrl &url, qint64 index)
{
    return url.fileName() + QStringLiteral(", currentIndex=") + QString::number(index);
}

// An injected queue wins over the shared one.
VideoQueueManager &VideoProcessingWorker::queue() const
{
    return m_collaborators.queue ? *m_collaborators.queue : VideoQueueManager::shared();
}

ProcessingStateManager &VideoProcessingWorker::processingState() const
{
    return m_collaborators.processingState ? *m_collaborators.processingState : ProcessingStateManager::shared();
}

// The shared state is updated before the job's callback and the signal, so listeners that read it
// find the new stage. The callback is optional.
void VideoProcessingWorker::reportStage(const ClipJob &job, TranscriptionStage stage)
{
    const QString name = job.url.fileName();
    processingState().updateProgress(job.index, name, stage);
    if (job.progress)
        job.progress(stage);
    emit stageReported(job.index, name, stage);
}

// The completed count is read back from the session count after the increment, which keeps the two
// equal: from 2 processed clips, both go to 3. The notification is posted last, so its observers
// see the new counts.
void VideoProcessingWorker::finishRequest()
{
    ProcessingStateManager &state = processingState();
    state.setProcessedVideosInSession(state.processedVideosInSession() + 1);
    state.setCompletedVideoCount(state.processedVideosInSession());
    m_center->post(QString::fromLatin1(NotificationName::videoProcessingCompleted));
}

QCoro::Task<std::optional<ClipResult>> VideoProcessingWorker::process(ClipJob job)
{
    // Becomes null if the worker is destroyed during an await; after that no member may be
    // touched.
    QPointer<VideoProcessingWorker> self(this);
    if (job.index == 1)
        processingState().startProcessing(job.total);
    reportStage(job, TranscriptionStage::initializingTranscriptionSystem);

    bool work = true;
    // The engine is set up once per batch, before its first clip.
    if (job.index == 1) {
        if (!job.settings) {
            globalLog().logMessage(QStringLiteral("No settings available"), LogSeverity::error);
            work = false;
        } else if (job.settings->transcriptionPolicy == TranscriptionPolicyEnum::UseOnDeviceEngine) {
            globalLog().logMessage(QStringLiteral("Initializing transcription system..."), LogSeverity::debug);
            // A failed setup is logged and work stays true, so the clip still goes on to
            // processVideo(). Missing settings, by contrast, skip it.
            try {
                auto setup = m_transcriptionManager->setupOnDeviceEngine();
                co_await std::move(setup);
                globalLog().logMessage(QStringLiteral("Transcription system initialized"), LogSeverity::debug);
            } catch (...) {
                globalLog().logError({QStringLiteral("The on-device speech engine failed to initialize")},
                                     std::current_exception());
            }
            // Placed after the try block so that it covers resuming from a failed setup as well as
            // a successful one.
            if (!self)
                co_return std::nullopt;
        } else {
            globalLog().logMessage(QStringLiteral("Simulated transcription: the on-device engine is not set up"),
                                   LogSeverity::debug);
        }
    }
    std::optional<ClipResult> result;
    if (work) {
        auto working = processVideo(job);
        result = co_await std::move(working);
        if (!self)
            co_return std::nullopt;
    }
    // Reached without a result too, as when settings or the sorted folder are missing: a batch of
    // 3 with one such clip still counts 3.
    finishRequest();
    co_return result;
}

QCoro::Task<std::optional<ClipResult>> VideoProcessingWorker::processVideo(ClipJob job)
{
    QPointer<VideoProcessingWorker> self(this);
    const QUrl url = job.url;
    globalLog().pushContext(logContext(url, job.index));
    // Every path out of this routine pops the context exactly once.
    struct ContextGuard
    {
        ~ContextGuard() { globalLog().popContext(); }
    } guard;

    reportStage(job, TranscriptionStage::extractingAudio);
    if (!job.settings) {
        globalLog().logMessage(QStringLiteral("No settings available for audio extraction"), LogSeverity::error);
        co_return std::nullopt;
    }
    // Checked before any recognition starts, so a clip without a sorted folder costs no decoding.
    if (!job.settings->sortedFolder) {
        globalLog().logMessage(QStringLiteral("settings.sortedFolder == nil!"), LogSeverity::error);
        co_return std::nullopt;
    }
    // A copy held in the coroutine frame, giving both recognition steps the same values across the
    // awaits.
    const ClipSettings settings = *job.settings;
    reportStage(job, TranscriptionStage::extractingActionWords);
    const QStringList folderNames = job.folderNames;

    // With a transcript wanted, the voice-note search hands the clip's sound and
    // first recognition pass on to it: the clip is read and passed once.
    std::shared_ptr<ClipReading> reading = settings.createTranscriptionFile ? std::make_shared<ClipReading>() : nullptr;
    ClipResult result;
    switch (settings.transcriptionPolicy) {
    case TranscriptionPolicyEnum::UseOnDeviceEngine: {
        if (job.index == 1) {
            // The batch's clips are decoded ahead on every core; the loop takes
            // each clip's result in its turn.
            QList<QUrl> batch{url};
            if (m_queue) {
                for (const QueuedVideo &video : m_queue->processingQueue())
                    batch.append(video.url);
            }
            m_transcriptionManager->startBatch(batch, settings.transcriptionLocaleIdentifier,
                                               settings.termsCommonlyUsed, folderNames, settings.tags,
                                               settings.createTranscriptionFile);
        }
        auto extraction = m_transcriptionManager->extractVoicenotes(
            url, settings.transcriptionLocaleIdentifier, settings.topicsDiscussed, settings.termsCommonlyUsed,
            folderNames, settings.tags, reading);
        result.voicenotes = co_await std::move(extraction);
        if (!self)
            co_return std::nullopt;
        break;
    }
    case TranscriptionPolicyEnum::SimulateResponseAutoGen:
        result.voicenotes = m_transcriptionManager->autoGenerateVoicenotes();
        break;
    case TranscriptionPolicyEnum::SimulateResponseStatic:
        result.voicenotes =
            m_transcriptionManager->staticResponseVoicenotes(int(job.index), settings.transcriptionStaticResponse);
        break;
    }

    // This step runs under every policy. After a simulated one, the reading has not been through
    // extractVoicenotes().
    if (settings.createTranscriptionFile) {
        globalLog().logMessage(QStringLiteral("Creating full transcription"), LogSeverity::debug);
        reportStage(job, TranscriptionStage::transcribingEntireVideo);
        VideoTranscriptionManager *manager = m_transcriptionManager.get();
        // Captures copies and the manager's pointer instead of this. The worker owns the manager,
        // so the pointer is valid only as long as the worker lives.
        auto operation = [manager, url, settings, folderNames, reading]() {
            return manager->obtainFullTranscription(url, settings.transcriptionLocaleIdentifier,
                                                    settings.topicsDiscussed, settings.termsCommonlyUsed, folderNames,
                                                    settings.tags, reading);
        };
        const QString contextName = QString::fromLatin1(fullTranscriptionContext);
        auto transcribing = withLogContext(globalLog(), contextName, std::move(operation));
        result.transcription = co_await std::move(transcribing);
        if (!self)
            co_return std::nullopt;
        globalLog().logMessage(QStringLiteral("Full transcription generated for '") + url.toLocalFile()
                                   + QLatin1Char('\''),
                               LogSeverity::info);
    }

    // Emitted only for a clip that got through all its steps, and before process() posts
    // videoProcessingCompleted.
    emit handedBack(url, result.voicenotes, result.transcription);
    co_return result;
}
