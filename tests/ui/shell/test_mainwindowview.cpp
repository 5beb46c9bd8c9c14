// The main window's content and its sheets (offscreen): the layout at both
// heights with its badges and organize row, the quick-start prompt, the
// one-at-a-time sheets over real queue state, the folder problems of a batch
// start on real sorted folders, the queue review and the sorted-folder prompt.

#include "QueuedPrompts.h"
#include "ScreenshotSupport.h"
#include "StandInBackend.h"
#include "TestAppServices.h"
#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"
#include "fakes/FixedMotion.h"

#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/DesktopServices.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/IntakeNotice.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"
#include "shell/MainWindowState.h"
#include "shell/QueueReviewModel.h"
#include "shell/QuickStart.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/account/AccountWidgets.h"
#include "ui/account/QuillmoorLoginDialog.h"
#include "ui/controls/ConfirmationSheet.h"
#include "ui/controls/MarkdownErrorDialog.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/Theme.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/onboarding/OnboardingWizardDialog.h"
#include "ui/queueviews/ClickableSentenceViews.h"
#include "ui/queueviews/FolderDroppableView.h"
#include "ui/review/CategorizeVideosSummaryDialog.h"
#include "ui/shell/MainWindowView.h"
#include "ui/shell/QueueReviewWindow.h"
#include "ui/shell/QuickStartPromptView.h"
#include "ui/shell/SheetPresenter.h"
#include "ui/shell/TargetFolderNotWritableDialog.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

// Queues clips as a case's set-up (addVideos looks at them on the worker pool).
void queueForSetUp(VideoQueueManager &queue, const QList<QUrl> &clips)
{
    TestSupport::await(queue.addVideos(clips));
}

class HandPulseTimer final : public PulseTimer
{
public:
    int interval = 0;
    bool active = false;
    std::function<void()> tick;
    void start(int intervalMs, std::function<void()> t) override
    {
        interval = intervalMs;
        tick = std::move(t);
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
};

template<typename T>
T *modalOf(SheetPresenter &presenter)
{
    return qobject_cast<T *>(presenter.currentModal());
}

} // namespace

