#pragma once

// The review table's model over the sheet's state: one row per operation of
// the sheet's filtered list, one column per effectively visible column in
// display order. It keeps no state of its own beyond a snapshot of the rows
// and the edits (to tell which rows an edit touched): a change of the columns
// or of the filtered list resets it, an edit of one operation changes that
// row only. No widgets: the delegate and the header draw each cell's look
// (LookRole) in the theme's fonts and colours, and read everything else they
// draw (hover, poster, edits, playback, the keyboard's voice note) from the
// roles below, so they never ask the view. GUI thread only.

#include "review/CategorizeVideosSummary.h"
#include "review/ReviewCells.h"
#include "review/ReviewHit.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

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
        // The clip's poster (a QImage) in the preview column once it has
        // loaded; nothing while it loads.
        PosterRole,
        // The step (an int) of the spinner a preview cell turns while its
        // poster loads; nothing once the poster is there.
        PosterSpinnerPhaseRole,
        // The cell shows a pending edit of the sheet (target name, folder, tags).
        EditedRole,
        // The target-name cell is in edit form: its field covers the cell.
        EditingRole,
        // The pointer is inside the row's target-name cell.
        NamePointerRole,
        // In the voice-note cell: the index of the row's note that plays, or -1.
        PlayingVoicenoteRole,
        // The voice note the keyboard is on in this cell (0 in every other cell).
        KeyboardLineRole,
    };

    // The roles whose change redraws a cell without changing its height.
    static bool changesLookOnly(const QList<int> &roles);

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

    // Where the preview cells' posters come from: a clip's loaded poster, or
    // none while it loads (none at all without a source).
    using PosterSource = std::function<std::optional<QImage>(const QUrl &)>;
    void setPosterSource(PosterSource source);
    std::optional<QImage> poster(int row) const;
    // A clip's poster loaded (or was let go): its preview cells change.
    void announcePoster(const QUrl &url);
    // Sets the step of the spinner the previews without their poster turn and
    // announces it for those of rows first..last (the rows in view; the others
    // show the new step when they are next drawn). Returns whether any of
    // those rows still waits for its poster.
    bool setPosterSpinnerPhase(int phase, int firstRow, int lastRow);
    int posterSpinnerPhase() const { return m_spinnerPhase; }

    // The voice note the keyboard is on, in the one cell that holds it. A
    // change redraws the cells it leaves and enters; a reset clears it.
    void setKeyboardLine(const QModelIndex &cell, int line);
    int keyboardLine(const QModelIndex &cell) const;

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
    void announceCell(int row, int section, int role);
    void onPlaybackChanged();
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
    std::optional<QUuid> m_playingVoicenote;
    PosterSource m_posterSource;
    int m_spinnerPhase = 0;
    // The cell the keyboard's voice note is in, and the note.
    int m_keyboardRow = -1;
    int m_keyboardSection = -1;
    int m_keyboardLine = 0;

    // The parts of a cell's inputs that are the same for every row.
    ReviewCellInputs m_common;
    QStringList m_headerTitles;
};

Q_DECLARE_METATYPE(ReviewCellLook)
