// The tutorial's moving parts as widgets, on the generated tutorial media: the
// clip player loading, ready, playing through Qt Multimedia to its end and
// finished; clicks, keys and the wheel; and the spoken-command demo at
// moments of its timeline on a virtual clock.

#include "FakeDemoScheduler.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "controls/VideoPlaybackManager.h"
#include "ui/help/AnimatedPathView.h"
#include "ui/help/VideoPlayerView.h"
#include "ui/help/VideoWithCommandResultView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>

namespace {

using State = VideoPlayerController::DisplayState;

// The press and release go to the widget itself at the middle of its own rectangle, so a test
// takes the same route through the event handlers as a user does and never calls the controller to
// start a clip.
void clickCentre(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// Each test makes its own playback manager before the view that is given its address. Locals die
// in reverse order, so the manager outlives every player that points to it; keep that order when
// adding a test.
class TestHelpMediaViews : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function, when its widgets are already gone. Waiting for the global
    // thread pool to fall idle keeps one test's background work out of the next, and the event
    // pass then delivers what that work had queued.
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 30000);
        QCoreApplication::processEvents();
    }

    void aClipThatIsNotThereSpinsWithThePlayIcon()
    {
        VideoPlaybackManager manager;
        VideoPlayerView player(QStringLiteral("clip-of-nothing"), std::nullopt, &manager);
        player.resize(480, 270);
        player.show();
        QVERIFY(QTest::qWaitForWindowExposed(&player));
        QTest::qWait(200); // no clip ever comes: it keeps loading
        QVERIFY(player.isLoading());
        QCOMPARE(player.controller()->stateSymbol(), QStringLiteral("play.circle.fill"));
        // The height follows 16:9 up to a limit: 480 wide gives 480 * 9 / 16 = 270, while 1200
        // wide would give 675 and is held at 400.
        QCOMPARE(player.heightForWidth(480), 270);
        QCOMPARE(player.heightForWidth(1200), 400);
        TestSupport::saveScreenshot(&player, QStringLiteral("helpplayer-loading"));
        clickCentre(&player); // nothing to play: the state stays as it is shown
        QVERIFY(player.isLoading());
    }

    // Walks the clip through its states twice: ready, playing, ready by the accessible press
    // action, then playing, finished, playing, ready by mouse clicks. The event list records the
    // callbacks in order, so each comparison also shows that no extra one came.
    void aClipPlaysToItsEndAndOffersAReplay()
    {
        VideoPlaybackManager manager;
        QStringList events;
        VideoPlayerView player(QStringLiteral("clip-of-drag-and-drop-to-quillmoor"), std::nullopt, &manager);
        // Both callbacks hold the list by reference, which is why it is declared before the player
        // and so destroyed after it.
        player.setOnPlaybackStarted([&events] { events << QStringLiteral("started"); });
        player.setOnPlaybackStopped([&events] { events << QStringLiteral("stopped"); });
        player.resize(480, 270);
        player.show();
        QTRY_VERIFY_WITH_TIMEOUT(!player.isLoading(), 20000);
        // Waited for separately, because the end of loading alone does not promise a picture and
        // the screenshot needs one.
        QTRY_VERIFY_WITH_TIMEOUT(!player.currentPicture().isNull(), 20000);
        QCOMPARE(player.controller()->displayState(), State::ready);
        TestSupport::saveScreenshot(&player, QStringLiteral("helpplayer-ready"));

        // Keys and the wheel do nothing to the clip.
        QWheelEvent wheel(QPointF(100, 100), player.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&player, &wheel);
        // An accepted wheel event stops here; Qt would pass an ignored one on to the parent
        // widget.
        QVERIFY(wheel.isAccepted());
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&player, &space);
        QCOMPARE(player.controller()->displayState(), State::ready);

        // To assistive technology the clip is a named button whose press is a click.
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(&player);
        QCOMPARE(a11y->role(), QAccessible::Button);
        QVERIFY(!a11y->text(QAccessible::Name).isEmpty());
        a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(player.controller()->displayState(), State::playing);
        // The same action is a toggle: pressed during playback it brings the clip back to ready
        // instead of pausing it in the playing state.
        a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(player.controller()->displayState(), State::ready);
        // The callbacks are awaited rather than read at once, since the state may change before
        // "stopped" is reported. The list is emptied afterwards so that the comparisons below
        // count from the mouse click alone.
        QTRY_COMPARE(events, (QStringList{"started", "stopped"}));
        events.clear();

        // A click on the icon is a click like any other.
        QTest::mouseClick(&player, Qt::LeftButton, {}, player.iconRect().center().toPoint());
        QCOMPARE(player.controller()->displayState(), State::playing);
        QCOMPARE(events, QStringList{"started"});
        const QImage first = player.currentPicture();
        // QImage compares contents, so a difference from the picture kept just after the click
        // means the clip really moves on and not only that the state says so.
        QTRY_VERIFY_WITH_TIMEOUT(player.currentPicture() != first, 10000);
        TestSupport::saveScreenshot(&player, QStringLiteral("helpplayer-playing"));

        QTRY_COMPARE_WITH_TIMEOUT(player.controller()->displayState(), State::finished, 30000);
        QCOMPARE(player.controller()->stateSymbol(), QStringLiteral("arrow.clockwise.circle.fill"));
        // Running to the end reports nothing: "stopped" is still missing although the state is
        // finished. It follows with the next click.
        QCOMPARE(events, QStringList{"started"});
        QTest::qWait(300); // the last frame settles before the picture
        TestSupport::saveScreenshot(&player, QStringLiteral("helpplayer-finished"));

        clickCentre(&player);
        // The replay click first closes the finished run and then opens the new one, so "stopped"
        // comes before the second "started".
        QCOMPARE(events, (QStringList{"started", "stopped", "started"}));
        clickCentre(&player);
        QCOMPARE(player.controller()->displayState(), State::ready);
        QTRY_COMPARE(events.size(), 4);
    }

    void theDemoAtMomentsOfItsTimeline()
    {
        VideoPlaybackManager manager;
        // Shared with the demo: the test moves this clock by hand while the view reads its time
        // from it, so the timeline's moments do not depend on the speed of the machine.
        auto clock = std::make_shared<FakeDemoScheduler>();
        QWidget window;
        window.resize(720, 520);
        auto *demo = new VideoWithCommandResultView(QStringLiteral("clip-of-venue"),
                                                    QStringLiteral("Zuli, this is the venue for tonight's party"),
                                                    QStringLiteral("Quillmoor/Parties/Tonight/venue.mp4[tags:red]"),
                                                    QStringLiteral("en-US"), &manager, &window, clock);
        demo->setGeometry(10, 10, 700, 500);
        int scrolls = 0;
        demo->setScrollToSection([&scrolls] { ++scrolls; });
        window.show();
        QCOMPARE(demo->commandText(), QStringLiteral("\u201CZuli, this is the venue for tonight's party\u201D"));
        QTRY_VERIFY_WITH_TIMEOUT(!demo->player()->isLoading(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!demo->player()->currentPicture().isNull(), 20000);
        const double delay = demo->timeline()->animationDelay();
        // The lower bound also serves the steps below: the clock has reached 1.1 s when it is
        // first sent to the delay, so a delay above 2.5 s keeps it moving forward.
        QVERIFY2(delay > 2.5 && delay < 8.0, qPrintable(QString::number(delay))); // read from the generated length file

        clickCentre(demo->player()); // the clip plays; the demo's run starts
        QCOMPARE(scrolls, 1);
        QVERIFY(demo->timeline()->hasStartedAnimations());
        clock->advanceBy(0.5);
        // Moving the clock is followed by a refresh each time, so that the view takes over the
        // values of the new moment before they are read.
        demo->refresh();
        QCOMPARE(demo->commandOpacity(), 0.0);
        clock->advanceBy(0.6); // the command fades in from 1.0 s
        demo->refresh();
        // 0.5 + 0.6 = 1.1 s is just past the start of the fade, so the opacity must lie strictly
        // between its two ends.
        QVERIFY(demo->commandOpacity() > 0 && demo->commandOpacity() < 1);

        const double T = delay;
        // Offsets in seconds from the delay, in rising order because one clock runs through them
        // all. With a delay of 3.0 the stops are at 3.0, 5.0, 7.0 and 9.5 s.
        const struct
        {
            double offset;
            const char *name;
        } moments[] = {{0.0, "demo-t0"}, {2.0, "demo-t2"}, {4.0, "demo-t4"}, {6.5, "demo-t6.5"}};
        for (const auto &moment : moments) {
            clock->advanceTo(T + moment.offset);
            demo->refresh();
            TestSupport::saveScreenshot(&window, QString::fromLatin1(moment.name));
            const AnimatedPathView::Values &row = demo->animatedRow()->values();
            if (moment.offset == 0.0) {
                QCOMPARE(demo->rowOpacity(), 0.0); // fading in from here
                QVERIFY(!demo->animatedRow()->iconCentre());
            } else if (moment.offset == 2.0) {
                // Taken in by the application, which pulses.
                QCOMPARE(row.currentPhase, CommandDemoTimeline::AnimationPhase::processing);
                QVERIFY(row.quillMoorScale > 1.0);
            } else if (moment.offset == 4.0) {
                // On the second leg's start with the red badge.
                QCOMPARE(row.currentPhase, CommandDemoTimeline::AnimationPhase::secondTransit);
                QVERIFY(row.showTag && row.tagOpacity == 1.0);
                const auto centre = demo->animatedRow()->iconCentre();
                // At the first moment there is no icon position at all, so it is checked before it
                // is read. Being right of the application's edge is what tells the second leg from
                // the first.
                QVERIFY(centre);
                QVERIFY(centre->x() > demo->animatedRow()->landmarks().application.right());
            } else {
                QCOMPARE(row.currentPhase, CommandDemoTimeline::AnimationPhase::complete);
                QVERIFY(!row.showMP4Icon && row.iconOpacity < 0.2); // fading out
                QVERIFY(row.showFirstPath && row.showSecondPath);
            }
        }
        QCOMPARE(demo->commandOpacity(), 1.0);
        QCOMPARE(demo->rowOpacity(), 1.0);

        // A stop hides it all at once.
        demo->timeline()->resetAnimations();
        // The clock is not moved between the reset and this refresh, so zero here means the texts
        // vanish without a fade.
        demo->refresh();
        QCOMPARE(demo->commandOpacity(), 0.0);
        QCOMPARE(demo->rowOpacity(), 0.0);
    }
};

QTEST_MAIN(TestHelpMediaViews)
#include "test_helpmediaviews.moc"
