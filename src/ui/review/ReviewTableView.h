#pragma once

// The review table: one row per proposal of the review sheet, the columns the
// user picked. Build it with the sheet's state object and place it:
//
//     auto *table = new ReviewTableView(sheet, parent);
//
// Everything it shows and edits lives in the sheet (CategorizeVideosSummary);
// its model adds what is under the pointer and the voice note the keyboard is
// on, and the table holds only the row heights it has measured and the
// controls open right now. The delegate paints every cell from the model
// alone; the row heights are measured as rows come into view, never for all
// rows at once. The sheet must outlive the view.
//
// Without a mouse: Tab reaches the table, the arrows and Tab move its current
// cell (framed in the palette's highlight), Enter or Space presses the cell's
// control, F2 renames, the menu key or Shift+F10 offers a cell's copy action
// (ReviewTableKeyboard.cpp). Assistive technology reads and presses the
// painted cells through ReviewTableAccessible.

#include "controls/HoverScrubModel.h"
#include "review/ColumnVisibility.h"
#include "review/FolderPickerModel.h"
#include "ui/controls/Spinner.h"
#include "ui/review/ReviewTableDelegate.h"

#include <QHeaderView>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class CategorizeVideosSummary;
class EditableTextCell;
class FolderPickerPopover;
class FolderRevealer;
class HoverScrubThumbnail;
class QMenu;
class TagPickerPopover;
class ReviewTableModel;
class SelectableTextField;

