/*
 * Drives the batch state, the idle rule, the tester list and the status bar item, with fakes for
 * the queue, the windows and the status bar. In the idle tests the state manager and the detector
 * share one notification center: a post from the state or from the test makes the detector look
 * again at the state, the queue and the windows. The fakes are plain public fields, set before a
 * call and read after it. The log and the environment belong to the whole process, so log checks
 * count from a mark taken beforehand, and the tester variable is unset after use.
 */
#include "TestSupport.h"
#include "fakes/RecordingWindows.h"

#include "foundation/DesktopServices.h"
#include "foundation/IdleDetector.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/QAManager.h"
#include "foundation/StatusBarManager.h"
#include "foundation/VideoQueueStatus.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Both flags are off by default, which is an empty and idle queue. A test sets them directly, and
// that alone notifies nobody.
class FakeQueue final : public VideoQueueStatus
{
public:
    bool processing = false;
    bool pending = false;
    bool isProcessingBatch() const override { return processing; }
    bool hasPendingVideos() const override { return pending; }
};

class FakeItem final : public StatusItem
{
public:
    QStringList images;
    std::function<void()> action;
    // The answer that setImage() gives. The name is recorded whatever the answer, so a test can
    // see which images were asked for.
    bool hasImage = false;
    bool setImage(const QString &name) override
    {
        images << name;
        return hasImage;
    }
    void setAction(std::function<void()> a) override { action = std::move(a); }
};

class FakeStatusBar final : public StatusBar
{
public:
    bool available = true;
    // Not owned: the item belongs to whoever called makeStatusItem(), so this pointer is good only
    // as long as that owner keeps it.
    FakeItem *last = nullptr;
    std::unique_ptr<StatusItem> makeStatusItem() override
    {
        if (!available)
            return nullptr;
        auto item = std::make_unique<FakeItem>();
        // The address is noted before the return hands the ownership over to the caller.
        last = item.get();
        return item;
    }
};

// Counts the lines written since the mark that contain the given text.
int idleLines(int mark, const QString &which)
{
    return int(TestSupport::sharedLogMessagesSince(mark).filter(which).size());
}

} // namespace

class TestAppState : public QObject
{
    Q_OBJECT

private slots:
    void processingStateTransitionsAndNotifications()
    {
        NotificationCenter center;
        int posted = 0;
        center.addObserver(QStringLiteral("processingStateChanged"), this, [&](const Notification &) { ++posted; });
        ProcessingStateManager state(&center);
        // The starting stage differs from the first one set in the loop, so even the first
        // progress update is a change.
        QCOMPARE(state.currentStage(), TranscriptionStage::extractingAudio);

        // A batch of three videos.
        state.startProcessing(3);
        QCOMPARE(posted, 1);
        QVERIFY(state.isProcessing());
        QCOMPARE(state.totalVideos(), 3);
        QSignalSpy stage(&state, &ProcessingStateManager::currentStageChanged);
        for (int index = 1; index <= 3; ++index) {
            state.updateProgress(index, QStringLiteral("clip%1.mov").arg(index),
                                 TranscriptionStage::initializingTranscriptionSystem);
            state.updateProgress(index, QStringLiteral("clip%1.mov").arg(index),
                                 TranscriptionStage::transcribingEntireVideo);
            state.setProcessedVideosInSession(state.processedVideosInSession() + 1);
            state.setCompletedVideoCount(state.processedVideosInSession());
            QCOMPARE(state.currentVideoIndex(), index);
            QCOMPARE(state.completedVideoCount(), index);
        }
        // Three videos with two stages each. Every update is a change, because the next video goes
        // back from transcribing to initializing.
        QCOMPARE(stage.count(), 6);
        QCOMPARE(posted, 1); // progress posts nothing

        state.completeProcessing(3, 3, 0);
        QCOMPARE(posted, 2);
        QCOMPARE(state.completionState(), ProcessingStateManager::CompletionState::success);
        QVERIFY(!state.isProcessing());
        QVERIFY(state.showCompletionMessage());

        // Clears the total but keeps the completion message and the number attempted. Only the
        // next startProcessing() takes the message away.
        state.reset();
        QCOMPARE(posted, 3);
        QVERIFY(state.showCompletionMessage());
        QCOMPARE(state.totalVideos(), 0);
        QCOMPARE(state.totalVideosAttempted(), 3);

        state.startProcessing(2);
        QVERIFY(!state.showCompletionMessage());
        QCOMPARE(state.totalVideosAttempted(), 3); // left from the last batch
        state.completeProcessing(1, 2, 1);
        QCOMPARE(state.completionState(), ProcessingStateManager::CompletionState::partialSuccess);
        QCOMPARE(state.errorCount(), 1);
        // Two starts, two completions and one reset, with one post for each.
        QCOMPARE(posted, 5);
    }

