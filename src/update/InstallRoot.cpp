/*
 * Decides whether an installed folder may be replaced as a whole, makes a staging folder next to
 * it and exchanges the two by a rename. check() resolves the root's links, and its canonicalRoot
 * is what the staging, clean-up and swap functions expect. A staging folder is made, filled and
 * then swapped; after that the old tree bears the staging name, so removeLeftovers() finds it by
 * the same prefix as a tree that was never swapped in.
 */
#include "update/InstallRoot.h"

#include "update/ArchiveStaging.h"
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstallRoot {

namespace {

constexpr qint64 kMaxLayoutBytes = 4 << 20;
constexpr const char *kVersionMarker = "#version ";

// For a root "/opt/quillmoor" this gives ".quillmoor.staged-". createStagingFolder() and
// removeLeftovers() both build on it, so a change here leaves folders made under the old name
// unfound.
QString stagingPrefix(const QString &canonicalRoot)
{
    return QLatin1Char('.') + QFileInfo(canonicalRoot).fileName() + QStringLiteral(".staged-");
}

bool isPlainRelative(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The first entry of the tree under `directory` that neither the layout lists
// nor leads to a listed entry; empty when there is none.
QString foreignEntry(const QString &directory, const QString &prefix, const QSet<QString> &listed,
                     const QSet<QString> &folders)
{
    const QDir dir(directory);
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString relative = prefix + entry.fileName();
        // A listed folder is accepted whole, without a look at what it holds; only folders that
        // merely lead to a listed entry are searched.
        if (listed.contains(relative))
            continue;
        // isDir() follows links, hence the separate link test: a link standing where a folder is
        // expected counts as foreign and is not entered.
        if (entry.isDir() && !entry.isSymLink() && folders.contains(relative)) {
            const QString inner = foreignEntry(entry.filePath(), relative + QLatin1Char('/'), listed, folders);
            if (!inner.isEmpty())
                return inner;
            continue;
        }
        return relative;
    }
    return {};
}

} // namespace

QSet<QString> readLayout(const QString &path)
{
    QFile file(path);
    QSet<QString> listed;
    // An unreadable, oversized or missing file gives the same empty set as one that lists nothing,
    // and check() refuses both.
    if (!QFileInfo(path).isFile() || file.size() > kMaxLayoutBytes || !file.open(QIODevice::ReadOnly))
        return listed;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        if (rawLine.startsWith('#'))
            continue;
        QString line = QFile::decodeName(rawLine.trimmed());
        // "lib/" is stored as "lib", the form foreignEntry() looks up; a lone "/" becomes empty
        // and is dropped by isPlainRelative().
        while (line.endsWith(QLatin1Char('/')))
            line.chop(1);
        if (isPlainRelative(line))
            listed.insert(line);
    }
    return listed;
}

QString readLayoutVersion(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > kMaxLayoutBytes || !file.open(QIODevice::ReadOnly))
        return {};
    QString version;
    int found = 0;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(kVersionMarker))
            continue;
        version = QString::fromLatin1(line.mid(qsizetype(std::strlen(kVersionMarker))).trimmed());
        ++found;
    }
    // Two marker lines give no version even when they agree, since only a count of exactly one is
    // accepted.
    if (found != 1 || !UpdateFeedFormat::parseVersion(version))
        return {};
    return version;
}

