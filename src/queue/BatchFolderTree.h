#pragma once

// What one batch knows of the sorted folder's tree: walked once, when first
// needed, and again only after the application has copied into the folder
// (a copy may create folders). The preparation takes its folder list from it
// and the recognizer its folder names, so a batch of any size walks a tree of
// tens of thousands of folders once. GUI thread only.

#include "categorization/OutputFolderUtils.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <memory>
#include <optional>

class BatchFolderTree : public OutputFolderUtilsProtocol
{
public:
    // Walks with `scanner`, which must outlive the tree.
    explicit BatchFolderTree(const OutputFolderUtilsProtocol &scanner);

    // The folders below `root` with their descriptions, from the batch's walk
    // (a walk of another root replaces it).
    QCoro::Task<QList<FolderInfo>> scanFolderInfos(QUrl root) const override;
    // The names of those folders (folderNamesOf their paths).
    QCoro::Task<QStringList> folderNames(QUrl root) const;

    // The next request walks again.
    void invalidate();

private:
    struct Walk
    {
        QString root;
        QList<FolderInfo> folders;
    };

    const OutputFolderUtilsProtocol &m_scanner;
    // Shared with running requests, so an invalidation cannot pull it from under them.
    std::shared_ptr<std::optional<Walk>> m_walk;
};
