// The tutorial clip player's rules on a fake media player: one clip at a
// time, the host's started and stopped callbacks and their order, the rest
// before the end, a pause from outside, and two players of one clip.

#include "TestSupport.h"

#include "controls/VideoPlaybackManager.h"
#include "help/VideoPlayerController.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// A media player that records what it is told.
class FakePlayer final : public ClipPlayer
{
public:
    // The controller takes ownership of the player it is given, so a test keeps hold of this
    // shared log instead. Through it the test reads the calls and changes what the player answers
    // after the handover.
    struct Log
    {
        QStringList calls;
        bool running = false;
        std::optional<double> duration = 8.0;
        // Kept here so that finish() can fire it and a test can see whether the controller has set
        // or emptied it.
        std::function<void()> endHandler;
    };

    explicit FakePlayer(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    void play() override
    {
        m_log->calls << QStringLiteral("play");
        m_log->running = true;
    }
    void pause() override
    {
        m_log->calls << QStringLiteral("pause");
        m_log->running = false;
    }
    // The number is written in short form, so 0.0 reads "seek 0" and 7.9 reads "seek 7.9". No
    // position is kept, and the log is the one trace of a seek.
    void seek(double seconds) override { m_log->calls << QStringLiteral("seek %1").arg(seconds); }
    bool isRunning() const override { return m_log->running; }
    std::optional<double> duration() const override { return m_log->duration; }
    void setEndHandler(std::function<void()> handler) override { m_log->endHandler = std::move(handler); }

private:
    std::shared_ptr<Log> m_log;
};

// One player on screen with its clip loaded, and what its host heard.
struct Clip
{
    // Takes the steps in the order a screen would: callbacks set, then appear(), which registers
    // with the manager, then the picture with its player. The manager and the event list are held
    // by plain pointer, so declare them before the Clip and let them outlive it.
    Clip(const QString &name, VideoPlaybackManager *manager, QStringList *events)
        : controller(name, manager)
        , media(std::make_shared<FakePlayer::Log>())
    {
        controller.setOnPlaybackStarted([events, name] { *events << name + QStringLiteral(" started"); });
        controller.setOnPlaybackStopped([events, name] { *events << name + QStringLiteral(" stopped"); });
        controller.appear();
        controller.pictureAppeared(std::make_unique<FakePlayer>(media));
        // Drops whatever loading wrote, so that a test compares just the calls caused by its own
        // clicks.
        media->calls.clear();
    }

    // The clip plays to its end.
    void finish()
    {
        // The player already reports itself stopped when the handler runs. The handler must be
        // set: calling an empty std::function throws, so this cannot follow pictureLeft().
        media->running = false;
        media->endHandler();
    }

    VideoPlayerController controller;
    std::shared_ptr<FakePlayer::Log> media;
};

void afterTheClick()
{
    // A stop reaches the host through the event loop, after the click has returned. Checks placed
    // before this call see the state during the click, and checks after it see the late callback
    // too.
    QCoreApplication::processEvents();
}

using State = VideoPlayerController::DisplayState;

} // namespace

class TestVideoPlayerController : public QObject
{
    Q_OBJECT

private slots:
    void aLoadedClipWaitsAndShowsPlay()
    {
        VideoPlaybackManager manager;
        QStringList events;
        VideoPlayerController controller(QStringLiteral("clip-of-city"), &manager);
        controller.appear();
        // Registration comes with appear(), before there is any player to stop.
        QCOMPARE(manager.stopCallbacks().keys(), QStringList{controller.playbackKey()});
        QCOMPARE(controller.stateSymbol(), QStringLiteral("play.circle.fill"));

        auto media = std::make_shared<FakePlayer::Log>();
        // A player that is already running when handed over gives the controller something to
        // pause.
        media->running = true;
        controller.pictureAppeared(std::make_unique<FakePlayer>(media));
        QCOMPARE(media->calls, QStringList{"pause"}); // never starts by itself
        controller.disappear();
        QVERIFY(manager.stopCallbacks().isEmpty());
    }