Installability check(const QString &installRoot, const QString &runningExecutable, const QString &layoutFile,
                     const std::function<bool(const QString &)> &canWrite)
{
    Installability result;
    const QFileInfo rootInfo(installRoot);
    result.canonicalRoot = rootInfo.canonicalFilePath();
    if (installRoot.isEmpty() || result.canonicalRoot.isEmpty() || !QFileInfo(result.canonicalRoot).isDir()) {
        result.reason = QStringLiteral("the install root is not a folder");
        return result;
    }
    // The file system's root has no folder beside it that could be exchanged with it.
    if (result.canonicalRoot == QLatin1String("/")) {
        result.reason = QStringLiteral("the install root is the file system's root");
        return result;
    }
    const QString executable = QFileInfo(runningExecutable).canonicalFilePath();
    // The added slash keeps a sibling out: "/opt/app2/run" begins with "/opt/app" but not with
    // "/opt/app/".
    if (executable.isEmpty() || !executable.startsWith(result.canonicalRoot + QLatin1Char('/'))) {
        result.reason = QStringLiteral("the running program does not lie in the install root");
        return result;
    }
    // The parent matters as much as the root, because the staging folder is created there and the
    // exchange changes the parent's entries.
    const QString parent = QFileInfo(result.canonicalRoot).path();
    if (!canWrite(result.canonicalRoot) || !canWrite(parent)) {
        result.reason = QStringLiteral("this user cannot write the install root and the folder that holds it");
        return result;
    }
    const QSet<QString> listed = readLayout(QDir(result.canonicalRoot).filePath(layoutFile));
    if (listed.isEmpty()) {
        result.reason = QStringLiteral("the install root has no list of the application's entries");
        return result;
    }
    QSet<QString> folders;
    // Collects each folder on the way to a listed path: "share/icons/a.png" adds "share" and
    // "share/icons". The loop ends when indexOf() finds no further slash and returns -1.
    for (const QString &path : listed) {
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1))
            folders.insert(path.left(slash));
    }
    const QString foreign = foreignEntry(result.canonicalRoot, QString(), listed, folders);
    if (!foreign.isEmpty()) {
        result.reason = QStringLiteral("the install root holds \"") + foreign
            + QStringLiteral("\", which is not the application's");
        return result;
    }
    result.installable = true;
    return result;
}

QString createStagingFolder(const QString &canonicalRoot)
{
    const QString parent = QFileInfo(canonicalRoot).path();
    // mkdtemp() writes the chosen name over the six X's in this buffer, so the pattern is also the
    // result.
    QByteArray pattern =
        QFile::encodeName(QDir(parent).filePath(stagingPrefix(canonicalRoot) + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        throw UpdateError(UpdateError::extractionFailed,
                          QStringLiteral("No folder for the update can be made beside the install root: ")
                              + systemErrorText(errno));
    return QFile::decodeName(pattern);
}

void removeLeftovers(const QString &canonicalRoot)
{
    if (canonicalRoot.isEmpty())
        return;
    const QDir parent(QFileInfo(canonicalRoot).path());
    const QString prefix = stagingPrefix(canonicalRoot);
    // The six question marks match the six characters mkdtemp() fills in. Folders are picked by
    // name, not by age, so call this only while no staging folder of this root is in use.
    const auto entries = parent.entryInfoList({prefix + QStringLiteral("??????")},
                                              QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        struct stat st;
        // The parent may be shared with other users, so only a real folder owned by this user is
        // removed; lstat() does not follow a link put in its place.
        if (::lstat(QFile::encodeName(entry.filePath()).constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::geteuid())
            ArchiveStaging::removeTree(entry.filePath());
    }
}

void swap(const QString &staged, const QString &canonicalRoot)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(canonicalRoot);
    struct stat rootStat;
    // A root that has become a link is refused, as the rename would exchange the link itself and
    // not the folder it points to.
    if (::lstat(to.constData(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode))
        throw UpdateError(UpdateError::installFailed, QStringLiteral("The install root is gone or not a folder."));
    // mkdtemp() made the folder accessible to its owner only, which would lock other users out of
    // the installation. The bits are set before the exchange so that the new root has them from
    // its first moment; the mask drops the file type from st_mode.
    if (::chmod(from.constData(), rootStat.st_mode & 07777) != 0)
        throw UpdateError(UpdateError::installFailed,
                          QStringLiteral("The update cannot take the install root's permissions: ")
                              + systemErrorText(errno));
    // A plain rename cannot replace a folder that is not empty. The exchange leaves no moment
    // without a root, and when it fails both trees stay where they were.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
        throw UpdateError(UpdateError::installFailed,
                          QStringLiteral("The update cannot take the install root's place: ") + systemErrorText(errno));
}

} // namespace InstallRoot
