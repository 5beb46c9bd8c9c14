/*
 * Lists the folders below the bookmarked sorted folder in a coroutine and reports the outcome
 * twice: to this object, if it still exists, and to the setCanProceed callback. scanFolders reads
 * the bookmark and raises m_listing; runListing resolves the bookmark in the background, awaits
 * the scanner and comes back through listingEnded or folderMissing, which both lower the flag. The
 * previous list stays in place while a listing runs.
 */
#include "onboarding/OnboardingSubfolderScan.h"

#include "backend/FolderInfo.h"
#include "categorization/OutputFolderUtils.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/Settings.h"
#include "foundation/URLUtil.h"

#include <QCollator>
#include <qcoro/qcorotask.h>

#include <algorithm>

OnboardingSubfolderScan::OnboardingSubfolderScan(Settings *settings, std::function<void(bool)> setCanProceed,
                                                 std::shared_ptr<const OutputFolderUtilsProtocol> scanner,
                                                 QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_setCanProceed(std::move(setCanProceed))
    , m_scanner(scanner ? std::move(scanner) : std::make_shared<OutputFolderUtils>())
{}

QList<QStringList> OnboardingSubfolderScan::sortedFolderPaths(const QList<FolderInfo> &folders)
{
    QList<QStringList> paths;
    paths.reserve(folders.size());
    // Empty parts are dropped, so "a//b/" becomes {"a", "b"}.
    for (const FolderInfo &info : folders)
        paths.append(info.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(paths.begin(), paths.end(), [&collator](const QStringList &a, const QStringList &b) {
        return collator.compare(a.join(QLatin1Char('/')), b.join(QLatin1Char('/'))) < 0;
    });
    return paths;
}

void OnboardingSubfolderScan::setAllFolders(QList<QStringList> folders)
{
    // Scans repeat, so an unchanged list is not announced again.
    if (m_allFolders == folders)
        return;
    m_allFolders = std::move(folders);
    emit allFoldersChanged();
}

void OnboardingSubfolderScan::listingEnded(QList<QStringList> folders)
{
    // Lowered before the signals go out: a slot that calls scanFolders from either of them starts
    // a new listing instead of being skipped.
    m_listing = false;
    setAllFolders(std::move(folders));
    emit listingFinished();
}

void OnboardingSubfolderScan::folderMissing()
{
    m_listing = false;
    setAllFolders({});
    emit listingFinished();
}

// Everything a listing needs travels by value: the page may be gone when the
// background scan ends. The bookmark is resolved on the worker pool too, so a
// hung mount never holds the page.
QCoro::Task<void> OnboardingSubfolderScan::runListing(QPointer<OnboardingSubfolderScan> scan,
                                                      std::shared_ptr<const OutputFolderUtilsProtocol> scanner,
                                                      QByteArray bookmark, std::function<void(bool)> setCanProceed)
{
    // The folder's access is started there too. Access that is refused does
    // not stop the listing: it is tried all the same.
    auto resolve = [bookmark]() -> std::pair<QUrl, bool> {
        try {
            // A stale bookmark is used as it resolves.
            const QUrl folder = Bookmark::resolve(bookmark).url;
            // The second value tells whether access was really started and so has to be given back
            // after the scan.
            return {folder, !folder.isEmpty() && URLUtil::startSecurityScope(folder)};
        } catch (const std::exception &) {
            // A failed resolve is turned into an empty URL, which the code after the await treats
            // as a missing folder.
            return {QUrl(), false};
        }
    };
    QCoro::Task<std::pair<QUrl, bool>> resolving = runInBackground(std::move(resolve));
    const auto [folder, accessGranted] = co_await std::move(resolving);
    if (folder.isEmpty()) {
        // The object may have been deleted during the await, which makes this pointer null. The
        // callback is the coroutine's own copy and does not depend on it.
        if (scan)
            scan->folderMissing();
        if (setCanProceed)
            setCanProceed(false);
        co_return;
    }
    QCoro::Task<QList<FolderInfo>> scanning = scanner->scanFolderInfos(folder);
    const QList<FolderInfo> found = co_await std::move(scanning);
    QList<QStringList> folders = sortedFolderPaths(found);
    // Worked out before the list is moved away below. One folder gives false; "a" and "a/b" make
    // two and give true.
    const bool canProceed = folders.size() > kTooFewFolders;
    // A stop is paired only with a start that succeeded.
    if (accessGranted)
        URLUtil::stopSecurityScope(folder);
    if (scan)
        scan->listingEnded(std::move(folders));
    if (setCanProceed)
        setCanProceed(canProceed);
}

void OnboardingSubfolderScan::scanFolders()
{
    if (m_listing)
        return;
    // Settings that are gone count as no bookmark.
    const std::optional<QByteArray> bookmark = m_settings ? m_settings->sortedFolder() : std::nullopt;
    if (!bookmark) {
        setAllFolders({});
        if (m_setCanProceed)
            m_setCanProceed(false);
        return;
    }
    // Raised before the coroutine is started: raised afterwards, it would stay true for good if
    // the listing ended within the call.
    m_listing = true;
    fireAndForget(runListing(QPointer<OnboardingSubfolderScan>(this), m_scanner, *bookmark, m_setCanProceed),
                  QStringLiteral("onboarding subfolder listing"));
}
