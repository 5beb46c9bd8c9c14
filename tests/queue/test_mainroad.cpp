// The main road, headless and end to end: a dropped folder of generated clips
// is transcribed with the real recognizer, previewed, categorized by the
// stand-in backend (real HTTP on loopback, a signed-in user), reviewed and
// copied into the sorted folder.

#include "MediaClips.h"
#include "StandInBackend.h"
#include "TestSupport.h"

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
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using TestSupport::await;

namespace {

const QString kEmail = QStringLiteral("ann@example.test");
const QString kPassword = QStringLiteral("main-road-password-4");

QByteArray digestOf(const QString &path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256);
}

} // namespace

class TestMainRoad : public QObject
{
    Q_OBJECT

    StandInBackend backend;

private slots:
    void initTestCase()
    {
        backend.start();
        qputenv(BackendConfig::kOriginEnvironmentVariable, backend.baseURL().toUtf8());
        StandInBackend::Account ann;
        ann.email = kEmail;
        ann.password = kPassword;
        backend.addAccount(ann);
    }

    void dropToSortedFolder()
    {
        QTemporaryDir dir;
        const QString sorted = dir.filePath(QStringLiteral("sorted"));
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
        QTest::qWait(30);
        MediaClips::makeSpokenClip(meeting, {{QStringLiteral("Zuli, put this clip in work."), 0.3}});
        QTest::qWait(30);
        MediaClips::makeSpokenClip(walk, {{QStringLiteral("Just a walk in the park."), 0.3}});
        TestSupport::writeFile(unsorted + QStringLiteral("/notes.txt"), "not a clip");
        const QByteArray tripDigest = digestOf(trip), meetingDigest = digestOf(meeting), walkDigest = digestOf(walk);

        // A signed-in user of the stand-in backend.
        QuillmoorAPIClient client;
        const auto keychain = std::make_shared<KeychainService>();
        const QString service = AppInfo::identifier() + QStringLiteral(".mainroad-") +
                                QString::number(QCoreApplication::applicationPid());
        QuillmoorAuthManager auth(&client, keychain, service);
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
        QCOMPARE(queue.pendingQueue().size(), 3);

        queue.startProcessingWithSheet();
        QTRY_VERIFY_WITH_TIMEOUT(queue.categorizationFlowState() &&
                                     queue.categorizationFlowState()->kind() == CategorizationFlowState::Case::preview,
                                 120000);
        QCOMPARE(state.completedVideoCount(), 3);
        const auto preview = queue.pendingPreviewOperations();
        QVERIFY(preview && preview->size() == 3);
        QCOMPARE(preview->at(0).sourceURL.fileName(), QStringLiteral("trip.mp4"));
        QVERIFY(!preview->at(0).voicenotes.isEmpty());
        QVERIFY(!preview->at(1).voicenotes.isEmpty());
        QVERIFY(preview->at(2).voicenotes.isEmpty());

        await(queue.submitPreview());
        QVERIFY(queue.categorizationFlowState() &&
                queue.categorizationFlowState()->kind() == CategorizationFlowState::Case::review);
        QCOMPARE(backend.categorizationRequests().size(), 1);
        const QJsonArray answers = backend.categorizationRequests().first().categorizations;
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers.at(0).toObject().value("folder").toString(), QStringLiteral("Travel"));
        QCOMPARE(answers.at(1).toObject().value("folder").toString(), QStringLiteral("Work"));

        await(queue.applyPendingCategorization());
        QVERIFY(queue.applyCategorizationErrors().isEmpty());

        const auto expected = [](const QString &source, const QString &name) {
            return formattedName(FilenameTemplateEnum::YYMMDD_F, FileOps::creationDateOrNow(source), name);
        };
        const QString tripName = expected(trip, answers.at(0).toObject().value("proposed_name").toString());
        const QString meetingName = expected(meeting, answers.at(1).toObject().value("proposed_name").toString());
        const QString walkName = expected(walk, QStringLiteral("walk"));

        QStringList files;
        QDirIterator it(sorted, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(sorted).relativeFilePath(it.next()));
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
        QCOMPARE(FileTags::read(sorted + QStringLiteral("/Unsorted/") + walkName + QStringLiteral(".mp4")), QStringList());
        QVERIFY(QString::fromUtf8(TestSupport::readFile(sorted + QStringLiteral("/Travel/") + tripName + QStringLiteral(".txt")))
                    .contains(QStringLiteral("travel"), Qt::CaseInsensitive));
        QVERIFY(QString::fromUtf8(TestSupport::readFile(sorted + QStringLiteral("/Work/") + meetingName + QStringLiteral(".txt")))
                    .contains(QStringLiteral("work"), Qt::CaseInsensitive));
        QVERIFY(QString::fromUtf8(TestSupport::readFile(sorted + QStringLiteral("/Unsorted/") + walkName + QStringLiteral(".txt")))
                    .contains(QStringLiteral("walk"), Qt::CaseInsensitive));

        // The sources are untouched and still where they were.
        QCOMPARE(digestOf(trip), tripDigest);
        QCOMPARE(digestOf(meeting), meetingDigest);
        QCOMPARE(digestOf(walk), walkDigest);
        QCOMPARE(QDir(unsorted).entryList(QDir::Files).size(), 4);
        QCOMPARE(state.errorCount(), 0);
        QTRY_VERIFY(!queue.categorizationFlowState().has_value());
        QVERIFY(queue.queueState().isIdle());
    }
};

QTEST_GUILESS_MAIN(TestMainRoad)
#include "test_mainroad.moc"
