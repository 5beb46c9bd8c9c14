// The main job in the application, offscreen and end to end: the main window
// with its presenter, a signed-in user of the stand-in backend (real HTTP on
// loopback, real secret store), three generated spoken clips dropped as a
// folder, organized, transcribed on the device, previewed, categorized,
// reviewed and edited in the review sheet, and copied into a real sorted
// folder. One picture per state of the sheet.

#include "MediaClips.h"
#include "ScreenshotSupport.h"
#include "StandInBackend.h"
#include "TestSupport.h"

#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAPIUtil.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/DesktopServices.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoIntake.h"
#include "queue/VideoProcessingWorker.h"
#include "queue/VideoQueueManager.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/queueviews/FolderDroppableView.h"
#include "ui/review/CategorizeVideosSummaryView.h"
#include "ui/review/FolderPickerPopover.h"
#include "ui/review/PopoverParts.h"
#include "ui/review/ReviewTableContent.h"
#include "ui/review/ReviewTableModel.h"
#include "ui/review/ReviewTableView.h"
#include "ui/review/SelectableTextField.h"
#include "ui/shell/MainWindowView.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::await;
using Column = ColumnVisibility::Column;

namespace {

const QString kEmail = QStringLiteral("ann@example.test");
const QString kPassword = QStringLiteral("review-sheet-password-7");

QByteArray digestOf(const QString &path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256);
}

class NoPrompt final : public FolderChooser
{
public:
    QCoro::Task<std::optional<QUrl>> chooseFolder() override { co_return std::nullopt; }
};

int rowOf(ReviewTableView *table, const QString &fileName)
{
    for (int row = 0; row < table->reviewModel()->rowCount(); ++row)
        if (table->reviewModel()->operationAt(row).sourceURL.fileName() == fileName)
            return row;
    return -1;
}

} // namespace

class TestReviewSheetMainRoad : public QObject
{
    Q_OBJECT

