// The review table's folder picker, tag picker and voice-note cell as widgets
// (offscreen): real temporary sorted folders with real bookmarks, the sheet's
// maps, and voice-note playback through the audio manager with a scripted
// player.

#include "ReviewTableFixture.h"
#include "fakes/CountingFolderScan.h"
#include "fakes/ScriptedVoicenotePlayer.h"

#include "categorization/OutputFolderUtils.h"
#include "foundation/Bookmark.h"
#include "review/VoicenoteDisplayCell.h"
#include "ui/controls/Theme.h"
#include "ui/review/FocusableTextField.h"
#include "ui/review/FolderPickerPopover.h"
#include "ui/review/PopoverParts.h"
#include "ui/review/TagPickerPopover.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <qcoro/qcorotask.h>

#include <map>

using namespace ReviewTableTest;

namespace {

// A temporary folder tree that stands in for the user's sorted folder. QTemporaryDir deletes the
// directory with the object, so a test keeps it alive for as long as the picker must find folders,
// and destroys it early to get a failed listing.
struct SortedFolder
{
    QTemporaryDir dir;
    explicit SortedFolder(const QStringList &folders)
    {
        // mkpath creates missing parents and accepts a path that already exists, so a parent and
        // its child may be listed in either order.
        for (const QString &folder : folders)
            QDir(dir.path()).mkpath(folder);
    }
    QByteArray bookmark() const { return Bookmark::create(QUrl::fromLocalFile(dir.path())); }
};

// Three top-level folders with one child each, in the order the picker is expected to list them.
// Tests index rows by this order: 2 is Travel, 3 is Travel/Japan and 4 is Work, so changing the
// list means changing those indices and the expected count of 6.
QStringList standardFolders()
{
    return {QStringLiteral("Family"),       QStringLiteral("Family/Garden"), QStringLiteral("Travel"),
            QStringLiteral("Travel/Japan"), QStringLiteral("Work"),          QStringLiteral("Work/Meetings")};
}

// The picker table: target folder and tags, on a real sorted folder.
struct PickerTable : TableWindow
{
    // Replaces the real folder scan. Tests set held to keep a listing unfinished and call open()
    // to let it go on.
    CountingFolderScan scan;

    // The folder is used only while constructing, to take its bookmark. The table keeps no
    // reference to the SortedFolder itself, which lets a test delete the directory afterwards.
    PickerTable(const SortedFolder &folder, SummaryViewMode mode = SummaryViewMode::review,
                QList<CategorizationOperation> ops = realisticOperations().mid(0, 4))
        : TableWindow(mode, ops, QSize(760, 320), SheetExtras{nullptr, folder.bookmark()})
    {
        FolderPickerServices services;
        services.folderUtils = &scan;
        table->setFolderPickerServices(services);
        setColumns({Column::creationDate, Column::targetFolder, Column::tags});
        show();
    }

    // Clicks the folder cell and runs the event loop until the popover is visible, because a first
    // opening shows nothing until the listing has loaded. Returns null on timeout, so callers
    // check the pointer before using it. The popover belongs to the table and must not be used
    // once it has closed.
    FolderPickerPopover *openFolder(int row)
    {
        click(cell(row, Column::targetFolder).center());
        if (!QTest::qWaitFor([this] { return table->folderPopover() && table->folderPopover()->isVisible(); }))
            return nullptr;
        return table->folderPopover();
    }

    // The click goes to the button's rectangle as the delegate computes it, not to the cell's
    // centre. Unlike openFolder there is no wait: the tag popover needs no listing and is expected
    // as soon as the click is handled.
    TagPickerPopover *openTags(int row)
    {
        click(table->reviewDelegate()->tagButtonRect(cell(row, Column::tags)).center());
        return table->tagPopover();
    }

    // The operation as the model holds it. Edits are read from the sheet instead, with this
    // operation or its id as the key.
    const CategorizationOperation &op(int row) const { return table->reviewModel()->operationAt(row); }
};

// Counts the pixels whose red, green and blue each differ from the colour by less than 40, so a
// channel of 100 accepts 61 to 139 and partly blended edges can count too. The area is clipped to
// the image first, since pixelColor needs valid coordinates; an area outside it gives 0.
int pixelsNear(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

} // namespace

// Tests share no window or sheet, so each can run alone. Checks that depend on loading, closing or
// repainting use the QTRY macros, which keep the event loop running; plain QCOMPARE and QVERIFY
// mark results that must be there as soon as the call returns.
class TestReviewPickers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test. A fixed locale keeps locale-dependent text the same
    // on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // --- Folder picker ---------------------------------------------------------------

