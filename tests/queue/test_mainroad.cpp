// The main road, headless and end to end: a dropped folder of generated clips
// is transcribed with the real recognizer, previewed, categorized by the
// stand-in backend (real HTTP on loopback, a signed-in user), reviewed and
// copied into the sorted folder.

#include "GuiThreadFileCheck.h"
#include "MediaClips.h"
#include "StandInBackend.h"
#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "ZuliTranscription/PocketSphinxEngines.h"
#include "ZuliTranscription/ZuliTranscription.h"
#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAPIUtil.h"
#include "backend/QuillmoorAuthManager.h"
#include "categorization/FileTags.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/FileIOActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoIntake.h"
#include "queue/VideoProcessingWorker.h"
#include "queue/VideoQueueManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using TestSupport::await;

namespace {

// Both constants serve two sides: initTestCase registers the account with them and the tests log
// in with them, so the login works only while the two agree.
const QString kEmail = QStringLiteral("ann@example.test");
const QString kPassword = QStringLiteral("main-road-password-4");

// Hashes the file's whole content with SHA-256. The tests compare these digests to show that a
// copy equals its source and that a source did not change during the run.
QByteArray digestOf(const QString &path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256);
}

// The recognizer's speech passes without its command grammar: every note is
// then written by the model.
class NoCommandGrammar : public SpeechPassEngine
{
public:
    // Wraps another engine and hands on just the two calls below. Any other virtual that the base
    // class may have keeps the base's own answer, not the wrapped engine's.
    explicit NoCommandGrammar(std::shared_ptr<SpeechPassEngine> inner) : m_inner(std::move(inner)) {}
    std::optional<AudioFormat> bestAvailableAudioFormat(const SpeechPassRequest &request) override
    {
        return m_inner->bestAvailableAudioFormat(request);
    }
    QCoro::Task<QList<RecognizerResult>> analyze(AudioPCMBuffer audio, SpeechPassRequest request) override
    {
        // The coroutine may be suspended for the length of the analysis. A local copy of the
        // shared pointer keeps the wrapped engine alive even if this wrapper is destroyed
        // meanwhile, since after that m_inner could no longer be read.
        std::shared_ptr<SpeechPassEngine> inner = m_inner;
        co_return co_await inner->analyze(std::move(audio), std::move(request));
    }

private:
    std::shared_ptr<SpeechPassEngine> m_inner;
};

// A model that takes a prompt and decodes every note again (the recognizer's
// own search underneath), but writes nothing for a command it heard as `lost`:
// as a model does that fails on a cut.
class ForgetfulModel : public OnDeviceModelEngineFactory
{
public:
    // `lost` is matched as a plain substring of a result's text, so it should be a word that
    // occurs only in the notes that are to be lost.
    ForgetfulModel(std::shared_ptr<OnDeviceModelEngineFactory> inner, QString lost)
        : m_inner(std::move(inner))
        , m_lost(std::move(lost))
    {}

    OnDeviceModelCapabilities capabilities() const override
    {
        // Starts from the wrapped factory's capabilities and changes one flag, so everything else
        // still describes the engine that does the work.
        OnDeviceModelCapabilities c = m_inner->capabilities();
        c.takesPrompt = true;
        return c;
    }

    QCoro::Task<std::shared_ptr<OnDeviceModelEngine>> create(OnDeviceEngineConfiguration configuration) override
    {
        // The members are read before the first suspension or through this copy. Only m_lost is
        // read after the co_await, so the factory itself has to outlive the creation of its
        // engine.
        std::shared_ptr<OnDeviceModelEngineFactory> inner = m_inner;
        std::shared_ptr<OnDeviceModelEngine> engine = co_await inner->create(std::move(configuration));
        // The variable is typed as the base class so that co_return hands over exactly the pointer
        // type the task declares, without a conversion from the private Engine type.
        std::shared_ptr<OnDeviceModelEngine> forgetful = std::make_shared<Engine>(std::move(engine), m_lost);
        co_return forgetful;
    }

private:
    // Passes the variant and the tokenizer through and interferes only with the results of
    // transcribe. The real search therefore runs in full, and the loss happens after it.
    class Engine : public OnDeviceModelEngine
    {
    public:
        Engine(std::shared_ptr<OnDeviceModelEngine> inner, QString lost)
            : m_inner(std::move(inner))
            , m_lost(std::move(lost))
        {}
        QString modelVariant() const override { return m_inner->modelVariant(); }
        QCoro::Task<std::shared_ptr<ModelTokenizer>> loadTokenizer(QString variant, QUrl folder) override
        {
            std::shared_ptr<OnDeviceModelEngine> inner = m_inner;
            co_return co_await inner->loadTokenizer(std::move(variant), std::move(folder));
        }
        QCoro::Task<QList<ModelTranscriptionResult>> transcribe(QList<float> samples, DecodingOptions options) override
        {
            // Both members are copied before the co_await, so the loop further down works on
            // locals and does not touch this object after the suspension.
            std::shared_ptr<OnDeviceModelEngine> inner = m_inner;
            const QString lost = m_lost;
            QList<ModelTranscriptionResult> results =
                co_await inner->transcribe(std::move(samples), std::move(options));
            // Only the text is blanked: the result stays in the list with its other fields, so the
            // caller gets as many results as the engine gave. With `lost` set to "work", a text
            // "put this clip in work" becomes a single space, while "put this clip in travel"
            // passes unchanged. The match is case-sensitive.
            for (ModelTranscriptionResult &result : results) {
                if (result.text.contains(lost))
                    result.text = QStringLiteral(" ");
            }
            co_return results;
        }

