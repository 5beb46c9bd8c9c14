#pragma once

#include "foundation/VideoQueueStatus.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

class NotificationCenter;

// One queued video. Two are equal when their URLs are equal.
struct QueuedVideo
{
    QUuid id;
    QUrl url;
    // The file's creation date, or the time of queueing when none can be read.
    QDateTime creationDate;
    QDateTime addedToQueueDate;

    bool operator==(const QueuedVideo &other) const { return url == other.url; }
};

// The state of the queue as a whole: a batch of `count` videos being processed
// (`progress` of them finished), no batch, or a batch transcribed and ready.
class VideoQueueState
{
public:
    enum class Case { processing, idle, completed };

    VideoQueueState() = default;
    static VideoQueueState processing(qint64 count, qint64 progress) { return VideoQueueState(Case::processing, count, progress); }
    static VideoQueueState idle() { return VideoQueueState(); }
    static VideoQueueState completed() { return VideoQueueState(Case::completed, 0, 0); }

    Case kind() const { return m_case; }
    bool isProcessing() const { return m_case == Case::processing; }
    qint64 count() const { return m_count; }
    qint64 progress() const { return m_progress; }

    bool operator==(const VideoQueueState &) const = default;

private:
    VideoQueueState(Case c, qint64 count, qint64 progress) : m_case(c), m_count(count), m_progress(progress) {}

    Case m_case = Case::idle;
    qint64 m_count = 0;
    qint64 m_progress = 0;
};

// The batch and review state the whole interface observes. Every write to a
// published property signals its observers, also when the value is unchanged.
class VideoQueueManager : public QObject, public VideoQueueStatus
{
    Q_OBJECT
    Q_PROPERTY(QList<QueuedVideo> pendingQueue READ pendingQueue WRITE setPendingQueue NOTIFY pendingQueueChanged)
    Q_PROPERTY(VideoQueueState queueState READ queueState WRITE setQueueState NOTIFY queueStateChanged)

public:
    // The one queue of the process; registers itself as the shared queue status.
    static VideoQueueManager &shared();

    // Posts on `center` (the default centre when none).
    explicit VideoQueueManager(NotificationCenter *center = nullptr, QObject *parent = nullptr);
    ~VideoQueueManager() override;

    QList<QueuedVideo> pendingQueue() const { return m_pendingQueue; }
    void setPendingQueue(const QList<QueuedVideo> &queue);
    VideoQueueState queueState() const { return m_queueState; }
    void setQueueState(const VideoQueueState &state);

    // Posts "videoQueueChanged" (no user info); the operations that change the
    // queues or the queue state call it after each change.
    void postVideoQueueChanged();

    bool isProcessingBatch() const override { return m_queueState.isProcessing(); }
    bool hasPendingVideos() const override { return !m_pendingQueue.isEmpty(); }

signals:
    void pendingQueueChanged();
    void queueStateChanged();

private:
    NotificationCenter *m_center;
    QList<QueuedVideo> m_pendingQueue;
    VideoQueueState m_queueState;
};
