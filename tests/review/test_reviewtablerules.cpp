// The review table's rules without a screen: column widths, the columns menu,
// each cell's text and look, the folder and tag bindings with their log lines,
// the copy toast, the background click and the process-flow steps.

#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "review/ProcessFlow.h"
#include "review/ReviewCells.h"
#include "review/ReviewColumns.h"

#include <cmath>
#include <limits>

using namespace ReviewTest;

// Feeds hand-built operations and inputs to the table's functions for widths, menu entries, cell
// looks and process steps, and compares the values they return, so no table is drawn. The tests of
// bindings, toast and background click go through a sheet from SheetFixture instead; three of them
// take a log mark first and then read back the lines written since. Shared helpers build a fully
// described operation, a fixed set of cell inputs and small column sets. The metatype declarations
// let the custom types travel in the QVariant cells of Qt Test's data rows, where addColumn and
// QFETCH must name the same type.
Q_DECLARE_METATYPE(ReviewCellLook)
Q_DECLARE_METATYPE(ColumnVisibility::Column)
Q_DECLARE_METATYPE(ThemeColor)
Q_DECLARE_METATYPE(ReviewCellKind)
Q_DECLARE_METATYPE(CellFontWeight)
Q_DECLARE_METATYPE(ProcessFlowStep)

namespace {

using Column = ColumnVisibility::Column;

// Starts from noneShown() so that the default flags of a new ColumnVisibility can't add columns to
// a test's set. The order of the list has no effect, since it only sets flags; visibleColumns()
// puts them in the catalogue's order.
ColumnVisibility only(std::initializer_list<Column> columns)
{
    ColumnVisibility v = ColumnVisibility::noneShown();
    for (const Column c : columns)
        v.setShown(c, true);
    return v;
}

// Splits the menu into its columns and a divider count. A divider's place is lost here, so a test
// that cares where the dividers stand has to index the entries themselves. Only an entry that
// isn't a divider may have its column dereferenced.
QList<Column> menuColumns(const QList<ColumnsMenuEntry> &entries, int *dividers = nullptr)
{
    QList<Column> columns;
    int count = 0;
    for (const ColumnsMenuEntry &e : entries) {
        if (e.isDivider())
            ++count;
        else
            columns.append(*e.column);
    }
    if (dividers)
        *dividers = count;
    return columns;
}

// An operation with every metadata field known.
CategorizationOperation described(const QString &path)
{
    // The note starts at 75.9 seconds and its cell must read [1:15], so seconds are cut off and
    // not rounded; rounding would give 1:16. The creation date that cellTexts() expects isn't set
    // below, so it comes from operation().
    CategorizationOperation op = operation(path, {note(QStringLiteral("zuli this goes to travel"), 75.9)},
                                           {QStringLiteral("Travel"), QStringLiteral("Japan")}, QStringLiteral("kyoto"),
                                           {QStringLiteral("Red")}, 0.87f);
    // Just under an hour on purpose: cut to whole seconds it is 59:59, while rounding would turn
    // it into 1:00:00.
    op.duration = 3599.9;
    // Frame rate, bit rate and file size carry more decimals than their cells show: 29.97 becomes
    // 30.0, 12.04 becomes 12.0 and 12.34 becomes 12.3. Changing these numbers changes the expected
    // texts in cellTexts_data().
    op.frameRate = 29.97f;
    op.bitRate = 12.04f;
    op.aspectRatio = QStringLiteral("16:9");
    op.resolution = QStringLiteral("1920x1080");
    op.width = 1920;
    op.height = 1080;
    op.videoCodec = QStringLiteral("H.264");
    op.audioCodec = QStringLiteral("AAC");
    op.fileFormat = QStringLiteral("MP4");
    op.camera = QStringLiteral("Pixel 8");
    op.author = QStringLiteral("Ana");
    op.fileSizeMB = 12.34f;
    op.audioSampleRate = QStringLiteral("48000 Hz");
    op.audioChannels = QStringLiteral("2");
    op.colorSpace = QStringLiteral("BT.709");
    op.hdrFormat = QStringLiteral("SDR");
    op.gpsLocation = QStringLiteral("35.0116, 135.7681");
    op.software = QStringLiteral("Android 14");
    op.transcription = QStringLiteral("we walked to the temple");
    return op;
}

// The baseline has no edits, no text for an empty tag set and no agent option; a test that needs
// one sets it on its own copy. The order of availableTags matters, as the tags button sorts by it:
// Red comes before Green.
ReviewCellInputs inputs()
{
    ReviewCellInputs in;
    in.noTranscriptionText = QStringLiteral("No transcription");
    in.noVoicenoteText = QStringLiteral("No voice notes");
    in.agentText = QStringLiteral("Let Zuli choose");
    in.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    in.availableTags = {QStringLiteral("Red"), QStringLiteral("Green")};
    return in;
}

} // namespace

