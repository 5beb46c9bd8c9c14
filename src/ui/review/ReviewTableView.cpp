/*
 * Lays out the review table and turns pointer input into actions on the sheet. Cells are painted
 * by a delegate; real widgets are laid over them only for the open name field and the preview
 * under the pointer. Mouse positions become a ReviewHit through the delegate's hit test, the model
 * keeps the hovered one, and a press and release on the same hit reach activate(). The sheet
 * decides which name is being edited, and the editor follows its signals. Row heights are measured
 * only for rows in view, and that pass also requests posters, runs the spinner and places the
 * overlaid widgets.
 */
#include "ui/review/ReviewTableView.h"

#include "categorization/SortedFolderReveal.h"
#include "categorization/ThumbnailCache.h"
#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "review/CategorizeVideosSummary.h"
#include "review/EditableTextCell.h"
#include "review/ReviewColumns.h"
#include "review/ReviewTableModel.h"
#include "review/VoicenoteDisplayCell.h"
#include "ui/controls/HoverScrubThumbnail.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/Theme.h"
#include "ui/review/CopyableCells.h"
#include "ui/review/FolderPickerPopover.h"
#include "ui/review/ReviewTableAccessible.h"
#include "ui/review/SelectableTextField.h"
#include "ui/review/TagPickerPopover.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {

// Decides where the pointing hand shows; the folder control and the preview keep the ordinary
// cursor although they react to the pointer. The switch has no default, so a compiler can warn
// when a new kind is not sorted in.
bool isPointing(ReviewHitKind kind)
{
    switch (kind) {
    case ReviewHitKind::copyText:
    case ReviewHitKind::revealPath:
    case ReviewHitKind::openLink:
    case ReviewHitKind::nameCell:
    case ReviewHitKind::tagsButton:
    case ReviewHitKind::voicenoteLine:
        return true;
    case ReviewHitKind::none:
    case ReviewHitKind::folderControl:
    case ReviewHitKind::preview:
        return false;
    }
    return false;
}

} // namespace

// --- Header -------------------------------------------------------------------------

ReviewHeaderView::ReviewHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    // A Fixed section cannot be dragged by the user, but resizeSection() still works on it, which
    // is how applyColumnWidths() sets the widths.
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(false);
    setMinimumSectionSize(1);
}

// Only the height is replaced: one headline line with the row padding above and below it.
QSize ReviewHeaderView::sizeHint() const
{
    QSize hint = QHeaderView::sizeHint();
    hint.setHeight(CellText::lineHeight(Theme::font(Theme::TextStyle::headline))
                   + 2 * ReviewTableDelegate::kRowPadding);
    return hint;
}

// Paints the whole section without the platform style. The background comes first, because the
// separator covers the bottom pixel row of the same rectangle.
void ReviewHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid() || !model())
        return;
    const QPalette &p = palette();
    painter->save();
    painter->fillRect(rect, Theme::color(ThemeColor::controlBackground, p));
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), Theme::color(ThemeColor::separator, p));
    const QString title = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const auto alignment =
        model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
    const QRect text = rect.adjusted(ReviewTableDelegate::kCellPadding, 0, -ReviewTableDelegate::kCellPadding, 0);
    CellText::drawLine(painter, text, title, Theme::font(Theme::TextStyle::headline),
                       Theme::color(ThemeColor::primaryText, p), alignment);
    painter->restore();
}

// --- Table --------------------------------------------------------------------------

ReviewTableView::ReviewTableView(CategorizeVideosSummary *sheet, QWidget *parent)
    : QTableView(parent)
    , m_revealer(std::make_shared<DesktopFolderRevealer>())
    , m_fileOpener([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_thumbnailServices(HoverScrubServices().resolved())
{
    setObjectName(QStringLiteral("reviewTable"));
    setHorizontalHeader(new ReviewHeaderView(this));
    verticalHeader()->hide();
    // Lowers the header's own minimum so that it does not hold a row above its measured height.
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setWordWrap(true);
    // There is no selection, but the current index still exists and moves; the keyboard code works
    // with that alone.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click into the table leaves the keyboard focus where it is, so an open
    // name field still holds its text when another cell asks to edit; the
    // keyboard reaches the table with Tab and moves through its cells.
    setFocusPolicy(Qt::TabFocus);
    // Tab goes through focusNextPrevChild() instead, which can leave the table after the last
    // cell.
    setTabKeyNavigation(false);
    installReviewTableAccessibility();
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events would arrive only while a button is held, and there would be
    // no hover.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);

    m_model = new ReviewTableModel(sheet, this);
    // The function holds the cache it was made with, so setThumbnailServices() has to install a
    // new one.
    m_model->setPosterSource([cache = m_thumbnailServices.cache](const QUrl &url) { return cache->cachedImage(url); });
    m_delegate = new ReviewTableDelegate(m_model, this);
    setItemDelegate(m_delegate);
    setModel(m_model);

    connect(&m_posterSpinner, &SpinnerClock::advanced, this, &ReviewTableView::turnPosterSpinners);

    // These connections follow setModel(), and Qt calls slots in the order they were connected: on
    // a reset the view and its headers rebuild first, and onModelReset() then finds the new
    // sections. The current cell has to be saved earlier, in the signal that precedes the reset.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &ReviewTableView::rememberCurrentCell);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ReviewTableView::onModelReset);
    connect(m_model, &ReviewTableModel::columnsChanged, this, &ReviewTableView::applyColumnWidths);
    // Titles in another language may need other widths.
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, &ReviewTableView::applyColumnWidths);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ReviewTableView::onRowsChanged);
    connect(sheet, &CategorizeVideosSummary::editingOperationIdChanged, this, &ReviewTableView::syncNameEditor);
    connect(sheet, &CategorizeVideosSummary::editingTextChanged, this, [this] {
        if (m_nameField)
            m_nameField->refresh();
    });
    // The model was set before the connections were made, so the first layout is started by hand;
    // it also opens the editor if the sheet already has a name in edit.
    onModelReset();
    syncNameEditor();
}

