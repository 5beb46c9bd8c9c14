/*
 * Catches the error a fire-and-forget task ends with, logs it and passes it to one process-wide
 * handler kept behind a mutex.
 */
#include "foundation/Async.h"

#include "foundation/Errors.h"
#include "foundation/LogActor.h"

#include <QMutex>

namespace {

QMutex &handlerMutex()
{
    static QMutex mutex;
    return mutex;
}

TaskFailureHandler &installedHandler()
{
    static TaskFailureHandler handler;
    return handler;
}

} // namespace

TaskFailureHandler setTaskFailureHandler(TaskFailureHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    TaskFailureHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

void reportTaskFailure(const QString &taskName, std::exception_ptr error)
{
    const QString description = describeCurrentException(error);
    globalLog().logMessage(QStringLiteral("Task '") + taskName + QStringLiteral("' failed: ") + description,
                           LogSeverity::error);
    TaskFailureHandler handler;
    {
        // The handler is copied under the lock and called outside it, so it may itself call
        // setTaskFailureHandler without a deadlock.
        QMutexLocker lock(&handlerMutex());
        handler = installedHandler();
    }
    if (handler)
        handler(taskName, description);
}

namespace AsyncDetail {

// Takes the task by value, so this coroutine's frame keeps it alive although the caller of
// fireAndForget holds nothing.
QCoro::Task<void> watched(QCoro::Task<void> task, QString name)
{
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        reportTaskFailure(name, failure);
}

} // namespace AsyncDetail
