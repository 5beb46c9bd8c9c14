// The review table's column choice: the stored list of keys in the settings,
// read and written back, and the columns actually drawn.

#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "foundation/SettingsData.h"

using namespace ReviewTest;

namespace {

using Column = ColumnVisibility::Column;

// Builds the expected value from nothing shown, because a default-constructed ColumnVisibility
// already has five columns on and would add them to the result.
ColumnVisibility shown(std::initializer_list<Column> columns)
{
    ColumnVisibility v = ColumnVisibility::noneShown();
    for (Column c : columns)
        v.setShown(c, true);
    return v;
}

// Joins the keys into one string so that a failed comparison prints readable names. The order is
// that of the column table, not the order in which columns were turned on.
QString keysOf(const ColumnVisibility &v)
{
    return v.shownKeys().join(QLatin1Char(','));
}

} // namespace

// Most cases follow the same path: put JSON text in the fixture's settings, load it into a sheet,
// compare the held choice with the effective one, then save and read the text back. The held
// choice is what gets stored; the effective one is derived from it for drawing.
class TestColumnVisibility : public QObject
{
    Q_OBJECT

private slots:
    // One table gives every column its key and title key, in the table's order.
    void columnTable()
    {
        const QList<Column> &columns = ColumnVisibility::allColumns();
        QCOMPARE(columns.size(), ColumnVisibility::kColumnCount);
        QCOMPARE(ColumnVisibility::key(columns.first()), QStringLiteral("showCreationDate"));
        QCOMPARE(ColumnVisibility::key(Column::hdrFormat), QStringLiteral("showHDRFormat"));
        QCOMPARE(ColumnVisibility::key(Column::gpsLocation), QStringLiteral("showGPSLocation"));
        QCOMPARE(ColumnVisibility::key(columns.last()), QStringLiteral("showPreview"));
        QCOMPARE(ColumnVisibility::titleKey(Column::audioSampleRate),
                 QStringLiteral("categorize_summary.column.audio_sample_rate"));
        // The default-constructed choice is what a load falls back to when the stored text is
        // absent or unusable.
        QCOMPARE(ColumnVisibility().shownKeys(),
                 (QStringList{QStringLiteral("showSourceFile"), QStringLiteral("showVoicenote"),
                              QStringLiteral("showTargetFolder"), QStringLiteral("showTags"),
                              QStringLiteral("showPreview")}));
        // Each flag is its own: turning one on shows exactly its key.
        LocalizationManager::shared();
        // Checks that key and column map to each other both ways. A title that comes back equal to
        // its own key is treated as having no translation, and the key is printed on failure.
        for (Column c : columns) {
            ColumnVisibility v = ColumnVisibility::noneShown();
            v.setShown(c, true);
            QCOMPARE(v.shownKeys(), QStringList{ColumnVisibility::key(c)});
            QCOMPARE(ColumnVisibility::columnForKey(ColumnVisibility::key(c)), std::optional<Column>(c));
            QVERIFY2(localizedString(ColumnVisibility::titleKey(c)) != ColumnVisibility::titleKey(c),
                     qPrintable(ColumnVisibility::titleKey(c)));
        }
    }

