// The review table as a widget (offscreen): its model, columns and menu,
// widths, clicks that copy or reveal, the hover cursor, the striped rows and
// the background click that ends a name edit.

#include "ReviewTableFixture.h"

#include "foundation/LocalizationManager.h"
#include "review/ReviewColumns.h"
#include "ui/controls/Theme.h"
#include "ui/review/ReviewColumnsMenu.h"
#include "ui/review/ReviewTableContent.h"
#include "ui/review/ReviewTableDelegate.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace ReviewTableTest;

namespace {

// Runs the review table at two levels. With TableWindow, a real view sits on a sheet, mouse events
// go to its viewport, and the effects are read from the clipboard, the log, the cursor and grabbed
// pixels. With ModelAlone there is no view: the delegate paints one cell into an image from what
// the model answers. In both, columns, searches and edits are set on the sheet and reach the model
// through its signals, so signal spies must exist before the change they count. Column sets are
// given before the window is shown and cell positions are read.
QStringList columnKeys(const ReviewTableModel *model)
{
    QStringList keys;
    for (const Column c : model->columns())
        keys.append(ColumnVisibility::key(c));
    return keys;
}

// Rebuilds the menu before looking, so the action carries the sheet's present flags. Null means
// the column is not offered, which several tests check for. Fetch the action again after a change
// instead of keeping the pointer, since the next call rebuilds the menu.
QAction *menuItem(ReviewColumnsMenuButton &button, Column column)
{
    button.rebuildMenu();
    // A separator has no data, and an invalid QVariant reads as 0 with toInt(), so without the
    // first test it could pass for a column whose value is 0.
    for (QAction *action : button.columnsMenu()->actions())
        if (!action->isSeparator() && action->data().toInt() == int(column))
            return action;
    return nullptr;
}

// The table's model and delegate over a sheet, with no view at all: what the
// delegate paints can come from the model only.
struct ModelAlone
{
    // Members are destroyed in reverse order: the delegate and the tester go before the model they
    // were given, and the model before its sheet. Keep this order when adding a member.
    ReviewTest::SheetFixture f;
    std::unique_ptr<CategorizeVideosSummary> sheet;
    std::unique_ptr<ReviewTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<ReviewTableDelegate> delegate;

    // The settings and the flow state are in place before the sheet is built from them. The sheet
    // then gets its rows and columns before the model is made, so the model starts complete and
    // the tester checks it from its first state.
    explicit ModelAlone(std::initializer_list<Column> columns,
                        QList<CategorizationOperation> ops = realisticOperations())
    {
        f.settings.setFilenameTemplate(FilenameTemplateEnum::F);
        f.settings.setTagsListCSV(QStringLiteral("Red, Yellow, Green"));
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        sheet = std::make_unique<CategorizeVideosSummary>(f.inputs(SummaryViewMode::review, ops));
        sheet->updateOperations();
        // Starts from nothing shown instead of the default set, so only the flags listed by the
        // test are on.
        ColumnVisibility v = ColumnVisibility::noneShown();
        for (const Column c : columns)
            v.setShown(c, true);
        sheet->setColumnVisibility(v);
        model = std::make_unique<ReviewTableModel>(sheet.get());
        // In QtTest mode a broken model rule fails the running test instead of only being logged.
        // The tester repeats its checks at the model's signals for as long as it lives.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        delegate = std::make_unique<ReviewTableDelegate>(model.get());
    }

    // sectionOf gives -1 for a column that is not shown, so ask only for columns the model has.
    QModelIndex index(int row, Column column) const { return model->index(row, model->sectionOf(column)); }

    // One cell painted alone on a white image of `size`.
    QImage paint(const QModelIndex &cell, QSize size, QStyle::State state = {}) const
    {
        // The cell is placed at the image's origin, so rectangles worked out by the delegate for a
        // cell at (0, 0) are also image coordinates. The option carries no widget and no
        // mouse-over state unless the caller passes one, which leaves the model as the source of
        // any hover seen in the picture.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), size);
        option.palette = QApplication::palette();
        option.state = QStyle::State_Enabled | state;
        delegate->paint(&painter, option, cell);
        return image;
    }
};

// Counts the pixels whose red, green and blue each lie less than 24 from the colour: a difference
// of 23 counts, 24 does not. The margin takes in slightly blended edge pixels, and alpha is not
// looked at.
int pixelsLike(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    // The area is cut to the image, so callers may pass a rectangle grown past its edges. QRect's
    // bottom() and right() are the last pixels inside, hence the <=.
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                && qAbs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    return count;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Each test builds its own window or model, so no
// sheet state passes on, but the clipboard, the application font and the locale are shared by the
// whole process.
class TestReviewTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Later tests compare literal texts such as "May 3, 2024 12:15 PM", so the locale is set
        // before the first of them runs and the machine's own settings do not matter.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LocalizationManager::shared().installAsResolver();
    }

