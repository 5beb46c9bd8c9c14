/*
 * Handles the renaming of one operation's file in the review table. The cell keeps only the
 * original name, the extension and its focus; the editing slot, the text being typed and the
 * stored edits belong to the sheet and are looked up by operation id. startEditing takes the slot
 * if the sheet allows it, and saveEdit or cancelEdit gives it back through leaveEditing. Only
 * saveEdit changes the stored edits. While the edit form is shown, the cell also follows the
 * sheet's refocus trigger.
 */
#include "review/EditableTextCell.h"

#include "categorization/FileNameValidation.h"
#include "review/CategorizeVideosSummary.h"
#include "review/ReviewDescriptions.h"
#include "review/ReviewLog.h"

namespace {

const QString kTag = QStringLiteral("[EditableTextCell] ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void log(const QString &line)
{
    queueLogLine(kTag + line);
}

} // namespace

EditableTextCell::EditableTextCell(CategorizeVideosSummary *sheet, QUuid operationId, QString fileName, QString ext,
                                   QObject *parent)
    : QObject(parent)
    , m_sheet(sheet)
    , m_operationId(operationId)
    , m_fileName(std::move(fileName))
    , m_ext(std::move(ext))
{}

QString EditableTextCell::idText() const
{
    return ReviewText::uuidText(m_operationId);
}

// The sheet holds a single editing id, so giving the slot to another operation ends editing here
// without any call to this cell.
bool EditableTextCell::isEditing() const
{
    return m_sheet && m_sheet->editingOperationId() == m_operationId;
}

// Editing wins over hovering, so a cell being edited does not count as hovered even with the
// pointer inside.
bool EditableTextCell::isHovered() const
{
    return m_sheet && m_sheet->hoveredOperationId() == m_operationId && !isEditing();
}

bool EditableTextCell::isEdited() const
{
    return m_sheet && m_sheet->fileNameEdits().contains(m_operationId);
}

// A stored edit takes precedence over the original name, which is also what remains when the sheet
// is gone.
QString EditableTextCell::shownName() const
{
    return m_sheet ? m_sheet->fileNameEdits().value(m_operationId, m_fileName) : m_fileName;
}

// The dot is added here, so the extension is held without one: "beach" and "mov" give "beach.mov".
QString EditableTextCell::displayText() const
{
    return shownName() + QLatin1Char('.') + m_ext;
}

void EditableTextCell::setIsFocused(bool focused)
{
    if (focused == m_isFocused)
        return;
    const bool previous = m_isFocused;
    m_isFocused = focused;
    // Quiet mode silences only the log line; the signal below is still emitted.
    if (m_editFormShown && !m_quiet)
        log(QStringLiteral("isFocused changed: ") + boolText(previous) + QStringLiteral(" -> ") + boolText(focused)
            + QStringLiteral(", operationId=") + idText());
    emit isFocusedChanged(focused);
}

void EditableTextCell::tap()
{
    log(QStringLiteral("Tap gesture fired for ") + idText());
    startEditing();
}

// On leaving, the hover is cleared only if it is still this cell's. The next row may report its
// enter before this one reports its leave, and its hover must survive that.
void EditableTextCell::setPointerInside(bool inside)
{
    if (!m_sheet)
        return;
    if (inside)
        m_sheet->setHoveredOperationId(m_operationId);
    else if (m_sheet->hoveredOperationId() == m_operationId)
        m_sheet->setHoveredOperationId(std::nullopt);
}

void EditableTextCell::startEditing()
{
    if (!m_sheet)
        return;
    log(QStringLiteral("startEditing called for operationId=") + idText());
    if (!m_sheet->canStartEditing(m_operationId)) {
        log(QStringLiteral("onStartEditing returned false, aborting"));
        return;
    }
    log(QStringLiteral("Setting editingOperationId and isFocused=true"));
    // The edit form appears with the focus already asked for: its handlers
    // see no change while it does.
    m_quiet = true;
    // Editing starts from the name on show, so a file already renamed from "beach" to "sunset"
    // offers "sunset" again.
    const QString name = shownName();
    m_sheet->setEditingOperationId(m_operationId);
    if (m_sheet)
        m_sheet->setEditingText(name);
    setIsFocused(true);
    m_quiet = false;
}

bool EditableTextCell::holdsSlot() const
{
    return isEditing();
}

void EditableTextCell::saveEdit()
{
    // Without the slot, the sheet's editing text may belong to another cell, and a late call would
    // store it under this id. The check also covers a sheet that is gone.
    if (!holdsSlot())
        return;
    const QString trimmed = m_sheet->editingText().trimmed();
    log(QStringLiteral("saveEdit called: operationId=") + idText() + QStringLiteral(", original='") + m_fileName
        + QStringLiteral("', edited='") + trimmed + QLatin1Char('\''));
    FileNameEdits edits = m_sheet->fileNameEdits();
    // With the original name "beach", typing " sunset " stores "sunset", and typing "beach"
    // removes the edit. Blank text stores nothing and leaves an earlier edit in place. Editing
    // ends in all three cases.
    if (!trimmed.isEmpty() && trimmed != m_fileName) {
        edits.insert(m_operationId, trimmed);
        m_sheet->setFileNameEdits(edits);
        log(QStringLiteral("Stored edit for operationId=") + idText() + QStringLiteral(": '") + trimmed
            + QLatin1Char('\''));
    } else if (trimmed == m_fileName) {
        // Removing the entry, rather than storing the original name as an edit, makes isEdited()
        // false again.
        edits.remove(m_operationId);
        m_sheet->setFileNameEdits(edits);
        log(QStringLiteral("Removed edit for operationId=") + idText() + QStringLiteral(" (reverted to original)"));
    }
    log(QStringLiteral("saveEdit setting isFocused=false, editingOperationId=nil"));
    leaveEditing();
}

// The typed text is dropped, but an edit saved earlier stays in the sheet.
void EditableTextCell::cancelEdit()
{
    if (!holdsSlot())
        return;
    log(QStringLiteral("cancelEdit called: operationId=") + idText());
    log(QStringLiteral("cancelEdit setting isFocused=false, editingOperationId=nil"));
    leaveEditing();
}

void EditableTextCell::leaveEditing()
{
    // The edit form goes away with this change: its handlers see none of it.
    m_quiet = true;
    // Focus goes before the slot, so a listener to isFocusedChanged still finds isEditing() true
    // at this point.
    setIsFocused(false);
    if (m_sheet)
        m_sheet->setEditingOperationId(std::nullopt);
    m_quiet = false;
}

// Empty text counts as valid, so clearing the field before typing a new name is no error.
bool EditableTextCell::validate(const QString &text)
{
    if (text.isEmpty()) {
        log(QStringLiteral("validate closure called: text='") + text
            + QStringLiteral("', result=true (empty), operationId=") + idText());
        return true;
    }
    // validateFileName returns either a name or an error, and holding the QString means the text
    // passed.
    const bool valid = std::holds_alternative<QString>(validateFileName(text));
    log(QStringLiteral("validate closure called: text='") + text + QStringLiteral("', result=") + boolText(valid)
        + QStringLiteral(", operationId=") + idText());
    return valid;
}

void EditableTextCell::onInvalid(const QString &text)
{
    if (!holdsSlot())
        return;
    log(QStringLiteral("onInvalid closure called: text='") + text + QStringLiteral("', operationId=") + idText());
    // The check runs again because validate() gives only a yes or no, and the message needs the
    // reason.
    const auto checked = validateFileName(text);
    const FileNameValidationError *error = std::get_if<FileNameValidationError>(&checked);
    // The message is set before the flag, so it is in place when the error is shown. The slot is
    // kept, and the user can correct the name.
    m_sheet->setInvalidNameMessage(error ? error->message() : QStringLiteral("The file name is not valid."));
    m_sheet->setShowInvalidNameError(true);
}

void EditableTextCell::setEditFormShown(bool shown)
{
    if (shown == m_editFormShown)
        return;
    m_editFormShown = shown;
    // Dropping the old connection first leaves at most one, and none while the form is hidden.
    disconnect(m_refocusConnection);
    if (shown && m_sheet) {
        // Recording the current value gives the first change a correct previous value to log.
        m_lastRefocusTrigger = m_sheet->refocusTrigger();
        m_refocusConnection = connect(m_sheet, &CategorizeVideosSummary::refocusTriggerChanged, this,
                                      &EditableTextCell::onRefocusTriggerChanged);
    }
}

void EditableTextCell::onRefocusTriggerChanged()
{
    if (!m_sheet)
        return;
    const int previous = std::exchange(m_lastRefocusTrigger, m_sheet->refocusTrigger());
    const bool editing = isEditing();
    log(QStringLiteral("refocusTrigger changed: ") + QString::number(previous) + QStringLiteral(" -> ")
        + QString::number(m_lastRefocusTrigger) + QStringLiteral(", isEditing=") + boolText(editing)
        + QStringLiteral(", operationId=") + idText());
    // The trigger belongs to the whole sheet, so a cell that does not hold the slot must not take
    // the focus.
    if (!editing)
        return;
    log(QStringLiteral("Setting isFocused=true for operationId=") + idText());
    setIsFocused(true);
    // Emitted separately because setIsFocused() returns without a signal when the flag is already
    // true, and the request would otherwise be lost.
    emit refocusRequested();
}
