// The sheet's proposals, finalized again from the queue's unfinished list
// under the settings of the moment (or the value just changed).

#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "categorization/CategorizationFinalize.h"

using namespace ReviewTest;

namespace {

// Keeps the list order, so a whole list of folders can be compared with the expected ones in one
// step.
QList<QStringList> foldersOf(const QList<CategorizationOperation> &ops)
{
    QList<QStringList> folders;
    for (const CategorizationOperation &op : ops)
        folders.append(op.relativePath);
    return folders;
}

// The agent's unfinished answer for four clips: one without notes first
// (it keeps its own folder), two with notes, one without.
struct Review
{
    // Declared first because members are destroyed in reverse order: the sheet goes before the
    // fixture whose queue and settings it was made with.
    SheetFixture f;
    QList<CategorizationOperation> original;
    QList<CategorizationOperation> pendingInQueue;
    std::unique_ptr<CategorizeVideosSummary> sheet;

    // Gives the queue two versions of the same four clips and the sheet a different list of its
    // own, so a result tells which list it came from: undated names belong to the original list,
    // names that carry a date already to the pending one, and the single name "other" to the
    // sheet.
    Review()
    {
        original = {
            operation(QStringLiteral("/in/first.mp4"), {}, {QStringLiteral("Own")}, QStringLiteral("first")),
            operation(QStringLiteral("/in/beach.mp4"), {note(QStringLiteral("Zuli, the beach"))},
                      {QStringLiteral("Travel"), QStringLiteral("Beach")}, QStringLiteral("beach day"), {}, 0.7f),
            operation(QStringLiteral("/in/walk.mp4"), {}, {}, QStringLiteral("walk")),
            operation(QStringLiteral("/in/desk.mp4"), {note(QStringLiteral("Zuli, work"))}, {QStringLiteral("Work")},
                      QStringLiteral("desk notes"), {}, 0.6f),
        };
        // Moved to another day, so the dated name of this clip comes out wrong if the date of a
        // neighbour is used for it.
        original[2].createDate = original[2].createDate.addDays(1);
        f.settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        VideoQueueManagerTestAccess::setOriginalCategorizationOperations(*f.queue, original);
        // What the queue finalized when the agent answered: never the source.
        pendingInQueue =
            finalizeCategorizationOperations(original, NoVoicenotePolicyEnum::ReusePrecedingCategorization,
                                             QStringLiteral("Unsorted"), true, FilenameTemplateEnum::YYMMDD_F);
        // This list was finalized with the short template while the settings hold YYMMDD_HHMMSS_F.
        // If the sheet took it as its source, each name would come out with two dates, the long
        // one applied on top of the short one.
        VideoQueueManagerTestAccess::setPendingCategorizationOperations(*f.queue, pendingInQueue);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        sheet = f.sheet(SummaryViewMode::review, {operation(QStringLiteral("/in/other.mp4"), {}, {})});
    }

    // Builds the expected name from the original's date and undated name, so it holds at most one
    // date, whatever the sheet went through before. The index must lie within the original list, 0
    // to 3.
    QString templated(int i, FilenameTemplateEnum t = FilenameTemplateEnum::YYMMDD_HHMMSS_F) const
    {
        return formattedName(t, original[i].createDate, original[i].fileName);
    }
};

} // namespace

