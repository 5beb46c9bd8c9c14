/*
 * Counts and cuts text at the grapheme boundaries QTextBoundaryFinder reports, so a base letter
 * and its combining marks stay together.
 */
#include "categorization/TextUnits.h"

#include <QTextBoundaryFinder>

namespace TextUnits {

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString leftGraphemes(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // Text with fewer than `count` clusters comes back whole; a count of zero or less gives an
        // empty string.
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

} // namespace TextUnits
