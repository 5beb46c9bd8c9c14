// The main job in the application, offscreen and end to end: the main window
// with its presenter, a signed-in user of the stand-in backend (real HTTP on
// loopback, real secret store), three generated spoken clips dropped as a
// folder, organized, transcribed on the device, previewed, categorized,
// reviewed and edited in the review sheet, and copied into a real sorted
// folder. One picture per state of the sheet. Then the same job again with
// the keyboard alone.

#include "MediaClips.h"
#include "QueuedPrompts.h"
#include "ScreenshotSupport.h"
#include "StandInBackend.h"
#include "TestAppServices.h"
#include "TestSupport.h"

#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAPIUtil.h"
#include "backend/QuillmoorAuthManager.h"
#include "categorization/FileTags.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/DesktopServices.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoIntake.h"
#include "queue/VideoProcessingWorker.h"
#include "queue/VideoQueueManager.h"
#include "review/ReviewTableModel.h"
#include "shell/MenuCommands.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/queueviews/FolderDroppableView.h"
#include "ui/review/CategorizeVideosSummaryDialog.h"
#include "ui/review/FocusableTextField.h"
#include "ui/review/FolderPickerPopover.h"
#include "ui/review/PopoverParts.h"
#include "ui/review/ReviewTableContent.h"
#include "ui/review/ReviewTableView.h"
#include "ui/review/SelectableTextField.h"
#include "ui/review/TagPickerPopover.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MainWindowView.h"

#include <QApplication>
#include <QCheckBox>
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
#include <qcoro/qcorotask.h>

using TestSupport::await;
using Column = ColumnVisibility::Column;

namespace {

const QString kEmail = QStringLiteral("ann@example.test");
const QString kPassword = QStringLiteral("review-sheet-password-7");

// SHA-256 over the whole content. Names and file dates play no part, so a copy under a new name in
// another folder still compares equal to its source.
QByteArray digestOf(const QString &path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256);
}

// Looks rows up by the name of the source file, which a new target name does not change, so a clip
// is still found after it was renamed in the sheet. Gives -1 when no row matches.
int rowOf(ReviewTableView *table, const QString &fileName)
{
    for (int row = 0; row < table->reviewModel()->rowCount(); ++row)
        if (table->reviewModel()->operationAt(row).sourceURL.fileName() == fileName)
            return row;
    return -1;
}

// The application's parts as the shell wires them, over a temporary sorted
// folder and three generated clips, with a signed-in user of the stand-in
// backend in the real secret store.
struct MainRoad
{
    // Declared first and therefore destroyed last: the settings store, the clips and the sorted
    // folder all lie below it and must outlive the members that use them.
    QTemporaryDir dir;
    QString sorted, unsorted, trip, meeting, walk;
    QByteArray tripDigest, meetingDigest, walkDigest;

    // The order of these members matters. Later ones are given raw pointers to earlier ones (the
    // worker and the intake to the queue, the services to the managers), and C++ destroys members
    // in reverse order, so each user goes before what it points to. Keep a new member below the
    // ones it uses.
    NotificationCenter center;
    QueuedPrompts user;
    std::unique_ptr<SettingsManager> manager;
    std::shared_ptr<SettingsModelContainer> store;
    QuillmoorAPIClient client;
    std::shared_ptr<KeychainService> keychain = std::make_shared<KeychainService>();
    std::unique_ptr<QuillmoorAuthManager> auth;
    std::unique_ptr<QuillmoorAPIUtil> source;
    QuillmoorAPIUtilDebug debugSource;
    std::unique_ptr<ProcessingStateManager> processing;
    std::unique_ptr<VideoQueueManager> queue;
    std::unique_ptr<VideoProcessingWorker> worker;
    std::unique_ptr<VideoIntake> intake;
    std::unique_ptr<TestAppServices> app;

    // Pictures of the review sheet in each flow state, taken right after the
    // sheet has followed the state.
    QPointer<CategorizeVideosSummaryDialog> sheet;
    // Names of the pictures already saved. It also records which flow states the sheet passed
    // through, so a test can check a short state such as transcribing after it is over.
    QStringList pictured;

    // The secret store is the real one of the machine, so the entries of this run are removed by
    // their service name. auth is null when start() was never reached or stopped early. The
    // members are still alive here, since they are destroyed after this body.
    ~MainRoad()
    {
        if (auth)
            keychain->removeAll(auth->keychainServiceName);
    }

