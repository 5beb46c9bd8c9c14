/*
 * Answers folder requests from one remembered walk kept in a shared slot. folderNames goes through
 * scanFolderInfos and so uses the same walk, and invalidate puts an empty slot in its place.
 */
#include "queue/BatchFolderTree.h"

#include "categorization/FolderNames.h"

#include <qcoro/qcorotask.h>

BatchFolderTree::BatchFolderTree(const OutputFolderUtilsProtocol &scanner)
    : m_scanner(scanner)
    , m_walk(std::make_shared<std::optional<Walk>>())
{}

QCoro::Task<QList<FolderInfo>> BatchFolderTree::scanFolderInfos(QUrl root) const
{
    // Holds the slot that was current at the call, so a walk overtaken by invalidate cannot store
    // its outdated folders in the new one.
    const std::shared_ptr<std::optional<Walk>> walk = m_walk;
    const QString path = root.toLocalFile();
    if (*walk && (*walk)->root == path) {
        const QList<FolderInfo> known = (*walk)->folders;
        co_return known;
    }
    auto scanning = m_scanner.scanFolderInfos(root);
    // If the scan throws, the slot stays as it was.
    const QList<FolderInfo> folders = co_await std::move(scanning);
    *walk = Walk{path, folders};
    co_return folders;
}

QCoro::Task<QStringList> BatchFolderTree::folderNames(QUrl root) const
{
    auto scanning = scanFolderInfos(root);
    const QList<FolderInfo> folders = co_await std::move(scanning);
    QStringList paths;
    paths.reserve(folders.size());
    for (const FolderInfo &info : folders)
        paths.append(info.folder);
    co_return folderNamesOf(paths);
}

void BatchFolderTree::invalidate()
{
    // Requests still running fill the old one, which nobody reads any more.
    m_walk = std::make_shared<std::optional<Walk>>();
}
