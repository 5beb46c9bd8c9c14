#include "queue/VideoProcessingWorker.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "foundation/LogContext.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "queue/VideoQueueManager.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

VideoProcessingWorker::VideoProcessingWorker(VideoProcessingWorkerCollaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_center(m_collaborators.center ? m_collaborators.center : &NotificationCenter::defaultCenter())
    , m_transcriptionManager(std::make_unique<VideoTranscriptionManager>(m_collaborators.transcriptionOptions))
{
    m_center->addObserver(QString::fromLatin1(NotificationName::processQueuedVideo), this,
                          [this](const Notification &n) {
                              const QVariant url = n.userInfo.value(QStringLiteral("url"));
                              if (url.metaType() == QMetaType::fromType<QUrl>())
                                  onProcessQueuedVideo(url.toUrl());
                          });
    // A batch that stops (cancelled, reset or done) stops the decoding ahead of it.
    VideoQueueManager *batchQueue = &queue();
    connect(batchQueue, &VideoQueueManager::queueStateChanged, this, [this, batchQueue] {
        if (!batchQueue->queueState().isProcessing())
            m_transcriptionManager->cancelBatch();
    });
}

VideoProcessingWorker::~VideoProcessingWorker() = default;

QString VideoProcessingWorker::logContext(const QUrl &url, qint64 index)
{
    return url.fileName() + QStringLiteral(", currentIndex=") + QString::number(index);
}

Settings *VideoProcessingWorker::currentSettings() const
{
    return m_collaborators.currentSettings ? m_collaborators.currentSettings()
                                           : SettingsManager::shared().currentSettings();
}

VideoQueueManager &VideoProcessingWorker::queue() const
{
    return m_collaborators.queue ? *m_collaborators.queue : VideoQueueManager::shared();
}

ProcessingStateManager &VideoProcessingWorker::processingState() const
{
    return m_collaborators.processingState ? *m_collaborators.processingState : ProcessingStateManager::shared();
}

void VideoProcessingWorker::onProcessQueuedVideo(const QUrl &url)
{
    // The handler returns at once; the work runs as a task of its own.
    QPointer<VideoProcessingWorker> self(this);
    QTimer::singleShot(0, this, [self, url]() {
        if (!self)
            return;
        fireAndForget(self->transcribeQueuedVideo(url), QStringLiteral("transcribe queued video"));
    });
}

void VideoProcessingWorker::reportStage(qint64 index, const QString &name, TranscriptionStage stage)
{
    processingState().updateProgress(index, name, stage);
    queue().setCategorizationFlowState(
        CategorizationFlowState::transcribing(TranscriptionProgress{index, queue().totalVideoCount(), name, stage}));
    emit stageReported(index, name, stage);
}

void VideoProcessingWorker::finishRequest()
{
    ProcessingStateManager &state = processingState();
    state.setProcessedVideosInSession(state.processedVideosInSession() + 1);
    state.setCompletedVideoCount(state.processedVideosInSession());
    m_center->post(QString::fromLatin1(NotificationName::videoProcessingCompleted));
}

QCoro::Task<void> VideoProcessingWorker::transcribeQueuedVideo(QUrl url)
{
    QPointer<VideoProcessingWorker> self(this);
    const qint64 index = queue().currentVideoIndex();
    const qint64 total = queue().totalVideoCount();
    if (index == 1)
        processingState().startProcessing(total);
    reportStage(index, url.fileName(), TranscriptionStage::initializingTranscriptionSystem);

    bool work = true;
    if (queue().processingProgress() == 0.0) {
        Settings *settings = currentSettings();
        if (!settings) {
            globalLog().logMessage(QStringLiteral("No settings available"), LogSeverity::error);
            work = false;
        } else if (settings->transcriptionPolicy() == TranscriptionPolicyEnum::UseOnDeviceEngine) {
            globalLog().logMessage(QStringLiteral("Initializing transcription system..."), LogSeverity::debug);
            try {
                auto setup = m_transcriptionManager->setupOnDeviceEngine();
                co_await std::move(setup);
                globalLog().logMessage(QStringLiteral("Transcription system initialized"), LogSeverity::debug);
            } catch (...) {
                globalLog().logError({QStringLiteral("The on-device speech engine failed to initialize")},
                                     std::current_exception());
            }
            if (!self)
                co_return;
        } else {
            globalLog().logMessage(QStringLiteral("Simulated transcription: the on-device engine is not set up"),
                                   LogSeverity::debug);
        }
    }
    if (work) {
        co_await processVideo(url, index);
        if (!self)
            co_return;
    }
    finishRequest();
}

QCoro::Task<void> VideoProcessingWorker::processVideo(QUrl url, qint64 index)
{
    QPointer<VideoProcessingWorker> self(this);
    const QString name = url.fileName();
    globalLog().pushContext(logContext(url, index));
    // Every path out of this routine pops the context exactly once.
    struct ContextGuard
    {
        ~ContextGuard() { globalLog().popContext(); }
    } guard;

    reportStage(index, name, TranscriptionStage::extractingAudio);
    Settings *settings = currentSettings();
    if (!settings) {
        globalLog().logMessage(QStringLiteral("No settings available for audio extraction"), LogSeverity::error);
        co_return;
    }
    const std::optional<QByteArray> sortedFolder = settings->sortedFolder();
    if (!sortedFolder) {
        globalLog().logMessage(QStringLiteral("settings.sortedFolder == nil!"), LogSeverity::error);
        co_return;
    }
    // Read everything the work needs now: the settings may change while it runs.
    const TranscriptionPolicyEnum policy = settings->transcriptionPolicy();
    const QString locale = settings->transcriptionLocaleIdentifier();
    const QString topics = settings->topicsDiscussed();
    const QString terms = settings->termsCommonlyUsed();
    const QStringList tags = settings->tags();
    const bool wantTranscript = settings->createTranscriptionFile();
    const QString staticResponse = settings->transcriptionStaticResponse();

    reportStage(index, name, TranscriptionStage::extractingActionWords);

    QStringList folderNames;
    try {
        if (m_collaborators.listFolderNames) {
            auto listing = m_collaborators.listFolderNames(*sortedFolder);
            folderNames = co_await std::move(listing);
        } else {
            // From the batch's one walk of the tree, not a walk per clip.
            auto listing = queue().listFolderNames(*sortedFolder);
            folderNames = co_await std::move(listing);
        }
    } catch (...) {
        folderNames.clear();
    }
    if (!self)
        co_return;

    // With a transcript wanted, the voice-note search hands the clip's sound and
    // first recognition pass on to it: the clip is read and passed once.
    std::shared_ptr<ClipReading> reading = wantTranscript ? std::make_shared<ClipReading>() : nullptr;
    QList<VoicenoteData> voicenotes;
    switch (policy) {
    case TranscriptionPolicyEnum::UseOnDeviceEngine: {
        if (index == 1) {
            // The batch's clips are decoded ahead on every core; the loop takes
            // each clip's result in its turn.
            QList<QUrl> batch{url};
            for (const QueuedVideo &video : queue().processingQueue())
                batch.append(video.url);
            m_transcriptionManager->startBatch(batch, locale, terms, folderNames, tags, wantTranscript);
        }
        auto extraction = m_transcriptionManager->extractVoicenotes(url, locale, topics, terms, folderNames, tags, reading);
        voicenotes = co_await std::move(extraction);
        if (!self)
            co_return;
        break;
    }
    case TranscriptionPolicyEnum::SimulateResponseAutoGen:
        voicenotes = m_transcriptionManager->autoGenerateVoicenotes();
        break;
    case TranscriptionPolicyEnum::SimulateResponseStatic:
        voicenotes = m_transcriptionManager->staticResponseVoicenotes(int(index), staticResponse);
        break;
    }

    QString transcription;
    if (wantTranscript) {
        globalLog().logMessage(QStringLiteral("Creating full transcription"), LogSeverity::debug);
        reportStage(index, name, TranscriptionStage::transcribingEntireVideo);
        VideoTranscriptionManager *manager = m_transcriptionManager.get();
        auto operation = [manager, url, locale, topics, terms, folderNames, tags, reading]() {
            return manager->obtainFullTranscription(url, locale, topics, terms, folderNames, tags, reading);
        };
        const QString contextName = QString::fromLatin1(fullTranscriptionContext);
        auto transcribing = withLogContext(globalLog(), contextName, std::move(operation));
        transcription = co_await std::move(transcribing);
        if (!self)
            co_return;
        globalLog().logMessage(QStringLiteral("Full transcription generated for '") + url.toLocalFile() +
                                   QLatin1Char('\''),
                               LogSeverity::info);
    }

    queue().addProcessedVoicenotes(voicenotes, transcription, url);
    emit handedBack(url, voicenotes, transcription);
}
