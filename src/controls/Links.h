#pragma once

// Where an activated link goes: the application's own folder link reveals the
// sorted folder; every other link is handed to the desktop, but only for web
// and mail addresses. A file path, another program's handler or one of our own
// links the desktop cannot know is refused and logged, so a text can never
// make a click run or open something local.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

inline constexpr char kOpenSortedFolderLink[] = "quillmoor://open-sorted-folder";

// Opens an http, https or mailto link as the desktop opens it and returns
// true; refuses and logs anything else.
bool openExternalLink(const QString &href);
// Replaces the desktop's opener (tests); an empty function puts it back.
void setExternalLinkOpener(std::function<void(const QUrl &)> opener);

enum class MarkdownLinkOutcome {
    revealedSortedFolder, // the folder link, with a sorted folder to show
    noSortedFolder,       // the folder link, but no folder is set: nothing happens
    openedExternally,
    refused,
};

// The link a user activated in a Markdown text. The folder link must be
// written exactly (compared as text: a parsed URL would lower-case its host);
// it calls `openFolder` with the bookmark, which by default reveals the folder
// later on the GUI thread. Any other link goes to openExternalLink.
MarkdownLinkOutcome handleMarkdownLink(const QString &href, const std::optional<QByteArray> &sortedFolder,
                                       const std::function<void(QByteArray)> &openFolder = {});

// Reveals the sorted folder of `bookmark` in a file-manager window, in a task
// of its own; failures are only logged.
void revealSortedFolderLater(QByteArray bookmark);