// The popovers are children and are destroyed after this body has run. Their destroyed signal
// would then call announceExpansion() on a table already partly taken down, so the connections are
// cut first.
ReviewTableView::~ReviewTableView()
{
    // Open pickers go with the table: their end is no news to announce.
    if (m_folderPopover)
        disconnect(m_folderPopover, nullptr, this, nullptr);
    if (m_tagPopover)
        disconnect(m_tagPopover, nullptr, this, nullptr);
}

CategorizeVideosSummary *ReviewTableView::sheet() const
{
    return m_model->sheet();
}

// A null revealer brings back the desktop one, because activate() dereferences the pointer without
// a check.
void ReviewTableView::setFolderRevealer(std::shared_ptr<FolderRevealer> revealer)
{
    m_revealer = revealer ? std::move(revealer) : std::make_shared<DesktopFolderRevealer>();
}

// An empty function is allowed; activate() then does nothing for a file link.
void ReviewTableView::setFileOpener(std::function<void(const QUrl &)> opener)
{
    m_fileOpener = std::move(opener);
}

// The services are handed over when a row's picker model is first created; openFolderPicker()
// reuses a model it already has.
void ReviewTableView::setFolderPickerServices(FolderPickerServices services)
{
    m_folderServices = std::move(services);
}

// The hover preview was built on the old services and is dropped. Clearing the requests lets the
// measuring pass ask again for every preview in view, now with the new cache.
void ReviewTableView::setThumbnailServices(HoverScrubServices services)
{
    removeHoverThumbnail();
    m_thumbnailServices = services.resolved();
    m_model->setPosterSource([cache = m_thumbnailServices.cache](const QUrl &url) { return cache->cachedImage(url); });
    m_posterRequests.clear();
    measureVisibleRows();
    viewport()->update();
}

// In viewport coordinates; empty when the column is not shown or the row is out of range, which
// callers use as their test.
QRect ReviewTableView::cellRect(int row, Column column) const
{
    const int section = m_model->sectionOf(column);
    if (section < 0 || row < 0 || row >= m_model->rowCount())
        return {};
    return visualRect(m_model->index(row, section));
}

// A row counts as measured when its stamp equals the current width generation, so raising the
// generation makes the older stamps stale at once. At generation 4, the stamps 4, 4, 0 and 3 give
// 2.
int ReviewTableView::measuredRowCount() const
{
    return int(std::count(m_measuredAt.cbegin(), m_measuredAt.cend(), m_widthGeneration));
}

// --- Geometry -------------------------------------------------------------------------

int ReviewTableView::estimatedRowHeight() const
{
    if (m_model->visibility().showPreview)
        return ReviewTableDelegate::kPreviewHeight + 2 * ReviewTableDelegate::kRowPadding;
    return CellText::lineHeight(Theme::font(Theme::TextStyle::body)) + 2 * CopyableTextView::kPadding
        + 2 * ReviewTableDelegate::kRowPadding;
}

QList<double> ReviewTableView::columnMinimumWidths() const
{
    // A header is never cut: its title in the current headline font, with the
    // cell's padding on both sides, raises the column's minimum.
    const QFontMetricsF metrics(Theme::font(Theme::TextStyle::headline));
    QList<double> minimums;
    for (int section = 0; section < m_model->columnCount(); ++section) {
        const QString title = m_model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        // Rounded up so that a fraction of a pixel cannot cut the title: an advance of 90.2 counts
        // as 91 before the padding is added.
        const double needed = std::ceil(metrics.horizontalAdvance(title)) + 2 * ReviewTableDelegate::kCellPadding;
        minimums.append(std::max<double>(reviewColumnSpec(m_model->columnAt(section)).minWidth, needed));
    }
    return minimums;
}

