/*
 * Lists one directory through readdir and classifies each entry without following symbolic links.
 * The type comes from the directory entry itself where the file system supplies it, and from a
 * separate stat call otherwise.
 */
#include "categorization/DirectoryListing.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace DirectoryListing {

namespace {

// DT_UNKNOWN stays apart from the default because it makes forEachEntry ask fstatat; sockets,
// pipes and devices are already known to be `other`.
EntryType typeOf(unsigned char dtype)
{
    switch (dtype) {
    case DT_DIR:
        return EntryType::directory;
    case DT_REG:
        return EntryType::regularFile;
    case DT_LNK:
        return EntryType::symbolicLink;
    case DT_UNKNOWN:
        return EntryType::unknown;
    default:
        return EntryType::other;
    }
}

EntryType typeFromStat(int dirFd, const char *name)
{
    // The name is resolved against the open directory, so no path has to be built and a rename of
    // the folder meanwhile does no harm.
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryType::unknown;
    if (S_ISDIR(st.st_mode))
        return EntryType::directory;
    if (S_ISREG(st.st_mode))
        return EntryType::regularFile;
    if (S_ISLNK(st.st_mode))
        return EntryType::symbolicLink;
    return EntryType::other;
}

} // namespace

bool forEachEntry(const QString &folder, const std::function<void(const QString &, EntryType)> &visit)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    // Nothing runs between the failed opendir and this return, which keeps errno intact for the
    // caller.
    if (!dir)
        return false;
    const int fd = ::dirfd(dir);
    while (struct dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        // Skips exactly "." and ".."; names such as ".a" or "..." are still reported.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        EntryType type = typeOf(entry->d_type);
        if (type == EntryType::unknown)
            type = typeFromStat(fd, n);
        visit(QFile::decodeName(n), type);
    }
    ::closedir(dir);
    return true;
}

QString childPath(const QString &parent, const QString &name)
{
    // "/" and "home" give "/home"; "/a" and "b" give "/a/b".
    if (parent.endsWith(QLatin1Char('/')))
        return parent + name;
    return parent + QLatin1Char('/') + name;
}

} // namespace DirectoryListing