    void idleRuleAndItsLogLines()
    {
        NotificationCenter center;
        ProcessingStateManager state(&center);
        FakeQueue queue;
        RecordingWindows windows;
        windows.list = {{QStringLiteral("main"), true, false}};

        // Taken before the detector is made, because its constructor already evaluates the rule
        // and logs the result.
        int mark = TestSupport::sharedLogCount();
        IdleDetector detector(
            &state, [&] { return &queue; }, &windows, &center);
        QVERIFY(detector.isAppIdle());
        QVERIFY(detector.idleStartTime().has_value());
        const QDateTime since = *detector.idleStartTime();
        QCOMPARE(idleLines(mark, QStringLiteral("App entered idle state")), 1);

        // The same outcome again: nothing logged, the start time kept.
        mark = TestSupport::sharedLogCount();
        QSignalSpy idleSignal(&detector, &IdleDetector::isAppIdleChanged);
        center.post(QString::fromLatin1(NotificationName::videoQueueChanged));
        // The signal is sent on a re-evaluation even when the value stays the same, while the log
        // line and the start time belong to a real change.
        QCOMPARE(idleSignal.count(), 1);
        QCOMPARE(detector.idleStartTime(), since);
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("idle state")).size(), 0);

        state.startProcessing(1);
        QVERIFY(!detector.isAppIdle());
        QVERIFY(!detector.idleStartTime());
        QCOMPARE(idleLines(mark, QStringLiteral("App exited idle state")), 1);
        // No batch has completed yet, so there is no completion message and the reset is enough to
        // become idle, unlike the one further down.
        state.reset();
        QVERIFY(detector.isAppIdle());
        state.startProcessing(1);
        state.completeProcessing(1, 1, 0);
        state.reset(); // the completion message still waits
        QVERIFY(!detector.isAppIdle());
    }

    // clang-format off
    void idleRuleInputs_data()
    {
        QTest::addColumn<bool>("queueProcessing");
        QTest::addColumn<bool>("queuePending");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("idle");
        QTest::newRow("nothing") << false << false << "" << false << true;
        QTest::newRow("queue processing") << true << false << "" << false << false;
        QTest::newRow("videos pending") << false << true << "" << false << false;
        QTest::newRow("settings open") << false << false << "settings" << false << false;
        QTest::newRow("settings minimized") << false << false << "settings" << true << true;
        // A window without an id keeps the app busy like the settings window does, whereas a
        // second main window does not.
        QTest::newRow("window without id") << false << false << "<none>" << false << false;
        QTest::newRow("second main window") << false << false << "main" << false << true;
    }
    // clang-format on

    void idleRuleInputs()
    {
        QFETCH(bool, queueProcessing);
        QFETCH(bool, queuePending);
        QFETCH(QString, window);
        QFETCH(bool, minimized);
        QFETCH(bool, idle);
        NotificationCenter center;
        ProcessingStateManager state(&center);
        FakeQueue queue;
        RecordingWindows windows;
        windows.list = {{QStringLiteral("main"), true, false}};
        IdleDetector detector(
            &state, [&] { return &queue; }, &windows, &center);
        QVERIFY(detector.isAppIdle());

        // The inputs change only after the detector has settled as idle, so the checks below can
        // tell a stale answer from a fresh one.
        queue.processing = queueProcessing;
        queue.pending = queuePending;
        if (!window.isEmpty())
            windows.list.append({window == QLatin1String("<none>") ? QString() : window, true, minimized});
        // Only the notifications re-evaluate.
        QVERIFY(detector.isAppIdle());
        center.post(QString::fromLatin1(NotificationName::videoQueueChanged));
        QCOMPARE(detector.isAppIdle(), idle);
    }

    void noQueueCountsAsAnEmptyIdleQueue()
    {
        NotificationCenter center;
        ProcessingStateManager state(&center);
        RecordingWindows windows;
        // The cast gives the lambda a queue pointer as its return type, so the detector receives a
        // null queue.
        IdleDetector detector(
            &state, [] { return static_cast<const VideoQueueStatus *>(nullptr); }, &windows, &center);
        QVERIFY(detector.isAppIdle());
    }

    void testerList()
    {
        // This holds only if the tester variable is not set in the environment of the run.
        QVERIFY(QAManager::testerEmailList().isEmpty());
        QVERIFY(QAManager::shared().qaUserEmails().isEmpty());
        QVERIFY(!QAManager::shared().testerFlag(QStringLiteral("someone@example.com")));

        // Split at the commas this is four parts. The blank one and the empty last one are dropped
        // and the spaces trimmed, which leaves two addresses.
        const QSet<QString> parsed = QAManager::parseTesterList(QStringLiteral(" qa@example.com, ,lead@example.com,"));
        QCOMPARE(parsed, QSet<QString>({QStringLiteral("qa@example.com"), QStringLiteral("lead@example.com")}));
        const QAManager manager(parsed);
        QVERIFY(manager.testerFlag(QStringLiteral("qa@example.com")));
        // Addresses are compared with regard to case.
        QVERIFY(!manager.testerFlag(QStringLiteral("QA@example.com")));
        // No stored sign-in: never a tester.
        QVERIFY(!manager.testerFlag(std::nullopt));

        qputenv(QAManager::kTesterListVariable, "env@example.com");
        // The variable is read at the time of the call, so a value set a moment ago is seen.
        QCOMPARE(QAManager::testerEmailList(), QSet<QString>({QStringLiteral("env@example.com")}));
        qunsetenv(QAManager::kTesterListVariable);
    }

    void statusItem()
    {
        FakeStatusBar bar;
        RecordingWindows windows;
        // The main window is second in the list and minimized, so the action has to pick it by its
        // id and not by its position or visibility.
        windows.list = {{QStringLiteral("settings"), true, false}, {QStringLiteral("main"), true, true}};
        StatusBarManager manager(&bar, &windows);

        manager.setupStatusItem();
        QVERIFY(manager.statusItem());
        FakeItem *item = bar.last;
        QCOMPARE(item->images, QStringList({QStringLiteral("AppIcon")}));
        // Calling an empty std::function throws, so the action is checked before it is run.
        QVERIFY(item->action);
        item->action();
        QCOMPARE(windows.activated, QStringList({QStringLiteral("main")}));

        // A second set-up replaces the item.
        manager.setupStatusItem();
        QCOMPARE(manager.statusItem(), bar.last);
        // Only the addresses are compared; the first item is not used again once it has been
        // replaced.
        QVERIFY(bar.last != item);

        const int mark = TestSupport::sharedLogCount();
        // When the bar can give no item, the manager also lets go of the one it had and logs a
        // single line.
        bar.available = false;
        manager.setupStatusItem();
        QVERIFY(!manager.statusItem());
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("no status item")).size(), 1);
    }
};

// No graphical application is needed, as the windows and the status bar are fakes.
QTEST_GUILESS_MAIN(TestAppState)
#include "test_appstate.moc"
