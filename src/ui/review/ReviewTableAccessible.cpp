/*
 * Describes a self-painted table to Qt's accessibility layer with interface objects that are
 * created on demand. The installed factory makes one ReviewTableAccessible per view; it hands out
 * header and cell objects, registers them with Qt and keeps their ids in two hashes, so a repeated
 * query gets the same object. Headers and cells store an identity (a column, or an operation id
 * and a column) and look up their row and section in the model at each call. After a structural
 * model change, modelChange drops those whose identity no longer resolves. The table object
 * deletes the rest when it is destroyed.
 */
#include "ui/review/ReviewTableAccessible.h"

#include "foundation/Localization.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "review/CategorizeVideosSummary.h"
#include "review/ReviewTableModel.h"
#include "review/VoicenoteDisplayCell.h"
#include "ui/review/FolderPickerPopover.h"
#include "ui/review/ReviewTableView.h"
#include "ui/review/SelectableTextField.h"
#include "ui/review/TagPickerPopover.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace {

using Column = ColumnVisibility::Column;
using CellAction = ReviewTableView::CellAction;

class ReviewTableAccessible;

// The title comes from the model's own header data, so the spoken title is the one the model
// supplies for display.
QString columnTitle(const ReviewTableView *view, int section)
{
    return view->reviewModel()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
}

// One column header.
class HeaderCellAccessible final : public QAccessibleInterface
{
public:
    HeaderCellAccessible(ReviewTableView *view, Column column) : m_view(view), m_column(column) {}

    // Looked up at each call, since a section number shifts when columns are shown or hidden. The
    // result is -1 once the view is gone, which isValid turns into an invalid object.
    int section() const { return m_view ? m_view->reviewModel()->sectionOf(m_column) : -1; }

    bool isValid() const override { return m_view && section() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? columnTitle(m_view, section()) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QHeaderView *header = m_view->horizontalHeader();
        const int s = section();
        // sectionViewportPosition already takes horizontal scrolling into account: a section that
        // starts at 100 in a header scrolled by 30 gives 70. The point can then be mapped from the
        // header's viewport straight to the screen.
        const QRect local(header->sectionViewportPosition(s), 0, header->sectionSize(s), header->height());
        return QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        if (!isValid())
            s.invalid = true;
        return s;
    }

private:
    // The view can be destroyed while a client still holds this object, so the pointer has to
    // clear itself.
    QPointer<ReviewTableView> m_view;
    Column m_column;
};