    // Valid only after start() has made the manager. It asks the manager on each call instead of
    // keeping a reference, because the window loads the settings again when it shows.
    Settings &current() { return *manager->currentSettings(); }

    // Builds the parts in the order they depend on each other: files, settings, signed-in user,
    // queue, worker, intake. A failing QVERIFY in here leaves only this function, so the caller
    // has to check QTest::currentTestFailed() before it goes on. The tag keeps the secret store
    // entries of the two tests apart.
    void start(const QString &keychainTag)
    {
        sorted = dir.filePath(QStringLiteral("sorted"));
        // These description files stay in the sorted folder and count in the final listings: two
        // of them plus three copied clips make five files. Unsorted starts empty, so it adds
        // nothing to a list of files.
        TestSupport::writeFile(sorted + QStringLiteral("/Travel/quillmoor.txt"), "holidays and trips abroad");
        TestSupport::writeFile(sorted + QStringLiteral("/Work/quillmoor.txt"), "office meetings and projects");
        QDir().mkpath(sorted + QStringLiteral("/Unsorted"));

        // The clips, made in this order so their creation dates order the batch.
        unsorted = dir.filePath(QStringLiteral("unsorted"));
        QDir().mkpath(unsorted);
        trip = unsorted + QStringLiteral("/trip.mp4");
        meeting = unsorted + QStringLiteral("/meeting.mp4");
        walk = unsorted + QStringLiteral("/walk.mp4");
        MediaClips::makeSpokenClip(trip, {{QStringLiteral("Zuli, put this clip in travel."), 0.3}});
        QTest::qWait(30); // file times spaced: the queue orders the clips by creation date
        MediaClips::makeSpokenClip(meeting, {{QStringLiteral("Zuli, put this clip in work."), 0.3}});
        QTest::qWait(30); // file times spaced
        // The walk is made without spoken lines, unlike the two clips above. It is the clip that
        // falls under the policy for clips without a voice note and is left out of the
        // categorization request.
        MediaClips::makeClip(walk, MediaClips::ClipSpec{});
        // Taken before the queue sees the clips, as the reference for both the copies and the
        // untouched sources.
        tripDigest = digestOf(trip);
        meetingDigest = digestOf(meeting);
        walkDigest = digestOf(walk);

        manager = std::make_unique<SettingsManager>(nullptr, &center, &user);
        store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(dir.filePath(QStringLiteral("store/default.store"))).container);
        manager->setModelContext(store);
        manager->loadSettings();
        // Stored, since the window loads the settings again when it shows.
        Settings &settings = *manager->currentSettings();
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        // Without an edit the walk would go to Unsorted. Both tests move it to Work, so finding it
        // there shows that the edit in the sheet was applied.
        settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        settings.setRenameSortedFiles(true);
        settings.setFilenameTemplate(FilenameTemplateEnum::YYMMDD_F);
        settings.setTranscriptionPolicy(TranscriptionPolicyEnum::UseOnDeviceEngine);
        settings.setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI);
        settings.setShowOnboardingWizardOnLogin(false);
        settings.setShowQuickStartHelpButton(false);
        manager->save();

        // The service name ends in the tag and the process id, for example "mouse-4711", so test
        // processes running at the same time do not share entries or delete each other's in the
        // destructor.
        auth = std::make_unique<QuillmoorAuthManager>(&client, keychain,
                                                      AppInfo::identifier() + QStringLiteral(".review-mainroad-")
                                                          + keychainTag + QLatin1Char('-')
                                                          + QString::number(QCoreApplication::applicationPid()));
        // Two steps: the login request goes over HTTP, then its result is handed to the auth
        // manager. Both need the backend address and the account that initTestCase sets up.
        await(auth->handleLoginSuccess(await(client.login(kEmail, kPassword))));
        QVERIFY(auth->isAuthenticated());
        source = std::make_unique<QuillmoorAPIUtil>(&client);

        processing = std::make_unique<ProcessingStateManager>(&center);
        VideoQueueCollaborators c;
        c.center = &center;
        // A callback rather than a pointer, so the queue and the worker get the settings object
        // the manager holds at the time of the call, also after a reload.
        c.currentSettings = [this] { return manager->currentSettings(); };
        c.processingState = processing.get();
        c.categorizationSource = source.get();
        c.categorizationDebugSource = &debugSource;
        queue = std::make_unique<VideoQueueManager>(c);
        VideoProcessingWorkerCollaborators wc;
        wc.center = &center;
        wc.queue = queue.get();
        wc.processingState = processing.get();
        wc.currentSettings = c.currentSettings;
        wc.transcriptionOptions.isAuthenticated = [this] { return client.isAuthenticated(); };
        worker = std::make_unique<VideoProcessingWorker>(wc);
        intake = std::make_unique<VideoIntake>(queue.get(), &center);
    }

    MainWindowViewCollaborators windowCollaborators()
    {
        MainWindowViewCollaborators mc;
        mc.modelContext = store;
        return mc;
    }
    // The window's services: the road's managers, fresh ones beside them.
    AppServices &services()
    {
        // Made on the first call and then reused. The raw pointers are taken at that moment, so
        // the first call has to come after start(); before it the managers are still null.
        if (!app)
            app = std::make_unique<TestAppServices>(TestServiceParts{.settings = manager.get(),
                                                                     .queue = queue.get(),
                                                                     .processing = processing.get(),
                                                                     .auth = auth.get(),
                                                                     .client = &client,
                                                                     .center = &center});
        return app->services();
    }

    // Call this before the sheet can open, or its presentation is missed. The handlers capture
    // this object, so it has to outlive the presenter; the tests get that by declaring the road
    // before the window.
    void watchSheet(QObject *context, SheetPresenter &presenter)
    {
        QObject::connect(&presenter, &SheetPresenter::presented, context, [this](const QString &slot, QDialog *modal) {
            if (slot != MainSheet::reviewSheet)
                return;
            // The QPointer becomes null by itself when the dialog is destroyed. The tests rely on
            // this and wait for a null sheet to see that it has closed.
            sheet = qobject_cast<CategorizeVideosSummaryDialog *>(modal);
            QVERIFY(sheet);
            const auto picture = [this] {
                // There is no state once the flow has ended, and then there is nothing to picture.
                const auto state = queue->categorizationFlowState();
                if (!sheet || !state)
                    return;
                const QString name = QStringLiteral("review-mainroad-") + ReviewSheetInputs::flowStateName(state);
                // One picture per state, however many times the change signal comes while the
                // state stays the same.
                if (pictured.contains(name))
                    return;
                pictured.append(name);
                // Layout requests are posted events. Delivering them now makes the picture show
                // the widgets in the geometry of the new state rather than the previous one.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                TestSupport::saveScreenshot(sheet, name);
            };
            // Direct connections run in the order they were made, so this one comes after any the
            // sheet made before it was presented. With the sheet as context the connection ends
            // together with the dialog.
            QObject::connect(queue.get(), &VideoQueueManager::categorizationFlowStateChanged, sheet, picture);
            // The state in which the sheet opens was set before the connection above existed, so
            // it is pictured by hand.
            picture();
        });
    }

    bool inState(CategorizationFlowState::Case kind) const
    {
        // False as well when no flow is running, so the caller needs no null check of its own.
        const auto state = queue->categorizationFlowState();
        return state && state->kind() == kind;
    }

    // Every file below the sorted folder, relative to it, sorted.
    QStringList sortedFiles() const
    {
        QStringList files;
        // Only files are listed, with paths such as "Travel/quillmoor.txt". An empty folder leaves
        // no trace in the result.
        QDirIterator it(sorted, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(sorted).relativeFilePath(it.next()));
        // QDirIterator promises no order; sorting makes the list comparable with a sorted list of
        // expected names.
        files.sort();
        return files;
    }

    // The sources are untouched and still where they were.
    void checkSources()
    {
        // Reading from the original paths shows two things at once: the job copied the clips
        // instead of moving them, and it did not write to them.
        QCOMPARE(digestOf(trip), tripDigest);
        QCOMPARE(digestOf(meeting), meetingDigest);
        QCOMPARE(digestOf(walk), walkDigest);
    }
};