// Each test builds its own fixture and drives the sheet by a direct updateOperations call, by a
// change of a setting or by a change of the flow state. Values left out of a call are filled in
// from the settings, so a test can mix both.
class TestReviewRecompute : public QObject
{
    Q_OBJECT

private slots:
    // Back and forth between templates gives the same names as before,
    // never a second date; the ids stay, and the queue's lists are only read.
    void templateChangesNeverStackDates()
    {
        Review r;
        r.sheet->updateOperations();
        const QStringList first = fileNames(r.sheet->operations());
        QCOMPARE(first, (QStringList{r.templated(0), r.templated(1), r.templated(2), r.templated(3)}));

        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::F});
        QCOMPARE(fileNames(r.sheet->operations()), fileNames(r.original));
        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::YYMMDD_HHMMSS_F});
        // Equal to the first round because each call starts again from the queue's undated list
        // and not from the sheet's last result.
        QCOMPARE(fileNames(r.sheet->operations()), first);
        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::YYMMDD_F});
        QCOMPARE(r.sheet->operations()[1].fileName, r.templated(1, FilenameTemplateEnum::YYMMDD_F));

        // The edits are keyed by these ids; a recompute that made new ones would cut the user's
        // edits off from their clips.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(r.sheet->operations()[i].id, r.original[i].id);
        QCOMPARE(r.f.queue->originalCategorizationOperations(), std::optional(r.original));
        QCOMPARE(r.f.queue->pendingCategorizationOperations(), std::optional(r.pendingInQueue));
        // The override is used for this call only; the settings are untouched.
        QCOMPARE(r.f.settings.filenameTemplate(), FilenameTemplateEnum::YYMMDD_HHMMSS_F);
    }

    void renamingOffAndOn()
    {
        Review r;
        r.sheet->updateOperations({.renameSortedFiles = false});
        // Without renaming, the name is the base name of the source file: the agent's "beach day"
        // gives way to "beach" and "desk notes" to "desk". For the other two clips both names are
        // the same.
        QCOMPARE(fileNames(r.sheet->operations()),
                 (QStringList{QStringLiteral("first"), QStringLiteral("beach"), QStringLiteral("walk"),
                              QStringLiteral("desk")}));
        // Now the setting says off and the call says on, the reverse of the step before. The call
        // wins, and the template, which is not passed, still comes from the settings.
        r.f.settings.setRenameSortedFiles(false);
        r.sheet->updateOperations({.renameSortedFiles = true});
        QCOMPARE(r.sheet->operations()[3].fileName, r.templated(3));
    }

    // clang-format off
    void noVoicenotePolicies_data()
    {
        QTest::addColumn<NoVoicenotePolicyEnum>("policy");
        // Empty means that the row passes its policy in the call and leaves the subfolder to the
        // settings. Otherwise the row passes the subfolder and the policy is taken from the
        // settings.
        QTest::addColumn<QString>("unsorted");
        QTest::addColumn<QList<QStringList>>("folders");
        QTest::addColumn<QList<float>>("confidences");
        const QStringList beach{QStringLiteral("Travel"), QStringLiteral("Beach")};
        const QStringList work{QStringLiteral("Work")};
        // The third clip takes folder and confidence together from the clip before it,
        // Travel/Beach with 0.7. The first has no clip before it and keeps Own with its own 0.8.
        QTest::newRow("reuse preceding")
            << NoVoicenotePolicyEnum::ReusePrecedingCategorization << QString()
            << QList<QStringList>{{QStringLiteral("Own")}, beach, beach, work} << QList<float>{0.8f, 0.7f, 0.7f, 0.6f};
        // Here the first clip's own folder gives way as well: both clips without notes go to
        // Unsorted with confidence 1.0, while those with notes keep what the agent said.
        QTest::newRow("unsorted subfolder")
            << NoVoicenotePolicyEnum::CopyToUnsortedSubfolder << QString()
            << QList<QStringList>{{QStringLiteral("Unsorted")}, beach, {QStringLiteral("Unsorted")}, work}
            << QList<float>{1.0f, 0.7f, 1.0f, 0.6f};
        // The slash splits the value: "Misc/Later" becomes the two path parts Misc and Later, not
        // one folder name with a slash in it.
        QTest::newRow("unsorted subfolder renamed")
            << NoVoicenotePolicyEnum::CopyToUnsortedSubfolder << QStringLiteral("Misc/Later")
            << QList<QStringList>{{QStringLiteral("Misc"), QStringLiteral("Later")}, beach,
                                  {QStringLiteral("Misc"), QStringLiteral("Later")}, work}
            << QList<float>{1.0f, 0.7f, 1.0f, 0.6f};
    }
    // clang-format on

    // The policy or the unsorted subfolder just changed: the folders of the
    // clips without notes follow at once.
    void noVoicenotePolicies()
    {
        QFETCH(NoVoicenotePolicyEnum, policy);
        QFETCH(QString, unsorted);
        QFETCH(QList<QStringList>, folders);
        QFETCH(QList<float>, confidences);
        Review r;
        r.sheet->updateOperations();
        if (unsorted.isEmpty()) {
            r.sheet->updateOperations({.noVoicenotePolicy = policy});
        } else {
            // The policy must be in the settings before the call, because the call names just the
            // subfolder. The setter alone already makes the sheet recompute, at that point still
            // with Unsorted.
            r.f.settings.setNoVoicenotePolicy(policy);
            r.sheet->updateOperations({.unsortedSubfolder = unsorted});
        }
        QCOMPARE(foldersOf(r.sheet->operations()), folders);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(r.sheet->operations()[i].folderConfidence, confidences[i]);
    }

    // The user's edits live apart from the proposals and survive every recompute.
    void editsSurviveARecompute()
    {
        Review r;
        r.sheet->updateOperations();
        const QUuid id = r.original[1].id;
        r.sheet->setEditingOperationId(id);
        r.sheet->setEditingText(QStringLiteral("my beach"));
        QVERIFY(r.sheet->commitPendingEdit());
        r.sheet->setRelativePathEdits({{id, {QStringLiteral("Work")}}});
        r.sheet->setTagEdits({{id, {QStringLiteral("Red")}}});

        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::F});

        QCOMPARE(r.sheet->fileNameEdits(), (FileNameEdits{{id, QStringLiteral("my beach")}}));
        QCOMPARE(r.sheet->relativePathEdits(), (PathEdits{{id, {QStringLiteral("Work")}}}));
        QCOMPARE(r.sheet->tagEdits(), (PathEdits{{id, {QStringLiteral("Red")}}}));
        QCOMPARE(r.sheet->operations()[1].id, id);
        // The proposal still has the agent's name and not "my beach". Edits are kept beside the
        // operations and not written into them, so a recompute has nothing of the user's to
        // overwrite.
        QCOMPARE(r.sheet->operations()[1].fileName, QStringLiteral("beach day"));
    }

    // Where the proposals come from when the first choice is missing.
    void sourceFallbacks()
    {
        Review r;
        VideoQueueManagerTestAccess::setOriginalCategorizationOperations(*r.f.queue, std::nullopt);
        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::YYMMDD_F});
        // The already finalized list serves as it is (its names already
        // carry their date): the template is applied once more.
        QCOMPARE(r.sheet->operations().size(), 4);
        // Two dates are expected here: the pending name has its YYMMDD part already, and YYMMDD_F
        // adds the same part again. With the original list in place this does not happen, as
        // templateChangesNeverStackDates shows.
        QCOMPARE(r.sheet->operations()[1].fileName,
                 formattedName(FilenameTemplateEnum::YYMMDD_F, r.original[1].createDate, r.pendingInQueue[1].fileName));

        VideoQueueManagerTestAccess::setPendingCategorizationOperations(*r.f.queue, std::nullopt);
        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::F});
        QCOMPARE(fileNames(r.sheet->operations()), QStringList{QStringLiteral("other")});

        // In preview: the queue's preview list, else the sheet's own list.
        const QList<CategorizationOperation> preview{operation(QStringLiteral("/in/p.mp4"), {}, {})};
        VideoQueueManagerTestAccess::setPendingPreviewOperations(*r.f.queue, preview);
        // The sheet was made with review as its input mode. The flow state overrules that, so from
        // here on the preview list is the first choice.
        VideoQueueManagerTestAccess::setCategorizationFlowState(*r.f.queue, CategorizationFlowState::preview());
        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::F});
        QCOMPARE(fileNames(r.sheet->operations()), QStringList{QStringLiteral("p")});
        VideoQueueManagerTestAccess::setPendingPreviewOperations(*r.f.queue, std::nullopt);
        r.sheet->updateOperations({.filenameTemplate = FilenameTemplateEnum::F});
        QCOMPARE(fileNames(r.sheet->operations()), QStringList{QStringLiteral("other")});
    }

    // The sheet follows the four settings on its own, whoever changes them:
    // each change recomputes with the new value and writes its line; a
    // repeat of the value seen last is no change and recomputes nothing.
    void settingsChangesRecompute()
    {
        Review r;
        r.sheet->updateOperations();
        QSignalSpy recomputes(r.sheet.get(), &CategorizeVideosSummary::operationsChanged);
        const int mark = logMark();

        r.f.settings.setRenameSortedFiles(false);
        QCOMPARE(fileNames(r.sheet->operations()),
                 (QStringList{QStringLiteral("first"), QStringLiteral("beach"), QStringLiteral("walk"),
                              QStringLiteral("desk")}));
        r.f.settings.setRenameSortedFiles(false);
        QCOMPARE(recomputes.size(), 1);

        // Renaming has to be on again before the template changes: with it off the names are the
        // bare source names, and the new template would not show.
        r.f.settings.setRenameSortedFiles(true);
        r.f.settings.setFilenameTemplate(FilenameTemplateEnum::YYMMDD_F);
        QCOMPARE(r.sheet->operations()[2].fileName, r.templated(2, FilenameTemplateEnum::YYMMDD_F));

        r.f.settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        QCOMPARE(r.sheet->operations()[2].relativePath, QStringList{QStringLiteral("Unsorted")});
        r.f.settings.setUnsortedSubfolder(QStringLiteral("Later"));
        QCOMPARE(r.sheet->operations()[0].relativePath, QStringList{QStringLiteral("Later")});
        QCOMPARE(r.sheet->operations()[2].relativePath, QStringList{QStringLiteral("Later")});
        // One for each real change: renaming off, renaming on, template, policy and subfolder. The
        // repeated setter call adds none.
        QCOMPARE(recomputes.size(), 5);

        // The value after settings.read is the one found when the line is written, not when the
        // setting changed. That is why the first line has new=false beside settings.read=true:
        // renaming was on again by then.
        QCOMPARE(logSince(mark, {QStringLiteral(">>> onChange")}),
                 (QStringList{
                     QStringLiteral(">>> onChange renameSortedFiles: old=true, new=false, settings.read=true"),
                     QStringLiteral(">>> onChange renameSortedFiles: old=false, new=true, settings.read=true"),
                     QStringLiteral(">>> onChange filenameTemplate: old=YYMMDD_HHMMSS_F, new=YYMMDD_F, "
                                    "settings.read=YYMMDD_F"),
                     QStringLiteral(">>> onChange noVoicenotePolicy: old=ReusePrecedingCategorization, "
                                    "new=CopyToUnsortedSubfolder, settings.read=CopyToUnsortedSubfolder"),
                     QStringLiteral(">>> onChange unsortedSubfolder: old='Unsorted', new='Later', "
                                    "settings.read='Later'"),
                 }));
    }

    // The flow reaching the preview or the review recomputes; other states
    // and a repeat of the same state do not.
    void flowStateChangesRecompute()
    {
        SheetFixture f;
        const QList<CategorizationOperation> initial{
            operation(QStringLiteral("/in/a.mp4"), {note(QStringLiteral("Zuli, a"))}, {}),
        };
        auto sheet = f.sheet(SummaryViewMode::preview, initial);
        QVERIFY(sheet->operations().isEmpty());
        QSignalSpy recomputes(sheet.get(), &CategorizeVideosSummary::operationsChanged);

        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::categorizing());
        // Categorizing has preview as its effective mode too, yet nothing is recomputed: the state
        // itself counts here, not the mode derived from it.
        QCOMPARE(recomputes.size(), 0);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::preview());
        QCOMPARE(recomputes.size(), 1);
        QCOMPARE(sheet->operations().size(), 1);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::preview());
        QCOMPARE(recomputes.size(), 1);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        QCOMPARE(recomputes.size(), 2);
    }

    // No transcription among the new proposals: the column is hidden,
    // whatever the stored choice.
    void transcriptionsDecideTheColumn()
    {
        Review r;
        ColumnVisibility v;
        v.showTranscription = true;
        r.sheet->setColumnVisibility(v);
        r.sheet->updateOperations();
        QVERIFY(!r.sheet->hasAnyTranscription());
        QVERIFY(!r.sheet->effectiveColumnVisibility().showTranscription);

        QList<CategorizationOperation> spoken = r.original;
        spoken[2].transcription = QStringLiteral("a walk in the park");
        VideoQueueManagerTestAccess::setOriginalCategorizationOperations(*r.f.queue, spoken);
        QSignalSpy operations(r.sheet.get(), &CategorizeVideosSummary::operationsChanged);
        r.sheet->updateOperations();
        QVERIFY(r.sheet->hasAnyTranscription());
        QVERIFY(r.sheet->effectiveColumnVisibility().showTranscription);
        QCOMPARE(operations.size(), 1);
    }

    // The debug block: the call's values, the settings as read when the
    // lines are written.
    void logBlock()
    {
        Review r;
        const int mark = logMark();
        // Two values are passed and two are left out. Those left out appear as nil among the
        // parameters and get their final value from the settings.
        r.sheet->updateOperations(
            {.unsortedSubfolder = QStringLiteral("Later"), .filenameTemplate = FilenameTemplateEnum::F});
        // Changed after the call, before the lines are written.
        r.f.settings.setRenameSortedFiles(false);
        QStringList lines = logSince(mark);
        // The changed setting makes the sheet recompute once more, which adds lines of its own.
        // The first block is the one that belongs to the call above.
        const qsizetype start = lines.indexOf(QStringLiteral("=== updateOperations DEBUG ==="));
        QVERIFY(start >= 0);
        // The length of one block: three lines at the head, then three headings with four values
        // each, 3 + 3 * 5 = 18.
        lines = lines.mid(start, 18);
        // The block mixes two moments. settings.renameSortedFiles is false because it is read when
        // the lines are written; finalRename is true because it was settled during the call. In
        // the same way finalTemplate is the passed F while the settings still hold
        // YYMMDD_HHMMSS_F.
        QCOMPARE(lines,
                 (QStringList{
                     QStringLiteral("=== updateOperations DEBUG ==="),
                     QStringLiteral("effectiveMode: review"),
                     QStringLiteral("source count: 4"),
                     QStringLiteral("Parameters passed:"),
                     QStringLiteral("  noVoicenotePolicy: nil"),
                     QStringLiteral("  unsortedSubfolder: Later"),
                     QStringLiteral("  renameSortedFiles: nil"),
                     QStringLiteral("  filenameTemplate: F"),
                     QStringLiteral("Settings model current values:"),
                     QStringLiteral("  settings.noVoicenotePolicy: ReusePrecedingCategorization"),
                     QStringLiteral("  settings.unsortedSubfolder: 'Unsorted'"),
                     QStringLiteral("  settings.renameSortedFiles: false"),
                     QStringLiteral("  settings.filenameTemplate: YYMMDD_HHMMSS_F"),
                     QStringLiteral("Final computed values:"),
                     QStringLiteral("  finalPolicy: ReusePrecedingCategorization"),
                     QStringLiteral("  finalSubfolder: 'Later'"),
                     QStringLiteral("  finalRename: true"),
                     QStringLiteral("  finalTemplate: F"),
                 }));
    }
};

// A QCoreApplication is enough for these tests. The moc file has to be included below because the
// Q_OBJECT class is defined in this .cpp; without it the class has no meta-object code to link.
QTEST_GUILESS_MAIN(TestReviewRecompute)
#include "test_reviewrecompute.moc"
