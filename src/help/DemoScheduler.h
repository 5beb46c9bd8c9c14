#pragma once

// Deferred steps of the spoken-command demo, each cancellable, and the clock
// its animations are measured by. The real scheduler runs the steps on
// single-shot timers owned by a context object (the demo's widget), so
// nothing runs once that object is gone; tests use a virtual clock.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class DemoScheduler
{
public:
    using Handle = quint64;

    virtual ~DemoScheduler() = default;
    // Seconds on the scheduler's clock.
    virtual double now() const = 0;
    virtual Handle schedule(double delaySeconds, std::function<void()> step) = 0;
    // A step that has not run yet never runs; one that ran is not affected.
    virtual void cancel(Handle handle) = 0;
};

class QtDemoScheduler final : public DemoScheduler
{
public:
    explicit QtDemoScheduler(QObject *context);
    ~QtDemoScheduler() override;

    double now() const override;
    Handle schedule(double delaySeconds, std::function<void()> step) override;
    void cancel(Handle handle) override;

private:
    QPointer<QObject> m_context;
    QElapsedTimer m_clock;
    Handle m_last = 0;
    QHash<Handle, QPointer<QObject>> m_timers;
};
