#pragma once

// What the path controls show, worked out without widgets: the items of a
// template path written as text (a folder chain, perhaps ending in a clip's
// file name, perhaps followed by a "[tags:...]" suffix), the items of a real
// path, and the colour of a tag's dot.

#include "controls/ThemeColor.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Which picture an item carries; SymbolIcons (ui/controls) draws each kind.
enum class PathIconKind {
    none,      // no picture
    folder,    // the file manager's folder
    movieFile, // the file type of an .mp4 clip
    file,      // any other file
    volume,    // the file-system root
};

struct PathComponent
{
    QString title;
    PathIconKind icon = PathIconKind::none;

    bool operator==(const PathComponent &) const = default;
};

struct ParsedPlaceholderPath
{
    QList<PathComponent> items;
    // Every tag of the suffix, in order (a blank piece is an empty tag).
    QStringList tags;
    // The tags drawn as dots: all of them when the path ends in a clip
    // (".mp4" or ".MP4"), none otherwise.
    QStringList visibleTags;
};

// Splits "Family/2024/clip.mp4 [tags:red,blue]" into its items and tags.
// The suffix must end the text and be written "[tag:" or "[tags:" exactly
// (lower case, no space before the colon). Pieces are split at commas (empty
// pieces dropped) and at slashes (empty items dropped), and trimmed of spaces
// and tabs only: a line break is part of the text.
ParsedPlaceholderPath parsePlaceholderPath(const QString &pathString);

// The item for `name` at `index` of `names`: the last one gets the clip's
// icon when it ends in ".mp4" or ".MP4", every other one the folder icon.
PathComponent makePathComponent(qsizetype index, const QString &name, const QStringList &names);

// Red, green and blue by name, any letter case; every other name is gray.
ThemeColor tagColor(const QString &name);

// The items of a local path, root first ("/", then each folder); the last one
// is a clip or a file when its extension names a video or another known file
// type, a folder otherwise. Nothing on disk is read. A URL with no path gives
// no items.
QList<PathComponent> pathComponentsOf(const QUrl &url);

// The folder made of the URL's items up to and including `index` (counted as
// pathComponentsOf counts them); nothing for an index outside them.
std::optional<QUrl> folderOfPathItem(const QUrl &url, qsizetype index);

// Trims spaces (every Unicode space separator) and tabs from both ends.
QString trimSpacesAndTabs(const QString &text);
