// The review sheet's search, its effective mode and busy flag, and the
// preview's question whether a clip still needs the agent.

#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "review/ReviewSearch.h"

#include <QTimeZone>

using namespace ReviewTest;

// QtTest handles the values of a data column by their meta type, so the optional is declared here,
// at global scope, before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(std::optional<CategorizationFlowState>)

namespace {

using Column = ColumnVisibility::Column;

// Starts from the default choice and changes just the columns named, in the order given. The rows
// below lean on the defaults: voice notes and tags are shown, the transcription is hidden.
ColumnVisibility withColumns(std::initializer_list<std::pair<Column, bool>> changes)
{
    ColumnVisibility v;
    for (const auto &[column, shown] : changes)
        v.setShown(column, shown);
    return v;
}

QStringList sourceFiles(const QList<CategorizationOperation> &ops)
{
    QStringList names;
    for (const CategorizationOperation &op : ops)
        names.append(op.sourceURL.fileName());
    return names;
}

} // namespace

// Works on two levels. The functions for duration, date and row text are called directly and their
// output is compared in full. Search, mode, busy flag and the question about the agent go through
// a real sheet, whose queue most of these tests put into a flow state.
class TestReviewSearch : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The row text and the date search expect "Jan 5, 2024 3:04 PM",
    // which would otherwise depend on the locale of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // clang-format off
    void durationText_data()
    {
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<double>() << "none";
        QTest::newRow("under a second") << std::optional<double>(0.4) << "0:00";
        QTest::newRow("fraction cut") << std::optional<double>(75.9) << "1:15";
        // The fraction is cut before the form is chosen: 3599.9 becomes 3599 and stays at 59:59,
        // where rounding to 3600 would switch to the form with hours.
        QTest::newRow("last minute of the hour") << std::optional<double>(3599.9) << "59:59";
        QTest::newRow("one hour") << std::optional<double>(3600) << "1:00:00";
        // 3725 is 3600 + 2 * 60 + 5. Once there are hours, the minutes get two digits as well:
        // 1:02:05, but 1:15 without hours.
        QTest::newRow("hours, minutes, seconds") << std::optional<double>(3725) << "1:02:05";
    }
    // clang-format on

    void durationText()
    {
        QFETCH(std::optional<double>, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }

    // Medium date: the locale's order, abbreviated month, no weekday.
    // clang-format off
    void mediumDate_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "Jan 5, 2024 3:04 PM";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "5. Jan. 2024 15:04";
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "5 Jan 2024 15:04";
    }
    // clang-format on

    void mediumDate()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // The nine seconds are there to be dropped; none of the expected texts has them. The
        // locale is passed in, so the default set in initTestCase plays no part.
        const QDateTime date(QDate(2024, 1, 5), QTime(15, 4, 9));
        QCOMPARE(mediumDateTimeText(date, locale), text);
    }

    // Every column's piece in table order, with the units of the numbers and
    // the blanks of absent texts; the preview column adds nothing.
    void rowTextOfEveryColumn()
    {
        CategorizationOperation op =
            operation(QStringLiteral("/clips/day one/beach.mp4"),
                      {note(QStringLiteral("Zuli, Beach")), note(QStringLiteral("the end"))},
                      {QStringLiteral("Holiday"), QStringLiteral("Sea")}, QStringLiteral("sunset"),
                      {QStringLiteral("Red"), QStringLiteral("Blue")});
        op.transcription = QStringLiteral("waves");
        // These numbers have more digits than the text keeps: 75.9 seconds become 1:15, 29.97
        // becomes 30.0 fps, 12.345 becomes 12.3 Mbps and the file size of 3.04 becomes 3.0 MB.
        op.duration = 75.9;
        op.frameRate = 29.97f;
        op.bitRate = 12.345f;
        op.aspectRatio = QStringLiteral("16:9");
        op.width = 1920;
        op.videoCodec = QStringLiteral("H.264");
        op.fileSizeMB = 3.04f;
        op.software = QStringLiteral("Camera App");
        // Some columns are hidden by default, so they are switched on in a loop. A new column
        // joins in through allColumns() and changes the expected text below if it adds a piece.
        ColumnVisibility all;
        for (Column c : ColumnVisibility::allColumns())
            all.setShown(c, true);

        // A piece ends with its own space even when it is empty, so a run of blanks stands for
        // texts this clip lacks, and the text ends with a space. The target name gets the
        // extension of the source file, and 80% is the folder confidence.
        QCOMPARE(reviewRowText(op, all, std::nullopt),
                 QStringLiteral("Jan 5, 2024 3:04 PM /clips/day one Zuli, Beach the end waves 1:15 Holiday/Sea "
                                "sunset.mp4 Red Blue 80% beach.mp4 30.0 fps 12.3 Mbps 16:9  1920 H.264     "
                                "3.0 MB      Camera App "));
        // The function follows the flags to the letter: with none set even the target folder is
        // left out, although the sheet's search finds it with its flag off.
        QCOMPARE(reviewRowText(op, ColumnVisibility::noneShown(), std::nullopt), QString());
        // A tag edit takes the place of the operation's tags.
        ColumnVisibility tagsOnly = ColumnVisibility::noneShown();
        tagsOnly.showTags = true;
        QCOMPARE(reviewRowText(op, tagsOnly, QStringList{QStringLiteral("Green")}), QStringLiteral("Green "));
        // An empty edit is still an edit: the tags are gone and just the space of the piece is
        // left. With std::nullopt the clip's own Red and Blue would be used.
        QCOMPARE(reviewRowText(op, tagsOnly, QStringList{}), QStringLiteral(" "));
    }

    // clang-format off
    void searchFilters_data()
    {
        QTest::addColumn<std::optional<CategorizationFlowState>>("flow");
        QTest::addColumn<ColumnVisibility>("columns");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");

        const auto review = std::optional<CategorizationFlowState>(CategorizationFlowState::review());
        const auto preview = std::optional<CategorizationFlowState>(CategorizationFlowState::preview());
        const QStringList all{QStringLiteral("beach.mp4"), QStringLiteral("standup.mp4"), QStringLiteral("ball.mov")};

        QTest::newRow("blanks only") << review << ColumnVisibility() << "   " << all;
        QTest::newRow("blanks and a tab") << review << ColumnVisibility() << " \t  " << all;
        // The text is split into words, and each may match in a different column: "holiday" in the
        // folder, "beach" in the notes or the file name.
        QTest::newRow("words in two columns, any case")
            << review << ColumnVisibility() << "holiday  beach" << QStringList{QStringLiteral("beach.mp4")};
        QTest::newRow("upper-case search") << review << ColumnVisibility() << "MEETING"
                                           << QStringList{QStringLiteral("standup.mp4")};
        // Both words occur, but not in the same clip: "holiday" is the folder of beach.mp4,
        // "meeting" is in the notes of standup.mp4.
        QTest::newRow("every word must match") << review << ColumnVisibility() << "holiday meeting" << QStringList();
        // Among the three clips "waves" occurs in a transcription and nowhere else, so the result
        // depends on that column alone. The next row finds it by switching the column on.
        QTest::newRow("only in the hidden transcription")
            << review << ColumnVisibility() << "waves" << QStringList();
        QTest::newRow("transcription shown") << review << withColumns({{Column::transcription, true}}) << "waves"
                                             << QStringList{QStringLiteral("beach.mp4")};
        QTest::newRow("target name in review") << review << withColumns({{Column::targetName, true}}) << "sunset"
                                               << QStringList{QStringLiteral("beach.mp4")};
        // "sunset" occurs in the target name alone, and the flag is on as in the row before. The
        // result is empty because of the mode, not because of the user's choice.
        QTest::newRow("target name not in preview")
            << preview << withColumns({{Column::targetName, true}}) << "sunset" << QStringList();
        // The flag is off here and in the next row, so the mode decides: preview searches the
        // notes regardless, review obeys the flag.
        QTest::newRow("voice notes in preview whatever the flag")
            << preview << withColumns({{Column::voicenote, false}}) << "meeting"
            << QStringList{QStringLiteral("standup.mp4")};
        QTest::newRow("voice notes hidden in review")
            << review << withColumns({{Column::voicenote, false}}) << "meeting" << QStringList();
        QTest::newRow("tags not in preview") << preview << ColumnVisibility() << "red" << QStringList();
        QTest::newRow("source file") << review << ColumnVisibility() << "ball.mov"
                                     << QStringList{QStringLiteral("ball.mov")};
        QTest::newRow("creation date in the locale's medium style")
            << review << withColumns({{Column::creationDate, true}}) << "jan 5, 2024" << all;
        // ball.mov has neither notes nor a folder of its own. It is found because finalizing gave
        // it Work, the folder of the clip before it.
        QTest::newRow("target folder always searched")
            << review << withColumns({{Column::targetFolder, false}}) << "work"
            << QStringList{QStringLiteral("standup.mp4"), QStringLiteral("ball.mov")};
    }
    // clang-format on

    // The sheet's filter over finalized operations: a clip with notes about
    // the Beach in Holiday, a meeting in Work, and a clip without notes that
    // takes the folder of the one before it.
    void searchFilters()
    {
        QFETCH(std::optional<CategorizationFlowState>, flow);
        QFETCH(ColumnVisibility, columns);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);

        SheetFixture f;
        f.settings.setFilenameTemplate(FilenameTemplateEnum::F);
        CategorizationOperation beach =
            operation(QStringLiteral("/clips/beach.mp4"), {note(QStringLiteral("Zuli, the Beach at noon"))},
                      {QStringLiteral("Holiday")}, QStringLiteral("sunset"), {QStringLiteral("Red")});
        beach.transcription = QStringLiteral("waves crashing");
        const CategorizationOperation standup = operation(
            QStringLiteral("/clips/standup.mp4"), {note(QStringLiteral("meeting notes"))}, {QStringLiteral("Work")});
        const CategorizationOperation ball = operation(QStringLiteral("/clips/ball.mov"), {}, {});
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, flow);
        // The order of the list matters: ball takes over the folder of the clip just before it, so
        // standup has to stand there.
        auto sheet = f.sheet(SummaryViewMode::review, {beach, standup, ball});
        // The filter works on the finalized operations, and there are none until a recompute has
        // run.
        sheet->updateOperations();
        sheet->setColumnVisibility(columns);

        sheet->setActiveSearchText(search);
        QCOMPARE(sourceFiles(sheet->filteredOperations()), shown);
    }

    // Tag edits are searched instead of the clip's tags; name and folder
    // edits are not searched at all.
    void editsInTheSearch()
    {
        SheetFixture f;
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        const CategorizationOperation op = operation(QStringLiteral("/clips/beach.mp4"), {note(QStringLiteral("x"))},
                                                     {QStringLiteral("Holiday")}, QString(), {QStringLiteral("Green")});
        auto sheet = f.sheet(SummaryViewMode::review, {op});
        sheet->updateOperations();
        ColumnVisibility columns;
        // Switched on so that a miss on "zebra" means that name edits are not searched, and not
        // merely that the column is hidden.
        columns.showTargetName = true;
        sheet->setColumnVisibility(columns);
        sheet->setTagEdits({{op.id, {QStringLiteral("Purple")}}});
        sheet->setFileNameEdits({{op.id, QStringLiteral("zebra")}});
        sheet->setRelativePathEdits({{op.id, {QStringLiteral("Zoo")}}});

        const auto matches = [&sheet](const QString &text) {
            sheet->setActiveSearchText(text);
            return sheet->filteredOperations().size() == 1;
        };
        QVERIFY(matches(QStringLiteral("purple")));
        QVERIFY(!matches(QStringLiteral("green")));
        QVERIFY(!matches(QStringLiteral("zebra")));
        QVERIFY(!matches(QStringLiteral("zoo")));
        // The proposed folder is still found although the user has moved the clip to Zoo, the
        // counterpart to the miss on "zoo".
        QVERIFY(matches(QStringLiteral("holiday")));
        QVERIFY(matches(QString()));
    }

    // clang-format off
    void effectiveModeAndBusy_data()
    {
        QTest::addColumn<std::optional<CategorizationFlowState>>("flow");
        QTest::addColumn<SummaryViewMode>("input");
        QTest::addColumn<SummaryViewMode>("mode");
        QTest::addColumn<bool>("busy");
        const SummaryViewMode P = SummaryViewMode::preview;
        const SummaryViewMode R = SummaryViewMode::review;
        using S = CategorizationFlowState;
        const auto state = [](const S &s) { return std::optional<S>(s); };
        QTest::newRow("none, preview input") << std::optional<S>() << P << P << false;
        QTest::newRow("none, review input") << std::optional<S>() << R << R << false;
        // In this row and the five below it the input is the opposite of the expected mode, so the
        // result can come from the flow state alone.
        QTest::newRow("transcribing") << state(S::transcribing({1, 3, QStringLiteral("a.mp4"), {}})) << R << P << true;
        QTest::newRow("preview") << state(S::preview()) << R << P << false;
        QTest::newRow("categorizing") << state(S::categorizing()) << R << P << true;
        QTest::newRow("applying") << state(S::applying({1, 3, {}, {}})) << P << R << true;
        // Busy goes with the states in which work is running: transcribing, categorizing and
        // applying. Showing errors is not one of them, though it shares the review mode with
        // applying.
        QTest::newRow("showing errors") << state(S::showingErrors({QStringLiteral("failed")})) << P << R << false;
        QTest::newRow("review") << state(S::review()) << P << R << false;
    }
    // clang-format on

    void effectiveModeAndBusy()
    {
        QFETCH(std::optional<CategorizationFlowState>, flow);
        QFETCH(SummaryViewMode, input);
        QFETCH(SummaryViewMode, mode);
        QFETCH(bool, busy);
        SheetFixture f;
        auto sheet = f.sheet(input);
        // The flow changes after the sheet was built, so mode and busy flag have to follow the
        // queue and must not be fixed at construction.
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, flow);
        QCOMPARE(sheet->effectiveMode(), mode);
        QCOMPARE(sheet->isBusy(), busy);
        QCOMPARE(sheet->property("effectiveMode").value<SummaryViewMode>(), mode);
    }

    // The views hear of a change of the derived values.
    void derivedValuesAnnounceChanges()
    {
        SheetFixture f;
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue,
                                                                CategorizationFlowState::transcribing({1, 2, {}, {}}));
        auto sheet = f.sheet(SummaryViewMode::preview);
        QSignalSpy mode(sheet.get(), &CategorizeVideosSummary::effectiveModeChanged);
        QSignalSpy busy(sheet.get(), &CategorizeVideosSummary::isBusyChanged);
        QSignalSpy columns(sheet.get(), &CategorizeVideosSummary::effectiveColumnVisibilityChanged);

        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::preview());
        // Transcribing already counted as preview, so the end of the work changes the busy flag
        // and leaves the mode alone: no change, no signal.
        QCOMPARE(mode.size(), 0);
        QCOMPARE(busy.size(), 1);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        QCOMPARE(mode.size(), 1);
        QCOMPARE(columns.size(), 1); // tags come back in review
        QCOMPARE(busy.size(), 1);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue,
                                                                CategorizationFlowState::applying({1, 2, {}, {}}));
        QCOMPARE(busy.size(), 2);
        // Applying stays in the review mode and just turns the busy flag on again.
        QCOMPARE(mode.size(), 1);
    }

    // clang-format off
    void needsTheAgent_data()
    {
        QTest::addColumn<bool>("withNotes");
        QTest::addColumn<QStringList>("ownFolder");
        // The optional keeps two cases apart: no edit, where the clip's own folder counts, and an
        // empty edit, where the user has taken the folder away.
        QTest::addColumn<std::optional<QStringList>>("folderEdit");
        QTest::addColumn<bool>("needs");
        using Edit = std::optional<QStringList>;
        const QStringList travel{QStringLiteral("Travel")};
        QTest::newRow("notes, no folder") << true << QStringList() << Edit() << true;
        QTest::newRow("notes, folder edit") << true << QStringList() << Edit(travel) << false;
        QTest::newRow("notes, empty folder edit") << true << QStringList() << Edit(QStringList()) << true;
        QTest::newRow("notes, own folder") << true << travel << Edit() << false;
        // The edit counts before the clip's own folder: Travel is still in the operation, yet the
        // agent is needed.
        QTest::newRow("notes, own folder taken away") << true << travel << Edit(QStringList()) << true;
        // Without notes the answer is no even when there is no folder; such a clip gets its folder
        // from the no-voicenote policy when the list is finalized.
        QTest::newRow("no notes, no folder") << false << QStringList() << Edit() << false;
    }
    // clang-format on

    void needsTheAgent()
    {
        QFETCH(bool, withNotes);
        QFETCH(QStringList, ownFolder);
        QFETCH(std::optional<QStringList>, folderEdit);
        QFETCH(bool, needs);
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::preview);
        const CategorizationOperation op = operation(
            QStringLiteral("/clips/a.mp4"),
            withNotes ? QList<VoicenoteData>{note(QStringLiteral("Zuli"))} : QList<VoicenoteData>{}, ownFolder);
        // Set just for the rows that have an edit. Storing an empty one for the others would turn
        // "no edit" into "folder taken away".
        if (folderEdit)
            sheet->setRelativePathEdits({{op.id, *folderEdit}});
        QCOMPARE(sheet->operationNeedsAICategorization(op), needs);
    }
};

QTEST_GUILESS_MAIN(TestReviewSearch)
#include "test_reviewsearch.moc"
