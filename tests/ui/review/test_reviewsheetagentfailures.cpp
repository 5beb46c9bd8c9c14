// The review sheet when the request to the agent fails or is left: a real
// queue over a preview of two generated clips, a signed-in user of the
// stand-in backend (real HTTP on loopback, real secret store) and the real
// poller. A refused connection, a server error and an agent that never
// answers each end the wait: the sheet is back at the preview with its edits,
// the alert names the request to the agent, Escape works on the alert and
// then on the sheet, and a second request goes through. Escape and the
// page's Cancel leave a wait that is still running.

#include "MediaClips.h"
#include "ScreenshotSupport.h"
#include "StandInBackend.h"
#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAPIUtil.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoQueueManager.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/review/CategorizeVideosSummaryDialog.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using TestSupport::await;
using Case = CategorizationFlowState::Case;
using Route = CategorizeVideosSummaryDialog::Route;

namespace {

const QString kEmail = QStringLiteral("ann@example.test");
const QString kPassword = QStringLiteral("agent-failure-password-3");
const QString kSubmitPath = QString::fromLatin1(StandInBackend::kCategorizeVoicenotesPath);

bool flowIs(const VideoQueueManager &queue, Case kind)
{
    const std::optional<CategorizationFlowState> state = queue.categorizationFlowState();
    return state && state->kind() == kind;
}

// Polls again at once: an agent that never answers gives up in no time.
QCoro::Task<void> noWait(std::chrono::milliseconds, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    co_return;
}

// One batch at its preview, with the application's parts as the shell wires
// them and the sheet shown over a window.
struct Batch
{
    QTemporaryDir dir;
    std::unique_ptr<StandInBackend> backend = std::make_unique<StandInBackend>();
    NotificationCenter center;
    ProcessingStateManager processing{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    SettingsManager settingsManager;
    std::unique_ptr<QuillmoorAPIClient> client;
    std::shared_ptr<KeychainService> keychain = std::make_shared<KeychainService>();
    std::unique_ptr<QuillmoorAuthManager> auth;
    std::unique_ptr<QuillmoorAPIUtil> agent;
    std::unique_ptr<VideoQueueManager> queue;
    QList<CategorizationOperation> preview;
    QtUserPrompts dialogs; // the alerts as Qt draws them
    QWidget window;
    QPointer<CategorizeVideosSummaryDialog> sheet;

    explicit Batch(CategorizationSleeper sleeper)
    {
        backend->start();
        StandInBackend::Account ann;
        ann.email = kEmail;
        ann.password = kPassword;
        backend->addAccount(ann);
        client = std::make_unique<QuillmoorAPIClient>(backend->baseURL());
        auth = std::make_unique<QuillmoorAuthManager>(client.get(), keychain,
                                                      AppInfo::identifier() + QStringLiteral(".agent-failures-")
                                                          + QString::number(QCoreApplication::applicationPid()));
        await(auth->handleLoginSuccess(await(client->login(kEmail, kPassword))));
        agent = std::make_unique<QuillmoorAPIUtil>(client.get(), std::move(sleeper));

        const QString sorted = dir.filePath(QStringLiteral("sorted"));
        TestSupport::writeFile(sorted + QStringLiteral("/Travel/quillmoor.txt"), "holidays and trips abroad");
        TestSupport::writeFile(sorted + QStringLiteral("/Work/quillmoor.txt"), "office meetings and projects");
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI);
        settings.setFilenameTemplate(FilenameTemplateEnum::F);

        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [this]() -> Settings * { return &settings; };
        c.processingState = &processing;
        c.categorizationSource = agent.get();
        c.isWritable = [](const QUrl &) { return true; };
        queue = std::make_unique<VideoQueueManager>(c);

        // What the per-video loop leaves: a clip with a spoken note for the
        // agent, and one without.
        QList<VideoVoicenotes> videos;
        for (const QString &name : {QStringLiteral("trip.mp4"), QStringLiteral("walk.mp4")}) {
            const QString path = dir.filePath(QStringLiteral("in/") + name);
            QDir().mkpath(QFileInfo(path).path());
            QVERIFY(QFile::copy(MediaClips::standardClip(QStringLiteral("stereo_48k.mp4")), path));
            QList<VoicenoteData> notes;
            if (name == QLatin1String("trip.mp4"))
                notes.append(VoicenoteData{QUuid::createUuid(), QStringLiteral("Zuli, put this in travel"), 0.5, 1.5});
            videos.append(VideoVoicenotes{notes, {}, QUrl::fromLocalFile(path)});
        }
        preview = await(queue->createPreviewOperations(*settings.sortedFolder(), videos));
        VideoQueueManagerTestAccess::setProcessingVoicenotes(*queue, videos);
        VideoQueueManagerTestAccess::setTotalVideoCount(*queue, videos.size());
        VideoQueueManagerTestAccess::setCurrentVideoIndex(*queue, videos.size());
        VideoQueueManagerTestAccess::setPendingPreviewOperations(*queue, preview);
        VideoQueueManagerTestAccess::setQueueState(*queue, VideoQueueState::completed());
        VideoQueueManagerTestAccess::setProcessingProgress(*queue, 1.0);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*queue, CategorizationFlowState::preview());

