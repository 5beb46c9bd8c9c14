#include "controls/PathComponents.h"

#include <QMimeDatabase>
#include <QRegularExpression>

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool endsInClip(const QString &name)
{
    // Exactly these two spellings: "clip.Mp4" is not taken for a clip.
    return name.endsWith(QLatin1String(".mp4")) || name.endsWith(QLatin1String(".MP4"));
}

// The pieces between separators, empty ones dropped, each trimmed; a piece of
// spaces only stays, as an empty string.
QStringList trimmedPieces(const QString &text, QChar separator)
{
    QStringList out;
    for (const QString &piece : text.split(separator, Qt::SkipEmptyParts))
        out.append(trimSpacesAndTabs(piece));
    return out;
}

// The last item's picture from its name alone: a view must never wait on the
// disk (a hung mount) to draw a path. A name whose extension belongs to a
// known file type is a file, a clip when the type is a video; any other name
// is taken for a folder.
PathIconKind iconForName(const QString &name)
{
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(name);
    if (types.isEmpty())
        return PathIconKind::folder;
    for (const QMimeType &type : types) {
        if (type.name().startsWith(QLatin1String("video/")))
            return PathIconKind::movieFile;
    }
    return PathIconKind::file;
}

} // namespace

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

ParsedPlaceholderPath parsePlaceholderPath(const QString &pathString)
{
    static const QRegularExpression suffix(QStringLiteral("\\[tags?:([^\\]]+)\\]$"));
    ParsedPlaceholderPath parsed;
    QString pathText = pathString;
    const QRegularExpressionMatch match = suffix.match(pathString);
    if (match.hasMatch()) {
        parsed.tags = trimmedPieces(match.captured(1), QLatin1Char(','));
        pathText = trimSpacesAndTabs(pathString.left(match.capturedStart()));
    }
    const QStringList names = trimmedPieces(pathText, QLatin1Char('/'));
    for (qsizetype i = 0; i < names.size(); ++i)
        parsed.items.append(makePathComponent(i, names[i], names));
    if (!names.isEmpty() && endsInClip(names.last()))
        parsed.visibleTags = parsed.tags;
    return parsed;
}

PathComponent makePathComponent(qsizetype index, const QString &name, const QStringList &names)
{
    const bool last = index == names.size() - 1;
    return {name, last && endsInClip(name) ? PathIconKind::movieFile : PathIconKind::folder};
}

ThemeColor tagColor(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("red"))
        return ThemeColor::red;
    if (lower == QLatin1String("green"))
        return ThemeColor::green;
    if (lower == QLatin1String("blue"))
        return ThemeColor::blue;
    return ThemeColor::gray;
}

QList<PathComponent> pathComponentsOf(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (path.isEmpty())
        return {};
    QList<PathComponent> items;
    items.append({QStringLiteral("/"), PathIconKind::volume});
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < names.size(); ++i)
        items.append({names[i], PathIconKind::folder});
    if (!names.isEmpty() && url.isLocalFile())
        items.last().icon = iconForName(names.last());
    return items;
}

std::optional<QUrl> folderOfPathItem(const QUrl &url, qsizetype index)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (path.isEmpty() || index < 0)
        return std::nullopt;
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (index > names.size()) // item 0 is the root
        return std::nullopt;
    QUrl folder = url;
    folder.setPath(QLatin1Char('/') + names.mid(0, index).join(QLatin1Char('/')));
    return folder;
}
