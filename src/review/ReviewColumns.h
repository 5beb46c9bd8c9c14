#pragma once

// The review table's columns as the table draws them: display order, minimum
// width, alignment of header and cells, and whether a cell's text wraps. One
// table (ReviewColumns.cpp) holds these facts; widths, the columns menu and
// the visible list are derived from it. No widgets.

#include "review/ColumnVisibility.h"
#include "review/ReviewTypes.h"

#include <QList>

#include <optional>

enum class ColumnAlignment { leading, center, trailing };

struct ReviewColumnSpec
{
    ColumnVisibility::Column column;
    // Device-independent pixels.
    int minWidth;
    ColumnAlignment headerAlignment;
    ColumnAlignment cellAlignment;
    // Body cells may wrap onto more lines; headers never do.
    bool multiline;
};

// Every column in display order (preview third, source file last).
const QList<ReviewColumnSpec> &reviewColumnCatalogue();
const ReviewColumnSpec &reviewColumnSpec(ColumnVisibility::Column column);

// The columns whose flag is on, in display order.
QList<ColumnVisibility::Column> visibleColumns(const ColumnVisibility &visibility);

// The sum of the minimum widths of the columns whose flag is on.
double calculateTotalMinWidth(const ColumnVisibility &visibility);

// The width of each visible column (display order) in a view `viewportWidth`
// wide: every column gets its minimum, and the room left over is shared in
// proportion to the minimums, so the columns fill the view exactly. A view
// narrower than the total keeps the minimums (the table scrolls sideways).
QList<double> columnWidths(const ColumnVisibility &visibility, double viewportWidth);

// columnWidths in whole pixels, rounded so that they add up to the rounded
// total (no gap or overlap at the right edge).
QList<int> columnPixelWidths(const ColumnVisibility &visibility, double viewportWidth);

// The same rule over given minimums, one per visible column in display order
// (the table raises a catalogue minimum that its header title would not fit).
QList<double> columnWidths(const QList<double> &minimums, double viewportWidth);
QList<int> columnPixelWidths(const QList<double> &minimums, double viewportWidth);

// One entry of the columns menu: a column's toggle, or a divider.
struct ColumnsMenuEntry
{
    std::optional<ColumnVisibility::Column> column; // none: a divider

    bool isDivider() const { return !column.has_value(); }
    bool operator==(const ColumnsMenuEntry &) const = default;
};

// The menu's entries in menu order. The voice-note and proposal toggles are
// offered only when `mode` (the sheet's input, not its effective mode) is
// review; the transcription toggle only while some operation has one. The
// target folder has no toggle: it is always shown.
QList<ColumnsMenuEntry> columnsMenuEntries(SummaryViewMode mode, bool hasAnyTranscription);
