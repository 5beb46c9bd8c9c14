#pragma once

// Helpers for running blocking work off the caller's thread and awaiting it.
#include "foundation/SerialExecutor.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

// Awaits a submitted work item and returns its value or rethrows its error.
// The awaiting coroutine always resumes on a later turn of its thread's event
// loop, also when the work finished before the await: a caller that starts
// work and returns can rely on the rest running after it has returned.
template<typename R>
QCoro::Task<R> awaitOutcome(QFuture<Outcome<R>> future)
{
    QFutureWatcher<Outcome<R>> watcher;
    watcher.setFuture(future); // reports "finished" through the event loop, never inline
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    Outcome<R> outcome = future.result();
    co_return outcome.take();
}

// Runs `work` on `executor` and resumes the awaiting coroutine on its own
// thread with the result, or rethrows what the work threw.
// (Deliberately not a coroutine itself: GCC 12 may destroy a lambda passed as
// a coroutine argument inside a co_await expression twice.)
template<typename F>
auto runOn(SerialExecutor &executor, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    return awaitOutcome(executor.submit(capturing(std::move(work))));
}

// Same on the shared worker pool (concurrent work, no ordering).
template<typename F>
auto runInBackground(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<Outcome<R>>>();
    QFuture<Outcome<R>> future = promise->future();
    promise->start();
    auto fn = std::make_shared<decltype(capturing(std::move(work)))>(capturing(std::move(work)));
    QThreadPool::globalInstance()->start([promise, fn]() {
        promise->addResult((*fn)());
        promise->finish();
    });
    return awaitOutcome(std::move(future));
}

// Runs a task to completion in a nested event loop and returns its result or
// rethrows its error. For tests and the few places that must block; QCoro's own
// waitFor never returns when the task throws.
template<typename T>
T blockingWait(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                result.emplace(true);
            } else {
                result.emplace(co_await t);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// What happens to an error that a fire-and-forget task ends with, after it
// has been logged: the application only logs it; the test harness makes the
// running test fail. Called on the thread the task ended on.
using TaskFailureHandler = std::function<void(const QString &taskName, const QString &errorDescription)>;
// Installs `handler` (none: log only) and returns the one it replaces.
TaskFailureHandler setTaskFailureHandler(TaskFailureHandler handler);

// Logs the error a task ended with under the task's name, then hands it to the
// failure handler.
void reportTaskFailure(const QString &taskName, std::exception_ptr error);

namespace AsyncDetail {
QCoro::Task<void> watched(QCoro::Task<void> task, QString name);
} // namespace AsyncDetail

// Starts a task nobody awaits (fire and forget). An error it ends with is
// never lost: it is logged with `name` and reported (setTaskFailureHandler).
inline void fireAndForget(QCoro::Task<void> &&task, const QString &name)
{
    auto watching = AsyncDetail::watched(std::move(task), name);
    (void)watching;
}
