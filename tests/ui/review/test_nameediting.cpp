// Renaming a proposal in place: the target-name cell and its text field in a
// three-row table, in an active offscreen window, checked through the sheet's
// maps, the editing slot and the keyboard focus.

#include "ReviewTableFixture.h"

#include "review/EditableTextCell.h"
#include "ui/review/SelectableTextField.h"

#include <QAccessible>
#include <QMessageBox>

using namespace ReviewTableTest;

namespace {

QList<CategorizationOperation> threeClips()
{
    // Three rows leave empty space below them in the 300 pixel high window, which the background
    // click needs.
    return realisticOperations().mid(0, 3);
}

struct NameTable : TableWindow
{
    // Only two columns, so that the name cell fits in the window beside one cell that is not
    // editable here. The window is made active, as every test depends on real focus.
    NameTable() : TableWindow(SummaryViewMode::review, threeClips(), QSize(900, 300))
    {
        setColumns({Column::targetName, Column::sourceFile});
        show();
    }

    const CategorizationOperation &op(int row) const { return table->reviewModel()->operationAt(row); }
    QUuid id(int row) const { return op(row).id; }
    // Null while no name is being edited, so tests check it before use or right after an action
    // that must have opened it.
    SelectableTextField *field() const { return table->nameField(); }

    void clickName(int row) { click(centreOf(row, Column::targetName)); }

    // Replaces the field's text by typing, one key at a time.
    void type(const QString &text)
    {
        // The name has to be open and focused already. A failed check leaves this helper only, not
        // the test that called it.
        SelectableTextField *f = field();
        QVERIFY(f && f->hasFocus());
        // With everything selected the first key replaces the old text. An empty string sends no
        // character, so Backspace has to delete the selection instead.
        f->selectAll();
        if (text.isEmpty())
            QTest::keyClick(f, Qt::Key_Backspace);
        for (const QChar c : text) {
            // Keys are sent as Latin-1, so names to type must stay within that range. The
            // comparison at the end catches a character that did not arrive.
            QTest::keyClick(f, c.toLatin1());
            QCoreApplication::processEvents();
        }
        QCOMPARE(f->text(), text);
    }

    void press(Qt::Key key)
    {
        // The field is looked up for this one key only; after Return or Escape it may be gone, so
        // callers ask field() again.
        QTest::keyClick(field(), key);
        QCoreApplication::processEvents();
    }

    // The window becomes active again once an alert over it closes.
    void reactivate()
    {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCoreApplication::processEvents();
    }

    // What the sheet's alert does on OK.
    void answerAlert()
    {
        sheet->setShowInvalidNameError(false);
        // The counter's change is the signal to take the focus back, its value means nothing. The
        // error flag is cleared first, as the alert counts as closed by then.
        sheet->setRefocusTrigger(sheet->refocusTrigger() + 1);
        QCoreApplication::processEvents();
    }

    // An empty optional means that the sheet holds no entry for the row, which differs from an
    // entry with some text.
    std::optional<QString> edit(int row) const
    {
        const FileNameEdits edits = sheet->fileNameEdits();
        return edits.contains(id(row)) ? std::optional<QString>(edits.value(id(row))) : std::nullopt;
    }
};

QString idText(const QUuid &id)
{
    // The same form in which the log lines print an id: upper case, no braces.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString longName()
{
    // Each x is one byte in UTF-8, so the name is 201 bytes long and contains nothing else that
    // could be refused.
    return QString(201, QLatin1Char('x'));
}

// The lines of the name cell and its field since `mark` (other parts of the
// program, such as the settings' delayed save, may write meanwhile).
QStringList cellLines(int mark)
{
    QStringList lines;
    for (const QString &line : ReviewTest::logSince(mark))
        if (line.startsWith(QStringLiteral("[EditableTextCell] "))
            || line.startsWith(QStringLiteral("[SelectableTextField] ")))
            lines.append(line);
    return lines;
}

bool allSelected(QLineEdit *field)
{
    // The first test matters for an empty field, where the selected text and the text are both
    // empty and would count as equal.
    return field->hasSelectedText() && field->selectedText() == field->text();
}

} // namespace

// Each test builds its own table, so stored names, the editing slot and the refocus counter start
// afresh. A click gives the slot to one row, typing updates the sheet's editing text, and only the
// end of the edit writes to the map of names or raises the error. The tests differ mainly in how
// the edit ends: Return, Tab, Escape, another row, empty space or a direct commit.
class TestNameEditing : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first table exists, so text formatted with the default locale does not
    // depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // clang-format off
    void clickOpensTheShownName_data()
    {
        QTest::addColumn<std::optional<QString>>("pending");
        QTest::newRow("the proposal") << std::optional<QString>();
        QTest::newRow("a pending name") << std::optional<QString>(QStringLiteral("Temple at dawn"));
    }
    // clang-format on

