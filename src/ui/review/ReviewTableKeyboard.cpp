// The review table by keyboard: the current cell moves with the arrows, Tab
// and Shift+Tab (Ctrl+Tab leaves the table); Enter or Space presses the cell's
// control as a click would; F2 renames; the menu key or Shift+F10 offers the
// cell's copy action. The current cell is announced to assistive technology
// as the focused one.

#include "ui/review/ReviewTableView.h"

#include "foundation/Localization.h"
#include "review/CategorizeVideosSummary.h"
#include "review/EditableTextCell.h"
#include "review/ReviewColumns.h"
#include "review/ReviewTableModel.h"
#include "ui/review/CopyableCells.h"
#include "ui/review/ReviewTableAccessible.h"
#include "ui/review/SelectableTextField.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

// Gives the current cell only while the table itself has the keyboard focus, and an invalid index
// otherwise; the announcing code relies on that to stay silent in the background. The bounds check
// turns away an index that no longer fits the model's present rows and columns.
QModelIndex ReviewTableView::focusedCell() const
{
    if (!hasFocus())
        return {};
    const QModelIndex current = currentIndex();
    return current.isValid() && current.row() < m_model->rowCount() && current.column() < m_model->columnCount()
        ? current
        : QModelIndex();
}

// Reads the line the model keeps for the current cell. Unlike focusedCell() it does not ask for
// focus, so moveToCell() can compare lines at any time.
int ReviewTableView::focusedVoicenote() const
{
    return m_model->keyboardLine(currentIndex());
}

// The one mapping from what a cell shows to what the keyboard may do with it; pressCell(),
// hasCellMenu(), showCellMenu() and the key handler all ask here. A row or section of -1 or past
// the end gives none, so callers need no check of their own before asking.
ReviewTableView::CellAction ReviewTableView::cellAction(int row, int section) const
{
    if (row < 0 || section < 0 || row >= m_model->rowCount() || section >= m_model->columnCount())
        return CellAction::none;
    switch (m_model->look(row, m_model->columnAt(section)).kind) {
    case ReviewCellKind::copyableText:
        return CellAction::copy;
    case ReviewCellKind::clickablePath:
        return CellAction::reveal;
    case ReviewCellKind::sourceFileLink:
        return CellAction::openFile;
    case ReviewCellKind::targetName:
        return CellAction::rename;
    case ReviewCellKind::targetFolder:
        return CellAction::chooseFolder;
    case ReviewCellKind::tags:
        return CellAction::chooseTags;
    case ReviewCellKind::voicenotes:
        // A voice-note cell without notes has nothing to play, so it offers neither a press nor a
        // menu, and Up and Down pass straight through it.
        return m_model->operationAt(row).voicenotes.isEmpty() ? CellAction::none : CellAction::playVoicenote;
    case ReviewCellKind::plainText:
    case ReviewCellKind::preview:
        return CellAction::none;
    }
    return CellAction::none;
}

bool ReviewTableView::hasCellMenu(int row, int section) const
{
    switch (cellAction(row, section)) {
    case CellAction::copy:
    case CellAction::reveal:
    case CellAction::playVoicenote:
        return true;
    default:
        return false;
    }
}