    private:
        std::shared_ptr<OnDeviceModelEngine> m_inner;
        QString m_lost;
    };

    std::shared_ptr<OnDeviceModelEngineFactory> m_inner;
    QString m_lost;
};

// Each call draws a new id, so two notes with the same text are still two different notes. The
// numbers are the same in every note, and the tests that use this helper tell notes apart by text
// and clip.
VoicenoteData note(const QString &text)
{
    return VoicenoteData{QUuid::createUuid(), text, 0.5, 1.5};
}

// A user of the stand-in backend, signed in, with the categorization poller
// that asks it (real waits between polls).
struct SignedIn
{
    // The order of these members matters. auth and source are built with the address of client,
    // and auth also takes keychain and service, so those must be declared above them. Destruction
    // runs the other way round, so client goes last.
    QuillmoorAPIClient client;
    std::shared_ptr<KeychainService> keychain = std::make_shared<KeychainService>();
    // The process id in the name keeps test processes running at the same time from reading or
    // removing each other's keychain entries.
    QString service =
        AppInfo::identifier() + QStringLiteral(".mainroad-") + QString::number(QCoreApplication::applicationPid());
    QuillmoorAuthManager auth{&client, keychain, service};
    QuillmoorAPIUtil source{&client};
    QuillmoorAPIUtilDebug debugSource;

    // Needs initTestCase to have run: the account must be registered and the backend's address
    // must be in the environment. The login only yields the tokens; handing them to auth is what
    // signs the user in.
    SignedIn()
    {
        const TokenData tokens = await(client.login(kEmail, kPassword));
        await(auth.handleLoginSuccess(tokens));
    }
    // The destructor's body runs before the members are destroyed, so keychain and service can
    // still be used here to remove what the login stored.
    ~SignedIn() { keychain->removeAll(service); }
};

// A queue over a sorted folder with Travel, Work, Beach and Unsorted, whose
// previews are set up as the per-video loop leaves them.
struct PreviewQueue
{
    // queue is declared last and so is destroyed first, while the notification center, state and
    // settings it points to still exist. The SignedIn user is held only by address and must
    // outlive this object.
    QTemporaryDir dir;
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    std::unique_ptr<VideoQueueManager> queue;

