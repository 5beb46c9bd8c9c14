#pragma once

// A voice-note player that plays nothing and does what the test tells it:
// it counts plays, pauses and seeks, its clock moves by tick(), its end is
// raised through endHandler, and a seek can be held open until a future
// finishes.

#include "media/VoicenotePlayer.h"

#include <QFuture>
#include <QList>
#include <QUrl>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

class ScriptedVoicenotePlayer : public VoicenotePlayer
{
public:
    QUrl url;
    QList<double> seeks;
    int plays = 0;
    int pauses = 0;
    // While set, a seek completes once this future has finished.
    std::optional<QFuture<void>> seekHold;
    std::map<TimeObserverToken, std::function<void(double)>> observers;
    std::function<void(std::optional<QString>)> endHandler;
    double lastInterval = 0;
    TimeObserverToken lastToken = 0;

    QCoro::Task<void> seek(double seconds) override
    {
        seeks << seconds;
        if (seekHold) {
            QFuture<void> hold = *seekHold;
            co_await hold;
        }
    }
    void play() override { ++plays; }
    void pause() override { ++pauses; }
    TimeObserverToken addPeriodicTimeObserver(double interval, std::function<void(double)> tick) override
    {
        lastInterval = interval;
        observers.emplace(++lastToken, std::move(tick));
        return lastToken;
    }
    void removeTimeObserver(TimeObserverToken token) override { observers.erase(token); }
    void setEndHandler(std::function<void(std::optional<QString>)> handler) override
    {
        endHandler = std::move(handler);
    }

    // Every observer hears the time `seconds`.
    void tick(double seconds)
    {
        auto copy = observers;
        for (auto &[token, fn] : copy)
            fn(seconds);
    }
};
