// The review table without a mouse (offscreen): the keyboard moves through
// the cells and presses their controls (folder picker, tag picker, rename,
// reveal, open, play, copy menu), and assistive technology reads each painted
// cell through the accessible tree in this process, with its role, name,
// state and actions, and hears the focus move. Real sorted folders with real
// bookmarks, the sheet's maps, playback through the audio manager with a
// player that plays nothing.

#include "ReviewTableFixture.h"
#include "fakes/ScriptedVoicenotePlayer.h"

#include "categorization/OutputFolderUtils.h"
#include "foundation/Bookmark.h"
#include "review/VoicenoteDisplayCell.h"
#include "ui/review/FocusableTextField.h"
#include "ui/review/FolderPickerPopover.h"
#include "ui/review/PopoverParts.h"
#include "ui/review/ReviewTableAccessible.h"
#include "ui/review/SelectableTextField.h"
#include "ui/review/TagPickerPopover.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace ReviewTableTest;

namespace {

struct SortedFolder
{
    QTemporaryDir dir;
    SortedFolder()
    {
        for (const char *folder : {"Family", "Family/Garden", "Travel", "Travel/Japan", "Work", "Work/Meetings"})
            QDir(dir.path()).mkpath(QString::fromLatin1(folder));
    }
    QByteArray bookmark() const { return Bookmark::create(QUrl::fromLocalFile(dir.path())); }
};

// Every kind of cell, on a real sorted folder, the first clip with a real file
// (so its notes play).
struct KeyTable : TableWindow
{
    static QList<CategorizationOperation> ops(const QString &clip)
    {
        QList<CategorizationOperation> list = realisticOperations().mid(0, 4);
        list[1].sourceURL = QUrl::fromLocalFile(clip);
        return list;
    }

    KeyTable(const SortedFolder &folder, PlayVoicenoteAudioManager *audio, const QString &clip)
        : TableWindow(SummaryViewMode::review, ops(clip), QSize(1400, 420), SheetExtras{audio, folder.bookmark()})
    {
        setColumns({Column::creationDate, Column::sourcePath, Column::voicenote, Column::duration, Column::targetFolder,
                    Column::targetName, Column::tags, Column::sourceFile});
        show();
    }

    int section(Column column) const { return table->reviewModel()->sectionOf(column); }
    QModelIndex index(int row, Column column) const { return table->reviewModel()->index(row, section(column)); }
    const CategorizationOperation &op(int row) const { return table->reviewModel()->operationAt(row); }

    // Tabs from the field above into the table (the first cell the first
    // time, the cell it was on afterwards), then walks to the cell by keys.
    void focusCell(int row, Column column)
    {
        const QModelIndex before = table->currentIndex();
        otherField->setFocus();
        QTRY_VERIFY(otherField->hasFocus());
        QTest::keyClick(otherField, Qt::Key_Tab);
        QTRY_VERIFY(table->hasFocus());
        QCOMPARE(table->focusedCell(), before.isValid() ? before : index(0, Column::creationDate));
        // Along the first column (no voice notes to stop at), then across.
        QTest::keyClick(table, Qt::Key_Home);
        while (table->currentIndex().row() < row)
            QTest::keyClick(table, Qt::Key_Down);
        while (table->currentIndex().row() > row)
            QTest::keyClick(table, Qt::Key_Up);
        for (int s = 0; s < section(column); ++s)
            QTest::keyClick(table, Qt::Key_Right);
        QCOMPARE(table->focusedCell(), index(row, column));
    }

    static QWidget *focused() { return QApplication::focusWidget(); }

    void reactivate()
    {
        if (!window.isActiveWindow()) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
    }

