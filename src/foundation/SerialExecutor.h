#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// A private serial queue: work items run one at a time, in submission order,
// on one background thread. Awaiting a submitted item resumes the caller on
// its own thread.
class SerialExecutor
{
public:
    explicit SerialExecutor(const QString &label);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    QString label() const { return m_label; }

    // Runs `work` on the queue and does not report back (fire and forget).
    void post(std::function<void()> work);

    // Runs `work` on the queue; the future carries its result, or its exception
    // (see Outcome), and can be co_awaited.
    template<typename F>
    auto submit(F work) -> QFuture<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        auto fn = std::make_shared<F>(std::move(work));
        post([promise, fn]() {
            if constexpr (std::is_void_v<R>) {
                (*fn)();
            } else {
                promise->addResult((*fn)());
            }
            promise->finish();
        });
        return future;
    }

    // Blocks until every item submitted so far has run (tests and shutdown).
    void waitForIdle();

private:
    QString m_label;
    QThreadPool m_pool;
};

// Result of a work item that may throw: the value, or the exception it threw.
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template<>
struct Outcome<void>
{
    std::exception_ptr error;
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

// Wraps `work` so that an exception is captured instead of escaping the thread.
template<typename F>
auto capturing(F work)
{
    using R = std::invoke_result_t<F>;
    return [work = std::move(work)]() mutable -> Outcome<R> {
        Outcome<R> out;
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
}