        CategorizeVideosSummaryInputs inputs = ReviewSheetInputs::make(*queue, &settings);
        inputs.settingsManager = &settingsManager;
        inputs.prompts = &dialogs;
        window.resize(1000, 700);
        sheet = new CategorizeVideosSummaryDialog(inputs, &window);
        window.show();
        sheet->open();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
    }

    ~Batch()
    {
        delete sheet;
        keychain->removeAll(auth->keychainServiceName);
    }

    // The folder chosen by hand for the clip without a note: the sheet's
    // own edit, which must outlive a failed request.
    void chooseWorkForTheWalk()
    {
        sheet->summary()->setRelativePathFor(preview.at(1), {QStringLiteral("Work")});
        QCOMPARE(sheet->summary()->relativePathEdits().value(preview.at(1).id), QStringList{QStringLiteral("Work")});
    }

    void askAgent()
    {
        QVERIFY(sheet->primaryButton()->isEnabled());
        sheet->primaryButton()->click();
        QTRY_VERIFY(flowIs(*queue, Case::categorizing));
    }
};

} // namespace

class TestReviewSheetAgentFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LocalizationManager::shared().installAsResolver();
    }

    // clang-format off
    void failedRequest_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("connection refused") << QStringLiteral("refused");
        QTest::newRow("server error") << QStringLiteral("500");
        QTest::newRow("no answer in time") << QStringLiteral("timeout");
    }
    // clang-format on

    void failedRequest()
    {
        QFETCH(QString, failure);
        Batch b(noWait);
        if (failure == QLatin1String("refused"))
            b.backend->stop();
        else if (failure == QLatin1String("500"))
            b.backend->enqueueReply(QStringLiteral("POST"), kSubmitPath,
                                    StandInBackend::Reply::raw(500, "{\"detail\":\"Internal Server Error\"}"));
        else
            b.backend->setCategorizationPendingPolls(QuillmoorAPIUtil::kMaximumPolls + 5);
        b.chooseWorkForTheWalk();
        b.askAgent();

        // The wait ends: back at the preview, with the edit, and the alert
        // names the request to the agent.
        QTRY_VERIFY_WITH_TIMEOUT(b.sheet->fatalAlert(), 30000);
        QVERIFY(flowIs(*b.queue, Case::preview));
        QCOMPARE(b.sheet->route(), Route::review);
        auto *alert = qobject_cast<QMessageBox *>(b.sheet->fatalAlert());
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("The Request to Zuli Failed"));
        QVERIFY(!alert->informativeText().isEmpty());
        QCOMPARE(b.sheet->summary()->relativePathEdits().value(b.preview.at(1).id),
                 QStringList{QStringLiteral("Work")});
        QCOMPARE(b.queue->pendingPreviewOperations(), b.preview);
        QVERIFY(!b.sheet->summary()->isApplying());
        QVERIFY(!b.queue->isSubmittingPreview());
        if (failure == QLatin1String("500")) {
            QTest::qWait(20); // the alert's layout settles before the picture
            TestSupport::saveScreenshot(b.sheet->fatalAlert(), QStringLiteral("review-sheet-agent-request-failed"));
        }

        // Escape closes the alert, and leaves the sheet as it is.
        QTest::keyClick(b.sheet->fatalAlert(), Qt::Key_Escape);
        QTRY_VERIFY(!b.sheet->fatalAlert());
        QVERIFY(b.sheet->isVisible());
        QVERIFY(b.sheet->primaryButton()->isEnabled());

        if (failure != QLatin1String("refused")) {
            // The backend answers again: a second request goes through.
            b.backend->setCategorizationPendingPolls(0);
            b.askAgent();
            QTRY_VERIFY_WITH_TIMEOUT(flowIs(*b.queue, Case::review), 30000);
            const auto walk = std::find_if(
                b.queue->pendingCategorizationOperations()->cbegin(),
                b.queue->pendingCategorizationOperations()->cend(),
                [&](const CategorizationOperation &op) { return op.sourceURL == b.preview.at(1).sourceURL; });
            QVERIFY(walk != b.queue->pendingCategorizationOperations()->cend());
            QCOMPARE(walk->relativePath, QStringList{QStringLiteral("Work")});
        }

        // Escape closes the sheet.
        QSignalSpy finished(b.sheet.data(), &QDialog::finished);
        QTest::keyClick(b.sheet, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
    }

    // While the agent is still being asked, Escape leaves the wait: back at
    // the preview with the edit, the request never acknowledged; the page's
    // Cancel does the same for the next request.
    void leavingTheWait()
    {
        // Real waits between polls, cut short when the wait is left.
        Batch b(cancellableSleep);
        b.backend->setCategorizationPendingPolls(QuillmoorAPIUtil::kMaximumPolls + 5);
        b.chooseWorkForTheWalk();
        b.askAgent();
        QCOMPARE(b.sheet->route(), Route::flowProgress);
        QVERIFY(b.sheet->flowCancelButton() && b.sheet->flowCancelButton()->isVisible());
        QTRY_VERIFY(!b.backend->categorizationRequests().isEmpty());
        TestSupport::saveScreenshot(b.sheet, QStringLiteral("review-sheet-asking-agent"));

        QTest::keyClick(b.sheet, Qt::Key_Escape);
        QVERIFY(flowIs(*b.queue, Case::preview));
        QVERIFY(b.sheet->isVisible());
        QCOMPARE(b.sheet->route(), Route::review);
        QVERIFY(!b.sheet->summary()->isApplying());
        QVERIFY(b.sheet->primaryButton()->isEnabled());
        QCOMPARE(b.sheet->summary()->relativePathEdits().value(b.preview.at(1).id),
                 QStringList{QStringLiteral("Work")});

        b.askAgent();
        QVERIFY(b.sheet->flowCancelButton()->isVisible());
        b.sheet->flowCancelButton()->click();
        QVERIFY(flowIs(*b.queue, Case::preview));
        QVERIFY(b.sheet->primaryButton()->isEnabled());

        // The dropped requests end without an alert, a review or a receipt.
        QTRY_VERIFY(!b.queue->isCategorizing());
        QTest::qWait(50); // no alert comes late
        QVERIFY(!b.sheet->fatalAlert());
        QVERIFY(flowIs(*b.queue, Case::preview));
        for (const StandInBackend::CategorizationRequest &request : b.backend->categorizationRequests())
            QVERIFY(!request.acknowledged);
    }
};

QTEST_MAIN(TestReviewSheetAgentFailures)
#include "test_reviewsheetagentfailures.moc"