// Qt Test runs the slots in the order they are declared and calls a slot once for each row of the
// slot with the same name plus _data. No state is carried between tests, because each one that
// needs a sheet builds its own fixture.
class TestReviewTableRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. From then on a QLocale built without
    // arguments is US English, so expected texts with a decimal point or an English date don't
    // depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // --- Widths ------------------------------------------------------------------

    void catalogueAddsUpAndOrders()
    {
        // The catalogue must hold one entry for each column, and the sum of its minimum widths is
        // pinned. Adding a column or changing a minimum width therefore means updating the total
        // here on purpose.
        const QList<ReviewColumnSpec> &catalogue = reviewColumnCatalogue();
        QCOMPARE(catalogue.size(), ColumnVisibility::kColumnCount);
        int total = 0;
        for (const ReviewColumnSpec &spec : catalogue)
            total += spec.minWidth;
        QCOMPARE(total, 3100);
        // Each flag is set explicitly, so the total doesn't depend on which columns a new
        // ColumnVisibility shows by default.
        ColumnVisibility all;
        for (const Column c : ColumnVisibility::allColumns())
            all.setShown(c, true);
        QCOMPARE(CategorizeVideosSummary::calculateTotalMinWidth(all), 3100.0);
        // With nothing shown the sum is 0, not some fallback width. The fallback to one column is
        // the sheet's job, in effectiveColumnVisibility().
        QCOMPARE(calculateTotalMinWidth(ColumnVisibility::noneShown()), 0.0);
        // Preview third, source file last; two headers align unlike their cells.
        QCOMPARE(catalogue[2].column, Column::preview);
        QCOMPARE(catalogue.last().column, Column::sourceFile);
        QCOMPARE(reviewColumnSpec(Column::duration).headerAlignment, ColumnAlignment::leading);
        QCOMPARE(reviewColumnSpec(Column::duration).cellAlignment, ColumnAlignment::trailing);
        QCOMPARE(reviewColumnSpec(Column::confidence).headerAlignment, ColumnAlignment::center);
        QCOMPARE(reviewColumnSpec(Column::confidence).cellAlignment, ColumnAlignment::trailing);
        // The columns are passed in reverse, so the expected list proves that the catalogue
        // decides the order on screen and not the order in which flags were set.
        QCOMPARE(visibleColumns(only({Column::sourceFile, Column::preview, Column::creationDate})),
                 (QList<Column>{Column::creationDate, Column::preview, Column::sourceFile}));
    }

    // clang-format off
    void widths_data()
    {
        QTest::addColumn<ColumnVisibility>("visibility");
        QTest::addColumn<double>("viewport");
        QTest::addColumn<QList<int>>("widths");
        // Minimum widths of 150 and 100, 250 together. A viewport of 500 is shared in that ratio:
        // 500 * 150 / 250 = 300 and 500 * 100 / 250 = 200. At 250 or below, 0 included, the
        // columns keep their minimums, so a narrow viewport leaves the table wider than itself.
        const ColumnVisibility two = only({Column::targetFolder, Column::sourceFile});
        QTest::newRow("shared in proportion") << two << 500.0 << QList<int>{300, 200};
        QTest::newRow("exactly the total") << two << 250.0 << QList<int>{150, 100};
        QTest::newRow("narrower keeps minimums") << two << 120.0 << QList<int>{150, 100};
        QTest::newRow("no viewport yet") << two << 0.0 << QList<int>{150, 100};
        QTest::newRow("target folder alone fills") << only({Column::targetFolder}) << 640.0 << QList<int>{640};
        // Three columns of 150 + 140 + 100 in 1000: 384.6, 359.0, 256.4 round
        // at their edges, so the pixels still add up to 1000.
        QTest::newRow("rounded at the edges")
            << only({Column::targetFolder, Column::targetName, Column::sourceFile}) << 1000.0
            << QList<int>{385, 359, 256};
    }
    // clang-format on

    void widths()
    {
        QFETCH(ColumnVisibility, visibility);
        QFETCH(double, viewport);
        QFETCH(QList<int>, widths);
        // Whole pixels come from the rounded column edges. In the three-column row the right edges
        // lie at 384.6, 743.6 and 1000, which round to 385, 744 and 1000; the differences are 385,
        // 359 and 256, with no gap or overlap between neighbours.
        QCOMPARE(columnPixelWidths(visibility, viewport), widths);
        // The unrounded widths must fill the viewport or, when that is too narrow, add up to the
        // minimum total. qFuzzyCompare works relative to the size of the numbers and is no use
        // near 0; here the smallest expected sum is 250.
        const QList<double> exact = columnWidths(visibility, viewport);
        double sum = 0;
        for (double w : exact)
            sum += w;
        QVERIFY(qFuzzyCompare(sum, std::max(viewport, calculateTotalMinWidth(visibility))));
    }

    // The sheet accepts a visibility with every flag off, but effectiveColumnVisibility() replaces
    // it, so the table can't end up without columns. The one remaining column takes the full 900
    // pixels and stops shrinking at its minimum of 150 when only 100 are available.
    void allFlagsOffLeaveTheTargetFolder()
    {
        SheetFixture f;
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        auto sheet = f.sheet(SummaryViewMode::review);
        sheet->setColumnVisibility(ColumnVisibility::noneShown());
        const ColumnVisibility shown = sheet->effectiveColumnVisibility();
        QCOMPARE(visibleColumns(shown), QList<Column>{Column::targetFolder});
        QCOMPARE(columnPixelWidths(shown, 900), QList<int>{900});
        QCOMPARE(columnPixelWidths(shown, 100), QList<int>{150});
    }

    // --- Columns menu ----------------------------------------------------------------

    void menuInReview()
    {
        // The menu is 7 general columns, 18 metadata columns and 3 result columns, 28 in all, with
        // a divider between the groups. The target folder isn't offered, which fits its role as
        // the column that stays when all others are off.
        int dividers = 0;
        const QList<Column> columns = menuColumns(columnsMenuEntries(SummaryViewMode::review, true), &dividers);
        QCOMPARE(dividers, 2);
        QCOMPARE(columns.size(), 28);
        QVERIFY(!columns.contains(Column::targetFolder));
        QCOMPARE(columns.mid(0, 7),
                 (QList<Column>{Column::creationDate, Column::sourcePath, Column::sourceFile, Column::preview,
                                Column::voicenote, Column::transcription, Column::duration}));
        QCOMPARE(columns.mid(25), (QList<Column>{Column::targetName, Column::tags, Column::confidence}));
        // Dividers count as entries here, so positions shift against the column list: the first
        // divider is entry 7, frameRate is entry 8 although it is column 7, and after 18 metadata
        // columns the second divider is entry 26.
        const QList<ColumnsMenuEntry> entries = columnsMenuEntries(SummaryViewMode::review, true);
        QVERIFY(entries[7].isDivider());
        QCOMPARE(*entries[8].column, Column::frameRate);
        QVERIFY(entries[26].isDivider());
    }

    void menuLeavesOutWhatDoesNotApply()
    {
        // The preview drops the four columns for voice notes and results even though the second
        // argument is true. That argument governs the transcription column alone: passing false in
        // review removes it and leaves voicenote in place.
        const QList<Column> preview = menuColumns(columnsMenuEntries(SummaryViewMode::preview, true));
        // The column's key is the failure message, since all four share one check in a loop and
        // the line alone wouldn't tell which one was offered.
        for (const Column c : {Column::voicenote, Column::targetName, Column::tags, Column::confidence})
            QVERIFY2(!preview.contains(c), qPrintable(ColumnVisibility::key(c)));
        QVERIFY(preview.contains(Column::transcription));
        const QList<Column> noTranscript = menuColumns(columnsMenuEntries(SummaryViewMode::review, false));
        QVERIFY(!noTranscript.contains(Column::transcription));
        QVERIFY(noTranscript.contains(Column::voicenote));
    }

    // --- Cells -------------------------------------------------------------------------

    // clang-format off
    void cellTexts_data()
    {
        // All rows describe the same operation, /clips/2024/kyoto.mov from described(). An empty
        // tooltip is part of the expectation: most metadata cells have none, while confidence has
        // one with an extra decimal, 87.0% against 87% in the cell.
        QTest::addColumn<Column>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<ReviewCellKind>("kind");
        QTest::newRow("creation date") << Column::creationDate << "Jan 5, 2024 3:04 PM" << "Jan 5, 2024 3:04 PM"
                                       << ReviewCellKind::copyableText;
        QTest::newRow("source path") << Column::sourcePath << "/clips/2024" << "/clips/2024"
                                     << ReviewCellKind::clickablePath;
        QTest::newRow("voice note") << Column::voicenote << "[1:15] zuli this goes to travel" << ""
                                    << ReviewCellKind::voicenotes;
        QTest::newRow("transcription") << Column::transcription << "we walked to the temple"
                                       << "we walked to the temple" << ReviewCellKind::copyableText;
        QTest::newRow("59:59") << Column::duration << "59:59" << "59:59" << ReviewCellKind::plainText;
        QTest::newRow("frame rate 29.97") << Column::frameRate << "30.0" << "" << ReviewCellKind::plainText;
        QTest::newRow("bit rate") << Column::bitRate << "12.0" << "" << ReviewCellKind::plainText;
        QTest::newRow("file size 12.34") << Column::fileSize << "12.3" << "" << ReviewCellKind::plainText;
        QTest::newRow("width") << Column::width << "1920" << "" << ReviewCellKind::plainText;
        QTest::newRow("height") << Column::height << "1080" << "" << ReviewCellKind::plainText;
        QTest::newRow("aspect ratio") << Column::aspectRatio << "16:9" << "" << ReviewCellKind::plainText;
        QTest::newRow("camera") << Column::camera << "Pixel 8" << "" << ReviewCellKind::plainText;
        QTest::newRow("gps") << Column::gpsLocation << "35.0116, 135.7681" << "" << ReviewCellKind::copyableText;
        QTest::newRow("target folder") << Column::targetFolder << "Travel / Japan" << ""
                                       << ReviewCellKind::targetFolder;
        // The proposed name is stored as kyoto without an extension; the cell adds .mov from the
        // source path.
        QTest::newRow("target name") << Column::targetName << "kyoto.mov" << "kyoto.mov" << ReviewCellKind::targetName;
        QTest::newRow("tags") << Column::tags << "Red" << "Red" << ReviewCellKind::tags;
        QTest::newRow("confidence") << Column::confidence << "87%" << "Confidence: 87.0%" << ReviewCellKind::plainText;
        QTest::newRow("source file") << Column::sourceFile << "kyoto.mov" << "kyoto.mov"
                                     << ReviewCellKind::sourceFileLink;
    }
    // clang-format on

    void cellTexts()
    {
        QFETCH(Column, column);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QFETCH(ReviewCellKind, kind);
        const ReviewCellLook look =
            reviewCellLook(column, described(QStringLiteral("/clips/2024/kyoto.mov")), inputs());
        QCOMPARE(look.text, text);
        QCOMPARE(look.tooltip, tooltip);
        QCOMPARE(look.kind, kind);
        // Only these two kinds promise that a click copies what the cell shows, so copyText is
        // compared for them and left open for the others.
        if (kind == ReviewCellKind::copyableText || kind == ReviewCellKind::clickablePath)
            QCOMPARE(look.copyText, text);
    }

    // The tags cell's tooltip is the tags as they stand, joined by ", ",
    // while its button orders them as the settings do and names an empty set.
    // clang-format off
    void tagTooltips_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tooltip");
        // Settings order is Red, Green. The operation holds Green, Red, so the button reads Red,
        // Green while the tooltip keeps Green, Red. A tag the settings don't know, such as Old,
        // goes after the known ones on the button.
        QTest::newRow("own order") << QStringList{"Green", "Red"} << "Red, Green" << "Green, Red";
        QTest::newRow("none") << QStringList{} << "No tags" << "";
        QTest::newRow("unknown tag") << QStringList{"Old", "Red"} << "Red, Old" << "Old, Red";
    }
    // clang-format on

    void tagTooltips()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, title);
        QFETCH(QString, tooltip);
        CategorizationOperation op = operation(QStringLiteral("/c/a.mp4"), {}, {});
        op.tags = tags;
        ReviewCellInputs in = inputs();
        in.noTagsText = QStringLiteral("No tags");
        const ReviewCellLook look = reviewCellLook(Column::tags, op, in);
        QCOMPARE(look.text, title);
        QCOMPARE(look.tooltip, tooltip);
        // An edit counts over the proposal.
        in.tagEdit = QStringList{"Red"};
        QCOMPARE(reviewCellLook(Column::tags, op, in).tooltip, QStringLiteral("Red"));
    }

    // clang-format off
    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // One second decides the format: 3599 has no hour part and reads 59:59, 3600 reads
        // 1:00:00. Values that aren't finite have no whole seconds to split up and get the same
        // text as an unknown duration.
        QTest::newRow("59:59") << 3599.0 << "59:59";
        QTest::newRow("one hour") << 3600.0 << "1:00:00";
        QTest::newRow("75 s") << 75.0 << "1:15";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "none";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "none";
    }
    // clang-format on

    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        CategorizationOperation op = operation(QStringLiteral("/c/a.mp4"), {}, {});
        op.duration = seconds;
        const ReviewCellLook look = reviewCellLook(Column::duration, op, inputs());
        QCOMPARE(look.text, text);
        QCOMPARE(look.tooltip, text);
        // Style follows from the text: the placeholder is italic in the secondary colour, and a
        // real duration is upright in the primary one. Deriving both from the expected text keeps
        // them out of the data rows.
        QCOMPARE(look.italic, text == QLatin1String("none"));
        QCOMPARE(look.color, text == QLatin1String("none") ? ThemeColor::secondaryText : ThemeColor::primaryText);
    }

    void noMetadata()
    {
        // No notes, folder or metadata are given, so each column must find its own placeholder. An
        // unset number has to read N/A as well, and not 0.
        const CategorizationOperation bare = operation(QStringLiteral("/c/bare.mp4"), {}, {});
        for (const Column c :
             {Column::frameRate, Column::bitRate, Column::aspectRatio, Column::resolution, Column::width,
              Column::height, Column::videoCodec, Column::audioCodec, Column::fileFormat, Column::camera,
              Column::author, Column::fileSize, Column::audioSampleRate, Column::audioChannels, Column::colorSpace,
              Column::hdrFormat, Column::gpsLocation, Column::software})
            QCOMPARE(reviewCellLook(c, bare, inputs()).text, QStringLiteral("N/A"));
        // The GPS cell stays copyable without a position, and a click then copies the placeholder
        // N/A. The transcription and voice note cells behave differently: without content they
        // turn into plainText.
        const ReviewCellLook gps = reviewCellLook(Column::gpsLocation, bare, inputs());
        QCOMPARE(gps.kind, ReviewCellKind::copyableText);
        QCOMPARE(gps.copyText, QStringLiteral("N/A"));
        const ReviewCellLook duration = reviewCellLook(Column::duration, bare, inputs());
        QCOMPARE(duration.text, QStringLiteral("none"));
        QCOMPARE(duration.tooltip, QStringLiteral("none"));
        QVERIFY(duration.italic);
        const ReviewCellLook transcript = reviewCellLook(Column::transcription, bare, inputs());
        QCOMPARE(transcript.text, QStringLiteral("No transcription"));
        QCOMPARE(transcript.tooltip, QStringLiteral("No transcription"));
        QCOMPARE(transcript.kind, ReviewCellKind::plainText);
        QVERIFY(transcript.italic);
        const ReviewCellLook notes = reviewCellLook(Column::voicenote, bare, inputs());
        QCOMPARE(notes.text, QStringLiteral("No voice notes"));
        QCOMPARE(notes.kind, ReviewCellKind::plainText);
        QVERIFY(notes.italic);
    }

    // clang-format off
    void confidence_data()
    {
        QTest::addColumn<float>("confidence");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ThemeColor>("colour");
        QTest::addColumn<CellFontWeight>("weight");
        // The colour is chosen from the raw value and the text from the rounded one. 0.699 * 100
        // is 69.9, shown as 70%, yet the cell keeps the red of the lower range.
        QTest::newRow("0.699 rounds up, stays red") << 0.699f << "70%" << ThemeColor::red << CellFontWeight::semibold;
        QTest::newRow("0.5") << 0.5f << "50%" << ThemeColor::red << CellFontWeight::semibold;
        QTest::newRow("0.85 orange") << 0.85f << "85%" << ThemeColor::orange << CellFontWeight::semibold;
        QTest::newRow("0.876") << 0.876f << "88%" << ThemeColor::orange << CellFontWeight::semibold;
        QTest::newRow("0.95 primary") << 0.95f << "95%" << ThemeColor::primaryText << CellFontWeight::regular;
        // The lower bound of the normal range belongs to it. 0.9f is slightly below the double
        // 0.9, so comparing it with a double limit would make this cell orange; the limit has to
        // be compared as a float.
        QTest::newRow("0.9 primary") << 0.9f << "90%" << ThemeColor::primaryText << CellFontWeight::regular;
        // Confidence isn't clamped, so a value above one shows as it is, 120%.
        QTest::newRow("above one") << 1.2f << "120%" << ThemeColor::primaryText << CellFontWeight::regular;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << "N/A" << ThemeColor::primaryText
                                      << CellFontWeight::regular;
    }
    // clang-format on

    void confidence()
    {
        QFETCH(float, confidence);
        QFETCH(QString, text);
        QFETCH(ThemeColor, colour);
        QFETCH(CellFontWeight, weight);
        const ReviewCellLook look = confidenceLook(confidence);
        QCOMPARE(look.text, text);
        QCOMPARE(look.color, colour);
        QCOMPARE(look.weight, weight);
        // The tooltip has one decimal where the cell rounds to whole percents, so 0.699 reads
        // 69.9% there and 70% in the cell. The row that isn't a number has no percentage to format
        // and is left out.
        if (std::isfinite(confidence))
            QCOMPARE(look.tooltip, QString::asprintf("Confidence: %.1f%%", double(confidence * 100.0f)));
    }

    void editsShowInTheirCells()
    {
        const CategorizationOperation op = described(QStringLiteral("/clips/kyoto.mov"));
        // Edits go in through the inputs while the operation keeps its proposal, so each text
        // below shows that the edit wins. The name edit replaces only the base name, and the tag
        // edit x, Green, Red is sorted as Red, Green, x.
        ReviewCellInputs in = inputs();
        in.fileNameEdit = QStringLiteral("temple");
        in.relativePathEdit = QStringList{QStringLiteral("Family")};
        in.tagEdit = QStringList{QStringLiteral("x"), QStringLiteral("Green"), QStringLiteral("Red")};
        QCOMPARE(reviewCellLook(Column::targetName, op, in).text, QStringLiteral("temple.mov"));
        QCOMPARE(reviewCellLook(Column::targetFolder, op, in).text, QStringLiteral("Family"));
        QCOMPARE(reviewCellLook(Column::tags, op, in).text, QStringLiteral("Red, Green, x"));
        // An empty folder: the agent's choice in the preview, else none chosen.
        in.relativePathEdit = QStringList();
        QCOMPARE(reviewCellLook(Column::targetFolder, op, in).text, QStringLiteral("(Select folder)"));
        // The option matters only because the folder edit is an empty list. That is still an edit:
        // the cell doesn't fall back to the proposed Travel / Japan.
        in.showAskZuliOption = true;
        QCOMPARE(reviewCellLook(Column::targetFolder, op, in).text, QStringLiteral("Let Zuli choose"));
        QCOMPARE(agentFolderText(QStringLiteral("{agent-name}, {agent-name}!")), QStringLiteral("Zuli, Zuli!"));
    }

    // --- Bindings -----------------------------------------------------------------------

    void folderBindingStoresOnlyChanges()
    {
        // An edit is kept only while it differs from the proposal, and an empty folder counts as
        // different. setRelativePathFor() stores the value and folderChanged() writes the log
        // line, so each step calls both, as a user's choice would need.
        SheetFixture f;
        const CategorizationOperation op =
            operation(QStringLiteral("/in/a.mp4"), {}, {QStringLiteral("Travel"), QStringLiteral("Japan")});
        auto sheet = f.sheet(SummaryViewMode::review, {op});
        QSignalSpy edits(sheet.get(), &CategorizeVideosSummary::relativePathEditsChanged);

        // Taken after the sheet is built and before the first edit, so lines logged while setting
        // up stay out of the comparison.
        const int mark = logMark();
        sheet->setRelativePathFor(op, {QStringLiteral("Work")});
        sheet->folderChanged(op, {QStringLiteral("Work")});
        QVERIFY(sheet->isFolderEdited(op.id));
        QCOMPARE(sheet->relativePathFor(op), QStringList{QStringLiteral("Work")});
        sheet->setRelativePathFor(op, {});
        sheet->folderChanged(op, {});
        QCOMPARE(sheet->relativePathFor(op), QStringList());
        // The proposal chosen again removes the edit.
        sheet->setRelativePathFor(op, op.relativePath);
        sheet->folderChanged(op, op.relativePath);
        QVERIFY(!sheet->isFolderEdited(op.id));
        QCOMPARE(sheet->relativePathFor(op), op.relativePath);
        // One signal for each setRelativePathFor() call: storing Work, storing the empty folder
        // and removing the edit.
        QCOMPARE(edits.count(), 3);

        // The left side of the arrow is the proposal in all three lines, not the previous edit:
        // the second line starts from Travel/Japan although Work was chosen just before. An empty
        // folder leaves nothing after the arrow, so that line is the bare prefix.
        const QString prefix = QStringLiteral("[CategorizeVideosSummary] Folder changed for operation ")
            + op.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": Travel/Japan -> ");
        QCOMPARE(logSince(mark, QStringList{QStringLiteral("[CategorizeVideosSummary]")}),
                 (QStringList{prefix + QStringLiteral("Work"), prefix, prefix + QStringLiteral("Travel/Japan")}));
    }

    void tagBindingStoresOnlyChanges()
    {
        // Same rule as for folders: Red alone differs from the proposal and is stored, and
        // choosing Red and Blue again removes the edit. The log writes tags as a quoted list in
        // brackets, where folders are joined with slashes.
        SheetFixture f;
        const CategorizationOperation op =
            operation(QStringLiteral("/in/a.mp4"), {}, {}, QString(), {QStringLiteral("Red"), QStringLiteral("Blue")});
        auto sheet = f.sheet(SummaryViewMode::review, {op});
        const int mark = logMark();
        sheet->setTagsFor(op, {QStringLiteral("Red")});
        sheet->tagsChanged(op, {QStringLiteral("Red")});
        QVERIFY(sheet->areTagsEdited(op.id));
        QCOMPARE(sheet->tagsFor(op), QStringList{QStringLiteral("Red")});
        sheet->setTagsFor(op, op.tags);
        sheet->tagsChanged(op, op.tags);
        QVERIFY(!sheet->areTagsEdited(op.id));
        const QString prefix = QStringLiteral("[CategorizeVideosSummary] Tags changed for operation ")
            + op.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": [\"Red\", \"Blue\"] -> ");
        QCOMPARE(logSince(mark, QStringList{QStringLiteral("[CategorizeVideosSummary]")}),
                 (QStringList{prefix + QStringLiteral("[\"Red\"]"), prefix + QStringLiteral("[\"Red\", \"Blue\"]")}));
    }

    void copyRaisesTheToast()
    {
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::review);
        // Attached before the call so that it counts the change itself. The message and the flag
        // are both set when showCopiedToast() returns, without waiting for the event loop.
        QSignalSpy shown(sheet.get(), &CategorizeVideosSummary::showToastChanged);
        sheet->showCopiedToast();
        QCOMPARE(sheet->toastMessage(), QStringLiteral("Copied to clipboard"));
        QVERIFY(sheet->showToast());
        QCOMPARE(shown.count(), 1);
    }

    // clang-format off
    void backgroundTapLogsBothLines_data()
    {
        QTest::addColumn<bool>("resigned");
        QTest::newRow("a window gave up the focus") << true;
        QTest::newRow("no active window") << false;
    }
    // clang-format on

    void backgroundTapLogsBothLines()
    {
        QFETCH(bool, resigned);
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::review);
        int asked = 0;
        const int mark = logMark();
        // The caller supplies the step that gives up the focus, which lets this run without a
        // window. It must be called exactly once, and its result only changes the second log line;
        // the first is written in both cases.
        sheet->handleTableBackgroundTap([&] {
            ++asked;
            return resigned;
        });
        QCOMPARE(asked, 1);
        QCOMPARE(logSince(mark, QStringList{QStringLiteral("[CategorizeVideosSummary]")}),
                 (QStringList{QStringLiteral("[CategorizeVideosSummary] Table background tap - dismissing edit"),
                              QStringLiteral("[CategorizeVideosSummary] makeFirstResponder(nil) returned: ")
                                  + (resigned ? QStringLiteral("true") : QStringLiteral("false"))}));
    }

    // --- Process flow -------------------------------------------------------------------

    void flowStepsFromRaw()
    {
        // Raw values 0 to 4 map to the steps and back unchanged. Anything outside gives an empty
        // optional, checked right next to both ends and at the smallest int, so a caller must test
        // the result before using it.
        for (int raw = 0; raw <= 4; ++raw)
            QCOMPARE(int(*processFlowStepFromRaw(raw)), raw);
        for (const int raw : {-1, 5, 100, std::numeric_limits<int>::min()})
            QVERIFY(!processFlowStepFromRaw(raw));
        QCOMPARE(allProcessFlowSteps().size(), 5);
    }

    // clang-format off
    void flowStyles_data()
    {
        // A step before the current one is dimmed with its arrow, the current one is bold, and a
        // later one is plain. With review current that gives three times .dd, then B.. and finally
        // ..- for the last step, which has no arrow.
        QTest::addColumn<ProcessFlowStep>("current");
        // Per step: bold, label dimmed, arrow dimmed ('-' for none); then the symbol.
        QTest::addColumn<QString>("pattern");
        // The agent's symbol dims only once its step has passed, so it is false up to askAgent and
        // true for review and copyVideos.
        QTest::addColumn<bool>("symbolDimmed");
        QTest::newRow("transcribe") << ProcessFlowStep::transcribe << "B.. ... ... ... ..-" << false;
        QTest::newRow("preview") << ProcessFlowStep::preview << ".dd B.. ... ... ..-" << false;
        QTest::newRow("ask agent") << ProcessFlowStep::askAgent << ".dd .dd B.. ... ..-" << false;
        QTest::newRow("review") << ProcessFlowStep::review << ".dd .dd .dd B.. ..-" << true;
        QTest::newRow("copy videos") << ProcessFlowStep::copyVideos << ".dd .dd .dd .dd B.-" << true;
    }
    // clang-format on

    void flowStyles()
    {
        QFETCH(ProcessFlowStep, current);
        QFETCH(QString, pattern);
        QFETCH(bool, symbolDimmed);
        QStringList parts;
        int arrows = 0;
        for (const ProcessFlowStep step : allProcessFlowSteps()) {
            const ProcessFlowStepStyle s = processFlowStepStyle(step, current);
            arrows += s.hasArrow ? 1 : 0;
            // Three characters for a step, in the order bold, label, arrow. A missing arrow is
            // tested first, so its dimmed flag doesn't count and the last step always ends in a
            // dash.
            parts << QString(QLatin1Char(s.bold ? 'B' : '.')) + QLatin1Char(s.labelDimmed ? 'd' : '.')
                    + QLatin1Char(!s.hasArrow         ? '-'
                                      : s.arrowDimmed ? 'd'
                                                      : '.');
            QCOMPARE(s.hasSymbol, step == ProcessFlowStep::askAgent);
            if (s.hasSymbol)
                QCOMPARE(s.symbolDimmed, symbolDimmed);
        }
        QCOMPARE(parts.join(QLatin1Char(' ')), pattern);
        // Five steps have four arrows between them, whichever step is current.
        QCOMPARE(arrows, 4);
    }

    void flowLabels()
    {
        // Stands in for the localized strings. The agent's text holds the placeholder twice to
        // prove that each occurrence is replaced; other keys come back in angle brackets, which
        // shows which key was asked for.
        const auto lookup = [](const QString &key) {
            if (key == QLatin1String("categorize_videos.process.ask_agent"))
                return QStringLiteral("Ask {agent-name} ({agent-name})");
            return QStringLiteral("<") + key + QStringLiteral(">");
        };
        QCOMPARE(processFlowLabel(ProcessFlowStep::askAgent, lookup), QStringLiteral("Ask Zuli (Zuli)"));
        QCOMPARE(processFlowLabel(ProcessFlowStep::review, lookup),
                 QStringLiteral("<categorize_videos.process.review>"));
        // No bundle: the keys themselves.
        const auto identity = [](const QString &key) { return key; };
        QCOMPARE(processFlowLabel(ProcessFlowStep::askAgent, identity),
                 QStringLiteral("categorize_videos.process.ask_agent"));
        // Without a flow, or while it shows errors, no step is current. Of the running states,
        // asking the agent maps to askAgent and applying to copyVideos.
        QCOMPARE(processFlowStep(std::nullopt), std::optional<ProcessFlowStep>());
        QCOMPARE(processFlowStep(CategorizationFlowState::categorizing()), ProcessFlowStep::askAgent);
        QCOMPARE(processFlowStep(CategorizationFlowState::applying({})), ProcessFlowStep::copyVideos);
        QCOMPARE(processFlowStep(CategorizationFlowState::showingErrors({})), std::optional<ProcessFlowStep>());
    }
};

// Runs the tests under a QCoreApplication, so creating a widget in one of them would abort the
// program. The include after it is needed because a class with Q_OBJECT is defined in a .cpp file,
// and it has to come after the class.
QTEST_GUILESS_MAIN(TestReviewTableRules)
#include "test_reviewtablerules.moc"
