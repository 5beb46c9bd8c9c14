#include "foundation/SaveScheduler.h"

SaveScheduler::SaveScheduler()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
}

SaveScheduler::~SaveScheduler()
{
    cancel();
}

void SaveScheduler::schedule(std::function<void()> action, std::chrono::milliseconds delay)
{
    m_timer.stop();
    m_action = std::move(action);
    m_timer.start(delay);
}

void SaveScheduler::flush()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    fire();
}

void SaveScheduler::cancel()
{
    m_timer.stop();
    m_action = nullptr;
}

void SaveScheduler::fire()
{
    // The action may schedule again; take it out first.
    std::function<void()> action = std::move(m_action);
    m_action = nullptr;
    if (action)
        action();
}