    void startingAnotherClipStopsThePlayingOne()
    {
        VideoPlaybackManager manager;
        QStringList events;
        Clip a(QStringLiteral("A"), &manager, &events);
        Clip b(QStringLiteral("B"), &manager, &events);
        a.controller.togglePlayback();
        QCOMPARE(a.controller.displayState(), State::playing);
        QCOMPARE(a.controller.stateSymbol(), QStringLiteral("stop.circle.fill"));
        QVERIFY(a.controller.isObservingTime());
        // Clears "A started" and the first "play", leaving what B's click does to A.
        events.clear();
        a.media->calls.clear();

        b.controller.togglePlayback();
        // During the click: B started; A paused, rewound and ready again.
        QCOMPARE(events, QStringList{"B started"});
        QCOMPARE(a.media->calls, (QStringList{"pause", "seek 0"}));
        QCOMPARE(a.controller.displayState(), State::ready);
        QVERIFY(!a.controller.isObservingTime());
        QCOMPARE(b.controller.displayState(), State::playing);
        // After it: A's stopped callback.
        afterTheClick();
        QCOMPARE(events, (QStringList{"B started", "A stopped"}));
    }

    void startingAnotherClipAfterOneFinished()
    {
        VideoPlaybackManager manager;
        QStringList events;
        Clip a(QStringLiteral("A"), &manager, &events);
        Clip b(QStringLiteral("B"), &manager, &events);
        a.controller.togglePlayback();
        // The end leaves A as the manager's current clip, which is why B's start still reaches it,
        // rewinds it and turns finished into ready.
        a.finish();
        QCOMPARE(a.controller.displayState(), State::finished);
        QCOMPARE(a.controller.stateSymbol(), QStringLiteral("arrow.clockwise.circle.fill"));
        events.clear();
        a.media->calls.clear();

        b.controller.togglePlayback();
        afterTheClick();
        QCOMPARE(a.controller.displayState(), State::ready); // play, not replay
        // Asks for the rewind alone and leaves open whether a pause comes with it.
        QVERIFY(a.media->calls.contains(QStringLiteral("seek 0")));
        QCOMPARE(events, (QStringList{"B started", "A stopped"}));
    }

    void startingAnotherClipAfterTheUserStoppedOne()
    {
        VideoPlaybackManager manager;
        QStringList events;
        Clip a(QStringLiteral("A"), &manager, &events);
        Clip b(QStringLiteral("B"), &manager, &events);
        a.controller.togglePlayback();
        // The second click is a stop by the user. It reports to the host but does not clear the
        // manager's current clip, as the key compared below shows.
        a.controller.togglePlayback();
        afterTheClick();
        QCOMPARE(events, (QStringList{"A started", "A stopped"}));
        QCOMPARE(*manager.currentlyPlayingVideo(), a.controller.playbackKey());

        b.controller.togglePlayback();
        afterTheClick();
        // A is still the manager's current clip, so it is stopped once more.
        QCOMPARE(events, (QStringList{"A started", "A stopped", "B started", "A stopped"}));
        QCOMPARE(a.controller.displayState(), State::ready);
    }

    void aFinishedClipClickedStartsAgainInOneClick()
    {
        VideoPlaybackManager manager;
        QStringList events;
        Clip a(QStringLiteral("A"), &manager, &events);
        a.controller.togglePlayback();
        a.finish();
        events.clear();
        a.media->calls.clear();

        a.controller.togglePlayback();
        QCOMPARE(events, (QStringList{"A stopped", "A started"})); // within the click
        QCOMPARE(a.media->calls, (QStringList{"seek 0", "play"}));
        QCOMPARE(a.controller.displayState(), State::playing);
        afterTheClick();
        // Still two after the event loop has run: the stop was reported directly, and no second
        // one was waiting in the queue.
        QCOMPARE(events.size(), 2);
    }

    // clang-format off
    void theEndRestsJustBeforeTheEndWithoutACallback_data()
    {
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<QStringList>("calls");
        // The rest is a tenth of a second before the end: 8.0 - 0.1 = 7.9. Without a length there
        // is no such place to seek to, so the next row expects the pause alone.
        QTest::newRow("known length") << std::optional<double>(8.0) << QStringList{"pause", "seek 7.9"};
        QTest::newRow("unknown length") << std::optional<double>() << QStringList{"pause"};
    }
    // clang-format on

