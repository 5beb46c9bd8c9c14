#pragma once

#include <QString>

// User-perceived characters (extended grapheme clusters).
namespace TextUnits {
qsizetype graphemeCount(const QString &text);
// The first `count` user-perceived characters of `text`.
QString leftGraphemes(const QString &text, qsizetype count);
} // namespace TextUnits
