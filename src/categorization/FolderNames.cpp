/*
 * Collects the distinct, valid folder names found at any level of the given paths, in a fixed
 * order.
 */
#include "categorization/FolderNames.h"

#include "categorization/FileManagerError.h"

#include <QSet>

#include <algorithm>

namespace {

// Code-point order (QString's own operator< compares UTF-16 units).
bool codePointLess(const QString &a, const QString &b)
{
    // U+1F600 sorts after U+FF01 here, but before it by UTF-16 units, where it starts with 0xD83D.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

QStringList folderNamesOf(const QStringList &relativePaths)
{
    QSet<QString> names;
    for (const QString &path : relativePaths) {
        // "Work/ Trips //Work" yields "Trips" and "Work": pieces are trimmed, empty ones skipped
        // and duplicates absorbed by the set.
        for (const QString &piece : path.split(QLatin1Char('/'))) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty() && isValidPathComponent(trimmed))
                names.insert(trimmed);
        }
    }
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end(), codePointLess);
    return sorted;
}