// Turns the cell's action into the same ReviewHit a click would produce and hands it to
// activate(), so both inputs share one path. Renaming and tags return early, because they need to
// know that the keyboard began them.
void ReviewTableView::pressCell(int row, int section)
{
    const CellAction action = cellAction(row, section);
    if (action == CellAction::none)
        return;
    ReviewHit hit{row, section, ReviewHitKind::none, -1};
    switch (action) {
    case CellAction::copy:
        hit.kind = ReviewHitKind::copyText;
        break;
    case CellAction::reveal:
        hit.kind = ReviewHitKind::revealPath;
        break;
    case CellAction::openFile:
        hit.kind = ReviewHitKind::openLink;
        break;
    case CellAction::rename: {
        const CategorizationOperation &op = m_model->operationAt(row);
        if (m_nameField && m_nameCell && m_nameCell->operationId() == op.id) {
            // Already open on this row: back into its field.
            m_nameField->refocus();
            return;
        }
        // Set before tapName(), because the name editor can open within that call.
        // closeNameEditor() reads the flag to decide whether the focus returns to the table's
        // cell.
        m_keyboardRename = true;
        tapName(row);
        // If no editor is open on this row after the tap, the flag is taken back; left set, it
        // would make the end of a later rename by mouse pull the focus into the table.
        if (!m_nameField || !m_nameCell || m_nameCell->operationId() != op.id)
            m_keyboardRename = false;
        return;
    }
    case CellAction::chooseFolder:
        hit.kind = ReviewHitKind::folderControl;
        break;
    case CellAction::chooseTags:
        toggleTagPicker(row, true);
        return;
    case CellAction::playVoicenote:
        hit.kind = ReviewHitKind::voicenoteLine;
        // The hit carries the line the keyboard stands on, since one cell can hold several notes
        // and playOrStop() needs to know which.
        hit.line = m_model->keyboardLine(m_model->index(row, section));
        break;
    case CellAction::none:
        return;
    }
    activate(hit);
}

// Returns false when the cell has no menu, so that the caller can let the event go on. A path cell
// also lands in the copy branch: Enter reveals the path, while its menu copies the text.
bool ReviewTableView::showCellMenu(int row, int section)
{
    if (!hasCellMenu(row, section))
        return false;
    QMenu *menu = nullptr;
    if (cellAction(row, section) == CellAction::playVoicenote) {
        menu = voicenoteMenu(row, m_model->keyboardLine(m_model->index(row, section)));
    } else {
        const QString text = m_model->look(row, m_model->columnAt(section)).copyText;
        menu = new QMenu(this);
        // The sheet is held weakly, because the menu stays open after this function returns and
        // the toast comes later still.
        QPointer<CategorizeVideosSummary> guard(sheet());
        QAction *copy = menu->addAction(localizedString(QStringLiteral("Copy")));
        connect(copy, &QAction::triggered, this, [text, guard] {
            CopyableTextView::copy(text, [guard] {
                if (guard)
                    guard->showCopiedToast();
            });
        });
    }
    if (!menu)
        return false;
    menu->setObjectName(QStringLiteral("reviewCellMenu"));
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QRect anchor = visualRect(m_model->index(row, section));
    if (cellAction(row, section) == CellAction::playVoicenote) {
        // A note's menu opens under its own line rather than under the whole cell, which may be
        // several lines tall.
        const QList<QRect> lines = m_delegate->voicenoteLineRects(row, anchor);
        const int line = m_model->keyboardLine(m_model->index(row, section));
        if (line >= 0 && line < lines.size())
            anchor = lines[line];
    }
    menu->popup(viewport()->mapToGlobal(anchor.bottomLeft()));
    // With the first entry already active, Enter chooses it without an arrow key first.
    if (!menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().constFirst());
    return true;
}

// Walks the cells in reading order by numbering them row * columns + column. With 5 columns, Tab
// on row 1, column 4 goes from 9 to 10, which is row 2, column 0. With 3 rows, position 15 is past
// the end and gives an invalid index, which tells focusNextPrevChild() to let the focus leave the
// table. Without a valid start it enters at the first cell going forward and at the last going
// back.
QModelIndex ReviewTableView::neighbourCell(const QModelIndex &from, bool next) const
{
    const int columns = m_model->columnCount();
    const int rows = m_model->rowCount();
    if (columns == 0 || rows == 0)
        return {};
    if (!from.isValid())
        return next ? m_model->index(0, 0) : m_model->index(rows - 1, columns - 1);
    const int position = from.row() * columns + from.column() + (next ? 1 : -1);
    if (position < 0 || position >= rows * columns)
        return {};
    return m_model->index(position / columns, position % columns);
}

