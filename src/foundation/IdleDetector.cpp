/*
 * Works out whether the application is idle from its windows, the processing state and the video
 * queue, and records since when. Construction evaluates once and registers for two notifications;
 * each one runs checkIdleState, which compares the fresh answer with the stored one. The start
 * time is set on entering idle and cleared on leaving it.
 */
#include "foundation/IdleDetector.h"

#include "foundation/DesktopServices.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/VideoQueueStatus.h"

namespace {
// Not owned: whoever registers a status must unregister it with nullptr before it goes away.
const VideoQueueStatus *registeredQueue = nullptr;
} // namespace

const VideoQueueStatus *VideoQueueStatus::shared()
{
    return registeredQueue;
}

void VideoQueueStatus::setShared(const VideoQueueStatus *status)
{
    registeredQueue = status;
}

IdleDetector &IdleDetector::shared()
{
    static IdleDetector *instance = new IdleDetector();
    return *instance;
}

IdleDetector::IdleDetector(ProcessingStateManager *processing, std::function<const VideoQueueStatus *()> queue,
                           AppWindows *windows, NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_processing(processing)
    , m_queue(queue ? std::move(queue) : std::function<const VideoQueueStatus *()>(&VideoQueueStatus::shared))
    , m_windows(windows)
    , m_center(center ? center : &NotificationCenter::defaultCenter())
{
    startObserving();
}

ProcessingStateManager &IdleDetector::processing() const
{
    // Resolved at each use, so constructing a detector does not itself create the shared manager.
    return m_processing ? *m_processing : ProcessingStateManager::shared();
}

AppWindows &IdleDetector::windows() const
{
    return m_windows ? *m_windows : AppWindows::shared();
}

void IdleDetector::startObserving()
{
    const auto check = [this](const Notification &) { checkIdleState(); };
    m_center->addObserver(QString::fromLatin1(NotificationName::processingStateChanged), this, check);
    m_center->addObserver(QString::fromLatin1(NotificationName::videoQueueChanged), this, check);
    // Gives a state before the first notification arrives. In the constructor's call nothing can
    // be connected to the signals yet, so a new listener has to read the properties once.
    checkIdleState();
}

bool IdleDetector::hasVisibleNonMainWindow() const
{
    const QList<AppWindowInfo> all = windows().windows();
    for (const AppWindowInfo &window : all) {
        if (window.identifier == QLatin1String("main"))
            continue;
        // A minimized window does not keep the application busy.
        if (window.isVisible && !window.isMinimized)
            return true;
    }
    return false;
}

bool IdleDetector::computeIsIdle() const
{
    const ProcessingStateManager &state = processing();
    // May be nullptr, and both queue tests below then count as false.
    const VideoQueueStatus *queue = m_queue();
    const bool queueProcessing = queue && queue->isProcessingBatch();
    const bool queueHasPending = queue && queue->hasPendingVideos();
    return !hasVisibleNonMainWindow() && !state.isProcessing() && !queueProcessing && state.videoQueue().isEmpty()
        && !queueHasPending && !state.showCompletionMessage();
}

void IdleDetector::checkIdleState()
{
    const bool wasIdle = m_isAppIdle;
    m_isAppIdle = computeIsIdle();
    // Emitted at every evaluation, even when the value is the same; only the code after the
    // comparison is limited to real changes.
    emit isAppIdleChanged();
    // Keeps the original start time: idle since 10:00 and evaluated again at 10:05, it still says
    // 10:00.
    if (m_isAppIdle == wasIdle)
        return;
    if (m_isAppIdle) {
        m_idleStartTime = QDateTime::currentDateTimeUtc();
        emit idleStartTimeChanged();
        globalLog().logMessage(QStringLiteral("App entered idle state"), LogSeverity::debug);
    } else {
        m_idleStartTime.reset();
        emit idleStartTimeChanged();
        globalLog().logMessage(QStringLiteral("App exited idle state"), LogSeverity::debug);
    }
}
