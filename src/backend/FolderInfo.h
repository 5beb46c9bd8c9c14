#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One subfolder of the sorted folder: its path relative to the sorted folder
// (components joined by "/", no leading or trailing "/") and the text of its
// description file ("" when there is none).
struct FolderInfo
{
    QString folder;
    QString description;

    QJsonObject toJson() const;
    // Both "folder" and "description" must be present as strings.
    static std::optional<FolderInfo> fromJson(const QJsonObject &object);

    friend bool operator==(const FolderInfo &, const FolderInfo &) = default;
};