    explicit PreviewQueue(SignedIn &user)
    {
        // The folders have to exist before the bookmark below is made from their parent.
        for (const char *name : {"Travel", "Work", "Beach", "Unsorted"})
            QDir().mkpath(dir.filePath(QStringLiteral("sorted/") + QString::fromLatin1(name)));
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("sorted")))));
        settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI);
        VideoQueueCollaborators c;
        c.center = &center;
        // The lambda captures this object's address and hands out the member itself, so a test
        // that changes settings later changes what the queue sees. The object must therefore stay
        // where it was built.
        c.currentSettings = [this]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.categorizationSource = &user.source;
        c.categorizationDebugSource = &user.debugSource;
        // Built last, once the settings hold the sorted folder and each collaborator the queue is
        // given is in place.
        queue = std::make_unique<VideoQueueManager>(c);
    }

    // Clips named after their notes' order; each entry: name and notes.
    QList<CategorizationOperation> preview(const QList<QPair<QString, QList<VoicenoteData>>> &clips)
    {
        // Takes the place of intake and transcription: it writes the files, has the queue build
        // its preview operations from ready-made notes, and then puts the queue into the state in
        // which submitPreview can be called. The dismissal test calls it twice on one queue, and
        // the second call replaces the first batch.
        QList<VideoVoicenotes> videos;
        for (const auto &[name, notes] : clips) {
            // The sources lie in "in", beside "sorted" and not within it, so they are not part of
            // the sorted folder's tree.
            const QString path = dir.filePath(QStringLiteral("in/") + name);
            TestSupport::writeFile(path, "not really a clip");
            videos.append(VideoVoicenotes{notes, QString(), QUrl::fromLocalFile(path)});
        }
        // The dereference relies on the constructor having set the sorted folder. The operations
        // come out in the order of the clips passed in, which the tests use when they address them
        // by index.
        const QList<CategorizationOperation> ops =
            await(queue->createPreviewOperations(*settings.sortedFolder(), videos));
        // The same list that gave the operations is stored as the processed notes, so both
        // describe the same clips in the same order. Without a worker run nothing else would fill
        // these four pieces of state.
        VideoQueueManagerTestAccess::setProcessingVoicenotes(*queue, videos);
        VideoQueueManagerTestAccess::setPendingPreviewOperations(*queue, ops);
        VideoQueueManagerTestAccess::setQueueState(*queue, VideoQueueState::completed());
        VideoQueueManagerTestAccess::setCategorizationFlowState(*queue, CategorizationFlowState::preview());
        // Returned so that a test can name a clip in its edits by the operation's id, as the
        // hand-placed clip in partialRequestPairsAnswersWithTheirClips does.
        return ops;
    }
};

} // namespace

// One backend serves all the tests and its list of requests grows from test to test. Qt Test runs
// the slots in the order they are declared: dropToSortedFolder expects exactly one request and so
// has to come first, while the later tests clear the list or count from a size they noted.
class TestMainRoad : public QObject
{
    Q_OBJECT

    StandInBackend backend;

private slots:
    // Qt Test calls this after each test function, also after one that failed half way. A test may
    // therefore change the polls or the categorizer without restoring them, and the next one still
    // starts with neither.
    void cleanup()
    {
        backend.setCategorizationPendingPolls(0);
        backend.setCategorizer({});
    }

    void initTestCase()
    {
        // The backend must be started before its base URL is read, and the variable must be set
        // before a test builds its API client, which has to reach this backend.
        backend.start();
        qputenv(BackendConfig::kOriginEnvironmentVariable, backend.baseURL().toUtf8());
        StandInBackend::Account ann;
        ann.email = kEmail;
        ann.password = kPassword;
        backend.addAccount(ann);
    }

    // Walks the whole way with real parts: three clips, two with a command and one with plain
    // speech. The two commands must end in the folders they name, the third in Unsorted, each copy
    // with its transcript and the sources unchanged.
    void dropToSortedFolder()
    {
        QTemporaryDir dir;
        const QString sorted = dir.filePath(QStringLiteral("sorted"));
        // These texts describe what belongs in a folder. They are also ordinary files in the
        // sorted tree, so they appear again in the list of files expected at the end.
        TestSupport::writeFile(sorted + QStringLiteral("/Travel/quillmoor.txt"), "holidays and trips abroad");
        TestSupport::writeFile(sorted + QStringLiteral("/Work/quillmoor.txt"), "office meetings and projects");
        QDir().mkpath(sorted + QStringLiteral("/Unsorted"));

        // The clips, made in this order so their creation dates order the queue.
        const QString unsorted = dir.filePath(QStringLiteral("unsorted"));
        QDir().mkpath(unsorted);
        const QString trip = unsorted + QStringLiteral("/trip.mp4");
        const QString meeting = unsorted + QStringLiteral("/meeting.mp4");
        const QString walk = unsorted + QStringLiteral("/walk.mp4");
        MediaClips::makeSpokenClip(trip, {{QStringLiteral("Zuli, put this clip in travel."), 0.3}});
        QTest::qWait(30); // file times spaced: the queue orders the clips by creation date
        MediaClips::makeSpokenClip(meeting, {{QStringLiteral("Zuli, put this clip in work."), 0.3}});
        QTest::qWait(30); // file times spaced
        MediaClips::makeSpokenClip(walk, {{QStringLiteral("Just a walk in the park."), 0.3}});
        // A file that intake must pass over: the dropped folder holds four files, but only three
        // may reach the queue.
        TestSupport::writeFile(unsorted + QStringLiteral("/notes.txt"), "not a clip");
        // Taken before the application touches the files, so that they can be compared both with
        // the copies and with the sources after the run.
        const QByteArray tripDigest = digestOf(trip), meetingDigest = digestOf(meeting), walkDigest = digestOf(walk);

        // A signed-in user of the stand-in backend.
        QuillmoorAPIClient client;
        const auto keychain = std::make_shared<KeychainService>();
        const QString service =
            AppInfo::identifier() + QStringLiteral(".mainroad-") + QString::number(QCoreApplication::applicationPid());
        QuillmoorAuthManager auth(&client, keychain, service);
        // A failing QVERIFY or QCOMPARE returns from the function at once. The guard clears the
        // keychain on that way out too, and it runs before auth and keychain are destroyed.
        const auto forget = qScopeGuard([&] { keychain->removeAll(service); });
        const TokenData tokens = await(client.login(kEmail, kPassword));
        await(auth.handleLoginSuccess(tokens));
        QVERIFY(auth.isAuthenticated());
        QuillmoorAPIUtil source(&client);
        QuillmoorAPIUtilDebug debugSource;

        Settings settings(std::make_shared<SettingsModel>(), {});
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        // Renaming by template, tagging and transcript files are all switched on here, so that the
        // checks at the end cover the names, tags and text files as well as the copies.
        settings.setRenameSortedFiles(true);
        settings.setFilenameTemplate(FilenameTemplateEnum::YYMMDD_F);
        settings.setTagsListCSV(QStringLiteral("travel, work, beach"));
        settings.setCreateTranscriptionFile(true);
        settings.setTranscriptionPolicy(TranscriptionPolicyEnum::UseOnDeviceEngine);
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI);