    // The model stays consistent through searches, column changes, edits and
    // recomputes; an edit redraws its own row only, a column change resets.
    void modelFollowsTheSheet()
    {
        TableWindow w;
        // Watches the view's own model through every step below. It is declared after the window
        // and so is destroyed before it.
        QAbstractItemModelTester tester(w.table->reviewModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ReviewTableModel *model = w.table->reviewModel();
        QCOMPARE(model->rowCount(), 6);

        // Both spies start after the first fill, so their counts begin at zero. Together they tell
        // a redraw from a reset, which would make the view drop its selection and current cell.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        const CategorizationOperation third = model->operationAt(2);
        // The edit must come out as one signal whose first and last index are both on row 2, with
        // no neighbouring row redrawn.
        w.sheet->setRelativePathFor(third, {QStringLiteral("Work")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model->data(model->index(2, model->sectionOf(Column::targetFolder))).toString(),
                 QStringLiteral("Work"));

        changed.clear();
        w.sheet->setTagsFor(model->operationAt(4), {QStringLiteral("Red")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 4);
        QCOMPARE(reset.count(), 0);

        // The search narrows the rows; clearing it brings them back.
        w.sheet->setActiveSearchText(QStringLiteral("kyoto"));
        // The count is a running total: the two edits added nothing, so the search makes it 1. The
        // one row left has no "kyoto" in its file name, so the match came from something else
        // about the clip.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->operationAt(0).sourceURL.fileName(), QStringLiteral("PXL_20240503_091705.mp4"));
        w.sheet->setActiveSearchText(QString());
        QCOMPARE(model->rowCount(), 6);

        w.setColumns({Column::creationDate, Column::tags});
        // The target folder appears although the call above does not name it, and it stands
        // between the two columns that were asked for.
        QCOMPARE(columnKeys(model),
                 (QStringList{QStringLiteral("showCreationDate"), QStringLiteral("showTargetFolder"),
                              QStringLiteral("showTags")}));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Created"));
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::AlignLeading | Qt::AlignVCenter);

        // A recompute with the same rows redraws them without a reset.
        const int resets = reset.count();
        w.sheet->updateOperations();
        QCOMPARE(reset.count(), resets);
    }

    // In preview mode the flags are not taken as they stand. Target name, tags and confidence are
    // switched on here and stay out, while voice note and target folder show without being asked
    // for.
    void previewForcesItsColumns()
    {
        TableWindow w(SummaryViewMode::preview);
        ColumnVisibility v = ColumnVisibility::noneShown();
        v.showTargetName = v.showTags = v.showConfidence = true;
        w.sheet->setColumnVisibility(v);
        QCOMPARE(columnKeys(w.table->reviewModel()),
                 (QStringList{QStringLiteral("showVoicenote"), QStringLiteral("showTargetFolder")}));

        // A preview sheet offers none of the four review items.
        ReviewColumnsMenuButton button(w.sheet.get());
        for (const Column c : {Column::voicenote, Column::targetName, Column::tags, Column::confidence})
            QVERIFY2(!menuItem(button, c), qPrintable(ColumnVisibility::key(c)));
        // The preview column is still offered, so the misses above are not just the result of an
        // empty menu.
        QVERIFY(menuItem(button, Column::preview));
    }

    // The flag alone does not bring the column. When no clip has a transcription, the model leaves
    // the column out, its section is -1, and the menu drops the item. The second window, with the
    // clips left as they were, shows the column for the same flag.
    void transcriptionNeedsOne()
    {
        QList<CategorizationOperation> ops = realisticOperations();
        for (CategorizationOperation &op : ops)
            op.transcription.clear();
        TableWindow w(SummaryViewMode::review, ops);
        w.setColumns({Column::transcription, Column::creationDate});
        QCOMPARE(w.table->reviewModel()->sectionOf(Column::transcription), -1);
        ReviewColumnsMenuButton button(w.sheet.get());
        QVERIFY(!menuItem(button, Column::transcription));
        // Voice note stays on offer: the empty transcriptions take away their own item only.
        QVERIFY(menuItem(button, Column::voicenote));

        TableWindow with;
        with.setColumns({Column::transcription});
        QVERIFY(with.table->reviewModel()->sectionOf(Column::transcription) >= 0);
    }

    // Goes the whole way round: the action changes the sheet's flag, the flag changes the model's
    // columns, and the rebuilt menu shows the new state. The second trigger has to undo all of it.
    void menuTogglesFlagAndColumn()
    {
        TableWindow w;
        w.setColumns({Column::sourceFile});
        ReviewColumnsMenuButton button(w.sheet.get());
        QCOMPARE(button.width(), ReviewColumnsMenuButton::kWidth);
        QCOMPARE(button.text(), QStringLiteral("Columns"));
        // Only the source file was asked for, so duration starts unchecked and the first trigger
        // switches it on.
        QAction *duration = menuItem(button, Column::duration);
        QVERIFY(duration && duration->isCheckable() && !duration->isChecked());
        duration->trigger();
        QVERIFY(w.sheet->columnVisibility().showDuration);
        QVERIFY(w.table->reviewModel()->sectionOf(Column::duration) >= 0);
        // Rebuilt at the next opening with the new state.
        QVERIFY(menuItem(button, Column::duration)->isChecked());
        menuItem(button, Column::duration)->trigger();
        QVERIFY(!w.sheet->columnVisibility().showDuration);
        QCOMPARE(w.table->reviewModel()->sectionOf(Column::duration), -1);
    }

    // A wide view is shared out: 500 pixels become 300 and 200. A narrow one stops at the minimum
    // widths: at 200 pixels the columns stay at 150 and 100, together 250, and the table scrolls
    // over the 50 that do not fit.
    void widthsFollowTheView()
    {
        TableWindow w(SummaryViewMode::review, realisticOperations(), QSize(500, 400));
        // A vertical bar could take some of the 500 pixels, and the exact widths below would no
        // longer add up.
        w.table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w.setColumns({Column::sourceFile});
        w.show(false);
        QCOMPARE(w.table->viewport()->width(), 500);
        QCOMPARE(w.table->columnWidth(0), 300); // target folder
        QCOMPARE(w.table->columnWidth(1), 200); // source file
        QVERIFY(!w.table->horizontalScrollBar()->isVisible());

        w.window.resize(200, 400);
        // The new size may reach the table only once events are handled, so this check runs the
        // event loop until the width is right. The plain check after it counts on both columns
        // being set by then.
        QTRY_COMPARE(w.table->columnWidth(0), 150);
        QCOMPARE(w.table->columnWidth(1), 100);
        QTRY_VERIFY(w.table->horizontalScrollBar()->isVisible());
        QCOMPARE(w.table->horizontalScrollBar()->maximum(), 250 - w.table->viewport()->width());
    }

    // Every header title fits its column, at the default font and a larger
    // one, however narrow the view: a minimum too small for its title grows.
    // clang-format off
    void headersAreNeverCut_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("larger font") << 1.4;
    }
    // clang-format on

    void headersAreNeverCut()
    {
        QFETCH(qreal, scale);
        const QFont original = QApplication::font();
        // A failed check returns from the function at once. The guard still puts the application
        // font back, so later tests do not run with the larger one.
        const auto restore = qScopeGuard([original] { QApplication::setFont(original); });
        QFont font = original;
        font.setPointSizeF(original.pointSizeF() * scale);
        // The font is changed before the window exists, so the column widths and the metrics below
        // are both worked out under it.
        QApplication::setFont(font);

        TableWindow w(SummaryViewMode::review, realisticOperations(), QSize(520, 360));
        ColumnVisibility all;
        for (const Column c : ColumnVisibility::allColumns())
            all.setShown(c, true);
        w.sheet->setColumnVisibility(all);
        w.show(false);
        const QFontMetricsF metrics(Theme::font(Theme::TextStyle::headline));
        ReviewTableModel *model = w.table->reviewModel();
        // Keeps the loop from passing on a handful of columns. More than 20 columns in a 520 pixel
        // window would get under 25 pixels each if shared evenly, so the widths have to come from
        // the minimums and the titles.
        QVERIFY(model->columnCount() > 20);
        for (int section = 0; section < model->columnCount(); ++section) {
            const QString title = model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
            // The title's width plus the padding on both sides, kept as a fraction: a column of
            // 100 pixels fails a title that needs 100.4.
            const double needed = metrics.horizontalAdvance(title) + 2 * ReviewTableDelegate::kCellPadding;
            QVERIFY2(
                w.table->columnWidth(section) >= needed,
                qPrintable(QStringLiteral("%1: %2 < %3").arg(title).arg(w.table->columnWidth(section)).arg(needed)));
            // A title can only widen a column. The column's own minimum holds even where the title
            // is short.
            QVERIFY(w.table->columnWidth(section) >= reviewColumnSpec(model->columnAt(section)).minWidth);
        }
        // Both runs would save under the same name, so only the default font makes the picture.
        // The bar goes to its maximum to bring the last columns into view.
        if (scale == 1.0) {
            w.table->horizontalScrollBar()->setValue(w.table->horizontalScrollBar()->maximum());
            TestSupport::saveScreenshot(&w.window, QStringLiteral("review-table-headers-right-end"));
        }
    }

    // The placeholder of an empty transcription starts where the copyable
    // transcription of the row above does.
    void noTranscriptionLinesUpWithCopyableText()
    {
        // Two rows are enough: row 0 with text, row 1 without. The filled one is also what keeps
        // the column shown, since it disappears when no clip has a transcription.
        QList<CategorizationOperation> ops = realisticOperations().mid(0, 2);
        ops[0].transcription = QStringLiteral("Walked up to the shrine");
        ops[1].transcription.clear();
        TableWindow w(SummaryViewMode::review, ops, QSize(600, 300));
        w.setColumns({Column::transcription});
        w.show(false);
        QCOMPARE(w.table->reviewModel()->rowCount(), 2);
        const QImage shot = w.viewport()->grab().toImage();
        // The first column of pixels with ink in a cell.
        const auto firstInk = [&shot](const QRect &cell) {
            // The background is taken from inside the same cell because the rows are striped and
            // the two cells differ. A pixel is ink when its lightness is more than 60 away: on a
            // background of 255 that means 194 or darker. The result is an x in the viewport, so
            // two rows of one column can be compared.
            const QColor background = shot.pixelColor(cell.left() + 1, cell.top() + 2);
            for (int x = cell.left() + 1; x < cell.right(); ++x) {
                for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (std::abs(c.lightness() - background.lightness()) > 60)
                        return x;
                }
            }
            return -1;
        };
        const int copyable = firstInk(w.cell(0, Column::transcription));
        const int placeholder = firstInk(w.cell(1, Column::transcription));
        // Two blank cells would both give -1 and seem to line up perfectly, so both must have ink
        // before they are compared.
        QVERIFY(copyable > 0 && placeholder > 0);
        // Two pixels of play allow for the different first letters, which do not begin at exactly
        // the same distance from their origin.
        QVERIFY2(std::abs(copyable - placeholder) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(copyable).arg(placeholder)));
        TestSupport::saveScreenshot(&w.window, QStringLiteral("review-table-no-transcription"));
    }

    // clang-format off
    void copyingCells_data()
    {
        QTest::addColumn<Column>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("copied");
        QTest::newRow("date") << Column::creationDate << 0 << "May 3, 2024 12:15 PM";
        QTest::newRow("transcription") << Column::transcription << 1
                                       << "we walked up to the shrine before the crowds came and the light was soft";
        QTest::newRow("gps") << Column::gpsLocation << 0 << "35.0116, 135.7681";
        // A clip without a position has a clickable cell too, and what is copied is the text it
        // shows.
        QTest::newRow("gps missing") << Column::gpsLocation << 1 << "N/A";
    }
    // clang-format on

    void copyingCells()
    {
        QFETCH(Column, column);
        QFETCH(int, row);
        QFETCH(QString, copied);
        TableWindow w;
        w.setColumns({Column::creationDate, Column::transcription, Column::gpsLocation});
        w.show();
        // The clipboard outlives each data row. A known text is put there first, so a click that
        // copies nothing cannot pass on what an earlier row left.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QSignalSpy toast(w.sheet.get(), &CategorizeVideosSummary::showToastChanged);
        w.click(w.centreOf(row, column));
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(w.sheet->toastMessage(), QStringLiteral("Copied to clipboard"));
        QVERIFY(w.sheet->showToast());
        // One click announces the toast once. The check after it separates this kind of cell from
        // the path cell, which also reveals the file.
        QCOMPARE(toast.count(), 1);
        QVERIFY(w.revealer->files.isEmpty());
    }

    void pathCellRevealsAndCopies()
    {
        TableWindow w;
        w.setColumns({Column::sourcePath});
        w.show();
        // The clip does not exist: it is revealed all the same, and the path copied.
        w.click(w.centreOf(3, Column::sourcePath));
        // The two results differ on purpose: the file itself is revealed, while the clipboard gets
        // only the folder that holds it, without the file name.
        QCOMPARE(
            w.revealer->files,
            QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/ana/Videos/Work/standup notes 2024-05-06.mov"))});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/home/ana/Videos/Work"));
        QVERIFY(w.sheet->showToast());
    }

    void sourceFileLinkOpensTheFile()
    {
        TableWindow w;
        w.setColumns({Column::sourceFile});
        w.show();
        // topRight() is the last pixel inside the cell, so the click lands 3 pixels in from the
        // corner. In a cell from x 300 to 499 that is x 496, well away from the centre used by the
        // other tests. Opening a file copies nothing, so no toast may appear.
        w.click(w.cell(0, Column::sourceFile).topRight() + QPoint(-3, 3));
        QCOMPARE(w.opened, QList<QUrl>{w.table->reviewModel()->operationAt(0).sourceURL});
        QVERIFY(!w.sheet->showToast());
    }

    void pointingHandOverClickableCells()
    {
        TableWindow w;
        w.setColumns({Column::creationDate, Column::sourcePath, Column::duration, Column::sourceFile});
        w.show();
        QVERIFY(!hasPointingHand(w.viewport()));
        w.hover(w.centreOf(0, Column::creationDate));
        QVERIFY(hasPointingHand(w.viewport()));
        QCOMPARE(w.table->hoverTarget().kind, ReviewHitKind::copyText);
        // Duration does nothing when clicked. It comes between two clickable cells here, so the
        // hand has to go and then return.
        w.hover(w.centreOf(0, Column::duration));
        QVERIFY(!hasPointingHand(w.viewport()));
        w.hover(w.centreOf(1, Column::sourcePath));
        QVERIFY(hasPointingHand(w.viewport()));
        w.hover(w.centreOf(2, Column::sourceFile));
        QVERIFY(hasPointingHand(w.viewport()));
        // Leaving the table removes it; nothing stays stuck.
        QEvent leave(QEvent::Leave);
        // The event goes straight to the viewport. Afterwards the target equals a default
        // ReviewHit, which is how the table says that nothing is hovered.
        QCoreApplication::sendEvent(w.viewport(), &leave);
        QVERIFY(!hasPointingHand(w.viewport()));
        QCOMPARE(w.table->hoverTarget(), ReviewHit());
        // A reset under the pointer clears it too.
        w.hover(w.centreOf(0, Column::creationDate));
        QVERIFY(hasPointingHand(w.viewport()));
        // No mouse event follows the search, so the reset itself has to drop the target. Its row
        // number could now belong to another clip or to none.
        w.sheet->setActiveSearchText(QStringLiteral("garden"));
        QVERIFY(!hasPointingHand(w.viewport()));
    }

    void rowsAreStriped()
    {
        TableWindow w;
        w.setColumns({Column::duration});
        w.show();
        const QImage image = w.viewport()->grab().toImage();
        const QPalette palette = w.table->palette();
        // If the palette had the same colour for both, the loop below would pass on a table
        // without stripes.
        QVERIFY(palette.color(QPalette::Base) != palette.color(QPalette::AlternateBase));
        for (int row = 0; row < 3; ++row) {
            // Inside the target folder cell, left of its text.
            const QPoint spot = w.cell(row, Column::targetFolder).topLeft() + QPoint(3, 3);
            // Even rows take Base and odd ones AlternateBase, so rows 0, 1 and 2 cover the change
            // and the change back.
            const QColor expected = palette.color(row % 2 == 0 ? QPalette::Base : QPalette::AlternateBase);
            QCOMPARE(image.pixelColor(spot).rgb(), expected.rgb());
        }
    }

    void rowsAreMeasuredAsTheyShow()
    {
        QList<CategorizationOperation> many;
        // Six clips repeated 300 times give 1800 rows, far more than a 600 pixel window can show.
        for (int i = 0; i < 300; ++i)
            many += realisticOperations();
        TableWindow w(SummaryViewMode::review, many, QSize(1000, 600));
        w.setColumns({Column::transcription, Column::voicenote});
        w.show(false);
        QCOMPARE(w.table->reviewModel()->rowCount(), 1800);
        // Only rows that come into view have their height worked out. The limit of 40 fits one
        // screen of rows and would be passed at once if all 1800 were measured up front.
        const int measured = w.table->measuredRowCount();
        QVERIFY2(measured > 0 && measured < 40, qPrintable(QString::number(measured)));
        // A wrapped transcription makes its row taller than a one-line row.
        QVERIFY(w.table->rowHeight(1) > w.table->rowHeight(2));
        // The jump brings new rows into view, so the count must grow. Staying below 120 shows that
        // a long scroll does not measure the rest of the table.
        w.table->verticalScrollBar()->setValue(w.table->verticalScrollBar()->value() + 3000);
        QVERIFY(w.table->measuredRowCount() > measured);
        QVERIFY(w.table->measuredRowCount() < 120);
    }

    void backgroundClickEndsTheEdit()
    {
        TableWindow w;
        w.setColumns({Column::duration});
        w.show();
        // The focused field plays the part of the open name editor: the click on the table has to
        // take the focus away from it. Focus depends on the window becoming active, so the next
        // check waits for it.
        w.otherField->setFocus();
        QTRY_VERIFY(w.otherField->hasFocus());
        w.sheet->setEditingOperationId(w.table->reviewModel()->operationAt(0).id);

        // Taken right before the click, so lines logged while setting up are not counted. logSince
        // then gives the lines from this point that carry the prefix.
        const int mark = ReviewTest::logMark();
        w.click(w.centreOf(1, Column::duration));
        QVERIFY(!w.otherField->hasFocus());
        QCOMPARE(ReviewTest::logSince(mark, QStringList{QStringLiteral("[CategorizeVideosSummary]")}),
                 (QStringList{QStringLiteral("[CategorizeVideosSummary] Table background tap - dismissing edit"),
                              QStringLiteral("[CategorizeVideosSummary] makeFirstResponder(nil) returned: true")}));

        // Below the last row too; nothing happens without an open edit.
        w.sheet->setEditingOperationId(std::nullopt);
        const int quiet = ReviewTest::logMark();
        w.click(QPoint(20, w.viewport()->height() - 5));
        QCOMPARE(ReviewTest::logSince(quiet, QStringList{QStringLiteral("[CategorizeVideosSummary]")}), QStringList());
    }

    void backgroundClickWithoutActiveWindow()
    {
        TableWindow w;
        w.setColumns({Column::duration});
        // The window is never shown, so the table is given a size by hand before centreOf asks
        // where the cell is.
        w.table->resize(800, 400);
        w.sheet->setEditingOperationId(w.table->reviewModel()->operationAt(0).id);
        // The test rests on this. With an active window the click could clear the focus and the
        // log would end with true, as in the test before.
        QVERIFY(!QApplication::activeWindow());
        const QPoint pos = w.centreOf(0, Column::duration);
        const int mark = ReviewTest::logMark();
        // Both events are built by hand and sent straight to the viewport. The buttons argument is
        // the state after the event: the left button for the press, none for the release.
        QMouseEvent press(QEvent::MouseButtonPress, pos, w.viewport()->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, w.viewport()->mapToGlobal(pos), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.viewport(), &press);
        QCoreApplication::sendEvent(w.viewport(), &release);
        QCOMPARE(ReviewTest::logSince(mark, QStringList{QStringLiteral("[CategorizeVideosSummary]")}).last(),
                 QStringLiteral("[CategorizeVideosSummary] makeFirstResponder(nil) returned: false"));
        // With no active window the focus cannot be given up, so the edit stays open instead of
        // being dropped without a trace.
        QVERIFY(w.sheet->editingOperationId());
    }

    // --- The delegate over the model alone ----------------------------------------------

    // The preview cell paints the poster the model gives, else the placeholder
    // with the spinner at the model's step; the spinner's step is announced
    // for the waiting rows asked for only, and a loaded poster for every row
    // of its clip.
    void delegatePaintsThePosterFromTheModel()
    {
        QList<CategorizationOperation> ops = realisticOperations();
        CategorizationOperation again = ops[0];
        // A second row for the same clip: the source URL is shared, while the new id lets rowOf
        // tell the two apart. This makes the seventh row.
        again.id = QUuid::createUuid();
        ops.append(again);
        ModelAlone m({Column::preview, Column::creationDate}, ops);
        ReviewTableModel &model = *m.model;
        QCOMPARE(model.rowCount(), 7);
        const int loadedRow = model.rowOf(ops[1].id);
        const int waitingRow = model.rowOf(ops[2].id);
        const QUrl loaded = ops[1].sourceURL;
        QImage poster(160, 90, QImage::Format_RGB32);
        poster.fill(Qt::magenta);
        // An empty result means the poster has not come yet. One clip has its poster and the other
        // rows wait, so both pictures can be painted from one model.
        model.setPosterSource([&](const QUrl &url) -> std::optional<QImage> {
            if (url == loaded)
                return poster;
            return std::nullopt;
        });
        // The height leaves room for the full preview and the padding above and below it. The
        // frame comes from the delegate's own functions, so the pixels are counted where it
        // paints.
        const QSize size(240, ReviewTableDelegate::kPreviewHeight + 2 * ReviewTableDelegate::kRowPadding);
        const QRect frame = ReviewTableDelegate::previewRect(ReviewTableDelegate::contentRect(QRect(QPoint(), size)));

        const QImage withPoster = m.paint(m.index(loadedRow, Column::preview), size);
        QCOMPARE(withPoster.pixelColor(frame.center()), QColor(Qt::magenta));
        // The poster has 160 x 90 = 14400 pixels. More magenta than that means it was enlarged to
        // fill the frame.
        QVERIFY(pixelsLike(withPoster, frame, Qt::magenta) > 160 * 90);
        // A row with a poster has no spinner step at all, not a step of 0, so the delegate has
        // nothing to turn.
        QVERIFY(!model.data(m.index(loadedRow, Column::preview), ReviewTableModel::PosterSpinnerPhaseRole).isValid());

        // The other rows wait for their poster: no magenta, and the spinner
        // turns with the step the model holds.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // The arguments are the step and the first and last row, both included. True means that at
        // least one row in that range still waits.
        QVERIFY(model.setPosterSpinnerPhase(0, 0, 6));
        const QImage first = m.paint(m.index(waitingRow, Column::preview), size);
        QCOMPARE(pixelsLike(first, frame, Qt::magenta), 0);
        QVERIFY(!model.data(m.index(waitingRow, Column::preview), ReviewTableModel::PosterRole).isValid());
        changes.clear();
        QVERIFY(model.setPosterSpinnerPhase(5, 0, 6));
        QCOMPARE(model.data(m.index(waitingRow, Column::preview), ReviewTableModel::PosterSpinnerPhaseRole).toInt(), 5);
        QVERIFY(m.paint(m.index(waitingRow, Column::preview), size) != first);
        QList<int> announced;
        for (const QList<QVariant> &change : std::as_const(changes)) {
            // Each signal covers one cell and names one role, so turning the spinner redraws no
            // other column.
            QCOMPARE(change.at(0).toModelIndex(), change.at(1).toModelIndex());
            QCOMPARE(change.at(0).toModelIndex().column(), model.sectionOf(Column::preview));
            QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{ReviewTableModel::PosterSpinnerPhaseRole});
            announced.append(change.at(0).toModelIndex().row());
        }
        // Six of the seven rows wait, and they are announced from top to bottom. With the loaded
        // clip on row 1 the list is 0, 2, 3, 4, 5, 6.
        QList<int> waiting{0, 1, 2, 3, 4, 5, 6};
        waiting.removeOne(loadedRow);
        QCOMPARE(announced, waiting);
        // Only the rows asked for (those in view).
        changes.clear();
        // The range holds only the row with a poster, so the call returns false and sends no
        // signal.
        QVERIFY(!model.setPosterSpinnerPhase(6, loadedRow, loadedRow));
        QCOMPARE(changes.size(), 0);

        // The rows of a clip whose poster came: one announcement spans them.
        const int twiceA = model.rowOf(ops[0].id);
        const int twiceB = model.rowOf(again.id);
        model.announcePoster(ops[0].sourceURL);
        QCOMPARE(changes.size(), 1);
        // The range goes from the upper of the two rows to the lower, with the rows between
        // included. For rows 0 and 6 it is one signal from 0 to 6. The order of the two is not
        // assumed, hence min and max.
        QCOMPARE(changes[0][0].toModelIndex(), m.index(std::min(twiceA, twiceB), Column::preview));
        QCOMPARE(changes[0][1].toModelIndex(), m.index(std::max(twiceA, twiceB), Column::preview));
        QVERIFY(changes[0][2].value<QList<int>>().contains(ReviewTableModel::PosterRole));
    }

    // clang-format off
    void delegatePaintsTheModelsHover_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("line");
        // A line of -1 is used where the hit is not tied to a line of the cell. A voice-note cell
        // can hold several notes, so its hit says which one, here the first.
        QTest::newRow("copyable text") << int(Column::creationDate) << int(ReviewHitKind::copyText) << -1;
        QTest::newRow("folder control") << int(Column::targetFolder) << int(ReviewHitKind::folderControl) << -1;
        QTest::newRow("tag button") << int(Column::tags) << int(ReviewHitKind::tagsButton) << -1;
        QTest::newRow("voice note") << int(Column::voicenote) << int(ReviewHitKind::voicenoteLine) << 0;
    }
    // clang-format on

    // The model's one hover changes the hovered cell's picture and no other
    // cell's, and leaves nothing behind once it moves on.
    void delegatePaintsTheModelsHover()
    {
        QFETCH(int, column);
        QFETCH(int, kind);
        QFETCH(int, line);
        const Column c = Column(column);
        ModelAlone m({Column::creationDate, Column::voicenote, Column::targetFolder, Column::tags});
        const QSize size(260, 64);
        const QImage rest0 = m.paint(m.index(0, c), size);
        const QImage rest1 = m.paint(m.index(1, c), size);
        const int section = m.model->sectionOf(c);

        m.model->setHover(ReviewHit{0, section, ReviewHitKind(kind), line});
        QVERIFY(m.paint(m.index(0, c), size) != rest0);
        QCOMPARE(m.paint(m.index(1, c), size), rest1);

        // Setting a new hit replaces the old one without clearing it first: row 0 must return to
        // exactly its resting picture while row 1 changes.
        m.model->setHover(ReviewHit{1, section, ReviewHitKind(kind), line});
        QCOMPARE(m.paint(m.index(0, c), size), rest0);
        QVERIFY(m.paint(m.index(1, c), size) != rest1);

        m.model->setHover(ReviewHit());
        QCOMPARE(m.paint(m.index(1, c), size), rest1);
    }

    // The focus frame follows the style option's focus; in a voice-note cell
    // it rings the note the model says the keyboard is on.
    void delegatePaintsTheFocusFromOptionAndModel()
    {
        QList<CategorizationOperation> ops = realisticOperations();
        ModelAlone m({Column::voicenote, Column::targetFolder}, ops);
        ReviewTableModel &model = *m.model;
        const QColor highlight = QApplication::palette().color(QPalette::Highlight);
        const QSize size(300, 90);
        const QRect whole(QPoint(), size);

        const QModelIndex folder = m.index(0, Column::targetFolder);
        // (The folder symbol is near the highlight's colour: count what the frame adds.)
        const int rest = pixelsLike(m.paint(folder, size), whole, highlight);
        QVERIFY(pixelsLike(m.paint(folder, size, QStyle::State_HasFocus), whole, highlight) - rest > 100);

        // Row 1 holds two notes.
        int row = -1;
        // The row is found by its number of notes, so it need not stay at a certain place. If no
        // row has two, the value stays -1 and the check below stops the test before it is used.
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.operationAt(r).voicenotes.size() == 2)
                row = r;
        QVERIFY(row >= 0);
        const QModelIndex notes = m.index(row, Column::voicenote);
        // The cell is given as the whole image, the same rectangle paint uses, so these line
        // rectangles can be laid over the picture directly.
        const QList<QRect> lines = m.delegate->voicenoteLineRects(row, whole);
        QCOMPARE(lines.size(), 2);
        const auto ringed = [&](int line) {
            const QImage image = m.paint(notes, size, QStyle::State_HasFocus);
            // Grows the line by 5 pixels at the sides and 4 above and below, then takes off what
            // lies inside the line. With 120 matching pixels in the larger area and 30 inside, 90
            // belong to the ring, and highlight-like colours within the line itself cancel out.
            return pixelsLike(image, lines[line].adjusted(-5, -4, 5, 4), highlight)
                - pixelsLike(image, lines[line], highlight);
        };
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(ringed(0) > 20);
        QCOMPARE(ringed(1), 0);

        model.setKeyboardLine(notes, 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex(), notes);
        QCOMPARE(changes[0][2].value<QList<int>>(), QList<int>{ReviewTableModel::KeyboardLineRole});
        QCOMPARE(model.data(notes, ReviewTableModel::KeyboardLineRole).toInt(), 1);
        // The line belongs to one cell. Any other cell asked for it answers 0.
        QCOMPARE(model.data(folder, ReviewTableModel::KeyboardLineRole).toInt(), 0);
        QCOMPARE(ringed(0), 0);
        QVERIFY(ringed(1) > 20);

        // Moving on redraws the cell left and the cell entered; a reset forgets it.
        changes.clear();
        model.setKeyboardLine(folder, 0);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0][0].toModelIndex(), notes);
        QCOMPARE(changes[1][0].toModelIndex(), folder);
        model.setKeyboardLine(notes, 1);
        m.sheet->setActiveSearchText(QStringLiteral("travel"));
        // The reset makes the old index unusable, so a new one is made from its row and column
        // numbers. If the search leaves no such row, the new index is invalid and the line must be
        // 0 all the same.
        QCOMPARE(model.keyboardLine(model.index(notes.row(), notes.column())), 0);
    }

    // --- Pictures ---------------------------------------------------------------------

    void pictures()
    {
        {
            // Each block below has its own scope, so one window is gone before the next is built.
            // Most of them check little and exist to save pictures.
            TableWindow w;
            ColumnVisibility v = ColumnVisibility::noneShown();
            for (const Column c : {Column::creationDate, Column::voicenote, Column::transcription, Column::duration,
                                   Column::camera, Column::gpsLocation, Column::targetFolder, Column::targetName,
                                   Column::tags, Column::confidence, Column::sourceFile})
                v.setShown(c, true);
            w.sheet->setColumnVisibility(v);
            // A folder with two levels on row 2, so the picture also shows a nested path.
            w.sheet->setRelativePathFor(w.table->reviewModel()->operationAt(2),
                                        {QStringLiteral("Family"), QStringLiteral("Garden")});
            w.window.resize(1400, 560);
            w.show();
            TestSupport::saveScreenshot(&w.window, QStringLiteral("review-table-realistic"));
            w.hover(w.centreOf(1, Column::transcription));
            TestSupport::saveScreenshot(&w.window, QStringLiteral("review-table-hover-copyable"));
        }
        {
            TableWindow w(SummaryViewMode::preview);
            w.setColumns({Column::preview, Column::creationDate, Column::sourceFile});
            w.window.resize(900, 700);
            w.show();
            TestSupport::saveScreenshot(&w.window, QStringLiteral("review-table-preview"));
        }
        {
            TableWindow w(SummaryViewMode::review, realisticOperations(), QSize(520, 360));
            ColumnVisibility all;
            for (const Column c : ColumnVisibility::allColumns())
                all.setShown(c, !(c == Column::preview));
            w.sheet->setColumnVisibility(all);
            w.show();
            // A scroll bar limits the value to its range, so 900 means at most the right end.
            w.table->horizontalScrollBar()->setValue(900);
            TestSupport::saveScreenshot(&w.window, QStringLiteral("review-table-narrow-scrolled"));
        }
        {
            // No clips at all: the table has to come up with its header and no rows.
            TableWindow w(SummaryViewMode::review, {});
            w.setColumns({Column::creationDate, Column::tags, Column::sourceFile});
            w.window.resize(700, 240);
            w.show();
            QCOMPARE(w.table->reviewModel()->rowCount(), 0);
            TestSupport::saveScreenshot(&w.window, QStringLiteral("review-table-no-rows"));
        }
        {
            TableWindow w;
            // Declared after the window, so the bar and the button it owns are destroyed while the
            // sheet they use still exists.
            QWidget bar;
            auto *layout = new QHBoxLayout(&bar);
            auto *button = new ReviewColumnsMenuButton(w.sheet.get(), &bar);
            layout->addWidget(button);
            layout->addStretch(1);
            bar.resize(400, 60);
            bar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&bar));
            button->rebuildMenu();
            // popup() returns at once, whereas exec() would wait for the menu to be closed and the
            // picture could never be taken. Because the menu is opened directly and not through
            // the button, it is rebuilt by hand first.
            button->columnsMenu()->popup(bar.mapToGlobal(QPoint(10, 50)));
            QVERIFY(QTest::qWaitForWindowExposed(button->columnsMenu()));
            TestSupport::saveScreenshot(button->columnsMenu(), QStringLiteral("review-columns-menu-open"));
            TestSupport::saveScreenshot(&bar, QStringLiteral("review-columns-menu-button"));
            // An open popup holds the mouse, so it is closed before the block ends.
            button->columnsMenu()->hide();
        }
    }

    void contentHoldsPanelsAboveTheTable()
    {
        TableWindow w;
        auto *line = new QLabel(QStringLiteral("Your videos will be copied and organized in Sorted"));
        auto *panel = new QLabel(QStringLiteral("Advanced settings"));
        ReviewTableContent content(w.sheet.get(), line, panel);
        content.tableView()->setThumbnailServices(w.media.services());
        content.resize(900, 500);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        // geometry() is relative to a widget's parent, so the comparison needs the labels and the
        // table to share one. bottom() is the last pixel row inside: a label ending at 29 over a
        // table starting at 30 passes, while one row of overlap fails.
        QVERIFY(line->geometry().bottom() < content.tableView()->geometry().top());
        QVERIFY(panel->geometry().bottom() < content.tableView()->geometry().top());
        QCOMPARE(content.tableView()->sheet(), w.sheet.get());
    }
};

// Creates the QApplication the widgets need and runs the slots. The class with Q_OBJECT is defined
// in a .cpp file, so the moc output has to be included after it, or its meta-object would be
// missing at link time.
QTEST_MAIN(TestReviewTable)
#include "test_reviewtable.moc"