    void folderControl()
    {
        SortedFolder folder(standardFolders());
        PickerTable t(folder);
        ReviewTableModel *model = t.table->reviewModel();
        QCOMPARE(model->look(0, Column::targetFolder).text, QStringLiteral("Travel / Japan"));
        // The picker shows the whole path; the cell has no tooltip of its own.
        QVERIFY(!model->data(model->index(0, model->sectionOf(Column::targetFolder)), Qt::ToolTipRole).isValid());
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-folder-control-plain"));
        // The edit goes to the sheet for row 1 while the pointer rests on row 2, so one screenshot
        // shows an edited control and a hovered one.
        t.sheet->setRelativePathFor(t.op(1), {QStringLiteral("Work"), QStringLiteral("Meetings")});
        t.hover(t.cell(2, Column::targetFolder).center());
        QCOMPARE(t.table->hoverTarget().kind, ReviewHitKind::folderControl);
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-folder-control-edited"));

        // Both tables below get the same unplaced operation, so the view mode alone decides the
        // text for an empty path: an offer to let the agent choose in the preview, a request to
        // select in the review.
        QList<CategorizationOperation> unplaced = realisticOperations().mid(0, 3);
        unplaced[0].relativePath.clear();
        unplaced[0].voicenotes = {ReviewTest::note(QStringLiteral("zuli somewhere nice"))};
        PickerTable preview(folder, SummaryViewMode::preview, unplaced);
        QCOMPARE(preview.table->reviewModel()->look(0, Column::targetFolder).text, QStringLiteral("Let Zuli choose"));
        PickerTable review(folder, SummaryViewMode::review, unplaced);
        QCOMPARE(review.table->reviewModel()->look(0, Column::targetFolder).text, QStringLiteral("(Select folder)"));
        TestSupport::saveScreenshot(&preview.window, QStringLiteral("review-folder-control-agent"));
    }

    void popoverListsSearchesAndChooses()
    {
        SortedFolder folder(standardFolders());
        PickerTable t(folder);
        FolderPickerPopover *popover = t.openFolder(0);
        QVERIFY(popover);
        // Focus arrives through the event loop, hence the retry. The cast is needed because the
        // comparison macro wants both sides to have the same type.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(popover->searchField()));
        QTRY_COMPARE(
            popover->listedTexts(),
            (QStringList{QStringLiteral("Family"), QStringLiteral("Family / Garden"), QStringLiteral("Travel"),
                         QStringLiteral("Travel / Japan"), QStringLiteral("Work"), QStringLiteral("Work / Meetings")}));
        // The agent row does not exist in review mode, while the Reset button exists but stays
        // hidden until the row has an edit. isVisibleTo asks about the button relative to the
        // popover, whatever the popover's own state on screen.
        QVERIFY(!popover->agentRow());
        QVERIFY(!popover->resetButton()->isVisibleTo(popover));
        // The mark needs the whole path to match: Travel / Japan has it, its parent Travel does
        // not.
        QVERIFY(popover->folderRows()[3]->isMarked());
        QVERIFY(!popover->folderRows()[2]->isMarked());
        TestSupport::saveScreenshot(popover, QStringLiteral("review-folder-popover-listing"));

        // Words match in any order, without regard to case and as parts of the path: "jap" is
        // found in Japan and "TRAVEL" in Travel. Plain Travel drops out because it lacks "jap".
        QTest::keyClicks(popover->searchField(), QStringLiteral("jap TRAVEL"));
        QCOMPARE(popover->listedTexts(), QStringList{QStringLiteral("Travel / Japan")});
        QVERIFY(popover->clearButton()->isVisibleTo(popover));
        TestSupport::saveScreenshot(popover, QStringLiteral("review-folder-popover-searching"));
        QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
        QCOMPARE(popover->searchField()->text(), QString());
        QCOMPARE(popover->listedTexts().size(), 6);
        // Messages are reported through listedTexts too, so a single entry does not by itself mean
        // that one folder matched.
        QTest::keyClicks(popover->searchField(), QStringLiteral("beach"));
        QCOMPARE(popover->listedTexts(), QStringList{QStringLiteral("No matching folders")});
        TestSupport::saveScreenshot(popover, QStringLiteral("review-folder-popover-no-match"));

        // The search is cleared first so that index 4 refers to Work in the full list again.
        QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
        QTest::mouseClick(popover->folderRows()[4], Qt::LeftButton);
        QTRY_VERIFY(!t.table->folderPopover());
        // The sheet keeps the edit under the operation's id, as a list of path components and not
        // as the joined text of the row.
        QCOMPARE(t.sheet->relativePathEdits().value(t.op(0).id), QStringList{QStringLiteral("Work")});

        // Opened again: fresh search, Reset on the edited row; Reset removes the edit.
        popover = t.openFolder(0);
        // The earlier pointer belongs to the popover that closed, so the test goes on with the
        // newly opened one.
        QVERIFY(popover);
        QTRY_COMPARE(popover->listedTexts().size(), 6);
        QCOMPARE(popover->searchField()->text(), QString());
        QVERIFY(popover->resetButton()->isVisibleTo(popover));
        QTest::mouseClick(popover->resetButton(), Qt::LeftButton);
        QTRY_VERIFY(!t.table->folderPopover());
        QVERIFY(!t.sheet->isFolderEdited(t.op(0).id));
    }

