/*
 * Stores an item's path, device and inode as compact JSON and later compares them with what is
 * found at that path. Both create and resolve use stat, which follows symbolic links, so the
 * identity is the target's. Both readers go through fields and so reject the same data.
 */
#include "foundation/Bookmark.h"

#include "foundation/Errors.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>

namespace Bookmark {

QByteArray create(const QUrl &fileUrl)
{
    const QString path = fileUrl.toLocalFile();
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw PlatformError::fromErrno(path.isEmpty() ? EINVAL : errno,
                                       QStringLiteral("Cannot bookmark '") + path + QLatin1Char('\''));
    // Device and inode are stored as text because a JSON number read as a double cannot hold every
    // 64-bit value exactly.
    QJsonObject obj{{QStringLiteral("version"), 1},
                    {QStringLiteral("path"), path},
                    {QStringLiteral("device"), QString::number(quint64(st.st_dev))},
                    {QStringLiteral("inode"), QString::number(quint64(st.st_ino))}};
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

namespace {

// The bookmark's fields; throws EINVAL when the data is not a bookmark.
QJsonObject fields(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    const QJsonObject obj = doc.object();
    // Data that does not parse gives a document that is no object, so parse errors end here too.
    if (!doc.isObject() || obj.value(QStringLiteral("version")).toInt() != 1
        || obj.value(QStringLiteral("path")).toString().isEmpty())
        throw PlatformError::fromErrno(EINVAL, QStringLiteral("The bookmark data is not valid"));
    return obj;
}

} // namespace

QString path(const QByteArray &data)
{
    return fields(data).value(QStringLiteral("path")).toString();
}

ResolvedBookmark resolve(const QByteArray &data)
{
    const QJsonObject obj = fields(data);
    const QString path = obj.value(QStringLiteral("path")).toString();
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw PlatformError::fromErrno(errno,
                                       QStringLiteral("Cannot resolve bookmark to '") + path + QLatin1Char('\''));
    ResolvedBookmark result;
    result.url = QUrl::fromLocalFile(path);
    // A mismatch is reported, not thrown, and the URL is still filled in. A missing field reads as
    // an empty string, which equals no number, so it makes the bookmark stale.
    result.isStale = obj.value(QStringLiteral("device")).toString() != QString::number(quint64(st.st_dev))
        || obj.value(QStringLiteral("inode")).toString() != QString::number(quint64(st.st_ino));
    return result;
}

} // namespace Bookmark
