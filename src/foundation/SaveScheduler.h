#pragma once

#include "foundation/TimerFactory.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// Runs one delayed action at a time on the GUI thread: scheduling again
// replaces the pending action and restarts the delay. Destroying the
// scheduler cancels what is pending; `flush()` runs it at once instead.
class SaveScheduler
{
public:
    SaveScheduler();
    ~SaveScheduler();
    SaveScheduler(const SaveScheduler &) = delete;
    SaveScheduler &operator=(const SaveScheduler &) = delete;

    void schedule(std::function<void()> action, std::chrono::milliseconds delay);
    bool isPending() const { return m_timer->isActive(); }
    // Runs the pending action now (nothing when none is pending).
    void flush();
    void cancel();

    // The delay's timer from now on comes from `makeTimer` (a plain QTimer
    // when null); the scheduler owns it. A pending action keeps the time it
    // has left. Tests fire the delay themselves through it.
    void setTimerFactory(const TimerFactory &makeTimer);

private:
    void fire();
    void useTimer(QTimer *timer);

    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_action;
};
