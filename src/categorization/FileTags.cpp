/*
 * Reads and writes a file's tags as one comma-separated extended attribute. Both directions treat
 * a missing attribute, or a file system without attributes, as having no tags; other failures
 * become a PlatformError carrying the path.
 */
#include "categorization/FileTags.h"

#include "foundation/Errors.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace FileTags {

namespace {

bool meansNoTags(int err)
{
    // No attribute, or a file system that keeps no attributes at all.
    return err == ENODATA || err == ENOTSUP;
}

} // namespace

QStringList read(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // Asks for the size, then reads the value. Another process may enlarge it between the two
    // calls, and then the loop starts over with a new size.
    for (;;) {
        const ssize_t size = ::getxattr(p.constData(), kAttributeName, nullptr, 0);
        if (size < 0) {
            if (meansNoTags(errno))
                return {};
            throw PlatformError::fromErrno(errno,
                                           QStringLiteral("Cannot read the tags of '") + path + QLatin1Char('\''));
        }
        QByteArray value(size, Qt::Uninitialized);
        // An empty value skips the second call, because getxattr with a zero size only reports the
        // length.
        const ssize_t got = size == 0 ? 0 : ::getxattr(p.constData(), kAttributeName, value.data(), value.size());
        if (got < 0) {
            if (errno == ERANGE)
                continue; // grew meanwhile
            if (meansNoTags(errno))
                return {};
            throw PlatformError::fromErrno(errno,
                                           QStringLiteral("Cannot read the tags of '") + path + QLatin1Char('\''));
        }
        // The value may also have shrunk since the size was taken, which would leave uninitialized
        // bytes at the end.
        value.truncate(got);
        // Empty pieces are dropped: "a,,b" gives two tags.
        return QString::fromUtf8(value).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
}

void write(const QString &path, const QStringList &tags)
{
    const QByteArray p = QFile::encodeName(path);
    const QString context = QStringLiteral("Cannot set the tags of '") + path + QLatin1Char('\'');
    if (tags.isEmpty()) {
        // Removing tags that are not there counts as success. Setting tags below has no such
        // exception, so a file system without attributes makes it throw.
        if (::removexattr(p.constData(), kAttributeName) != 0 && !meansNoTags(errno))
            throw PlatformError::fromErrno(errno, context);
        return;
    }
    const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
    if (::setxattr(p.constData(), kAttributeName, value.constData(), size_t(value.size()), 0) != 0)
        throw PlatformError::fromErrno(errno, context);
}

} // namespace FileTags