class TestMainWindowView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    StandInBackend m_backend;
    LocalizationManager m_texts;

    // Everything the main window works with, private to one test.
    struct World
    {
        NotificationCenter center;
        IntakeNotice notice;
        QueuedPrompts user;
        SettingsManager manager{nullptr, &center, &user};
        std::shared_ptr<SettingsModelContainer> store;
        ProcessingStateManager processing{&center};
        bool writable = true;
        std::unique_ptr<VideoQueueManager> queue;
        std::unique_ptr<VideoIntake> intake;
        std::unique_ptr<TestAppServices> app;
        QuillmoorAPIClient client;
        QuillmoorAuthManager auth{&client, std::make_shared<KeychainService>(),
                                  AppInfo::identifier() + QStringLiteral(".test-mainview-")
                                      + QString::number(QCoreApplication::applicationPid())};

        // Questions go to `prompts` (Qt's own dialogs, for tests of their
        // look), to the queued answers of `user` when none.
        explicit World(const QString &storePath, UserPrompts *prompts = nullptr)
        {
            store = std::shared_ptr<SettingsModelContainer>(createSettingsModelContainer(storePath).container);
            manager.setModelContext(store);
            manager.loadSettings();
            VideoQueueCollaborators collaborators;
            collaborators.center = &center;
            collaborators.processingState = &processing;
            collaborators.currentSettings = [this] { return manager.currentSettings(); };
            collaborators.isWritable = [this](const QUrl &) { return writable; };
            queue = std::make_unique<VideoQueueManager>(collaborators);
            intake = std::make_unique<VideoIntake>(queue.get(), &center);
            app = std::make_unique<TestAppServices>(TestServiceParts{.settings = &manager,
                                                                     .queue = queue.get(),
                                                                     .processing = &processing,
                                                                     .auth = &auth,
                                                                     .client = &client,
                                                                     .intakeNotice = &notice,
                                                                     .center = &center,
                                                                     .prompts = prompts ? prompts : &user});
        }
        Settings &settings() { return *manager.currentSettings(); }
        AppServices &services() { return app->services(); }

        MainWindowViewCollaborators collaborators(bool reduceMotion = true)
        {
            MainWindowViewCollaborators c;
            c.modelContext = store;
            c.motion = std::make_shared<FixedMotion>(reduceMotion);
            return c;
        }
        std::unique_ptr<MainWindowView> view(bool reduceMotion = true)
        {
            return std::make_unique<MainWindowView>(new FolderDroppableView(intake.get(), services().localization),
                                                    services(), collaborators(reduceMotion));
        }
        std::unique_ptr<SheetPresenter> presenter(QWidget *window, MainWindowState *state)
        {
            return std::make_unique<SheetPresenter>(window, state, services());
        }
    };

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A sorted folder with the given subfolders, made the settings' folder.
    void useSortedFolder(World &world, const QString &name, const QStringList &subfolders)
    {
        const QString folder = path(name);
        QDir().mkpath(folder);
        for (const QString &sub : subfolders)
            QDir().mkpath(folder + QLatin1Char('/') + sub);
        world.settings().setSortedFolder(Bookmark::create(QUrl::fromLocalFile(folder)));
    }

    QList<QUrl> clips(const QStringList &relative)
    {
        QList<QUrl> urls;
        for (const QString &r : relative) {
            TestSupport::writeFile(path(r), "clip");
            urls.append(QUrl::fromLocalFile(path(r)));
        }
        return urls;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The sentences built outside the views look their texts up here.
        m_texts.installAsResolver();
        m_backend.start();
        qputenv(BackendConfig::kOriginEnvironmentVariable, m_backend.baseURL().toUtf8());
        // The default sorted folder goes under this home.
        qputenv("HOME", path(QStringLiteral("home")).toUtf8());
    }

    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QTest::qWait(10); // the closed windows' deferred deletions run
    }

    // The completion line and the sorted-folder line fit inside the window
    // with room to spare, whether the prompt takes its 50 points or not and
    // however long the folder's name: nothing is squeezed below the height it
    // needs, runs past a side, or touches the top or bottom edge.
    // clang-format off
    void linesFitTheWindow_data()
    {
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("folder");
        QTest::newRow("330, badge") << true << 0 << "Quillmoor";
        QTest::newRow("330, partial badge") << true << 2 << "Quillmoor";
        QTest::newRow("280, partial badge") << false << 2 << "Quillmoor";
        QTest::newRow("280, no badge") << false << -1 << "Quillmoor";
        QTest::newRow("330, long folder") << true << 2 << "Family videos from the summer holidays 2024";
        QTest::newRow("280, long folder") << false << 0 << "Family videos from the summer holidays 2024";
    }
    // clang-format on

    void linesFitTheWindow()
    {
        QFETCH(bool, prompt);
        QFETCH(int, errors);
        QFETCH(QString, folder);
        World world(path(QStringLiteral("fit/%1.store").arg(QTest::currentDataTag())));
        useSortedFolder(world, QStringLiteral("fit/") + folder, {QStringLiteral("Travel")});
        world.settings().setShowQuickStartHelpButton(prompt);
        std::unique_ptr<MainWindowView> view = world.view();
        if (errors >= 0)
            world.processing.completeProcessing(5 - errors, 5, errors);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
        QCOMPARE(view->height(), prompt ? 330 : 280);
        const QRect inside = view->rect().adjusted(0, 4, 0, -4);
        QList<QWidget *> parts{view->dropZone(), view->destinationLine()};
        if (errors >= 0)
            parts << view->badge() << view->badge()->sentence();
        if (prompt)
            parts << view->quickStart();
        for (QWidget *part : parts) {
            QVERIFY(part && part->isVisibleTo(view.get()));
            const QRect at(part->mapTo(view.get(), QPoint(0, 0)), part->size());
            QVERIFY2(inside.contains(at),
                     qPrintable(
                         part->objectName()
                         + QStringLiteral(" at %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
            QVERIFY2(part->height() >= part->minimumSizeHint().height(),
                     qPrintable(part->objectName()
                                + QStringLiteral(" squeezed to %1 of %2")
                                      .arg(part->height())
                                      .arg(part->minimumSizeHint().height())));
            QVERIFY2(part->width() >= part->minimumSizeHint().width(),
                     qPrintable(part->objectName() + QStringLiteral(" cut sideways")));
            for (const QWidget *child : part->findChildren<QWidget *>()) {
                if (!child->isVisibleTo(view.get()))
                    continue;
                const QRect childAt(child->mapTo(view.get(), QPoint(0, 0)), child->size());
                QVERIFY2(view->rect().adjusted(4, 0, -4, 0).contains(childAt),
                         qPrintable(part->objectName() + QStringLiteral(": a part runs up to a side")));
            }
        }
        // A shortened folder name keeps the whole name for the reader.
        QCOMPARE(view->destinationLine()->linkText(), folder);
        if (folder.size() > 20)
            QCOMPARE(view->destinationLine()->linkButton()->toolTip(), folder);
        // The parts of each line follow one another without overlapping.
        for (QWidget *line :
             QList<QWidget *>{view->destinationLine(), errors >= 0 ? view->badge()->sentence() : nullptr}) {
            if (!line)
                continue;
            QList<QRect> rects;
            for (const QWidget *child : line->findChildren<QWidget *>())
                if (child->isVisibleTo(line))
                    rects << child->geometry();
            std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
            for (qsizetype i = 1; i < rects.size(); ++i)
                QVERIFY2(rects[i].left() > rects[i - 1].right(), qPrintable(QStringLiteral("parts of a line overlap")));
        }
        TestSupport::saveScreenshot(view.get(),
                                    QStringLiteral("shell-main-fit-")
                                        + QString::fromLatin1(QTest::currentDataTag())
                                              .replace(QStringLiteral(", "), QStringLiteral("-"))
                                              .replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // 480 wide; 330 with the quick-start prompt, 280 without; the badges and
    // the organize row as a batch goes. Pictures of each.
    void layoutAndPictures()
    {
        World world(path(QStringLiteral("layout/default.store")));
        std::unique_ptr<MainWindowView> view = world.view();
        QCOMPARE(view->size(), QSize(480, 330));
        QVERIFY(view->quickStart());
        QVERIFY(!view->badge()->isVisibleTo(view.get()));
        QVERIFY(!view->organizeRow()->isVisibleTo(view.get()));
        QVERIFY(view->destinationLine());
        QCOMPARE(view->destinationLine()->linkText(), QStringLiteral("Quillmoor"));
        TestSupport::saveScreenshot(view.get(), QStringLiteral("shell-main-330"));

        world.settings().setShowQuickStartHelpButton(false);
        QCOMPARE(view->size(), QSize(480, 280));
        QVERIFY(!view->quickStart());
        TestSupport::saveScreenshot(view.get(), QStringLiteral("shell-main-280"));

        queueForSetUp(*world.queue,
                      clips({QStringLiteral("a/one.mp4"), QStringLiteral("a/two.mp4"), QStringLiteral("b/three.mov")}));
        QVERIFY(view->organizeRow()->isVisibleTo(view.get()));
        QCOMPARE(view->queuedVideosLink()->text(), QStringLiteral("3 videos queued"));
        QVERIFY(view->queuedVideosLink()->isEnabled());
        QVERIFY(view->organizeButton()->isVisibleTo(view.get()));
        QCOMPARE(view->organizeButton()->text(), QStringLiteral("Organize Videos"));
        QVERIFY(!view->destinationLine() || !view->destinationLine()->isVisibleTo(view.get()));
        TestSupport::saveScreenshot(view.get(), QStringLiteral("shell-main-organize-row"));

        // A batch running with nothing left waiting: a blank, disabled link and no button.
        world.queue->setPendingQueue({});
        VideoQueueManagerTestAccess::setQueueState(*world.queue, VideoQueueState::processing(3, 1));
        QVERIFY(view->organizeRow()->isVisibleTo(view.get()));
        QCOMPARE(view->queuedVideosLink()->text(), QString());
        QVERIFY(!view->queuedVideosLink()->isEnabled());
        QVERIFY(!view->organizeButton()->isVisibleTo(view.get()));
        VideoQueueManagerTestAccess::setQueueState(*world.queue, VideoQueueState::idle());

        world.processing.completeProcessing(5, 5, 0);
        QVERIFY(view->badge()->isVisibleTo(view.get()));
        QCOMPARE(view->badge()->symbolName(), QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(view->badge()->sentence()->prefixText(), QStringLiteral("5 of 5 videos organized in "));
        TestSupport::saveScreenshot(view.get(), QStringLiteral("shell-main-badge-success"));
        world.processing.completeProcessing(3, 5, 2);
        QCOMPARE(view->badge()->symbolName(), QStringLiteral("exclamationmark.triangle.fill"));
        QVERIFY(view->badge()->colour() != QColor());
        QVERIFY(view->badge()->sentence()->suffixText().contains(QStringLiteral("2 had errors")));
        TestSupport::saveScreenshot(view.get(), QStringLiteral("shell-main-badge-partial"));
        // With the prompt back, the badge still fits the 330 points.
        world.settings().setShowQuickStartHelpButton(true);
        QCOMPARE(view->size(), QSize(480, 330));
        TestSupport::saveScreenshot(view.get(), QStringLiteral("shell-main-badge-and-prompt"));

        // The link opens the queue review; the button starts a batch.
        QSignalSpy reviewRequests(&view->state(), &MainWindowState::showingQueueReviewChanged);
        queueForSetUp(*world.queue, clips({QStringLiteral("c/four.mp4")}));
        view->queuedVideosLink()->click();
        QVERIFY(view->state().showingQueueReview());
    }

    // The prompt pulses at once and then at every tick of its timer: 1.15,
    // 1.0, 1.15, 1.0 a tenth of a second apart; hidden, the timer stops.
    void quickStartPulse()
    {
        bool shown = true;
        int taps = 0;
        auto timer = std::make_unique<HandPulseTimer>();
        HandPulseTimer *hand = timer.get();
        QuickStartPromptView prompt(
            m_texts, {[&shown] { return shown; }, [&shown](bool v) { shown = v; }}, [&taps] { ++taps; },
            std::make_shared<FixedMotion>(false), std::move(timer));
        QCOMPARE(prompt.pulseCount(), 0);
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        QCOMPARE(prompt.pulseCount(), 1);
        QVERIFY(hand->active);
        QCOMPARE(hand->interval, 2200);
        QCOMPARE(prompt.targetScale(), 1.15);
        QTRY_COMPARE(prompt.targetScale(), 1.0);
        QTRY_COMPARE(prompt.targetScale(), 1.15);
        QTRY_COMPARE(prompt.targetScale(), 1.0);
        QTRY_COMPARE(prompt.openButton()->scale(), 1.0);
        hand->tick();
        QCOMPARE(prompt.pulseCount(), 2);
        QCOMPARE(prompt.targetScale(), 1.15);
        TestSupport::saveScreenshot(&prompt, QStringLiteral("shell-quick-start-prompt"));
        prompt.hide();
        QVERIFY(!hand->active);

        // The open button writes false, then reports the tap; dismiss only writes.
        prompt.show();
        prompt.openButton()->click();
        QVERIFY(!shown);
        QCOMPARE(taps, 1);
        shown = true;
        prompt.dismissButton()->click();
        QVERIFY(!shown);
        QCOMPARE(taps, 1);
        QCOMPARE(QuickStartPromptView::accentColour(), QColor(255, 69, 213));
    }

    // A series of pulses ends after a few, so an idle window rests; the
    // window's next activation starts another, its deactivation ends one.
    void quickStartRests()
    {
        auto timer = std::make_unique<HandPulseTimer>();
        HandPulseTimer *hand = timer.get();
        QuickStartPromptView prompt(
            m_texts, {[] { return true; }, [](bool) {}}, [] {}, std::make_shared<FixedMotion>(false), std::move(timer));
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        QCOMPARE(prompt.pulseCount(), 1);
        for (int i = 1; i < QuickStartPulse::kPulsesPerSeries; ++i) {
            QVERIFY(hand->active);
            hand->tick();
        }
        QCOMPARE(prompt.pulseCount(), QuickStartPulse::kPulsesPerSeries);
        QVERIFY(!hand->active);

        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&prompt, &activate);
        QVERIFY(hand->active);
        QCOMPARE(prompt.pulseCount(), QuickStartPulse::kPulsesPerSeries + 1);
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&prompt, &deactivate);
        QVERIFY(!hand->active);
        // Hidden, an activation starts nothing.
        prompt.hide();
        QApplication::sendEvent(&prompt, &activate);
        QVERIFY(!hand->active);
    }

    // With reduced motion the button never scales and no timer runs.
    void quickStartReducedMotion()
    {
        auto timer = std::make_unique<HandPulseTimer>();
        HandPulseTimer *hand = timer.get();
        QuickStartPromptView prompt(
            m_texts, {[] { return true; }, [](bool) {}}, [] {}, std::make_shared<FixedMotion>(true), std::move(timer));
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        QTest::qWait(150); // no pulse starts
        QCOMPARE(prompt.pulseCount(), 0);
        QVERIFY(!hand->active);
        QCOMPARE(prompt.openButton()->scale(), 1.0);
    }

    // Either button of the main window's prompt saves false at once: the next
    // start does not show it; the open button asks for the help sheet.
    // clang-format off
    void quickStartSavesFalse_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("open guide") << true;
        QTest::newRow("dismiss") << false;
    }
    // clang-format on

    void quickStartSavesFalse()
    {
        QFETCH(bool, open);
        const QString storePath = path(QStringLiteral("quickstart-%1/default.store").arg(open));
        {
            World world(storePath);
            std::unique_ptr<MainWindowView> view = world.view();
            QVERIFY(view->quickStart());
            if (open)
                view->quickStart()->openButton()->click();
            else
                view->quickStart()->dismissButton()->click();
            QVERIFY(!world.settings().showQuickStartHelpButton());
            QTRY_VERIFY(!view->quickStart());
            QCOMPARE(view->height(), 280);
            QCOMPARE(view->state().showingHelp(), open);
        }
        World again(storePath);
        QVERIFY(!again.settings().showQuickStartHelpButton());
    }

    // Two requests at once are shown one after the other; a request withdrawn
    // while it waits never shows.
    void oneSheetAtATime()
    {
        World world(path(QStringLiteral("sheets/default.store")));
        QWidget window;
        window.resize(480, 280);
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        QStringList shown;
        connect(presenter.get(), &SheetPresenter::presented, this,
                [&shown](const QString &s, QDialog *) { shown.append(s); });

        state.setShowingHelp(true);
        state.setShowingOnboarding(true);
        QCOMPARE(shown, QStringList{MainSheet::help});
        QDialog *help = modalOf<QDialog>(*presenter);
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->windowModality(), Qt::WindowModal);
        help->reject();
        QVERIFY(!state.showingHelp());
        QCOMPARE(shown, (QStringList{MainSheet::help, MainSheet::onboarding}));
        QVERIFY(qobject_cast<OnboardingWizardDialog *>(presenter->currentModal()));
        modalOf<QDialog>(*presenter)->reject();
        QVERIFY(!state.showingOnboarding());

        // Withdrawn while waiting: never shown.
        state.setShowingHelp(true);
        state.setShowingLogin(true);
        state.setShowingLogin(false);
        modalOf<QDialog>(*presenter)->reject();
        QTRY_COMPARE(presenter->currentModal(), nullptr);
        QCOMPARE(shown.count(MainSheet::login), 0);
    }

    // The login slot is the sign-in sheet, talking to the window's client and
    // authentication manager: signing in closes it and clears the request;
    // Escape clears it without signing in.
    void loginSheetSignsIn()
    {
        World world(path(QStringLiteral("login/default.store")));
        StandInBackend::Account account;
        account.email = QStringLiteral("sheet@quillmoor.test");
        account.password = QStringLiteral("sheet-password");
        m_backend.addAccount(account);
        QWidget window;
        window.resize(480, 330);
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);

        state.setShowingLogin(true);
        QPointer<QuillmoorLoginDialog> sheet = modalOf<QuillmoorLoginDialog>(*presenter);
        QVERIFY(sheet);
        QCOMPARE(sheet->parentWidget(), &window);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!state.showingLogin());
        QVERIFY(!world.auth.isAuthenticated());

        state.setShowingLogin(true);
        sheet = modalOf<QuillmoorLoginDialog>(*presenter);
        QVERIFY(sheet);
        QTest::keyClicks(sheet->emailField(), account.email);
        QTest::keyClicks(sheet->passwordField(), account.password);
        QTRY_VERIFY(sheet->signInButton()->isEnabled());
        sheet->signInButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(world.auth.isAuthenticated(), 15000);
        QTRY_VERIFY(!state.showingLogin());
        QTRY_VERIFY(!sheet);
        TestSupport::await(world.auth.logout());
    }

    // The review sheet shows while a flow runs. Closed by the user while it
    // may be, it ends the flow (a pending preview is discarded); a flow that
    // ends by itself closes it without that.
    void reviewSheetSlot()
    {
        World world(path(QStringLiteral("review/default.store")));
        QWidget window;
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        VideoQueueManagerTestAccess::setPendingPreviewOperations(
            *world.queue, QList<CategorizationOperation>{CategorizationOperation()});
        VideoQueueManagerTestAccess::setCategorizationFlowState(*world.queue, CategorizationFlowState::preview());
        QDialog *sheet = modalOf<QDialog>(*presenter);
        QVERIFY(sheet);
        QCOMPARE(sheet->objectName(), QStringLiteral("reviewSheet"));
        QVERIFY(sheet->minimumSize() == QSize(700, 450));
        // The review sheet itself once a sorted folder is set; an empty sheet without.
        QCOMPARE(bool(qobject_cast<CategorizeVideosSummaryDialog *>(sheet)),
                 ReviewSheetInputs::hasContent(&world.settings()));
        const int mark = TestSupport::sharedLogCount();
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!world.queue->categorizationFlowState());
        QVERIFY(!world.queue->pendingPreviewOperations());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("[MainWindowView] Categorization sheet disappeared")));

        // The flow ends by itself: the sheet closes, the review stays as it was left.
        VideoQueueManagerTestAccess::setPendingCategorizationOperations(
            *world.queue, QList<CategorizationOperation>{CategorizationOperation()});
        VideoQueueManagerTestAccess::setCategorizationFlowState(*world.queue, CategorizationFlowState::review());
        QPointer<QDialog> second = modalOf<QDialog>(*presenter);
        QVERIFY(second);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*world.queue, std::nullopt);
        QCOMPARE(presenter->currentModal(), nullptr);
        QVERIFY(world.queue->pendingCategorizationOperations());
        QTRY_VERIFY(!second);
    }

    // A start refused: the alert shows the stored text; OK clears it for good.
    void errorAlertsClearTheirText()
    {
        QtUserPrompts dialogs;
        World world(path(QStringLiteral("alerts/default.store")), &dialogs);
        QWidget window;
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        QStringList shown;
        connect(presenter.get(), &SheetPresenter::presented, this,
                [&shown](const QString &s, QDialog *) { shown.append(s); });
        world.queue->startProcessingWithSheet(); // empty queue: refused
        QVERIFY(world.queue->startProcessingError());
        QMessageBox *alert = modalOf<QMessageBox>(*presenter);
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Cannot Start Processing"));
        QCOMPARE(alert->informativeText(), *world.queue->startProcessingError());
        alert->buttons().first()->click();
        QVERIFY(!world.queue->startProcessingError());
        presenter->evaluate();
        QTest::qWait(20); // no other sheet follows
        QCOMPARE(shown, QStringList{MainSheet::startProcessingError});

        world.queue->setPreparationError(QStringLiteral("The videos could not be prepared: <b>disk</b> full"));
        QMessageBox *preparation = modalOf<QMessageBox>(*presenter);
        QVERIFY(preparation);
        QCOMPARE(preparation->text(), QStringLiteral("Preparation Failed"));
        QCOMPARE(preparation->textFormat(), Qt::PlainText);
        QTest::keyClick(preparation, Qt::Key_Escape);
        QVERIFY(!world.queue->preparationError());
    }

    // Clips the intake refused are said in the main window's alert; closing
    // it clears the message, and a later refusal shows it again.
    void intakeRefusedAlert()
    {
        QtUserPrompts dialogs;
        World world(path(QStringLiteral("refused/default.store")), &dialogs);
        QWidget window;
        window.resize(480, 280);
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        world.notice.refuseOverLimit(5, 10000);
        world.notice.refuseUndecodable(QStringLiteral("/home/user/Videos/Trip"), 2);
        QMessageBox *alert = modalOf<QMessageBox>(*presenter);
        QVERIFY(alert);
        QCOMPARE(alert->objectName(), QStringLiteral("intakeRefusedAlert"));
        QCOMPARE(alert->text(), QStringLiteral("Some Videos Were Not Added"));
        QCOMPARE(alert->informativeText(), *world.notice.message());
        QVERIFY(alert->informativeText().contains(QStringLiteral("“/home/user/Videos/Trip”")));
        QVERIFY(alert->informativeText().startsWith(QStringLiteral("5 of the items handed over were not added")));
        QTRY_VERIFY(alert->isVisible());
        TestSupport::saveScreenshot(alert, QStringLiteral("shell-intake-refused-alert"));
        QTest::keyClick(alert, Qt::Key_Escape);
        QVERIFY(!world.notice.message());
        world.notice.refuseOverLimit(1, 1000);
        QTRY_VERIFY(modalOf<QMessageBox>(*presenter));
        QCOMPARE(modalOf<QMessageBox>(*presenter)->objectName(), QStringLiteral("intakeRefusedAlert"));
    }

    // A sorted folder with one subfolder: the batch start raises the
    // no-subfolders dialog, whose message names Zuli; OK clears the flag.
    void noSubfoldersDialog()
    {
        World world(path(QStringLiteral("nosub/default.store")));
        useSortedFolder(world, QStringLiteral("Sorted One"), {QStringLiteral("Family")});
        QWidget window;
        window.resize(480, 280);
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        queueForSetUp(*world.queue, clips({QStringLiteral("in/clip.mp4")}));
        world.queue->startProcessingWithSheet();
        QTRY_VERIFY(world.queue->showNoSubfoldersError());
        auto *dialog = modalOf<MarkdownErrorDialog>(*presenter);
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Your Sorted Folder Needs Subfolders"));
        QVERIFY(dialog->messageView()->markdownText().startsWith(QStringLiteral("Zuli files each video")));
        QVERIFY(!dialog->messageView()->markdownText().contains(QStringLiteral("{agent-name}")));
        QTRY_VERIFY(dialog->isVisible());
        TestSupport::saveScreenshot(dialog, QStringLiteral("shell-no-subfolders-dialog"));
        dialog->okButton()->click();
        QVERIFY(!world.queue->showNoSubfoldersError());
        QCOMPARE(presenter->currentModal(), nullptr);
        QVERIFY(!world.queue->categorizationFlowState());
    }

    // clang-format off
    void notWritableDialog_data()
    {
        QTest::addColumn<bool>("select");
        QTest::newRow("select another folder") << true;
        QTest::newRow("cancel") << false;
    }
    // clang-format on

    // A sorted folder the probe finds not writable: the dialog; its select
    // button clears the flag before the folder panel opens; cancel only clears.
    void notWritableDialog()
    {
        QFETCH(bool, select);
        World world(path(QStringLiteral("notwritable-%1/default.store").arg(select)));
        useSortedFolder(world, QStringLiteral("Sorted Locked %1").arg(select),
                        {QStringLiteral("A"), QStringLiteral("B")});
        world.writable = false;
        std::optional<bool> flagWhenAsked;
        connect(&world.user, &QueuedPrompts::questionAsked, this,
                [&] { flagWhenAsked = world.queue->showTargetFolderNotWritableError(); });
        const QString other = path(QStringLiteral("Sorted Other %1").arg(select));
        QDir().mkpath(other);
        world.user.answerFolder(QUrl::fromLocalFile(other));
        QWidget window;
        window.resize(480, 280);
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        queueForSetUp(*world.queue, clips({QStringLiteral("nw%1/clip.mp4").arg(select)}));
        world.queue->startProcessingWithSheet();
        QTRY_VERIFY(world.queue->showTargetFolderNotWritableError());
        auto *dialog = modalOf<TargetFolderNotWritableDialog>(*presenter);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->width(), TargetFolderNotWritableDialog::kWidth);
        QVERIFY(!dialog->selectButton()->isDefault());
        if (select)
            TestSupport::saveScreenshot(dialog, QStringLiteral("shell-target-folder-not-writable"));
        (select ? dialog->selectButton() : dialog->cancelButton())->click();
        QVERIFY(!world.queue->showTargetFolderNotWritableError());
        QCOMPARE(world.user.askedOf<FolderRequest>().size(), select ? 1 : 0);
        if (select) {
            QCOMPARE(flagWhenAsked, std::optional<bool>(false));
            QTRY_COMPARE(Bookmark::resolve(*world.settings().sortedFolder()).url.toLocalFile(), other);
        }
        QTRY_COMPARE(presenter->currentModal(), nullptr);
        QVERIFY(!world.queue->categorizationFlowState());
    }

    // The queue review: one of two same-named clips removed by its row's
    // button; the clear confirmation (Cancel keeps, Clear empties and posts
    // once); organize closes even when refused; an empty queue disables both
    // buttons and Ctrl+Return.
    // A long text in the queue window's cells: lines from its start, broken
    // after a "/" where one fits, the middle of the rest left out; never a
    // line wider than the cell, never more lines than allowed.
    // clang-format off
    void queueReviewElidedLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widthOf"); // the cell is as wide as this text
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("expected"); // the lines before the last, when not elided
        QTest::addColumn<bool>("elided");
        const QString deep = QStringLiteral("/home/someone/Videos/Family/Birthdays/2024 a very long folder name/"
                                            "with a second level that is long too");
        QTest::newRow("fits") << QStringLiteral("/home/u/Trips") << QStringLiteral("/home/u/Trips/") << 2
                              << QStringList{QStringLiteral("/home/u/Trips")} << false;
        QTest::newRow("two lines at a folder") << QStringLiteral("/home/someone/Videos/Family/Trips")
                                               << QStringLiteral("/home/someone/Videos/Family/T") << 2
                                               << QStringList{QStringLiteral("/home/someone/Videos/Family/"),
                                                              QStringLiteral("Trips")}
                                               << false;
        QTest::newRow("elided on the second line") << deep << QStringLiteral("/home/someone/Videos/Fam") << 2
                                                   << QStringList{QStringLiteral("/home/someone/Videos/")} << true;
        QTest::newRow("no separator") << QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(3)
                                      << QStringLiteral("abcdefghij") << 2
                                      << QStringList{QStringLiteral("abcdefghij")} << true;
        QTest::newRow("one line") << deep << QStringLiteral("/home/someone/Videos/Fam") << 1 << QStringList() << true;
    }
    // clang-format on

    void queueReviewElidedLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, widthOf);
        QFETCH(int, maxLines);
        QFETCH(QStringList, expected);
        QFETCH(bool, elided);
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(widthOf);
        const QStringList lines = QueueReviewWindow::elidedLines(text, metrics, width, maxLines);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.size() <= maxLines);
        for (const QString &line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        const QString shown = lines.join(QString());
        const qsizetype gap = shown.indexOf(QChar(0x2026));
        QCOMPARE(gap >= 0, elided);
        if (elided) {
            QCOMPARE(lines.size(), maxLines);
            QVERIFY(text.startsWith(shown.left(gap)));
            QVERIFY(text.endsWith(shown.mid(gap + 1)));
            QVERIFY(!shown.mid(gap + 1).isEmpty());
            QCOMPARE(lines.mid(0, lines.size() - 1), expected);
        } else {
            QCOMPARE(shown, text);
            QCOMPARE(lines, expected);
        }
    }

    void queueReview()
    {
        World world(path(QStringLiteral("queue-review/default.store")));
        QWidget window;
        window.resize(700, 500);
        window.show();
        queueForSetUp(*world.queue,
                      clips({QStringLiteral("Trips/Lisbon/clip.mp4"), QStringLiteral("Trips/Porto/clip.mp4"),
                             QStringLiteral("Family/Birthdays/2024 a very long folder name that goes on and on/"
                                            "with a second level that is long too/party.mp4"),
                             QStringLiteral("Trips/Faro/beach.mp4")}));
        int changes = 0;
        world.center.addObserver(QStringLiteral("videoQueueChanged"), &window,
                                 [&changes](const Notification &) { ++changes; });
        QtUserPrompts dialogs;
        auto *review = new QueueReviewWindow(*world.queue, world.services().localization, dialogs, &window);
        new QAbstractItemModelTester(review->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, review);
        review->setAttribute(Qt::WA_DeleteOnClose);
        review->open();
        QVERIFY(QTest::qWaitForWindowExposed(review));
        QCOMPARE(review->size(), QueueReviewWindow::kSize);
        QCOMPARE(review->titleLabel()->text(), QStringLiteral("Queued Videos (4)"));
        QCOMPARE(review->organizeButton()->text(), QStringLiteral("Organize 4 Videos"));
        // Opened, no row looks chosen: the focus is on Close.
        QCOMPARE(review->focusWidget(), review->closeButton());
        TestSupport::saveScreenshot(review, QStringLiteral("shell-queue-review"));
        // The columns fill the table's width, the folder column the widest.
        {
            const QHeaderView *header = review->table()->horizontalHeader();
            int total = 0;
            for (int c = 0; c < QueueReviewModel::columnCount_; ++c)
                total += header->sectionSize(c);
            QCOMPARE(total, review->table()->viewport()->width());
            QVERIFY(header->sectionSize(QueueReviewModel::folder) > header->sectionSize(QueueReviewModel::name));
            QCOMPARE(header->sectionSize(QueueReviewModel::remove),
                     QueueReviewModel::kColumnWidths[QueueReviewModel::remove]);
            // Dates are whole.
            const QFontMetrics dates(Theme::font(Theme::TextStyle::monospaced, review->table()->font()));
            for (int row = 0; row < review->model()->rowCount(); ++row) {
                const QString date = review->model()->index(row, QueueReviewModel::created).data().toString();
                QVERIFY(!date.isEmpty());
                QCOMPARE(
                    QueueReviewWindow::elidedLines(date, dates, header->sectionSize(QueueReviewModel::created) - 12, 1),
                    QStringList{date});
            }
        }
        // The long folder, shown elided, is whole in its tooltip and to
        // assistive technology; so is its clip's name.
        {
            int birthdays = -1;
            for (int row = 0; row < review->model()->rowCount(); ++row)
                if (review->model()->videoAt(row).url.toLocalFile().contains(QStringLiteral("Birthdays")))
                    birthdays = row;
            QVERIFY(birthdays >= 0);
            const QUrl url = review->model()->videoAt(birthdays).url;
            const QString folder = QFileInfo(url.toLocalFile()).path();
            const QModelIndex cell = review->model()->index(birthdays, QueueReviewModel::folder);
            QCOMPARE(cell.data(Qt::ToolTipRole).toString(), folder);
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(review->table());
            QVERIFY(list && list->tableInterface());
            QCOMPARE(list->tableInterface()->cellAt(birthdays, QueueReviewModel::folder)->text(QAccessible::Name),
                     folder);
            QCOMPARE(list->tableInterface()->cellAt(birthdays, QueueReviewModel::name)->text(QAccessible::Name),
                     QStringLiteral("party.mp4"));
            // Too long for two lines of its column: the middle is left out.
            const QFontMetrics metrics(review->table()->font());
            const QStringList lines = QueueReviewWindow::elidedLines(
                folder, metrics, review->table()->columnWidth(QueueReviewModel::folder) - 12, 2);
            QCOMPARE(lines.size(), 2);
            QVERIFY(lines.last().contains(QChar(0x2026)));
        }

        // Remove the Porto clip by its own button.
        int porto = -1;
        for (int row = 0; row < review->model()->rowCount(); ++row)
            if (review->model()->videoAt(row).url.toLocalFile().contains(QStringLiteral("Porto")))
                porto = row;
        QVERIFY(porto >= 0);
        // To assistive technology the button is its cell, called by the clip.
        {
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(review->table());
            QVERIFY(list && list->tableInterface());
            QAccessibleInterface *cell = list->tableInterface()->cellAt(porto, QueueReviewModel::remove);
            QVERIFY(cell);
            QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Remove clip.mp4"));
            QCOMPARE(cell->text(QAccessible::Description), QStringLiteral("Delete removes the video from the queue."));
        }
        // The pointer over its button: the pointing hand, the cross turns red.
        QWidget *viewport = review->table()->viewport();
        const QPoint button = review->deleteButtonRect(porto).center();
        // Through the window, as the pointer moves in the windowing system.
        const auto pointTo = [&](QPoint inViewport) {
            QTest::mouseMove(review->windowHandle(), viewport->mapTo(review, inViewport));
        };
        pointTo(button);
        QTRY_COMPARE(review->deleteButton()->hovered().row(), porto);
        QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
        TestSupport::saveScreenshot(review, QStringLiteral("shell-queue-review-hover"));
        // Beside the button (same cell, its corner) is not over it.
        pointTo(review->table()->visualRect(review->model()->index(porto, QueueReviewModel::remove)).topLeft());
        QTRY_VERIFY(!review->deleteButton()->hovered().isValid());
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
        pointTo(button);
        QTRY_VERIFY(review->deleteButton()->hovered().isValid());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
        QCOMPARE(world.queue->pendingQueue().size(), 3);
        for (const QueuedVideo &video : world.queue->pendingQueue())
            QVERIFY(!video.url.toLocalFile().contains(QStringLiteral("Porto")));
        QCOMPARE(review->model()->rowCount(), 3);
        QCOMPARE(review->titleLabel()->text(), QStringLiteral("Queued Videos (3)"));
        // The row that moved under the pointer has its button hovered; none
        // is when no row is left there. No cursor was pushed on the application.
        const bool rowUnderPointer = review->table()->indexAt(button).isValid();
        QCOMPARE(review->deleteButton()->hovered().isValid(), rowUnderPointer);
        QCOMPARE(viewport->cursor().shape(), rowUnderPointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // By keyboard: the list takes focus on its first row; Delete removes it.
        review->activateWindow();
        QTRY_VERIFY(review->isActiveWindow());
        review->table()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(review->table()->hasFocus());
        QCOMPARE(review->table()->currentIndex().row(), 0);
        QTest::keyClick(review->table(), Qt::Key_Down);
        const QueuedVideo second = review->model()->videoAt(1);
        TestSupport::saveScreenshot(review, QStringLiteral("shell-queue-review-keyboard"));
        QTest::keyClick(review->table(), Qt::Key_Delete);
        QCOMPARE(world.queue->pendingQueue().size(), 2);
        QVERIFY(!world.queue->pendingQueue().contains(second));
        QCOMPARE(review->titleLabel()->text(), QStringLiteral("Queued Videos (2)"));

        // Clear: Cancel keeps the queue, Clear empties it and posts once.
        changes = 0;
        review->clearButton()->click();
        auto *confirmation = qobject_cast<ConfirmationSheet *>(review->clearConfirmation());
        QVERIFY(confirmation);
        QTRY_VERIFY(confirmation->isVisible());
        QCOMPARE(confirmation->titleLabel()->text(), QStringLiteral("Clear the Queue?"));
        QVERIFY(confirmation->bodyLabel()->text().contains(QStringLiteral("all 2 videos")));
        // Return answers Cancel here: clearing takes a click.
        QVERIFY(confirmation->cancelButton()->isDefault());
        QVERIFY(!confirmation->confirmButton()->isDefault());
        TestSupport::saveScreenshot(confirmation, QStringLiteral("shell-queue-review-clear-confirmation"));
        QTest::keyClick(confirmation, Qt::Key_Return);
        QCOMPARE(world.queue->pendingQueue().size(), 2);
        QCOMPARE(changes, 0);
        QTRY_VERIFY(!review->clearConfirmation());
        review->clearButton()->click();
        confirmation = qobject_cast<ConfirmationSheet *>(review->clearConfirmation());
        confirmation->confirmButton()->click();
        QVERIFY(world.queue->pendingQueue().isEmpty());
        QCOMPARE(changes, 1);
        QCOMPARE(review->titleLabel()->text(), QStringLiteral("Queued Videos (0)"));
        QVERIFY(!review->clearButton()->isEnabled());
        QVERIFY(!review->organizeButton()->isEnabled());
        review->activateWindow();
        QTRY_VERIFY(review->isActiveWindow());
        QTest::keyClick(review, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(review->isVisible());
        QVERIFY(!world.queue->startProcessingError());

        // Organize closes the window even when the start is refused.
        queueForSetUp(*world.queue, clips({QStringLiteral("late/clip.mp4")}));
        VideoQueueManagerTestAccess::setQueueState(*world.queue, VideoQueueState::processing(1, 0));
        QPointer<QueueReviewWindow> closing(review);
        QTest::keyClick(review, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!closing || !closing->isVisible());
        QCOMPARE(
            world.queue->startProcessingError(),
            std::optional<QString>(QStringLiteral("A batch of videos is already being processed. Wait until it has "
                                                  "finished, then try again.")));
    }

    // Opened while a start error waits, the queue review shows it at once
    // over itself; the main window does not show it a second time.
    void startErrorOverTheQueueReview()
    {
        QtUserPrompts dialogs;
        World world(path(QStringLiteral("review-error/default.store")), &dialogs);
        QWidget window;
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        QStringList shown;
        connect(presenter.get(), &SheetPresenter::presented, this,
                [&shown](const QString &s, QDialog *) { shown.append(s); });
        state.setShowingQueueReview(true);
        auto *review = modalOf<QueueReviewWindow>(*presenter);
        QVERIFY(review);
        new QAbstractItemModelTester(review->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, review);
        world.queue->setStartProcessingError(QStringLiteral("No sorted folder is set."));
        QTRY_VERIFY(review->startErrorAlert());
        auto *alert = qobject_cast<QMessageBox *>(review->startErrorAlert());
        QVERIFY(alert);
        QCOMPARE(alert->informativeText(), QStringLiteral("No sorted folder is set."));
        alert->buttons().first()->click();
        QVERIFY(!world.queue->startProcessingError());
        review->reject();
        QVERIFY(!state.showingQueueReview());
        QTest::qWait(20); // no other sheet follows
        QCOMPARE(shown, QStringList{MainSheet::queueReview});
    }

    // Every question of the window's sheets goes through the prompts
    // service, so the queued answers of the tests' one user answer them: the
    // sorted-folder prompt's two steps, an error alert, the queue review's
    // confirmation.
    void sheetQuestionsAreAnsweredByTheUser()
    {
        World world(path(QStringLiteral("answers/default.store")));
        QWidget window;
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        QStringList shown;
        connect(presenter.get(), &SheetPresenter::presented, this,
                [&shown](const QString &s, QDialog *) { shown.append(s); });

        const SortedFolderQuestion question{QStringLiteral("Choose"), QStringLiteral("Why"), QStringLiteral("Select"),
                                            QStringLiteral("Panel"), QStringLiteral("Panel message")};
        const Alert folderAlert{PromptStyle::critical, QStringLiteral("Choose"),
                                QStringLiteral("Why\n\nPanel message"), QStringLiteral("Select"),
                                QStringLiteral("sortedFolderAlert")};
        const FolderRequest folderRequest{QStringLiteral("Panel"), QString(), true,
                                          QStringLiteral("sortedFolderDialog")};
        const QUrl folder = QUrl::fromLocalFile(path(QStringLiteral("Sorted")));
        world.user.answerFolder(folder);
        QCOMPARE(TestSupport::await(presenter->askForFolder(question)), std::optional<QUrl>(folder));
        QCOMPARE(world.user.asked, (QList<QueuedPrompts::Request>{folderAlert, folderRequest}));
        QCOMPARE(shown, (QStringList{MainSheet::sortedFolderPrompt, MainSheet::sortedFolderPrompt}));

        // The alert closed without its button: no folder step, nothing chosen.
        world.user.asked.clear();
        world.user.answerAlert(AlertAnswer::withdrawn);
        QCOMPARE(TestSupport::await(presenter->askForFolder(question)), std::nullopt);
        QCOMPARE(world.user.asked, QList<QueuedPrompts::Request>{folderAlert});

        // A refused start: its alert is read, which clears the error.
        world.user.asked.clear();
        world.queue->startProcessingWithSheet(); // empty queue: refused
        const std::optional<QString> error = world.queue->startProcessingError();
        QVERIFY(error);
        QTRY_VERIFY(!world.queue->startProcessingError());
        const Alert refused{PromptStyle::warning, QStringLiteral("Cannot Start Processing"), *error,
                            QStringLiteral("OK"), QStringLiteral("startProcessingErrorAlert")};
        QCOMPARE(world.user.askedOf<Alert>(), QList<Alert>{refused});

        // Clearing the queue: cancelled keeps it, confirmed empties it.
        queueForSetUp(*world.queue, clips({QStringLiteral("a/one.mp4"), QStringLiteral("b/two.mp4")}));
        state.setShowingQueueReview(true);
        auto *review = modalOf<QueueReviewWindow>(*presenter);
        QVERIFY(review);
        QTRY_VERIFY(review->isVisible());
        world.user.asked.clear();
        for (const bool confirmed : {false, true}) {
            world.user.answerConfirm(confirmed);
            review->clearButton()->click();
            QTRY_VERIFY(!review->clearConfirmation());
            QCOMPARE(world.queue->pendingQueue().size(), confirmed ? 0 : 2);
        }
        const QList<Confirmation> confirmations = world.user.askedOf<Confirmation>();
        QCOMPARE(confirmations.size(), 2);
        QCOMPARE(confirmations.first().objectName, QStringLiteral("clearQueueConfirmation"));
        QVERIFY(confirmations.first().destructive);
        QVERIFY(confirmations.first().cancelIsDefault);
    }

    // The sorted-folder prompt is one turn of the queue: the critical alert
    // (carrying the folder step's message), then the stock folder dialog; a
    // sheet asked for in between waits until the folder dialog has closed.
    void sortedFolderPromptDialogs()
    {
        QtUserPrompts dialogs;
        World world(path(QStringLiteral("prompt/default.store")), &dialogs);
        QWidget window;
        window.resize(480, 280);
        window.show();
        MainWindowState state;
        std::unique_ptr<SheetPresenter> presenter = world.presenter(&window, &state);
        QStringList shown;
        connect(presenter.get(), &SheetPresenter::presented, this,
                [&shown](const QString &s, QDialog *) { shown.append(s); });
        const QString folder = path(QStringLiteral("Chosen Sorted"));
        QDir().mkpath(folder);

        SortedFolderQuestion question{
            QStringLiteral("Choose Your Sorted Folder"),
            QStringLiteral("Quillmoor copies your videos into a sorted folder."), QStringLiteral("Select Folder…"),
            QStringLiteral("Select Sorted Folder"),
            QStringLiteral("Choose the folder whose subfolders your videos will be sorted into.")};
        std::optional<std::optional<QUrl>> answer;
        auto run = [](SheetPresenter *p, SortedFolderQuestion q,
                      std::optional<std::optional<QUrl>> *out) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QUrl>> asking = p->askForFolder(std::move(q));
            *out = co_await std::move(asking);
        };
        QCoro::Task<void> flow = run(presenter.get(), question, &answer);
        auto *alert = modalOf<QMessageBox>(*presenter);
        QVERIFY(alert);
        QCOMPARE(alert->icon(), QMessageBox::Critical);
        QCOMPARE(alert->text(), question.title);
        QVERIFY(alert->informativeText().contains(question.message));
        QVERIFY(alert->informativeText().contains(question.panelMessage));
        QCOMPARE(alert->buttons().size(), 1);
        QTRY_VERIFY(alert->isVisible());
        TestSupport::saveScreenshot(alert, QStringLiteral("shell-sorted-folder-alert"));
        // A second prompt while one is under way is answered at once: nothing.
        QCOMPARE(TestSupport::await(presenter->askForFolder(question)), std::nullopt);

        alert->buttons().first()->click();
        QFileDialog *panel = modalOf<QFileDialog>(*presenter);
        QVERIFY(panel);
        QCOMPARE(presenter->sheets().currentSlot(), MainSheet::sortedFolderPrompt);
        QCOMPARE(panel->windowTitle(), question.panelTitle);
        QCOMPARE(panel->fileMode(), QFileDialog::Directory);
        QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("messageLine")));
        // However long the user takes, the folder step keeps its turn.
        state.setShowingHelp(true);
        QTest::qWait(50);
        QCOMPARE(presenter->currentModal(), panel);
        QCOMPARE(presenter->sheets().waiting(), QStringList{MainSheet::help});
        QVERIFY(!answer.has_value());
        panel->setDirectory(path(QString()));
        panel->resize(640, 420);
        QTRY_VERIFY(panel->isVisible());
        TestSupport::saveScreenshot(panel, QStringLiteral("shell-sorted-folder-dialog"));
        // The user goes into the folder and chooses it.
        panel->setDirectory(folder);
        QMetaObject::invokeMethod(panel, "accept");
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QUrl()).toLocalFile(), folder);
        TestSupport::await(std::move(flow));
        QCOMPARE(shown, (QStringList{MainSheet::sortedFolderPrompt, MainSheet::sortedFolderPrompt, MainSheet::help}));
        modalOf<QDialog>(*presenter)->reject();
        QCOMPARE(presenter->currentModal(), nullptr);

        // The alert closed without its button: no folder step, nothing chosen.
        answer.reset();
        QCoro::Task<void> cancelled = run(presenter.get(), question, &answer);
        alert = modalOf<QMessageBox>(*presenter);
        QVERIFY(alert);
        alert->done(QDialog::Rejected);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::nullopt);
        QCOMPARE(presenter->currentModal(), nullptr);
        TestSupport::await(std::move(cancelled));
    }
};

QTEST_MAIN(TestMainWindowView)
#include "test_mainwindowview.moc"
