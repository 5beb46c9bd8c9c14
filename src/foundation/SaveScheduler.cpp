/*
 * Holds one action and one single-shot timer; the action runs from the timeout or from flush, both
 * through fire, which empties the slot before calling.
 */
#include "foundation/SaveScheduler.h"

#include <algorithm>

SaveScheduler::SaveScheduler()
{
    useTimer(new QTimer);
}

SaveScheduler::~SaveScheduler()
{
    cancel();
}

void SaveScheduler::useTimer(QTimer *timer)
{
    m_timer.reset(timer);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { fire(); });
}

void SaveScheduler::setTimerFactory(const TimerFactory &makeTimer)
{
    // Read before useTimer, which destroys the old timer and its remaining time.
    const bool pending = m_timer->isActive();
    const int remaining = pending ? m_timer->remainingTime() : 0;
    useTimer(timerFrom(makeTimer));
    if (pending)
        m_timer->start(std::max(remaining, 0));
}

void SaveScheduler::schedule(std::function<void()> action, std::chrono::milliseconds delay)
{
    m_timer->stop();
    m_action = std::move(action);
    m_timer->start(delay);
}

void SaveScheduler::flush()
{
    if (!m_timer->isActive())
        return;
    m_timer->stop();
    fire();
}

void SaveScheduler::cancel()
{
    m_timer->stop();
    m_action = nullptr;
}

void SaveScheduler::fire()
{
    // The action may schedule again; take it out first.
    std::function<void()> action = std::move(m_action);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly, and before
    // the call, as clearing afterwards would erase an action scheduled by it.
    m_action = nullptr;
    if (action)
        action();
}
