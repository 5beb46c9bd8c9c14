#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Ordered debug < info < warn < error.
enum class LogSeverity { debug = 0, info = 1, warn = 2, error = 3 };

QString rawValue(LogSeverity severity);
std::optional<LogSeverity> logSeverityFromRaw(const QString &raw);
// All four cases in order.
QList<LogSeverity> allLogSeverities();
// Localized label ("logs.severity.<raw>"); the key itself when no bundle is loaded.
QString displayName(LogSeverity severity);

// Seconds since 2001-01-01 00:00:00 UTC, the stored time form of log lines.
double referenceTimestampNow();
inline constexpr double kUnixToReferenceOffset = 978307200.0;

// One log line. Identity is the timestamp.
struct LogEntry
{
    double createTimestamp = 0;
    LogSeverity severity = LogSeverity::debug;
    QString message;

    bool operator==(const LogEntry &) const = default;

    // One compact JSON object, no trailing line feed. Forward slashes are written
    // as "\/", and every control character as well as U+0085, U+2028 and U+2029
    // as \uXXXX, so a line never splits, whatever splits lines for its reader.
    QByteArray toJsonLine() const;
    // Parses one line; nothing when it is not an entry (bad JSON, a member
    // missing, an unknown severity, a timestamp that is not a number).
    static std::optional<LogEntry> fromJsonLine(const QByteArray &line);
};
