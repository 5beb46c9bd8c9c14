#include "categorization/SortedFolderReveal.h"

#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QDesktopServices>
#include <qcoro/qcorotask.h>

void DesktopFolderRevealer::revealFolder(const QUrl &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder.toLocalFile()));
}

QCoro::Task<void> openSortedFolder(QByteArray bookmark, std::shared_ptr<FolderRevealer> revealer)
{
    if (!revealer)
        revealer = std::make_shared<DesktopFolderRevealer>();
    QUrl folder;
    try {
        // A stale bookmark is used as it is.
        folder = Bookmark::resolve(bookmark).url;
    } catch (const std::exception &error) {
        globalLog().logMessage(QStringLiteral("Failed to open sorted folder: ") + describeError(error),
                               LogSeverity::error);
        co_return;
    }
    if (!URLUtil::startSecurityScope(folder)) {
        globalLog().logMessage(QStringLiteral("Failed to access security-scoped resource for folder"),
                               LogSeverity::error);
        co_return;
    }
    revealer->revealFolder(folder);
    URLUtil::stopSecurityScope(folder);
}