    void clickOpensTheShownName()
    {
        QFETCH(std::optional<QString>, pending);
        NameTable t;
        // The stored name has to be there before the click, because the field takes its text when
        // it opens.
        if (pending)
            t.sheet->setFileNameEdits({{t.id(1), *pending}});
        t.clickName(1);
        QCOMPARE(t.sheet->editingOperationId(), t.id(1));
        QVERIFY(t.field());
        QVERIFY(t.field()->hasFocus());
        // A pending name wins over the proposal. Either way the extension is left out of the
        // field, so typing over the selection cannot remove it.
        QCOMPARE(t.field()->text(), pending.value_or(t.op(1).fileName));
        QVERIFY(!t.field()->text().endsWith(QStringLiteral(".mp4")));
        QVERIFY(allSelected(t.field()));
        QCOMPARE(t.sheet->editingText(), t.field()->text());
        QVERIFY(t.table->nameCell()->isFocused());
        // The field sits on its row's name cell.
        QVERIFY(t.cell(1, Column::targetName).contains(t.field()->geometry().center()));
    }

    void validNameThenAnotherRow()
    {
        NameTable t;
        t.clickName(0);
        t.type(QStringLiteral("Temple walk"));
        QCOMPARE(t.sheet->editingText(), QStringLiteral("Temple walk"));
        // No Return is sent: the click on row 1 alone has to store row 0's text and then open the
        // next field.
        t.clickName(1);
        QCOMPARE(t.edit(0), std::optional<QString>(QStringLiteral("Temple walk")));
        QCOMPARE(t.sheet->editingOperationId(), t.id(1));
        QCOMPARE(t.field()->text(), t.op(1).fileName);
        QVERIFY(t.field()->hasFocus());
        QVERIFY(allSelected(t.field()));
        // Row 0 shows the new name, tinted as edited.
        QCOMPARE(t.table->reviewModel()->look(0, Column::targetName).text,
                 QStringLiteral("Temple walk.") + t.op(0).ext);
        // A second cell object built for the same row gives the right answer because the edited
        // state comes from the sheet and not from the cell that did the editing.
        QVERIFY(EditableTextCell(t.sheet.get(), t.id(0), t.op(0).fileName, t.op(0).ext).isEdited());
    }

    // A name written by an assistive tool (no keys) is the edit, as typing is.
    void nameWithoutKeysIsTheEdit()
    {
        NameTable t;
        t.clickName(0);
        QVERIFY(t.field() && t.field()->hasFocus());
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(t.field());
        QVERIFY(a11y && a11y->editableTextInterface());
        // The range covers the whole old text, so nothing of the proposal is left in front of or
        // behind the new name.
        a11y->editableTextInterface()->replaceText(0, t.field()->text().size(), QStringLiteral("Pasted walk"));
        QCOMPARE(t.sheet->editingText(), QStringLiteral("Pasted walk"));
        t.press(Qt::Key_Return);
        QCOMPARE(t.edit(0), std::optional<QString>(QStringLiteral("Pasted walk")));
    }

    // clang-format off
    void sheetRefusesTheSwitch_data()
    {
        QTest::addColumn<QString>("typed");
        // Switching rows is stricter than Return: this same name is stored when Return ends the
        // edit, as returnSettlesAgainstTheProposal() shows.
        QTest::newRow("apostrophe") << "it's";
        QTest::newRow("two dots") << "..";
    }
    // clang-format on