    void theEndRestsJustBeforeTheEndWithoutACallback()
    {
        QFETCH(std::optional<double>, duration);
        QFETCH(QStringList, calls);
        VideoPlaybackManager manager;
        QStringList events;
        Clip a(QStringLiteral("A"), &manager, &events);
        // The fake reads its length from the log at each question, so changing it after loading
        // still takes effect.
        a.media->duration = duration;
        a.controller.togglePlayback();
        events.clear();
        a.media->calls.clear();
        a.finish();
        afterTheClick();
        QCOMPARE(a.media->calls, calls);
        QCOMPARE(a.controller.displayState(), State::finished);
        QVERIFY(!a.controller.isObservingTime());
        QCOMPARE(events, QStringList());
        QCOMPARE(*manager.currentlyPlayingVideo(), a.controller.playbackKey());
    }

    void aPauseFromOutsideShowsPlayAndTheNextClickResumes()
    {
        VideoPlaybackManager manager;
        QStringList events;
        Clip a(QStringLiteral("A"), &manager, &events);
        a.controller.togglePlayback();
        // Changes the flag without a call to pause() or the end handler, so the controller has to
        // notice by itself. The next line keeps the event loop running for up to 700 ms while it
        // does.
        a.media->running = false; // paused by someone else
        QTRY_COMPARE_WITH_TIMEOUT(a.controller.displayState(), State::ready, 700);
        // This stays true after an outside pause, and the next click then plays on with no seek
        // and no second started callback.
        QVERIFY(a.controller.hasStartedPlayback());
        a.media->calls.clear();
        events.clear();

        a.controller.togglePlayback();
        QCOMPARE(a.media->calls, QStringList{"play"}); // where it paused
        QCOMPARE(events, QStringList());
        QCOMPARE(a.controller.displayState(), State::playing);
    }

    void twoPlayersOfOneClipStopEachOther()
    {
        VideoPlaybackManager manager;
        QStringList events;
        Clip first(QStringLiteral("clip-of-venue"), &manager, &events);
        auto second = std::make_unique<Clip>(QStringLiteral("clip-of-venue"), &manager, &events);
        // Both clips share a name, so the keys must differ: under one shared key the manager could
        // not tell which of the two to stop.
        QVERIFY(first.controller.playbackKey() != second->controller.playbackKey());

        first.controller.togglePlayback();
        second->controller.togglePlayback();
        afterTheClick();
        QCOMPARE(first.controller.displayState(), State::ready);
        QCOMPARE(second->controller.displayState(), State::playing);
        QCOMPARE(events, (QStringList{"clip-of-venue started", "clip-of-venue started", "clip-of-venue stopped"}));

        // One leaving the screen leaves the other registered.
        second->controller.disappear();
        // Removing entries by clip name instead of by key would take the first player's entry away
        // as well.
        QCOMPARE(manager.stopCallbacks().keys(), QStringList{first.controller.playbackKey()});
        // The manager's last started clip is now destroyed, and starting the first one must still
        // work.
        second.reset();
        first.controller.togglePlayback();
        QCOMPARE(first.controller.displayState(), State::playing);
    }

    void thePictureLeavingPausesAndCleansUp()
    {
        VideoPlaybackManager manager;
        QStringList events;
        Clip a(QStringLiteral("A"), &manager, &events);
        int cleanups = 0;
        a.controller.setOnCleanup([&cleanups] { ++cleanups; });
        a.controller.togglePlayback();
        a.media->calls.clear();
        a.controller.pictureLeft();
        QCOMPARE(a.media->calls, QStringList{"pause"});
        QVERIFY(!a.controller.isObservingTime());
        // With the handler emptied, an end reported late by the player no longer reaches the
        // controller.
        QVERIFY(!a.media->endHandler);
        QCOMPARE(cleanups, 1);
        QCOMPARE(a.controller.displayState(), State::playing); // the flags stay
    }

    void aStoppedCallbackNeverReachesADestroyedPlayer()
    {
        VideoPlaybackManager manager;
        QStringList events;
        auto a = std::make_unique<Clip>(QStringLiteral("A"), &manager, &events);
        a->controller.togglePlayback();
        a->controller.togglePlayback();
        // Destroys the player while its stopped callback is still queued. The event list outlives
        // it, so a callback that ran anyway would show up there as "A stopped".
        a.reset();
        afterTheClick();
        QCOMPARE(events, QStringList{"A started"});
        // Destruction alone takes the entry out of the manager; disappear() was not called here.
        QVERIFY(manager.stopCallbacks().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVideoPlayerController)
#include "test_videoplayercontroller.moc"
