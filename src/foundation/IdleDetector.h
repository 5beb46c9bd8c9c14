#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

class AppWindows;
class NotificationCenter;
class ProcessingStateManager;
class VideoQueueStatus;

// Whether the application is idle: no window but "main" on screen, no batch
// being transcribed or queued, and no completion message waiting. Evaluated
// when it starts and on "processingStateChanged" and "videoQueueChanged".
class IdleDetector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAppIdle READ isAppIdle NOTIFY isAppIdleChanged)
    Q_PROPERTY(std::optional<QDateTime> idleStartTime READ idleStartTime NOTIFY idleStartTimeChanged)

public:
    static IdleDetector &shared();

    // Collaborators default to the shared ones; `queue` is asked at every
    // evaluation (nullptr counts as an empty, idle queue).
    explicit IdleDetector(ProcessingStateManager *processing = nullptr,
                          std::function<const VideoQueueStatus *()> queue = {}, AppWindows *windows = nullptr,
                          NotificationCenter *center = nullptr, QObject *parent = nullptr);

    bool isAppIdle() const { return m_isAppIdle; }
    std::optional<QDateTime> idleStartTime() const { return m_idleStartTime; }

    void startObserving();
    void checkIdleState();
    bool computeIsIdle() const;
    bool hasVisibleNonMainWindow() const;

signals:
    void isAppIdleChanged();
    void idleStartTimeChanged();

private:
    ProcessingStateManager &processing() const;
    AppWindows &windows() const;

    ProcessingStateManager *m_processing;
    std::function<const VideoQueueStatus *()> m_queue;
    AppWindows *m_windows;
    NotificationCenter *m_center;
    bool m_isAppIdle = false;
    std::optional<QDateTime> m_idleStartTime;
};