// Moves the current cell and the voice-note line within it as one step. The line is stored before
// the current index changes, because currentChanged() announces at once and must find the new
// line. When the cell stays the same no currentChanged() comes, so a changed line is announced
// here.
void ReviewTableView::moveToCell(const QModelIndex &index, int line)
{
    if (!index.isValid())
        return;
    const bool moved = index != currentIndex();
    const int before = focusedVoicenote();
    // The model redraws the cells the keyboard's voice note leaves and enters.
    m_model->setKeyboardLine(index, line);
    if (moved) {
        // currentChanged repaints and announces.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        return;
    }
    if (before != focusedVoicenote())
        announceFocusedCell();
}

void ReviewTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The table's own cells tell assistive technology about the focus (the
    // stock table view numbers its cells differently).
    QAbstractItemView::currentChanged(current, previous);
    if (previous.isValid())
        updateCell(previous.row(), previous.column());
    if (current.isValid())
        updateCell(current.row(), current.column());
    announceFocusedCell();
}

// Does nothing while the table lacks focus, as focusedCell() is then invalid. It also runs when
// only the voice note within the cell has changed, so the name is announced along with the focus.
void ReviewTableView::announceFocusedCell()
{
    const QModelIndex cell = focusedCell();
    if (!cell.isValid())
        return;
    if (QAccessibleInterface *iface = reviewCellAccessible(this, cell.row(), cell.column())) {
        QAccessibleEvent focus(iface, QAccessible::Focus);
        announceReviewTableEvent(&focus);
        QAccessibleEvent name(iface, QAccessible::NameChanged);
        announceReviewTableEvent(&name);
    }
}

// Called when a picker opens and again when its popover is destroyed. The cell is found afresh by
// id and column, since rows may have moved in between; a clip or column that is gone is passed
// over.
void ReviewTableView::announceExpansion(const QUuid &operationId, Column column)
{
    const int row = m_model->rowOf(operationId);
    const int section = m_model->sectionOf(column);
    if (row < 0 || section < 0)
        return;
    if (QAccessibleInterface *iface = reviewCellAccessible(this, row, section)) {
        // The state in this event says which flags changed, not their new values, so both are set
        // whether the picker opened or closed.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(iface, changed);
        announceReviewTableEvent(&event);
    }
}

void ReviewTableView::focusInEvent(QFocusEvent *event)
{
    // The base class goes first because it may choose a current cell when there is none; the index
    // is read only after that.
    QTableView::focusInEvent(event);
    const QModelIndex current = currentIndex();
    if (current.isValid())
        updateCell(current.row(), current.column());
    announceFocusedCell();
}

void ReviewTableView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    const QModelIndex current = currentIndex();
    if (current.isValid())
        updateCell(current.row(), current.column());
}

