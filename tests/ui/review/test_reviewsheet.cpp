// The review sheet as a dialog (offscreen): what it shows for each flow state
// and apply stage, the dismissal lock, the search debounce, the toast, the
// advanced settings and their recomputes, the button bar, the two alerts, the
// error list of a failed copy, and closing it while its timers and tasks run.

#include "ReviewTableFixture.h"
#include "VideoQueueManagerTestAccess.h"

#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/QAManager.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/NamingSettingsPanel.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/review/CategorizationProgressView.h"
#include "ui/review/CategorizeVideosSummaryDialog.h"
#include "ui/review/ErrorListWidget.h"
#include "ui/review/ProcessFlowIndicator.h"
#include "ui/review/ReviewTableContent.h"
#include "ui/review/ReviewTableView.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using namespace ReviewTableTest;
using Route = CategorizeVideosSummaryDialog::Route;
using Case = CategorizationFlowState::Case;

namespace {

const QString kUpdateLine = QStringLiteral("=== updateOperations DEBUG ===");

CategorizationFlowState stateOf(Case kind)
{
    switch (kind) {
    case Case::transcribing:
        return CategorizationFlowState::transcribing(
            TranscriptionProgress{1, 3, QStringLiteral("trip.mp4"), TranscriptionStage::extractingActionWords});
    case Case::applying:
        return CategorizationFlowState::applying(
            ApplyProgress{2, 3, QStringLiteral("/in/trip.mp4"), QStringLiteral("/out/Travel/trip.mp4")});
    case Case::showingErrors:
        return CategorizationFlowState::showingErrors({QStringLiteral("Could not copy 'a.mp4'")});
    case Case::preview:
        return CategorizationFlowState::preview();
    case Case::categorizing:
        return CategorizationFlowState::categorizing();
    case Case::review:
        return CategorizationFlowState::review();
    }
    return CategorizationFlowState::preview();
}

// The test's hand-over hook in place of the queue's: its task runs, and
// the outcome says that nothing changed.
template<typename Outcome>
QCoro::Task<Outcome> hookOutcome(std::function<QCoro::Task<void>()> hook)
{
    if (hook) {
        QCoro::Task<void> running = hook();
        co_await running;
    }
    co_return Outcome{};
}

// A review sheet over a real queue and settings, shown as a dialog.
struct SheetWindow
{
    ReviewTest::SheetFixture f;
    QWidget parent;
    std::function<QCoro::Task<void>()> onApply;
    // The primary button hands its edits to the real queue.
    bool queueHandOver = false;
    CategorizeVideosSummaryDialogOptions options;
    QPointer<CategorizeVideosSummaryDialog> view;
    QList<QByteArray> revealed;
    // The sheet's alerts as Qt draws them.
    QtUserPrompts dialogs;

    explicit SheetWindow(std::optional<CategorizationFlowState> state = CategorizationFlowState::review(),
                         QList<CategorizationOperation> ops = realisticOperations())
    {
        f.settings.setFilenameTemplate(FilenameTemplateEnum::F);
        f.settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, state);
        if (state && state->kind() == Case::preview)
            VideoQueueManagerTestAccess::setPendingPreviewOperations(*f.queue, ops);
        else
            VideoQueueManagerTestAccess::setPendingCategorizationOperations(*f.queue, ops);
        parent.resize(1000, 700);
        options.searchDebounce = std::chrono::milliseconds(200);
        options.toastLifetime = std::chrono::milliseconds(600);
        options.toastAnimation = std::chrono::milliseconds(20);
        options.openSortedFolder = [this](QByteArray bookmark) { revealed.append(bookmark); };
    }

    CategorizeVideosSummaryDialog *open(SummaryViewMode mode = SummaryViewMode::review,
                                        QList<CategorizationOperation> initial = {})
    {
        CategorizeVideosSummaryInputs in = f.inputs(mode, initial);
        if (!in.prompts)
            in.prompts = &dialogs;
        if (!queueHandOver) {
            in.submitPreview = [this](PreviewEdits) { return hookOutcome<SubmitOutcome>(onApply); };
            in.applyReview = [this](ReviewEdits) { return hookOutcome<ApplyOutcome>(onApply); };
        }
        view = new CategorizeVideosSummaryDialog(in, &parent, options);
        if (view->tableContent())
            new QAbstractItemModelTester(view->tableContent()->tableView()->reviewModel(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest, view);
        parent.show();
        view->open();
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view))
            qWarning("the sheet did not become active");
        QCoreApplication::processEvents();
        return view;
    }

    ~SheetWindow() { delete view; }
};

bool shown(QWidget *widget, QWidget *in)
{
    return widget && widget->isVisibleTo(in);
}

} // namespace

class TestReviewSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LocalizationManager::shared().installAsResolver();
    }

    void cleanup() { QTest::qWait(5); } // deferred deletions run before the next case

    // The flow state decides; without one, the sheet's own apply stage.
    // clang-format off
    void routing_data()
    {
        QTest::addColumn<int>("flow"); // -1: none
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("step"); // of the indicator shown, -1: a title instead
        QTest::newRow("transcribing") << int(Case::transcribing) << int(ApplyStage::idle) << int(Route::flowProgress) << 0;
        QTest::newRow("preview") << int(Case::preview) << int(ApplyStage::idle) << int(Route::review) << 1;
        QTest::newRow("categorizing") << int(Case::categorizing) << int(ApplyStage::idle) << int(Route::flowProgress) << 2;
        QTest::newRow("review") << int(Case::review) << int(ApplyStage::idle) << int(Route::review) << 3;
        QTest::newRow("applying") << int(Case::applying) << int(ApplyStage::idle) << int(Route::flowProgress) << 4;
        QTest::newRow("errors while the sheet applies") << int(Case::showingErrors) << int(ApplyStage::applying)
                                                        << int(Route::flowErrors) << -1;
        QTest::newRow("no flow, idle") << -1 << int(ApplyStage::idle) << int(Route::review) << -1;
        QTest::newRow("no flow, applying") << -1 << int(ApplyStage::applying) << int(Route::progress) << -1;
        QTest::newRow("no flow, errors") << -1 << int(ApplyStage::showingErrors) << int(Route::sheetErrors) << -1;
    }
    // clang-format on

    void routing()
    {
        QFETCH(int, flow);
        QFETCH(int, stage);
        QFETCH(int, route);
        QFETCH(int, step);
        SheetWindow w(CategorizationFlowState::preview());
        CategorizeVideosSummaryDialog *view = w.open(SummaryViewMode::preview);
        view->summary()->setApplyStage(ApplyStage(stage));
        VideoQueueManagerTestAccess::setCategorizationFlowState(
            *w.f.queue, flow < 0 ? std::nullopt : std::optional(stateOf(Case(flow))));
        QCOMPARE(int(view->route()), route);

        switch (Route(route)) {
        case Route::review:
            QCOMPARE(view->pages()->currentWidget()->objectName(), QStringLiteral("reviewLayout"));
            QVERIFY(shown(view->searchField(), view));
            QVERIFY(shown(view->primaryButton(), view));
            if (step >= 0) {
                QVERIFY(shown(view->headerIndicator(), view));
                QVERIFY(!shown(view->titleLabel(), view));
                QCOMPARE(int(view->headerIndicator()->currentStep()), step);
            } else {
                // The whole list counts, whatever the search hides.
                view->summary()->setActiveSearchText(QStringLiteral("standup"));
                QCOMPARE(view->summary()->filteredOperations().size(), 1);
                QVERIFY(shown(view->titleLabel(), view));
                QCOMPARE(view->titleLabel()->text(), QStringLiteral("Preview of 6 Videos"));
            }
            break;
        case Route::flowProgress:
            QVERIFY(!shown(view->searchField(), view));
            QVERIFY(!shown(view->primaryButton(), view));
            QCOMPARE(int(view->flowIndicator()->currentStep()), step);
            QCOMPARE(view->progressView()->flowState(), stateOf(Case(flow)));
            break;
        case Route::progress:
            QCOMPARE(view->progressView()->flowState(), CategorizationFlowState::preview());
            QVERIFY(!shown(view->searchField(), view));
            break;
        case Route::flowErrors: {
            QVERIFY(view->errorList());
            QCOMPARE(view->errorList()->errors(), *stateOf(Case::showingErrors).errors());
            view->errorList()->closeButton()->click();
            // Ends the flow; the sheet's own stage and dismissal are not touched.
            QVERIFY(!w.f.queue->categorizationFlowState());
            QCOMPARE(view->summary()->applyStage(), ApplyStage::applying);
            QCOMPARE(w.f.dismissals, 0);
            break;
        }
        case Route::sheetErrors:
            QVERIFY(view->errorList());
            QVERIFY(view->errorList()->errors().isEmpty());
            view->errorList()->closeButton()->click();
            QCOMPARE(view->summary()->applyStage(), ApplyStage::idle);
            QCOMPARE(w.f.dismissals, 1);
            QCOMPARE(view->route(), Route::review);
            break;
        }
    }

    // Escape and the close button do nothing while work runs; the buttons
    // stay enabled. In preview and review they close the sheet.
    // clang-format off
    void dismissalLock_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("closes");
        QTest::newRow("transcribing") << int(Case::transcribing) << false;
        QTest::newRow("categorizing") << int(Case::categorizing) << false;
        QTest::newRow("applying") << int(Case::applying) << false;
        QTest::newRow("preview") << int(Case::preview) << true;
        QTest::newRow("review") << int(Case::review) << true;
    }
    // clang-format on

    void dismissalLock()
    {
        QFETCH(int, flow);
        QFETCH(bool, closes);
        SheetWindow w(stateOf(Case(flow)));
        CategorizeVideosSummaryDialog *view = w.open();
        QSignalSpy finished(view, &QDialog::finished);
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(finished.count(), closes ? 1 : 0);
        QCOMPARE(view->isVisible(), !closes);
        if (!closes) {
            view->close();
            QVERIFY(view->isVisible());
            QVERIFY(view->cancelButton()->isEnabled());
        }
    }

    // An apply run locks the sheet too, and the primary button with its
    // shortcut; Cancel and its shortcut stay.
    void applyRunLocksTheSheet()
    {
        SheetWindow w;
        bool release = false;
        int runs = 0;
        w.onApply = [&]() -> QCoro::Task<void> {
            ++runs;
            return [](bool *release) -> QCoro::Task<void> {
                while (!*release) {
                    QTimer timer;
                    timer.start(10);
                    co_await timer;
                }
            }(&release);
        };
        CategorizeVideosSummaryDialog *view = w.open();
        QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(runs, 1);
        QVERIFY(view->summary()->isApplying());
        QVERIFY(!view->primaryButton()->isEnabled());
        QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(view->isVisible());
        QCOMPARE(runs, 1);
        QVERIFY(view->cancelButton()->isEnabled());
        release = true;
        QTRY_VERIFY(!view->summary()->isApplying());
        QVERIFY(view->primaryButton()->isEnabled());
        // Ctrl+Esc is Cancel: the review is reset and the flow ended.
        QTest::keyClick(view, Qt::Key_Escape, Qt::ControlModifier);
        QCOMPARE(w.f.dismissals, 1);
        QVERIFY(!w.f.queue->pendingCategorizationOperations());
    }

    // Typing (re)starts the sheet's wait; the filter follows once, after the
    // last edit (the restarts themselves are the rules test's). Return filters at once.
    void searchDebounce()
    {
        SheetWindow w;
        CategorizeVideosSummaryDialog *view = w.open();
        QSignalSpy filter(view->summary(), &CategorizeVideosSummary::activeSearchTextChanged);
        QTest::keyClicks(view->searchField(), QStringLiteral("abc"));
        const QTimer &wait = view->summary()->searchTimer();
        QVERIFY(wait.isActive() && wait.isSingleShot());
        QCOMPARE(wait.intervalAsDuration(), std::chrono::milliseconds(200));
        QCOMPARE(filter.count(), 0);
        QTRY_COMPARE(filter.count(), 1);
        QCOMPARE(view->summary()->activeSearchText(), QStringLiteral("abc"));
        QVERIFY(!wait.isActive());

        view->searchField()->clear();
        QTest::keyClicks(view->searchField(), QStringLiteral("standup"));
        QTest::keyClick(view->searchField(), Qt::Key_Return);
        QCOMPARE(view->summary()->activeSearchText(), QStringLiteral("standup"));
        QCOMPARE(view->tableContent()->tableView()->model()->rowCount(), 1);
        // Return pressed no button of the sheet.
        QCOMPARE(w.f.dismissals, 0);
        QVERIFY(view->isVisible());
    }

    // Two copies apart: one toast, gone a lifetime after the first (the
    // second copy starts no timer of its own and restarts none).
    void toastLivesFromItsFirstCopy()
    {
        SheetWindow w;
        QList<QPointer<QTimer>> timers;
        w.options.makeTimer = [&timers] {
            auto *timer = new QTimer;
            timers.append(timer);
            return timer;
        };
        CategorizeVideosSummaryDialog *view = w.open();
        QSignalSpy toggles(view->summary(), &CategorizeVideosSummary::showToastChanged);
        view->summary()->showCopiedToast();
        QVERIFY(view->toast());
        QCOMPARE(view->toastLabel()->text(), QStringLiteral("Copied to clipboard"));
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers[0]->isActive() && timers[0]->isSingleShot());
        QCOMPARE(timers[0]->intervalAsDuration(), std::chrono::milliseconds(600));
        const int remaining = timers[0]->remainingTime();
        view->summary()->showCopiedToast();
        QVERIFY(view->toast());
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers[0]->remainingTime() <= remaining);
        QTRY_VERIFY(view->toastLabel()->isVisible());
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(view->toast()->graphicsEffect());
        QVERIFY(fade);
        QTRY_COMPARE(fade->opacity(), 1.0); // faded in
        TestSupport::saveScreenshot(view, QStringLiteral("review-sheet-toast"));
        QVERIFY(view->summary()->showToast());
        timers[0]->start(0); // the lifetime is over
        QTRY_VERIFY(!view->summary()->showToast());
        QCOMPARE(toggles.count(), 2); // on, off
        QTRY_VERIFY(!view->toastLabel()->isVisible());
        QTRY_VERIFY(!timers[0]);
    }

    // The advanced settings: rows that come and go with the policy and the
    // renaming switch, texts that follow the subfolder's name, a recompute
    // per change with the new value, and the primary button's count.
    void advancedSettings()
    {
        SheetWindow w(CategorizationFlowState::preview());
        w.f.settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::ReusePrecedingCategorization);
        w.f.settings.setRenameSortedFiles(true);
        CategorizeVideosSummaryDialog *view = w.open(SummaryViewMode::preview);
        QVERIFY(!view->advancedPanel()->isVisible());
        // Four of the six have notes and a folder from the realistic list: none
        // needs the agent; clear two folders by hand.
        CategorizeVideosSummary *s = view->summary();
        QCOMPARE(view->primaryButton()->secondLine(), QStringLiteral("Clips to sort: 0"));
        s->setRelativePathFor(s->operations().at(0), {});
        QCOMPARE(view->primaryButton()->firstLine(), QStringLiteral("Ask Zuli"));
        QCOMPARE(view->primaryButton()->secondLine(), QStringLiteral("Clips to sort: 1"));

        const int mark = ReviewTest::logMark();
        view->advancedButton()->click();
        QVERIFY(view->advancedPanel()->isVisible());
        QVERIFY(!view->unsortedRow()->isVisible());
        QVERIFY(view->templateRow()->isVisible());
        QCOMPARE(view->policyPicker()->width(), CategorizeVideosSummaryDialog::kPickerWidth);
        view->policyPicker()->setSelection(QVariant::fromValue(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder));
        QCOMPARE(w.f.settings.noVoicenotePolicy(), NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        QVERIFY(view->unsortedRow()->isVisible());
        QCOMPARE(view->unsortedField()->width(), CategorizeVideosSummaryDialog::kUnsortedFieldWidth);
        view->unsortedField()->selectAll();
        QTest::keyClicks(view->unsortedField(), QStringLiteral("Later"));
        QCOMPARE(w.f.settings.unsortedSubfolder(), QStringLiteral("Later"));
        QCOMPARE(view->policyPicker()->selectedLabel(), QStringLiteral("Go to \"Later\""));
        QTRY_VERIFY(!view->advancedAnimation());
        QTRY_COMPARE(view->advancedPanel()->parentWidget()->height(),
                     view->advancedPanel()->parentWidget()->sizeHint().height());
        TestSupport::saveScreenshot(view, QStringLiteral("review-sheet-advanced-open"));
        view->renameSwitch()->click();
        QVERIFY(!w.f.settings.renameSortedFiles());
        QVERIFY(!view->templateRow()->isVisible());
        QCOMPARE(w.f.settings.filenameTemplate(), FilenameTemplateEnum::F);
        view->policyPicker()->setSelection(QVariant::fromValue(NoVoicenotePolicyEnum::ReusePrecedingCategorization));
        QVERIFY(!view->unsortedRow()->isVisible());
        QCOMPARE(w.f.settings.unsortedSubfolder(), QStringLiteral("Later"));

        const QStringList lines = ReviewTest::logSince(
            mark, {QStringLiteral(">>> onChange"), kUpdateLine, QStringLiteral("[CategorizeVideosSummary] Advanced")});
        QCOMPARE(lines.first(),
                 QStringLiteral("[CategorizeVideosSummary] Advanced Settings button tapped, current state: true"));
        // The settings' value is read when the line is written, after the test's later changes.
        QVERIFY(
            lines.at(1).startsWith(QStringLiteral(">>> onChange noVoicenotePolicy: old=ReusePrecedingCategorization, "
                                                  "new=CopyToUnsortedSubfolder, settings.read=")));
        QVERIFY(
            lines.contains(QStringLiteral(">>> onChange renameSortedFiles: old=true, new=false, settings.read=false")));
        QVERIFY(lines.contains(
            QStringLiteral(">>> onChange unsortedSubfolder: old='Unsorted', new='L', settings.read='Later'")));
        // One recompute per change: the policy twice, five keystrokes, the switch.
        QCOMPARE(lines.count(kUpdateLine), 2 + 5 + 1);
    }

    // The advanced-settings panel's corners are rounded (radius 6) and so are
    // the table's (radius 8): at each corner the sheet's own background shows,
    // a little further in the panel's or the table's.
    void roundedCorners()
    {
        SheetWindow w;
        CategorizeVideosSummaryDialog *view = w.open();
        view->advancedButton()->click();
        QTRY_VERIFY(!view->advancedAnimation());
        QTRY_COMPARE(view->advancedPanel()->parentWidget()->height(),
                     view->advancedPanel()->parentWidget()->sizeHint().height());
        const QImage picture = view->grab().toImage();
        const QColor behind = view->palette().color(QPalette::Window);
        const auto at = [&](const QWidget *part, QPoint point) {
            return picture.pixelColor(part->mapTo(view, point) * picture.devicePixelRatio());
        };

        const NamingSettingsPanel *panel = view->advancedPanel();
        const QPoint panelCorners[] = {{0, 0}, {panel->width() - 1, 0}, {0, panel->height() - 1},
                                       {panel->width() - 1, panel->height() - 1}};
        for (const QPoint corner : panelCorners)
            QCOMPARE(at(panel, corner), behind);
        QCOMPARE(at(panel, QPoint(3, panel->height() / 2)), panel->palette().color(QPalette::Window));
        QVERIFY(panel->palette().color(QPalette::Window) != behind);

        const ReviewTableView *table = view->tableContent()->tableView();
        const QPoint tableCorners[] = {{0, 0}, {table->width() - 1, 0}, {0, table->height() - 1},
                                       {table->width() - 1, table->height() - 1}};
        for (const QPoint corner : tableCorners)
            QCOMPARE(at(table, corner), behind);
        // Its rows reach its edges between the corners.
        QVERIFY(at(table, QPoint(0, table->height() / 2)) != behind);
    }

    // Opening the sheet reads the stored column list and writes it back in its
    // clean form, unless it reads as the columns the sheet already holds.
    // clang-format off
    void storedColumnsRewrittenCleanOnOpen_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("afterOpen");
        QTest::newRow("legacy, unknown and repeated keys")
            << R"(["showEndingVoicenote","showStartingVoicenote","bogus","showPreview","showPreview"])"
            << R"(["showVoicenote","showPreview"])";
        QTest::newRow("blanks and another order")
            << "[ \"showTags\",\n \"showSourceFile\" ]" << R"(["showSourceFile","showTags"])";
        // The same five columns the sheet starts with (the defaults a text that
        // is no array gives too): nothing changes, nothing is written.
        QTest::newRow("not an array") << R"({"showTags":true})" << R"({"showTags":true})";
        QTest::newRow("the columns already held")
            << R"(["showPreview","showVoicenote","showTargetFolder","showTags","showSourceFile"])"
            << R"(["showPreview","showVoicenote","showTargetFolder","showTags","showSourceFile"])";
    }
    // clang-format on

    void storedColumnsRewrittenCleanOnOpen()
    {
        QFETCH(QString, stored);
        QFETCH(QString, afterOpen);
        SheetWindow w;
        w.f.settings.setCategorizeVideoSummaryTableColumnsJSON(stored);
        w.open();
        QCOMPARE(w.f.settings.categorizeVideoSummaryTableColumnsJSON().value_or(QString()), afterOpen);
    }

    // The advanced settings open and close by growing and fading together
    // over 0.3 s, and at once when the desktop asks for less motion; the
    // rename switch works from the keyboard, is named by its row, and slides
    // its knob unless motion is reduced.
    // clang-format off
    void advancedPanelAnimationAndSwitch_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    // clang-format on

    void advancedPanelAnimationAndSwitch()
    {
        QFETCH(bool, reduce);
        SheetWindow w(CategorizationFlowState::preview());
        w.f.settings.setRenameSortedFiles(true);
        w.options.reduceMotion = [reduce] { return reduce; };
        CategorizeVideosSummaryDialog *view = w.open(SummaryViewMode::preview);
        QFrame *panel = view->advancedPanel();
        const int fullHeight = panel->sizeHint().height();
        QVERIFY(fullHeight > 100);

        // Each animation of a run: its property, from, to; 0.3 s, easing out.
        const auto parts = [view] {
            QStringList out;
            QParallelAnimationGroup *group = view->advancedAnimation();
            for (int i = 0; group && i < group->animationCount(); ++i) {
                auto *a = qobject_cast<QPropertyAnimation *>(group->animationAt(i));
                if (!a || a->duration() != CategorizeVideosSummaryDialog::kAdvancedAnimationMs
                    || a->easingCurve().type() != QEasingCurve::OutCubic)
                    return QStringList{QStringLiteral("unexpected animation")};
                out << QStringLiteral("%1 %2 %3")
                           .arg(QString::fromLatin1(a->propertyName()), a->startValue().toString(),
                                a->endValue().toString());
            }
            return out;
        };

        view->advancedButton()->click();
        QVERIFY(panel->isVisible());
        if (reduce) {
            QVERIFY(!view->advancedAnimation());
            QCOMPARE(panel->maximumHeight(), QWIDGETSIZE_MAX);
        } else {
            QCOMPARE(CategorizeVideosSummaryDialog::kAdvancedAnimationMs, 300);
            QCOMPARE(
                parts(),
                (QStringList{QStringLiteral("maximumHeight 0 %1").arg(fullHeight), QStringLiteral("opacity 0 1")}));
            QVERIFY(panel->height() < fullHeight);
            QTRY_VERIFY(!view->advancedAnimation());
        }
        QTRY_COMPARE(panel->height(), fullHeight);
        QVERIFY(!panel->graphicsEffect());

        // The switch: named by its row, toggled by Space, its knob sliding or jumping.
        ToggleSwitch *toggle = view->renameSwitch();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Rename copied clips"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Rename copied clips"));
        QVERIFY(accessible->state().checkable && accessible->state().checked);
        QVERIFY(toggle->focusPolicy() & Qt::TabFocus);
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!w.f.settings.renameSortedFiles());
        QVERIFY(!accessible->state().checked);
        QCOMPARE(toggle->isSliding(), !reduce);
        QTRY_COMPARE(toggle->knobPosition(), 0.0);
        if (!reduce)
            TestSupport::saveScreenshot(panel, QStringLiteral("review-sheet-rename-switch-off"));
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(w.f.settings.renameSortedFiles());
        QTRY_COMPARE(toggle->knobPosition(), 1.0);
        // Set from elsewhere (the settings window): in place at once.
        w.f.settings.setRenameSortedFiles(false);
        QVERIFY(!toggle->isChecked());
        QVERIFY(!toggle->isSliding());
        QCOMPARE(toggle->knobPosition(), 0.0);

        view->advancedButton()->click();
        if (reduce) {
            QVERIFY(!panel->isVisible());
        } else {
            QVERIFY(panel->isVisible());
            QCOMPARE(parts(),
                     (QStringList{QStringLiteral("maximumHeight %1 0").arg(panel->height()),
                                  QStringLiteral("opacity 1 0")}));
            // Opened again half-way: it turns round from where it is.
            view->advancedButton()->click();
            QVERIFY(panel->isVisible());
            QVERIFY(view->advancedAnimation());
            QTRY_VERIFY(!view->advancedAnimation());
            // Shorter now: the template row went with the renaming.
            QCOMPARE(panel->height(), panel->sizeHint().height());
            QVERIFY(panel->height() < fullHeight);
            view->advancedButton()->click();
            QTRY_VERIFY(!panel->isVisible());
        }
        QCOMPARE(panel->maximumHeight(), QWIDGETSIZE_MAX);
    }

    // A template change recomputes once, with the new template passed in;
    // a flow going from preview to categorizing does not recompute.
    void recomputes()
    {
        SheetWindow w(CategorizationFlowState::review());
        w.open();
        int mark = ReviewTest::logMark();
        w.f.settings.setFilenameTemplate(FilenameTemplateEnum::YYMMDD_F);
        QStringList lines = ReviewTest::logSince(
            mark,
            {kUpdateLine, QStringLiteral("  filenameTemplate:"), QStringLiteral(">>> onChange filenameTemplate")});
        QCOMPARE(
            lines,
            (QStringList{QStringLiteral(">>> onChange filenameTemplate: old=F, new=YYMMDD_F, settings.read=YYMMDD_F"),
                         kUpdateLine, QStringLiteral("  filenameTemplate: YYMMDD_F")}));

        VideoQueueManagerTestAccess::setPendingPreviewOperations(*w.f.queue, realisticOperations());
        VideoQueueManagerTestAccess::setCategorizationFlowState(*w.f.queue, CategorizationFlowState::preview());
        mark = ReviewTest::logMark();
        VideoQueueManagerTestAccess::setCategorizationFlowState(*w.f.queue, CategorizationFlowState::categorizing());
        QVERIFY(ReviewTest::logSince(mark, {kUpdateLine, QStringLiteral(">>> onChange")}).isEmpty());
        VideoQueueManagerTestAccess::setCategorizationFlowState(*w.f.queue, CategorizationFlowState::review());
        QCOMPARE(ReviewTest::logSince(mark, {kUpdateLine, QStringLiteral(">>> onChange")}),
                 (QStringList{QStringLiteral(">>> onChange categorizationFlowState: transitioning to review"),
                              kUpdateLine}));
    }

    // The alert of a refused name: OK raises the refocus counter by one and
    // clears the flag; the edit stays open.
    void invalidNameAlert()
    {
        SheetWindow w;
        CategorizeVideosSummaryDialog *view = w.open();
        CategorizeVideosSummary *s = view->summary();
        const QUuid editing = s->operations().at(1).id;
        s->setEditingOperationId(editing);
        s->setInvalidNameMessage(CategorizeVideosSummary::invalidNameMessageForCommit(QStringLiteral("a/b")));
        s->setShowInvalidNameError(true);
        auto *alert = qobject_cast<QMessageBox *>(view->invalidNameAlert());
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Invalid file name"));
        QCOMPARE(alert->informativeText(), s->invalidNameMessage());
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        TestSupport::saveScreenshot(alert, QStringLiteral("review-sheet-invalid-name"));
        const int before = s->refocusTrigger();
        const int mark = ReviewTest::logMark();
        alert->buttons().first()->click();
        QCOMPARE(s->refocusTrigger(), before + 1);
        QVERIFY(!s->showInvalidNameError());
        QCOMPARE(s->editingOperationId(), std::optional(editing));
        QTRY_VERIFY(!view->invalidNameAlert());
        const QStringList lines = ReviewTest::logSince(mark,
                                                       {QStringLiteral("[CategorizeVideosSummary] Alert"),
                                                        QStringLiteral("[CategorizeVideosSummary] refocusTrigger"),
                                                        QStringLiteral("[CategorizeVideosSummary] showInvalid")});
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0),
                 QStringLiteral(
                     "[CategorizeVideosSummary] Alert OK button pressed, incrementing refocusTrigger from %1 to %2")
                     .arg(before)
                     .arg(before + 1));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(", editingOperationId=")
                                     + editing.toString(QUuid::WithoutBraces).toUpper()));
    }

    // A failed apply run: the alert shows the thrown text; OK clears it and a
    // later failure shows it again.
    void fatalApplyAlert()
    {
        SheetWindow w;
        w.onApply = []() -> QCoro::Task<void> {
            return []() -> QCoro::Task<void> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                throw std::runtime_error("The sorted folder is on a disk that went away.");
            }();
        };
        CategorizeVideosSummaryDialog *view = w.open();
        for (int round = 0; round < 2; ++round) {
            view->primaryButton()->click();
            QTRY_VERIFY(view->fatalAlert());
            auto *alert = qobject_cast<QMessageBox *>(view->fatalAlert());
            QVERIFY(alert);
            QCOMPARE(alert->text(), QStringLiteral("The Videos Could Not Be Copied"));
            QVERIFY(alert->informativeText().contains(
                QStringLiteral("The sorted folder is on a disk that went away.")));
            QVERIFY(view->isVisible());
            if (round == 0) {
                QTest::qWait(20); // the alert's layout settles before the picture
                TestSupport::saveScreenshot(view->fatalAlert(), QStringLiteral("review-sheet-fatal-alert"));
            }
            alert->buttons().first()->click();
            QVERIFY(!view->summary()->showFatalApplyError());
            QTRY_VERIFY(!view->fatalAlert());
        }
    }

    // The destination line: the folder link reveals the live settings' folder.
    void destinationLine()
    {
        SheetWindow w;
        const QByteArray first = Bookmark::create(QUrl::fromLocalFile(QDir::tempPath()));
        w.f.settings.setSortedFolder(first);
        CategorizeVideosSummaryDialog *view = w.open();
        QVERIFY(view->destinationLine()->markdownText().contains(QStringLiteral("quillmoor://open-sorted-folder")));
        emit view->destinationLine()->linkActivated(QStringLiteral("quillmoor://open-sorted-folder"));
        QCOMPARE(w.revealed, QList<QByteArray>{first});
        w.f.settings.setSortedFolder(std::nullopt);
        emit view->destinationLine()->linkActivated(QStringLiteral("quillmoor://open-sorted-folder"));
        QCOMPARE(w.revealed.size(), 1);
    }

    // Closing the sheet while its apply task, toast or search timer runs
    // leaves nothing behind that fires on it (run under ASan).
    // clang-format off
    void closingMidWork_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("apply") << QStringLiteral("apply");
        QTest::newRow("toast") << QStringLiteral("toast");
        QTest::newRow("search") << QStringLiteral("search");
    }
    // clang-format on

    void closingMidWork()
    {
        QFETCH(QString, what);
        SheetWindow w;
        bool finished = false;
        w.onApply = [&finished]() -> QCoro::Task<void> {
            return [](bool *finished) -> QCoro::Task<void> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(150));
                *finished = true;
            }(&finished);
        };
        CategorizeVideosSummaryDialog *view = w.open();
        if (what == QLatin1String("apply")) {
            view->primaryButton()->click();
            QTRY_VERIFY(view->summary()->isApplying());
        } else if (what == QLatin1String("toast")) {
            view->summary()->showCopiedToast();
        } else {
            QTest::keyClicks(view->searchField(), QStringLiteral("kyo"));
        }
        view->done(QDialog::Rejected);
        view->deleteLater();
        QTRY_VERIFY(!w.view);
        if (what == QLatin1String("apply"))
            QTRY_VERIFY(finished); // the apply task ran to its end
        else
            QTest::qWait(800); // past the toast's lifetime and the search wait: nothing fires
    }

    // The workbook button is for listed testers only, compared exactly.
    // clang-format off
    void testerExportButton_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("tester");
        QTest::newRow("listed") << QStringLiteral("ann@example.test") << true;
        QTest::newRow("letter case differs") << QStringLiteral("Ann@Example.test") << false;
        QTest::newRow("no record") << QString() << false;
    }
    // clang-format on

    void testerExportButton()
    {
        QFETCH(QString, stored);
        QFETCH(bool, tester);
        QuillmoorAPIClient client;
        auto keychain = std::make_shared<KeychainService>();
        QuillmoorAuthManager auth(&client, keychain,
                                  AppInfo::identifier() + QStringLiteral(".test-reviewsheet-")
                                      + QString::number(QCoreApplication::applicationPid()));
        const auto forget = qScopeGuard([&] { keychain->removeAll(auth.keychainServiceName); });
        if (!stored.isEmpty())
            keychain->store(KeychainTokenData{QStringLiteral("token"), stored, auth.serverURL()}.toJson(),
                            auth.keychainServiceName, auth.keychainAccountName);
        const QAManager testers({QStringLiteral("ann@example.test")});

        SheetWindow w;
        w.options.qaManager = &testers;
        CategorizeVideosSummaryInputs in = w.f.inputs(SummaryViewMode::review);
        in.authManager = &auth;
        if (!in.prompts)
            in.prompts = &w.dialogs;
        auto *view = new CategorizeVideosSummaryDialog(in, &w.parent, w.options);
        w.view = view;
        w.parent.show();
        view->open();
        if (tester)
            QTRY_VERIFY(view->exportButton()->isVisible());
        else
            QTest::qWait(300); // a non-tester never gets the button
        QCOMPARE(view->exportButton()->isVisible(), tester);
        QCOMPARE(view->summary()->isQAUser(), tester);
        if (tester) {
            QCOMPARE(view->exportButton()->text(), QStringLiteral("Download Workbook †"));
            TestSupport::saveScreenshot(view->buttonBar(), QStringLiteral("review-sheet-bar-tester"));
        } else if (stored.isEmpty()) {
            TestSupport::saveScreenshot(view->buttonBar(), QStringLiteral("review-sheet-bar"));
        }
    }

    // A clip whose unsorted subfolder is ".." is not copied out of the sorted
    // folder: its error is listed, the others are copied, and closing the
    // list ends the flow.
    void unsortedSubfolderOutsideIsAnError()
    {
        QTemporaryDir dir;
        const QString sorted = dir.filePath(QStringLiteral("sorted"));
        QDir().mkpath(sorted + QStringLiteral("/Travel"));
        TestSupport::writeFile(dir.filePath(QStringLiteral("in/trip.mp4")), "trip");
        TestSupport::writeFile(dir.filePath(QStringLiteral("in/walk.mp4")), "walk");
        QList<CategorizationOperation> ops{ReviewTest::operation(dir.filePath(QStringLiteral("in/trip.mp4")),
                                                                 {ReviewTest::note(QStringLiteral("zuli travel"))},
                                                                 {QStringLiteral("Travel")}),
                                           ReviewTest::operation(dir.filePath(QStringLiteral("in/walk.mp4")), {}, {})};
        SheetWindow w(CategorizationFlowState::review(), ops);
        w.f.settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        w.f.settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        w.f.settings.setRenameSortedFiles(false);
        VideoQueueManagerTestAccess::setOriginalCategorizationOperations(*w.f.queue, ops);
        w.queueHandOver = true;
        CategorizeVideosSummaryDialog *view = w.open();
        view->advancedButton()->click();
        view->unsortedField()->selectAll();
        QTest::keyClicks(view->unsortedField(), QStringLiteral(".."));
        QCOMPARE(w.f.settings.unsortedSubfolder(), QStringLiteral(".."));
        QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(view->route(), Route::flowErrors);
        QVERIFY(view->errorList());
        QCOMPARE(view->errorList()->errors().size(), 1);
        QVERIFY(view->errorList()->errors().first().contains(QStringLiteral("walk")));
        QTRY_VERIFY(view->errorList()->isVisible());
        TestSupport::saveScreenshot(view, QStringLiteral("review-sheet-copy-errors"));
        QVERIFY(QFile::exists(sorted + QStringLiteral("/Travel/trip.mp4")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("walk.mp4"))));
        QVERIFY(!QFile::exists(sorted + QStringLiteral("/walk.mp4")));
        view->errorList()->closeButton()->click();
        QVERIFY(!w.f.queue->categorizationFlowState());
    }
};

QTEST_MAIN(TestReviewSheet)
#include "test_reviewsheet.moc"
