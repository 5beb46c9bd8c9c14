#pragma once

// Where a delay's timer comes from: a test hands in its own to see the delay
// and run it out; otherwise a plain QTimer is made.

#include <QTimer>

#include <functional>

using TimerFactory = std::function<QTimer *()>;

// A timer from `factory`, or a plain QTimer when it is empty.
inline QTimer *timerFrom(const TimerFactory &factory)
{
    return factory ? factory() : new QTimer;
}
