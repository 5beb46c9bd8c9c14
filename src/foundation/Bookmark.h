#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A bookmark of a user-chosen folder or file: its absolute path and its
// identity (device and inode). Resolving gives the path again and says whether
// the item at that path is no longer the one that was bookmarked.
struct ResolvedBookmark
{
    QUrl url;
    bool isStale = false;
};

namespace Bookmark {

// Throws PlatformError when the item cannot be examined.
QByteArray create(const QUrl &fileUrl);
// Throws PlatformError when the data is not a bookmark (EINVAL) or the path is
// gone (ENOENT).
ResolvedBookmark resolve(const QByteArray &data);
// The path the bookmark was made for, read from its data alone: no file-system
// call, so showing it never waits on a slow or hung mount. Throws
// PlatformError (EINVAL) when the data is not a bookmark.
QString path(const QByteArray &data);

} // namespace Bookmark
