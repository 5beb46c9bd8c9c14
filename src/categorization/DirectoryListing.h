#pragma once

#include <QString>

#include <functional>

// One directory read with readdir: each entry's name and what it is, without
// following symbolic links. "." and ".." are never reported.
namespace DirectoryListing {

enum class EntryType { directory, regularFile, symbolicLink, other, unknown };

// Calls `visit` for every entry in the order the file system returns them.
// `unknown` is reported when the type could not be read (the entry may have
// gone meanwhile). Returns false, with errno set, when the folder cannot be
// opened.
bool forEachEntry(const QString &folder, const std::function<void(const QString &name, EntryType type)> &visit);

// `parent` + "/" + `name`, without doubling the slash of the file-system root.
QString childPath(const QString &parent, const QString &name);

// True for a name the listings treat as hidden (it begins with ".").
inline bool isHiddenName(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

} // namespace DirectoryListing
