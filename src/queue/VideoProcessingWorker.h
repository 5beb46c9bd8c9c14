#pragma once

// The answer to "processQueuedVideo": transcribes one video of a running batch
// and hands its voice notes (and, when transcript files are wanted, its whole
// spoken text) back to the queue manager, then posts
// "videoProcessingCompleted". Lives on the GUI thread; one request runs at a
// time because the queue asks for the next video only after the completion.
// With the on-device engine, the first video hands the whole batch to the
// transcription manager's pool, which decodes the clips ahead; each request
// then takes its clip's result in turn. The queue leaving "processing"
// cancels the pool.

#include "foundation/FlowRecords.h"
#include "media/VideoTranscriptionManager.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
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
    VideoQueueManager *queue = nullptr;
    ProcessingStateManager *processingState = nullptr;
    // SettingsManager::shared().currentSettings()
    std::function<Settings *()> currentSettings;
    // The queue's listFolderNames (the batch's walk of the sorted folder)
    std::function<QCoro::Task<QStringList>(QByteArray)> listFolderNames;
    // Options of the transcription manager the worker owns.
    VideoTranscriptionManager::Options transcriptionOptions;
};

class VideoProcessingWorker : public QObject
{
    Q_OBJECT
public:
    // The log context of the full transcript.
    static constexpr char fullTranscriptionContext[] = "getFullTranscriptionFromVideo()";

    explicit VideoProcessingWorker(VideoProcessingWorkerCollaborators collaborators = {}, QObject *parent = nullptr);
    ~VideoProcessingWorker() override;

    // The manager that keeps the on-device engine for the life of the worker.
    VideoTranscriptionManager &transcriptionManager() { return *m_transcriptionManager; }

    // The frame of one request: progress, the first video's engine set-up,
    // the work on the video and the completion. Never throws.
    QCoro::Task<void> transcribeQueuedVideo(QUrl url);
    // The work on one video (batch index from 1) inside its log context.
    QCoro::Task<void> processVideo(QUrl url, qint64 index);

    // "<file name>, currentIndex=<index>"
    static QString logContext(const QUrl &url, qint64 index);

signals:
    // Each stage as it is reported (also to the processing state and the flow state).
    void stageReported(qint64 index, const QString &name, TranscriptionStage stage);
    // After the hand-back of one video.
    void handedBack(const QUrl &url, const QList<VoicenoteData> &voicenotes, const QString &transcription);

private:
    void onProcessQueuedVideo(const QUrl &url);
    void reportStage(qint64 index, const QString &name, TranscriptionStage stage);
    Settings *currentSettings() const;
    VideoQueueManager &queue() const;
    ProcessingStateManager &processingState() const;
    void finishRequest();

    VideoProcessingWorkerCollaborators m_collaborators;
    NotificationCenter *m_center;
    std::unique_ptr<VideoTranscriptionManager> m_transcriptionManager;
};