// Fits the columns to the viewport. The generation rises only when a section really changed, so a
// call with the same result keeps the measured heights. The overlaid widgets are placed in either
// case.
void ReviewTableView::applyColumnWidths()
{
    const QList<int> widths = columnPixelWidths(columnMinimumWidths(), viewport()->width());
    bool changed = false;
    for (int section = 0; section < widths.size() && section < horizontalHeader()->count(); ++section) {
        if (horizontalHeader()->sectionSize(section) != widths[section]) {
            horizontalHeader()->resizeSection(section, widths[section]);
            changed = true;
        }
    }
    // Remembered so that a resize which changes only the height does not compute the widths again.
    m_viewportWidth = viewport()->width();
    if (changed) {
        ++m_widthGeneration;
        measureVisibleRows();
    }
    positionNameEditor();
    syncHoverThumbnail();
}

// Rebuilds the view's state for new rows or columns. What points at old rows goes first, and
// m_measuredAt gets its new size before any measuring, which indexes into it. applyColumnWidths()
// measures only if a width changed, so measuring is called again after it; rows already stamped
// are cheap to pass. The current cell comes last, since setting it may scroll the table.
void ReviewTableView::onModelReset()
{
    removeHoverThumbnail();
    m_pressed = ReviewHit();
    updateHoverCursor(false);
    m_measuredAt = QList<int>(m_model->rowCount(), 0);
    // Every row starts at the estimate (the header sets each section to it).
    if (verticalHeader()->defaultSectionSize() != estimatedRowHeight())
        verticalHeader()->setDefaultSectionSize(estimatedRowHeight());
    applyColumnWidths();
    measureVisibleRows();
    syncNameEditor();
    positionNameEditor();
    restoreCurrentCell();
}

void ReviewTableView::onRowsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A move of the pointer, a poster, the spinner, a note playing or the
    // keyboard's voice note change how a cell is drawn, never its height.
    if (ReviewTableModel::changesLookOnly(roles))
        return;
    // Only the stamps are cleared here. Changed rows in view are measured at once, the others when
    // they scroll in.
    for (int row = topLeft.row(); row <= bottomRight.row() && row < m_measuredAt.size(); ++row)
        m_measuredAt[row] = 0;
    measureVisibleRows();
}

// Walks down from the top row in view, measuring rows whose stamp is old. Each step uses the
// height just set, so rows that turn out shorter bring more of them in: with a viewport of 300 and
// an estimate of 100, 3 rows seem enough, but at a measured 40 each the loop goes through 8.
// Scrolling, resizing, resets and data changes all end up here.
void ReviewTableView::measureVisibleRows()
{
    const int rows = m_model->rowCount();
    if (!m_measuring && rows == 0)
        m_posterRequests.clear(); // every row left the view
    // Changing a row's height can scroll or resize the view and lead back here; the flag stops
    // that inner call.
    if (m_measuring || rows == 0 || m_model->columnCount() == 0)
        return;
    m_measuring = true;
    const int bottom = viewport()->height();
    // rowAt() gives -1 when there is no row at the position, and the walk then starts at row 0.
    int row = std::max(rowAt(0), 0);
    int y = rowViewportPosition(row);
    // A table not on screen has no rows coming into view.
    const bool previews = m_model->visibility().showPreview && isVisible();
    QSet<QUrl> inView;
    bool spinning = false;
    QList<int> widths;
    widths.reserve(m_model->columnCount());
    for (int section = 0; section < m_model->columnCount(); ++section)
        widths.append(columnWidth(section));
    while (row < rows && y < bottom) {
        if (previews) {
            inView.insert(m_model->operationAt(row).sourceURL);
            requestPoster(row);
            spinning = spinning || !m_model->poster(row);
        }
        if (m_measuredAt[row] != m_widthGeneration) {
            m_measuredAt[row] = m_widthGeneration;
            const int height = m_delegate->rowHeight(row, widths);
            // Setting an unchanged height is skipped, as it would only cause another layout.
            if (rowHeight(row) != height)
                setRowHeight(row, height);
        }
        y += rowHeight(row);
        ++row;
    }
    // Clips that left the view are asked for again when they come back.
    m_posterRequests.intersect(inView);
    // The clock runs only while a preview in view still lacks its poster. With the preview column
    // off or the table hidden, nothing was collected, so the requests are emptied and the clock
    // stops.
    m_posterSpinner.setRunning(spinning);
    m_measuring = false;
    positionNameEditor();
    syncHoverThumbnail();
}

void ReviewTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Only vertical scrolling brings in rows to measure; sideways the overlaid widgets still have
    // to follow their cells.
    if (dy != 0)
        measureVisibleRows();
    positionNameEditor();
    // The cells move under a resting pointer without any move event, so the hit is taken again
    // from the cursor's position. This happens only if something was hovered, so scrolling with
    // the pointer elsewhere starts no hover.
    if (m_model->hover().kind != ReviewHitKind::none || m_model->hover().row >= 0)
        setHover(hitAt(viewport()->mapFromGlobal(QCursor::pos())));
    syncHoverThumbnail();
}

// --- Pointer ------------------------------------------------------------------------------

ReviewHit ReviewTableView::hitAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    return m_delegate->hitTest(index.row(), index.column(), visualRect(index), pos);
}

void ReviewTableView::updateHoverCursor(bool hovering)
{
    if (hovering)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

// Accepts the -1 that rowOf() and sectionOf() give for something not shown, so callers may pass
// their results unchecked.
void ReviewTableView::updateCell(int row, int section)
{
    if (row < 0 || section < 0 || row >= m_model->rowCount() || section >= m_model->columnCount())
        return;
    viewport()->update(visualRect(m_model->index(row, section)));
}

const ReviewHit &ReviewTableView::hoverTarget() const
{
    return m_model->hover();
}

// The one place where the hover changes. The old hit is copied, because it is still needed after
// the model has taken the new one. Going from the name in row 2 to the name in row 3 first tells
// row 2 that the pointer left and then row 3 that it came; moving within one name cell tells
// neither. The preview is synced last, as it reads the hover from the model.
void ReviewTableView::setHover(const ReviewHit &hit)
{
    const ReviewHit previous = m_model->hover();
    if (hit == previous)
        return;
    // The model redraws the cells the pointer leaves and enters.
    m_model->setHover(hit);
    if (previous.kind == ReviewHitKind::nameCell && !(hit.kind == ReviewHitKind::nameCell && hit.row == previous.row))
        setNamePointerInside(previous.row, false);
    if (hit.kind == ReviewHitKind::nameCell && !(previous.kind == ReviewHitKind::nameCell && hit.row == previous.row))
        setNamePointerInside(hit.row, true);
    updateHoverCursor(isPointing(hit.kind));
    syncHoverThumbnail();
}

void ReviewTableView::clearHover()
{
    setHover(ReviewHit());
}

void ReviewTableView::mouseMoveEvent(QMouseEvent *event)
{
    setHover(hitAt(event->position().toPoint()));
    event->accept();
}

// Only notes what was pressed; the action waits for the release. The base class is not called, so
// a click does not move the keyboard's current cell.
void ReviewTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_pressed = hitAt(pos);
    setHover(m_pressed);
    event->accept();
}

void ReviewTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click is one more click.
    mousePressEvent(event);
}

// Acts only when press and release meet the same target: pressing the name in row 2 and releasing
// on row 3 does nothing. A click counts as background only if both ends hit nothing, so dragging
// off a control does not end an edit. The stored press is cleared on every left release.
void ReviewTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const ReviewHit hit = hitAt(event->position().toPoint());
    const ReviewHit pressed = std::exchange(m_pressed, ReviewHit());
    event->accept();
    if (hit.kind == ReviewHitKind::none) {
        if (pressed.kind == ReviewHitKind::none)
            tapBackground();
        return;
    }
    if (hit == pressed)
        activate(hit);
}

bool ReviewTableView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Leave:
        clearHover();
        break;
    case QEvent::Resize: {
        // The base class handles the resize first. The widths follow only when the viewport's
        // width changed, but measuring always runs, because a taller viewport shows more rows.
        const bool handled = QTableView::viewportEvent(event);
        if (viewport()->width() != m_viewportWidth)
            applyColumnWidths();
        measureVisibleRows();
        return handled;
    }
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

// The common end of a click and of a key press. Only the row is checked here, so the section must
// already belong to a shown column. The toast holds the sheet weakly, as the copy may report back
// after the sheet is gone.
void ReviewTableView::activate(const ReviewHit &hit)
{
    CategorizeVideosSummary *summary = sheet();
    if (!summary || hit.row < 0 || hit.row >= m_model->rowCount())
        return;
    const CategorizationOperation &op = m_model->operationAt(hit.row);
    const ReviewCellLook look = m_model->look(hit.row, m_model->columnAt(hit.section));
    QPointer<CategorizeVideosSummary> guard(summary);
    const auto toast = [guard] {
        if (guard)
            guard->showCopiedToast();
    };
    switch (hit.kind) {
    case ReviewHitKind::copyText:
        CopyableTextView::copy(look.copyText, toast);
        break;
    case ReviewHitKind::revealPath:
        ClickablePathView::activate(look.copyText, op.sourceURL, *m_revealer, toast);
        break;
    case ReviewHitKind::openLink:
        if (m_fileOpener)
            m_fileOpener(op.sourceURL);
        break;
    case ReviewHitKind::nameCell:
        tapName(hit.row);
        break;
    case ReviewHitKind::folderControl:
        openFolderPicker(hit.row);
        break;
    case ReviewHitKind::tagsButton:
        toggleTagPicker(hit.row);
        break;
    case ReviewHitKind::voicenoteLine:
        playOrStop(hit.row, hit.line);
        break;
    default:
        break;
    }
}