// Handles Tab in two places: in the open name field, whose request travels up through its parents
// to the table, and in the table itself. Each Tab moves one cell, and only when there is no
// further cell does the table hand the focus on.
bool ReviewTableView::focusNextPrevChild(bool next)
{
    QWidget *focused = QApplication::focusWidget();
    // Both indexes are worked out before the focus moves, since leaving the field may close the
    // editor and clear m_nameCell.
    if (focused && focused != this && m_nameField && focused == m_nameField.data()) {
        // Tab in the name field ends the rename (the field's own rules decide
        // what is kept) and moves on from its cell.
        const int row = m_nameCell ? m_model->rowOf(m_nameCell->operationId()) : -1;
        const int section = m_model->sectionOf(Column::targetName);
        if (row >= 0 && section >= 0) {
            const QModelIndex from = m_model->index(row, section);
            const QModelIndex to = neighbourCell(from, next);
            // Cleared before setFocus(): otherwise closeNameEditor() could take the focus for the
            // name cell itself, while the target is chosen here.
            m_keyboardRename = false;
            setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            // Tab from a name in the very last cell has nowhere to go, so the current cell stays
            // on the name and the focus on the table.
            moveToCell(to.isValid() ? to : from);
            return true;
        }
    }
    if (hasFocus()) {
        const QModelIndex to = neighbourCell(currentIndex(), next);
        if (to.isValid()) {
            moveToCell(to);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Takes the table's own keys first and leaves the rest to QTableView. The order matters: Up and
// Down are tried inside a voice-note cell before they change rows.
void ReviewTableView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const int key = event->key();
    // The keypad flag is dropped so that Enter on the number pad counts as a plain key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Calls the base version directly, because the table's own focusNextPrevChild() would only
    // step to the next cell. Shift makes it go backward, whether the key arrives as Tab or as
    // Backtab.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        // Ctrl+Tab leaves the table.
        QAbstractScrollArea::focusNextPrevChild(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (!current.isValid()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const int row = current.row();
    const int section = current.column();
    const bool plain = modifiers == Qt::NoModifier;
    if ((plain && key == Qt::Key_Menu) || (modifiers == Qt::ShiftModifier && key == Qt::Key_F10)) {
        showCellMenu(row, section);
        event->accept();
        return;
    }
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        pressCell(row, section);
        event->accept();
        return;
    }
    if (plain && key == Qt::Key_F2) {
        if (cellAction(row, section) == CellAction::rename)
            pressCell(row, section);
        // F2 is used up on other cells too, where it does nothing.
        event->accept();
        return;
    }
    if (plain && (key == Qt::Key_Up || key == Qt::Key_Down) && cellAction(row, section) == CellAction::playVoicenote) {
        // Up and Down go through a cell's voice notes before leaving it.
        const int lines = int(m_model->operationAt(row).voicenotes.size());
        const int line = focusedVoicenote() + (key == Qt::Key_Down ? 1 : -1);
        if (line >= 0 && line < lines) {
            moveToCell(current, line);
            event->accept();
            return;
        }
    }
    if (plain && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const QModelIndex to = m_model->index(row + (key == Qt::Key_Down ? 1 : -1), section);
        if (to.isValid()) {
            // Coming up into a voice-note cell lands on its last note.
            const int lines = cellAction(to.row(), section) == CellAction::playVoicenote
                ? int(m_model->operationAt(to.row()).voicenotes.size())
                : 0;
            moveToCell(to, key == Qt::Key_Up ? std::max(lines - 1, 0) : 0);
        }
        // Accepted even at the first or last row, where the new index is invalid and the current
        // cell stays put.
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // The stock copy of the shown text does not apply: cells copy what
        // they copy, through their menu.
        event->ignore();
        return;
    }
    const QModelIndex before = current;
    QTableView::keyPressEvent(event);
    // Keys left to the base class, such as Left, Right or Page Down, may change the cell without
    // passing through moveToCell(); the new cell then starts on its first line.
    if (currentIndex() != before)
        m_model->setKeyboardLine(currentIndex(), 0);
}

// Runs just before a model reset, while the index still fits the old rows. It keeps the clip's id,
// the column and the line instead of row and section numbers, which may mean something else
// afterwards. An empty m_currentColumn means there is nothing to restore.
void ReviewTableView::rememberCurrentCell()
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() < m_model->rowCount() && current.column() < m_model->columnCount()) {
        m_currentId = m_model->operationAt(current.row()).id;
        m_currentColumn = m_model->columnAt(current.column());
        m_currentLine = m_model->keyboardLine(current);
    } else {
        m_currentId = QUuid();
        m_currentColumn.reset();
    }
}

void ReviewTableView::restoreCurrentCell()
{
    // The keyboard stays on its clip's cell when the rows or columns change;
    // a cell that is gone leaves the table without a current cell.
    if (!m_currentColumn)
        return;
    const int row = m_model->rowOf(m_currentId);
    const int section = m_model->sectionOf(*m_currentColumn);
    // The remembered cell is used once; a later call without a new rememberCurrentCell() does
    // nothing.
    m_currentColumn.reset();
    if (row < 0 || section < 0)
        return;
    const QModelIndex cell = m_model->index(row, section);
    // Set before the current index, as in moveToCell(), so that the announcement finds the right
    // line.
    m_model->setKeyboardLine(cell, m_currentLine);
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
}
