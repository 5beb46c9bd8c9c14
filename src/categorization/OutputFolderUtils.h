#pragma once

#include "backend/FolderInfo.h"

#include <QList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

// How the preparation of operations lists the sorted folder's subfolders.
class OutputFolderUtilsProtocol
{
public:
    virtual ~OutputFolderUtilsProtocol() = default;
    virtual QCoro::Task<QList<FolderInfo>> scanFolderInfos(QUrl root) const = 0;
};

// Lists the sorted folder's subfolders with their descriptions. A description
// is the text of a file named "quillmoor.txt" (in any letter case) directly in
// the folder, at most 512 user-perceived characters. Only a regular file
// reached without a link counts, and only its first 64 KiB are read; a link,
// a pipe or a device of that name is skipped with a log line.
//
// Hidden folders (a name beginning with ".") and everything below them are
// left out, and symbolically linked folders are neither listed nor entered, so
// a link pointing back up the tree cannot make the walk endless. Nothing is
// sorted: entries come in the file system's listing order, each folder before
// its own subfolders. Nothing here throws.
class OutputFolderUtils : public OutputFolderUtilsProtocol
{
public:
    static constexpr const char *kDescriptionFileName = "quillmoor.txt";
    static constexpr qsizetype kMaxDescriptionLength = 512;
    static constexpr qsizetype kMaxDescriptionBytes = 64 * 1024;

    // Every folder below `root` (not the root itself), depth first, with its
    // description. Runs on the shared worker pool.
    QCoro::Task<QList<FolderInfo>> scanFolderInfos(QUrl root) const override;

    // `folder` itself followed by every visible folder below it, depth first.
    // (`root` is passed down unchanged and not otherwise used.)
    static QList<QUrl> collectFolderURLs(const QUrl &folder, const QUrl &root);
    // The folder's description, cut to 512 characters (with a warning in the
    // log), or "" when there is none or it is not UTF-8 text.
    static QCoro::Task<QString> readFolderDescription(QUrl folder);
};

// The direct, visible subfolders of `folder` in listing order; empty when the
// folder cannot be listed.
QList<QUrl> listSubfolders(const QUrl &folder);
