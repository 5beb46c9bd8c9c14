#pragma once

#include <QString>
#include <QStringList>

// A file's tags, kept where desktop file managers look for them: the extended
// attribute "user.xdg.tags", the names separated by ",". Throws PlatformError.
namespace FileTags {

inline constexpr const char *kAttributeName = "user.xdg.tags";

// The tags as stored; an empty list when the file has none.
QStringList read(const QString &path);
// Replaces the file's tags; an empty list removes the attribute.
void write(const QString &path, const QStringList &tags);

} // namespace FileTags
