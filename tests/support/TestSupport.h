#pragma once

#include "foundation/Async.h"
#include "foundation/LogEntry.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

namespace TestSupport {

// Runs a coroutine to completion in a nested event loop and returns its result
// (or rethrows its exception).
template<typename T>
T await(QCoro::Task<T> &&task)
{
    return blockingWait(std::move(task));
}

// The exception a task ends with, or null when it succeeds.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The error as type E, when it is one.
template<typename E>
std::optional<E> errorAs(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {}
    return std::nullopt;
}

// Every entry of the shared log, oldest first, after waiting for pending writes.
QList<LogEntry> sharedLogEntries();
// Messages of the shared log written since `mark` entries (see sharedLogCount()).
QStringList sharedLogMessagesSince(int mark);
int sharedLogCount();

// Writes `bytes` to `path`, creating parent folders.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace TestSupport
