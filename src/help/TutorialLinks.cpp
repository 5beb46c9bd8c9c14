/*
 * Sorts a clicked link by trying the application's own links first and handing whatever is left to
 * the general Markdown link handler, whose outcome is translated one to one. A second function
 * turns the page name from a settings link into a tab.
 */
#include "help/TutorialLinks.h"

#include "controls/Links.h"

TutorialLinkOutcome handleTutorialLink(const QString &href, const TutorialLinkHandlers &handlers)
{
    if (href == QLatin1String(kSettingsLink)) {
        if (handlers.onSettingsLinkTapped)
            handlers.onSettingsLinkTapped(std::nullopt);
        return TutorialLinkOutcome::settings;
    }
    if (href.startsWith(QLatin1String(kSettingsPageLinkPrefix))) {
        if (handlers.onSettingsLinkTapped)
            handlers.onSettingsLinkTapped(href.mid(qsizetype(sizeof kSettingsPageLinkPrefix) - 1));
        return TutorialLinkOutcome::settings;
    }
    if (href == QLatin1String(kHelpLink)) {
        if (handlers.onHelpLinkTapped)
            handlers.onHelpLinkTapped();
        return TutorialLinkOutcome::help;
    }
    switch (handleMarkdownLink(href, handlers.sortedFolder, handlers.openFolder)) {
    case MarkdownLinkOutcome::revealedSortedFolder:
        return TutorialLinkOutcome::revealedSortedFolder;
    case MarkdownLinkOutcome::noSortedFolder:
        return TutorialLinkOutcome::noSortedFolder;
    case MarkdownLinkOutcome::openedExternally:
        return TutorialLinkOutcome::openedExternally;
    case MarkdownLinkOutcome::refused:
        break;
    }
    return TutorialLinkOutcome::refused;
}

SettingsTab settingsTabForPage(const std::optional<QString> &page)
{
    if (!page)
        return SettingsTab::filesAndFolders;
    const QString name = page->toLower();
    if (name == QLatin1String("transcription"))
        return SettingsTab::transcription;
    if (name == QLatin1String("logs"))
        return SettingsTab::logs;
    return SettingsTab::filesAndFolders;
}
