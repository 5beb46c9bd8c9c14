#pragma once

// The batch's worker: transcribes one clip of a running batch when the
// queue's batch runner hands it over (`process`), reports each stage, and
// gives back the clip's voice notes (and, when transcript files are wanted,
// its whole spoken text); then it counts the clip done and announces
// "videoProcessingCompleted" for whoever observes. Lives on the GUI thread;
// one clip runs at a time because the runner awaits each before the next.
// With the on-device engine, the first clip hands the whole batch to the
// transcription manager's pool, which decodes the clips ahead; each clip
// then takes its result in turn. The queue leaving "processing" cancels the pool.

#include "foundation/FlowRecords.h"
#include "media/VideoTranscriptionManager.h"
#include "queue/ClipJob.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>

class NotificationCenter;
class ProcessingStateManager;
class Settings;
class VideoQueueManager;

// Every member left empty takes the process-wide default.
struct VideoProcessingWorkerCollaborators
{
    NotificationCenter *center = nullptr;
    // The queue whose batches this worker runs: the worker installs itself
    // there as its clip worker while it lives.
    VideoQueueManager *queue = nullptr;
    ProcessingStateManager *processingState = nullptr;
    // The current settings as the application engine reads them
    // (SettingsManager::shared().currentSettings()); each clip's work reads
    // the snapshot its job carries.
    std::function<Settings *()> currentSettings;
    // Options of the transcription manager the worker owns.
    VideoTranscriptionManager::Options transcriptionOptions;
};

class VideoProcessingWorker : public QObject, public ClipWorker
{
    Q_OBJECT
public:
    // The log context of the full transcript.
    static constexpr char fullTranscriptionContext[] = "getFullTranscriptionFromVideo()";

    explicit VideoProcessingWorker(VideoProcessingWorkerCollaborators collaborators = {}, QObject *parent = nullptr);
    ~VideoProcessingWorker() override;

    // The manager that keeps the on-device engine for the life of the worker.
    VideoTranscriptionManager &transcriptionManager() { return *m_transcriptionManager; }

    // The frame of one clip: progress, the first clip's engine set-up, the
    // work on the clip and the completion. Never throws.
    QCoro::Task<std::optional<ClipResult>> process(ClipJob job) override;
    // The work on one clip inside its log context.
    QCoro::Task<std::optional<ClipResult>> processVideo(ClipJob job);

    // "<file name>, currentIndex=<index>"
    static QString logContext(const QUrl &url, qint64 index);

signals:
    // Each stage as it is reported (also to the processing state and the job).
    void stageReported(qint64 index, const QString &name, TranscriptionStage stage);
    // After the hand-back of one video.
    void handedBack(const QUrl &url, const QList<VoicenoteData> &voicenotes, const QString &transcription);

private:
    void reportStage(const ClipJob &job, TranscriptionStage stage);
    VideoQueueManager &queue() const;
    ProcessingStateManager &processingState() const;
    void finishRequest();

    VideoProcessingWorkerCollaborators m_collaborators;
    NotificationCenter *m_center;
    std::unique_ptr<VideoTranscriptionManager> m_transcriptionManager;
    QPointer<VideoQueueManager> m_queue;
};
