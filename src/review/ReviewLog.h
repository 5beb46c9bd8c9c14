#pragma once

// Log lines of the review table's views, queued on the event loop in call
// order (as the sheet's own lines are), so one edit's lines reach the log in
// the order its steps ran, after the handler that wrote them has returned.

#include "foundation/LogEntry.h"

#include <QString>

#include <functional>

// Writes `line` from the event loop a moment later.
void queueLogLine(const QString &line, LogSeverity severity = LogSeverity::debug);
// Composes the line when it is written (for lines that show a value as it is then).
void queueLogLine(std::function<QString()> compose, LogSeverity severity = LogSeverity::debug);