        NotificationCenter center;
        ProcessingStateManager state(&center);
        VideoQueueCollaborators c;
        c.center = &center;
        // The worker is given this same function further down, so queue and worker read one
        // Settings object and cannot disagree about the policies.
        c.currentSettings = [&settings]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.categorizationSource = &source;
        c.categorizationDebugSource = &debugSource;
        VideoQueueManager queue(c);

        VideoProcessingWorkerCollaborators w;
        w.center = &center;
        w.queue = &queue;
        w.processingState = &state;
        w.currentSettings = c.currentSettings;
        QuillmoorAPIClient *signedInClient = &client;
        w.transcriptionOptions.isAuthenticated = [signedInClient]() { return signedInClient->isAuthenticated(); };
        VideoProcessingWorker worker(w);
        VideoIntake intake(&queue, &center);

        // Drop the folder (its URL as Qt gives it, without a trailing slash).
        intake.handleDroppedURL(QUrl::fromLocalFile(unsorted));
        // The drop is handled asynchronously, so the size is polled until it is right. Starting
        // earlier could leave clips out of the batch.
        QTRY_COMPARE(queue.pendingQueue().size(), 3);

        queue.startProcessingWithSheet();
        // The flow state is an optional that may still be empty while the clips are transcribed,
        // so it is tested before kind() is called. The long limit allows for real speech
        // recognition on three clips.
        QTRY_VERIFY_WITH_TIMEOUT(queue.categorizationFlowState()
                                     && queue.categorizationFlowState()->kind()
                                         == CategorizationFlowState::Case::preview,
                                 120000);
        QCOMPARE(state.completedVideoCount(), 3);
        const auto preview = queue.pendingPreviewOperations();
        // Checks the optional and the size together, because the at() calls below need three
        // entries.
        QVERIFY(preview && preview->size() == 3);
        QCOMPARE(preview->at(0).sourceURL.fileName(), QStringLiteral("trip.mp4"));
        QVERIFY(!preview->at(0).voicenotes.isEmpty());
        QVERIFY(!preview->at(1).voicenotes.isEmpty());
        // The third clip has speech but no command in it. That leaves it without voice notes,
        // though its words still have to appear in its transcript file, as checked at the end.
        QVERIFY(preview->at(2).voicenotes.isEmpty());