// A key as the user presses it: to the widget with the keyboard focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Falls back to the active window when no widget has the focus. With neither, the check below
    // ends the function before a null target is used, and the test is marked as failed.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QVERIFY2(target, "no window takes the keyboard");
    QTest::keyClick(target, key, modifiers);
}

// Tab until `widget` has the keyboard focus (at most `limit` presses).
bool tabTo(QWidget *widget, int limit = 40)
{
    // The focus is checked before each press, so a widget that already has it costs no Tab. The
    // limit ends the loop for a widget outside the tab order, and the last line then returns
    // false.
    for (int i = 0; i < limit && QApplication::focusWidget() != widget; ++i) {
        // Read again on each turn, since the previous Tab has moved the focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!target)
            return false;
        QTest::keyClick(target, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == widget;
}

// Offscreen, a window is not made active again by itself after a popup as a
// desktop does.
void reactivate(QWidget *window)
{
    if (!window->isActiveWindow()) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
}

} // namespace

// Both tests use the same backend, and its list of requests keeps growing. Each test therefore
// notes the number of requests at its start and compares against that, not against zero.
class TestReviewSheetMainRoad : public QObject
{
    Q_OBJECT

    StandInBackend m_backend;

private slots:
    void initTestCase()
    {
        // A fixed locale keeps compared texts such as "Clips to sort: 2" the same on each machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LocalizationManager::shared().installAsResolver();
        m_backend.start();
        // The address is read after the backend has started, and it is set before a test creates
        // its MainRoad and with it the API client.
        qputenv(BackendConfig::kOriginEnvironmentVariable, m_backend.baseURL().toUtf8());
        StandInBackend::Account ann;
        ann.email = kEmail;
        ann.password = kPassword;
        m_backend.addAccount(ann);
    }

    // Drop, preview and review with the mouse; only typing a name and confirming each stage use
    // keys. Of the three clips two go to the backend, in one request, and all three end up in the
    // sorted folder.
    void dropReviewEditAndCopy()
    {
        MainRoad road;
        road.start(QStringLiteral("mouse"));
        if (QTest::currentTestFailed())
            return;
        const auto current = [&road]() -> Settings & { return road.current(); };
        const int requestsBefore = int(m_backend.categorizationRequests().size());

        MainWindowView window(new FolderDroppableView(road.intake.get(), road.services().localization), road.services(),
                              road.windowCollaborators());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window has loaded the settings again by now. These two checks show that the values
        // written in start() came back from the store.
        QVERIFY(current().sortedFolder().has_value());
        QCOMPARE(current().filenameTemplate(), FilenameTemplateEnum::YYMMDD_F);
        // Connected before Organize is clicked, so the first presentation of the sheet is seen.
        road.watchSheet(this, window.presenter());
        VideoQueueManager &queue = *road.queue;

        // Drop the folder on the drop zone, then organize.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(road.unsorted)});
        // Qt delivers a drag enter before a drop, and the same order is kept here. Both events
        // only point to the mime data on the stack, which is fine because sendEvent returns after
        // the event has been handled.
        const QPointF centre = QRectF(window.dropZone()->rect()).center();
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.dropZone(), &enter);
        QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.dropZone(), &drop);
        QTRY_COMPARE(queue.pendingQueue().size(), 3);
        QTRY_VERIFY(window.organizeButton()->isVisible());
        window.organizeButton()->click();

        QTRY_VERIFY(road.sheet);
        QPointer<CategorizeVideosSummaryDialog> &sheet = road.sheet;
        // Checked against the record and not the current state, as transcription may already be
        // over here.
        QVERIFY(road.pictured.contains(QStringLiteral("review-mainroad-transcribing")));
        // The long limit leaves time for transcription on the device. The sheet is tested on each
        // poll because the pointer can become null while waiting.
        QTRY_VERIFY_WITH_TIMEOUT(sheet && sheet->route() == CategorizeVideosSummaryDialog::Route::review
                                     && road.inState(CategorizationFlowState::Case::preview),
                                 120000);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->summary()->operations().size(), 3);
        // Three clips are listed but only two are counted: the walk has no voice note to sort by.
        QCOMPARE(sheet->primaryButton()->secondLine(), QStringLiteral("Clips to sort: 2"));
        TestSupport::saveScreenshot(sheet, QStringLiteral("review-mainroad-preview"));
        // Ctrl+Return confirms the current stage. In the preview it starts the categorization;
        // further down, in the review, the same keys start the copying.
        QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(road.inState(CategorizationFlowState::Case::review), 60000);
        QVERIFY(road.pictured.contains(QStringLiteral("review-mainroad-categorizing")));
        // One request carries both spoken clips, hence one more request but two answers.
        QCOMPARE(m_backend.categorizationRequests().size(), requestsBefore + 1);
        const QJsonArray answers = m_backend.categorizationRequests().last().categorizations;
        QCOMPARE(answers.size(), 2);
        QCoreApplication::processEvents();

        // Review: rename the trip, move the walk into Work, then pick the
        // name-only template in the advanced settings.
        ReviewTableView *table = sheet->tableContent()->tableView();
        // The present visibility is read, changed and written back, so the other columns keep
        // their setting. The target columns have to be shown before their cells can be clicked.
        ColumnVisibility columns = sheet->summary()->columnVisibility();
        columns.showTargetName = columns.showTargetFolder = true;
        sheet->summary()->setColumnVisibility(columns);
        QCoreApplication::processEvents();
        TestSupport::saveScreenshot(sheet, QStringLiteral("review-mainroad-review"));

        const int tripRow = rowOf(table, QStringLiteral("trip.mp4"));
        QVERIFY(tripRow >= 0);
        // cellRect is in viewport coordinates, so the click goes to the viewport and not to the
        // table itself.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->cellRect(tripRow, Column::targetName).center());
        QTRY_VERIFY(table->nameField());
        // With everything selected the typed text replaces the proposed name. The extension is not
        // typed; the copy is still expected as "Temple visit.mp4".
        table->nameField()->selectAll();
        QTest::keyClicks(table->nameField(), QStringLiteral("Temple visit"));
        QTest::keyClick(table->nameField(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->summary()->fileNameEdits().size(), 1);

        const int walkRow = rowOf(table, QStringLiteral("walk.mp4"));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->cellRect(walkRow, Column::targetFolder).center());
        // The popover is null while closed, so the pointer is tested before its visibility.
        QTRY_VERIFY(table->folderPopover() && table->folderPopover()->isVisible());
        FolderPickerPopover *popover = table->folderPopover();
        // Waits until the folder is listed; otherwise indexOf below would give -1. The index found
        // in the texts is then used on the rows, which relies on both lists having the same order.
        QTRY_VERIFY(popover->listedTexts().contains(QStringLiteral("Work")));
        const int work = int(popover->listedTexts().indexOf(QStringLiteral("Work")));
        QTest::mouseClick(popover->folderRows().at(work), Qt::LeftButton);
        QTRY_VERIFY(!table->folderPopover());
        QCOMPARE(sheet->summary()->relativePathEdits().size(), 1);

        sheet->advancedButton()->click();
        // The choice is expected in the settings at once, without a save. It also decides the
        // names below: the walk arrives as "walk.mp4", without a date in front.
        sheet->templatePicker()->setSelection(QVariant::fromValue(FilenameTemplateEnum::F));
        QCOMPARE(current().filenameTemplate(), FilenameTemplateEnum::F);
        QCoreApplication::processEvents();
        TestSupport::saveScreenshot(sheet, QStringLiteral("review-mainroad-advanced-settings"));

        QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
        // The flow state becomes null when the job is done, so this waits for the end of the
        // copying.
        QTRY_VERIFY_WITH_TIMEOUT(!queue.categorizationFlowState(), 60000);
        QVERIFY(road.pictured.contains(QStringLiteral("review-mainroad-applying")));
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(window.presenter().currentModal(), nullptr);

        // The trip has the typed name and the walk its own name in the chosen folder. The meeting
        // takes the name the backend proposed: the batch is ordered by creation date, so the trip
        // is answer 0 and the meeting answer 1. That name is only known at run time, so the list
        // is sorted afterwards.
        QStringList want{QStringLiteral("Travel/Temple visit.mp4"), QStringLiteral("Travel/quillmoor.txt"),
                         QStringLiteral("Work/") + answers.at(1).toObject().value("proposed_name").toString()
                             + QStringLiteral(".mp4"),
                         QStringLiteral("Work/quillmoor.txt"), QStringLiteral("Work/walk.mp4")};
        want.sort();
        QCOMPARE(road.sortedFiles(), want);
        QCOMPARE(digestOf(road.sorted + QStringLiteral("/Travel/Temple visit.mp4")), road.tripDigest);
        QCOMPARE(digestOf(road.sorted + QStringLiteral("/Work/walk.mp4")), road.walkDigest);
        road.checkSources();
        QCOMPARE(road.processing->errorCount(), 0);
    }

    // The same job with the keyboard alone: the menu command chooses the
    // folder, Tab and Space organize, and in the review the walk gets another
    // folder, a tag and a new name through the table's keys.
    void keyboardOnly()
    {
        MainRoad road;
        road.start(QStringLiteral("keyboard"));
        if (QTest::currentTestFailed())
            return;
        // Saved as well as set, because the window loads the settings again when it shows. Red
        // comes first and is the tag ticked later on.
        road.current().setTagsListCSV(QStringLiteral("Red, Yellow, Green"));
        road.manager->save();
        const int requestsBefore = int(m_backend.categorizationRequests().size());

        MenuCommandsCollaborators commandParts;
        commandParts.authManager = road.auth.get();
        commandParts.center = &road.center;
        MenuCommands commands(commandParts);
        MainWindow window(&commands, road.services().localization);
        auto *dropZone = new FolderDroppableView(road.intake.get(), road.services().localization);
        // The folder question is answered as the user would, with the unsorted folder.
        road.user.answerFolder(QUrl::fromLocalFile(road.unsorted));
        // The drop zone asks through the same prompts object that already holds the answer, so
        // Ctrl+O gets its folder from there.
        dropZone->setPrompts(&road.user);
        auto *content = new MainWindowView(dropZone, road.services(), road.windowCollaborators());
        window.setContent(content);
        window.show();
        // The keys are sent to the focused widget or the active window, so the window has to be
        // active before the first press.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        road.watchSheet(this, content->presenter());
        VideoQueueManager &queue = *road.queue;

        // Ctrl+O chooses the folder; Tab reaches "Organize", Space presses it.
        press(Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(road.user.askedOf<FolderRequest>().size(), 1);
        QTRY_COMPARE(queue.pendingQueue().size(), 3);
        QTRY_VERIFY(content->organizeButton()->isVisible());
        QVERIFY(tabTo(content->organizeButton()));
        press(Qt::Key_Space);

        QTRY_VERIFY(road.sheet);
        QPointer<CategorizeVideosSummaryDialog> &sheet = road.sheet;
        QTRY_VERIFY_WITH_TIMEOUT(sheet && sheet->route() == CategorizeVideosSummaryDialog::Route::review
                                     && road.inState(CategorizationFlowState::Case::preview),
                                 120000);
        // Until the sheet is active, Ctrl+Return could go to the main window behind it.
        QTRY_VERIFY(sheet->isActiveWindow());
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(road.inState(CategorizationFlowState::Case::review), 60000);
        QCOMPARE(m_backend.categorizationRequests().size(), requestsBefore + 1);
        const QJsonArray answers = m_backend.categorizationRequests().last().categorizations;
        QCOMPARE(answers.size(), 2);
        QCoreApplication::processEvents();

        // The columns the user keeps for the review.
        ReviewTableView *table = sheet->tableContent()->tableView();
        ColumnVisibility columns = sheet->summary()->columnVisibility();
        // All three are needed: the steps below walk with Right from the folder to the name and on
        // to the tags.
        columns.showTargetName = columns.showTargetFolder = columns.showTags = true;
        sheet->summary()->setColumnVisibility(columns);
        QCoreApplication::processEvents();
        ReviewTableModel *model = table->reviewModel();
        const int walkRow = rowOf(table, QStringLiteral("walk.mp4"));
        QVERIFY(walkRow >= 0);

        // Into the table, down to the walk's row, across to its folder.
        QVERIFY(tabTo(table));
        press(Qt::Key_Home);
        // Moves to the walk's row from above or below, whichever side the current row is on, so
        // the test does not depend on how the table is sorted.
        while (table->currentIndex().row() < walkRow)
            press(Qt::Key_Down);
        while (table->currentIndex().row() > walkRow)
            press(Qt::Key_Up);
        // sectionOf gives the position of the column in the table, so no column number is written
        // down here.
        while (table->currentIndex().column() < model->sectionOf(Column::targetFolder))
            press(Qt::Key_Right);
        QCOMPARE(table->focusedCell(), model->index(walkRow, model->sectionOf(Column::targetFolder)));

        // The folder: Enter, type, Down onto the row, Enter.
        press(Qt::Key_Return);
        QTRY_VERIFY(table->folderPopover() && table->folderPopover()->isVisible());
        // The cast gives both sides of the comparison the same pointer type, which QTRY_COMPARE
        // needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table->folderPopover()->searchField()));
        // Typing starts only once the folders are listed, so the filter has rows to work on.
        QTRY_VERIFY(!table->folderPopover()->folderRows().isEmpty());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("work"));
        // The lower-case text finds "Work" and leaves it as the single row, so one Down below
        // reaches the right folder.
        QCOMPARE(table->folderPopover()->listedTexts(), QStringList{QStringLiteral("Work")});
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        QTRY_VERIFY(!table->folderPopover());
        reactivate(sheet);
        // The next key goes to whatever has the focus, so the table must have it back before Right
        // can move the cell.
        QTRY_VERIFY(table->hasFocus());

        // The name: Right, F2, type, Return.
        press(Qt::Key_Right);
        QCOMPARE(table->focusedCell(), model->index(walkRow, model->sectionOf(Column::targetName)));
        press(Qt::Key_F2);
        QTRY_VERIFY(table->nameField() && table->nameField()->hasFocus());
        // Nothing is selected by hand here. The edit is later compared with exactly "Evening
        // walk", so the typing has to replace the proposed name and not add to it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Evening walk"));
        press(Qt::Key_Return);
        QTRY_VERIFY(table->hasFocus());

        // The tags: Right, Space, Space on the first tag, Escape.
        press(Qt::Key_Right);
        press(Qt::Key_Space);
        QTRY_VERIFY(table->tagPopover() && table->tagPopover()->isVisible());
        // value(0) gives a null pointer for an empty list, so the comparison simply tries again
        // until the boxes exist. The first box must have the focus, or the next Space would not
        // tick Red.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table->tagPopover()->checkBoxes().value(0)));
        press(Qt::Key_Space);
        press(Qt::Key_Escape);
        QTRY_VERIFY(!table->tagPopover());
        reactivate(sheet);

        // The edits are stored under the id of the operation, not under its row.
        const QUuid walkId = model->operationAt(walkRow).id;
        // A missing edit reads as an empty value from value(), so each of these comparisons fails
        // clearly if a key press had no effect.
        QCOMPARE(sheet->summary()->relativePathEdits().value(walkId), QStringList{QStringLiteral("Work")});
        QCOMPARE(sheet->summary()->fileNameEdits().value(walkId), QStringLiteral("Evening walk"));
        QCOMPARE(sheet->summary()->tagEdits().value(walkId), QStringList{QStringLiteral("Red")});
        TestSupport::saveScreenshot(sheet, QStringLiteral("review-mainroad-keyboard-edited"));

        // Copy.
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.categorizationFlowState(), 60000);
        QTRY_VERIFY(!sheet);

        // The file names follow the stored template (date prefix, then the name).
        const QString walkFile = road.sortedFiles().filter(QStringLiteral("Evening walk")).value(0);
        // The date in front is not fixed, so only the folder and the end of the name are compared.
        // If no file matches, walkFile is empty, the check fails and the message lists what is
        // there.
        QVERIFY2(walkFile.startsWith(QStringLiteral("Work/")) && walkFile.endsWith(QStringLiteral("Evening walk.mp4")),
                 qPrintable(road.sortedFiles().join(QLatin1Char(' '))));
        QCOMPARE(digestOf(road.sorted + QLatin1Char('/') + walkFile), road.walkDigest);
        // The tag is read from the copied file itself, which shows that the edit went beyond the
        // sheet.
        QCOMPARE(FileTags::read(road.sorted + QLatin1Char('/') + walkFile), QStringList{QStringLiteral("Red")});
        // Two description files and three clips make five. Travel holds its description and the
        // trip, which makes two.
        QCOMPARE(road.sortedFiles().size(), 5);
        QCOMPARE(road.sortedFiles().filter(QStringLiteral("Travel/")).size(), 2);
        road.checkSources();
        QCOMPARE(road.processing->errorCount(), 0);
    }
};

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included after
// it.
QTEST_MAIN(TestReviewSheetMainRoad)
#include "test_reviewsheetmainroad.moc"
