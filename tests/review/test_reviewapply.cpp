// The sheet's cancel and apply hand-off over a real queue manager, a
// temporary sorted folder, generated clips and a scripted agent.

#include "MediaClips.h"
#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"
#include "fakes/ScriptedCategorizer.h"

#include "backend/QuillmoorAPIUtil.h"
#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <qcoro/qcorofuture.h>

using namespace ReviewTest;

namespace {

// What the sheet handed the queue: the preview's folder choices, or the
// review's three edit maps.
struct HandOver
{
    // True when recorded by the preview's submit call, false when recorded by the review's apply
    // call. For a preview the recorder fills folders and leaves fileNames and tags empty, so empty
    // maps there say nothing about the sheet's own edits.
    bool preview = false;
    QHash<QUuid, QString> fileNames;
    QHash<QUuid, QStringList> folders;
    QHash<QUuid, QStringList> tags;
};

// One input video for the fixture's preview(). The name is a path relative to the "in" folder, and
// notes may be empty, which stands for a clip without voicenotes.
struct Clip
{
    QString name;
    QList<VoicenoteData> notes;
};

// Members are destroyed in reverse order, so the queue goes before the center, state, settings and
// sources it holds pointers to. Keep it declared after them. The callbacks built here capture
// this, so the fixture has to stay where it was constructed, and a sheet made from it has to be
// destroyed first; the tests get that by declaring the fixture before the sheet.
struct ApplyFixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    SettingsManager settingsManager;
    ScriptedCategorizer source;
    UnusedSimulations debugSource;
    std::unique_ptr<VideoQueueManager> queue;
    QList<HandOver> handOvers;
    int dismissals = 0;

