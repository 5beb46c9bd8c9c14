/*
 * Converts a folder record to and from a JSON object with two keys; reading yields nothing when
 * either is missing, null or not a string, while empty strings pass.
 */
#include "backend/FolderInfo.h"

QJsonObject FolderInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("folder"), folder}, {QStringLiteral("description"), description}};
}

std::optional<FolderInfo> FolderInfo::fromJson(const QJsonObject &object)
{
    const QJsonValue folder = object.value(QStringLiteral("folder"));
    const QJsonValue description = object.value(QStringLiteral("description"));
    if (!folder.isString() || !description.isString())
        return std::nullopt;
    return FolderInfo{folder.toString(), description.toString()};
}
