/*
 * Copies of a token share one State, whose mutex guards the flag, the next number and the
 * callbacks. Callbacks run with that mutex held, so unsubscribe() waits for a running one, and a
 * callback must not use the token itself, as the mutex is not recursive.
 */
#include "backend/Cancellation.h"

#include <map>
#include <mutex>

struct CancellationToken::State
{
    std::mutex mutex;
    bool cancelled = false;
    int nextSubscription = 1;
    std::map<int, Callback> callbacks;
};

CancellationToken::CancellationToken() : d(std::make_shared<State>()) {}

void CancellationToken::cancel() const
{
    std::lock_guard lock(d->mutex);
    if (d->cancelled)
        return;
    d->cancelled = true;
    for (auto &[id, callback] : d->callbacks)
        callback();
    d->callbacks.clear();
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(d->mutex);
    return d->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

int CancellationToken::subscribe(Callback callback) const
{
    std::lock_guard lock(d->mutex);
    const int id = d->nextSubscription++;
    // The number returned in this case is never stored, so unsubscribing it later erases nothing.
    if (d->cancelled)
        callback();
    else
        d->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancellationToken::unsubscribe(int subscription) const
{
    std::lock_guard lock(d->mutex);
    d->callbacks.erase(subscription);
}
