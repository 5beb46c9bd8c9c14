/*
 * Turns a clip's date and name into a file name and converts the canned replies of the settings
 * document to and from JSON. Decoding is all or nothing: a missing key, a wrong type or one bad
 * list element gives nullopt instead of a partly filled value.
 */
#include "foundation/SettingEnums.h"

#include <QDateTime>
#include <QLocale>

QString formattedName(FilenameTemplateEnum fileTemplate, const QDateTime &date, const QString &name)
{
    // Converted once, so date and time parts share one time zone; a UTC date may fall on another
    // day here.
    const QDateTime local = date.toLocalTime();
    const QLocale locale; // the system's, for the digits
    switch (fileTemplate) {
    case FilenameTemplateEnum::YYMMDD_HHMMSS_F:
        // With Western digits, 5 March 2024 at 14:07:09 and the name "clip" give "2024-03-05_14 07
        // 09_clip".
        return locale.toString(local, QStringLiteral("yyyy-MM-dd_HH mm ss")) + QLatin1Char('_') + name;
    case FilenameTemplateEnum::YYMMDD_hhmmss_F: {
        // Qt's "h" runs 0 to 23 unless "AP" follows, and the marker would follow
        // the locale; both are made here: 1 to 12, and AM or PM.
        const int hour = local.time().hour();
        // Both 0 and 12 show as 12, and 14 shows as 2. The hour is not padded, so 14:07:09 reads
        // "2 07 09 PM".
        const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
        const QString marker = hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
        return locale.toString(local, QStringLiteral("yyyy-MM-dd_")) + locale.toString(hour12) + QLatin1Char(' ')
            + locale.toString(local, QStringLiteral("mm ss")) + QLatin1Char(' ') + marker + QLatin1Char('_') + name;
    }
    case FilenameTemplateEnum::YYMMDD_F:
        return locale.toString(local, QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') + name;
    case FilenameTemplateEnum::F:
        return name;
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return name;
}

QJsonObject CategorizationStub::toJson() const
{
    return QJsonObject{
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("proposed_name"), proposedName},
        {QStringLiteral("folder_confidence"), folderConfidence},
    };
}

std::optional<CategorizationStub> CategorizationStub::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const std::optional<QStringList> tags = stringListFromJson(o.value(QStringLiteral("tags")));
    const QJsonValue folder = o.value(QStringLiteral("folder"));
    const QJsonValue proposedName = o.value(QStringLiteral("proposed_name"));
    const QJsonValue confidence = o.value(QStringLiteral("folder_confidence"));
    // An absent key reads as an undefined value and fails these checks just as a wrong type does.
    // isDouble accepts whole numbers too, 1 as well as 0.5.
    if (!tags || !folder.isString() || !proposedName.isString() || !confidence.isDouble())
        return std::nullopt;
    return CategorizationStub{*tags, folder.toString(), proposedName.toString(), confidence.toDouble()};
}

QJsonObject TranscriptionStub::toJson() const
{
    return QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

std::optional<TranscriptionStub> TranscriptionStub::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue start = o.value(QStringLiteral("start"));
    const QJsonValue end = o.value(QStringLiteral("end"));
    if (!start.isString() || !end.isString())
        return std::nullopt;
    return TranscriptionStub{start.toString(), end.toString()};
}

std::optional<QStringList> stringListFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    // An empty array gives an empty list, which is not the same as nullopt.
    QStringList out;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}