    ApplyFixture()
    {
        // Every clip is answered with one categorization, after a short wait.
        source.answers = {VoicenoteCategorization{
            {QStringLiteral("Red")}, QStringLiteral("Travel"), 0.8f, QStringLiteral("beach day")}};
        source.wait = std::chrono::milliseconds(20);
        // mkpath creates the parents as well, so the sorted root exists before the bookmark below
        // is made from it. The empty folders stay invisible to sortedFiles(), which lists files.
        for (const char *name : {"Travel", "Work", "Unsorted"})
            QDir().mkpath(sorted(QString::fromLatin1(name)));
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sortedPath())));
        // With this template the tests expect the agent's text alone as the file name, "beach
        // day.mp4". Another template would change the names expected from the copies.
        settings.setFilenameTemplate(FilenameTemplateEnum::F);
        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [this]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.categorizationSource = &source;
        c.categorizationDebugSource = &debugSource;
        // Write access is granted for every URL, so a copy that fails in these tests fails on the
        // file system and not on this check.
        c.isWritable = [](const QUrl &) { return true; };
        queue = std::make_unique<VideoQueueManager>(c);
    }

    QString sortedPath() const { return dir.filePath(QStringLiteral("sorted")); }
    QString sorted(const QString &relative) const { return sortedPath() + QLatin1Char('/') + relative; }

    // Paths of the files below the sorted root, relative to it. Hidden files are listed too, so a
    // leftover dot file would break an exact comparison, and the result is sorted because
    // QDirIterator promises no order.
    QStringList sortedFiles() const
    {
        QStringList files;
        QDirIterator it(sortedPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(sortedPath()).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    // The state the per-video loop leaves: one preview operation per clip,
    // measured from a real file, the flow in preview.
    QList<CategorizationOperation> preview(const QList<Clip> &clips)
    {
        // Copies the sample video once per clip and builds the operations from the copies. The
        // tests rely on the result keeping the order of the clips: ops[0] belongs to the first
        // one.
        QList<VideoVoicenotes> videos;
        for (const Clip &clip : clips) {
            // The sources lie in "in", beside the sorted folder and not below it, so sortedFiles()
            // never counts them.
            const QString path = dir.filePath(QStringLiteral("in/") + clip.name);
            QDir().mkpath(QFileInfo(path).path());
            // QFile::copy refuses to overwrite, so two clips of the same name in one fixture end
            // here. The check is qFatal because QVERIFY returns without a value and cannot be used
            // in a function that returns a list.
            if (!QFile::copy(MediaClips::standardClip(QStringLiteral("stereo_48k.mp4")), path))
                qFatal("cannot copy clip");
            videos.append(VideoVoicenotes{clip.notes, QString(), QUrl::fromLocalFile(path)});
        }
        const QList<CategorizationOperation> ops =
            TestSupport::await(queue->createPreviewOperations(*settings.sortedFolder(), videos));
        // The queue is put into its state by hand, without running its loop. The operations have
        // to be pending before sheet() is called, because sheet() reads the flow state and the
        // pending lists once, when it fills the inputs.
        VideoQueueManagerTestAccess::setProcessingVoicenotes(*queue, videos);
        VideoQueueManagerTestAccess::setTotalVideoCount(*queue, videos.size());
        VideoQueueManagerTestAccess::setPendingPreviewOperations(*queue, ops);
        VideoQueueManagerTestAccess::setQueueState(*queue, VideoQueueState::completed());
        VideoQueueManagerTestAccess::setCategorizationFlowState(*queue, CategorizationFlowState::preview());
        return ops;
    }

    // The sheet as the main window builds it, its hand-overs to the queue
    // recording what they carry.
    std::unique_ptr<CategorizeVideosSummary> sheet()
    {
        CategorizeVideosSummaryInputs in;
        in.queueManager = queue.get();
        const auto flow = queue->categorizationFlowState();
        // Review is whatever remains: a flow state that is none of preview, transcribing and
        // categorizing. Without a flow state the sheet opens in preview mode.
        const bool review = flow && flow->kind() != CategorizationFlowState::Case::preview
            && flow->kind() != CategorizationFlowState::Case::transcribing
            && flow->kind() != CategorizationFlowState::Case::categorizing;
        in.mode = review ? SummaryViewMode::review : SummaryViewMode::preview;
        // The categorized operations win over the preview ones when both are pending. With
        // neither, as in failingApplyShowsItsText(), the sheet starts with an empty list.
        in.initialOperations = queue->pendingCategorizationOperations().value_or(
            queue->pendingPreviewOperations().value_or(QList<CategorizationOperation>()));
        in.sortedFolder = *settings.sortedFolder();
        in.settings = &settings;
        in.settingsManager = &settingsManager;
        VideoQueueManager *q = queue.get();
        // The edits are recorded first, because the call after it moves them into the queue and
        // leaves nothing dependable to read. The queue still does its real work, so a test can
        // compare both what was handed over and what came of it.
        in.submitPreview = [this, q](PreviewEdits edits) {
            handOvers.append(HandOver{true, {}, edits.relativePaths, {}});
            return q->submitPreview(std::move(edits));
        };
        in.applyReview = [this, q](ReviewEdits edits) {
            handOvers.append(HandOver{false, edits.fileNames, edits.relativePaths, edits.tags});
            return q->applyReview(std::move(edits));
        };
        // Counts the dismissal and lets the queue drop its flow, but does not delete the sheet.
        // That is why the tests can still read the stage and the errors of a sheet that has been
        // dismissed.
        in.onDismiss = [this, q] {
            ++dismissals;
            q->dismissCategorizationFlow();
        };
        auto sheet = std::make_unique<CategorizeVideosSummary>(in);
        sheet->updateOperations();
        return sheet;
    }

    // Presses the primary button and waits for the hand-off to finish.
    static void apply(CategorizeVideosSummary &sheet)
    {
        // Being static, this also serves sheets that come from SheetFixture. A failed check
        // returns from this helper alone: the calling test runs on, so one failure here may bring
        // further ones after it.
        sheet.handleApply();
        // The stage has to change within handleApply() itself, before the event loop turns again.
        // This holds even for an action such as copiedAtOnce() that has its result ready without
        // waiting. The QTRY below then runs the event loop until the work is done, for at most 30
        // seconds.
        QVERIFY(sheet.isApplying());
        QCOMPARE(sheet.applyStage(), ApplyStage::applying);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.isApplying(), 30000);
    }

    // From preview to review through the scripted agent.
    QList<CategorizationOperation> reachReview()
    {
        // beach.mp4 has a note and walk.mp4 has none, and no folder is chosen by hand. The agent's
        // answer sends both to Travel; beach.mp4 becomes "beach day" while walk.mp4 keeps its
        // name.
        preview({{QStringLiteral("beach.mp4"), {note(QStringLiteral("Zuli, the beach"))}},
                 {QStringLiteral("walk.mp4"), {}}});
        TestSupport::await(queue->submitPreview({}));
        // value() throws when the queue has no original operations, so a run that never got to the
        // review stops here instead of returning an empty list.
        return queue->originalCategorizationOperations().value();
    }
};