    // After a popup closes the keyboard is the table's again. (Offscreen, the
    // window is not made active again by itself as a desktop does.)
    void backInTable()
    {
        QTRY_COMPARE(window.focusWidget(), static_cast<QWidget *>(table));
        if (!window.isActiveWindow()) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QTRY_VERIFY(table->hasFocus());
    }
};

// Pixels of `colour` (within a small distance) inside `area` of `image`.
int pixelsOf(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                && qAbs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    return count;
}

// The accessibility events of the test, as (interface, type).
QList<QPair<QAccessibleInterface *, QAccessible::Event>> g_events;
void recordEvent(QAccessibleEvent *event)
{
    g_events.append({event->accessibleInterface(), event->type()});
}

} // namespace

class TestReviewKeyboard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;
    std::unique_ptr<SortedFolder> m_folder;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        TestSupport::writeFile(m_clip, QByteArray("not decoded by the silent player"));
        m_folder = std::make_unique<SortedFolder>();
    }

    void focusMovesByCellAndIsDrawn()
    {
        KeyTable t(*m_folder, nullptr, m_clip);
        // A click leaves the focus where it is.
        t.otherField->setFocus();
        QTRY_VERIFY(t.otherField->hasFocus());
        t.click(t.cell(2, Column::duration).center());
        QVERIFY(t.otherField->hasFocus());

        const QColor highlight = t.table->palette().color(QPalette::Highlight);
        const QImage rest = t.viewport()->grab().toImage();
        const auto added = [&](int row, Column column) {
            const QRect cell = t.cell(row, column);
            return pixelsOf(t.viewport()->grab().toImage(), cell, highlight) - pixelsOf(rest, cell, highlight);
        };
        t.focusCell(0, Column::targetFolder);
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-keyboard-focused-folder"));
        // The frame in the palette's highlight around the focused cell only.
        QVERIFY(added(0, Column::targetFolder) > 100);
        QCOMPARE(added(0, Column::targetName), 0);
        QCOMPARE(added(1, Column::targetFolder), 0);

        // Tab and Shift+Tab go cell by cell and on to the next row.
        QTest::keyClick(t.table, Qt::Key_Tab);
        QCOMPARE(t.table->focusedCell(), t.index(0, Column::targetName));
        QTest::keyClick(t.table, Qt::Key_Tab);
        QTest::keyClick(t.table, Qt::Key_Tab);
        QCOMPARE(t.table->focusedCell(), t.index(0, Column::sourceFile));
        QTest::keyClick(t.table, Qt::Key_Tab);
        QCOMPARE(t.table->focusedCell(), t.index(1, Column::creationDate));
        QTest::keyClick(t.table, Qt::Key_Backtab);
        QCOMPARE(t.table->focusedCell(), t.index(0, Column::sourceFile));

        // Up and Down stop at every voice note of a cell (row 1 has two).
        t.table->setCurrentIndex(t.index(0, Column::voicenote));
        QTest::keyClick(t.table, Qt::Key_Down);
        QCOMPARE(t.table->focusedCell(), t.index(1, Column::voicenote));
        QCOMPARE(t.table->focusedVoicenote(), 0);
        QTest::keyClick(t.table, Qt::Key_Down);
        QCOMPARE(t.table->focusedCell(), t.index(1, Column::voicenote));
        QCOMPARE(t.table->focusedVoicenote(), 1);
        QTest::keyClick(t.table, Qt::Key_Down);
        QCOMPARE(t.table->focusedCell(), t.index(2, Column::voicenote));
        QTest::keyClick(t.table, Qt::Key_Up);
        QCOMPARE(t.table->focusedCell(), t.index(1, Column::voicenote));
        QCOMPARE(t.table->focusedVoicenote(), 1);
        const QList<QRect> lines = t.table->reviewDelegate()->voicenoteLineRects(1, t.cell(1, Column::voicenote));
        const QImage notes = t.viewport()->grab().toImage();
        const QRect first = lines[0].adjusted(-5, -4, 5, 1);
        const QRect second = lines[1].adjusted(-5, -1, 5, 4);
        QCOMPARE(pixelsOf(notes, first, highlight), pixelsOf(rest, first, highlight));
        QVERIFY(pixelsOf(notes, second, highlight) > pixelsOf(rest, second, highlight) + 20);

        // Tab leaves at the last cell, Shift+Tab at the first, Ctrl+Tab anywhere.
        t.table->setCurrentIndex(t.index(3, Column::sourceFile));
        QTest::keyClick(t.table, Qt::Key_Tab);
        QTRY_VERIFY(!t.table->hasFocus());
        t.focusCell(0, Column::creationDate);
        QTest::keyClick(t.table, Qt::Key_Backtab);
        QTRY_VERIFY(t.otherField->hasFocus());
        t.focusCell(1, Column::duration);
        QTest::keyClick(t.table, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(!t.table->hasFocus());
        // Without the focus, no frame.
        QCOMPARE(added(1, Column::duration), 0);

        // The current cell stays with its clip and column when the columns change.
        t.focusCell(2, Column::tags);
        t.setColumns({Column::tags, Column::targetFolder});
        QCOMPARE(t.table->currentIndex(), t.index(2, Column::tags));
    }

    void enterAndSpacePressTheCells()
    {
        std::shared_ptr<ScriptedVoicenotePlayer> player;
        PlayVoicenoteAudioManager audio([&player](const QUrl &) {
            player = std::make_shared<ScriptedVoicenotePlayer>();
            return player;
        });
        KeyTable t(*m_folder, &audio, m_clip);

        // The copyable date: Enter copies with the toast.
        t.focusCell(0, Column::creationDate);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(t.table, Qt::Key_Return);
        QCOMPARE(QGuiApplication::clipboard()->text(), t.table->reviewModel()->look(0, Column::creationDate).copyText);
        QVERIFY(t.sheet->showToast());
        // The source folder: reveals the file and copies its folder.
        QTest::keyClick(t.table, Qt::Key_Right);
        QTest::keyClick(t.table, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(t.revealer->files, QList<QUrl>{t.op(0).sourceURL});
        // The source file: opens it.
        t.table->setCurrentIndex(t.index(2, Column::sourceFile));
        QTest::keyClick(t.table, Qt::Key_Return);
        QCOMPARE(t.opened, QList<QUrl>{t.op(2).sourceURL});
        // The duration is plain text: nothing happens.
        t.table->setCurrentIndex(t.index(2, Column::duration));
        QTest::keyClick(t.table, Qt::Key_Return);
        QCOMPARE(t.opened.size(), 1);
        QCOMPARE(t.revealer->files.size(), 1);

        // Space plays the voice note the keyboard is on, and stops it.
        const QList<VoicenoteData> notes = t.op(1).voicenotes;
        t.table->setCurrentIndex(t.index(0, Column::voicenote));
        QTest::keyClick(t.table, Qt::Key_Down);
        QTest::keyClick(t.table, Qt::Key_Down);
        QCOMPARE(t.table->focusedVoicenote(), 1);
        QTest::keyClick(t.table, Qt::Key_Space);
        QTRY_VERIFY(audio.isPlayingVoicenote(notes[1].id));
        QTest::keyClick(t.table, Qt::Key_Space);
        QTRY_VERIFY(!audio.isPlaying());
    }

    void folderPickerByKeyboard()
    {
        KeyTable t(*m_folder, nullptr, m_clip);
        t.focusCell(1, Column::targetFolder);
        QTest::keyClick(t.table, Qt::Key_Return);
        QTRY_VERIFY(t.table->folderPopover() && t.table->folderPopover()->isVisible());
        FolderPickerPopover *popover = t.table->folderPopover();
        QTRY_COMPARE(KeyTable::focused(), static_cast<QWidget *>(popover->searchField()));
        QTRY_COMPARE(popover->listedTexts().size(), 6);
        QCOMPARE(popover->searchField()->accessibleName(), QStringLiteral("Find folder..."));

        // Typing searches; Down goes onto the rows, typing on a row goes on
        // with the search; Enter takes the row.
        QTest::keyClicks(KeyTable::focused(), QStringLiteral("wor"));
        QCOMPARE(popover->listedTexts(), (QStringList{QStringLiteral("Work"), QStringLiteral("Work / Meetings")}));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Down);
        QCOMPARE(KeyTable::focused(), static_cast<QWidget *>(popover->folderRows()[0]));
        QTest::keyClick(KeyTable::focused(), Qt::Key_K);
        QCOMPARE(KeyTable::focused(), static_cast<QWidget *>(popover->searchField()));
        QCOMPARE(popover->searchField()->text(), QStringLiteral("work"));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Down);
        QTest::keyClick(KeyTable::focused(), Qt::Key_Down);
        QCOMPARE(KeyTable::focused(), static_cast<QWidget *>(popover->folderRows()[1]));
        TestSupport::saveScreenshot(popover, QStringLiteral("review-keyboard-folder-picker"));
        // Down stops at the last row; Up goes back through them to the search.
        QTest::keyClick(KeyTable::focused(), Qt::Key_Down);
        QCOMPARE(KeyTable::focused(), static_cast<QWidget *>(popover->folderRows()[1]));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Return);
        QTRY_VERIFY(!t.table->folderPopover());
        QCOMPARE(t.sheet->relativePathEdits().value(t.op(1).id),
                 (QStringList{QStringLiteral("Work"), QStringLiteral("Meetings")}));
        // The keyboard is back on the cell.
        t.backInTable();
        QCOMPARE(t.table->focusedCell(), t.index(1, Column::targetFolder));

        // Escape closes it and changes nothing; Space opens it too, and Reset
        // is reached with Tab.
        QTest::keyClick(t.table, Qt::Key_Space);
        QTRY_VERIFY(t.table->folderPopover() && t.table->folderPopover()->isVisible());
        QTRY_COMPARE(KeyTable::focused(), static_cast<QWidget *>(t.table->folderPopover()->searchField()));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Escape);
        QTRY_VERIFY(!t.table->folderPopover());
        QVERIFY(t.sheet->isFolderEdited(t.op(1).id));
        t.backInTable();

        QTest::keyClick(t.table, Qt::Key_Return);
        QTRY_VERIFY(t.table->folderPopover() && t.table->folderPopover()->isVisible());
        popover = t.table->folderPopover();
        QTRY_COMPARE(popover->listedTexts().size(), 6);
        QTRY_COMPARE(KeyTable::focused(), static_cast<QWidget *>(popover->searchField()));
        for (int i = 0; i < 12 && KeyTable::focused() != popover->resetButton(); ++i)
            QTest::keyClick(KeyTable::focused(), Qt::Key_Tab);
        QCOMPARE(KeyTable::focused(), static_cast<QWidget *>(popover->resetButton()));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Space);
        QTRY_VERIFY(!t.table->folderPopover());
        QVERIFY(!t.sheet->isFolderEdited(t.op(1).id));
    }

    void tagPickerByKeyboard()
    {
        KeyTable t(*m_folder, nullptr, m_clip);
        t.focusCell(3, Column::tags);
        QCOMPARE(t.op(3).tags, QStringList{QStringLiteral("Yellow")});
        QTest::keyClick(t.table, Qt::Key_Space);
        QTRY_VERIFY(t.table->tagPopover() && t.table->tagPopover()->isVisible());
        TagPickerPopover *popover = t.table->tagPopover();
        const QList<QCheckBox *> boxes = popover->checkBoxes();
        QCOMPARE(boxes.size(), 3);
        QTRY_COMPARE(KeyTable::focused(), static_cast<QWidget *>(boxes[0]));
        // Space checks Red; Tab, Tab, Space checks Green: written in the configured order.
        QTest::keyClick(KeyTable::focused(), Qt::Key_Space);
        QTest::keyClick(KeyTable::focused(), Qt::Key_Tab);
        QTest::keyClick(KeyTable::focused(), Qt::Key_Tab);
        QCOMPARE(KeyTable::focused(), static_cast<QWidget *>(boxes[2]));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Space);
        QCOMPARE(t.sheet->tagsFor(t.op(3)),
                 (QStringList{QStringLiteral("Red"), QStringLiteral("Yellow"), QStringLiteral("Green")}));
        TestSupport::saveScreenshot(popover, QStringLiteral("review-keyboard-tag-picker"));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Escape);
        QTRY_VERIFY(!t.table->tagPopover());
        t.backInTable();
        QCOMPARE(t.table->focusedCell(), t.index(3, Column::tags));

        // A table that goes away with its picker open takes the picker along.
        QTest::keyClick(t.table, Qt::Key_Space);
        QTRY_VERIFY(t.table->tagPopover() && t.table->tagPopover()->isVisible());
        QPointer<TagPickerPopover> open(t.table->tagPopover());
        delete t.table;
        t.table = nullptr;
        QVERIFY(!open);
    }

    void renameByKeyboard()
    {
        KeyTable t(*m_folder, nullptr, m_clip);
        t.focusCell(0, Column::targetName);
        const int mark = ReviewTest::logMark();
        QTest::keyClick(t.table, Qt::Key_F2);
        QTRY_VERIFY(t.table->nameField() && t.table->nameField()->hasFocus());
        SelectableTextField *field = t.table->nameField();
        QCOMPARE(field->selectedText(), t.op(0).fileName);
        QVERIFY(ReviewTest::logSince(mark).contains(QStringLiteral("[EditableTextCell] Tap gesture fired for ")
                                                    + t.op(0).id.toString(QUuid::WithoutBraces).toUpper()));
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-keyboard-rename-field"));
        QTest::keyClicks(field, QStringLiteral("Temple at dawn"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(t.sheet->fileNameEdits().value(t.op(0).id), QStringLiteral("Temple at dawn"));
        QTRY_VERIFY(!t.table->nameField());
        QTRY_VERIFY(t.table->hasFocus());
        QCOMPARE(t.table->focusedCell(), t.index(0, Column::targetName));

        // Enter opens it too; the same refusal and alert as with the mouse.
        QTest::keyClick(t.table, Qt::Key_Down);
        QTest::keyClick(t.table, Qt::Key_Return);
        QTRY_VERIFY(t.table->nameField() && t.table->nameField()->hasFocus());
        QTest::keyClicks(t.table->nameField(), QStringLiteral("a:b"));
        QTest::keyClick(t.table->nameField(), Qt::Key_Return);
        QVERIFY(t.sheet->showInvalidNameError());
        QCOMPARE(t.sheet->editingOperationId(), t.op(1).id);
        QVERIFY(!t.sheet->fileNameEdits().contains(t.op(1).id));
        // Escape leaves it as it was and gives the keyboard back to the cell.
        t.sheet->setShowInvalidNameError(false);
        QTRY_VERIFY(t.table->nameField() && t.table->nameField()->hasFocus());
        QTest::keyClick(t.table->nameField(), Qt::Key_Escape);
        QTRY_VERIFY(!t.table->nameField());
        QVERIFY(!t.sheet->fileNameEdits().contains(t.op(1).id));
        QTRY_VERIFY(t.table->hasFocus());
        QCOMPARE(t.table->focusedCell(), t.index(1, Column::targetName));

        // Tab in the field keeps the name and moves on to the next cell.
        QTest::keyClick(t.table, Qt::Key_F2);
        QTRY_VERIFY(t.table->nameField() && t.table->nameField()->hasFocus());
        QTest::keyClicks(t.table->nameField(), QStringLiteral("Second walk"));
        QTest::keyClick(t.table->nameField(), Qt::Key_Tab);
        QTRY_VERIFY(!t.table->nameField());
        QCOMPARE(t.sheet->fileNameEdits().value(t.op(1).id), QStringLiteral("Second walk"));
        QTRY_VERIFY(t.table->hasFocus());
        QCOMPARE(t.table->focusedCell(), t.index(1, Column::tags));
    }

    void copyMenuByKeyboard()
    {
        KeyTable t(*m_folder, nullptr, m_clip);
        const auto menu = [] {
            return QApplication::activePopupWidget() ? qobject_cast<QMenu *>(QApplication::activePopupWidget())
                                                     : nullptr;
        };
        struct Case
        {
            int row;
            Column column;
            int downs; // extra Down presses inside the voice-note cell
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        };
        const QList<Case> cases{{0, Column::creationDate, 0, Qt::Key_F10, Qt::ShiftModifier},
                                {0, Column::sourcePath, 0, Qt::Key_Menu, Qt::NoModifier},
                                {1, Column::voicenote, 1, Qt::Key_Menu, Qt::NoModifier}};
        const QStringList copied{t.table->reviewModel()->look(0, Column::creationDate).copyText,
                                 t.table->reviewModel()->look(0, Column::sourcePath).copyText,
                                 VoicenoteDisplayCell::labelText(t.op(1).voicenotes[1])};
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            t.focusCell(c.row, c.column);
            for (int d = 0; d < c.downs; ++d)
                QTest::keyClick(t.table, Qt::Key_Down);
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            QTest::keyClick(t.table, c.key, c.modifiers);
            QTRY_VERIFY(menu());
            QCOMPARE(menu()->actions().size(), 1);
            QCOMPARE(menu()->actions().first()->text(), QStringLiteral("Copy"));
            QTest::keyClick(menu(), Qt::Key_Return);
            QTRY_VERIFY(!menu());
            QCOMPARE(QGuiApplication::clipboard()->text(), copied[i]);
            QCOMPARE(t.sheet->toastMessage(), QStringLiteral("Copied to clipboard"));
            // Nothing else happened (no reveal from the path cell's menu).
            QVERIFY(t.revealer->files.isEmpty());
        }
        // Cells without a copy action offer no menu.
        t.focusCell(0, Column::targetFolder);
        QTest::keyClick(t.table, Qt::Key_F10, Qt::ShiftModifier);
        QTest::qWait(20); // nothing follows: a menu would open on the next turn of the event loop
        QVERIFY(!menu());
    }

    void accessibleCells()
    {
        KeyTable t(*m_folder, nullptr, m_clip);
        g_events.clear();
        setReviewTableEventObserver(recordEvent);
        const auto restore = qScopeGuard([] { setReviewTableEventObserver({}); });

        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(t.table);
        QVERIFY(table && table->tableInterface());
        QCOMPARE(table->role(), QAccessible::Table);
        QVERIFY(!table->text(QAccessible::Name).isEmpty());
        const int columns = t.table->reviewModel()->columnCount();
        QCOMPARE(table->tableInterface()->columnCount(), columns);
        QCOMPARE(table->tableInterface()->rowCount(), 4);
        QCOMPARE(table->childCount(), 5 * columns);
        // The headers first, then the cells; each knows where it is.
        for (int i = 0; i < table->childCount(); i += 7) {
            QAccessibleInterface *child = table->child(i);
            QVERIFY(child && child->isValid());
            QCOMPARE(table->indexOfChild(child), i);
            QCOMPARE(child->parent(), table);
        }
        QCOMPARE(table->child(t.section(Column::tags))->role(), QAccessible::ColumnHeader);
        QCOMPARE(table->child(t.section(Column::tags))->text(QAccessible::Name), QStringLiteral("Tags"));

        const auto cell = [&](int row, Column column) {
            return table->tableInterface()->cellAt(row, t.section(column));
        };
        const auto title = [&](Column column) {
            return t.table->reviewModel()->headerData(t.section(column), Qt::Horizontal).toString();
        };
        const QString press = QAccessibleActionInterface::pressAction();
        const QString menu = QAccessibleActionInterface::showMenuAction();
        const QString focus = QAccessibleActionInterface::setFocusAction();
        struct Expect
        {
            int row;
            Column column;
            QAccessible::Role role;
            QString value;
            QStringList actions;
        };
        const QList<Expect> expected{
            {0, Column::targetFolder, QAccessible::ComboBox, QStringLiteral("Travel / Japan"), {press, focus}},
            {0,
             Column::targetName,
             QAccessible::EditableText,
             t.op(0).fileName + QLatin1Char('.') + t.op(0).ext,
             {press, focus}},
            {2, Column::tags, QAccessible::ButtonMenu, QStringLiteral("Red, Holiday"), {press, focus}},
            {0, Column::sourceFile, QAccessible::Link, t.op(0).sourceURL.fileName(), {press, focus}},
            {1,
             Column::voicenote,
             QAccessible::Button,
             QStringLiteral("[0:00] zuli travel again"),
             {press, menu, focus}},
            {0,
             Column::creationDate,
             QAccessible::Button,
             t.table->reviewModel()->look(0, Column::creationDate).text,
             {press, menu, focus}},
            {0, Column::duration, QAccessible::StaticText, QStringLiteral("1:14"), {focus}},
        };
        for (const Expect &e : expected) {
            QAccessibleInterface *c = cell(e.row, e.column);
            QVERIFY(c && c->tableCellInterface() && c->actionInterface());
            QCOMPARE(c->role(), e.role);
            QCOMPARE(c->text(QAccessible::Value), e.value);
            QCOMPARE(c->text(QAccessible::Name), title(e.column) + QStringLiteral(": ") + e.value);
            QCOMPARE(c->actionInterface()->actionNames(), e.actions);
            QCOMPARE(c->tableCellInterface()->rowIndex(), e.row);
            QCOMPARE(c->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), title(e.column));
            QVERIFY(c->state().focusable);
            QVERIFY(!c->state().focused);
            QCOMPARE(bool(c->state().editable), e.column == Column::targetName);
            QCOMPARE(bool(c->state().hasPopup), e.column == Column::targetFolder || e.column == Column::tags);
            QCOMPARE(table->childAt(c->rect().center().x(), c->rect().center().y()), c);
        }

        // The focus moving by keyboard is announced on the cell it lands on.
        t.focusCell(0, Column::targetName);
        QAccessibleInterface *name = cell(0, Column::targetName);
        QVERIFY(name->state().focused);
        QCOMPARE(table->focusChild(), name);
        QVERIFY(g_events.contains(qMakePair(name, QAccessible::Focus)));
        g_events.clear();
        QTest::keyClick(t.table, Qt::Key_Left);
        QAccessibleInterface *folder = cell(0, Column::targetFolder);
        QVERIFY(g_events.contains(qMakePair(folder, QAccessible::Focus)));
        QVERIFY(!name->state().focused);
        // Moving between the notes of a cell is announced with the new name.
        t.table->setCurrentIndex(t.index(1, Column::voicenote));
        g_events.clear();
        QTest::keyClick(t.table, Qt::Key_Down);
        QAccessibleInterface *notes = cell(1, Column::voicenote);
        QVERIFY(g_events.contains(qMakePair(notes, QAccessible::Focus)));
        QCOMPARE(notes->text(QAccessible::Value), QStringLiteral("[62:05] and tag it red"));

        // The actions do what the keys do: the folder's press opens its picker
        // (the cell reads as expanded), the name's press opens the field as the
        // cell's child.
        g_events.clear();
        folder->actionInterface()->doAction(press);
        QTRY_VERIFY(t.table->folderPopover() && t.table->folderPopover()->isVisible());
        QVERIFY(folder->state().expanded);
        QVERIFY(g_events.contains(qMakePair(folder, QAccessible::StateChanged)));
        // The open picker hangs below its cell, where a tree walk finds it.
        QCOMPARE(folder->childCount(), 1);
        QCOMPARE(folder->child(0)->object(), static_cast<QObject *>(t.table->folderPopover()));
        QTest::keyClick(KeyTable::focused(), Qt::Key_Escape);
        QTRY_VERIFY(!t.table->folderPopover());
        QVERIFY(!folder->state().expanded);
        QCOMPARE(g_events.count(qMakePair(folder, QAccessible::StateChanged)), 2);
        name->actionInterface()->doAction(press);
        QTRY_VERIFY(t.table->nameField() && t.table->nameField()->hasFocus());
        QCOMPARE(name->childCount(), 1);
        QAccessibleInterface *field = name->child(0);
        QCOMPARE(field->object(), static_cast<QObject *>(t.table->nameField()));
        QCOMPARE(field->text(QAccessible::Name), title(Column::targetName));
        QCOMPARE(name->focusChild(), field);
        QCOMPARE(table->focusChild(), field);
        QTest::keyClick(t.table->nameField(), Qt::Key_Escape);
        QTRY_VERIFY(!t.table->nameField());
        QCOMPARE(name->childCount(), 0);

        // A column taken away leaves its cells invalid, not pointing elsewhere.
        t.setColumns({Column::targetFolder, Column::tags});
        QVERIFY(!name->isValid());
        QVERIFY(folder->isValid());
        QCOMPARE(table->childCount(), 5 * 2);
        QCOMPARE(folder->tableCellInterface()->columnIndex(), t.section(Column::targetFolder));
    }

    // An assistive tool sets text without keys and presses without clicks:
    // the search filters, a row is taken, and the rename keeps the text.
    void assistiveToolSetsTextAndPresses()
    {
        KeyTable t(*m_folder, nullptr, m_clip);
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(t.table);
        const QString press = QAccessibleActionInterface::pressAction();

        table->tableInterface()->cellAt(2, t.section(Column::targetFolder))->actionInterface()->doAction(press);
        QTRY_VERIFY(t.table->folderPopover() && t.table->folderPopover()->isVisible());
        FolderPickerPopover *popover = t.table->folderPopover();
        QTRY_COMPARE(popover->listedTexts().size(), 6);
        QAccessible::queryAccessibleInterface(popover->searchField())
            ->setText(QAccessible::Value, QStringLiteral("garden"));
        QCOMPARE(popover->listedTexts(), QStringList{QStringLiteral("Family / Garden")});
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(popover->folderRows().value(0));
        QCOMPARE(row->role(), QAccessible::Button);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Family / Garden"));
        row->actionInterface()->doAction(press);
        QTRY_VERIFY(!t.table->folderPopover());
        QCOMPARE(t.sheet->relativePathEdits().value(t.op(2).id),
                 (QStringList{QStringLiteral("Family"), QStringLiteral("Garden")}));

        t.reactivate();
        table->tableInterface()->cellAt(2, t.section(Column::targetName))->actionInterface()->doAction(press);
        QTRY_VERIFY(t.table->nameField() && t.table->nameField()->hasFocus());
        QAccessible::queryAccessibleInterface(t.table->nameField())
            ->setText(QAccessible::Value, QStringLiteral("Garden party"));
        QCOMPARE(t.sheet->editingText(), QStringLiteral("Garden party"));
        QTest::keyClick(t.table->nameField(), Qt::Key_Return);
        QCOMPARE(t.sheet->fileNameEdits().value(t.op(2).id), QStringLiteral("Garden party"));
    }
};

QTEST_MAIN(TestReviewKeyboard)
#include "test_reviewkeyboard.moc"