    void popoverWhileLoading()
    {
        SortedFolder folder(standardFolders());
        PickerTable t(folder);
        // Set before the first click, so the load that click starts cannot finish on its own.
        t.scan.held = true;
        // A bare click, because openFolder would wait for a popover that the held load keeps away.
        t.click(t.cell(1, Column::targetFolder).center());
        FolderPickerModel *picker = nullptr;
        // The macro evaluates its expression repeatedly, so the picker is looked up again on each
        // try, and the null check comes before isLoading().
        QTRY_VERIFY((picker = t.table->folderPicker(t.op(1).id)) && picker->isLoading());
        QVERIFY(!t.table->folderPopover());
        // A second opening while the load runs shows the popover at once.
        FolderPickerPopover *popover = t.openFolder(1);
        QVERIFY(popover);
        QCOMPARE(popover->listedTexts(), QStringList{QStringLiteral("Loading…")});
        TestSupport::saveScreenshot(popover, QStringLiteral("review-folder-popover-loading"));
        // The popover that is already open takes the result in place: its one loading entry
        // becomes the six folders without reopening.
        t.scan.open();
        QTRY_COMPARE(popover->listedTexts().size(), 6);
    }

    void popoverOfARemovedFolder()
    {
        // Held by pointer so the directory can be deleted in mid-test, after the table has taken
        // its bookmark.
        auto folder = std::make_unique<SortedFolder>(standardFolders());
        PickerTable t(*folder);
        folder.reset();
        // The edit gives Reset something to undo, which shows that it stays available even when no
        // folder can be listed.
        t.sheet->setRelativePathFor(t.op(2), {QStringLiteral("Work")});
        FolderPickerPopover *popover = t.openFolder(2);
        QVERIFY(popover);
        QTRY_COMPARE(popover->listedTexts(), QStringList{QStringLiteral("No folders found")});
        QVERIFY(popover->resetButton()->isVisibleTo(popover));
        TestSupport::saveScreenshot(popover, QStringLiteral("review-folder-popover-failed"));
    }

    void popoverInThePreview()
    {
        SortedFolder folder(standardFolders());
        PickerTable t(folder, SummaryViewMode::preview);
        FolderPickerPopover *popover = t.openFolder(0);
        QVERIFY(popover);
        QTRY_COMPARE(popover->listedTexts().size(), 6);
        // The agent row is kept apart from the listed folders, so the count above stays 6 with it
        // present. It is unmarked because this row already has a folder.
        QVERIFY(popover->agentRow());
        QCOMPARE(popover->agentRow()->text(), QStringLiteral("Let Zuli choose"));
        QVERIFY(!popover->agentRow()->isMarked());
        // The agent row stays while searching.
        QTest::keyClicks(popover->searchField(), QStringLiteral("nothing like it"));
        QVERIFY(popover->agentRow());
        QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
        TestSupport::saveScreenshot(popover, QStringLiteral("review-folder-popover-agent"));
        QTest::mouseClick(popover->agentRow(), Qt::LeftButton);
        QTRY_VERIFY(!t.table->folderPopover());
        // Choosing the agent is expressed as an empty path, and the cell text follows from that.
        QCOMPARE(t.sheet->relativePathFor(t.op(0)), QStringList());
        QCOMPARE(t.table->reviewModel()->look(0, Column::targetFolder).text, QStringLiteral("Let Zuli choose"));
    }

