#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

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
    bool isPending() const { return m_timer.isActive(); }
    // Runs the pending action now (nothing when none is pending).
    void flush();
    void cancel();

private:
    void fire();

    QTimer m_timer;
    std::function<void()> m_action;
};
