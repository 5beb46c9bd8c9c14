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
    QJsonObject obj{{QStringLiteral("version"), 1},
                    {QStringLiteral("path"), path},
                    {QStringLiteral("device"), QString::number(quint64(st.st_dev))},
                    {QStringLiteral("inode"), QString::number(quint64(st.st_ino))}};
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

ResolvedBookmark resolve(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    const QJsonObject obj = doc.object();
    const QString path = obj.value(QStringLiteral("path")).toString();
    if (!doc.isObject() || obj.value(QStringLiteral("version")).toInt() != 1 || path.isEmpty())
        throw PlatformError::fromErrno(EINVAL, QStringLiteral("The bookmark data is not valid"));
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw PlatformError::fromErrno(errno, QStringLiteral("Cannot resolve bookmark to '") + path + QLatin1Char('\''));
    ResolvedBookmark result;
    result.url = QUrl::fromLocalFile(path);
    result.isStale = obj.value(QStringLiteral("device")).toString() != QString::number(quint64(st.st_dev))
        || obj.value(QStringLiteral("inode")).toString() != QString::number(quint64(st.st_ino));
    return result;
}

} // namespace Bookmark
