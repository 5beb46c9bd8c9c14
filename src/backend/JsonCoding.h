#pragma once

#include "backend/BackendErrors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Strict reading of one JSON object into a record. Every getter throws
// CodingError naming the key path: a required key fails when it is missing,
// null or of another JSON type; an optional key reads as absent when missing
// or null and fails when present with another type. Unlisted keys are ignored.
class JsonReader
{
public:
    JsonReader(QJsonObject object, QString path = QString());

    QString requiredString(const char *key) const;
    std::optional<QString> optionalString(const char *key) const;
    bool requiredBool(const char *key) const;
    std::optional<bool> optionalBool(const char *key) const;
    // Whole numbers only, within the signed 64-bit range.
    qint64 requiredInt64(const char *key) const;
    // Any number within the range of a 32-bit float.
    float requiredFloat(const char *key) const;
    QStringList requiredStringList(const char *key) const;

    template<typename T>
    std::optional<T> optionalRecord(const char *key) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject())
            throw typeMismatch(key, "an object");
        return T::decode(JsonReader(v.toObject(), keyPath(key)));
    }

    template<typename T>
    std::optional<QList<T>> optionalRecordList(const char *key) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isArray())
            throw typeMismatch(key, "an array");
        QList<T> out;
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString elementPath = keyPath(key) + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
            if (!array.at(i).isObject())
                throw CodingError(QStringLiteral("Expected an object at \"") + elementPath + QStringLiteral("\""));
            out.append(T::decode(JsonReader(array.at(i).toObject(), elementPath)));
        }
        return out;
    }

private:
    QJsonValue present(const char *key, const char *expected) const;
    QString keyPath(const char *key) const;
    CodingError typeMismatch(const char *key, const char *expected) const;

    QJsonObject m_object;
    QString m_path;
};

// Writes one compact JSON object with its members in the order they are added
// (no sorting, no blanks). Optional values that are absent are left out.
class JsonWriter
{
public:
    JsonWriter &add(const char *key, const QString &value);
    JsonWriter &add(const char *key, bool value);
    JsonWriter &add(const char *key, qint64 value);
    // Throws CodingError for a value that is not finite.
    JsonWriter &add(const char *key, float value);
    JsonWriter &add(const char *key, const QStringList &value);
    // `json` is already-encoded JSON text (an object or an array).
    JsonWriter &addEncoded(const char *key, const QByteArray &json);

    template<typename T>
    JsonWriter &add(const char *key, const std::optional<T> &value)
    {
        if (value)
            add(key, *value);
        return *this;
    }

    QByteArray finish() const { return m_out + '}'; }

private:
    void beginMember(const char *key);
    QByteArray m_out = "{";
    bool m_empty = true;
};

// A JSON string literal (with its quotes) in UTF-8.
QByteArray jsonStringLiteral(const QString &text);

// Parses `bytes` as one JSON object and reads it as T (T::decode). Throws CodingError.
QJsonObject parseJsonObject(const QByteArray &bytes);

template<typename T>
T decodeJson(const QByteArray &bytes)
{
    return T::decode(JsonReader(parseJsonObject(bytes)));
}

template<typename T>
QByteArray encodeJson(const T &value)
{
    JsonWriter writer;
    value.encode(writer);
    return writer.finish();
}