        await(queue.submitPreview({}));
        QVERIFY(queue.categorizationFlowState()
                && queue.categorizationFlowState()->kind() == CategorizationFlowState::Case::review);
        QCOMPARE(backend.categorizationRequests().size(), 1);
        const QJsonArray answers = backend.categorizationRequests().first().categorizations;
        // Three clips but two answers: the clip without voice notes is not sent. The answers
        // follow the order of the queue, so index 0 belongs to trip.mp4 and index 1 to
        // meeting.mp4.
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers.at(0).toObject().value("folder").toString(), QStringLiteral("Travel"));
        QCOMPARE(answers.at(1).toObject().value("folder").toString(), QStringLiteral("Work"));

        await(queue.applyReview({}));
        QVERIFY(queue.applyCategorizationErrors().isEmpty());

        // Builds the expected name from the source's creation date and the given title, with the
        // same template the settings use. The test thus needs no fixed date and holds on whatever
        // day it runs.
        const auto expected = [](const QString &source, const QString &name) {
            GuiThreadFileCheck::Allowed reading; // the test reads the date itself
            return formattedName(FilenameTemplateEnum::YYMMDD_F, FileOps::creationDateOrNow(source), name);
        };
        // The title comes from the backend's recorded answer instead of a literal, so this checks
        // that the answer reaches the file name, whatever wording the backend chose.
        const QString tripName = expected(trip, answers.at(0).toObject().value("proposed_name").toString());
        const QString meetingName = expected(meeting, answers.at(1).toObject().value("proposed_name").toString());
        // No answer exists for this clip, so its own base name takes the place of a proposed one.
        const QString walkName = expected(walk, QStringLiteral("walk"));

        QStringList files;
        // Hidden files are listed too, so a temporary or helper file left behind in the sorted
        // folder would make the comparison fail.
        QDirIterator it(sorted, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(sorted).relativeFilePath(it.next()));
        // QDirIterator promises no order, so both lists are sorted and the comparison depends only
        // on which files exist.
        files.sort();
        QStringList want{QStringLiteral("Travel/") + tripName + QStringLiteral(".mp4"),
                         QStringLiteral("Travel/") + tripName + QStringLiteral(".txt"),
                         QStringLiteral("Travel/quillmoor.txt"),
                         QStringLiteral("Unsorted/") + walkName + QStringLiteral(".mp4"),
                         QStringLiteral("Unsorted/") + walkName + QStringLiteral(".txt"),
                         QStringLiteral("Work/") + meetingName + QStringLiteral(".mp4"),
                         QStringLiteral("Work/") + meetingName + QStringLiteral(".txt"),
                         QStringLiteral("Work/quillmoor.txt")};
        want.sort();
        QCOMPARE(files, want);

        // The copies are the clips; tags and transcripts sit with their clip.
        QCOMPARE(digestOf(sorted + QStringLiteral("/Travel/") + tripName + QStringLiteral(".mp4")), tripDigest);
        QCOMPARE(digestOf(sorted + QStringLiteral("/Work/") + meetingName + QStringLiteral(".mp4")), meetingDigest);
        QCOMPARE(digestOf(sorted + QStringLiteral("/Unsorted/") + walkName + QStringLiteral(".mp4")), walkDigest);
        QCOMPARE(FileTags::read(sorted + QStringLiteral("/Travel/") + tripName + QStringLiteral(".mp4")),
                 QStringList{QStringLiteral("travel")});
        QCOMPARE(FileTags::read(sorted + QStringLiteral("/Work/") + meetingName + QStringLiteral(".mp4")),
                 QStringList{QStringLiteral("work")});
        // This clip was not categorized, so it must carry no tag at all, although a list of tags
        // is set.
        QCOMPARE(FileTags::read(sorted + QStringLiteral("/Unsorted/") + walkName + QStringLiteral(".mp4")),
                 QStringList());
        QVERIFY(QString::fromUtf8(
                    TestSupport::readFile(sorted + QStringLiteral("/Travel/") + tripName + QStringLiteral(".txt")))
                    .contains(QStringLiteral("travel"), Qt::CaseInsensitive));
        QVERIFY(QString::fromUtf8(
                    TestSupport::readFile(sorted + QStringLiteral("/Work/") + meetingName + QStringLiteral(".txt")))
                    .contains(QStringLiteral("work"), Qt::CaseInsensitive));
        QVERIFY(QString::fromUtf8(
                    TestSupport::readFile(sorted + QStringLiteral("/Unsorted/") + walkName + QStringLiteral(".txt")))
                    .contains(QStringLiteral("walk"), Qt::CaseInsensitive));

        // The sources are untouched and still where they were.
        QCOMPARE(digestOf(trip), tripDigest);
        QCOMPARE(digestOf(meeting), meetingDigest);
        QCOMPARE(digestOf(walk), walkDigest);
        // The three clips and notes.txt. A smaller number would mean that a source was moved, a
        // larger one that something was written next to the sources.
        QCOMPARE(QDir(unsorted).entryList(QDir::Files).size(), 4);
        QCOMPARE(state.errorCount(), 0);
        // The flow state is polled because it may be cleared a little after applyReview has
        // returned; the queue has to be idle by then.
        QTRY_VERIFY(!queue.categorizationFlowState().has_value());
        QVERIFY(queue.queueState().isIdle());
    }

    // A command whose note came out without words is not sent as a note: the
    // backend sees only the clip it understood, and the other clip is placed
    // by the no-voice-note rule instead of by a guess.
    void commandNotUnderstoodIsNeverSent()
    {
        // The trip clip goes through normally and serves as the control. Only the meeting clip's
        // note loses its words, so a difference between the two comes from the lost words and not
        // from the setup.
        QTemporaryDir dir;
        const QString sorted = dir.filePath(QStringLiteral("sorted"));
        TestSupport::writeFile(sorted + QStringLiteral("/Travel/quillmoor.txt"), "holidays and trips abroad");
        TestSupport::writeFile(sorted + QStringLiteral("/Work/quillmoor.txt"), "office meetings and projects");
        QDir().mkpath(sorted + QStringLiteral("/Unsorted"));
        const QString trip = dir.filePath(QStringLiteral("in/trip.mp4"));
        const QString meeting = dir.filePath(QStringLiteral("in/meeting.mp4"));
        MediaClips::makeSpokenClip(trip, {{QStringLiteral("Zuli, put this clip in travel."), 0.3}});
        QTest::qWait(30); // the second clip is created later
        MediaClips::makeSpokenClip(meeting, {{QStringLiteral("Zuli, put this clip in work."), 0.3}});

        QuillmoorAPIClient client;
        const auto keychain = std::make_shared<KeychainService>();
        const QString service = AppInfo::identifier() + QStringLiteral(".mainroad-lost-")
            + QString::number(QCoreApplication::applicationPid());
        QuillmoorAuthManager auth(&client, keychain, service);
        const auto forget = qScopeGuard([&] { keychain->removeAll(service); });
        await(auth.handleLoginSuccess(await(client.login(kEmail, kPassword))));
        QuillmoorAPIUtil source(&client);
        QuillmoorAPIUtilDebug debugSource;

        Settings settings(std::make_shared<SettingsModel>(), {});
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        // Without renaming the copies keep the names trip.mp4 and meeting.mp4, so the checks at
        // the end can use fixed paths.
        settings.setRenameSortedFiles(false);
        settings.setTranscriptionPolicy(TranscriptionPolicyEnum::UseOnDeviceEngine);
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI);

        NotificationCenter center;
        ProcessingStateManager state(&center);
        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [&settings]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.categorizationSource = &source;
        c.categorizationDebugSource = &debugSource;
        VideoQueueManager queue(c);

        VideoProcessingWorkerCollaborators w;
        w.center = &center;
        w.queue = &queue;
        w.processingState = &state;
        w.currentSettings = c.currentSettings;
        // Written as a coroutine without captures, so there is no captured state that could be
        // gone when the task resumes. It simply reports the user as signed in.
        w.transcriptionOptions.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
        auto models = std::make_shared<PocketSphinxModelCache>();
        ZuliEngines engines = PocketSphinxEngines::makeEngines(
            models, ZuliTranscription::modelFolderPath(VideoTranscriptionManager::installedModelRoot()));
        // A note the command grammar heard says the command as the grammar
        // heard it; the model loses the words of a note only without it.
        engines.speech = std::make_shared<NoCommandGrammar>(engines.speech);
        // The word "work" occurs only in the meeting clip's command, so the trip clip's note keeps
        // its text.
        engines.onDeviceModel = std::make_shared<ForgetfulModel>(engines.onDeviceModel, QStringLiteral("work"));
        w.transcriptionOptions.engines = engines;
        VideoProcessingWorker worker(w);

        // Earlier tests have left requests in the shared backend. Clearing them lets the count of
        // sent requests below be an absolute 1.
        backend.clearRequests();
        // Remembers where the shared log stands, so that only lines written by this run are
        // searched and one from an earlier test cannot satisfy the check.
        const int mark = TestSupport::sharedLogCount();
        TestSupport::await(queue.addVideos({QUrl::fromLocalFile(trip), QUrl::fromLocalFile(meeting)}));
        queue.startProcessingWithSheet();
        QTRY_VERIFY_WITH_TIMEOUT(queue.categorizationFlowState()
                                     && queue.categorizationFlowState()->kind()
                                         == CategorizationFlowState::Case::preview,
                                 120000);
        const auto preview = queue.pendingPreviewOperations();
        QVERIFY(preview && preview->size() == 2);
        QCOMPARE(preview->at(1).sourceURL.fileName(), QStringLiteral("meeting.mp4"));
        QVERIFY(!preview->at(0).voicenotes.isEmpty());
        // The clip itself stays in the preview; only its wordless note is gone. From here on it is
        // treated like a clip on which nobody gave a command.
        QVERIFY(preview->at(1).voicenotes.isEmpty());
        bool logged = false;
        // Compares only the start and the end of the line, because the part between them varies
        // with the recording. The index in the prefix counts from 1, so the second clip, at(1) in
        // the preview, is logged as 2.
        for (const QString &line : TestSupport::sharedLogMessagesSince(mark))
            logged = logged
                || (line.startsWith(QStringLiteral("[meeting.mp4, currentIndex=2] Voice note from "))
                    && line.endsWith(QStringLiteral(" has no words; it is left out")));
        QVERIFY(logged);

        await(queue.submitPreview({}));
        // Looks at the request as it was sent, not at the answers: the lost command must not show
        // up there even as an empty text.
        const QList<StandInBackend::Request> sent =
            backend.requests(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kCategorizeVoicenotesPath));
        QCOMPARE(sent.size(), 1);
        const QJsonArray notes = sent.first().json().value(QStringLiteral("notes")).toArray();
        // Two clips were processed but one entry was sent, and it holds a single voice note, the
        // one that names travel. On failure the whole array is printed.
        QCOMPARE(notes.size(), 1);
        const QJsonArray texts = notes.first().toObject().value(QStringLiteral("voicenotes")).toArray();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().toObject().value(QStringLiteral("text")).toString().contains(QStringLiteral("travel")),
                 qPrintable(QJsonDocument(notes).toJson()));

        await(queue.applyReview({}));
        QVERIFY(queue.applyCategorizationErrors().isEmpty());
        // The last check is the telling one: the speaker did say "work", but as those words were
        // lost the clip must not turn up there.
        QVERIFY(QFileInfo::exists(sorted + QStringLiteral("/Travel/trip.mp4")));
        QVERIFY(QFileInfo::exists(sorted + QStringLiteral("/Unsorted/meeting.mp4")));
        QVERIFY(!QFileInfo::exists(sorted + QStringLiteral("/Work/meeting.mp4")));
    }

    // The sheet is closed while the backend is still thinking: the request is
    // dropped at once, the next batch's submission reaches the backend
    // straight away, and the old request is never acknowledged.
    void dismissDuringSlowCategorization()
    {
        SignedIn user;
        PreviewQueue p(user);
        VideoQueueManager &queue = *p.queue;
        // So many polls would be needed that the first request stays unanswered until the test
        // itself changes the number.
        backend.setCategorizationPendingPolls(1000);
        // Requests of earlier tests stay in the list. With a size of 2 here, the first submission
        // below is found at index 2 and the second at index 3.
        const int before = int(backend.categorizationRequests().size());

        p.preview({{QStringLiteral("first.mp4"), {note(QStringLiteral("Zuli, put this in travel"))}}});
        // The task is kept and not awaited: a QCoro task starts running when it is called, and
        // awaiting it here would block on an answer that is being held back.
        QCoro::Task<SubmitOutcome> first = queue.submitPreview({});
        // Waits until one poll has been made, so the dismissal falls between two polls. The size
        // is tested first, so last() is read only once the new request is there.
        QTRY_VERIFY(backend.categorizationRequests().size() == before + 1
                    && backend.categorizationRequests().last().polls >= 1);
        QVERIFY(queue.isCategorizing());

        // The two checks that follow do not wait, so the dismissal has to take effect before this
        // call returns and not when the old task next wakes up.
        queue.dismissCategorizationFlow();
        QVERIFY(!queue.isSubmittingPreview());
        QCOMPARE(queue.categorizationFlowState(), std::nullopt);
        // From now on the old request would be answered at its next poll.
        backend.setCategorizationPendingPolls(0);

        p.preview({{QStringLiteral("second.mp4"), {note(QStringLiteral("Zuli, this one is work"))}}});
        // Measures how soon the second request arrives. If the new submission had to wait for the
        // old one to end, it would miss the limit of one second.
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<SubmitOutcome> second = queue.submitPreview({});
        QTRY_COMPARE_WITH_TIMEOUT(backend.categorizationRequests().size(), before + 2, 1000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        await(std::move(second));
        QCOMPARE(queue.categorizationFlowState(), CategorizationFlowState::review());
        // The review must hold the second batch's clip. Finding first.mp4 here would mean that the
        // dismissed submission had written into the new flow.
        QCOMPARE(queue.pendingCategorizationOperations()->first().sourceURL.fileName(), QStringLiteral("second.mp4"));

        // The dismissed submission ends quietly and leaves the new flow alone.
        await(std::move(first));
        QTest::qWait(1500); // longer than the poller's first wait
        // The same state is checked again after the old task has ended and a further wait, as a
        // late write by the old submission would only show now.
        QCOMPARE(queue.categorizationFlowState(), CategorizationFlowState::review());
        QCOMPARE(queue.pendingCategorizationOperations()->size(), 1);
        QVERIFY(!queue.isSubmittingPreview());
        const auto requests = backend.categorizationRequests();
        // The count is still the one poll made before the dismissal, so the old request was
        // neither asked about again nor acknowledged, although an answer was ready for it. The
        // second request went through to its acknowledgement.
        QVERIFY(!requests.at(before).acknowledged);
        QCOMPARE(requests.at(before).polls, 1);
        QVERIFY(requests.at(before + 1).acknowledged);
    }

    // The backend is sent only the clips that need it (not the one placed by
    // hand, not the one without voice notes) and answers per note; every
    // answer lands on the clip whose notes it answers.
    void partialRequestPairsAnswersWithTheirClips()
    {
        // Five clips of which three are sent, with the two that are left out lying between them.
        // The index of an answer therefore differs from the index of its clip, which exposes any
        // pairing by plain position.
        SignedIn user;
        PreviewQueue p(user);
        VideoQueueManager &queue = *p.queue;
        // Each note is answered with the folder it names and a name of its clip.
        backend.setCategorizer([](const QJsonObject &body) {
            // One answer is appended for each entry in the order received, so the list of answers
            // matches the notes sent and not the clips of the preview.
            QJsonArray out;
            for (const QJsonValue &entry : body.value(QStringLiteral("notes")).toArray()) {
                const QString text = entry.toObject()
                                         .value(QStringLiteral("voicenotes"))
                                         .toArray()
                                         .first()
                                         .toObject()
                                         .value("text")
                                         .toString();
                // Section -1 is the part after the last space: "Zuli, file this under Beach" gives
                // "Beach", and the proposed name becomes "about beach". The notes below must
                // therefore end in the folder's name, without a full stop.
                const QString folder = text.section(QLatin1Char(' '), -1);
                out.append(QJsonObject{{"folder", folder},
                                       {"folder_confidence", 0.9},
                                       {"proposed_name", QStringLiteral("about ") + folder.toLower()},
                                       {"tags", QJsonArray()}});
            }
            return out;
        });
        const int before = int(backend.categorizationRequests().size());
        // c2 and c3 carry the same words on purpose to the check: c2 is placed by hand in Travel,
        // so only c3 may receive the Beach answer.
        const QList<CategorizationOperation> ops = p.preview({
            {QStringLiteral("c0.mp4"), {note(QStringLiteral("Zuli, file this under Travel"))}},
            {QStringLiteral("c1.mp4"), {}},
            {QStringLiteral("c2.mp4"), {note(QStringLiteral("Zuli, file this under Beach"))}},
            {QStringLiteral("c3.mp4"), {note(QStringLiteral("Zuli, file this under Beach"))}},
            {QStringLiteral("c4.mp4"), {note(QStringLiteral("Zuli, file this under Work"))}},
        });
        // Clip 2 is placed by hand in the preview.
        await(queue.submitPreview(PreviewEdits{{{ops[2].id, {QStringLiteral("Travel")}}}}));

        QCOMPARE(backend.categorizationRequests().size(), before + 1);
        // The answers are for c0, c3 and c4, in that order. A count of 5 would mean that clips
        // needing no answer were sent as well.
        QCOMPARE(backend.categorizationRequests().last().categorizations.size(), 3);
        const QList<CategorizationOperation> review = *queue.originalCategorizationOperations();
        QCOMPARE(review.size(), 5);
        const QStringList folders{review[0].relativePath.join('/'), review[1].relativePath.join('/'),
                                  review[2].relativePath.join('/'), review[3].relativePath.join('/'),
                                  review[4].relativePath.join('/')};
        // The answers Travel, Beach and Work land on c0, c3 and c4. c1 has no notes and goes to
        // Unsorted, and c2 keeps the Travel chosen by hand although its note says Beach. Pairing
        // by position would have put Beach on c1.
        QCOMPARE(folders, (QStringList{"Travel", "Unsorted", "Travel", "Beach", "Work"}));
        QCOMPARE(review[0].fileName, QStringLiteral("about travel"));
        QCOMPARE(review[3].fileName, QStringLiteral("about beach"));
        QCOMPARE(review[4].fileName, QStringLiteral("about work"));
        // A clip placed by hand has no answer and so no proposed name; it keeps its own base name,
        // here without the extension.
        QCOMPARE(review[2].fileName, QStringLiteral("c2"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this .cpp, which is why the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestMainRoad)
#include "test_mainroad.moc"
