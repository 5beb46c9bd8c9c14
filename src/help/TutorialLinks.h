#pragma once

// Where a link of the tutorial's Markdown goes: the settings (at a page), the
// help, the sorted folder, or, for anything else, the desktop, which opens
// only web and mail addresses (openExternalLink). The link is compared as
// written, never as a parsed URL.

#include "settingswindow/SettingsTab.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct TutorialLinkHandlers
{
    // The page after "?page=" as written (not decoded), or none.
    std::function<void(std::optional<QString> page)> onSettingsLinkTapped;
    std::function<void()> onHelpLinkTapped; // may be empty: the link is still consumed
    std::optional<QByteArray> sortedFolder;
    // Reveals the sorted folder; the desktop's by default.
    std::function<void(QByteArray bookmark)> openFolder;
};

enum class TutorialLinkOutcome {
    settings,
    help,
    revealedSortedFolder,
    noSortedFolder,
    openedExternally,
    refused,
};

inline constexpr char kSettingsLink[] = "quillmoor://settings";
inline constexpr char kSettingsPageLinkPrefix[] = "quillmoor://settings?page=";
inline constexpr char kHelpLink[] = "quillmoor://help";

TutorialLinkOutcome handleTutorialLink(const QString &href, const TutorialLinkHandlers &handlers);

// The settings tab a settings link opens: the page compared lower-cased
// ("transcription", "logs", "filesandfolders" or "files-and-folders");
// files and folders for no page and for any other name. No link leads to the
// account or debug tab.
SettingsTab settingsTabForPage(const std::optional<QString> &page);
