#pragma once

// A virtual clock for the spoken-command demo: steps run when the test moves
// the clock past their time, in time order (then in the order they were
// scheduled).

#include "help/DemoScheduler.h"

#include <QList>

#include <algorithm>

class FakeDemoScheduler final : public DemoScheduler
{
public:
    double now() const override { return m_now; }

    Handle schedule(double delaySeconds, std::function<void()> step) override
    {
        const Handle handle = ++m_last;
        m_entries.append({m_now + std::max(0.0, delaySeconds), handle, std::move(step)});
        return handle;
    }

    void cancel(Handle handle) override
    {
        m_entries.erase(
            std::remove_if(m_entries.begin(), m_entries.end(), [handle](const Entry &e) { return e.handle == handle; }),
            m_entries.end());
        ++m_cancelled;
    }

    // Runs every step due up to `time` (steps they schedule included) and
    // leaves the clock at `time`.
    void advanceTo(double time)
    {
        while (true) {
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
                return a.at < b.at || (a.at == b.at && a.handle < b.handle);
            });
            if (next == m_entries.end() || next->at > time + 1e-9)
                break;
            const Entry entry = *next;
            m_entries.erase(next);
            m_now = std::max(m_now, entry.at);
            entry.step();
        }
        m_now = std::max(m_now, time);
    }

    void advanceBy(double seconds) { advanceTo(m_now + seconds); }
    int pending() const { return int(m_entries.size()); }
    int cancelled() const { return m_cancelled; }

private:
    struct Entry
    {
        double at = 0;
        Handle handle = 0;
        std::function<void()> step;
    };
    double m_now = 0;
    Handle m_last = 0;
    int m_cancelled = 0;
    QList<Entry> m_entries;
};
