#pragma once

#include "foundation/Async.h"
#include "foundation/LogEntry.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace TestSupport {

// Runs a coroutine to completion in a nested event loop and returns its result
// (or rethrows its exception).
template<typename T>
T await(QCoro::Task<T> &&task)
{
    return blockingWait(std::move(task));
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
