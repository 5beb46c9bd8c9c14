/*
 * Derives the review table's column order, widths and menu from one constant catalogue. The
 * visible columns and their minimum widths are gathered by walking that catalogue with the same
 * visibility test, so entry i of one list belongs to entry i of the other. Widths go from minimums
 * to fractional widths that fill the view and then to whole pixels. The menu is the exception: its
 * order is written out by hand, so a new column has to be added there as well.
 */
#include "review/ReviewColumns.h"

#include <cmath>

namespace {

using Column = ColumnVisibility::Column;
// Short names keep the catalogue rows narrow; in each row the first one aligns the header and the
// second the cells.
constexpr ColumnAlignment L = ColumnAlignment::leading;
constexpr ColumnAlignment C = ColumnAlignment::center;
constexpr ColumnAlignment T = ColumnAlignment::trailing;

// Display order. Duration's header leads while its numbers trail, and the
// confidence header is centred over trailing numbers.
const QList<ReviewColumnSpec> kCatalogue{
    {Column::creationDate, 130, L, L, true},    {Column::sourcePath, 120, L, L, true},
    {Column::preview, 180, C, C, false},        {Column::voicenote, 180, L, L, true},
    {Column::transcription, 160, L, L, true},   {Column::duration, 80, L, T, false},
    {Column::frameRate, 60, T, T, false},       {Column::bitRate, 60, T, T, false},
    {Column::aspectRatio, 60, C, C, false},     {Column::resolution, 100, C, C, false},
    {Column::width, 60, T, T, false},           {Column::height, 60, T, T, false},
    {Column::videoCodec, 100, L, L, false},     {Column::audioCodec, 100, L, L, false},
    {Column::fileFormat, 60, C, C, false},      {Column::camera, 150, L, L, true},
    {Column::author, 150, L, L, true},          {Column::fileSize, 100, T, T, false},
    {Column::audioSampleRate, 80, T, T, false}, {Column::audioChannels, 80, C, C, false},
    {Column::colorSpace, 100, C, C, false},     {Column::hdrFormat, 80, C, C, false},
    {Column::gpsLocation, 150, L, L, true},     {Column::software, 150, L, L, true},
    {Column::targetFolder, 150, L, L, false},   {Column::targetName, 140, L, L, false},
    {Column::tags, 100, L, L, false},           {Column::confidence, 60, C, T, false},
    {Column::sourceFile, 100, L, L, false},
};

} // namespace

// The reference stays valid while the program runs. The list is built during static
// initialization, so a static initializer in another source file must not rely on it.
const QList<ReviewColumnSpec> &reviewColumnCatalogue()
{
    return kCatalogue;
}

const ReviewColumnSpec &reviewColumnSpec(Column column)
{
    // Maps a column's enum value to its catalogue row, built once on the first call; preview, the
    // third row, gets position 2. Every column needs a catalogue row, because the -1 left for a
    // missing one is no valid index for the lookup below.
    static const QList<int> positions = [] {
        QList<int> out(ColumnVisibility::kColumnCount, -1);
        for (int i = 0; i < kCatalogue.size(); ++i)
            out[int(kCatalogue[i].column)] = i;
        return out;
    }();
    return kCatalogue[positions[int(column)]];
}

QList<Column> visibleColumns(const ColumnVisibility &visibility)
{
    // Keep this walk and its test the same as in shownMinimums, or widths would land on the wrong
    // columns.
    QList<Column> columns;
    for (const ReviewColumnSpec &spec : kCatalogue)
        if (visibility.isShown(spec.column))
            columns.append(spec.column);
    return columns;
}

double calculateTotalMinWidth(const ColumnVisibility &visibility)
{
    double total = 0;
    for (const ReviewColumnSpec &spec : kCatalogue)
        if (visibility.isShown(spec.column))
            total += spec.minWidth;
    return total;
}

// Minimums of 100 and 300 in a view of 600 leave 200 to share: the columns get 50 and 150 more, so
// 150 and 450.
QList<double> columnWidths(const QList<double> &minimums, double viewportWidth)
{
    double total = 0;
    for (const double minimum : minimums)
        total += minimum;
    // A viewport width that is not finite counts as 0, so the columns keep their minimums instead
    // of spreading NaN or infinity.
    const double content = std::max(total, std::isfinite(viewportWidth) ? viewportWidth : 0.0);
    const double extra = std::max(content - total, 0.0);
    QList<double> widths;
    // With a total of 0 there are no proportions to share by, so the minimums are returned as they
    // are and the division by zero is avoided.
    for (const double minimum : minimums)
        widths.append(total > 0 ? minimum + minimum / total * extra : minimum);
    return widths;
}

namespace {
// The catalogue's minimum widths of the shown columns, in order.
QList<double> shownMinimums(const ColumnVisibility &visibility)
{
    QList<double> minimums;
    for (const ReviewColumnSpec &spec : kCatalogue)
        if (visibility.isShown(spec.column))
            minimums.append(spec.minWidth);
    return minimums;
}
} // namespace

QList<double> columnWidths(const ColumnVisibility &visibility, double viewportWidth)
{
    return columnWidths(shownMinimums(visibility), viewportWidth);
}

// Rounds the running right edge of each column, not each width, so errors do not add up. Three
// minimums of 100 in a view of 400 have edges 133.3, 266.7 and 400, giving 133, 134 and 133;
// rounding each width alone would give 399.
QList<int> columnPixelWidths(const QList<double> &minimums, double viewportWidth)
{
    QList<int> pixels;
    double edge = 0;
    int roundedEdge = 0;
    for (const double width : columnWidths(minimums, viewportWidth)) {
        edge += width;
        const int next = int(std::lround(edge));
        pixels.append(next - roundedEdge);
        // The next width is measured from the rounded edge, while `edge` keeps its fraction.
        roundedEdge = next;
    }
    return pixels;
}

QList<int> columnPixelWidths(const ColumnVisibility &visibility, double viewportWidth)
{
    return columnPixelWidths(shownMinimums(visibility), viewportWidth);
}

QList<ColumnsMenuEntry> columnsMenuEntries(SummaryViewMode mode, bool hasAnyTranscription)
{
    const bool review = mode == SummaryViewMode::review;
    QList<ColumnsMenuEntry> entries;
    // Leaves out a column that does not apply, so the calls below read as the menu from top to
    // bottom.
    const auto add = [&entries](Column column, bool present) {
        if (present)
            entries.append({column});
    };
    const auto divider = [&entries] { entries.append({std::nullopt}); };

    add(Column::creationDate, true);
    add(Column::sourcePath, true);
    add(Column::sourceFile, true);
    add(Column::preview, true);
    add(Column::voicenote, review);
    add(Column::transcription, hasAnyTranscription);
    add(Column::duration, true);
    divider();
    // These file facts are offered in both modes, whether or not an operation has a value for
    // them.
    for (const Column column :
         {Column::frameRate, Column::bitRate, Column::aspectRatio, Column::resolution, Column::width, Column::height,
          Column::videoCodec, Column::audioCodec, Column::fileFormat, Column::camera, Column::author, Column::fileSize,
          Column::audioSampleRate, Column::audioChannels, Column::colorSpace, Column::hdrFormat, Column::gpsLocation,
          Column::software})
        add(column, true);
    divider();
    add(Column::targetName, review);
    add(Column::tags, review);
    add(Column::confidence, review);
    return entries;
}
