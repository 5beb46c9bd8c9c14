#pragma once

// The rules of the review table's target-name cell, without widgets. The cell
// shows the name a clip will be copied under (pending name, else the
// proposal) with its extension; a click asks the sheet whether it may start
// editing, then takes the sheet's single editing slot and loads the name
// without its extension into the sheet's editor text. The text field reports
// back through saveEdit (Return or another end of editing with an acceptable
// text), cancelEdit (Escape), validate and onInvalid.
//
// Everything but `isFocused` lives in the sheet (CategorizeVideosSummary): the
// pending names, the slot, the editor text, the hover slot, the refocus
// counter and the invalid-name alert. A report that arrives after the slot
// has moved to another operation (or was cleared by Escape) is dropped, so a
// late end of editing never stores text into another row.
//
// One object per cell in edit form (the table makes one for a click too).
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

class CategorizeVideosSummary;

class EditableTextCell : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isFocused READ isFocused WRITE setIsFocused NOTIFY isFocusedChanged)

public:
    EditableTextCell(CategorizeVideosSummary *sheet, QUuid operationId, QString fileName, QString ext,
                     QObject *parent = nullptr);

    QUuid operationId() const { return m_operationId; }
    QString fileName() const { return m_fileName; }
    QString ext() const { return m_ext; }

    // --- Derived ----------------------------------------------------------------
    bool isEditing() const;
    // The pointer is over the cell in display form.
    bool isHovered() const;
    // The sheet holds a pending name for the operation.
    bool isEdited() const;
    // The pending name, else the proposal; never the extension.
    QString shownName() const;
    // shownName + "." + ext.
    QString displayText() const;

    bool isFocused() const { return m_isFocused; }
    void setIsFocused(bool focused);

    // --- Display form -----------------------------------------------------------
    // A click on the cell: logs it, then startEditing.
    void tap();
    // The pointer entered or left the cell in display form.
    void setPointerInside(bool inside);

    // --- Operations ---------------------------------------------------------------
    void startEditing();
    // Stores the trimmed editor text against the proposal and leaves editing.
    void saveEdit();
    // Leaves editing; pending names and the editor text stay as they are.
    void cancelEdit();
    // Whether the field's trimmed text is a file name the cell accepts.
    bool validate(const QString &text);
    // Raises the sheet's alert with the validator's sentence.
    void onInvalid(const QString &text);

    // The edit form shows: its refocus and focus-change handlers are attached
    // while it does (not when it first appears).
    void setEditFormShown(bool shown);
    bool isEditFormShown() const { return m_editFormShown; }

signals:
    void isFocusedChanged(bool focused);
    // The field should take the focus again with all its text selected.
    void refocusRequested();

private:
    void onRefocusTriggerChanged();
    // isFocused false and the slot cleared.
    void leaveEditing();
    // False (and nothing done) when the slot no longer names this operation.
    bool holdsSlot() const;
    QString idText() const;

    QPointer<CategorizeVideosSummary> m_sheet;
    QUuid m_operationId;
    QString m_fileName;
    QString m_ext;
    bool m_isFocused = false;
    bool m_editFormShown = false;
    // Set while the cell enters or leaves the edit form.
    bool m_quiet = false;
    int m_lastRefocusTrigger = 0;
    QMetaObject::Connection m_refocusConnection;
};