// One cell: its operation and column, so it stays with its clip when the
// rows are sorted or filtered again.
class CellAccessible final : public QAccessibleInterface,
                             public QAccessibleTableCellInterface,
                             public QAccessibleActionInterface
{
public:
    CellAccessible(ReviewTableView *view, QUuid operationId, Column column)
        : m_view(view)
        , m_id(operationId)
        , m_column(column)
    {}

    // --- Where it is ----------------------------------------------------------------
    int rowIndex() const override { return m_view ? m_view->reviewModel()->rowOf(m_id) : -1; }
    int columnIndex() const override { return m_view ? m_view->reviewModel()->sectionOf(m_column) : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // Cells report no selection, in line with the table's own selection methods; the current
    // position is told through the focused state instead.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    QAccessibleInterface *table() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }

    bool isValid() const override { return m_view && rowIndex() >= 0 && columnIndex() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    // A cell has at most one child, the editor or picker opened from it. A point inside the cell
    // but outside that child gives null, which leaves the cell itself as the answer.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *field = editor();
        return field && field->rect().contains(x, y) ? field : nullptr;
    }
    QAccessibleInterface *parent() const override { return table(); }
    QAccessibleInterface *child(int index) const override { return index == 0 ? editor() : nullptr; }
    int childCount() const override { return editor() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override { return child && child == editor() ? 0 : -1; }
    // Focus may sit on the opened editor itself or on something deeper, such as a control inside a
    // picker, so the editor is asked first and then its own focus child.
    QAccessibleInterface *focusChild() const override
    {
        QAccessibleInterface *opened = editor();
        if (!opened)
            return nullptr;
        if (opened->state().focused)
            return opened;
        QAccessibleInterface *inside = opened->focusChild();
        return inside ? inside : nullptr;
    }

    // --- What it says ---------------------------------------------------------------
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString value = valueText();
            const QString title = columnTitle(m_view, columnIndex());
            // A column titled "Folder" with the value "Trips" reads as "Folder: Trips"; with an
            // empty value it is the title alone, without a dangling colon.
            return value.isEmpty() ? title : title + QStringLiteral(": ") + value;
        }
        case QAccessible::Value:
            return valueText();
        case QAccessible::Description:
            return m_view->reviewModel()->look(rowIndex(), m_column).tooltip;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect is relative to the viewport, so the viewport and not the view has to do the
        // mapping; otherwise the header's height would be missing from the result.
        const QRect local = m_view->visualRect(m_view->reviewModel()->index(rowIndex(), columnIndex()));
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override
    {
        // The role follows what a press on the cell would do at this moment, as cellAction tells
        // it. The same column can therefore change its role from row to row, and a cell without an
        // action falls through to a graphic or plain text.
        switch (action()) {
        case CellAction::chooseFolder:
            return QAccessible::ComboBox;
        case CellAction::chooseTags:
            return QAccessible::ButtonMenu;
        case CellAction::copy:
        case CellAction::reveal:
        case CellAction::playVoicenote:
            return QAccessible::Button;
        case CellAction::openFile:
            return QAccessible::Link;
        case CellAction::rename:
            return QAccessible::EditableText;
        case CellAction::none:
            break;
        }
        return m_view && m_view->reviewModel()->look(rowIndex(), m_column).kind == ReviewCellKind::preview
            ? QAccessible::Graphic
            : QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        const QModelIndex index = m_view->reviewModel()->index(rowIndex(), columnIndex());
        // Compared with focusedCell and not with currentIndex, which a view keeps even while it
        // has no keyboard focus.
        s.focused = m_view->focusedCell() == index;
        const QRect local = m_view->visualRect(index);
        // A cell that is partly scrolled out still intersects the viewport and counts as on
        // screen.
        s.offscreen = !local.intersects(m_view->viewport()->rect());
        switch (action()) {
        case CellAction::rename:
            s.editable = true;
            break;
        case CellAction::chooseFolder: {
            s.hasPopup = true;
            FolderPickerPopover *popover = m_view->folderPopover();
            // One popover serves the view's rows, so being visible is not enough: the operation it
            // shows must be this cell's. Otherwise each folder cell would read as expanded while
            // one is open.
            s.expanded =
                popover && popover->isVisible() && popover->model() && popover->model()->operation().id == m_id;
            s.collapsed = !s.expanded;
            break;
        }
        case CellAction::chooseTags: {
            s.hasPopup = true;
            TagPickerPopover *popover = m_view->tagPopover();
            // The tag picker carries its operation in a dynamic property. editor() makes the same
            // test, so the expanded state and the child agree; keep the two in step.
            s.expanded = popover && popover->isVisible() && popover->property("operationId").toUuid() == m_id;
            s.collapsed = !s.expanded;
            break;
        }
        case CellAction::openFile:
            s.linked = true;
            break;
        case CellAction::playVoicenote: {
            // The note the keyboard is on reads as pressed while it plays.
            const QList<VoicenoteData> &notes = m_view->reviewModel()->operationAt(rowIndex()).voicenotes;
            const CategorizeVideosSummary *sheet = m_view->sheet();
            const int line = voicenoteLine();
            // The line is checked against the list before use, because the row may have no notes,
            // or fewer than the view's focused line.
            s.pressed =
                sheet && line >= 0 && line < notes.size() && sheet->audioManager().isPlayingVoicenote(notes[line].id);
            break;
        }
        case CellAction::none:
            s.readOnly = true;
            break;
        default:
            break;
        }
        return s;
    }

    // Qt finds the optional interfaces through this call. With multiple inheritance each base has
    // its own address, so the static_cast before the conversion to void* is required.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // --- What it does ---------------------------------------------------------------
    QStringList actionNames() const override
    {
        // The list depends on the cell's present state: press needs a cell action and show menu
        // needs a cell menu, while a valid cell can always take the focus.
        QStringList names;
        if (!isValid())
            return names;
        if (action() != CellAction::none)
            names.append(pressAction());
        if (m_view->hasCellMenu(rowIndex(), columnIndex()))
            names.append(showMenuAction());
        names.append(setFocusAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        const int row = rowIndex();
        const int section = columnIndex();
        // Focus moves first, so that a press or a menu acts on the current cell, as it would from
        // the keyboard. The set-focus action needs no branch below, as this call is its whole
        // work.
        focusCell();
        if (name == pressAction())
            m_view->pressCell(row, section);
        else if (name == showMenuAction())
            m_view->showCellMenu(row, section);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        // Only renaming is bound to F2; the other cell actions report Return.
        if (name == pressAction())
            return {action() == CellAction::rename ? QStringLiteral("F2") : QStringLiteral("Return")};
        if (name == showMenuAction())
            return {QStringLiteral("Shift+F10")};
        return {};
    }

private:
    CellAction action() const { return isValid() ? m_view->cellAction(rowIndex(), columnIndex()) : CellAction::none; }

    // The voice note the keyboard is on while this cell is current, else the first.
    int voicenoteLine() const
    {
        const QModelIndex index = m_view->reviewModel()->index(rowIndex(), columnIndex());
        return m_view->currentIndex() == index ? m_view->focusedVoicenote() : 0;
    }

    QString valueText() const
    {
        const ReviewTableModel *model = m_view->reviewModel();
        const int row = rowIndex();
        const ReviewCellLook look = model->look(row, m_column);
        switch (look.kind) {
        case ReviewCellKind::voicenotes: {
            const QList<VoicenoteData> &notes = model->operationAt(row).voicenotes;
            const int line = voicenoteLine();
            // Without a note at that line, the text the cell shows is used. Otherwise the value is
            // the label of a single note, so it changes as the keyboard moves through the notes of
            // one cell.
            if (notes.isEmpty() || line < 0 || line >= notes.size())
                return look.text;
            return VoicenoteDisplayCell::labelText(notes[line]);
        }
        case ReviewCellKind::preview:
            // A preview is a picture, so the name of the source file stands in for a value.
            return model->operationAt(row).sourceURL.fileName();
        default:
            return look.text;
        }
    }

    // Setting the current index last makes this cell the final position, whatever index the view
    // may pick when it receives focus.
    void focusCell()
    {
        const QModelIndex index = m_view->reviewModel()->index(rowIndex(), columnIndex());
        m_view->setFocus(Qt::OtherFocusReason);
        m_view->setCurrentIndex(index);
    }

    // What opened from this cell: the name field in edit form, or the open
    // folder or tag picker (a popup has no place of its own in the tree of
    // windows), else null.
    QAccessibleInterface *editor() const
    {
        if (!isValid())
            return nullptr;
        switch (m_column) {
        case Column::targetName: {
            SelectableTextField *field = m_view->nameField();
            const CategorizeVideosSummary *sheet = m_view->sheet();
            if (!field || !sheet || sheet->editingOperationId() != m_id)
                return nullptr;
            return QAccessible::queryAccessibleInterface(field);
        }
        case Column::targetFolder: {
            FolderPickerPopover *popover = m_view->folderPopover();
            if (!popover || !popover->isVisible() || !popover->model() || popover->model()->operation().id != m_id)
                return nullptr;
            return QAccessible::queryAccessibleInterface(popover);
        }
        case Column::tags: {
            TagPickerPopover *popover = m_view->tagPopover();
            if (!popover || !popover->isVisible() || popover->property("operationId").toUuid() != m_id)
                return nullptr;
            return QAccessible::queryAccessibleInterface(popover);
        }
        default:
            return nullptr;
        }
    }

    QPointer<ReviewTableView> m_view;
    QUuid m_id;
    Column m_column;
};

// Owns the registration of its headers and cells. The children are numbered as a grid whose row 0
// is the header, so child, indexOfChild and childCount must use the same arithmetic.
class ReviewTableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit ReviewTableAccessible(ReviewTableView *view) : QAccessibleWidget(view, QAccessible::Table) {}

    // Registered interfaces live in Qt's own table until they are deleted by id, so they would
    // outlast this object if they were not removed here.
    ~ReviewTableAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        for (const QAccessible::Id id : std::as_const(m_headers))
            QAccessible::deleteAccessibleInterface(id);
    }

    ReviewTableView *view() const { return static_cast<ReviewTableView *>(widget()); }
    ReviewTableModel *model() const { return view()->reviewModel(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // The fallback name applies only when the widget has no accessible name of its own.
        if (t == QAccessible::Name && text.isEmpty())
            text = localizedString(QStringLiteral("Clips"));
        return text;
    }

    // --- Children: the headers, then the cells row by row ------------------------------
    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        if (index < columns)
            return headerAt(index);
        // With 5 columns, child 12 gives row 12 / 5 - 1 = 1 and column 12 % 5 = 2. The test for
        // zero columns above also guards this division.
        return cellAt(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        const int columns = columnCount();
        // A header interface has no way to tell its section here, so it is found by comparing
        // pointers with the registered ones. The hash key is the column, which sectionOf turns
        // into the present position.
        if (child->role() == QAccessible::ColumnHeader) {
            for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
                if (QAccessible::accessibleInterface(*it) == child)
                    return model()->sectionOf(Column(it.key()));
            return -1;
        }
        // The const_cast is needed because tableCellInterface is not a const method; nothing is
        // changed through it.
        if (QAccessibleTableCellInterface *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface()) {
            // Cells of another table, and cells whose clip or column has left the model, are not
            // children of this one.
            if (cell->table() != this || cell->rowIndex() < 0 || cell->columnIndex() < 0)
                return -1;
            // The inverse of child: row 1, column 2 of 5 columns gives (1 + 1) * 5 + 2 = 12.
            return (cell->rowIndex() + 1) * columns + cell->columnIndex();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint global(x, y);
        QHeaderView *header = view()->horizontalHeader();
        // The header and the cells have separate viewports, so the screen point is mapped into
        // each in turn. Beyond the last section logicalIndexAt gives -1, which headerAt answers
        // with null.
        const QPoint inHeader = header->viewport()->mapFromGlobal(global);
        if (header->isVisible() && header->viewport()->rect().contains(inHeader))
            return headerAt(header->logicalIndexAt(inHeader));
        const QPoint inViewport = view()->viewport()->mapFromGlobal(global);
        if (!view()->viewport()->rect().contains(inViewport))
            return nullptr;
        const QModelIndex index = view()->indexAt(inViewport);
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // A focused cell comes first. The name field is a widget of its own, so while it holds the
        // focus it is returned directly.
        const QModelIndex focused = view()->focusedCell();
        if (focused.isValid())
            return cellAt(focused.row(), focused.column());
        if (SelectableTextField *field = view()->nameField(); field && field->hasFocus())
            return QAccessible::queryAccessibleInterface(field);
        return nullptr;
    }

    // --- The table ----------------------------------------------------------------------
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        // The key is the operation and the column, not the position. After a sort, the same clip
        // therefore finds its existing object again, and a client's reference stays with that
        // clip.
        const QPair<QUuid, int> key(model()->operationAt(row).id, int(model()->columnAt(column)));
        if (const auto found = m_cells.constFind(key); found != m_cells.cend())
            return QAccessible::accessibleInterface(*found);
        auto *cell = new CellAccessible(view(), key.first, model()->columnAt(column));
        // Registering hands the object to Qt and yields the id by which it is later found and
        // deleted; the hash keeps that id instead of a pointer.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    // Cached like the cells but keyed by column alone, so a header keeps its object when its
    // section number shifts.
    QAccessibleInterface *headerAt(int section) const
    {
        if (section < 0 || section >= columnCount())
            return nullptr;
        const Column column = model()->columnAt(section);
        if (const auto found = m_headers.constFind(int(column)); found != m_headers.cend())
            return QAccessible::accessibleInterface(*found);
        auto *header = new HeaderCellAccessible(view(), column);
        m_headers.insert(int(column), QAccessible::registerAccessibleInterface(header));
        return header;
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface *> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override
    {
        return column >= 0 && column < columnCount() ? columnTitle(view(), column) : QString();
    }
    QString rowDescription(int row) const override
    {
        return row >= 0 && row < rowCount() ? model()->operationAt(row).sourceURL.fileName() : QString();
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return model()->columnCount(); }
    int rowCount() const override { return model()->rowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    // Qt calls this from updateAccessibility for a table model event. A pure data change moves
    // nothing and is skipped; for the other kinds, each cached object is asked whether it still
    // resolves to a place in the model.
    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged)
            return;
        // Cells follow their clip and column; those whose clip or column is
        // gone are dropped.
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            QAccessibleInterface *cell = QAccessible::accessibleInterface(*it);
            if (!cell || !cell->isValid()) {
                // The interface is deleted before the entry is erased, since the id is read
                // through the iterator. erase returns the next entry, so the loop advances itself
                // only in the other branch.
                QAccessible::deleteAccessibleInterface(*it);
                it = m_cells.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_headers.begin(); it != m_headers.end();) {
            QAccessibleInterface *header = QAccessible::accessibleInterface(*it);
            if (!header || !header->isValid()) {
                QAccessible::deleteAccessibleInterface(*it);
                it = m_headers.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // Mutable because the const queries cellAt and headerAt fill the caches as a side effect.
    mutable QHash<QPair<QUuid, int>, QAccessible::Id> m_cells;
    mutable QHash<int, QAccessible::Id> m_headers;
};

QWindow *HeaderCellAccessible::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

// Defined after ReviewTableAccessible because it needs the complete class. Going through headerAt
// returns the same object the table lists as its child, so a client can match the two.
QList<QAccessibleInterface *> CellAccessible::columnHeaderCells() const
{
    if (!isValid())
        return {};
    auto *table = dynamic_cast<ReviewTableAccessible *>(QAccessible::queryAccessibleInterface(m_view.data()));
    QAccessibleInterface *header = table ? table->headerAt(columnIndex()) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

// A function-local static, created at the first use, so setting and calling the observer do not
// depend on the order in which globals are initialised.
std::function<void(QAccessibleEvent *)> &eventObserver()
{
    static std::function<void(QAccessibleEvent *)> observer;
    return observer;
}

// Qt asks the factories by class name and takes the first interface it gets. Null for other
// classes leaves them to the remaining factories; the name test is what justifies the static_cast.
QAccessibleInterface *reviewTableFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ReviewTableView") && object && object->isWidgetType())
        return new ReviewTableAccessible(static_cast<ReviewTableView *>(object));
    return nullptr;
}

} // namespace

void installReviewTableAccessibility()
{
    // The static initialiser runs at the first call only, so later calls leave the factory list
    // alone.
    static const bool installed = [] {
        QAccessible::installFactory(reviewTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *reviewCellAccessible(ReviewTableView *view, int row, int section)
{
    // The cast gives null when the view answers with some other interface, for instance before the
    // factory has been installed. A row or section out of range is turned into null by cellAt.
    auto *table = dynamic_cast<ReviewTableAccessible *>(QAccessible::queryAccessibleInterface(view));
    return table ? table->cellAt(row, section) : nullptr;
}

void announceReviewTableEvent(QAccessibleEvent *event)
{
    // The observer runs first. For a model event it therefore sees the caches as they were before
    // modelChange had a chance to prune them.
    if (eventObserver())
        eventObserver()(event);
    QAccessible::updateAccessibility(event);
}

void setReviewTableEventObserver(std::function<void(QAccessibleEvent *)> observer)
{
    // There is one slot, so a new observer replaces the previous one, and an empty function fails
    // the test in announceReviewTableEvent.
    eventObserver() = std::move(observer);
}
