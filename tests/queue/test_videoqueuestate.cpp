/*
 * Checks equality of the queue's value types, the signals sent by writes to the queue, and the
 * idle rule that depends on the queue. The first two tests work on local values and a local
 * manager. The last one drives the process-wide queue and default notification center, because the
 * detector is built without a queue argument. There the detector's answer is read right after a
 * notification, with no event loop run in between.
 */
#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "foundation/DesktopServices.h"
#include "foundation/IdleDetector.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "queue/VideoQueueManager.h"

#include <QSignalSpy>
#include <QTest>

class TestVideoQueueState : public QObject
{
    Q_OBJECT

private slots:
    // Equality of queued videos follows the URL: a and b differ in id and dates yet match, while c
    // shares a's id and dates but not its URL.
    void valueTypes()
    {
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/clips/a.mov"));
        const QueuedVideo a{QUuid::createUuid(), url, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()};
        const QueuedVideo b{QUuid::createUuid(), url, QDateTime(), QDateTime()};
        const QueuedVideo c{a.id, QUrl::fromLocalFile(QStringLiteral("/clips/b.mov")), a.creationDate,
                            a.addedToQueueDate};
        QVERIFY(a == b);
        QVERIFY(!(a == c));

        QVERIFY(VideoQueueState() == VideoQueueState::idle());
        QVERIFY(VideoQueueState::processing(3, 1) == VideoQueueState::processing(3, 1));
        // The two counts take part in equality, so a progress step from (3, 1) to (3, 2) is a
        // different state.
        QVERIFY(!(VideoQueueState::processing(3, 1) == VideoQueueState::processing(3, 2)));
        QVERIFY(!(VideoQueueState::processing(3, 1) == VideoQueueState::completed()));
        QVERIFY(VideoQueueState::processing(1, 0).isProcessing());
        QVERIFY(!VideoQueueState::completed().isProcessing());
    }

    void everyWriteSignalsObservers()
    {
        NotificationCenter center;
        VideoQueueManager queue(&center);
        QSignalSpy state(&queue, &VideoQueueManager::queueStateChanged);
        QSignalSpy pending(&queue, &VideoQueueManager::pendingQueueChanged);
        // A write must signal once even if the value is unchanged; a default-constructed state
        // already equals idle.
        VideoQueueManagerTestAccess::setQueueState(queue, VideoQueueState::idle());
        queue.setPendingQueue({});
        QCOMPARE(state.count(), 1);
        QCOMPARE(pending.count(), 1);
        int posted = 0;
        center.addObserver(QStringLiteral("videoQueueChanged"), this, [&](const Notification &n) {
            ++posted;
            QVERIFY(n.userInfo.isEmpty());
        });
        queue.postVideoQueueChanged();
        QCOMPARE(posted, 1);
    }

    // The shared queue is what the shared idle rule reads.
    void idleDetectorFollowsTheSharedQueue()
    {
        VideoQueueManager &queue = VideoQueueManager::shared();
        // The cast lets QCOMPARE compare two pointers of one type, proving that both accessors
        // reach the same object.
        QCOMPARE(VideoQueueStatus::shared(), static_cast<const VideoQueueStatus *>(&queue));
        NotificationCenter &center = NotificationCenter::defaultCenter();
        ProcessingStateManager state;
        AppWindows &noWindows = AppWindows::shared();
        IdleDetector detector(&state, {}, &noWindows);
        QVERIFY(detector.isAppIdle());

        // One waiting video is enough to end idleness, although no processing state has been set
        // here.
        queue.setPendingQueue({QueuedVideo{QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/clips/a.mov")),
                                           QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()}});
        queue.postVideoQueueChanged();
        QVERIFY(!detector.isAppIdle());

        queue.setPendingQueue({});
        // The reverse case: nothing is waiting, but a run of one video with none done still counts
        // as busy.
        VideoQueueManagerTestAccess::setQueueState(queue, VideoQueueState::processing(1, 0));
        center.post(QStringLiteral("videoQueueChanged"));
        QVERIFY(!detector.isAppIdle());

        // A completed state with an empty list is idle again, so completed need not be reset to
        // idle first.
        VideoQueueManagerTestAccess::setQueueState(queue, VideoQueueState::completed());
        queue.postVideoQueueChanged();
        QVERIFY(detector.isAppIdle());
    }
};

QTEST_GUILESS_MAIN(TestVideoQueueState)
#include "test_videoqueuestate.moc"
