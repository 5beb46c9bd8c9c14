/*
 * Serves the review table from snapshots of the sheet and turns the sheet's signals into either a
 * model reset or a dataChanged over the cells concerned. reloadAll retakes the rows, columns,
 * edits and ids together inside one reset; between resets the handlers update one snapshot first
 * and emit afterwards, because views read the new value through data() while the signal runs.
 * Lookups give -1 for a row or column that is not shown, and the announce helpers ignore it.
 * data() answers most roles directly and computes a ReviewCellLook only for text, tooltip and
 * look, from m_common plus the row's pending edit.
 */
#include "review/ReviewTableModel.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "review/ReviewColumns.h"

#include <QSet>

namespace {

// Leading and trailing follow the layout direction, unlike fixed left and right. A value outside
// the enumerators is treated as leading.
Qt::Alignment alignmentOf(ColumnAlignment alignment)
{
    switch (alignment) {
    case ColumnAlignment::leading:
        return Qt::AlignLeading | Qt::AlignVCenter;
    case ColumnAlignment::center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case ColumnAlignment::trailing:
        return Qt::AlignTrailing | Qt::AlignVCenter;
    }
    return Qt::AlignLeading | Qt::AlignVCenter;
}

// Compares position by position, so the same operations in another order count as different and
// lead to a reset.
bool sameIds(const QList<CategorizationOperation> &a, const QList<CategorizationOperation> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

} // namespace

ReviewTableModel::ReviewTableModel(CategorizeVideosSummary *sheet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_sheet(sheet)
{
    Q_ASSERT(sheet);
    using S = CategorizeVideosSummary;
    // Only noted here. onFilteredOperationsChanged reads the flag to tell new contents from an
    // unchanged list, so this signal has to come before the filtered one to take effect in the
    // same round.
    connect(sheet, &S::operationsChanged, this, [this] { m_operationsChanged = true; });
    connect(sheet, &S::filteredOperationsChanged, this, &ReviewTableModel::onFilteredOperationsChanged);
    connect(sheet, &S::effectiveColumnVisibilityChanged, this, [this] {
        // onFilteredOperationsChanged may already have reloaded for the new columns; the
        // comparison then prevents a second reset.
        if (m_sheet && m_sheet->effectiveColumnVisibility() != m_visibility)
            reloadAll();
    });
    connect(sheet, &S::effectiveModeChanged, this, [this] {
        // The flag is shared by all rows through m_common, so the whole folder column is
        // announced, not single rows.
        m_common.showAskZuliOption = m_sheet && m_sheet->effectiveMode() == SummaryViewMode::preview;
        announceColumn(Column::targetFolder);
    });
    connect(sheet, &S::fileNameEditsChanged, this,
            [this] { announceEditedRows(m_fileNameEdits, m_sheet->fileNameEdits()); });
    connect(sheet, &S::relativePathEditsChanged, this,
            [this] { announceEditedRows(m_relativePathEdits, m_sheet->relativePathEdits()); });
    connect(sheet, &S::tagEditsChanged, this, [this] { announceEditedRows(m_tagEdits, m_sheet->tagEdits()); });
    connect(sheet, &S::hoveredOperationIdChanged, this, [this] {
        // The new id is stored before either row is announced, so the row that is left already
        // reads as not hovered when it is redrawn. An id that the filter hides has no row and is
        // skipped.
        const std::optional<QUuid> previous = std::exchange(m_hoveredId, m_sheet->hoveredOperationId());
        if (previous)
            announceRow(rowOf(*previous));
        if (m_hoveredId)
            announceRow(rowOf(*m_hoveredId));
    });
    connect(sheet, &S::editingOperationIdChanged, this, [this] {
        const std::optional<QUuid> previous = std::exchange(m_editingId, m_sheet->editingOperationId());
        if (previous)
            announceRow(rowOf(*previous));
        if (m_editingId)
            announceRow(rowOf(*m_editingId));
    });
    connect(&sheet->localizationManager(), &LocalizationManager::changed, this, [this] {
        // The texts must be renewed before the signals go out, or the header and cells would be
        // redrawn in the old language.
        refreshTexts();
        if (!m_columns.isEmpty())
            emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
        if (!m_rows.isEmpty() && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
    });
    PlayVoicenoteAudioManager *audio = &sheet->audioManager();
    connect(audio, &PlayVoicenoteAudioManager::isPlayingChanged, this, &ReviewTableModel::onPlaybackChanged);
    connect(audio, &PlayVoicenoteAudioManager::currentVoicenoteIdChanged, this, &ReviewTableModel::onPlaybackChanged);
    // A note may already be playing when the model is made; no signal would report it afterwards.
    m_playingVoicenote = audio->isPlaying() ? audio->currentVoicenoteId() : std::nullopt;
    watchSettings();

    m_common.showAskZuliOption = sheet->effectiveMode() == SummaryViewMode::preview;
    refreshTexts();
    refreshAvailableTags();
    reloadAll();
}

void ReviewTableModel::watchSettings()
{
    // Without settings there is nothing to watch, and refreshAvailableTags leaves the list of tags
    // empty.
    if (Settings *settings = m_sheet->settings())
        connect(settings, &Settings::tagsListCSVChanged, this, [this] {
            refreshAvailableTags();
            announceColumn(Column::tags);
        });
}

void ReviewTableModel::refreshTexts()
{
    const LocalizationManager &l10n = m_sheet->localizationManager();
    m_common.noTranscriptionText = l10n.localizedString(QStringLiteral("categorize_summary.no_transcription"));
    m_common.noVoicenoteText = l10n.localizedString(QStringLiteral("categorize_summary.no_voicenote"));
    m_common.agentText = agentFolderText(l10n.localizedString(QStringLiteral("folder_picker.ask_agent")));
    m_common.noTagsText = localizedString(QStringLiteral("(No tags)"));
    // A QLocale made this way copies the default locale of the moment, so it has to be taken again
    // after a language change.
    m_common.locale = QLocale();
    m_headerTitles.clear();
    // headerData finds a title by the column's enumerator value, not by its section. Titles are
    // therefore kept for hidden columns too, and allColumns() must list the columns in enumerator
    // order, starting at 0.
    for (const Column column : ColumnVisibility::allColumns())
        m_headerTitles.append(l10n.localizedString(ColumnVisibility::titleKey(column)));
}

void ReviewTableModel::refreshAvailableTags()
{
    const Settings *settings = m_sheet ? m_sheet->settings() : nullptr;
    m_common.availableTags = settings ? settings->tags() : QStringList();
}

// Needs a live sheet; the callers make sure of that. All snapshots are replaced between
// beginResetModel and endResetModel, so no view can see new rows with old columns or edits.
void ReviewTableModel::reloadAll()
{
    // Has to be worked out before m_visibility is overwritten. The test for empty columns makes
    // the first load count as a change even if the sheet's flags equal the default ones.
    const bool columnsChange = m_sheet->effectiveColumnVisibility() != m_visibility || m_columns.isEmpty();
    beginResetModel();
    m_visibility = m_sheet->effectiveColumnVisibility();
    m_columns = visibleColumns(m_visibility);
    m_rows = m_sheet->filteredOperations();
    m_rowOfId.clear();
    m_rowOfId.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        m_rowOfId.insert(m_rows[row].id, row);
    m_rowOfVoicenote.clear();
    m_voicenoteIndexBuilt = false;
    // The rows just taken already hold any new contents, so a pending note about them is settled.
    m_operationsChanged = false;
    m_fileNameEdits = m_sheet->fileNameEdits();
    m_relativePathEdits = m_sheet->relativePathEdits();
    m_tagEdits = m_sheet->tagEdits();
    m_hoveredId = m_sheet->hoveredOperationId();
    m_editingId = m_sheet->editingOperationId();
    // The hover and the keyboard position are row and section numbers, which could point at
    // another operation after the reset.
    m_hover = ReviewHit();
    m_keyboardRow = m_keyboardSection = -1;
    m_keyboardLine = 0;
    endResetModel();
    // Emitted after the reset has ended, so that receivers can already query the new columns.
    if (columnsChange)
        emit columnsChanged();
}

void ReviewTableModel::onFilteredOperationsChanged()
{
    if (!m_sheet)
        return;
    // The filtered list can change before the visibility signal arrives. Reloading here takes the
    // new rows and columns in one reset.
    if (m_sheet->effectiveColumnVisibility() != m_visibility) {
        reloadAll();
        return;
    }
    QList<CategorizationOperation> rows = m_sheet->filteredOperations();
    if (!sameIds(rows, m_rows)) {
        reloadAll();
        return;
    }
    // The same rows: only new contents (a recompute) need drawing again; an
    // edit announces its own row.
    if (m_operationsChanged) {
        m_operationsChanged = false;
        m_rows = std::move(rows);
        // The ids and their order are unchanged, so m_rowOfId stays valid, but the voice notes
        // inside the operations may differ.
        m_voicenoteIndexBuilt = false;
        if (!m_rows.isEmpty() && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
    }
}

// Compares both ways: the first loop finds added and changed entries, the second finds removed
// ones. With a snapshot of A=x, B=y and a current map of A=z, C=w, the rows of A, C and B are
// announced.
template<typename Map>
void ReviewTableModel::announceEditedRows(Map &snapshot, const Map &current)
{
    QSet<QUuid> touched;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        const auto before = snapshot.constFind(it.key());
        if (before == snapshot.cend() || *before != it.value())
            touched.insert(it.key());
    }
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        if (!current.contains(it.key()))
            touched.insert(it.key());
    // Updated before the rows are announced, because look() and EditedRole read the snapshot and
    // not the sheet.
    snapshot = current;
    for (const QUuid &id : std::as_const(touched))
        announceRow(rowOf(id));
}

void ReviewTableModel::announceRow(int row)
{
    if (row < 0 || row >= m_rows.size() || m_columns.isEmpty())
        return;
    // No roles are given, which in Qt means that anything may have changed, so changesLookOnly
    // answers false for it.
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void ReviewTableModel::announceColumn(Column column)
{
    const int section = sectionOf(column);
    if (section < 0 || m_rows.isEmpty())
        return;
    emit dataChanged(index(0, section), index(int(m_rows.size()) - 1, section));
}

// Takes -1 or an outdated position as "no cell", so callers can pass a previous position without
// checking it.
void ReviewTableModel::announceCell(int row, int section, int role)
{
    if (row < 0 || section < 0 || row >= m_rows.size() || section >= m_columns.size())
        return;
    const QModelIndex cell = index(row, section);
    emit dataChanged(cell, cell, {role});
}

bool ReviewTableModel::changesLookOnly(const QList<int> &roles)
{
    // An empty list stands for all roles, including those that can alter the height.
    if (roles.isEmpty())
        return false;
    for (const int role : roles) {
        switch (role) {
        case HoverRole:
        case PosterRole:
        case PosterSpinnerPhaseRole:
        case PlayingVoicenoteRole:
        case KeyboardLineRole:
            break;
        // A role not listed above counts as a possible change of height. A new role that affects
        // painting alone has to be added to the list to be treated as such.
        default:
            return false;
        }
    }
    return true;
}

void ReviewTableModel::setHover(const ReviewHit &hit)
{
    if (hit == m_hover)
        return;
    // Both cells are announced after the exchange, so the one left behind already reports an empty
    // hit.
    const ReviewHit previous = std::exchange(m_hover, hit);
    announceCell(previous.row, previous.section, HoverRole);
    announceCell(hit.row, hit.section, HoverRole);
}

void ReviewTableModel::setPosterSource(PosterSource source)
{
    m_posterSource = std::move(source);
    const int section = sectionOf(Column::preview);
    if (section >= 0 && !m_rows.isEmpty())
        emit dataChanged(index(0, section), index(int(m_rows.size()) - 1, section),
                         {PosterRole, PosterSpinnerPhaseRole});
}

std::optional<QImage> ReviewTableModel::poster(int row) const
{
    // Without a source the answer is the same as for a poster that is still loading. Nothing is
    // cached here; the source is asked on each call.
    if (!m_posterSource || row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_posterSource(m_rows[row].sourceURL);
}

void ReviewTableModel::announcePoster(const QUrl &url)
{
    const int section = sectionOf(Column::preview);
    if (section < 0)
        return;
    // One announcement over the rows of the clip (a clip may be proposed more
    // than once).
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].sourceURL == url) {
            if (first < 0)
                first = row;
            last = row;
        }
    }
    // The range also covers rows of other clips in between: matches in rows 2 and 5 announce 2 to
    // 5. Those extra rows are merely redrawn.
    if (first >= 0)
        emit dataChanged(index(first, section), index(last, section), {PosterRole, PosterSpinnerPhaseRole});
}

bool ReviewTableModel::setPosterSpinnerPhase(int phase, int firstRow, int lastRow)
{
    // Stored even if the preview column is hidden, so the cells have the current step once it is
    // shown.
    m_spinnerPhase = phase;
    const int section = sectionOf(Column::preview);
    if (section < 0)
        return false;
    bool waiting = false;
    // The range may reach past either end of the table; it is cut to the existing rows.
    for (int row = std::max(firstRow, 0); row <= lastRow && row < m_rows.size(); ++row) {
        if (poster(row))
            continue;
        waiting = true;
        announceCell(row, section, PosterSpinnerPhaseRole);
    }
    return waiting;
}

void ReviewTableModel::setKeyboardLine(const QModelIndex &cell, int line)
{
    // An invalid index means that the keyboard is on no cell, kept as row and section -1, which no
    // valid index can match.
    const int row = cell.isValid() ? cell.row() : -1;
    const int section = cell.isValid() ? cell.column() : -1;
    line = std::max(line, 0);
    if (row == m_keyboardRow && section == m_keyboardSection && line == m_keyboardLine)
        return;
    const int previousRow = std::exchange(m_keyboardRow, row);
    const int previousSection = std::exchange(m_keyboardSection, section);
    m_keyboardLine = line;
    // If only the line changed, the cell is the same and the call below announces it once.
    if (previousRow != row || previousSection != section)
        announceCell(previousRow, previousSection, KeyboardLineRole);
    announceCell(row, section, KeyboardLineRole);
}

int ReviewTableModel::keyboardLine(const QModelIndex &cell) const
{
    return cell.isValid() && cell.row() == m_keyboardRow && cell.column() == m_keyboardSection ? m_keyboardLine : 0;
}

void ReviewTableModel::onPlaybackChanged()
{
    if (!m_sheet)
        return;
    const PlayVoicenoteAudioManager &audio = m_sheet->audioManager();
    const std::optional<QUuid> now = audio.isPlaying() ? audio.currentVoicenoteId() : std::nullopt;
    // Starting a note can raise both playback signals. The second one finds the same id and stops
    // at the comparison.
    const std::optional<QUuid> before = std::exchange(m_playingVoicenote, now);
    if (before == now)
        return;
    const int section = sectionOf(Column::voicenote);
    // One note can stop as another starts, so the cells of both are announced.
    for (const std::optional<QUuid> &id : {before, now})
        if (id)
            announceCell(rowOfVoicenote(*id), section, PlayingVoicenoteRole);
}

int ReviewTableModel::rowOfVoicenote(const QUuid &voicenoteId) const
{
    // Built at the first lookup after the rows changed, so reloads cost nothing extra while no
    // note is played. Code that replaces m_rows must clear the flag, or the lookup would give old
    // rows.
    if (!m_voicenoteIndexBuilt) {
        m_rowOfVoicenote.clear();
        for (int row = 0; row < m_rows.size(); ++row)
            for (const VoicenoteData &note : m_rows[row].voicenotes)
                m_rowOfVoicenote.insert(note.id, row);
        m_voicenoteIndexBuilt = true;
    }
    return m_rowOfVoicenote.value(voicenoteId, -1);
}

int ReviewTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReviewTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

ReviewCellLook ReviewTableModel::look(int row, Column column) const
{
    const CategorizationOperation &op = m_rows.at(row);
    // Works on a copy, so that the edit of one row does not leak into m_common and from there into
    // other rows. Only the edit belonging to the requested column is filled in.
    ReviewCellInputs inputs = m_common;
    switch (column) {
    case Column::targetName:
        if (const auto edit = m_fileNameEdits.constFind(op.id); edit != m_fileNameEdits.cend())
            inputs.fileNameEdit = *edit;
        break;
    case Column::targetFolder:
        if (const auto edit = m_relativePathEdits.constFind(op.id); edit != m_relativePathEdits.cend())
            inputs.relativePathEdit = *edit;
        break;
    case Column::tags:
        if (const auto edit = m_tagEdits.constFind(op.id); edit != m_tagEdits.cend())
            inputs.tagEdit = *edit;
        break;
    default:
        break;
    }
    return reviewCellLook(column, op, inputs);
}

ReviewCellLook ReviewTableModel::look(const QModelIndex &index) const
{
    return look(index.row(), columnAt(index.column()));
}

QVariant ReviewTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const Column column = columnAt(index.column());
    switch (role) {
    case OperationIdRole:
        return QVariant::fromValue(m_rows[index.row()].id);
    case ColumnRole:
        return int(column);
    case HoverRole:
        return QVariant::fromValue(m_hover.isCell(index.row(), index.column()) ? m_hover : ReviewHit());
    case PosterRole:
    case PosterSpinnerPhaseRole: {
        if (column != Column::preview)
            return {};
        // One of the two roles has a value at a time: the image once it is there, the spinner step
        // until then.
        const std::optional<QImage> image = poster(index.row());
        if (role == PosterRole)
            return image ? QVariant(*image) : QVariant();
        return image ? QVariant() : QVariant(m_spinnerPhase);
    }
    case EditedRole: {
        const QUuid &id = m_rows[index.row()].id;
        switch (column) {
        case Column::targetName:
            // The presence of an entry counts, even if the edited name equals the operation's own.
            return m_fileNameEdits.contains(id);
        case Column::targetFolder:
            return m_relativePathEdits.contains(id);
        case Column::tags:
            return m_tagEdits.contains(id);
        default:
            return false;
        }
    }
    case EditingRole:
        // With no operation being edited the optional is empty and compares unequal to every id.
        return column == Column::targetName && m_editingId == m_rows[index.row()].id;
    case NamePointerRole:
        return column == Column::targetName && m_hoveredId == m_rows[index.row()].id;
    case PlayingVoicenoteRole: {
        if (column != Column::voicenote || !m_playingVoicenote)
            return -1;
        const QList<VoicenoteData> &notes = m_rows[index.row()].voicenotes;
        // With notes A and B in the row and B playing, the answer is 1.
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (notes[i].id == *m_playingVoicenote)
                return int(i);
        return -1;
    }
    case KeyboardLineRole:
        return keyboardLine(index);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(reviewColumnSpec(column).cellAlignment));
    // These three share the look computed below. Other roles have returned by then, so a view
    // asking for a font or an icon does not cost a whole look.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case LookRole:
        break;
    default:
        return {};
    }
    const ReviewCellLook cell = look(index.row(), column);
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::ToolTipRole:
        // An invalid variant, rather than an empty string, tells the view that there is no
        // tooltip.
        return cell.tooltip.isEmpty() ? QVariant() : QVariant(cell.tooltip);
    case LookRole:
        return QVariant::fromValue(cell);
    default:
        return {};
    }
}

QVariant ReviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    const Column column = columnAt(section);
    switch (role) {
    case Qt::DisplayRole:
        return m_headerTitles.value(int(column));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(reviewColumnSpec(column).headerAlignment));
    case ColumnRole:
        return int(column);
    default:
        return {};
    }
}