// The header row: the titles in the headline font, aligned per column, on the
// control background with a divider under it.
class ReviewHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit ReviewHeaderView(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

class ReviewTableView : public QTableView
{
    Q_OBJECT
public:
    using Column = ColumnVisibility::Column;

    explicit ReviewTableView(CategorizeVideosSummary *sheet, QWidget *parent = nullptr);
    ~ReviewTableView() override;

    CategorizeVideosSummary *sheet() const;
    ReviewTableModel *reviewModel() const { return m_model; }
    ReviewTableDelegate *reviewDelegate() const { return m_delegate; }

    // Where a source folder is revealed (the desktop's file manager by default).
    void setFolderRevealer(std::shared_ptr<FolderRevealer> revealer);
    // How the source file opens with its default application (the desktop's by default).
    void setFileOpener(std::function<void(const QUrl &)> opener);
    // Where the folder pickers resolve the bookmark, list folders and read the
    // time (for pickers made afterwards).
    void setFolderPickerServices(FolderPickerServices services);
    // Where the preview column's posters and the thumbnail over the hovered
    // preview come from (the shared thumbnail cache and FFmpeg by default).
    void setThumbnailServices(HoverScrubServices services);

    // The cell of `row` in `column` in viewport coordinates; empty when the
    // column is not shown.
    QRect cellRect(int row, Column column) const;
    // What the pointer is over.
    const ReviewHit &hoverTarget() const;
    // What lies at a viewport position.
    ReviewHit hitAt(const QPoint &viewportPos) const;
    // The rows whose height has been measured at the current column widths.
    int measuredRowCount() const;

    // Sets the pointing hand on the viewport while over a clickable part and
    // removes it on leaving.
    void updateHoverCursor(bool hovering);

    // The name field open on the row of the sheet's editing slot, or null,
    // and the cell rules behind it.
    SelectableTextField *nameField() const;
    EditableTextCell *nameCell() const;

    // The folder picker of a row's operation (made at its first opening), or null.
    FolderPickerModel *folderPicker(const QUuid &operationId) const;
    // The popovers open right now, or null.
    FolderPickerPopover *folderPopover() const;
    TagPickerPopover *tagPopover() const;
    // The poster of a clip once it is loaded (what the preview cells paint).
    std::optional<QImage> posterImage(const QUrl &url) const;
    // The thumbnail laid over the hovered preview cell, or null.
    HoverScrubThumbnail *hoverThumbnail() const;
    // The context menu of one voice note ("Copy"); the caller owns it.
    QMenu *voicenoteMenu(int row, int line);

    // --- Keyboard and assistive technology (ReviewTableKeyboard.cpp) ---------------
    // What a cell does when pressed (Enter, Space, the accessible press):
    // the same as a click on its control.
    enum class CellAction { none, copy, reveal, openFile, rename, chooseFolder, chooseTags, playVoicenote };
    CellAction cellAction(int row, int section) const;
    // Whether the cell offers a menu with its copy action (Menu key, Shift+F10).
    bool hasCellMenu(int row, int section) const;
    // Runs the cell's action as a click on it would (the voice note with the
    // keyboard focus for the voice-note cell).
    void pressCell(int row, int section);
    // Pops up the cell's copy menu under the cell; false when it has none.
    bool showCellMenu(int row, int section);
    // The voice note of the current cell that the keyboard is on (0 when the
    // current cell is no voice-note cell); the model holds it.
    int focusedVoicenote() const;
    // The cell drawn with the keyboard focus frame: the current cell while the
    // table holds the keyboard focus, else none.
    QModelIndex focusedCell() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void applyColumnWidths();
    void onModelReset();
    void onRowsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    // Measures the rows on screen that have not been measured at the current widths.
    void measureVisibleRows();
    int estimatedRowHeight() const;
    void setHover(const ReviewHit &hit);
    void clearHover();
    void updateCell(int row, int section);
    void activate(const ReviewHit &hit);
    void tapBackground();
    void tapName(int row);
    void setNamePointerInside(int row, bool inside);
    // Opens the name field on the slot's row, or closes the one whose row
    // lost the slot.
    void syncNameEditor();
    void openNameEditor(const QUuid &operationId);
    void closeNameEditor();
    void positionNameEditor();
    void openFolderPicker(int row);
    void showFolderPopover(FolderPickerModel *picker);
    void toggleTagPicker(int row, bool byKeyboard = false);
    void playOrStop(int row, int line);
    // Starts, or joins, the poster load of a row coming into view, once for
    // this appearance of the row; the row is painted again when it ends.
    void requestPoster(int row);
    // Turns the spinner of every preview in view still without its poster,
    // and stops turning when there is none.
    void turnPosterSpinners();
    // Each visible column's minimum width: the catalogue's, or more where
    // the header title needs it.
    QList<double> columnMinimumWidths() const;
    // Lays the thumbnail over the hovered preview cell, moves it with the
    // cell, or removes it when no preview cell is hovered.
    void syncHoverThumbnail();
    void removeHoverThumbnail();
    // The cell's rectangle on the screen.
    QRect globalCellRect(int row, Column column) const;
    // Keyboard: the next cell in reading order (-1 row past either end), the
    // focus frame and the accessible focus moved to the current cell.
    QModelIndex neighbourCell(const QModelIndex &from, bool next) const;
    void moveToCell(const QModelIndex &index, int line = 0);
    void announceFocusedCell();
    // The cell's picker opened or closed.
    void announceExpansion(const QUuid &operationId, Column column);
    void rememberCurrentCell();
    void restoreCurrentCell();

    ReviewTableModel *m_model = nullptr;
    ReviewTableDelegate *m_delegate = nullptr;
    std::shared_ptr<FolderRevealer> m_revealer;
    std::function<void(const QUrl &)> m_fileOpener;

    QPointer<SelectableTextField> m_nameField;
    QPointer<EditableTextCell> m_nameCell;
    // The cell a click is starting an edit with, until the slot is its.
    EditableTextCell *m_tappedCell = nullptr;

    FolderPickerServices m_folderServices;
    QHash<QUuid, FolderPickerModel *> m_folderPickers;
    QPointer<FolderPickerPopover> m_folderPopover;
    QPointer<TagPickerPopover> m_tagPopover;
    QUuid m_tagPopoverId;

    HoverScrubServices m_thumbnailServices;
    // The clips in view whose poster this table asked for since they came
    // into view (a clip that leaves the view is asked for again, so a poster
    // that failed, or that the cache let go, loads again on its return).
    QSet<QUrl> m_posterRequests;
    SpinnerClock m_posterSpinner;
    QPointer<HoverScrubThumbnail> m_hoverThumbnail;
    QUuid m_hoverThumbnailId;

    ReviewHit m_pressed;

    // The rename was started from the keyboard: the table takes the focus back
    // when it ends.
    bool m_keyboardRename = false;
    // The current cell across a reset of the model (its operation, column and
    // the voice note the keyboard is on).
    QUuid m_currentId;
    std::optional<Column> m_currentColumn;
    int m_currentLine = 0;
    bool m_pressedOnBackground = false;

    // The width generation each row was measured at; rows of an older
    // generation are measured again when they come into view.
    QList<int> m_measuredAt;
    int m_widthGeneration = 1;
    int m_viewportWidth = -1;
    bool m_measuring = false;
};
