#pragma once

// The review table's model over the sheet's state: one row per operation of
// the sheet's filtered list, one column per effectively visible column in
// display order. It keeps no state of its own beyond a snapshot of the rows
// and the edits (to tell which rows an edit touched): a change of the columns
// or of the filtered list resets it, an edit of one operation changes that
// row only. No widgets: the delegate and the header draw each cell's look
// (LookRole) in the theme's fonts and colours. GUI thread only.

#include "review/CategorizeVideosSummary.h"
#include "review/ReviewCells.h"
#include "review/ReviewHit.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>

class ReviewTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Column = ColumnVisibility::Column;

    enum Role {
        // The whole ReviewCellLook, so painting computes a cell once.
        LookRole = Qt::UserRole + 1,
        OperationIdRole,
        // The ColumnVisibility::Column as an int.
        ColumnRole,
        // The ReviewHit under the pointer when it lies in this cell, else an empty one.
        HoverRole,
    };

    explicit ReviewTableModel(CategorizeVideosSummary *sheet, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    CategorizeVideosSummary *sheet() const { return m_sheet; }
    // The effective column flags the columns follow.
    const ColumnVisibility &visibility() const { return m_visibility; }
    const QList<Column> &columns() const { return m_columns; }
    Column columnAt(int section) const { return m_columns.at(section); }
    // The section of `column`, or -1 when it is not shown.
    int sectionOf(Column column) const { return m_columns.indexOf(column); }

    const CategorizationOperation &operationAt(int row) const { return m_rows.at(row); }
    // The row of the operation, or -1 when the filtered list does not hold it.
    int rowOf(const QUuid &operationId) const { return m_rowOfId.value(operationId, -1); }
    // The row that holds the voice note, or -1.
    int rowOfVoicenote(const QUuid &voicenoteId) const;

    // What lies under the pointer; the table's one hover. A change redraws
    // the cells it leaves and enters; a reset clears it.
    const ReviewHit &hover() const { return m_hover; }
    void setHover(const ReviewHit &hit);

    ReviewCellLook look(int row, Column column) const;
    ReviewCellLook look(const QModelIndex &index) const;

signals:
    // The columns changed (the model was reset with new columns).
    void columnsChanged();

private:
    void reloadAll();
    void onFilteredOperationsChanged();
    // Emits dataChanged for the rows of the ids whose entry differs.
    template<typename Map>
    void announceEditedRows(Map &snapshot, const Map &current);
    void announceRow(int row);
    void announceColumn(Column column);
    void announceCell(int row, int section);
    void refreshTexts();
    void refreshAvailableTags();
    void watchSettings();

    QPointer<CategorizeVideosSummary> m_sheet;
    ColumnVisibility m_visibility;
    QList<Column> m_columns;
    QList<CategorizationOperation> m_rows;
    QHash<QUuid, int> m_rowOfId;
    mutable QHash<QUuid, int> m_rowOfVoicenote;
    mutable bool m_voicenoteIndexBuilt = false;
    bool m_operationsChanged = false;

    // The edits as last announced.
    FileNameEdits m_fileNameEdits;
    PathEdits m_relativePathEdits;
    PathEdits m_tagEdits;
    std::optional<QUuid> m_hoveredId;
    std::optional<QUuid> m_editingId;
    ReviewHit m_hover;

    // The parts of a cell's inputs that are the same for every row.
    ReviewCellInputs m_common;
    QStringList m_headerTitles;
};

Q_DECLARE_METATYPE(ReviewCellLook)