// Matters only while a name is being edited. The sheet gets a callback that takes the focus from
// whatever holds it in the active window, and that returns false if there is no such window.
void ReviewTableView::tapBackground()
{
    CategorizeVideosSummary *summary = sheet();
    if (!summary || !summary->editingOperationId())
        return;
    summary->handleTableBackgroundTap([] {
        QWidget *window = QApplication::activeWindow();
        if (!window)
            return false;
        if (QWidget *focused = window->focusWidget())
            focused->clearFocus();
        return true;
    });
}

// --- The name editor ------------------------------------------------------------------------

SelectableTextField *ReviewTableView::nameField() const
{
    return m_nameField.data();
}

EditableTextCell *ReviewTableView::nameCell() const
{
    return m_nameCell.data();
}

// Uses a cell object that lives for this one call, so hovering works on rows whose editor is not
// open. Nothing may keep a pointer to it.
void ReviewTableView::setNamePointerInside(int row, bool inside)
{
    CategorizeVideosSummary *summary = sheet();
    if (!summary || row < 0 || row >= m_model->rowCount())
        return;
    const CategorizationOperation &op = m_model->operationAt(row);
    EditableTextCell(summary, op.id, op.fileName, op.ext).setPointerInside(inside);
}

// tap() may make the sheet change its edited operation, and that signal runs syncNameEditor()
// before tap() returns. m_tappedCell offers this cell to openNameEditor() during that time, so the
// tapped cell itself becomes the editor's owner instead of a second one. If it was not taken, it
// is deleted here.
void ReviewTableView::tapName(int row)
{
    CategorizeVideosSummary *summary = sheet();
    if (!summary || row < 0 || row >= m_model->rowCount())
        return;
    const CategorizationOperation &op = m_model->operationAt(row);
    auto *cell = new EditableTextCell(summary, op.id, op.fileName, op.ext, this);
    m_tappedCell = cell;
    cell->tap();
    m_tappedCell = nullptr;
    // The edit form took it; otherwise the click changed nothing it keeps.
    if (cell != m_nameCell)
        delete cell;
}

// Brings the editor in line with the sheet's edited operation. Moving from one row to another
// closes the old editor and then opens the new one; if the right one is open already, nothing
// happens, so it may be called at any time.
void ReviewTableView::syncNameEditor()
{
    CategorizeVideosSummary *summary = sheet();
    const std::optional<QUuid> slot = summary ? summary->editingOperationId() : std::nullopt;
    if (m_nameCell && (!slot || *slot != m_nameCell->operationId()))
        closeNameEditor();
    if (slot && !m_nameCell)
        openNameEditor(*slot);
}

// Builds the field over the name cell and ties it to the sheet's text and the cell's rules. If the
// clip has no row, nothing opens, and the next model reset tries again through syncNameEditor().
void ReviewTableView::openNameEditor(const QUuid &operationId)
{
    CategorizeVideosSummary *summary = sheet();
    const int row = m_model->rowOf(operationId);
    if (!summary || row < 0)
        return;
    const CategorizationOperation &op = m_model->operationAt(row);
    EditableTextCell *cell = m_tappedCell && m_tappedCell->operationId() == operationId
        ? m_tappedCell
        : new EditableTextCell(summary, op.id, op.fileName, op.ext, this);
    m_nameCell = cell;

    auto *field = new SelectableTextField(viewport());
    field->setObjectName(QStringLiteral("nameField"));
    field->setAccessibleName(
        m_model->headerData(m_model->sectionOf(Column::targetName), Qt::Horizontal, Qt::DisplayRole).toString());
    // The bindings hold the sheet and the cell weakly, because the field is deleted later than the
    // cell is let go and may still call them.
    QPointer<CategorizeVideosSummary> guard(summary);
    QPointer<EditableTextCell> owner(cell);
    SelectableTextField::Bindings b;
    b.text = [guard] { return guard ? guard->editingText() : QString(); };
    b.setText = [guard](const QString &text) {
        if (guard)
            guard->setEditingText(text);
    };
    b.onCommit = [owner] {
        if (owner)
            owner->saveEdit();
    };
    b.onEscape = [owner] {
        if (owner)
            owner->cancelEdit();
    };
    b.isFocused = [owner] { return owner && owner->isFocused(); };
    b.setIsFocused = [owner](bool focused) {
        if (owner)
            owner->setIsFocused(focused);
    };
    // Without a cell there is no rule left to apply, so any text passes.
    b.validate = [owner](const QString &text) { return !owner || owner->validate(text); };
    b.onInvalid = [owner](const QString &text) {
        if (owner)
            owner->onInvalid(text);
    };
    field->bind(std::move(b));
    m_nameField = field;
    connect(cell, &EditableTextCell::isFocusedChanged, field, &SelectableTextField::refresh);
    connect(cell, &EditableTextCell::refocusRequested, field, &SelectableTextField::refocus);
    // Comes after the connections, so that a focus change or refocus request it sets off reaches
    // the field.
    cell->setEditFormShown(true);
    // Placed before it is shown, so the field does not appear for a moment in the viewport's
    // corner.
    positionNameEditor();
    field->show();
    field->refresh();
    updateCell(row, m_model->sectionOf(Column::targetName));
}

