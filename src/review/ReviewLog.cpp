#include "review/ReviewLog.h"

#include "foundation/LogActor.h"

#include <QCoreApplication>

void queueLogLine(std::function<QString()> compose, LogSeverity severity)
{
    // The application object outlives every view, so a line queued by a view
    // that closes at once is still written.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [compose = std::move(compose), severity] { globalLog().logMessage(compose(), severity); },
        Qt::QueuedConnection);
}

void queueLogLine(const QString &line, LogSeverity severity)
{
    queueLogLine([line] { return line; }, severity);
}
