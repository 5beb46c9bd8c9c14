#pragma once

// Helpers for running blocking work off the caller's thread and awaiting it.
#include "foundation/SerialExecutor.h"

#include <QEventLoop>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

// Awaits a submitted work item and returns its value or rethrows its error.
template<typename R>
QCoro::Task<R> awaitOutcome(QFuture<Outcome<R>> future)
{
    Outcome<R> outcome = co_await future;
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

// Starts a task nobody awaits (fire and forget).
inline void fireAndForget(QCoro::Task<void> &&task)
{
    auto t = std::move(task);
    (void)t;
}
