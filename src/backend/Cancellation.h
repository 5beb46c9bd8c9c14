#pragma once

#include "foundation/Errors.h"

#include <QString>

#include <functional>
#include <memory>

// The error of work that stopped because its caller cancelled it.
class CancellationError : public QuillmoorError
{
public:
    QString errorDescription() const override { return QStringLiteral("The operation was cancelled"); }
};

// A cancellation request shared by its copies: the one who starts a piece of
// work keeps a copy and cancels it; the work checks it between its steps and
// may subscribe to be woken from a wait. Thread-safe.
class CancellationToken
{
public:
    using Callback = std::function<void()>;

    CancellationToken();

    // Marks every copy cancelled and runs the subscribed callbacks once, on
    // the calling thread.
    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Runs `callback` when the token is cancelled (at once when it already
    // is). Until unsubscribe() returns, a running callback has finished and no
    // new one starts, so a callback may use objects that the subscriber
    // destroys after unsubscribing.
    int subscribe(Callback callback) const;
    void unsubscribe(int subscription) const;

private:
    struct State;
    std::shared_ptr<State> d;
};
