/*
 * Reads JSON objects strictly into records and writes records as compact JSON. Incoming bytes go
 * through parseJsonObject() into a JsonReader, whose getters fetch a key, check its type and
 * convert it; nested readers carry their parent's path so that an error names the full place. On
 * the way out JsonWriter appends members to one buffer that begins with the opening brace; only
 * the copy returned by finish() has the closing one.
 */
#include "backend/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>

JsonReader::JsonReader(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}

// With the path "user" the key "name" gives "user.name"; at the top level it is the bare key.
QString JsonReader::keyPath(const char *key) const
{
    return m_path.isEmpty() ? QString::fromLatin1(key) : m_path + QLatin1Char('.') + QLatin1String(key);
}

CodingError JsonReader::typeMismatch(const char *key, const char *expected) const
{
    return CodingError(QStringLiteral("Expected ") + QLatin1String(expected) + QStringLiteral(" for key \"")
                       + keyPath(key) + QStringLiteral("\""));
}

// Gives a missing key and a null one different messages; checking the type is left to the caller.
QJsonValue JsonReader::present(const char *key, const char *expected) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (v.isUndefined())
        throw CodingError(QStringLiteral("No value for key \"") + keyPath(key) + QStringLiteral("\""));
    if (v.isNull())
        throw CodingError(QStringLiteral("Expected ") + QLatin1String(expected) + QStringLiteral(" for key \"")
                          + keyPath(key) + QStringLiteral("\" but found null"));
    return v;
}

QString JsonReader::requiredString(const char *key) const
{
    const QJsonValue v = present(key, "a string");
    if (!v.isString())
        throw typeMismatch(key, "a string");
    return v.toString();
}

std::optional<QString> JsonReader::optionalString(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw typeMismatch(key, "a string");
    return v.toString();
}

bool JsonReader::requiredBool(const char *key) const
{
    const QJsonValue v = present(key, "a Bool");
    if (!v.isBool())
        throw typeMismatch(key, "a Bool");
    return v.toBool();
}

std::optional<bool> JsonReader::optionalBool(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw typeMismatch(key, "a Bool");
    return v.toBool();
}

qint64 JsonReader::requiredInt64(const char *key) const
{
    const QJsonValue v = present(key, "a 64-bit integer");
    if (!v.isDouble())
        throw typeMismatch(key, "a 64-bit integer");
    // The parser keeps whole numbers that fit in 64 bits exactly; anything
    // else arrives as a double.
    const QVariant variant = v.toVariant();
    // Taking the integer directly matters above 2^53: 9007199254740993 would become
    // 9007199254740992 as a double.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = v.toDouble();
    // A double passes when it is whole, so 2.0 gives 2 and 2.5 fails. The lower bound -2^63 is
    // included and the upper 2^63 is not, because the largest qint64 is 2^63 - 1; a cast outside
    // that range would be undefined.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<qint64>(d);
    throw typeMismatch(key, "a 64-bit integer");
}

float JsonReader::requiredFloat(const char *key) const
{
    const QJsonValue v = present(key, "a number");
    if (!v.isDouble())
        throw typeMismatch(key, "a number");
    const double d = v.toDouble();
    // Checked before the cast, since converting a double beyond the float range is undefined: 1e39
    // is refused, while 0.1 passes and is rounded to a float.
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        throw CodingError(QStringLiteral("Number for key \"") + keyPath(key)
                          + QStringLiteral("\" does not fit in Float"));
    return static_cast<float>(d);
}

QStringList JsonReader::requiredStringList(const char *key) const
{
    const QJsonValue v = present(key, "an array of strings");
    if (!v.isArray())
        throw typeMismatch(key, "an array of strings");
    QStringList out;
    // One element of another type fails the whole list; an empty array gives an empty list.
    for (const QJsonValue &element : v.toArray()) {
        if (!element.isString())
            throw typeMismatch(key, "an array of strings");
        out.append(element.toString());
    }
    return out;
}

QByteArray jsonStringLiteral(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        // Bytes of a multi-byte UTF-8 character are 0x80 or above and must be copied as they are.
        // Where char is signed they would be negative and pass the c < 0x20 test.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

// Must run just ahead of each value, as it also sets the comma between members. A repeated key is
// not detected and is written twice.
void JsonWriter::beginMember(const char *key)
{
    if (!m_empty)
        m_out += ',';
    m_empty = false;
    m_out += jsonStringLiteral(QString::fromLatin1(key));
    m_out += ':';
}

JsonWriter &JsonWriter::add(const char *key, const QString &value)
{
    beginMember(key);
    m_out += jsonStringLiteral(value);
    return *this;
}

// Text must be passed as a QString: a plain char pointer converts to bool in preference to QString
// and would land here.
JsonWriter &JsonWriter::add(const char *key, bool value)
{
    beginMember(key);
    m_out += value ? "true" : "false";
    return *this;
}

JsonWriter &JsonWriter::add(const char *key, qint64 value)
{
    beginMember(key);
    m_out += QByteArray::number(value);
    return *this;
}

JsonWriter &JsonWriter::add(const char *key, float value)
{
    // Tested before beginMember(), so a throw leaves no key without a value in the buffer.
    if (!std::isfinite(value))
        throw CodingError(QStringLiteral("Cannot encode a number that is not finite for key \"") + QLatin1String(key)
                          + QStringLiteral("\""));
    beginMember(key);
    char buffer[64];
    // Gives the shortest digits that read back as the same float, whatever the locale: 0.1f is
    // written as 0.1. No terminating null is written, so the length comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
    return *this;
}

JsonWriter &JsonWriter::add(const char *key, const QStringList &value)
{
    beginMember(key);
    m_out += '[';
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (i)
            m_out += ',';
        m_out += jsonStringLiteral(value[i]);
    }
    m_out += ']';
    return *this;
}

// The text is inserted unchecked, so it must be one complete JSON value or the whole object
// becomes invalid.
JsonWriter &JsonWriter::addEncoded(const char *key, const QByteArray &json)
{
    beginMember(key);
    m_out += json;
    return *this;
}

QJsonObject parseJsonObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Checked first, since a failed parse gives an empty document that would otherwise be reported
    // as not being an object.
    if (error.error != QJsonParseError::NoError)
        throw CodingError(QStringLiteral("The data is not valid JSON: ") + error.errorString()
                          + QStringLiteral(" at offset ") + QString::number(error.offset));
    if (!document.isObject())
        throw CodingError(QStringLiteral("Expected a JSON object at the top level"));
    return document.object();
}
