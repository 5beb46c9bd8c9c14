/*
 * Sorts an activated link by its text: the folder link leads to a reveal of the sorted folder, any
 * other passes a scheme check on its way to the desktop. handleMarkdownLink makes that choice and
 * turns the bool from openExternalLink into an outcome. The opener that setExternalLinkOpener
 * replaces is shared by the whole process and stays in force until it is set again.
 */
#include "controls/Links.h"

#include "categorization/SortedFolderReveal.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace {

std::function<void(const QUrl &)> &externalOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

bool isOpenableOutside(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mail address sits in the URL's path, not its host, so a bare "mailto:" is refused here.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

void setExternalLinkOpener(std::function<void(const QUrl &)> opener)
{
    externalOpener() = std::move(opener);
}

bool openExternalLink(const QString &href)
{
    const QUrl url(href, QUrl::StrictMode);
    if (!isOpenableOutside(url)) {
        globalLog().logMessage(QStringLiteral("Refused to open link: ") + href, LogSeverity::warn);
        return false;
    }
    if (externalOpener())
        externalOpener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

MarkdownLinkOutcome handleMarkdownLink(const QString &href, const std::optional<QByteArray> &sortedFolder,
                                       const std::function<void(QByteArray)> &openFolder)
{
    if (href == QLatin1String(kOpenSortedFolderLink)) {
        if (!sortedFolder)
            return MarkdownLinkOutcome::noSortedFolder;
        if (openFolder)
            openFolder(*sortedFolder);
        else
            revealSortedFolderLater(*sortedFolder);
        return MarkdownLinkOutcome::revealedSortedFolder;
    }
    return openExternalLink(href) ? MarkdownLinkOutcome::openedExternally : MarkdownLinkOutcome::refused;
}

void revealSortedFolderLater(QByteArray bookmark)
{
    // The bookmark is captured by value because the queued call runs after this function has
    // returned. Without an application object there is nothing to queue on, so the reveal starts
    // at once.
    auto reveal = [bookmark]() { fireAndForget(openSortedFolder(bookmark), QStringLiteral("openSortedFolder")); };
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, reveal, Qt::QueuedConnection);
    else
        reveal();
}