    // clang-format off
    void load_data()
    {
        // Each row gives the stored text, the choice held after loading, the keys drawn in review
        // and in preview, the text saved back, and a fragment of the expected log line. An empty
        // fragment means that no column message may appear.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<ColumnVisibility>("loaded");
        QTest::addColumn<QString>("review");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("savedBack");
        QTest::addColumn<QString>("logged");

        using Text = std::optional<QString>;
        // Also the text saved back after a failed parse: the fallback replaces the unusable text
        // at the next save.
        const QString defaults = QStringLiteral(
            R"(["showSourceFile","showVoicenote","showTargetFolder","showTags","showPreview"])");
        // The default JSON of the settings differs from the default-constructed choice: it has
        // target name and confidence but no voicenote. Preview drops target name, tags and
        // confidence and adds voicenote, so five keys become three.
        QTest::newRow("fresh record")
            << Text(Settings::defaultColumnsJSON())
            << shown({Column::sourceFile, Column::targetFolder, Column::targetName, Column::tags, Column::confidence})
            << "showSourceFile,showTargetFolder,showTargetName,showTags,showConfidence"
            << "showSourceFile,showVoicenote,showTargetFolder"
            << R"(["showSourceFile","showTargetFolder","showTargetName","showTags","showConfidence"])" << QString();
        // A missing value is not an error: the defaults apply and nothing is logged.
        QTest::newRow("no text") << Text() << ColumnVisibility()
                                 << "showSourceFile,showVoicenote,showTargetFolder,showTags,showPreview"
                                 << "showSourceFile,showVoicenote,showTargetFolder,showPreview" << defaults
                                 << QString();
        // Both older keys turn on the single voicenote column, and the save writes only its
        // current key.
        QTest::newRow("legacy keys") << Text(R"(["showEndingVoicenote", "showStartingVoicenote"])")
                                     << shown({Column::voicenote}) << "showVoicenote,showTargetFolder"
                                     << "showVoicenote,showTargetFolder" << R"(["showVoicenote"])" << QString();
        // A key that is not recognised is logged and skipped without losing the rest of the list.
        // The repeated key sets the same flag twice, so it is saved once.
        QTest::newRow("unknown key") << Text(R"(["showTags","showBogus","showTags"])") << shown({Column::tags})
                                     << "showTargetFolder,showTags" << "showVoicenote,showTargetFolder"
                                     << R"(["showTags"])" << "Unknown column name in settings: showBogus";
        QTest::newRow("not JSON") << Text(QStringLiteral("[showTags")) << ColumnVisibility()
                                  << "showSourceFile,showVoicenote,showTargetFolder,showTags,showPreview"
                                  << "showSourceFile,showVoicenote,showTargetFolder,showPreview" << defaults
                                  << "Failed to parse column visibility JSON: ";
        // Valid JSON is not enough: a top-level value other than an array is handled like a parse
        // failure.
        QTest::newRow("an object") << Text(QStringLiteral(R"({"showTags": true})")) << ColumnVisibility()
                                   << "showSourceFile,showVoicenote,showTargetFolder,showTags,showPreview"
                                   << "showSourceFile,showVoicenote,showTargetFolder,showPreview" << defaults
                                   << "Failed to parse column visibility JSON: ";
        // One element that is not a string rejects the whole list, so the valid showTags before it
        // does not survive alone.
        QTest::newRow("a number in the array") << Text(QStringLiteral(R"(["showTags", 3])")) << ColumnVisibility()
                                               << "showSourceFile,showVoicenote,showTargetFolder,showTags,showPreview"
                                               << "showSourceFile,showVoicenote,showTargetFolder,showPreview"
                                               << defaults << "Failed to parse column visibility JSON: ";
        // An empty array is a real choice of no columns, unlike missing text, and is saved back as
        // such. The target folder is still drawn, and whitespace around the array is accepted.
        QTest::newRow("empty array") << Text(QStringLiteral(" [ ]\n")) << ColumnVisibility::noneShown()
                                     << "showTargetFolder" << "showVoicenote,showTargetFolder" << "[]" << QString();
        // Drawing adds the target folder in both modes and voicenote in preview, but neither
        // addition reaches the saved list. The added keys land at their table positions, which
        // puts camera between them.
        QTest::newRow("target folder left out") << Text(R"(["showCamera"])") << shown({Column::camera})
                                                << "showCamera,showTargetFolder"
                                                << "showVoicenote,showCamera,showTargetFolder"
                                                << R"(["showCamera"])" << QString();
    }
    // clang-format on

    // Loading, the columns drawn in each mode, and the list written back.
    void load()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(ColumnVisibility, loaded);
        QFETCH(QString, review);
        QFETCH(QString, preview);
        QFETCH(QString, savedBack);
        QFETCH(QString, logged);

        SheetFixture f;
        f.settings.setCategorizeVideoSummaryTableColumnsJSON(stored);
        auto sheet = f.sheet(SummaryViewMode::review);
        // Taken after the sheet is built, so that lines logged during construction are not counted
        // as coming from the load.
        const int mark = logMark();

        sheet->loadColumnVisibility();