    StandInBackend m_backend;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LocalizationManager::shared().installAsResolver();
        m_backend.start();
        qputenv(BackendConfig::kOriginEnvironmentVariable, m_backend.baseURL().toUtf8());
        StandInBackend::Account ann;
        ann.email = kEmail;
        ann.password = kPassword;
        m_backend.addAccount(ann);
    }

    void dropReviewEditAndCopy()
    {
        QTemporaryDir dir;
        const QString sorted = dir.filePath(QStringLiteral("sorted"));
        TestSupport::writeFile(sorted + QStringLiteral("/Travel/quillmoor.txt"), "holidays and trips abroad");
        TestSupport::writeFile(sorted + QStringLiteral("/Work/quillmoor.txt"), "office meetings and projects");
        QDir().mkpath(sorted + QStringLiteral("/Unsorted"));

        // The clips, made in this order so their creation dates order the batch.
        const QString unsorted = dir.filePath(QStringLiteral("unsorted"));
        QDir().mkpath(unsorted);
        const QString trip = unsorted + QStringLiteral("/trip.mp4");
        const QString meeting = unsorted + QStringLiteral("/meeting.mp4");
        const QString walk = unsorted + QStringLiteral("/walk.mp4");
        MediaClips::makeSpokenClip(trip, {{QStringLiteral("Zuli, put this clip in travel."), 0.3}});
        QTest::qWait(30);
        MediaClips::makeSpokenClip(meeting, {{QStringLiteral("Zuli, put this clip in work."), 0.3}});
        QTest::qWait(30);
        MediaClips::makeClip(walk, MediaClips::ClipSpec{});
        const QByteArray tripDigest = digestOf(trip), meetingDigest = digestOf(meeting), walkDigest = digestOf(walk);

        // The application's parts, as the shell wires them.
        NotificationCenter center;
        NoPrompt chooser;
        SettingsManager manager(nullptr, &center, &chooser);
        auto store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(dir.filePath(QStringLiteral("store/default.store"))).container);
        manager.setModelContext(store);
        manager.loadSettings();
        // Stored, since the window loads the settings again when it shows.
        Settings &settings = *manager.currentSettings();
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        settings.setRenameSortedFiles(true);
        settings.setFilenameTemplate(FilenameTemplateEnum::YYMMDD_F);
        settings.setTranscriptionPolicy(TranscriptionPolicyEnum::UseOnDeviceEngine);
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI);
        settings.setShowOnboardingWizardOnLogin(false);
        settings.setShowQuickStartHelpButton(false);
        manager.save();

        // A signed-in user in the real secret store.
        QuillmoorAPIClient client;
        auto keychain = std::make_shared<KeychainService>();
        QuillmoorAuthManager auth(&client, keychain,
                                  AppInfo::identifier() + QStringLiteral(".review-mainroad-") +
                                      QString::number(QCoreApplication::applicationPid()));
        const auto forget = qScopeGuard([&] { keychain->removeAll(auth.keychainServiceName); });
        await(auth.handleLoginSuccess(await(client.login(kEmail, kPassword))));
        QVERIFY(auth.isAuthenticated());
        QuillmoorAPIUtil source(&client);
        QuillmoorAPIUtilDebug debugSource;

        ProcessingStateManager processing(&center);
        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [&manager] { return manager.currentSettings(); };
        c.processingState = &processing;
        c.categorizationSource = &source;
        c.categorizationDebugSource = &debugSource;
        VideoQueueManager queue(c);
        VideoProcessingWorkerCollaborators wc;
        wc.center = &center;
        wc.queue = &queue;
        wc.processingState = &processing;
        wc.currentSettings = c.currentSettings;
        wc.transcriptionOptions.isAuthenticated = [&client] { return client.isAuthenticated(); };
        VideoProcessingWorker worker(wc);
        VideoIntake intake(&queue, &center);

        MainWindowViewCollaborators mc;
        mc.settingsManager = &manager;
        mc.queue = &queue;
        mc.processing = &processing;
        mc.authManager = &auth;
        mc.client = &client;
        mc.center = &center;
        mc.modelContext = store;
        MainWindowView window(new FolderDroppableView(&intake), mc);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto current = [&manager]() -> Settings & { return *manager.currentSettings(); };
        QVERIFY(current().sortedFolder().has_value());
        QCOMPARE(current().filenameTemplate(), FilenameTemplateEnum::YYMMDD_F);

        // Pictures of the sheet in each flow state, taken right after the
        // sheet has followed the state.
        QPointer<CategorizeVideosSummaryView> sheet;
        QStringList pictured;
        connect(&window.presenter(), &SheetPresenter::presented, this, [&](ModalQueue::Slot slot, QWidget *modal) {
            if (slot != ModalQueue::Slot::reviewSheet)
                return;
            sheet = qobject_cast<CategorizeVideosSummaryView *>(modal);
            QVERIFY(sheet);
            const auto picture = [&] {
                const auto state = queue.categorizationFlowState();
                if (!sheet || !state)
                    return;
                const QString name = QStringLiteral("review-mainroad-") + ReviewSheetInputs::flowStateName(state);
                if (pictured.contains(name))
                    return;
                pictured.append(name);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                TestSupport::saveScreenshot(sheet, name);
            };
            connect(&queue, &VideoQueueManager::categorizationFlowStateChanged, sheet, picture);
            picture();
        });

        // Drop the folder on the drop zone, then organize.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(unsorted)});
        const QPointF centre = QRectF(window.dropZone()->rect()).center();
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.dropZone(), &enter);
        QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.dropZone(), &drop);
        QTRY_COMPARE(queue.pendingQueue().size(), 3);
        QTRY_VERIFY(window.organizeButton()->isVisible());
        window.organizeButton()->click();

        QTRY_VERIFY(sheet);
        QVERIFY(pictured.contains(QStringLiteral("review-mainroad-transcribing")));
        QTRY_VERIFY_WITH_TIMEOUT(sheet && sheet->route() == CategorizeVideosSummaryView::Route::review &&
                                     queue.categorizationFlowState() &&
                                     queue.categorizationFlowState()->kind() == CategorizationFlowState::Case::preview,
                                 120000);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->summary()->operations().size(), 3);
        QCOMPARE(sheet->primaryButton()->secondLine(), QStringLiteral("Clips to sort: 2"));
        TestSupport::saveScreenshot(sheet, QStringLiteral("review-mainroad-preview"));
        QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(queue.categorizationFlowState() &&
                                     queue.categorizationFlowState()->kind() == CategorizationFlowState::Case::review,
                                 60000);
        QVERIFY(pictured.contains(QStringLiteral("review-mainroad-categorizing")));
        QCOMPARE(m_backend.categorizationRequests().size(), 1);
        const QJsonArray answers = m_backend.categorizationRequests().first().categorizations;
        QCOMPARE(answers.size(), 2);
        QCoreApplication::processEvents();

        // Review: rename the trip, move the walk into Work, then pick the
        // name-only template in the advanced settings.
        ReviewTableView *table = sheet->tableContent()->tableView();
        ColumnVisibility columns = sheet->summary()->columnVisibility();
        columns.showTargetName = columns.showTargetFolder = true;
        sheet->summary()->setColumnVisibility(columns);
        QCoreApplication::processEvents();
        TestSupport::saveScreenshot(sheet, QStringLiteral("review-mainroad-review"));

        const int tripRow = rowOf(table, QStringLiteral("trip.mp4"));
        QVERIFY(tripRow >= 0);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->cellRect(tripRow, Column::targetName).center());
        QTRY_VERIFY(table->nameField());
        table->nameField()->selectAll();
        QTest::keyClicks(table->nameField(), QStringLiteral("Temple visit"));
        QTest::keyClick(table->nameField(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->summary()->fileNameEdits().size(), 1);

        const int walkRow = rowOf(table, QStringLiteral("walk.mp4"));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->cellRect(walkRow, Column::targetFolder).center());
        QTRY_VERIFY(table->folderPopover() && table->folderPopover()->isVisible());
        FolderPickerPopover *popover = table->folderPopover();
        QTRY_VERIFY(popover->listedTexts().contains(QStringLiteral("Work")));
        const int work = int(popover->listedTexts().indexOf(QStringLiteral("Work")));
        QTest::mouseClick(popover->folderRows().at(work), Qt::LeftButton);
        QTRY_VERIFY(!table->folderPopover());
        QCOMPARE(sheet->summary()->relativePathEdits().size(), 1);

        sheet->advancedButton()->click();
        sheet->templatePicker()->setSelection(QVariant::fromValue(FilenameTemplateEnum::F));
        QCOMPARE(current().filenameTemplate(), FilenameTemplateEnum::F);
        QCoreApplication::processEvents();
        TestSupport::saveScreenshot(sheet, QStringLiteral("review-mainroad-advanced-settings"));

        QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.categorizationFlowState(), 60000);
        QVERIFY(pictured.contains(QStringLiteral("review-mainroad-applying")));
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(window.presenter().currentModal(), nullptr);

        QStringList files;
        QDirIterator it(sorted, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(sorted).relativeFilePath(it.next()));
        files.sort();
        QStringList want{QStringLiteral("Travel/Temple visit.mp4"), QStringLiteral("Travel/quillmoor.txt"),
                         QStringLiteral("Work/") + answers.at(1).toObject().value("proposed_name").toString() +
                             QStringLiteral(".mp4"),
                         QStringLiteral("Work/quillmoor.txt"), QStringLiteral("Work/walk.mp4")};
        want.sort();
        QCOMPARE(files, want);
        QCOMPARE(digestOf(sorted + QStringLiteral("/Travel/Temple visit.mp4")), tripDigest);
        QCOMPARE(digestOf(sorted + QStringLiteral("/Work/walk.mp4")), walkDigest);
        // The sources are untouched and still where they were.
        QCOMPARE(digestOf(trip), tripDigest);
        QCOMPARE(digestOf(meeting), meetingDigest);
        QCOMPARE(digestOf(walk), walkDigest);
        QCOMPARE(processing.errorCount(), 0);
    }
};

QTEST_MAIN(TestReviewSheetMainRoad)
#include "test_reviewsheetmainroad.moc"
