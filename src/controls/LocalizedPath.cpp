/*
 * Finds the first back-quoted path in a sentence and cuts the text around it.
 */
#include "controls/LocalizedPath.h"

#include "controls/PathComponents.h"

#include <QRegularExpression>

LocalizedPathParts splitLocalizedPath(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("`path\\s+[^`]+/[^`]+`"));
    const QRegularExpressionMatch match = quoted.match(text);
    if (!match.hasMatch())
        return {text, std::nullopt, {}};

    QString path = match.captured(0);
    // "`path A/b`" becomes "path A/b", then " A/b"; the trim below takes the space left over.
    path = path.mid(1, path.size() - 2); // the back-quotes
    path = path.mid(4);                  // the leading word "path"
    return {text.left(match.capturedStart()), trimSpacesAndTabs(path), text.mid(match.capturedEnd())};
}