    void sheetRefusesTheSwitch()
    {
        QFETCH(QString, typed);
        NameTable t;
        t.clickName(0);
        t.type(typed);
        // Taken after typing, so the search below covers only what the click on row 1 writes.
        const int mark = ReviewTest::logMark();
        t.clickName(1);
        QCOMPARE(t.sheet->editingOperationId(), t.id(0));
        QVERIFY(t.sheet->showInvalidNameError());
        QVERIFY(t.sheet->invalidNameMessage().endsWith(
            QStringLiteral("Please correct the current edit before editing another field.")));
        QVERIFY(t.sheet->invalidNameMessage().contains(QStringLiteral("'") + typed + QStringLiteral("'")));
        QVERIFY(ReviewTest::logSince(mark).contains(
            QStringLiteral("[EditableTextCell] onStartEditing returned false, aborting")));
        // Row 1 stays in display form; row 0 keeps its text and nothing is stored.
        QCOMPARE(t.field()->text(), typed);
        // The slot, the field and the cell must all still belong to row 0; a cell that had moved
        // on would save the typed text under the wrong id.
        QCOMPARE(t.table->nameCell()->operationId(), t.id(0));
        QCOMPARE(t.edit(0), std::optional<QString>());
        QCOMPARE(t.edit(1), std::optional<QString>());

        // The sheet's alert takes the focus away (no end of editing: nothing
        // is stored, nothing refused again); its OK gives it back with all
        // text selected.
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Invalid file name"), t.sheet->invalidNameMessage(),
                          QMessageBox::Ok, &t.window);
        alert.setWindowModality(Qt::WindowModal);
        // open() returns at once, where exec() would block here until somebody answered.
        alert.open();
        QVERIFY(QTest::qWaitForWindowExposed(&alert));
        QCoreApplication::processEvents();
        QCOMPARE(t.edit(0), std::optional<QString>());
        alert.accept();
        // The window must be active before the refocus is asked for, since a field in an inactive
        // window does not report the keyboard focus.
        t.reactivate();
        t.answerAlert();
        QTRY_VERIFY(t.field()->hasFocus());
        QVERIFY(allSelected(t.field()));
        QCOMPARE(t.field()->text(), typed);
    }

    // clang-format off
    void returnSettlesAgainstTheProposal_data()
    {
        QTest::addColumn<std::optional<QString>>("pending");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("stored");
        using Text = std::optional<QString>;
        // {proposal} is filled in by the test, as no table exists yet while the rows are made.
        // Typing the proposal again removes the pending "old", so the last column is empty.
        QTest::newRow("the proposal again") << Text(QStringLiteral("old")) << "{proposal}" << Text();
        QTest::newRow("the proposal with blanks") << Text(QStringLiteral("old")) << "  {proposal} " << Text();
        // An emptied field counts as no answer: it neither clears the pending name nor stores an
        // empty one.
        QTest::newRow("emptied keeps a pending name") << Text(QStringLiteral("old")) << "" << Text(QStringLiteral("old"));
        QTest::newRow("blanks only keep the proposal") << Text() << "   " << Text();
        // Outer blanks are trimmed and inner ones stay, so " a  b " is stored as "a  b".
        QTest::newRow("inner blanks kept") << Text() << " a  b " << Text(QStringLiteral("a  b"));
        QTest::newRow("apostrophe stored by Return") << Text() << "it's" << Text(QStringLiteral("it's"));
    }
    // clang-format on

    void returnSettlesAgainstTheProposal()
    {
        QFETCH(std::optional<QString>, pending);
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);
        NameTable t;
        if (pending)
            t.sheet->setFileNameEdits({{t.id(2), *pending}});
        t.clickName(2);
        t.type(QString(typed).replace(QStringLiteral("{proposal}"), t.op(2).fileName));
        t.press(Qt::Key_Return);
        QCOMPARE(t.edit(2), stored);
        QCOMPARE(t.sheet->editingOperationId(), std::optional<QUuid>());
        QVERIFY(!t.field());
        // With nothing stored the cell falls back to the proposal; the extension is added in both
        // cases.
        QCOMPARE(t.table->reviewModel()->look(2, Column::targetName).text,
                 stored.value_or(t.op(2).fileName) + QLatin1Char('.') + t.op(2).ext);
        // Edited means exactly that an entry exists, so a name typed back to the proposal loses
        // its mark.
        QCOMPARE(EditableTextCell(t.sheet.get(), t.id(2), t.op(2).fileName, t.op(2).ext).isEdited(), bool(stored));
    }

    void escapeRestoresWithoutValidating()
    {
        NameTable t;
        t.sheet->setFileNameEdits({{t.id(0), QStringLiteral("old")}});
        t.clickName(0);
        // The question mark would be refused on Return, so the missing error below proves that
        // Escape skips validation.
        t.type(QStringLiteral("a?b"));
        // A QPointer turns null if closing the cell deletes the field, which lets the late event
        // below be sent only to a living widget.
        QPointer<SelectableTextField> field = t.field();
        const int mark = ReviewTest::logMark();
        t.press(Qt::Key_Escape);
        QCOMPARE(t.sheet->editingOperationId(), std::optional<QUuid>());
        QCOMPARE(t.edit(0), std::optional<QString>(QStringLiteral("old")));
        QVERIFY(!t.sheet->showInvalidNameError());
        // The comparison is exact, so a validate or saveEdit line between these would fail it. The
        // parentheses around the list keep its commas from splitting the macro's arguments.
        QCOMPARE(cellLines(mark),
                 (QStringList{
                     QStringLiteral("[SelectableTextField] Escape key pressed, calling onEscape"),
                     QStringLiteral("[EditableTextCell] cancelEdit called: operationId=") + idText(t.id(0)),
                     QStringLiteral("[EditableTextCell] cancelEdit setting isFocused=false, editingOperationId=nil")}));
        // A focus-out arriving late stores nothing.
        if (field) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(field, &out);
        }
        QCOMPARE(t.edit(0), std::optional<QString>(QStringLiteral("old")));
        QCOMPARE(t.sheet->editingOperationId(), std::optional<QUuid>());
    }

    // By the second click row 0 is stored and the slot belongs to row 1. A focus-out from the old
    // field must then neither store "second", which is still being typed, nor free the slot.
    void lateReportAfterAnotherCellTookTheSlot()
    {
        NameTable t;
        t.clickName(0);
        t.type(QStringLiteral("first"));
        QPointer<SelectableTextField> oldField = t.field();
        t.clickName(1);
        t.type(QStringLiteral("second"));
        if (oldField) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(oldField, &out);
        }
        QCOMPARE(t.edit(0), std::optional<QString>(QStringLiteral("first")));
        QCOMPARE(t.edit(1), std::optional<QString>());
        QCOMPARE(t.sheet->editingOperationId(), t.id(1));

        // The cell's rules drop such a report on their own too.
        EditableTextCell stale(t.sheet.get(), t.id(0), t.op(0).fileName, t.op(0).ext);
        // The cell was built for row 0 while row 1 holds the slot, so saving, refusing and
        // cancelling must each leave the sheet as it is.
        stale.saveEdit();
        stale.onInvalid(QStringLiteral("a?b"));
        stale.cancelEdit();
        QCOMPARE(t.edit(0), std::optional<QString>(QStringLiteral("first")));
        QCOMPARE(t.sheet->editingOperationId(), t.id(1));
        QVERIFY(!t.sheet->showInvalidNameError());
    }

    // clang-format off
    void cellRefusesTheName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("viaReturn");
        // One message lists all the refused characters, whichever of them was typed; a device name
        // and an overlong name have messages of their own.
        const QString chars = QStringLiteral("The following characters are not allowed in a file name: :<>\"/\\|?*");
        QTest::newRow("question mark, Return") << "a?b" << chars << true;
        QTest::newRow("device name, Return") << "CON" << "'CON' is not a valid name." << true;
        QTest::newRow("201 bytes, Return") << longName() << "The file name is too long." << true;
        QTest::newRow("question mark, Tab") << "a?b" << chars << false;
        QTest::newRow("device name, Tab") << "CON" << "'CON' is not a valid name." << false;
        QTest::newRow("201 bytes, Tab") << longName() << "The file name is too long." << false;
    }
    // clang-format on

    void cellRefusesTheName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, viaReturn);
        NameTable t;
        t.clickName(1);
        t.type(typed);
        // Tab moves the focus on to another widget, so the name is judged through the loss of
        // focus and not through the Return path.
        t.press(viaReturn ? Qt::Key_Return : Qt::Key_Tab);
        QVERIFY(t.sheet->showInvalidNameError());
        QCOMPARE(t.sheet->invalidNameMessage(), message);
        QCOMPARE(t.sheet->editingOperationId(), t.id(1));
        QCOMPARE(t.edit(1), std::optional<QString>());
        QVERIFY(t.field());
        QCOMPARE(t.field()->text(), typed);
        if (viaReturn) {
            // After Return the field stays visible with its text but is no longer being edited; it
            // waits for the alert's answer. After Tab it takes the focus back by itself.
            QVERIFY(!t.table->nameCell()->isFocused());
            QVERIFY(!t.field()->isEditing());
        } else {
            // The focus went to the other field, and comes back on the next turn.
            QTRY_VERIFY(t.field()->hasFocus());
            QVERIFY(allSelected(t.field()));
            QVERIFY(t.table->nameCell()->isFocused());
        }
        // The alert's OK: the field has the focus with the text selected.
        t.answerAlert();
        QTRY_VERIFY(t.field()->hasFocus());
        QVERIFY(allSelected(t.field()));
        QVERIFY(t.table->nameCell()->isFocused());
    }

    // clang-format off
    void backgroundClickEndsTheEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << "Kyoto temple" << true;
        QTest::newRow("invalid") << "a|b" << false;
    }
    // clang-format on

    void backgroundClickEndsTheEdit()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        NameTable t;
        t.clickName(0);
        t.type(typed);
        // Below the last row: the table's empty space.
        t.click(QPoint(30, t.viewport()->height() - 10));
        if (accepted) {
            QCOMPARE(t.edit(0), std::optional<QString>(typed));
            QCOMPARE(t.sheet->editingOperationId(), std::optional<QUuid>());
            QVERIFY(!t.field());
        } else {
            QCOMPARE(t.edit(0), std::optional<QString>());
            QVERIFY(t.sheet->showInvalidNameError());
            QCOMPARE(t.sheet->editingOperationId(), t.id(0));
            // The condition is evaluated again and again while events run, hence the null check
            // inside it.
            QTRY_VERIFY(t.field() && t.field()->hasFocus());
            QVERIFY(allSelected(t.field()));
        }
    }

    void applyWithAnOpenInvalidName()
    {
        NameTable t;
        t.clickName(2);
        t.type(QStringLiteral("a:b"));
        // The commit is asked of the sheet directly, with no key or click. False tells the caller
        // that the edit is still open, and the typed text must survive for correction.
        QVERIFY(!t.sheet->commitPendingEdit());
        QCOMPARE(t.sheet->editingOperationId(), t.id(2));
        QVERIFY(t.field());
        QCOMPARE(t.field()->text(), QStringLiteral("a:b"));
        QVERIFY(t.sheet->showInvalidNameError());
    }

    void refocusWhileNothingIsEdited()
    {
        NameTable t;
        t.clickName(0);
        t.press(Qt::Key_Escape);
        // Marked after Escape, so that the cancel's own lines are not taken for a reaction to the
        // trigger.
        const int mark = ReviewTest::logMark();
        // With the slot free there is no cell to refocus: the counter's change must write no cell
        // line and open no field.
        t.sheet->setRefocusTrigger(t.sheet->refocusTrigger() + 1);
        for (const QString &line : cellLines(mark))
            QVERIFY2(!line.startsWith(QStringLiteral("[EditableTextCell]")), qPrintable(line));
        QVERIFY(!t.field());
    }

    void linesOfOneWholeEdit()
    {
        NameTable t;
        const QString id = idText(t.id(0));
        // Read before the edit, because the saveEdit line quotes the proposal and not the new
        // name.
        const QString original = t.op(0).fileName;
        const int mark = ReviewTest::logMark();
        t.clickName(0);
        t.type(QStringLiteral("ab"));
        t.press(Qt::Key_Return);
        const QString c = QStringLiteral("[EditableTextCell] ");
        const QString f = QStringLiteral("[SelectableTextField] ");
        // The order is part of the check: the cell loses its focus before the name is validated,
        // and the text is stored before the slot is given up. Each typed key has a line of its
        // own.
        const QStringList expected{
            c + QStringLiteral("Tap gesture fired for ") + id,
            c + QStringLiteral("startEditing called for operationId=") + id,
            c + QStringLiteral("Setting editingOperationId and isFocused=true"),
            f + QStringLiteral("controlTextDidBeginEditing"),
            f + QStringLiteral("controlTextDidChange: text='a'"),
            f + QStringLiteral("controlTextDidChange: text='ab'"),
            f + QStringLiteral("controlTextDidEndEditing: text='ab'"),
            c + QStringLiteral("isFocused changed: true -> false, operationId=") + id,
            f + QStringLiteral("controlTextDidEndEditing: ended via Return key, validating before commit"),
            c + QStringLiteral("validate closure called: text='ab', result=true, operationId=") + id,
            f + QStringLiteral("controlTextDidEndEditing (Return): validation result=true for text='ab'"),
            f + QStringLiteral("controlTextDidEndEditing (Return): VALID - calling onCommit"),
            c + QStringLiteral("saveEdit called: operationId=") + id + QStringLiteral(", original='") + original
                + QStringLiteral("', edited='ab'"),
            c + QStringLiteral("Stored edit for operationId=") + id + QStringLiteral(": 'ab'"),
            c + QStringLiteral("saveEdit setting isFocused=false, editingOperationId=nil"),
        };
        QCOMPARE(cellLines(mark), expected);

        // A refused name and its refocus, word for word too.
        const int refused = ReviewTest::logMark();
        t.clickName(1);
        const QString id1 = idText(t.id(1));
        t.type(QStringLiteral("a*"));
        t.press(Qt::Key_Return);
        t.answerAlert();
        // Skips the six opening lines, which have the same shape as above: tap, start, slot set,
        // begin, and one change for each of the two keys. The counter goes from 0 to 1 because
        // this is the first answered alert on this sheet.
        QCOMPARE(cellLines(refused).mid(6),
                 (QStringList{
                     f + QStringLiteral("controlTextDidEndEditing: text='a*'"),
                     c + QStringLiteral("isFocused changed: true -> false, operationId=") + id1,
                     f + QStringLiteral("controlTextDidEndEditing: ended via Return key, validating before commit"),
                     c + QStringLiteral("validate closure called: text='a*', result=false, operationId=") + id1,
                     f + QStringLiteral("controlTextDidEndEditing (Return): validation result=false for text='a*'"),
                     f + QStringLiteral("controlTextDidEndEditing (Return): INVALID - calling onInvalid"),
                     c + QStringLiteral("onInvalid closure called: text='a*', operationId=") + id1,
                     c + QStringLiteral("refocusTrigger changed: 0 -> 1, isEditing=true, operationId=") + id1,
                     c + QStringLiteral("Setting isFocused=true for operationId=") + id1,
                     c + QStringLiteral("isFocused changed: false -> true, operationId=") + id1,
                     f + QStringLiteral("controlTextDidBeginEditing"),
                 }));
    }

    void pictures()
    {
        NameTable t;
        // Smaller than the other tests' window, to keep the pictures compact; the pending name on
        // row 2 puts an edited row into them.
        t.window.resize(700, 200);
        t.sheet->setFileNameEdits({{t.id(2), QStringLiteral("Family garden party")}});
        QCoreApplication::processEvents();
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-name-at-rest"));
        t.hover(t.centreOf(0, Column::targetName));
        QCOMPARE(t.sheet->hoveredOperationId(), t.id(0));
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-name-hovered"));
        // Leaving the name cell for another column of the same row ends the hover, so the next
        // picture shows the edited name without any highlight.
        t.hover(t.centreOf(0, Column::sourceFile));
        QCOMPARE(t.sheet->hoveredOperationId(), std::optional<QUuid>());
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-name-edited"));
        t.clickName(1);
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-name-editing"));
        t.type(QStringLiteral("what?"));
        t.press(Qt::Key_Return);
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Invalid file name"), t.sheet->invalidNameMessage(),
                          QMessageBox::Ok, &t.window);
        // The message contains < and >, which automatic detection could take for markup; plain
        // text shows them as they are.
        alert.setTextFormat(Qt::PlainText);
        alert.setWindowModality(Qt::WindowModal);
        alert.open();
        QVERIFY(QTest::qWaitForWindowExposed(&alert));
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-name-refused"));
        TestSupport::saveScreenshot(&alert, QStringLiteral("review-name-refused-alert"));
        alert.accept();
        // Same order as after a real alert: close it, let the window become active, then ask for
        // the refocus.
        t.reactivate();
        t.answerAlert();
        QTRY_VERIFY(t.field()->hasFocus());
    }
};

// Creates the QApplication and runs every private slot that is not a helper or data function. The
// moc include has to follow the class, as a Q_OBJECT class defined in a .cpp file has no header
// for moc to read.
QTEST_MAIN(TestNameEditing)
#include "test_nameediting.moc"
