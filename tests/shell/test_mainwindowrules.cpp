// The main window's rules without widgets: what it shows when, the review
// sheet's inputs over a real queue, the queue review's
// table and the quick-start prompt's colour.

#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/SettingsManager.h"
#include "queue/VideoQueueManager.h"
#include "shell/MainWindowModel.h"
#include "shell/QueueReviewModel.h"
#include "shell/QuickStart.h"
#include "shell/ReviewSheetInputs.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Layout = MainWindowLayout;
// QTest stores column values by meta type, so layout_data() can only pass MainWindowInputs through
// a column once the type is declared. The macro specialises a Qt template and has to stand at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(MainWindowInputs)
Q_DECLARE_METATYPE(MainWindowLayout)

namespace {

// The count replaces the placeholder and nothing else changes, so one pending video reads "1
// videos queued" in the table below. The expected texts depend on this wording.
const QString kLinkTemplate = QStringLiteral("{queued-videos-count} videos queued");

// Builds the inputs from positional flags so that a table row fits on one line. completionState is
// filled in even when badge is false: such rows carry success and must still lay out without a
// badge, which layout() checks.
MainWindowInputs inputs(bool settings, bool quickStart, bool processing, qint64 pending, bool badge = false,
                        bool partial = false)
{
    MainWindowInputs in;
    in.hasSettings = settings;
    in.showQuickStartHelpButton = quickStart;
    in.isProcessing = processing;
    in.pendingCount = pending;
    in.showCompletionMessage = badge;
    in.completionState = partial ? ProcessingStateManager::CompletionState::partialSuccess
                                 : ProcessingStateManager::CompletionState::success;
    return in;
}

} // namespace