    // --- Tag picker ----------------------------------------------------------------------

    void tagPicker()
    {
        SortedFolder folder({QStringLiteral("Work")});
        QList<CategorizationOperation> ops = realisticOperations().mid(0, 3);
        // Row 0 mixes configured tags with "x", which the settings lack, and is out of order; row
        // 1 holds "a" twice; row 2 has none. Each case is used below.
        ops[0].tags = {QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("a")};
        ops[1].tags = {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("a")};
        ops[2].tags = {};
        PickerTable t(folder, SummaryViewMode::review, ops);
        t.f.settings.setTagsListCSV(QStringLiteral("a, b, c"));
        QCOMPARE(t.table->reviewModel()->look(0, Column::tags).text, QStringLiteral("a, b, x"));
        QCOMPARE(t.table->reviewModel()->look(2, Column::tags).text, QStringLiteral("(No tags)"));
        // The tooltip is the tags as they stand; none without tags.
        QCOMPARE(t.table->reviewModel()->look(0, Column::tags).tooltip, QStringLiteral("b, x, a"));
        QCOMPARE(t.table->reviewModel()->look(2, Column::tags).tooltip, QString());
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-tags-button"));

        // Every write through the binding, in order.
        QList<QStringList> writes;
        // The slot reads the sheet at every signal, so a short-lived intermediate value is
        // recorded as well as the final one. It reads row 0 whichever row changed.
        connect(t.sheet.get(), &CategorizeVideosSummary::tagEditsChanged, this,
                [&] { writes.append(t.sheet->tagsFor(t.op(0))); });
        TagPickerPopover *popup = t.openTags(0);
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QCOMPARE(popup->size(), QSize(280, 240));
        // There is one box for each configured tag a, b and c. The row's "x" gets no box, yet must
        // survive the edit.
        QCOMPARE(popup->checkBoxes().size(), 3);
        QVERIFY(popup->checkBoxes()[0]->isChecked() && popup->checkBoxes()[1]->isChecked());
        QVERIFY(!popup->checkBoxes()[2]->isChecked());
        TestSupport::saveScreenshot(popup, QStringLiteral("review-tags-popup"));
        // Taken just before the click, so that only lines logged by the click are compared.
        const int mark = ReviewTest::logMark();
        // Checking "c" writes twice: it is first appended, giving b, x, a, c, and the list is then
        // put in order as a, b, c, x. The log has a single line that goes from the old list
        // straight to the final one.
        popup->checkBoxes()[2]->click();
        const QStringList list = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("x")};
        QCOMPARE(writes,
                 (QList<QStringList>{
                     {QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("c")}, list}));
        QCOMPARE(t.sheet->tagsFor(t.op(0)), list);
        const QString id = t.op(0).id.toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(ReviewTest::logSince(mark, QStringList{QStringLiteral("[CategorizeVideosSummary]")}),
                 QStringList{QStringLiteral("[CategorizeVideosSummary] Tags changed for operation ") + id
                             + QStringLiteral(": [\"b\", \"x\", \"a\"] -> [\"a\", \"b\", \"c\", \"x\"]")});
        QVERIFY(popup->checkBoxes()[2]->isChecked());

        // Done closes and writes nothing.
        writes.clear();
        // Each box applies its change when clicked, so Done has nothing left to commit.
        QTest::mouseClick(popup->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!t.table->tagPopover());
        QVERIFY(writes.isEmpty());

