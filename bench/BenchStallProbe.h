#pragma once

// How long the GUI thread keeps the event loop waiting: a zero timer, armed
// again each time it fires, and the longest it waited to fire is the longest
// stall. Beside it, the most CPU time the thread spent within one such wait
// (its own work: the load of a shared machine adds nothing to it, a blocked
// system call shows in the wait alone). Also the helpers the GUI benchmarks
// share: waiting on a condition with the event loop turning, the resident set.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>

// The calling thread's own CPU time in ns: on a loaded machine a wait also
// counts the time the thread was not running at all.
inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The resident set in kB (/proc/self/status "VmRSS").
inline qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Turns the event loop until `done`; false when `timeoutMs` passed first.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class StallProbe : public QObject
{
public:
    void start()
    {
        m_running = true;
        arm();
    }
    // Stops re-arming; the timer armed last still counts (a stall that ends
    // the measured work shows only when it fires).
    void stop() { m_running = false; }
    bool isArmed() const { return m_armedNow; }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    double longestBusyMs() const { return double(m_longestBusyNs) / 1e6; }

private:
    void arm()
    {
        m_armed.start();
        m_armedCpuNs = threadCpuNs();
        m_armedNow = true;
        QTimer::singleShot(0, this, [this] {
            m_armedNow = false;
            m_longestNs = std::max(m_longestNs, m_armed.nsecsElapsed());
            m_longestBusyNs = std::max(m_longestBusyNs, threadCpuNs() - m_armedCpuNs);
            if (m_running)
                arm();
        });
    }

    QElapsedTimer m_armed;
    qint64 m_armedCpuNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestBusyNs = 0;
    bool m_running = false;
    bool m_armedNow = false;
};
