/*
 * Exposes batch progress and the last result as Qt properties that views can bind to, while other
 * code listens on a notification centre. Apart from the completed count, the properties are
 * read-only; the state moves through startProcessing, updateProgress, completeProcessing and
 * reset. Attempted total, error count and completion state change only at completion, so during
 * the next batch they still describe the last one.
 */
#pragma once

#include "foundation/FlowRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class NotificationCenter;

// The intake's progress through a batch (which video, which stage) and how
// the last batch ended. Posts "processingStateChanged" when a batch starts,
// completes or is reset.
class ProcessingStateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(qint64 currentVideoIndex READ currentVideoIndex NOTIFY currentVideoIndexChanged)
    Q_PROPERTY(qint64 totalVideos READ totalVideos NOTIFY totalVideosChanged)
    Q_PROPERTY(QString currentVideoName READ currentVideoName NOTIFY currentVideoNameChanged)
    Q_PROPERTY(TranscriptionStage currentStage READ currentStage NOTIFY currentStageChanged)
    Q_PROPERTY(qint64 completedVideoCount READ completedVideoCount WRITE setCompletedVideoCount NOTIFY
                   completedVideoCountChanged)
    Q_PROPERTY(qint64 totalVideosAttempted READ totalVideosAttempted NOTIFY totalVideosAttemptedChanged)
    Q_PROPERTY(qint64 errorCount READ errorCount NOTIFY errorCountChanged)
    Q_PROPERTY(CompletionState completionState READ completionState NOTIFY completionStateChanged)
    Q_PROPERTY(bool showCompletionMessage READ showCompletionMessage NOTIFY showCompletionMessageChanged)

public:
    // Only the error count decides: completeProcessing(3, 4, 1) gives partialSuccess,
    // completeProcessing(4, 4, 0) gives success.
    enum class CompletionState { success, partialSuccess };
    Q_ENUM(CompletionState)

    static ProcessingStateManager &shared();

    // Posts on `center` (the default centre when none).
    explicit ProcessingStateManager(NotificationCenter *center = nullptr, QObject *parent = nullptr);

    bool isProcessing() const { return m_isProcessing; }
    qint64 currentVideoIndex() const { return m_currentVideoIndex; }
    qint64 totalVideos() const { return m_totalVideos; }
    QString currentVideoName() const { return m_currentVideoName; }
    TranscriptionStage currentStage() const { return m_currentStage; }
    qint64 completedVideoCount() const { return m_completedVideoCount; }
    // Lets a caller move the count during a batch; it signals even for an equal value and posts no
    // notification.
    void setCompletedVideoCount(qint64 count);
    qint64 totalVideosAttempted() const { return m_totalVideosAttempted; }
    qint64 errorCount() const { return m_errorCount; }
    CompletionState completionState() const { return m_completionState; }
    bool showCompletionMessage() const { return m_showCompletionMessage; }

    // A queue of its own that nothing fills; the idle rule requires it empty.
    QList<QUrl> videoQueue() const { return m_videoQueue; }
    bool isProcessingQueue() const { return m_isProcessingQueue; }
    // Videos transcribed since the batch started (no notification).
    qint64 processedVideosInSession() const { return m_processedVideosInSession; }
    void setProcessedVideosInSession(qint64 count) { m_processedVideosInSession = count; }

    // Also zeroes the session count and takes back the completion message. Progress reported
    // before this call is overwritten.
    void startProcessing(qint64 totalVideos);
    // Index and name are stored as given, so the caller decides whether counting starts at 0 or 1.
    void updateProgress(qint64 videoIndex, const QString &videoName, TranscriptionStage stage);
    void completeProcessing(qint64 completed, qint64 attempted, qint64 errors);
    // Leaves showCompletionMessage as it is; only startProcessing sets it back to false.
    void reset();

signals:
    void isProcessingChanged();
    void currentVideoIndexChanged();
    void totalVideosChanged();
    void currentVideoNameChanged();
    void currentStageChanged();
    void completedVideoCountChanged();
    void totalVideosAttemptedChanged();
    void errorCountChanged();
    void completionStateChanged();
    void showCompletionMessageChanged();

private:
    void postChanged();

    // Not owned, so the centre must outlive this object. The constructor replaces null with the
    // default centre, which is why postChanged needs no check.
    NotificationCenter *m_center;
    bool m_isProcessing = false;
    qint64 m_currentVideoIndex = 0;
    qint64 m_totalVideos = 0;
    QString m_currentVideoName;
    TranscriptionStage m_currentStage = TranscriptionStage::extractingAudio;
    qint64 m_completedVideoCount = 0;
    qint64 m_totalVideosAttempted = 0;
    qint64 m_errorCount = 0;
    // Reads success before any batch has ended, so it tells something only after a first
    // completeProcessing.
    CompletionState m_completionState = CompletionState::success;
    bool m_showCompletionMessage = false;
    QList<QUrl> m_videoQueue;
    bool m_isProcessingQueue = false;
    qint64 m_processedVideosInSession = 0;
};
