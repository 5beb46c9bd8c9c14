/*
 * Runs delayed steps on single-shot Qt timers and counts seconds from its construction. A handle
 * stays in the map until its step fires or is cancelled.
 */
#include "help/DemoScheduler.h"

#include <QTimer>

#include <cmath>

QtDemoScheduler::QtDemoScheduler(QObject *context) : m_context(context)
{
    m_clock.start();
}

double QtDemoScheduler::now() const
{
    return double(m_clock.nsecsElapsed()) / 1e9;
}

QtDemoScheduler::~QtDemoScheduler()
{
    // Their steps refer to this scheduler: none may run after it.
    for (const QPointer<QObject> &timer : std::as_const(m_timers))
        delete timer.data();
}

DemoScheduler::Handle QtDemoScheduler::schedule(double delaySeconds, std::function<void()> step)
{
    const Handle handle = ++m_last;
    // Without a context the handle is still new, but no step is stored and cancelling it does
    // nothing.
    if (!m_context)
        return handle;
    auto *timer = new QTimer(m_context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, handle, timer, step = std::move(step)]() {
        // The handle is dropped before the step runs, so a step that cancels its own handle finds
        // nothing.
        m_timers.remove(handle);
        timer->deleteLater();
        step();
    });
    m_timers.insert(handle, timer);
    // Rounded to milliseconds, negative delays becoming 0: 1.5 gives 1500.
    timer->start(int(std::lround(std::max(0.0, delaySeconds) * 1000.0)));
    return handle;
}

void QtDemoScheduler::cancel(Handle handle)
{
    if (const QPointer<QObject> timer = m_timers.take(handle))
        timer->deleteLater();
}
