/*
 * Turns log entries into single JSON lines and back, and maps severities to raw names and
 * localized labels. Both directions share the raw names: the writer stores them and the parser
 * compares against them, so changing one makes lines stored under the old name unreadable. Writing
 * uses its own escaper, while parsing relies on Qt's JSON reader, which undoes the escapes.
 */
#include "foundation/LogEntry.h"

#include "foundation/Localization.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>

QString rawValue(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::debug:
        return QStringLiteral("debug");
    case LogSeverity::info:
        return QStringLiteral("info");
    case LogSeverity::warn:
        return QStringLiteral("warn");
    case LogSeverity::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the four cases; a line written with this empty name is
    // refused by fromJsonLine.
    return QString();
}

std::optional<LogSeverity> logSeverityFromRaw(const QString &raw)
{
    // The match is exact and case-sensitive: "warn" is found, "WARN" gives nothing.
    for (LogSeverity s : allLogSeverities())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QList<LogSeverity> allLogSeverities()
{
    // A severity left out here can still be written, but logSeverityFromRaw would not find it, so
    // its lines would not parse.
    return {LogSeverity::debug, LogSeverity::info, LogSeverity::warn, LogSeverity::error};
}

QString displayName(LogSeverity severity)
{
    return localizedString(QStringLiteral("logs.severity.") + rawValue(severity));
}

double referenceTimestampNow()
{
    // Dividing by 1000.0 keeps the milliseconds: 978307201500 ms becomes 978307201.5, and then
    // 1.5.
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - kUnixToReferenceOffset;
}

namespace {

void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        auto escapeCodePoint = [&](unsigned cp) {
            out.append("\\u");
            out.append(hex[(cp >> 12) & 0xF]);
            out.append(hex[(cp >> 8) & 0xF]);
            out.append(hex[(cp >> 4) & 0xF]);
            out.append(hex[cp & 0xF]);
        };
        switch (c) {
        case '"':
            out.append("\\\"");
            // Goes on with the for loop, past the append at its end, which would write the raw
            // character as well.
            continue;
        case '\\':
            out.append("\\\\");
            continue;
        case '/':
            out.append("\\/");
            continue;
        case '\n':
            out.append("\\n");
            continue;
        case '\r':
            out.append("\\r");
            continue;
        case '\t':
            out.append("\\t");
            continue;
        case '\b':
            out.append("\\b");
            continue;
        case '\f':
            out.append("\\f");
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            escapeCodePoint(c);
            continue;
        }
        // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 / E2 80 A9.
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x85) {
            escapeCodePoint(0x85);
            // Steps over the second byte, which the escape already covers; copied alone it would
            // be broken UTF-8.
            ++i;
            continue;
        }
        if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80) {
            const unsigned char c3 = static_cast<unsigned char>(utf8[i + 2]);
            if (c3 == 0xA8 || c3 == 0xA9) {
                escapeCodePoint(c3 == 0xA8 ? 0x2028 : 0x2029);
                i += 2;
                continue;
            }
        }
        // Other multi-byte text passes through byte by byte: E2 80 94 fails the test above and is
        // copied unchanged in three rounds.
        out.append(static_cast<char>(c));
    }
    out.append('"');
}

} // namespace

QByteArray LogEntry::toJsonLine() const
{
    QByteArray out;
    out.reserve(message.size() + 80);
    out.append("{\"createTimestamp\":");
    char buf[64];
    // Without a precision this writes the shortest text that reads back as the same double,
    // whatever the locale. It adds no terminating zero, so the length comes from res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, createTimestamp);
    out.append(buf, res.ptr - buf);
    out.append(",\"severity\":");
    appendJsonString(out, rawValue(severity));
    out.append(",\"message\":");
    appendJsonString(out, message);
    out.append('}');
    return out;
}

std::optional<LogEntry> LogEntry::fromJsonLine(const QByteArray &line)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    const QJsonValue ts = obj.value(QLatin1String("createTimestamp"));
    const QJsonValue sev = obj.value(QLatin1String("severity"));
    const QJsonValue msg = obj.value(QLatin1String("message"));
    // A missing member is an undefined value and fails here too, as does a timestamp written as a
    // string.
    if (!ts.isDouble() || !sev.isString() || !msg.isString())
        return std::nullopt;
    const auto severity = logSeverityFromRaw(sev.toString());
    if (!severity)
        return std::nullopt;
    return LogEntry{ts.toDouble(), *severity, msg.toString()};
}
