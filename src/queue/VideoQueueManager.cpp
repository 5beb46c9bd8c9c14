#include "queue/VideoQueueManager.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"

VideoQueueManager &VideoQueueManager::shared()
{
    static VideoQueueManager *instance = [] {
        auto *manager = new VideoQueueManager();
        VideoQueueStatus::setShared(manager);
        return manager;
    }();
    return *instance;
}

VideoQueueManager::VideoQueueManager(NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_center(center ? center : &NotificationCenter::defaultCenter())
{
}

VideoQueueManager::~VideoQueueManager()
{
    if (VideoQueueStatus::shared() == this)
        VideoQueueStatus::setShared(nullptr);
}

void VideoQueueManager::setPendingQueue(const QList<QueuedVideo> &queue)
{
    m_pendingQueue = queue;
    emit pendingQueueChanged();
}

void VideoQueueManager::setQueueState(const VideoQueueState &state)
{
    m_queueState = state;
    emit queueStateChanged();
}

void VideoQueueManager::postVideoQueueChanged()
{
    m_center->post(QString::fromLatin1(NotificationName::videoQueueChanged));
}
