/*
 * Checks how VideoQueueManager takes a finished preview onward: submitting it, copying directly or
 * asking the agent, reviewing, applying, and backing out on errors or dismissal. A test seeds a
 * Fixture through preview(), which plants the queue's state by test access instead of running a
 * batch, then calls the manager and compares its accessors, the recorded flow states, the change
 * notifications and the real files below a temporary sorted folder. Seeding clears the recorded
 * history, so counts start with the call under test. Several tests hold a coroutine unfinished and
 * call again meanwhile, which shows what is refused or dropped.
 */
#include "MediaClips.h"
#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"
#include "fakes/ScriptedCategorizer.h"

#include "backend/QuillmoorAPIUtil.h"
#include "categorization/FileTags.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "foundation/URLUtil.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <exception>
#include <memory>

using TestSupport::await;

namespace {

QString tr_(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

// Gives each note a fresh id, so two notes with equal text stay distinct. A clip with a second
// note passes its own start, as the agent test does with 2.
VoicenoteData note(const QString &text, double start = 0.5)
{
    return VoicenoteData{QUuid::createUuid(), text, start, 1.5};
}

// One clip of a preview: a generated clip copied under `name`, with the
// voice notes the worker would have found.
struct Clip
{
    QString name;
    QList<VoicenoteData> notes;
    // Text for a file beside the copy: with "spoken words" the clip b.mp4 also yields a .txt,
    // while an empty transcription yields none.
    QString transcription;
};

// Stands in for the transcription worker: holds each clip until the test
// lets it go, then reports no voice notes.
struct HeldWorker : ClipWorker
{
    // How many clips may finish so far. The clip with index n, counted from zero, goes on once
    // this exceeds n, so each increment lets one more through.
    int released = 0;
    // The videos in the order they arrived; its length also hands out the next clip's index.
    QList<QUrl> seen;

    QCoro::Task<std::optional<ClipResult>> process(ClipJob job) override
    {
        // The index has to be taken before the append: the first clip gets 0 and waits for
        // released to reach 1, the second gets 1 and waits for 2.
        const int mine = int(seen.size());
        seen.append(job.url);
        // Polls through an awaited 5 ms timer instead of blocking, so the event loop keeps running
        // and the test can go on calling the queue while the clip is held.
        while (released <= mine) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
        }
        co_return ClipResult{};
    }
};

// Members are destroyed in reverse order of declaration: the queue goes before the center, state,
// settings and sources it points to, and the temporary directory goes last. The callbacks set up
// in the constructor capture this, so a Fixture has to stay where it was built.
struct Fixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    // False makes the currentSettings callback hand out null, as if the settings had not been
    // loaded.
    bool settingsLoaded = true;
    ScriptedCategorizer source;
    UnusedSimulations debugSource; // must not be reached while the backend policy is chosen
    std::unique_ptr<VideoQueueManager> queue;
    // Number of "videoQueueChanged" notifications since preview() last set it to zero. Tests that
    // seed without preview() count from construction.
    int queueChangedPosts = 0;
    // The flow state as read at each change signal, in order; nullopt stands for a flow that has
    // ended.
    QList<std::optional<CategorizationFlowState>> flowHistory;

    QString sortedPath() const { return dir.filePath(QStringLiteral("sorted")); }
    QString sorted(const QString &relative) const { return sortedPath() + QLatin1Char('/') + relative; }

    Fixture()
    {
        // Creating the subfolders also creates the sorted folder itself, which the bookmark below
        // refers to. Travel being there already lets the agent test look for it among the folders
        // offered to the source.
        for (const char *name : {"Travel", "Work", "Unsorted"})
            QDir().mkpath(sorted(QString::fromLatin1(name)));
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sortedPath())));
        // Reaches the categorization source as the two entries "Red" and "Green", without the
        // blank after the comma.
        settings.setTagsListCSV(QStringLiteral("Red, Green"));
        VideoQueueCollaborators c;
        c.center = &center;
        // Evaluated on each call and not once here, so a test can flip settingsLoaded after the
        // queue has been built.
        c.currentSettings = [this]() -> Settings * { return settingsLoaded ? &settings : nullptr; };
        c.processingState = &state;
        c.categorizationSource = &source;
        c.categorizationDebugSource = &debugSource;
        // Answers yes for whatever folder it is asked about, so refusals in these tests never stem
        // from this check.
        c.isWritable = [](const QUrl &) { return true; };
        queue = std::make_unique<VideoQueueManager>(c);
        center.addObserver(QStringLiteral("videoQueueChanged"), queue.get(),
                           [this](const Notification &) { ++queueChangedPosts; });
        // The handler reads the state back from the queue, so an entry is right only if the queue
        // stores the new state before it emits the signal.
        QObject::connect(queue.get(), &VideoQueueManager::categorizationFlowStateChanged, queue.get(),
                         [this] { flowHistory.append(queue->categorizationFlowState()); });
    }

    // Inputs go into "in", a sibling of the sorted folder, so sortedFiles() never lists them.
    // Asking again for the same name returns the same file.
    QUrl clip(const QString &name)
    {
        const QString path = dir.filePath(QStringLiteral("in/") + name);
        QDir().mkpath(QFileInfo(path).path());
        // QFile::copy refuses to overwrite, hence the test for an existing file first. A clip that
        // cannot be copied ends the whole run, because what follows needs real media.
        if (!QFile::exists(path) && !QFile::copy(MediaClips::standardClip(QStringLiteral("stereo_48k.mp4")), path))
            qFatal("cannot copy clip");
        return QUrl::fromLocalFile(path);
    }

    // The state the per-video loop leaves behind: one preview operation per
    // clip (real measurements), the flow in preview.
    QList<CategorizationOperation> preview(const QList<Clip> &clips)
    {
        QList<VideoVoicenotes> videos;
        for (const Clip &c : clips)
            videos.append(VideoVoicenotes{c.notes, c.transcription, clip(c.name)});
        // The queue's own routine builds the operations, so their ids, dates and durations are
        // real ones. It needs a sorted folder in the settings, since the optional is dereferenced
        // unchecked; take the folder away only after seeding.
        const QList<CategorizationOperation> ops =
            await(queue->createPreviewOperations(*settings.sortedFolder(), videos));
        // From here the fields are planted one by one, as if a batch had just ended: the current
        // index equals the total, the progress is 1.0 and the queue counts as completed.
        VideoQueueManagerTestAccess::setProcessingVoicenotes(*queue, videos);
        VideoQueueManagerTestAccess::setTotalVideoCount(*queue, videos.size());
        VideoQueueManagerTestAccess::setCurrentVideoIndex(*queue, videos.size());
        VideoQueueManagerTestAccess::setPendingPreviewOperations(*queue, ops);
        VideoQueueManagerTestAccess::setQueueState(*queue, VideoQueueState::completed());
        VideoQueueManagerTestAccess::setProcessingProgress(*queue, 1.0);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*queue, CategorizationFlowState::preview());
        // Planting the flow state may itself be recorded, so history and counter are emptied last.
        // A test that later expects four entries then sees only those its own call caused.
        flowHistory.clear();
        queueChangedPosts = 0;
        return ops;
    }

    // Every file below the sorted folder, as paths relative to it.
    QStringList sortedFiles() const
    {
        // Hidden and system files are listed too, so a leftover temporary file would make a
        // comparison fail. Folders do not count, and a missing sorted folder gives an empty list.
        QStringList files;
        QDirIterator it(sortedPath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(sortedPath()).relativeFilePath(it.next()));
        // Directory iteration has no fixed order; the expected lists are sorted the same way
        // before they are compared.
        files.sort();
        return files;
    }
};