// An apply action that stays suspended until the test finishes the promise behind the gate. The
// future is taken by value so that it lives in the coroutine's frame for the whole wait.
QCoro::Task<ApplyOutcome> waitFor(QFuture<void> gate)
{
    co_await gate;
    co_return ApplyOutcome{ApplyOutcome::Kind::copied, {}};
}

// An apply action without any suspension. QCoro tasks start when called, so the outcome is ready
// by the time the caller receives the task; an empty list stands for a copy without errors.
QCoro::Task<ApplyOutcome> copiedAtOnce(QStringList errors)
{
    co_return ApplyOutcome{ApplyOutcome::Kind::copied, errors};
}

} // namespace

// The tests build a fixture of their own, so queue and folders are fresh. Those with ApplyFixture
// run the real queue down to the copied files, while those with SheetFixture put in their own
// apply action to control its result or its timing. The log is shared between them, so a test
// takes a mark first and looks only at what was written after it.
class TestReviewApply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LocalizationManager::shared(); }

    // A preview that needs the agent: the sheet stays open for the review
    // with the stage idle; the preview's folder edits were handed over.
    void previewNeedingTheAgentEndsInReview()
    {
        ApplyFixture f;
        const QList<CategorizationOperation> ops =
            f.preview({{QStringLiteral("beach.mp4"), {note(QStringLiteral("Zuli, the beach"))}},
                       {QStringLiteral("walk.mp4"), {}}});
        auto sheet = f.sheet();
        // Placing walk.mp4 by hand leaves beach.mp4 as the one clip for the agent, hence the
        // single call expected below.
        sheet->setRelativePathEdits({{ops[1].id, {QStringLiteral("Work")}}});
        const int mark = logMark();

        ApplyFixture::apply(*sheet);

        QCOMPARE(f.source.calls.size(), 1);
        QCOMPARE(f.queue->categorizationFlowState(), std::optional(CategorizationFlowState::review()));
        QCOMPARE(sheet->applyStage(), ApplyStage::idle);
        QCOMPARE(sheet->showFatalApplyError(), std::nullopt);
        QCOMPARE(f.dismissals, 0);
        // Reaching the review copies nothing yet; files appear in the sorted folder once the
        // review itself is applied.
        QVERIFY(f.sortedFiles().isEmpty());
        QCOMPARE(f.handOvers.size(), 1);
        QVERIFY(f.handOvers[0].preview);
        QCOMPARE(f.handOvers[0].folders, (PathEdits{{ops[1].id, {QStringLiteral("Work")}}}));
        // The hand-over's lines, in the order its steps ran.
        const QStringList handOver{
            QStringLiteral("=== CategorizeVideosSummary Apply Button ==="),
            QStringLiteral("Stored preview relative path edits: [") + ops[1].id.toString(QUuid::WithoutBraces).toUpper()
                + QStringLiteral(": [\"Work\"]]"),
            QStringLiteral("Stored edits in queue manager, calling onApply()"),
            QStringLiteral("Apply completed. Flow state: review, Error count: 0"),
            QStringLiteral("Flow state is .review - AI categorization completed, keeping dialog open for review")};
        const QStringList lines = logSince(mark);
        // One comparison covers presence and order. A missing line has index -1, which is never
        // greater than previous, and a line found too early is not greater either. Starting at -1
        // lets the first line sit at index 0.
        qsizetype previous = -1;
        for (const QString &expected : handOver) {
            const qsizetype at = lines.indexOf(expected);
            QVERIFY2(at > previous, qPrintable(expected + QStringLiteral("\n\n") + lines.join(u'\n')));
            previous = at;
        }
        // The stage changes are checked for presence only; their place among the lines above is
        // left open.
        for (const QString &expected :
             {QStringLiteral("[CategorizeVideosSummary] applyStage changed: idle -> applying"),
              QStringLiteral("[CategorizeVideosSummary] applyStage changed: applying -> idle")})
            QVERIFY2(lines.contains(expected), qPrintable(expected));

        // The review arrived in the same sheet: the agent's proposals show
        // after the recompute, and the preview's folder edit stays.
        sheet->updateOperations();
        QCOMPARE(sheet->operations()[0].relativePath, QStringList{QStringLiteral("Travel")});
        QCOMPARE(sheet->operations()[0].fileName, QStringLiteral("beach day"));
        // The hand-placed folder is still an edit of the sheet and is laid over the operations in
        // the recompute, so it has to survive the step from preview to review.
        QCOMPARE(sheet->operations()[1].relativePath, QStringList{QStringLiteral("Work")});
        QCOMPARE(sheet->relativePathEdits().size(), 1);
    }

    // In preview only the folder edits reach the queue. Every clip placed by
    // hand is copied at once, and the finished run closes the sheet once.
    void previewHandsOverOnlyFolderEdits()
    {
        ApplyFixture f;
        const QList<CategorizationOperation> ops =
            f.preview({{QStringLiteral("beach.mp4"), {note(QStringLiteral("Zuli, the beach"))}},
                       {QStringLiteral("walk.mp4"), {}}});
        auto sheet = f.sheet();
        // With a folder chosen for both clips nothing is left for the agent, so the run goes
        // straight from the preview to the copies, without a review in between.
        const PathEdits folders{{ops[0].id, {QStringLiteral("Travel")}}, {ops[1].id, {QStringLiteral("Work")}}};
        sheet->setRelativePathEdits(folders);
        // These two edits are there to be ignored. The recorder keeps just the folders of a
        // preview, so the evidence for the name is the copied file: it is still Travel/beach.mp4
        // and not Travel/renamed.mp4.
        sheet->setFileNameEdits({{ops[0].id, QStringLiteral("renamed")}});
        sheet->setTagEdits({{ops[0].id, {QStringLiteral("Red")}}});

        ApplyFixture::apply(*sheet);

        QCOMPARE(f.handOvers.size(), 1);
        QVERIFY(f.handOvers[0].preview);
        QCOMPARE(f.handOvers[0].folders, folders);
        QCOMPARE(f.source.calls.size(), 0);
        QCOMPARE(f.sortedFiles(), (QStringList{QStringLiteral("Travel/beach.mp4"), QStringLiteral("Work/walk.mp4")}));
        QCOMPARE(f.queue->categorizationFlowState(), std::nullopt);
        QCOMPARE(f.dismissals, 1);
        QCOMPARE(sheet->applyStage(), ApplyStage::idle);
    }

    // In review without edits the hand-over carries three empty maps; the
    // copy succeeds and the sheet closes once.
    void reviewWithoutEditsHandsOverNone()
    {
        ApplyFixture f;
        const QList<CategorizationOperation> original = f.reachReview();
        auto sheet = f.sheet();
        QCOMPARE(sheet->mode(), SummaryViewMode::review);
        const int mark = logMark();

        ApplyFixture::apply(*sheet);

        // The review hands over no preview edits; the flow has closed when the copy returns.
        const QStringList lines = logSince(mark);
        const qsizetype stored = lines.indexOf(QStringLiteral("Stored edits in queue manager, calling onApply()"));
        // This has to be checked before the order. A missing first line would give -1, which is
        // less than the index of the second, and the comparison would pass. A missing second line
        // needs no such check, since nothing found is less than -1.
        QVERIFY2(stored >= 0, qPrintable(lines.join(u'\n')));
        QVERIFY(stored < lines.indexOf(QStringLiteral("Apply completed. Flow state: nil, Error count: 0")));
        QVERIFY(lines.filter(QStringLiteral("Stored preview relative path edits")).isEmpty());

        QCOMPARE(f.handOvers.size(), 1);
        QVERIFY(!f.handOvers[0].preview);
        QVERIFY(f.handOvers[0].fileNames.isEmpty());
        QVERIFY(f.handOvers[0].folders.isEmpty());
        QVERIFY(f.handOvers[0].tags.isEmpty());
        // The agent's answer gives folder "Travel" and name "beach day", and the extension comes
        // from the source. walk.mp4 has no voicenote and keeps its own name.
        QCOMPARE(f.sortedFiles(),
                 (QStringList{QStringLiteral("Travel/beach day.mp4"), QStringLiteral("Travel/walk.mp4")}));
        QCOMPARE(f.queue->categorizationFlowState(), std::nullopt);
        QCOMPARE(f.dismissals, 1);
        QCOMPARE(sheet->applyStage(), ApplyStage::idle);
        QVERIFY(sheet->applyErrors().isEmpty());
        QCOMPARE(original.size(), 2);
    }

    // The review's edits reach the copies.
    void reviewEditsReachTheCopies()
    {
        ApplyFixture f;
        const QList<CategorizationOperation> original = f.reachReview();
        auto sheet = f.sheet();
        sheet->setRelativePathEdits({{original[1].id, {QStringLiteral("Work")}}});
        // The new name is left open in its editor and never committed. Pressing apply has to
        // commit it first and trim it, so " Sunny Beach " is handed over as "Sunny Beach" and the
        // editor is closed afterwards.
        sheet->setEditingOperationId(original[0].id);
        sheet->setEditingText(QStringLiteral(" Sunny Beach "));

        ApplyFixture::apply(*sheet);

        QCOMPARE(f.handOvers[0].fileNames, (FileNameEdits{{original[0].id, QStringLiteral("Sunny Beach")}}));
        QCOMPARE(f.sortedFiles(),
                 (QStringList{QStringLiteral("Travel/Sunny Beach.mp4"), QStringLiteral("Work/walk.mp4")}));
        QCOMPARE(sheet->editingOperationId(), std::nullopt);
        QCOMPARE(f.dismissals, 1);
    }

    // A copy that fails for one file: the queue shows its error list, the
    // sheet neither closes nor takes the errors itself.
    void perFileErrorLeavesTheFlowShowingErrors()
    {
        ApplyFixture f;
        const QList<CategorizationOperation> original = f.reachReview();
        // A plain file takes the name of the folder the second clip is sent to, so that folder
        // cannot be made and the copy fails. The first clip goes to Travel and is copied all the
        // same, which shows that one failure does not stop the others.
        TestSupport::writeFile(f.sorted(QStringLiteral("Blocked")), "a file where a folder would go");
        auto sheet = f.sheet();
        sheet->setRelativePathEdits({{original[1].id, {QStringLiteral("Blocked")}}});

        ApplyFixture::apply(*sheet);

        const auto state = f.queue->categorizationFlowState();
        // Checked with QVERIFY first, because the next line dereferences both the state and its
        // error list.
        QVERIFY(state && state->kind() == CategorizationFlowState::Case::showingErrors);
        QCOMPARE(state->errors()->size(), 1);
        QVERIFY(sheet->applyErrors().isEmpty());
        QCOMPARE(sheet->applyStage(), ApplyStage::idle);
        // The sheet must not be dismissed here: its dismissal drops the queue's flow, and the
        // error list would go with it.
        QCOMPARE(f.dismissals, 0);
        QCOMPARE(f.sortedFiles(), (QStringList{QStringLiteral("Blocked"), QStringLiteral("Travel/beach day.mp4")}));
    }

    // Errors without a flow state: the sheet shows them itself.
    void errorsWithoutFlowStateShowInTheSheet()
    {
        SheetFixture f;
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        CategorizeVideosSummaryInputs in = f.inputs(SummaryViewMode::review);
        VideoQueueManager *q = f.queue.get();
        const QStringList errors{QStringLiteral("Could not copy 'a.mp4'"), QStringLiteral("Could not tag 'b.mp4'")};
        // Stands in for the queue's own apply. It clears the flow before returning, so the sheet
        // ends up with two errors and no flow state that could show them, and has to open its own
        // overlay. With a flow in showingErrors, as in the test before, it leaves them to the
        // queue.
        in.applyReview = [q, errors](ReviewEdits) {
            VideoQueueManagerTestAccess::setCategorizationFlowState(*q, std::nullopt);
            return copiedAtOnce(errors);
        };
        CategorizeVideosSummary sheet(in);
        const int mark = logMark();

        ApplyFixture::apply(sheet);

        QCOMPARE(sheet.applyStage(), ApplyStage::showingErrors);
        QCOMPARE(sheet.applyErrors(), errors);
        QCOMPARE(f.dismissals, 0);
        const QStringList lines = logSince(mark);
        for (const QString &expected : {QStringLiteral("Apply completed. Flow state: nil, Error count: 2"),
                                        QStringLiteral("Showing error overlay with 2 errors"),
                                        QStringLiteral("Setting applyErrors to queueManager.applyCategorizationErrors"),
                                        QStringLiteral("Setting applyStage to .showingErrors"),
                                        QStringLiteral("After setting applyStage, current value: showingErrors"),
                                        QStringLiteral("[CategorizeVideosSummary] applyErrors changed: count=2"),
                                        QStringLiteral("[CategorizeVideosSummary]   [0] Could not copy 'a.mp4'"),
                                        QStringLiteral("[CategorizeVideosSummary]   [1] Could not tag 'b.mp4'")})
            QVERIFY2(lines.contains(expected), qPrintable(expected));
    }

    // A failing apply action: its text in the fatal alert, the button usable
    // again, the edits kept for another try.
    void failingApplyShowsItsText()
    {
        ApplyFixture f;
        // The flow says review but no operations are pending, so the queue's apply has nothing to
        // work on and fails with an error instead of an outcome.
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        auto sheet = f.sheet();
        // The identifier belongs to no operation. It only has to still be among the tag edits
        // after the failure.
        const QUuid id = QUuid::createUuid();
        sheet->setTagEdits({{id, {QStringLiteral("Red")}}});
        const int mark = logMark();

        ApplyFixture::apply(*sheet);

        const QString text = localizedString(QStringLiteral("error.apply_operations_not_available"));
        // A lookup that finds nothing could give back the key itself, and the comparison below
        // would then pass with a text no user can read.
        QVERIFY(text != QStringLiteral("error.apply_operations_not_available"));
        QCOMPARE(sheet->showFatalApplyError(), std::optional<QString>(text));
        QCOMPARE(sheet->applyStage(), ApplyStage::idle);
        QCOMPARE(sheet->tagEdits().size(), 1);
        QCOMPARE(f.dismissals, 0);
        bool logged = false;
        const QList<LogEntry> entries = TestSupport::sharedLogEntries();
        // The entries are read directly here because the severity matters too. The mark serves as
        // an index into the same list, so older entries are skipped.
        for (qsizetype i = mark; i < entries.size(); ++i)
            logged |= entries[i].message == QStringLiteral("Failed to apply categorization: ") + text
                && entries[i].severity == LogSeverity::error;
        QVERIFY(logged);

        // The alert is cleared first, so finding the text again proves that the second press
        // really ran. ApplyFixture::apply() also checks that the stage went back to applying.
        sheet->setShowFatalApplyError(std::nullopt);
        ApplyFixture::apply(*sheet);
        QCOMPARE(sheet->showFatalApplyError(), std::optional<QString>(text));
    }

    // An invalid name still open: the alert, and nothing else happens.
    void invalidOpenEditStartsNothing()
    {
        ApplyFixture f;
        const QList<CategorizationOperation> ops = f.preview({{QStringLiteral("beach.mp4"), {}}});
        auto sheet = f.sheet();
        sheet->setEditingOperationId(ops[0].id);
        // The slash makes the name invalid, since it would separate folders in a path.
        sheet->setEditingText(QStringLiteral("a/b"));
        const int mark = logMark();

        // Called directly and not through ApplyFixture::apply(), which expects the sheet to be
        // applying right after the press. Here that must not happen, and the alert is awaited
        // instead.
        sheet->handleApply();
        QTRY_VERIFY(sheet->showInvalidNameError());

        QVERIFY(!sheet->isApplying());
        QCOMPARE(sheet->applyStage(), ApplyStage::idle);
        QVERIFY(f.handOvers.isEmpty());
        QCOMPARE(f.queue->categorizationFlowState(), std::optional(CategorizationFlowState::preview()));
        // No log line mentions the stage, so it never left idle, not even for a moment between the
        // checks above.
        QVERIFY(logSince(mark).filter(QStringLiteral("applyStage")).isEmpty());
    }

    // clang-format off
    void cancel_data()
    {
        QTest::addColumn<bool>("inReview");
        QTest::newRow("preview") << false;
        QTest::newRow("review") << true;
    }
    // clang-format on

    // Cancel resets what the effective mode shows, then closes the sheet.
    void cancel()
    {
        QFETCH(bool, inReview);
        ApplyFixture f;
        if (inReview) {
            f.reachReview();
        } else {
            f.preview({{QStringLiteral("beach.mp4"), {}}});
        }
        auto sheet = f.sheet();

        sheet->handleCancel();

        QCOMPARE(f.dismissals, 1);
        QCOMPARE(f.queue->categorizationFlowState(), std::nullopt);
        QCOMPARE(f.queue->pendingPreviewOperations(), std::nullopt);
        QCOMPARE(f.queue->pendingCategorizationOperations(), std::nullopt);
        QCOMPARE(f.queue->originalCategorizationOperations(), std::nullopt);
        QVERIFY(f.queue->handPlacedOperationIds().isEmpty());
        // preview() had set the queue to completed, so idle here is the work of the cancel and not
        // the starting value.
        QCOMPARE(f.queue->queueState(), VideoQueueState::idle());
        QVERIFY(f.handOvers.isEmpty());
        QVERIFY(f.sortedFiles().isEmpty());
    }

    // The sheet closed while its apply action runs: when the action ends,
    // nothing is written to the gone sheet and nothing is called.
    void sheetDeletedWhileApplyIsPending()
    {
        SheetFixture f;
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        // The promise is shared between the test and the action, so it outlives the sheet and can
        // still be finished after the deletion. Finishing it is what resumes waitFor().
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        CategorizeVideosSummaryInputs in = f.inputs(SummaryViewMode::review);
        int started = 0;
        in.applyReview = [gate, &started](ReviewEdits) {
            ++started;
            return waitFor(gate->future());
        };
        auto *sheet = new CategorizeVideosSummary(in);
        sheet->handleApply();
        // Waits until the action has begun, so that the deletion below falls into its suspended
        // part. Deleting earlier would test a sheet whose apply never started.
        QTRY_COMPARE(started, 1);
        const int mark = logMark();

        // The order is the point of the test: the sheet goes first and the action ends afterwards,
        // so whatever runs next has to notice that its sheet no longer exists.
        delete sheet;
        gate->finish();
        QTest::qWait(50); // the finished copy would have reported by now

        QCOMPARE(f.dismissals, 0);
        const QStringList lines = logSince(mark);
        QVERIFY2(lines.filter(QStringLiteral("Apply completed")).isEmpty(), qPrintable(lines.join(u'\n')));
        QVERIFY(lines.filter(QStringLiteral("applyStage changed")).isEmpty());
    }

    // The apply action may close the sheet itself (the success path calls
    // onDismiss, whose owner may delete the sheet at once).
    void sheetDeletedByItsDismissal()
    {
        SheetFixture f;
        CategorizeVideosSummaryInputs in = f.inputs(SummaryViewMode::review);
        CategorizeVideosSummary *sheet = nullptr;
        int dismissed = 0;
        // Succeeds without errors, which is the path on which the sheet calls onDismiss itself.
        in.applyReview = [](ReviewEdits) { return copiedAtOnce({}); };
        // The pointer is captured by reference because the sheet is created only after this
        // callback has been set. The sheet is deleted inside its own call, so the code that called
        // onDismiss must not touch a member once it returns.
        in.onDismiss = [&sheet, &dismissed] {
            ++dismissed;
            delete sheet;
            sheet = nullptr;
        };
        sheet = new CategorizeVideosSummary(in);
        sheet->handleApply();
        QTRY_COMPARE(dismissed, 1);
        QTest::qWait(20); // the apply runs on after the sheet is gone
        QCOMPARE(sheet, nullptr);
    }
};

// The guiless main creates a QCoreApplication, which gives the waits above an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestReviewApply)
#include "test_reviewapply.moc"