        // Unchecking a tag held twice removes both.
        popup = t.openTags(1);
        QVERIFY(popup);
        // Box 0 is "a": a, c, a becomes c, where removing just the first match would leave c, a.
        popup->checkBoxes()[0]->click();
        QCOMPARE(t.sheet->tagsFor(t.op(1)), QStringList{QStringLiteral("c")});
        popup->close();
    }

    void tagPickerWithoutTags()
    {
        SortedFolder folder({QStringLiteral("Work")});
        PickerTable t(folder);
        // An empty setting yields no boxes at all, not one box with an empty name. The row's own
        // tag is still shown in the table although it is no longer configured.
        t.f.settings.setTagsListCSV(QString());
        TagPickerPopover *popup = t.openTags(0);
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(popup->checkBoxes().isEmpty());
        QCOMPARE(popup->emptyLabel()->text(), QStringLiteral("No tags configured in Settings"));
        QCOMPARE(t.table->reviewModel()->look(0, Column::tags).text, QStringLiteral("Green"));
        TestSupport::saveScreenshot(popup, QStringLiteral("review-tags-popup-none"));
        popup->close();
    }

    // --- Voice notes ------------------------------------------------------------------------

    // clang-format off
    void voicenoteTexts_data()
    {
        // Column names and types must match the QFETCH calls in voicenoteTexts, which Qt Test runs
        // once per row.
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tooltip");
        // Fractions are cut off, not rounded: 59.9 gives 0:59, not 1:00.
        QTest::newRow("under a second") << 0.4 << 59.9 << "[0:00] text" << "Click to play audio segment (0:59)";
        QTest::newRow("75.9 s") << 75.9 << 3600.0 << "[1:15] text" << "Click to play audio segment (1:00:00)";
        // A start time has no hours part: 3725 is 62 × 60 + 5, so 62:05. A duration does have one,
        // as the next row shows with 3661 becoming 1:01:01.
        QTest::newRow("3725 s") << 3725.0 << 12.7 << "[62:05] text" << "Click to play audio segment (0:12)";
        QTest::newRow("an hour") << 3600.0 << 3661.0 << "[60:00] text" << "Click to play audio segment (1:01:01)";
        QTest::newRow("negative") << -3.0 << -1.0 << "[0:00] text" << "Click to play audio segment (0:00)";
        // NaN and infinity have no integer value, and converting them is undefined in C++, so they
        // must end up as zero just as negative times do.
        QTest::newRow("not a number") << qQNaN() << qInf() << "[0:00] text" << "Click to play audio segment (0:00)";
    }
    // clang-format on

    void voicenoteTexts()
    {
        QFETCH(double, start);
        QFETCH(double, duration);
        QFETCH(QString, line);
        QFETCH(QString, tooltip);
        const VoicenoteData note{QUuid::createUuid(), QStringLiteral("text"), start, duration};
        QCOMPARE(VoicenoteDisplayCell::labelText(note), line);
        QCOMPARE(VoicenoteDisplayCell::tooltip(note), tooltip);
    }

    void voicenotePlayback()
    {
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        // Only the file's existence matters here, since the scripted player does not read it.
        TestSupport::writeFile(clip, QByteArray("not decoded by the scripted player"));
        std::shared_ptr<ScriptedVoicenotePlayer> player;
        // The factory stores each player it makes in the test's variable, so the test can drive
        // the latest one. The variable is declared before the manager and the manager before the
        // table, so each outlives what uses it.
        PlayVoicenoteAudioManager audio([&player](const QUrl &) {
            player = std::make_shared<ScriptedVoicenotePlayer>();
            return player;
        });
        QList<CategorizationOperation> ops = realisticOperations().mid(0, 3);
        ops[0].sourceURL = QUrl::fromLocalFile(clip);
        ops[0].voicenotes = {VoicenoteData{QUuid::createUuid(), QStringLiteral("zuli travel japan"), 1.2, 2.5},
                             VoicenoteData{QUuid::createUuid(), QStringLiteral("and tag it green"), 75.9, 3.0}};
        TableWindow t(SummaryViewMode::review, ops, QSize(700, 300), SheetExtras{&audio, {}});
        t.setColumns({Column::voicenote, Column::sourceFile});
        t.show();
        const QList<VoicenoteData> notes = t.table->reviewModel()->operationAt(0).voicenotes;
        // Rectangles are computed afresh at each call, so they match the current layout.
        const auto lines = [&](int row) {
            return t.table->reviewDelegate()->voicenoteLineRects(row, t.cell(row, Column::voicenote));
        };
        QCOMPARE(lines(0).size(), 2);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a line ending
        // at 19 and one starting at 24 have 4 pixels between them.
        QCOMPARE(lines(0)[1].top() - lines(0)[0].bottom() - 1, ReviewTableDelegate::kVoicenoteSpacing);
        const QColor blue = Theme::color(ThemeColor::blue);
        // Renders the viewport anew and counts blue pixels in row 0's note cell. The zero at rest
        // below shows that nothing else there is blue, so later counts can stand for the speaker
        // mark.
        const auto speakerPixels = [&] {
            return pixelsNear(t.viewport()->grab().toImage(), t.cell(0, Column::voicenote), blue);
        };
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-voicenotes-rest"));
        QCOMPARE(speakerPixels(), 0);

        t.hover(lines(0)[1].center());
        QCOMPARE(t.table->hoverTarget().kind, ReviewHitKind::voicenoteLine);
        QCOMPARE(t.table->hoverTarget().line, 1);
        QVERIFY(hasPointingHand(t.viewport()));
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-voicenotes-hovered"));

        // A click plays the note; the model announces it (so the table redraws
        // the cell) and the speaker shows.
        ReviewTableModel *model = t.table->reviewModel();
        const QModelIndex noteCell = model->index(0, model->sectionOf(Column::voicenote));
        // The spy has to exist before the click, or the change announcing the playback would be
        // missed.
        QSignalSpy redraws(model, &QAbstractItemModel::dataChanged);
        // Looks for a change that starts at this cell and names the playing role alone. A broader
        // change with other roles, or an empty role list, does not count.
        const auto announcedPlaying = [&] {
            for (const QList<QVariant> &change : std::as_const(redraws))
                if (change.at(0).toModelIndex() == noteCell
                    && change.at(2).value<QList<int>>() == QList<int>{ReviewTableModel::PlayingVoicenoteRole})
                    return true;
            return false;
        };
        // The role gives the index of the playing note within the cell, with -1 for none, so the
        // first note is 0.
        QCOMPARE(model->data(noteCell, ReviewTableModel::PlayingVoicenoteRole).toInt(), -1);
        t.click(lines(0)[0].center());
        QTRY_VERIFY(audio.isPlayingVoicenote(notes[0].id));
        QVERIFY(announcedPlaying());
        QCOMPARE(model->data(noteCell, ReviewTableModel::PlayingVoicenoteRole).toInt(), 0);
        QTRY_VERIFY(speakerPixels() > 5);
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-voicenotes-playing"));
        // A click on the other note moves it; a second click stops.
        t.click(lines(0)[1].center());
        // Starting the second note takes over from the first without a separate stop. Clicking the
        // note that is already playing stops it.
        QTRY_VERIFY(audio.isPlayingVoicenote(notes[1].id));
        t.click(lines(0)[1].center());
        QTRY_VERIFY(!audio.isPlaying());
        QTRY_COMPARE(speakerPixels(), 0);
        // The end of the segment clears it without a click.
        t.click(lines(0)[0].center());
        QTRY_VERIFY(audio.isPlayingVoicenote(notes[0].id));
        // The tick takes a position in the clip, not the time played: the note starts at 1.2 and
        // lasts 2.5, so its segment ends at 3.7.
        player->tick(1.2 + 2.5);
        QTRY_VERIFY(!audio.isPlaying());
        QTRY_COMPARE(speakerPixels(), 0);

        // A clip that is gone plays nothing and shows no mark.
        const VoicenoteData missing = t.table->reviewModel()->operationAt(1).voicenotes.first();
        t.click(lines(1)[0].center());
        // Something that must not happen cannot be waited for with a retry, which would pass at
        // once, so a fixed pause is used.
        QTest::qWait(50); // nothing follows: a playback would have started by now
        QVERIFY(!audio.isPlaying());
        QVERIFY(!audio.isPlayingVoicenote(missing.id));
    }

    void voicenoteCopy()
    {
        TableWindow t(SummaryViewMode::review, realisticOperations().mid(0, 3), QSize(700, 300));
        t.setColumns({Column::voicenote});
        t.show();
        // The arguments are the row and the note within it, both from 0. The caller owns the
        // returned menu.
        std::unique_ptr<QMenu> menu(t.table->voicenoteMenu(1, 1));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Copy"));
        // Known text is put in first, so the comparison below can succeed only if the action
        // really wrote to the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        menu->actions().first()->trigger();
        // The copied text is the whole displayed line, time included, not just the words of the
        // note.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[62:05] and tag it red"));
        QCOMPARE(t.sheet->toastMessage(), QStringLiteral("Copied to clipboard"));
        QVERIFY(t.sheet->showToast());
        // A row without notes has its placeholder and no menu.
        QCOMPARE(t.table->reviewModel()->look(2, Column::voicenote).text, QStringLiteral("No voice notes"));
        QVERIFY(!t.table->voicenoteMenu(2, 0));
    }
};

// Supplies a main that creates the application and runs the slots. The moc file is included after
// the class because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestReviewPickers)
#include "test_reviewpickers.moc"
