#pragma once

// The tag picker's rule for a checkbox, without widgets: the change goes
// through the row's tag binding twice (the raw list, then its canonical
// order) and then to the change callback. The canonical order itself is
// canonicalTagOrder (review/ReviewCells.h).

#include <QString>
#include <QStringList>

#include <functional>

struct TagSelectionBinding
{
    std::function<QStringList()> get;
    std::function<void(const QStringList &)> set;
    std::function<void(const QStringList &)> onChange;
};

// Checked: the tag appended; unchecked: every occurrence removed. Then the
// list read back is written in canonical order, and onChange gets it.
void changeTagCheckbox(const TagSelectionBinding &binding, const QStringList &availableTags, const QString &tag,
                       bool checked);