// Builds the expected base name, without extension, from the operation's own creation date, so no
// date is written into the tests. The default template is the one expected while a test leaves the
// setting untouched.
QString templated(const CategorizationOperation &op, const QString &name,
                  FilenameTemplateEnum fileTemplate = FilenameTemplateEnum::YYMMDD_HHMMSS_F)
{
    return formattedName(fileTemplate, op.createDate, name);
}

// Runs the task to its end and hands back the PlatformError it threw. A different exception, or
// none at all, ends the run with qFatal: the QTest check macros leave a function without a value
// and so do not fit one that returns something.
template<typename Task>
PlatformError platformErrorOf(Task &&task)
{
    try {
        await(std::forward<Task>(task));
    } catch (const PlatformError &error) {
        return error;
    } catch (const std::exception &error) {
        qFatal("unexpected error: %s", error.what());
    }
    qFatal("no error thrown");
}

// False for an ended flow and for a state without apply progress, so a wrong kind of state fails
// the check instead of being dereferenced.
bool isApplyingAt(const std::optional<CategorizationFlowState> &state, qint64 index, qint64 count)
{
    return state && state->applyProgress() && state->applyProgress()->currentIndex == index
        && state->applyProgress()->totalCount == count;
}

} // namespace

// Each test slot builds its own Fixture with its own directory and queue, so no test depends on
// what another left behind. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestPreviewApply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LocalizationManager::shared();
        // The prerequisite test compares error texts with the same lookup. If a key simply came
        // back as its own text, both sides would agree and prove nothing, so that case is excluded
        // up front.
        for (const char *key : {"error.apply_settings_not_available", "error.apply_sorted_folder_not_available",
                                "error.apply_operations_not_available"})
            QVERIFY2(tr_(key) != QString::fromLatin1(key), key);
    }

    // Nothing for the agent: the preview is copied at once into the unsorted
    // subfolder under template names, without a backend request, and the
    // queue returns to rest with the processing display reset.
    void previewWithoutVoiceNotesIsCopiedDirectly()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        // Neither clip has voice notes; b.mp4 has a transcription, which alone must not send it to
        // the agent.
        const QList<CategorizationOperation> ops = f.preview(
            {{QStringLiteral("a.mp4"), {}, {}}, {QStringLiteral("b.mp4"), {}, QStringLiteral("spoken words")}});
        // Without a running display the later check that it is no longer processing would hold
        // from the start.
        f.state.startProcessing(2);

        QCOMPARE(await(q.submitPreview({})), (SubmitOutcome{SubmitOutcome::Kind::copied, {}}));

        QVERIFY(f.source.calls.isEmpty());
        QCOMPARE(f.debugSource.calls, 0);
        // Three files for two clips: each clip's copy, plus the text file for b.
        const QString a = QStringLiteral("Unsorted/") + templated(ops[0], QStringLiteral("a"));
        const QString b = QStringLiteral("Unsorted/") + templated(ops[1], QStringLiteral("b"));
        QStringList expected{a + QStringLiteral(".mp4"), b + QStringLiteral(".mp4"), b + QStringLiteral(".txt")};
        expected.sort();
        QCOMPARE(f.sortedFiles(), expected);
        QCOMPARE(TestSupport::readFile(f.sorted(b + QStringLiteral(".txt"))), QByteArray("spoken words"));
        QCOMPARE(FileTags::read(f.sorted(a + QStringLiteral(".mp4"))), QStringList());

        // Two clips give progress 0, 1 and 2 of 2 and then nullopt, four entries in all. The entry
        // at 0 comes before the first clip is done, so the last clip is named in the entry at 2.
        QCOMPARE(f.flowHistory.size(), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(isApplyingAt(f.flowHistory[i], i, 2), qPrintable(QString::number(i)));
        // The target path is relative to the sorted folder and includes the extension.
        QCOMPARE(f.flowHistory[2]->applyProgress()->targetPath, b + QStringLiteral(".mp4"));
        QCOMPARE(f.flowHistory[3], std::nullopt);
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QCOMPARE(q.processingProgress(), 0.0);
        QVERIFY(q.processingVoicenotes().isEmpty());
        QCOMPARE(q.totalVideoCount(), 0);
        QCOMPARE(q.currentVideoIndex(), 0);
        QCOMPARE(q.pendingPreviewOperations(), std::nullopt);
        QCOMPARE(q.pendingCategorizationOperations(), std::nullopt);
        QVERIFY(q.applyCategorizationErrors().isEmpty());
        // Many fields are reset, yet observers hear of it once.
        QCOMPARE(f.queueChangedPosts, 1);
        // Reset, not completed: the direct path records no counts.
        QVERIFY(!f.state.isProcessing());
        QVERIFY(!f.state.showCompletionMessage());
        QVERIFY(!q.isSubmittingPreview());
        // Each access opened on the sorted folder has been closed again; a count above zero would
        // mean an unbalanced start.
        QCOMPARE(URLUtil::securityScopeRefCount(QUrl::fromLocalFile(f.sortedPath())), 0);
    }

    // Folders chosen in the preview (by an edit, or already on the operation)
    // keep their clips away from the agent and stay chosen through finalizing,
    // also for clips without voice notes; an empty edit takes a folder away.
    // clang-format off
    void handPickedFoldersStayChosen_data()
    {
        QTest::addColumn<NoVoicenotePolicyEnum>("policy");
        QTest::addColumn<QString>("folderOfB");
        // Clip b has no notes and no folder. It follows a, which the edit puts into Travel, so
        // reusing the preceding folder gives Travel and the other policy gives Unsorted.
        QTest::newRow("reuse preceding") << NoVoicenotePolicyEnum::ReusePrecedingCategorization << "Travel";
        QTest::newRow("unsorted subfolder") << NoVoicenotePolicyEnum::CopyToUnsortedSubfolder << "Unsorted";
    }
    // clang-format on

    void handPickedFoldersStayChosen()
    {
        QFETCH(NoVoicenotePolicyEnum, policy);
        QFETCH(QString, folderOfB);
        Fixture f;
        VideoQueueManager &q = *f.queue;
        f.settings.setNoVoicenotePolicy(policy);
        // Only a and d have notes, so only they could need the agent. By the time of submission
        // both have a folder, a by an edit and d on the operation, which leaves nothing to ask.
        QList<CategorizationOperation> ops = f.preview({{QStringLiteral("a.mp4"), {note("Zuli, travel")}, {}},
                                                        {QStringLiteral("b.mp4"), {}, {}},
                                                        {QStringLiteral("c.mp4"), {}, {}},
                                                        {QStringLiteral("d.mp4"), {note("Zuli, work")}, {}},
                                                        {QStringLiteral("e.mp4"), {}, {}}});
        // This list is a copy of what preview() stored, so the changed operations have to be
        // written back to the queue below.
        ops[3].relativePath = QStringList{QStringLiteral("Work")};
        ops[4].relativePath = QStringList{QStringLiteral("Travel")};
        VideoQueueManagerTestAccess::setPendingPreviewOperations(q, ops);
        // A request sent by mistake would throw out of the submission, besides showing up in the
        // recorded calls.
        f.source.failure = std::make_exception_ptr(PlatformError(QStringLiteral("test"), 1, QStringLiteral("asked")));

        // Edits are matched by operation id: a goes to Travel, c to the nested Work/Desk, and e
        // loses its folder. Clip d has no entry and keeps the Work it already carries.
        const SubmitOutcome outcome =
            await(q.submitPreview(PreviewEdits{{{ops[0].id, {QStringLiteral("Travel")}},
                                                {ops[2].id, {QStringLiteral("Work"), QStringLiteral("Desk")}},
                                                {ops[4].id, {}}}}));

        QVERIFY(f.source.calls.isEmpty());
        // With its folder taken away, e is treated like a clip that never had one: it follows d
        // into Work, or goes to Unsorted. Its earlier Travel must not show through.
        const QString e = policy == NoVoicenotePolicyEnum::ReusePrecedingCategorization ? QStringLiteral("Work")
                                                                                        : QStringLiteral("Unsorted");
        // Work/Desk does not exist beforehand, so a copy into a chosen folder has to create the
        // missing levels.
        QStringList expected{
            QStringLiteral("Travel/") + templated(ops[0], QStringLiteral("a")) + QStringLiteral(".mp4"),
            folderOfB + QLatin1Char('/') + templated(ops[1], QStringLiteral("b")) + QStringLiteral(".mp4"),
            QStringLiteral("Work/Desk/") + templated(ops[2], QStringLiteral("c")) + QStringLiteral(".mp4"),
            QStringLiteral("Work/") + templated(ops[3], QStringLiteral("d")) + QStringLiteral(".mp4"),
            e + QLatin1Char('/') + templated(ops[4], QStringLiteral("e")) + QStringLiteral(".mp4"),
        };
        expected.sort();
        QCOMPARE(f.sortedFiles(), expected);
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QCOMPARE(outcome, (SubmitOutcome{SubmitOutcome::Kind::copied, {}}));
    }

    // The agent's path: only the clips that need it are asked, the flow goes
    // through categorizing to review; then the review's edits by id (file
    // name, folder, tags, an empty tag edit, an unknown id) and settings
    // changed since make exactly the expected copies and tags.
    void agentReviewThenApplyWithEdits()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        // The four clips cover the four cases: a note without a folder, neither of the two, a
        // folder given by an edit, and a note whose preset folder an edit removes.
        QList<CategorizationOperation> preview =
            f.preview({{QStringLiteral("beach.mp4"), {note("Zuli, this is the beach")}, {}},
                       {QStringLiteral("walk.mp4"), {}, {}},
                       {QStringLiteral("desk.mp4"), {}, {}},
                       {QStringLiteral("talk.mp4"), {note("Zuli, meeting notes"), note("the end", 2)}, {}}});
        preview[3].relativePath = QStringList{QStringLiteral("Travel")};
        VideoQueueManagerTestAccess::setPendingPreviewOperations(q, preview);
        // desk.mp4 is placed by hand; talk.mp4's own folder is taken away again.
        const PreviewEdits previewEdits{{{preview[2].id, {QStringLiteral("Work")}}, {preview[3].id, {}}}};
        // Two answers for four clips, in the order of the clips that are asked: the first belongs
        // to beach.mp4, the second to talk.mp4.
        f.source.answers = {VoicenoteCategorization{{QStringLiteral("Red"), QStringLiteral("Green")},
                                                    QStringLiteral("Travel/Beach"),
                                                    0.8f,
                                                    QStringLiteral("beach day")},
                            VoicenoteCategorization{
                                {QStringLiteral("Green")}, QStringLiteral("Work"), 0.6f, QStringLiteral("meeting")}};

        QCOMPARE(await(q.submitPreview(previewEdits)), (SubmitOutcome{SubmitOutcome::Kind::review, {}}));

        // Both clips travel in one request, each as a list of its note texts in order. The lists
        // for walk.mp4 and desk.mp4 are left out altogether, not sent empty.
        QCOMPARE(f.source.calls.size(), 1);
        QCOMPARE(f.source.calls[0],
                 (QList<QStringList>{{QStringLiteral("Zuli, this is the beach")},
                                     {QStringLiteral("Zuli, meeting notes"), QStringLiteral("the end")}}));
        QCOMPARE(f.source.tagsSeen[0], (QStringList{QStringLiteral("Red"), QStringLiteral("Green")}));
        QStringList folders;
        for (const FolderInfo &info : f.source.foldersSeen[0])
            folders.append(info.folder);
        QVERIFY(folders.contains(QStringLiteral("Travel")));
        // The whole path to the review is these two changes; no applying state appears, because
        // nothing is copied yet.
        QCOMPARE(f.flowHistory,
                 (QList<std::optional<CategorizationFlowState>>{CategorizationFlowState::categorizing(),
                                                                CategorizationFlowState::review()}));
        // Unlike a direct copy, reaching the review does not reset the queue: voice notes and
        // completed state stay until the review is applied.
        QCOMPARE(q.queueState(), VideoQueueState::completed());
        QCOMPARE(q.processingProgress(), 1.0);
        QCOMPARE(q.pendingPreviewOperations(), std::nullopt);
        QCOMPARE(q.processingVoicenotes().size(), 4);
        QCOMPARE(f.queueChangedPosts, 1);
        QVERIFY(sortedFilesAreEmpty(f));

        // Both lists cover all four clips, also the two the agent never saw. The original list
        // supplies the ids that edits refer to, the pending one the folders and file names worked
        // out so far.
        const QList<CategorizationOperation> original = q.originalCategorizationOperations().value();
        const QList<CategorizationOperation> pending = q.pendingCategorizationOperations().value();
        QCOMPARE(original.size(), 4);
        QCOMPARE(pending.size(), 4);
        // The answer "Travel/Beach" is split at the slash into two path components.
        QCOMPARE(pending[0].relativePath, (QStringList{QStringLiteral("Travel"), QStringLiteral("Beach")}));
        // The agent's title replaces the clip's own base name, beach, inside the date template.
        QCOMPARE(pending[0].fileName, templated(original[0], QStringLiteral("beach day")));
        QCOMPARE(pending[0].tags, (QStringList{QStringLiteral("Red"), QStringLiteral("Green")}));
        QCOMPARE(pending[1].relativePath, pending[0].relativePath); // reuses the clip before it
        QCOMPARE(pending[2].relativePath, QStringList{QStringLiteral("Work")});
        // A folder chosen by hand carries full confidence, where the agent's answers came with 0.8
        // and 0.6.
        QCOMPARE(pending[2].folderConfidence, 1.0f);
        QCOMPARE(pending[3].fileName, templated(original[3], QStringLiteral("meeting")));
        // The review's operations are the preview's, by id: hand-placed desk.mp4 is known as such.
        for (int i = 0; i < 4; ++i) {
            // Review edits find their operations by id, so an id that changed on the way from
            // preview to review would make them miss.
            QCOMPARE(pending[i].id, original[i].id);
            QCOMPARE(original[i].id, preview[i].id);
            QCOMPARE(original[i].createDate, preview[i].createDate);
            QCOMPARE(original[i].duration, preview[i].duration);
        }
        // Only desk.mp4 counts as placed by hand. Removing talk.mp4's folder with an empty edit
        // does not make it so, and walk.mp4 merely inherited its folder.
        QCOMPARE(q.handPlacedOperationIds(), QSet<QUuid>{preview[2].id});

        // Settings changed in review: plain names, and clips without voice
        // notes (and without a folder of their own) go to the unsorted folder.
        f.settings.setFilenameTemplate(FilenameTemplateEnum::F);
        f.settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        // An id that belongs to no operation: its edits must cause no copy, no error and no log
        // line.
        const QUuid unknown = QUuid::createUuid();
        ReviewEdits edits;
        edits.fileNames = {{original[0].id, QStringLiteral("Sunny Beach")}, {unknown, QStringLiteral("ghost")}};
        // beach.mp4 moves from Travel/Beach to Work and talk.mp4 from Work to Travel, both against
        // the agent's answer.
        edits.relativePaths = {{original[0].id, {QStringLiteral("Work")}},
                               {original[3].id, {QStringLiteral("Travel")}},
                               {unknown, {QStringLiteral("Nowhere")}}};
        // An empty list is an edit in its own right: it removes Red and Green from beach.mp4.
        // Leaving the id out would have kept them.
        edits.tags = {{original[0].id, {}}, {original[3].id, {QStringLiteral("Yellow")}}};
        f.state.startProcessing(4);
        f.flowHistory.clear();
        // Log lines written before this point are left out of the check at the end.
        const int mark = TestSupport::sharedLogCount();

        QCOMPARE(await(q.applyReview(edits)), (ApplyOutcome{ApplyOutcome::Kind::copied, {}}));

        // Names and folders are worked out again from the current settings: walk.mp4 leaves
        // Travel/Beach for Unsorted and the date prefixes vanish. desk.mp4 has a folder of its
        // own, so the changed policy does not move it.
        QStringList expected{QStringLiteral("Work/Sunny Beach.mp4"), QStringLiteral("Unsorted/walk.mp4"),
                             QStringLiteral("Work/desk.mp4"), QStringLiteral("Travel/meeting.mp4")};
        expected.sort();
        QCOMPARE(f.sortedFiles(), expected);
        QCOMPARE(FileTags::read(f.sorted(QStringLiteral("Work/Sunny Beach.mp4"))), QStringList());
        QCOMPARE(FileTags::read(f.sorted(QStringLiteral("Unsorted/walk.mp4"))), QStringList());
        QCOMPARE(FileTags::read(f.sorted(QStringLiteral("Travel/meeting.mp4"))), QStringList{QStringLiteral("Yellow")});

        // Four clips give progress 0 to 4 of 4, five entries, and then nullopt.
        QCOMPARE(f.flowHistory.size(), 6);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(isApplyingAt(f.flowHistory[i], i, 4), qPrintable(QString::number(i)));
        QCOMPARE(f.flowHistory[4]->applyProgress()->targetPath, QStringLiteral("Travel/meeting.mp4"));
        // The source path is the absolute local file, in contrast to the relative target path.
        QCOMPARE(f.flowHistory[4]->applyProgress()->sourcePath, preview[3].sourceURL.toLocalFile());
        QCOMPARE(f.flowHistory[5], std::nullopt);
        // A reviewed apply records its result in the processing display: four of four without
        // errors counts as success.
        QCOMPARE(f.state.completedVideoCount(), 4);
        QCOMPARE(f.state.totalVideosAttempted(), 4);
        QCOMPARE(f.state.errorCount(), 0);
        QCOMPARE(f.state.completionState(), ProcessingStateManager::CompletionState::success);
        // After a full success nothing of the review is left, neither its operations nor the
        // record of hand-placed clips.
        QCOMPARE(q.pendingCategorizationOperations(), std::nullopt);
        QCOMPARE(q.originalCategorizationOperations(), std::nullopt);
        QVERIFY(q.handPlacedOperationIds().isEmpty());
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QVERIFY(q.processingVoicenotes().isEmpty());
        QCOMPARE(q.totalVideoCount(), 0);
        // One notification from the submission and one from the apply; the counter was not reset
        // between them, only the history was.
        QCOMPARE(f.queueChangedPosts, 2);
        QVERIFY(!q.isApplying());
        // The progress keeps the last report until the next turn of the loop.
        QCOMPARE(q.applyProgressCurrentIndex(), 4);
        QTRY_COMPARE(q.applyProgressCurrentIndex(), 0);
        QCOMPARE(q.applyProgressTotalCount(), 0);
        QCOMPARE(q.applyProgressTargetPath(), QString());

        // One line per edit, file name before folder before tags.
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // The log writes ids in upper case without braces.
        const QString id = original[0].id.toString(QUuid::WithoutBraces).toUpper();
        // The old name in the line already follows the template changed during review, so the
        // settings are applied before the edits are.
        const qsizetype nameLine =
            lines.indexOf(QStringLiteral("Applying fileName edit to operation id=") + id + QStringLiteral(": '")
                          + templated(original[0], QStringLiteral("beach day"), FilenameTemplateEnum::F)
                          + QStringLiteral("' → 'Sunny Beach'"));
        // indexOf gives -1 when the line is absent. The value() calls below give an empty string
        // past the end of the list, so a missing line fails its comparison instead of reading out
        // of range.
        QVERIFY(nameLine >= 0);
        QCOMPARE(lines.value(nameLine + 1),
                 QStringLiteral("Applying relativePath edit to operation id=") + id
                     + QStringLiteral(": 'Travel/Beach' → 'Work'"));
        QCOMPARE(lines.value(nameLine + 2),
                 QStringLiteral("Applying tag edit to operation id=") + id + QStringLiteral(": 'Red, Green' → ''"));
        // Only lines about applying an edit must not name the unknown id; other messages may.
        const QString unknownText = unknown.toString(QUuid::WithoutBraces).toUpper();
        for (const QString &line : lines)
            QVERIFY2(!(line.startsWith(QStringLiteral("Applying")) && line.contains(unknownText)), qPrintable(line));
    }

    // The reviewed apply checks settings, sorted folder and operations in
    // that order; a refusal changes nothing and leaves the way open.
    // clang-format off
    void applyPrerequisitesInOrder_data()
    {
        QTest::addColumn<bool>("settingsLoaded");
        QTest::addColumn<bool>("bookmark");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key");
        // A row also lacks whatever is checked after its own prerequisite, so the code shows which
        // check came first: with everything missing it is 1, with folder and operations missing 2,
        // with only the operations missing 3.
        QTest::newRow("no settings, no operations") << false << false << 1 << "error.apply_settings_not_available";
        QTest::newRow("no sorted folder, no operations") << true << false << 2 << "error.apply_sorted_folder_not_available";
        QTest::newRow("no operations") << true << true << 3 << "error.apply_operations_not_available";
    }
    // clang-format on

    void applyPrerequisitesInOrder()
    {
        QFETCH(bool, settingsLoaded);
        QFETCH(bool, bookmark);
        QFETCH(int, code);
        QFETCH(QString, key);
        Fixture f;
        VideoQueueManager &q = *f.queue;
        f.settingsLoaded = settingsLoaded;
        if (!bookmark)
            f.settings.setSortedFolder(std::nullopt);
        // Only the flow state is planted. There are no operations in any row, so the last of the
        // three checks has something to refuse.
        VideoQueueManagerTestAccess::setCategorizationFlowState(q, CategorizationFlowState::review());
        const ReviewEdits edits{{{QUuid::createUuid(), QStringLiteral("kept")}}, {}, {}};

        // The second attempt shows that a refusal releases the guard. Were it still held, the call
        // would be ignored without an error and platformErrorOf would end the run.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const PlatformError error = platformErrorOf(q.applyReview(edits));
            QCOMPARE(error.domain(), QStringLiteral("Quillmoor"));
            QCOMPARE(error.code(), code);
            QCOMPARE(error.errorDescription(), localizedString(key));
            QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::review());
            QVERIFY(!q.isApplying());
        }
        QCOMPARE(f.queueChangedPosts, 0);
    }

    // Submission without settings or sorted folder throws its own error and
    // changes nothing; without a preview it returns quietly.
    void submitPrerequisites()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        VideoQueueManagerTestAccess::setCategorizationFlowState(q, CategorizationFlowState::preview());
        // Settings and sorted folder are present here, only the preview is missing, and that gives
        // an ignored outcome instead of an error.
        QCOMPARE(await(q.submitPreview({})).kind, SubmitOutcome::Kind::ignored);
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());
        // This call returns no outcome, so the unchanged flow state is what shows that it did
        // nothing.
        await(q.applyPreviewDirectly({}));
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());

        f.preview({{QStringLiteral("a.mp4"), {}, {}}});
        // Row 0 has no settings at all. Row 1 brings them back without a sorted folder, so that
        // only the folder is missing. Both end in the same error, where applyReview tells the two
        // cases apart.
        for (int row = 0; row < 2; ++row) {
            if (row == 0)
                f.settingsLoaded = false;
            else {
                f.settingsLoaded = true;
                f.settings.setSortedFolder(std::nullopt);
            }
            // Both entry points make the same check. The four passes share one preview, so each
            // relies on the refusal before it having left preview and guard untouched.
            for (const bool direct : {false, true}) {
                const PlatformError error =
                    direct ? platformErrorOf(q.applyPreviewDirectly({})) : platformErrorOf(q.submitPreview({}));
                QCOMPARE(error.domain(), QStringLiteral("VideoQueueManager"));
                QCOMPARE(error.code(), 1);
                QCOMPARE(error.errorDescription(), QStringLiteral("Settings not available"));
                QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());
                QVERIFY(q.pendingPreviewOperations().has_value());
                QVERIFY(!q.isSubmittingPreview());
            }
        }
        QVERIFY(sortedFilesAreEmpty(f));
    }

    // A second submit or apply while one runs is ignored: one backend
    // request, one copy of each clip.
    void secondCallsAreIgnored()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        f.preview({{QStringLiteral("a.mp4"), {note("Zuli, travel")}, {}}});
        f.source.answers = {VoicenoteCategorization{{}, QStringLiteral("Travel"), 0.9f, QStringLiteral("trip")}};

        // A QCoro task starts running when it is called and goes on to its first suspension, so
        // the guard is already set here, before the event loop has turned once.
        QCoro::Task<SubmitOutcome> first = q.submitPreview({});
        QVERIFY(!first.isReady());
        QVERIFY(q.isSubmittingPreview());
        // Ready at once means the call returned without suspending: it met the guard and sent
        // nothing.
        QCoro::Task<SubmitOutcome> second = q.submitPreview({});
        QVERIFY(second.isReady());
        // The direct copy obeys the same guard as the submission. Its choice is keyed by position
        // in the preview, not by id, and Work must stay empty.
        QCoro::Task<void> third = q.applyPreviewDirectly({{0, {QStringLiteral("Work")}}});
        QVERIFY(third.isReady());
        // The refused calls are finished while the first is still pending, which shows that their
        // ending neither completes nor disturbs it.
        QCOMPARE(await(std::move(second)).kind, SubmitOutcome::Kind::ignored);
        await(std::move(third));
        QCOMPARE(await(std::move(first)).kind, SubmitOutcome::Kind::review);
        QCOMPARE(f.source.calls.size(), 1);
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::review());
        QVERIFY(sortedFilesAreEmpty(f));

        // The reviewed apply has a guard of its own, and the same pattern holds for it.
        QCoro::Task<ApplyOutcome> apply = q.applyReview({});
        QVERIFY(!apply.isReady());
        QVERIFY(q.isApplying());
        QCoro::Task<ApplyOutcome> again = q.applyReview({});
        QVERIFY(again.isReady());
        QCOMPARE(await(std::move(again)).kind, ApplyOutcome::Kind::ignored);
        // The ignored call must not release the guard that belongs to the running one.
        QVERIFY(q.isApplying());
        // Starting a batch while the reviewed one is copied is refused and leaves it alone.
        q.startProcessing();
        // The refusal is reported as a message, not thrown, and the queue state stays completed.
        QCOMPARE(q.startProcessingError(),
                 std::optional<QString>(
                     localizedString(QStringLiteral("error.cannot_start_processing.already_processing"))));
        QVERIFY(q.queueState().isCompleted());
        await(std::move(apply));
        QVERIFY(!q.isApplying());
        QCOMPARE(f.sortedFiles().size(), 1);

        // The direct path: a double click copies once.
        Fixture g;
        // A second fixture with its own directory, so the copy made above does not enter the
        // count.
        VideoQueueManager &p = *g.queue;
        g.preview({{QStringLiteral("b.mp4"), {}, {}}, {QStringLiteral("c.mp4"), {}, {}}});
        QCoro::Task<SubmitOutcome> direct = p.submitPreview({});
        QVERIFY(!direct.isReady());
        QCoro::Task<SubmitOutcome> twice = p.submitPreview({});
        QVERIFY(twice.isReady());
        await(std::move(twice));
        await(std::move(direct));
        // Two clips, two files and one notification: the ignored click neither copied again nor
        // announced anything.
        QCOMPARE(g.sortedFiles().size(), 2);
        QCOMPARE(g.queueChangedPosts, 1);
    }

    // A clip that cannot be copied: the error list is shown, the review and
    // its edits stay, the processing display reports a partial success.
    void perFileErrorShowsTheErrors()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        f.preview({{QStringLiteral("a.mp4"), {note("Zuli, travel")}, {}},
                   {QStringLiteral("b.mp4"), {note("Zuli, work")}, {}}});
        f.source.answers = {VoicenoteCategorization{{}, QStringLiteral("Travel"), 0.9f, QStringLiteral("trip")},
                            VoicenoteCategorization{{}, QStringLiteral("Work"), 0.9f, QStringLiteral("job")}};
        await(q.submitPreview({}));
        const QList<CategorizationOperation> original = q.originalCategorizationOperations().value();
        // An edit for an unknown id must not add to the errors; the list below holds just the one
        // for the missing file.
        const ReviewEdits edits{{{QUuid::createUuid(), QStringLiteral("ghost")}}, {}, {}};
        // The file goes away only after the review has been reached, so the copying is the first
        // step to miss it.
        QVERIFY(QFile::remove(original[1].sourceURL.toLocalFile()));

        const ApplyOutcome outcome = await(q.applyReview(edits));

        const QStringList errors = q.applyCategorizationErrors();
        QCOMPARE(errors.size(), 1);
        // The kind is copied even though a clip failed; callers have to look at the error list to
        // learn of it.
        QCOMPARE(outcome, (ApplyOutcome{ApplyOutcome::Kind::copied, errors}));
        QVERIFY(errors[0].contains(original[1].sourceURL.toLocalFile()));
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::showingErrors(errors));
        // A complete success clears both operation lists, while an error keeps them so that the
        // review can be taken up again.
        QCOMPARE(q.originalCategorizationOperations(), original);
        QVERIFY(q.pendingCategorizationOperations().has_value());
        // One copied and one failed out of two attempted make a partial success.
        QCOMPARE(f.state.completedVideoCount(), 1);
        QCOMPARE(f.state.totalVideosAttempted(), 2);
        QCOMPARE(f.state.errorCount(), 1);
        QCOMPARE(f.state.completionState(), ProcessingStateManager::CompletionState::partialSuccess);
        // The queue itself goes to rest all the same: only the review outlives the errors, not the
        // batch's voice notes.
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QVERIFY(q.processingVoicenotes().isEmpty());
        QVERIFY(!q.isApplying());
        // The failure of b.mp4 does not undo the copy of a.mp4.
        QCOMPARE(f.sortedFiles().size(), 1);

        // The direct path shows the same list it stores.
        Fixture g;
        VideoQueueManager &p = *g.queue;
        // Here the only clip fails, and the outcome is still copied with one error.
        const QList<CategorizationOperation> ops = g.preview({{QStringLiteral("c.mp4"), {}, {}}});
        QVERIFY(QFile::remove(ops[0].sourceURL.toLocalFile()));
        const SubmitOutcome directOutcome = await(p.submitPreview({}));
        QCOMPARE(p.applyCategorizationErrors().size(), 1);
        QCOMPARE(directOutcome, (SubmitOutcome{SubmitOutcome::Kind::copied, p.applyCategorizationErrors()}));
        QCOMPARE(p.categorizationFlowState(), CategorizationFlowState::showingErrors(p.applyCategorizationErrors()));
        QCOMPARE(p.queueState(), VideoQueueState::idle());
    }

    // The apply routine itself fails (the sorted folder is gone): the error
    // reaches the caller, the flow is back at the review with its edits, and
    // the guard is released.
    void applyRoutineThrowsBackToReview()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        // The noted clip leads the submission to a review. The second one goes along without being
        // asked about, which makes the total 2 in the progress below.
        f.preview({{QStringLiteral("a.mp4"), {note("Zuli, travel")}, {}}, {QStringLiteral("b.mp4"), {}, {}}});
        f.source.answers = {VoicenoteCategorization{{}, QStringLiteral("Travel"), 0.9f, QStringLiteral("trip")}};
        await(q.submitPreview({}));
        const QList<CategorizationOperation> original = q.originalCategorizationOperations().value();
        const ReviewEdits edits{{}, {}, {{original[0].id, {QStringLiteral("Red")}}}};
        // A leftover from an earlier run: it has to be gone after this attempt, even though the
        // attempt throws.
        VideoQueueManagerTestAccess::setApplyCategorizationErrors(q, {QStringLiteral("old")});
        // Removes the target for all clips at once, so the routine throws as a whole instead of
        // collecting an error for a single clip.
        QVERIFY(QDir(f.sortedPath()).removeRecursively());
        // The submission has already posted, so the count is compared with this value and not with
        // zero.
        const int posts = f.queueChangedPosts;

        bool threw = false;
        try {
            await(q.applyReview(edits));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(!q.isApplying());
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::review());
        // Proves that the flow had really moved on to applying, at 0 of 2, and was then set back.
        // The final state alone would look the same had it never left the review.
        QVERIFY(f.flowHistory.contains(CategorizationFlowState::applying(ApplyProgress{0, 2, {}, {}})));
        QVERIFY(q.applyCategorizationErrors().isEmpty());
        QCOMPARE(q.originalCategorizationOperations(), original);
        QVERIFY(q.pendingCategorizationOperations().has_value());
        // Still completed, where a run with errors for single clips goes to idle: a thrown failure
        // leaves the batch as it was.
        QCOMPARE(q.queueState(), VideoQueueState::completed());
        QCOMPARE(f.queueChangedPosts, posts);
        QVERIFY(!f.state.showCompletionMessage());
        // As after a success, the progress still shows the last report when the call ends and is
        // cleared by a later turn of the event loop.
        QCOMPARE(q.applyProgressTotalCount(), 2);
        QTRY_COMPARE(q.applyProgressTotalCount(), 0);
    }

    // The direct copy of a preview fails before copying (the sorted folder
    // is gone): the preview comes back with its folder choices and edits, and
    // the flow is back at it.
    void directApplyThrowsBackToPreview()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        const QList<CategorizationOperation> ops = f.preview({{QStringLiteral("a.mp4"), {}, {}}});
        const PreviewEdits edits{{{ops[0].id, {QStringLiteral("Work")}}}};
        // The queue keeps these selections by position, apart from the edits by id given to
        // submitPreview. Both name Work for the only clip, and the selections must survive the
        // failure.
        VideoQueueManagerTestAccess::setPreviewFolderSelections(q, {{0, {QStringLiteral("Work")}}});
        QVERIFY(QDir(f.sortedPath()).removeRecursively());
        bool threw = false;
        try {
            await(q.submitPreview(edits));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());
        QVERIFY(f.flowHistory.contains(CategorizationFlowState::applying(ApplyProgress{0, 1, {}, {}})));
        // The preview that comes back equals the one from before the submission, so the folder
        // from the edit is not written into its operations.
        QCOMPARE(q.pendingPreviewOperations(), ops);
        QCOMPARE(q.previewFolderSelections().value(0), QStringList{QStringLiteral("Work")});
        QVERIFY(!q.isSubmittingPreview());
    }

    // Leaving the wait for the agent: the request is dropped, the flow is
    // back at the preview with everything the user chose, and a new
    // submission runs at once; the dropped one's late answer changes nothing.
    void stopCategorizingReturnsToThePreview()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        const QList<CategorizationOperation> ops =
            f.preview({{QStringLiteral("a.mp4"), {note("Zuli, travel")}, {}}, {QStringLiteral("b.mp4"), {}, {}}});
        f.source.answers = {VoicenoteCategorization{{}, QStringLiteral("Travel"), 0.9f, QStringLiteral("trip")}};
        // b.mp4 is placed by hand, which leaves a.mp4 as the only clip to ask about.
        const PreviewEdits edits{{{ops[1].id, {QStringLiteral("Work")}}}};

        QCoro::Task<SubmitOutcome> first = q.submitPreview(edits);
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::categorizing());
        // Runs the event loop until the source has been asked. Stopping earlier would not show
        // what happens to a request that is already under way.
        QVERIFY(QTest::qWaitFor([&] { return f.source.calls.size() == 1; }));
        q.stopCategorizing();
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());
        QVERIFY(!q.isSubmittingPreview());
        QVERIFY(!q.isCategorizing());
        // All this holds as soon as stopCategorizing returns, while the first task is still
        // unfinished.
        QCOMPARE(q.pendingPreviewOperations(), ops);
        // The abandoned task still has to run to its end. It reports dropped, and the checks are
        // repeated because this is the moment when its late answer could do harm.
        QCOMPARE(await(std::move(first)).kind, SubmitOutcome::Kind::dropped);
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());
        QCOMPARE(q.originalCategorizationOperations(), std::nullopt);

        // Not waiting: nothing happens.
        q.stopCategorizing();
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());

        // The sheet keeps its edits and hands them over again.
        await(q.submitPreview(edits));
        // Two requests in all: the new submission asks again and does not pick up the answer to
        // the dropped one.
        QCOMPARE(f.source.calls.size(), 2);
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::review());
        // The folder comes from the edits passed a second time; the restored preview did not
        // contain it.
        QCOMPARE(q.pendingCategorizationOperations()->at(1).relativePath, QStringList{QStringLiteral("Work")});
    }

    // A failed submission goes back to its preview; dismissing it clears
    // the preview, and no dismissal resets a batch that runs meanwhile.
    // clang-format off
    void dismissalAfterFailedSubmission_data()
    {
        QTest::addColumn<bool>("dismissFirst");
        QTest::newRow("dismissed after the failure") << true;
        QTest::newRow("next batch started at once") << false;
    }
    // clang-format on

    void dismissalAfterFailedSubmission()
    {
        QFETCH(bool, dismissFirst);
        Fixture f;
        VideoQueueManager &q = *f.queue;
        f.preview({{QStringLiteral("a.mp4"), {note("Zuli, travel")}, {}}});
        f.source.failure = std::make_exception_ptr(PlatformError(QStringLiteral("QuillmoorAPIUtil"), 1001,
                                                                 QStringLiteral("Categorization request timed out")));

        // Kept outside the try block because it has to outlive the handler. It stays null if
        // nothing is thrown, so the check below also catches a submission that wrongly succeeds.
        std::exception_ptr cause;
        try {
            await(q.submitPreview({}));
        } catch (const AgentRequestError &error) {
            cause = error.cause();
            QCOMPARE(error.errorDescription(), QStringLiteral("Categorization request timed out"));
        }
        QVERIFY(cause);
        // The source's own error travels inside the AgentRequestError; rethrowing it shows that
        // its domain and code arrive unchanged.
        try {
            std::rethrow_exception(cause);
        } catch (const PlatformError &error) {
            QCOMPARE(error.domain(), QStringLiteral("QuillmoorAPIUtil"));
            QCOMPARE(error.code(), 1001);
        }
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());
        QCOMPARE(f.flowHistory.last(), CategorizationFlowState::preview());
        QVERIFY(q.pendingPreviewOperations().has_value());
        QCOMPARE(q.originalCategorizationOperations(), std::nullopt);
        QVERIFY(!q.isSubmittingPreview());

        // One row clears the failed preview before the next batch, the other leaves it in place,
        // so the batch also has to start over an old preview.
        if (dismissFirst) {
            q.dismissCategorizationFlow();
            QCOMPARE(q.pendingPreviewOperations(), std::nullopt);
            QCOMPARE(q.queueState(), VideoQueueState::idle());
            QCOMPARE(q.categorizationFlowState(), std::nullopt);
        }

        // The next batch; its worker keeps the first video.
        HeldWorker worker;
        q.setClipWorker(&worker);
        QList<QUrl> announced;
        // Records each video as the queue takes it up, which gives the order the worker should
        // see.
        f.center.addObserver(QStringLiteral("processQueuedVideo"), &q,
                             [&](const Notification &n) { announced.append(n.userInfo.value("url").toUrl()); });
        TestSupport::await(q.addVideos({f.clip(QStringLiteral("next1.mp4")), f.clip(QStringLiteral("next2.mp4"))}));
        q.startProcessingWithSheet();
        // Only one announcement for two videos: the second has to wait until the held worker lets
        // go of the first.
        QTRY_COMPARE(announced.size(), 1);
        QCOMPARE(q.queueState(), VideoQueueState::processing(2, 0));
        const int posts = f.queueChangedPosts;

        // With a batch running, a dismissal ends the flow and nothing else: one video stays
        // current, one stays queued, the total stays 2 and no notification is posted.
        q.dismissCategorizationFlow();
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QCOMPARE(q.queueState(), VideoQueueState::processing(2, 0));
        QCOMPARE(q.processingQueue().size(), 1);
        QCOMPARE(q.totalVideoCount(), 2);
        QVERIFY(q.currentProcessingVideo().has_value());
        QCOMPARE(f.queueChangedPosts, posts);

        // The batch goes on to its own preview.
        QTRY_COMPARE(worker.seen, QList<QUrl>{announced[0]});
        // The first increment frees the video with index 0. The second is given only once the next
        // video has been announced, and it frees index 1.
        ++worker.released;
        QTRY_COMPARE(announced.size(), 2);
        ++worker.released;
        // Allows ten seconds, twice the usual limit of the waiting macros.
        QTRY_VERIFY_WITH_TIMEOUT(q.queueState() == VideoQueueState::completed(), 10000);
        // Two operations, beginning with the first announced video, show that this is the new
        // batch's preview and not the failed one with its single clip.
        QCOMPARE(q.pendingPreviewOperations()->size(), 2);
        QCOMPARE(q.pendingPreviewOperations()->at(0).sourceURL, announced[0]);
    }

    // The sheet is closed while the agent works: its late answer reopens
    // nothing.
    void answerAfterDismissalIsDropped()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        f.preview({{QStringLiteral("a.mp4"), {note("Zuli, travel")}, {}}});
        f.source.answers = {VoicenoteCategorization{{}, QStringLiteral("Travel"), 0.9f, QStringLiteral("trip")}};

        QCoro::Task<SubmitOutcome> submitting = q.submitPreview({});
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::categorizing());
        // As in the test for stopping, the request must be out before the flow is dismissed.
        QVERIFY(QTest::qWaitFor([&] { return f.source.calls.size() == 1; }));
        q.dismissCategorizationFlow();
        // The guard is free at once, before the pending task has come to its end.
        QVERIFY(!q.isSubmittingPreview());
        QCOMPARE(await(std::move(submitting)).kind, SubmitOutcome::Kind::dropped);

        QCOMPARE(f.source.calls.size(), 1);
        // Dismissal ends the flow and brings the queue to rest, where stopCategorizing goes back
        // to the preview. The late answer must change neither.
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QCOMPARE(q.pendingCategorizationOperations(), std::nullopt);
        QCOMPARE(q.originalCategorizationOperations(), std::nullopt);
        QVERIFY(!q.isSubmittingPreview());
    }

    // Cancelling the preview returns the queue to rest and leaves the review
    // state alone.
    void resetPreviewStateReturnsToRest()
    {
        Fixture f;
        VideoQueueManager &q = *f.queue;
        f.preview({{QStringLiteral("a.mp4"), {}, {}}});
        // Planted so that the check at the end can show that cancelling a preview does not touch
        // the errors of an apply.
        VideoQueueManagerTestAccess::setApplyCategorizationErrors(q, {QStringLiteral("old")});
        // Gives the reset a running display to stop.
        f.state.startProcessing(1);

        q.resetPreviewState();

        QCOMPARE(q.pendingPreviewOperations(), std::nullopt);
        QVERIFY(q.processingVoicenotes().isEmpty());
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QCOMPARE(q.totalVideoCount(), 0);
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QVERIFY(!f.state.isProcessing());
        QCOMPARE(f.queueChangedPosts, 1);
        QCOMPARE(q.applyCategorizationErrors(), QStringList{QStringLiteral("old")});
        QVERIFY(sortedFilesAreEmpty(f));
    }

private:
    // Counts files only, so the empty subfolders the fixture creates do not matter.
    static bool sortedFilesAreEmpty(const Fixture &f) { return f.sortedFiles().isEmpty(); }
};

// Runs without a graphical application but with a core one, which supplies the event loop that the
// timers and waiting macros need.
QTEST_GUILESS_MAIN(TestPreviewApply)
#include "test_previewapply.moc"
