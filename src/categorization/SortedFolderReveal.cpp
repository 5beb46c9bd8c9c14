#include "categorization/SortedFolderReveal.h"

#include "foundation/Async.h"

#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <qcoro/qcorotask.h>

namespace {

QUrl containingFolder(const QUrl &file)
{
    return QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).path());
}

} // namespace

void FolderRevealer::revealFile(const QUrl &file)
{
    revealFolder(containingFolder(file));
}

void DesktopFolderRevealer::revealFolder(const QUrl &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder.toLocalFile()));
}

void DesktopFolderRevealer::revealFile(const QUrl &file)
{
    // Only the file's own path goes to the file manager, as a file URL.
    const QUrl local = QUrl::fromLocalFile(file.toLocalFile());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{local.toString(QUrl::FullyEncoded)} << QString();
    // Not awaited on the GUI thread: the answer only tells whether a file
    // manager took the call, and the folder is opened when none did.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [local](QDBusPendingCallWatcher *done) {
        if (done->isError())
            QDesktopServices::openUrl(containingFolder(local));
        done->deleteLater();
    });
}

QCoro::Task<void> openSortedFolder(QByteArray bookmark, std::shared_ptr<FolderRevealer> revealer)
{
    if (!revealer)
        revealer = std::make_shared<DesktopFolderRevealer>();
    // Resolved, and its access started, on the worker pool: a hung mount never
    // holds the caller's window. A stale bookmark is used as it is.
    struct Resolved
    {
        QUrl folder;
        QString error;
        bool granted = false;
    };
    auto resolve = [bookmark]() -> Resolved {
        try {
            const QUrl folder = Bookmark::resolve(bookmark).url;
            return {folder, QString(), URLUtil::startSecurityScope(folder)};
        } catch (const std::exception &error) {
            return {QUrl(), describeError(error), false};
        }
    };
    QCoro::Task<Resolved> resolving = runInBackground(std::move(resolve));
    const Resolved resolved = co_await std::move(resolving);
    if (!resolved.error.isEmpty()) {
        globalLog().logMessage(QStringLiteral("Failed to open sorted folder: ") + resolved.error, LogSeverity::error);
        co_return;
    }
    const QUrl folder = resolved.folder;
    if (!resolved.granted) {
        globalLog().logMessage(QStringLiteral("Failed to access security-scoped resource for folder"),
                               LogSeverity::error);
        co_return;
    }
    revealer->revealFolder(folder);
    URLUtil::stopSecurityScope(folder);
}