// Both members are cleared before the objects are touched, so a call that comes back here during
// the focus change finds no editor to close twice. Deletion is deferred, because the close may
// have been started by the field or the cell itself.
void ReviewTableView::closeNameEditor()
{
    if (m_nameField) {
        SelectableTextField *field = m_nameField;
        m_nameField = nullptr;
        // Whatever it reports from here on (its focus leaving) goes nowhere,
        // and the focus goes to no other control (but the table's own cell
        // after a rename begun from the keyboard).
        field->detach();
        // Checked before hide(), since hiding a widget takes its focus away and may pass it to
        // another control.
        if (field->hasFocus()) {
            if (m_keyboardRename && m_nameCell) {
                const int row = m_model->rowOf(m_nameCell->operationId());
                const int section = m_model->sectionOf(Column::targetName);
                setFocus(Qt::OtherFocusReason);
                if (row >= 0 && section >= 0)
                    moveToCell(m_model->index(row, section));
            } else {
                field->clearFocus();
            }
        }
        m_keyboardRename = false;
        field->hide();
        field->deleteLater();
    }
    if (m_nameCell) {
        EditableTextCell *cell = m_nameCell;
        m_nameCell = nullptr;
        cell->setEditFormShown(false);
        cell->deleteLater();
        // The cell is still alive after deleteLater(), so its id can be read to repaint the name
        // now drawn by the delegate.
        const int row = m_model->rowOf(cell->operationId());
        updateCell(row, m_model->sectionOf(Column::targetName));
    }
}

// Keeps the field on its cell through scrolling, resizing and row changes. If the row or the name
// column is not shown, the field is only hidden, and it comes back with its edit when they return.
void ReviewTableView::positionNameEditor()
{
    if (!m_nameField || !m_nameCell)
        return;
    const int row = m_model->rowOf(m_nameCell->operationId());
    const int section = m_model->sectionOf(Column::targetName);
    if (row < 0 || section < 0) {
        m_nameField->hide();
        return;
    }
    // The line edit keeps a small margin before its text: shift it so the
    // text stays where the display form draws it.
    m_nameField->setGeometry(
        m_delegate->nameFieldRect(visualRect(m_model->index(row, section)), m_nameField->sizeHint().height())
            .adjusted(-2, 0, 2, 0));
    if (!m_nameField->isVisible() && isVisible())
        m_nameField->show();
}

// --- Folder and tag pickers ------------------------------------------------------------------

// --- Preview --------------------------------------------------------------------------------

std::optional<QImage> ReviewTableView::posterImage(const QUrl &url) const
{
    return m_thumbnailServices.cache->cachedImage(url);
}

HoverScrubThumbnail *ReviewTableView::hoverThumbnail() const
{
    return m_hoverThumbnail;
}

// Asks for a clip's poster once for as long as the clip stays in view. The address is noted even
// if the poster is cached, so later passes over the same row stop at the first check.
void ReviewTableView::requestPoster(int row)
{
    const QUrl url = m_model->operationAt(row).sourceURL;
    if (!url.isValid() || m_posterRequests.contains(url))
        return;
    m_posterRequests.insert(url);
    ThumbnailCache *cache = m_thumbnailServices.cache;
    if (cache->cachedImage(url))
        return;
    preloadThumbnail(url, m_thumbnailServices);
    // The model is the receiver, so the connection ends with it. The address is captured instead
    // of the row, which may change while the load runs.
    if (const std::shared_ptr<ThumbnailLoad> load = cache->loadingTask(url)) {
        // Queued: the cache stores the image after the load reports its end.
        connect(
            load.get(), &ThumbnailLoad::finished, m_model, [model = m_model, url] { model->announcePoster(url); },
            Qt::QueuedConnection);
    }
}