// QTest runs the private slots one by one and pairs a slot with its _data() partner, once per row.
// The class has no members: the slots build their own queue, notification centre and model, so
// they can run alone or in another order.
class TestMainWindowRules : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void layout_data()
    {
        // The column names and types must match the QFETCH lines in layout(), and the rows must
        // stream their values in this order. The compiler does not check the names, so a mismatch
        // only shows when the test runs.
        QTest::addColumn<MainWindowInputs>("in");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("quickStart");
        QTest::addColumn<bool>("row");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("linkEnabled");
        QTest::addColumn<bool>("organize");
        QTest::addColumn<bool>("destination");
        // Quick start is switched on here, yet the slot stays hidden and the height at 280:
        // without settings the flag has no effect.
        QTest::newRow("no settings") << inputs(false, true, false, 0) << 280 << false << false << "" << false << false << true;
        QTest::newRow("quick start, idle") << inputs(true, true, false, 0) << 330 << true << false << "" << false << false << true;
        // Processing alone brings up the organize row and hides the destination line, even with
        // nothing pending. The link stays empty and disabled because its text follows the pending
        // count, not the state.
        QTest::newRow("quick start while processing") << inputs(true, true, true, 0) << 280 << false << true << "" << false
                                                      << false << false;
        QTest::newRow("quick start off") << inputs(true, false, false, 0) << 280 << false << false << "" << false << false << true;
        QTest::newRow("three queued, idle") << inputs(true, false, false, 3) << 280 << false << true << "3 videos queued"
                                            << true << true << false;
        // Two videos wait while a batch runs: the link can still be opened, but the organize
        // button is gone, so a second batch cannot be started from it.
        QTest::newRow("dropped while processing") << inputs(true, false, true, 2) << 280 << false << true
                                                  << "2 videos queued" << true << false << false;
        // One queued video is enough for the row, the link and the button, even without settings.
        QTest::newRow("no settings, one queued") << inputs(false, false, false, 1) << 280 << false << true
                                                 << "1 videos queued" << true << true << false;
    }
    // clang-format on

    // Height, quick-start slot, organize row, link, button and destination
    // line follow the settings, the queue and its state.
    void layout()
    {
        QFETCH(MainWindowInputs, in);
        QFETCH(int, height);
        QFETCH(bool, quickStart);
        QFETCH(bool, row);
        QFETCH(QString, link);
        QFETCH(bool, linkEnabled);
        QFETCH(bool, organize);
        QFETCH(bool, destination);
        const Layout layout = Layout::compute(in, kLinkTemplate);
        QCOMPARE(layout.height, height);
        QCOMPARE(layout.showsQuickStart, quickStart);
        QCOMPARE(layout.showsOrganizeRow, row);
        QCOMPARE(layout.linkText, link);
        QCOMPARE(layout.linkEnabled, linkEnabled);
        QCOMPARE(layout.showsOrganizeButton, organize);
        QCOMPARE(layout.showsDestinationLine, destination);
        QCOMPARE(layout.badge, Layout::BadgeKind::none);
    }

    void badge()
    {
        // The two calls differ only in the partial flag, so kind, colour and symbol must all come
        // from completionState. The queue is idle and empty in both, which shows that the badge
        // needs no pending videos.
        const Layout success = Layout::compute(inputs(true, false, false, 0, true, false), kLinkTemplate);
        QCOMPARE(success.badge, Layout::BadgeKind::success);
        QCOMPARE(success.badgeColour, Layout::BadgeColour::green);
        QCOMPARE(success.badgeSymbol, QStringLiteral("checkmark.circle.fill"));
        const Layout partial = Layout::compute(inputs(true, false, false, 0, true, true), kLinkTemplate);
        QCOMPARE(partial.badge, Layout::BadgeKind::partialSuccess);
        QCOMPARE(partial.badgeColour, Layout::BadgeColour::orange);
        QCOMPARE(partial.badgeSymbol, QStringLiteral("exclamationmark.triangle.fill"));
    }

    // The model follows a real queue: a batch start hides the quick-start
    // slot and the organize button; its end brings them back.
    void modelFollowsTheQueue()
    {
        // Locals are destroyed in reverse order. The centre comes first because the managers take
        // its address, and the model comes after them because it is built on all four; moving one
        // up could leave a dangling reference.
        NotificationCenter center;
        VideoQueueManager queue(&center);
        ProcessingStateManager processing(&center);
        SettingsManager settings(nullptr, &center);
        LocalizationManager texts(LocalizationManager::defaultLocalesRoot(), &center);
        MainWindowModel model(settings, queue, processing, texts);
        // The spy must be attached before the video is added, or the change it has to count would
        // already be over.
        QSignalSpy changes(&model, &MainWindowModel::changed);
        QTemporaryDir dir;
        TestSupport::writeFile(dir.filePath(QStringLiteral("a.mp4")), "x");
        TestSupport::await(queue.addVideos({QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.mp4")))}));
        QVERIFY(changes.size() >= 1);
        QCOMPARE(model.inputs().pendingCount, 1);
        QVERIFY(model.layout().showsOrganizeButton);
        // Only the state is set here; the video added above is still pending. The row therefore
        // stays while the button goes. The layout is read with no wait in between, so the model
        // has to reflect the new state at once.
        VideoQueueManagerTestAccess::setQueueState(queue, VideoQueueState::processing(1, 0));
        QVERIFY(!model.layout().showsOrganizeButton);
        QVERIFY(model.layout().showsOrganizeRow);
        // The badge comes from the processing manager and not from the queue state set above, so
        // this step checks that the model joins both sources.
        processing.completeProcessing(1, 1, 0);
        QVERIFY(model.inputs().showCompletionMessage);
        QCOMPARE(model.layout().badge, Layout::BadgeKind::success);
    }

    // clang-format off
    void hexColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("a");
        QTest::newRow("FF45D5") << "FF45D5" << 255 << 69 << 213 << 255;
        QTest::newRow("#FF45D5") << "#FF45D5" << 255 << 69 << 213 << 255;
        QTest::newRow("lower case") << "ff45d5" << 255 << 69 << 213 << 255;
        // Three digits are doubled one by one: F gives FF = 255, 4 gives 44 = 68 and D gives DD =
        // 221.
        QTest::newRow("F4D") << "F4D" << 255 << 68 << 221 << 255;
        // With eight digits the first pair is alpha: 80 = 128, then FF, 00 and 00 for red, green
        // and blue.
        QTest::newRow("80FF0000") << "80FF0000" << 255 << 0 << 0 << 128;
        QTest::newRow("surrounded") << "  #FF45D5;" << 255 << 69 << 213 << 255;
        // Five digits fit none of the accepted lengths of 3, 6 and 8, and the result is opaque
        // black instead of an error.
        QTest::newRow("5 digits") << "FF45D" << 0 << 0 << 0 << 255;
        QTest::newRow("empty") << "" << 0 << 0 << 0 << 255;
        QTest::newRow("not hex") << "XYZ" << 0 << 0 << 0 << 255;
        // The length is taken from the whole text, six characters, while the number ends before
        // the G. That leaves 0x12 = 18, which lands in the lowest pair, blue.
        QTest::newRow("stops at non-hex") << "12G456" << 0 << 0 << 18 << 255;
    }
    // clang-format on

    void hexColour()
    {
        QFETCH(QString, text);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, a);
        // The extra parentheses keep the commas inside the braces from being read by the
        // preprocessor as further macro arguments.
        QCOMPARE(colourFromHex(text), (HexColour{r, g, b, a}));
    }

    void pulseSteps()
    {
        const QList<QuickStartPulse::Step> steps = QuickStartPulse::steps();
        // QCOMPARE leaves the function when it fails, so a shorter list stops here and is not
        // indexed past its end below.
        QCOMPARE(steps.size(), 4);
        const QList<int> times{steps[0].atMs, steps[1].atMs, steps[2].atMs, steps[3].atMs};
        QCOMPARE(times, (QList<int>{0, 100, 200, 300}));
        const QList<double> scales{steps[0].scale, steps[1].scale, steps[2].scale, steps[3].scale};
        // The scale goes up and back twice, 100 ms a step, and ends on 1.0, so the prompt is left
        // at its normal size after the last step.
        QCOMPARE(scales, (QList<double>{1.15, 1.0, 1.15, 1.0}));
        QCOMPARE(QuickStartPulse::kIntervalMs, 2200);
    }

    void reviewSheetMode()
    {
        using State = CategorizationFlowState;
        // Presentation depends on a flow state being there at all. mode() must still answer
        // without one and falls back to preview, as checked further down.
        QVERIFY(!ReviewSheetInputs::isPresented(std::nullopt));
        QVERIFY(ReviewSheetInputs::isPresented(State::preview()));
        QCOMPARE(ReviewSheetInputs::mode(State::transcribing({})), SummaryViewMode::preview);
        QCOMPARE(ReviewSheetInputs::mode(State::preview()), SummaryViewMode::preview);
        QCOMPARE(ReviewSheetInputs::mode(State::categorizing()), SummaryViewMode::preview);
        // The mode changes here: transcribing, preview and categorizing count as preview, while
        // review, applying and showing errors count as review. A new flow state needs a place on
        // one of the two sides.
        QCOMPARE(ReviewSheetInputs::mode(State::review()), SummaryViewMode::review);
        QCOMPARE(ReviewSheetInputs::mode(State::applying({})), SummaryViewMode::review);
        QCOMPARE(ReviewSheetInputs::mode(State::showingErrors({})), SummaryViewMode::review);
        QCOMPARE(ReviewSheetInputs::mode(std::nullopt), SummaryViewMode::preview);
        QVERIFY(!ReviewSheetInputs::hasContent(nullptr));
    }

    // The inputs leave the primary button's hand-overs to the sheet (it calls
    // the queue by its own mode and routes on the outcome); onDismiss ends
    // the flow, on a real queue manager.
    void inputsHandOverAndDismiss()
    {
        NotificationCenter center;
        VideoQueueCollaborators collaborators;
        collaborators.center = &center;
        // The queue runs with no settings. The cast makes the lambda return a Settings pointer
        // where a bare nullptr would give it the type std::nullptr_t.
        collaborators.currentSettings = [] { return static_cast<Settings *>(nullptr); };
        VideoQueueManager queue(collaborators);
        // A flow has to be under way before onDismiss() is called; otherwise the last check could
        // hold without the call having done anything.
        VideoQueueManagerTestAccess::setCategorizationFlowState(queue, CategorizationFlowState::review());
        // This local hides the inputs() helper for the rest of the function. It holds the queue's
        // address, so it must not outlive the queue.
        const CategorizeVideosSummaryInputs inputs = ReviewSheetInputs::make(queue, nullptr);
        QCOMPARE(inputs.queueManager, &queue);
        QVERIFY(!inputs.submitPreview);
        QVERIFY(!inputs.applyReview);
        inputs.onDismiss();
        QVERIFY(!queue.categorizationFlowState());
    }

    // The first operations: the reviewed ones, else the preview's, else none.
    void initialOperations()
    {
        NotificationCenter center;
        VideoQueueManager queue(&center);
        QVERIFY(ReviewSheetInputs::initialOperations(queue).isEmpty());
        CategorizationOperation preview;
        preview.fileName = QStringLiteral("preview");
        CategorizationOperation reviewed;
        reviewed.fileName = QStringLiteral("reviewed");
        // The preview is set first and is not cleared by the test before the reviewed list
        // arrives, so the last comparison tests precedence. value(0) gives a default operation for
        // an empty list, which fails the comparison instead of running past the end.
        VideoQueueManagerTestAccess::setPendingPreviewOperations(queue, QList<CategorizationOperation>{preview});
        QCOMPARE(ReviewSheetInputs::initialOperations(queue).value(0).fileName, QStringLiteral("preview"));
        VideoQueueManagerTestAccess::setPendingCategorizationOperations(queue,
                                                                        QList<CategorizationOperation>{reviewed});
        QCOMPARE(ReviewSheetInputs::initialOperations(queue).value(0).fileName, QStringLiteral("reviewed"));
    }

    // The table of queued videos: created (the file's date), folder with its
    // path as tooltip, name; it follows the queue.
    void queueReviewTable()
    {
        QTemporaryDir dir;
        NotificationCenter center;
        VideoQueueManager queue(&center);
        LocalizationManager texts(LocalizationManager::defaultLocalesRoot(), &center);
        QueueReviewModel model(queue, texts);
        // The tester checks the model's consistency at its change signals and turns a breach into
        // a test failure. It has to exist before the first change.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Both files have the same name, so only the folder tells them apart. The blank in "day
        // one" also has to survive the way through a file URL and back.
        const QString a = dir.filePath(QStringLiteral("trip/day one/clip.mp4"));
        const QString b = dir.filePath(QStringLiteral("home/clip.mp4"));
        TestSupport::writeFile(a, "x");
        TestSupport::writeFile(b, "x");
        TestSupport::await(queue.addVideos({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
        // Rows are added on a later turn of the event loop, so the finished intake alone does not
        // mean that the model has them.
        QTRY_COMPARE(model.rowCount(), 2);
        // The fourth column is remove, whose accessible text is checked below.
        QCOMPARE(model.columnCount(), 4);
        for (int row = 0; row < 2; ++row) {
            const QueuedVideo video = model.videoAt(row);
            QCOMPARE(model.data(model.index(row, QueueReviewModel::name)).toString(), QStringLiteral("clip.mp4"));
            // The expected values are taken from the row's own video, so the check holds whichever
            // of the two comes first in the queue.
            const QString folder = QFileInfo(video.url.toLocalFile()).path();
            QCOMPARE(model.data(model.index(row, QueueReviewModel::folder)).toString(), folder);
            QCOMPARE(model.data(model.index(row, QueueReviewModel::folder), Qt::ToolTipRole).toString(), folder);
            QCOMPARE(model.data(model.index(row, QueueReviewModel::created)).toString(),
                     QueueReviewModel::createdText(video.creationDate));
        }
        QCOMPARE(model.countedText(QStringLiteral("queued_videos_dialog.window_title")),
                 QStringLiteral("Queued Videos (2)"));
        // No wait follows: a removal must reach the model before the call returns, unlike an
        // arrival. Both videos are called clip.mp4, so the accessible text below fits whichever
        // row is left.
        queue.removeVideo(model.videoAt(0));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.countedText(QStringLiteral("queued_videos_dialog.window_title")),
                 QStringLiteral("Queued Videos (1)"));
        QCOMPARE(model.data(model.index(0, QueueReviewModel::remove), Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Remove clip.mp4"));
        QCOMPARE(resets.count(), 0);
    }

    // The rows follow the queue by inserts and removals: arrivals in steps of
    // at most a batch, at their places in the queue's order; departures at
    // once, one removal per run of adjacent rows.
    void queueReviewRowsFollowTheQueue()
    {
        NotificationCenter center;
        VideoQueueManager queue(&center);
        LocalizationManager texts(LocalizationManager::defaultLocalesRoot(), &center);
        QueueReviewModel model(queue, texts);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // Makes a video with a fresh id and no file written for it. Minute 5 gives
        // /clips/00005.mp4 and a creation date 300 seconds after the epoch, so rising minutes mean
        // rising dates.
        const auto video = [](int minute) {
            return QueuedVideo{
                QUuid::createUuid(),
                QUrl::fromLocalFile(QStringLiteral("/clips/%1.mp4").arg(minute, 5, 10, QLatin1Char('0'))),
                QDateTime::fromSecsSinceEpoch(qint64(minute) * 60), QDateTime::currentDateTime()};
        };
        const auto rowsMatchQueue = [&] {
            const QList<QueuedVideo> queued = queue.pendingQueue();
            // The sizes are compared first, so videoAt() is not asked for a row the model lacks
            // while it is still catching up.
            if (model.rowCount() != queued.size())
                return false;
            for (int row = 0; row < queued.size(); ++row)
                if (model.videoAt(row).id != queued.at(row).id)
                    return false;
            return true;
        };
        const auto insertedRanges = [&] {
            QList<QPair<int, int>> ranges;
            // rowsInserted carries the parent, the first row and the last row, the last one
            // included. The spy is emptied afterwards, so a call reports only the ranges since the
            // call before.
            for (const QList<QVariant> &args : std::as_const(inserted))
                ranges.append({args.at(1).toInt(), args.at(2).toInt()});
            inserted.clear();
            return ranges;
        };

        // 1,200 arrivals: none within the change itself, then a batch a turn.
        QList<QueuedVideo> queued;
        // Minutes run 0, 10, 20 and so on, which leaves gaps for the later arrivals at 5, 25 and
        // 26.
        for (int i = 0; i < 1200; ++i)
            queued.append(video(i * 10));
        queue.setPendingQueue(queued);
        QCOMPARE(model.rowCount(), 0);
        // wait() returns after the first insert signal. Exactly one batch may be in by then; more
        // would mean that several batches ran in one turn and held up the event loop.
        QVERIFY(inserted.wait());
        QCOMPARE(model.rowCount(), QueueReviewModel::kInsertBatch);
        QTRY_VERIFY(!model.isCatchingUp());
        QVERIFY(rowsMatchQueue());
        // 1,200 rows in batches of 500 give 500, 500 and 200. The ranges are also in order and
        // without overlap.
        QCOMPARE(insertedRanges(), (QList<QPair<int, int>>{{0, 499}, {500, 999}, {1000, 1199}}));

        // Arrivals between rows go in at their places, rows around them stay.
        queued.insert(1, video(5));
        queued.insert(4, video(25));
        queued.insert(5, video(26));
        queued.append(video(99999));
        queue.setPendingQueue(queued);
        QTRY_VERIFY(rowsMatchQueue());
        QCOMPARE(insertedRanges(), (QList<QPair<int, int>>{{1, 1}, {4, 5}, {1203, 1203}}));

        // Departures: a single row, a run of rows, then everything.
        queue.removeVideo(queued.at(2));
        queued.remove(2);
        QVERIFY(rowsMatchQueue());
        // Twenty rows from index 10 leave together, so a single signal must name rows 10 to 29.
        // With the one-row removal before it, that makes two signals.
        queued.remove(10, 20);
        queue.setPendingQueue(queued);
        QVERIFY(rowsMatchQueue());
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(1).at(1).toInt(), 10);
        QCOMPARE(removed.at(1).at(2).toInt(), 29);
        // Removed and arrived in one change.
        queued.remove(0);
        queued.append(video(100000));
        queue.setPendingQueue(queued);
        // The removal is applied at once and the arrival later, so for a moment the model is one
        // row short: 1,182 rows against 1,183 queued.
        QVERIFY(queue.pendingQueue().size() - 1 == model.rowCount());
        QTRY_VERIFY(rowsMatchQueue());
        QCOMPARE(resets.count(), 0);
        queue.setPendingQueue({});
        QCOMPARE(model.rowCount(), 0);

        // Only a queue written over in another order is taken as a whole.
        queue.setPendingQueue({video(1), video(2)});
        QTRY_COMPARE(model.rowCount(), 2);
        // Swapping two videos that both stay is neither an arrival nor a departure, so the model
        // resets once. The spy still stood at 0 before the queue was emptied, so the count of 1
        // belongs to this last part.
        queue.setPendingQueue({queue.pendingQueue().at(1), queue.pendingQueue().at(0)});
        QTRY_VERIFY(rowsMatchQueue());
        QCOMPARE(resets.count(), 1);
    }
};

// A QCoreApplication is enough here: the models and queue need an event loop but no display. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMainWindowRules)
#include "test_mainwindowrules.moc"
