#pragma once

// A localized sentence that quotes a path as "`path Family/Birthday.mp4`",
// split around the first such quote so a view can draw the path as a path
// control.

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct LocalizedPathParts
{
    QString before;
    // The quoted path without its back-quotes and its leading word "path";
    // nothing when the sentence quotes no path.
    std::optional<QString> path;
    QString after;
};

// Splits at the first back-quoted "path <a>/<b>" segment: the word "path",
// white space, then text holding a slash. Without one, the whole text is
// `before` and there is no path; a segment at either end leaves that side
// empty. Later quoted segments stay in `after` as written.
LocalizedPathParts splitLocalizedPath(const QString &text);