// Runs on each tick of the clock. The model reports whether any row in view still waits; when none
// does, or the table is hidden or empty, the clock stops, and measureVisibleRows() starts it again
// when needed.
void ReviewTableView::turnPosterSpinners()
{
    bool spinning = false;
    if (isVisible() && m_model->rowCount() > 0) {
        // The rows in view: their previews still without a poster turn.
        const int last = rowAt(viewport()->height() - 1);
        // rowAt() gives -1 when the rows end above the viewport's bottom, and the last row is used
        // then: with 4 short rows that is row 3.
        spinning = m_model->setPosterSpinnerPhase(m_posterSpinner.phase(), std::max(rowAt(0), 0),
                                                  last < 0 ? m_model->rowCount() - 1 : last);
    }
    if (!spinning)
        m_posterSpinner.setRunning(false);
}

// Keeps at most one live preview, laid over the hovered preview cell. It goes away when the
// pointer is elsewhere, the column is hidden or the cell has left the viewport. A cell rectangle
// that is not empty also shows that the row is in range for operationAt().
void ReviewTableView::syncHoverThumbnail()
{
    const ReviewHit &hover = m_model->hover();
    const int row = hover.kind == ReviewHitKind::preview ? hover.row : -1;
    const QRect cell = row >= 0 ? cellRect(row, Column::preview) : QRect();
    if (cell.isEmpty() || !cell.intersects(viewport()->rect())) {
        removeHoverThumbnail();
        return;
    }
    const CategorizationOperation &op = m_model->operationAt(row);
    // Compared by clip and not by row, because after a change of the rows the same row may hold
    // another clip.
    if (m_hoverThumbnail && m_hoverThumbnailId != op.id)
        removeHoverThumbnail();
    const QRect frame = ReviewTableDelegate::previewRect(ReviewTableDelegate::contentRect(cell));
    if (!m_hoverThumbnail) {
        m_hoverThumbnailId = op.id;
        m_hoverThumbnail = new HoverScrubThumbnail(op.sourceURL, m_thumbnailServices, viewport());
        m_hoverThumbnail->setObjectName(QStringLiteral("reviewPreviewThumbnail"));
        m_hoverThumbnail->setGeometry(frame);
        // Shown under the pointer, it gets the pointer's entry and starts its pass.
        m_hoverThumbnail->show();
        return;
    }
    if (m_hoverThumbnail->geometry() != frame)
        m_hoverThumbnail->setGeometry(frame);
}

// The member is cleared before hide(), so a call that comes back during hiding finds nothing to
// remove.
void ReviewTableView::removeHoverThumbnail()
{
    if (!m_hoverThumbnail)
        return;
    HoverScrubThumbnail *thumbnail = m_hoverThumbnail;
    m_hoverThumbnail = nullptr;
    m_hoverThumbnailId = QUuid();
    thumbnail->hide();
    thumbnail->deleteLater();
}

// Null until the row's folder picker has been opened for the first time.
FolderPickerModel *ReviewTableView::folderPicker(const QUuid &operationId) const
{
    return m_folderPickers.value(operationId, nullptr);
}

FolderPickerPopover *ReviewTableView::folderPopover() const
{
    return m_folderPopover.data();
}

TagPickerPopover *ReviewTableView::tagPopover() const
{
    return m_tagPopover.data();
}

QRect ReviewTableView::globalCellRect(int row, Column column) const
{
    const QRect local = cellRect(row, column);
    return QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
}

// Picker models are kept per clip and reused, while the popover is made anew for each showing. The
// model gets the clip's present data before every opening, as it may have changed since the last
// one. The signal is connected before open(), so the first opening is not missed.
void ReviewTableView::openFolderPicker(int row)
{
    CategorizeVideosSummary *summary = sheet();
    if (!summary || row < 0 || row >= m_model->rowCount())
        return;
    const CategorizationOperation &op = m_model->operationAt(row);
    FolderPickerModel *picker = m_folderPickers.value(op.id, nullptr);
    if (!picker) {
        picker = new FolderPickerModel(summary, op, m_folderServices, this);
        m_folderPickers.insert(op.id, picker);
        connect(picker, &FolderPickerModel::showingDropdownChanged, this, [this, picker] {
            if (picker->showingDropdown())
                showFolderPopover(picker);
        });
    }
    picker->setOperation(op);
    picker->open();
}

