#include "controls/LocalizedPath.h"

#include "categorization/CategorizationApply.h"
#include "controls/PathComponents.h"

#include <QRegularExpression>

QString fillLocalizedPlaceholders(const QString &text, const QList<QPair<QString, QString>> &replacements)
{
    QList<QPair<QString, QString>> values;
    values.reserve(replacements.size());
    for (const auto &[name, value] : replacements)
        values.append({QLatin1Char('{') + name + QLatin1Char('}'), value});
    return fillPlaceholders(text, values);
}

LocalizedPathParts splitLocalizedPath(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("`path\\s+[^`]+/[^`]+`"));
    const QRegularExpressionMatch match = quoted.match(text);
    if (!match.hasMatch())
        return {text, std::nullopt, {}};

    QString path = match.captured(0);
    path = path.mid(1, path.size() - 2); // the back-quotes
    path = path.mid(4);                  // the leading word "path"
    return {text.left(match.capturedStart()), trimSpacesAndTabs(path), text.mid(match.capturedEnd())};
}