        // The key strings are compared first for a readable failure; the full comparison then
        // checks the values themselves.
        QCOMPARE(keysOf(sheet->columnVisibility()), keysOf(loaded));
        QCOMPARE(sheet->columnVisibility(), loaded);
        QCOMPARE(keysOf(sheet->effectiveColumnVisibility()), review);
        // The sheet was created in review mode, yet the queue's flow state alone switches the
        // drawn columns, with no new load.
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::preview());
        QCOMPARE(keysOf(sheet->effectiveColumnVisibility()), preview);
        const QStringList lines = logSince(mark);
        if (logged.isEmpty()) {
            QVERIFY2(lines.filter(QStringLiteral("Failed to parse column")).isEmpty()
                         && lines.filter(QStringLiteral("Unknown column")).isEmpty(),
                     qPrintable(lines.join(u'\n')));
        } else {
            QCOMPARE(lines.filter(logged).size(), 1);
        }
        // The mark is a count of log entries, so it serves as the index of the first entry written
        // after it.
        const QList<LogEntry> entries = TestSupport::sharedLogEntries();
        for (qsizetype i = mark; i < entries.size(); ++i)
            if (entries[i].message.startsWith(QStringLiteral("Failed to parse")))
                QCOMPARE(entries[i].severity, LogSeverity::error);

        // Saved while the flow is still in preview, which shows that the held choice is written
        // and not the columns preview draws.
        sheet->saveColumnVisibility();
        QCOMPARE(f.settings.categorizeVideoSummaryTableColumnsJSON(), std::optional<QString>(savedBack));
    }

    // A load that changes nothing leaves the settings untouched.
    void loadingTheHeldValueChangesNothing()
    {
        SheetFixture f;
        f.settings.setCategorizeVideoSummaryTableColumnsJSON(std::nullopt);
        auto sheet = f.sheet(SummaryViewMode::review);
        // Created before the first load, so that a signal from loading the defaults over the same
        // held value would be counted.
        QSignalSpy changes(sheet.get(), &CategorizeVideosSummary::columnVisibilityChanged);
        sheet->loadColumnVisibility();
        QCOMPARE(changes.size(), 0);
        f.settings.setCategorizeVideoSummaryTableColumnsJSON(QStringLiteral(R"(["showTags"])"));
        sheet->loadColumnVisibility();
        QCOMPARE(changes.size(), 1);
    }

    // The stored transcription column survives the opening of a sheet whose
    // operations have no transcription yet (the load used to read it as off,
    // and the save that follows every load erased it). It shows only while
    // some operation has a transcription.
    void transcriptionColumnIsKept()
    {
        SheetFixture f;
        f.settings.setCategorizeVideoSummaryTableColumnsJSON(QStringLiteral(R"(["showTags","showTranscription"])"));
        CategorizationOperation spoken = operation(QStringLiteral("/clips/a.mp4"), {}, {QStringLiteral("Work")});
        spoken.transcription = QStringLiteral("hello there");
        auto sheet = f.sheet(SummaryViewMode::review, {spoken});

        // The operation passed in has a transcription, but the sheet does not report it until
        // updateOperations() runs. Until then the held flag is on while the effective one is off.
        sheet->loadColumnVisibility();
        QVERIFY(!sheet->hasAnyTranscription());
        QVERIFY(sheet->columnVisibility().showTranscription);
        QVERIFY(!sheet->effectiveColumnVisibility().showTranscription);
        sheet->saveColumnVisibility();
        // The stored text listed tags first; the save writes transcription first because keys
        // follow the table's order.
        QCOMPARE(f.settings.categorizeVideoSummaryTableColumnsJSON(),
                 std::optional<QString>(QStringLiteral(R"(["showTranscription","showTags"])")));

        // The spy starts after the load, so the single signal counted is the one caused by
        // updateOperations() making the column drawable.
        QSignalSpy effective(sheet.get(), &CategorizeVideosSummary::effectiveColumnVisibilityChanged);
        sheet->updateOperations();
        QVERIFY(sheet->hasAnyTranscription());
        QVERIFY(sheet->effectiveColumnVisibility().showTranscription);
        QCOMPARE(effective.size(), 1);

        // Turned off in the menu, it leaves the stored list.
        ColumnVisibility v = sheet->columnVisibility();
        // Edits a copy, so the sheet sees the change only through setColumnVisibility().
        v.showTranscription = false;
        sheet->setColumnVisibility(v);
        sheet->saveColumnVisibility();
        QCOMPARE(f.settings.categorizeVideoSummaryTableColumnsJSON(), std::optional<QString>(R"(["showTags"])"));
    }

    // The column choice is saved into the settings document itself.
    void saveReachesTheSettingsDocument()
    {
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::review);
        sheet->setColumnVisibility(shown({Column::duration, Column::camera}));
        sheet->saveColumnVisibility();
        // The settings save with a delay; without the flush, the model's JSON could still lack the
        // new columns when it is decoded below.
        f.settings.flushPendingSave();
        QCOMPARE(SettingsData::decode(f.settings.model()->settingsJSON().toUtf8()).categorizeVideoSummaryTableColumns,
                 (QStringList{QStringLiteral("showDuration"), QStringLiteral("showCamera")}));
    }
};

QTEST_GUILESS_MAIN(TestColumnVisibility)
#include "test_columnvisibility.moc"
