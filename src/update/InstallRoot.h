#pragma once

#include <QSet>
#include <QString>

#include <functional>

// The install root an update replaces: whether this process may replace it,
// the staging folder beside it and the swap.
namespace InstallRoot {

struct Installability
{
    bool installable = false;
    // Why not, for the log.
    QString reason;
    // The root with links resolved; the folder the swap works on.
    QString canonicalRoot;
};

// Installable when the running program lies in the root, `canWrite` allows
// the root and its parent, and every entry of the root is one the layout file
// lists (or a folder on the way to one). Otherwise the installation belongs to
// a package manager or to someone else.
Installability check(const QString &installRoot, const QString &runningExecutable, const QString &layoutFile,
                     const std::function<bool(const QString &)> &canWrite);

// The paths the layout file lists, relative to the root; lines that are not
// plain relative paths, and lines beginning with "#", are ignored.
QSet<QString> readLayout(const QString &path);
// The version of the build that wrote the layout file, from its line
// "#version 2.0.0" (dotted numbers); empty when it records none (or more
// than one).
QString readLayoutVersion(const QString &path);

// A new, empty folder beside the root (so on its file system), only
// accessible to this user (".<root name>.staged-XXXXXX").
// Throws UpdateError(extractionFailed).
QString createStagingFolder(const QString &canonicalRoot);
// Removes staging and replaced trees a previous run left beside the root.
void removeLeftovers(const QString &canonicalRoot);

// Exchanges the staged tree (on the root's file system) with the root in one
// step; the staged tree takes the root's permission bits first. Afterwards the
// old tree is at `staged`.
// Throws UpdateError(installFailed).
void swap(const QString &staged, const QString &canonicalRoot);

} // namespace InstallRoot