// Reacts to a picker model that wants its dropdown shown. A popover already visible for that model
// stays, and one of another clip is closed first. If the clip has no row, the model is told that
// its dropdown is not showing, so its state matches the screen.
void ReviewTableView::showFolderPopover(FolderPickerModel *picker)
{
    if (m_folderPopover && m_folderPopover->model() == picker && m_folderPopover->isVisible())
        return;
    if (m_folderPopover)
        m_folderPopover->close();
    const int row = m_model->rowOf(picker->operation().id);
    if (row < 0) {
        picker->setShowingDropdown(false);
        return;
    }
    auto *popover = new FolderPickerPopover(picker, this);
    m_folderPopover = popover;
    const QUuid id = picker->operation().id;
    // Captures the id and not the row, because the rows may be in another order by the time the
    // popover goes.
    connect(popover, &QObject::destroyed, this, [this, id] { announceExpansion(id, Column::targetFolder); });
    popover->showUnder(globalCellRect(row, Column::targetFolder));
    announceExpansion(id, Column::targetFolder);
}

// A second press on the same row only closes the open picker; a press on another row closes it and
// opens a new one there. Opened from the keyboard, the picker gets the focus on its first control.
void ReviewTableView::toggleTagPicker(int row, bool byKeyboard)
{
    CategorizeVideosSummary *summary = sheet();
    if (!summary || row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because the bindings below keep it for as long as the popover lives, and a reference
    // into the model's rows would not last that long.
    const CategorizationOperation op = m_model->operationAt(row);
    if (m_tagPopover) {
        const bool same = m_tagPopoverId == op.id;
        m_tagPopover->close();
        if (same)
            return;
    }
    QPointer<CategorizeVideosSummary> guard(summary);
    TagSelectionBinding binding;
    // If the sheet is gone, the tags the clip had at opening are shown and changes are dropped.
    binding.get = [guard, op] { return guard ? guard->tagsFor(op) : op.tags; };
    binding.set = [guard, op](const QStringList &tags) {
        if (guard)
            guard->setTagsFor(op, tags);
    };
    binding.onChange = [guard, op](const QStringList &tags) {
        if (guard)
            guard->tagsChanged(op, tags);
    };
    const Settings *settings = summary->settings();
    auto *popover = new TagPickerPopover(binding, settings ? settings->tags() : QStringList(), this);
    if (byKeyboard)
        popover->focusFirstControl();
    // Keeps the open picker's check marks right when the sheet's tags change while it is showing.
    connect(summary, &CategorizeVideosSummary::tagEditsChanged, popover, &TagPickerPopover::refreshChecks);
    m_tagPopover = popover;
    m_tagPopoverId = op.id;
    popover->setProperty("operationId", op.id);
    const QUuid id = op.id;
    connect(popover, &QObject::destroyed, this, [this, id] { announceExpansion(id, Column::tags); });
    popover->showUnder(globalCellRect(row, Column::tags));
    announceExpansion(id, Column::tags);
}

// --- Voice notes -------------------------------------------------------------------------------

void ReviewTableView::playOrStop(int row, int line)
{
    CategorizeVideosSummary *summary = sheet();
    if (!summary || row < 0 || row >= m_model->rowCount())
        return;
    const CategorizationOperation &op = m_model->operationAt(row);
    // A line outside the clip's notes, such as the -1 of a hit on no note, is ignored.
    if (line < 0 || line >= op.voicenotes.size())
        return;
    fireAndForget(VoicenoteDisplayCell::playOrStop(QPointer<PlayVoicenoteAudioManager>(&summary->audioManager()),
                                                   op.sourceURL, op.voicenotes[line]),
                  QStringLiteral("VoicenoteDisplayCell.playOrStop"));
}

// Builds the menu without showing it, or returns null for a row or line out of range. The caller
// shows it and sets it to delete itself on closing. The label is taken now, so what is copied
// matches the note the menu was opened on, even if the rows change meanwhile.
QMenu *ReviewTableView::voicenoteMenu(int row, int line)
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    const CategorizationOperation &op = m_model->operationAt(row);
    if (line < 0 || line >= op.voicenotes.size())
        return nullptr;
    const QString label = VoicenoteDisplayCell::labelText(op.voicenotes[line]);
    auto *menu = new QMenu(this);
    QPointer<CategorizeVideosSummary> guard(sheet());
    QAction *copy = menu->addAction(localizedString(QStringLiteral("Copy")));
    connect(copy, &QAction::triggered, this, [label, guard] {
        CopyableTextView::copy(label, [guard] {
            if (guard)
                guard->showCopiedToast();
        });
    });
    return menu;
}

// A request from the keyboard goes to the focused cell, wherever the pointer is. With the mouse
// only voice notes have a menu; elsewhere the event is ignored, so a parent widget may handle it.
void ReviewTableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: the current cell's menu.
        const QModelIndex cell = focusedCell();
        if (cell.isValid() && showCellMenu(cell.row(), cell.column()))
            event->accept();
        else
            event->ignore();
        return;
    }
    const ReviewHit hit = hitAt(event->pos());
    if (hit.kind != ReviewHitKind::voicenoteLine) {
        event->ignore();
        return;
    }
    QMenu *menu = voicenoteMenu(hit.row, hit.line);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}
