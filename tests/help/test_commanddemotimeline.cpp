// The spoken-command demo's timeline on a virtual clock: when the command and
// the animated row appear for each delay file, when the badge, the second
// move and the complete step come for each kind of path, what a stop, a
// second start and a replay do; and the row's geometry.

#include "FakeDemoScheduler.h"
#include "TestSupport.h"

#include "help/AnimatedPathGeometry.h"
#include "help/CommandDemoTimeline.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using Value = CommandDemoTimeline::Value;
using Phase = CommandDemoTimeline::AnimationPhase;

struct Change
{
    double at;
    Value value;
    double to;
};

// Every change of the timeline, with the virtual time it happened at.
class Recorder
{
public:
    // The lambda keeps `this` and references to the timeline and the clock, so a recorder must
    // stay where it was built and live for as long as the timeline can emit.
    Recorder(CommandDemoTimeline &timeline, FakeDemoScheduler &clock)
    {
        QObject::connect(&timeline, &CommandDemoTimeline::valueChanged, &timeline,
                         [this, &timeline, &clock](Value value, DemoAnimation) {
                             // The signal names the value but does not carry its new content,
                             // which is read back here; this relies on the timeline storing a
                             // value before it emits.
                             changes.append({clock.now(), value, timeline.value(value)});
                         });
    }

    // When `value` first became `to` (negative: never).
    double firstTime(Value value, double to) const
    {
        // qFuzzyCompare works relative to size and is no use against 0, so both sides are shifted
        // by 1. Changes lie in order of arrival, so the first match is the earliest.
        for (const Change &c : changes) {
            if (c.value == value && qFuzzyCompare(c.to + 1, to + 1))
                return c.at;
        }
        return -1;
    }

    QList<Change> changes;
};

// A macro, so that a failure returns from the test function itself and reports the caller's line.
// The tolerance absorbs rounding in sums of step delays. Both arguments are expanded more than
// once, so pass expressions without side effects.
#define QCOMPARE_TIME(actual, expected)                                                                                \
    QVERIFY2(qAbs((actual) - (expected)) < 1e-6,                                                                       \
             qPrintable(QStringLiteral("at %1 s, expected %2 s").arg(actual).arg(expected)))

} // namespace

class TestCommandDemoTimeline : public QObject
{
    Q_OBJECT

    QTemporaryDir m_resources;

    // The name joins the language and the clip name that the tests hand to the timeline; change
    // one without the other and the lookup ends in the 3.0 s fallback.
    void writeDelayFile(const QByteArray &json)
    {
        TestSupport::writeFile(m_resources.filePath(QStringLiteral("en-US - clip-of-venue.json")), json);
    }

private slots:
    void initTestCase()
    {
        qputenv("QUILLMOOR_RESOURCES_DIR", m_resources.path().toUtf8());
        // No generated media either: each case writes the file it needs.
        qputenv("QUILLMOOR_GENERATED_RESOURCES_DIR", m_resources.filePath(QStringLiteral("none")).toUtf8());
    }

    // Runs before every data row, so a file written for one row cannot serve the next: the "no
    // file" row needs this, as the rows before it write one.
    void init() { QFile::remove(m_resources.filePath(QStringLiteral("en-US - clip-of-venue.json"))); }

    // clang-format off
    void theDelayFileSetsWhenTheRowComes_data()
    {
        QTest::addColumn<QByteArray>("json"); // null: no file
        QTest::addColumn<double>("rowAt");
        QTest::addColumn<QString>("line");
        // The row comes 1.5 s after the narration's length: 4.2 + 1.5 = 5.7.
        QTest::newRow("4.2 s of narration") << QByteArray(R"({"wavDuration": 4.2})") << 5.7
                                            << "Loaded animation delay from 'en-US - clip-of-venue.json': 4.2s";
        QTest::newRow("a whole number") << QByteArray(R"({"wavDuration": 7})") << 8.5
                                        << "Loaded animation delay from 'en-US - clip-of-venue.json': 7.0s";
        // Zero counts as a real length: the row comes at 0 + 1.5, not at the 3.0 s used when no
        // length can be read.
        QTest::newRow("no narration") << QByteArray(R"({"wavDuration": 0})") << 1.5
                                      << "Loaded animation delay from 'en-US - clip-of-venue.json': 0.0s";
        QTest::newRow("no file") << QByteArray() << 3.0 << "Could not find JSON resource for video: clip-of-venue";
        QTest::newRow("no wavDuration") << QByteArray(R"({"length": 2})") << 3.0
                                        << "Failed to load animation delay from JSON: keyNotFound(\"wavDuration\", path: [])";
        QTest::newRow("wavDuration a string")
            << QByteArray(R"({"wavDuration": "2"})") << 3.0
            << "Failed to load animation delay from JSON: typeMismatch(expected: number, path: [\"wavDuration\"])";
    }
    // clang-format on

    void theDelayFileSetsWhenTheRowComes()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, rowAt);
        QFETCH(QString, line);
        // A null array leaves the file out; isNull() tells that from an empty text, which would be
        // written as an empty file.
        if (!json.isNull())
            writeDelayFile(json);
        FakeDemoScheduler clock;
        CommandDemoTimeline timeline(QStringLiteral("clip-of-venue"), QStringLiteral("Parties/clip.mp4"), &clock);
        Recorder recorder(timeline, clock);
        const int mark = TestSupport::sharedLogCount();
        timeline.loadAnimationDelay(QStringLiteral("en-US"));
        timeline.detectTags();
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark), QStringList{line});

        timeline.handlePlaybackStarted();
        clock.advanceBy(20);
        QCOMPARE_TIME(recorder.firstTime(Value::showCommand, 1), 1.0);
        QCOMPARE_TIME(recorder.firstTime(Value::showAnimationLine, 1), rowAt);
        QCOMPARE_TIME(recorder.firstTime(Value::showFirstPath, 1), rowAt);
    }

    // clang-format off
    void theTimelineForEachPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("badgeAt"); // negative: no badge
        // Like the badge and complete columns, counted from the moment the animated row appears;
        // the test adds T.
        QTest::addColumn<double>("moveAt");
        QTest::addColumn<double>("completeAt");
        // The badge holds the move back: badge at 3.55, move 1.2 s later at 4.75, complete 1.5 s
        // after that at 6.25.
        QTest::newRow("tags at the end") << "Parties/drink.mp4[tags:red]" << 3.55 << 4.75 << 6.25;
        // With no badge to wait for, the move takes its place at 3.55 and the complete step
        // follows 1.2 s later.
        QTest::newRow("no tags") << "Parties/drink.mp4" << -1.0 << 3.55 << 4.75;
        // A mixed case: no badge and the move at 3.55, as without tags, but completion at 6.25, as
        // with them. The badge and the finish therefore do not hang on one and the same test of
        // the path.
        QTest::newRow("tags not at the end") << "Parties/[tag:red]/drink.mp4" << -1.0 << 3.55 << 6.25;
    }
    // clang-format on

    void theTimelineForEachPath()
    {
        QFETCH(QString, path);
        QFETCH(double, badgeAt);
        QFETCH(double, moveAt);
        QFETCH(double, completeAt);
        writeDelayFile(R"({"wavDuration": 2})");
        FakeDemoScheduler clock;
        CommandDemoTimeline timeline(QStringLiteral("clip-of-venue"), path, &clock);
        Recorder recorder(timeline, clock);
        timeline.loadAnimationDelay(QStringLiteral("en-US"));
        timeline.detectTags();
        timeline.handlePlaybackStarted();
        const double T = 3.5;
        // Runs to 13.5 s, past the last expected step at T + 6.25 + 0.4 = 10.15, so the final
        // state checked below has settled.
        clock.advanceBy(T + 10);

        QCOMPARE_TIME(recorder.firstTime(Value::showAnimationLine, 1), T);
        QCOMPARE_TIME(recorder.firstTime(Value::showMP4Icon, 1), T + 0.5);
        // The position is already 0.5, the end of the first leg, when the icon appears: the
        // timeline stores the target and does not count up to it.
        QCOMPARE_TIME(recorder.firstTime(Value::mp4Position, 0.5), T + 0.5);
        QCOMPARE_TIME(recorder.firstTime(Value::currentPhase, double(Phase::processing)), T + 1.5);
        QCOMPARE_TIME(recorder.firstTime(Value::quillMoorScale, 1.4), T + 1.9);
        QCOMPARE_TIME(recorder.firstTime(Value::currentPhase, double(Phase::secondTransit)), T + 2.75);
        QCOMPARE_TIME(recorder.firstTime(Value::showSecondPath, 1), T + 2.75);
        // The condition is needed because T + -1 would be 2.5, a real time, whereas the recorder
        // answers -1 for a badge that does not come.
        QCOMPARE_TIME(recorder.firstTime(Value::showTag, 1), badgeAt < 0 ? -1.0 : T + badgeAt);
        QCOMPARE_TIME(recorder.firstTime(Value::mp4Position, 1), T + moveAt);
        QCOMPARE_TIME(recorder.firstTime(Value::currentPhase, double(Phase::complete)), T + completeAt);
        QCOMPARE_TIME(recorder.firstTime(Value::pathControlScale, 1.4), T + completeAt + 0.4);

        // Finished: command, arcs and path shown; no icon, no badge.
        QVERIFY(timeline.showCommand() && timeline.showAnimationLine());
        QVERIFY(timeline.showFirstPath() && timeline.showSecondPath());
        QVERIFY(!timeline.showMP4Icon() && !timeline.showTag());
        QCOMPARE(timeline.currentPhase(), Phase::complete);
        QCOMPARE(timeline.pathControlScale(), 1.0);
        QCOMPARE(timeline.quillMoorScale(), 1.0);
        QCOMPARE(clock.pending(), 0);
    }

    void aStopEndsTheRunForGood()
    {
        writeDelayFile(R"({"wavDuration": 1})");
        FakeDemoScheduler clock;
        CommandDemoTimeline timeline(QStringLiteral("clip-of-venue"), QStringLiteral("A/b.mp4[tags:red]"), &clock);
        Recorder recorder(timeline, clock);
        timeline.loadAnimationDelay(QStringLiteral("en-US"));
        timeline.detectTags();
        timeline.handlePlaybackStarted();
        // Mid-run: the first leg is under way, steps of every kind are waiting.
        clock.advanceTo(2.5 + 1.6);
        // At 4.1 s processing (2.5 + 1.5) has begun, while the enlarged scale due at 4.4 and the
        // second transit due at 5.25 still wait.
        QVERIFY(timeline.showAnimationLine() && timeline.currentPhase() == Phase::processing);

        timeline.resetAnimations();
        // The started flag must fall back as well, or the next start would only scroll.
        QVERIFY(!timeline.showCommand() && !timeline.showAnimationLine() && !timeline.hasStartedAnimations());
        QVERIFY(!timeline.showFirstPath() && !timeline.showSecondPath() && !timeline.showMP4Icon());
        QCOMPARE(timeline.mp4Position(), 0.0);
        QCOMPARE(timeline.quillMoorScale(), 1.0);
        QCOMPARE(timeline.currentPhase(), Phase::initial);
        QCOMPARE(timeline.animationDelay(), 2.5); // kept
        // Delay and tags outlast a run, so the later starts in this test need no new loading or
        // detection.
        QVERIFY(timeline.hasTags());
        const int afterReset = int(recorder.changes.size());
        clock.advanceBy(20);
        QCOMPARE(recorder.changes.size(), afterReset); // nothing of that run acts any more

        // A new run started while steps of the old one were still waiting is
        // not touched by them.
        timeline.handlePlaybackStarted();
        clock.advanceBy(2.5 + 1.0);
        timeline.resetAnimations();
        timeline.handlePlaybackStarted();
        const double start = clock.now();
        // The old run was stopped 1.0 s after its row appeared, so its enlarged scale would fall
        // due 0.9 s from the restart. The new run's command comes at 1.0 s. In this gap a
        // surviving old step would show as a scale of 1.4.
        clock.advanceBy(0.9);
        QVERIFY(!timeline.showCommand());
        QVERIFY(!timeline.showMP4Icon());
        QCOMPARE(timeline.quillMoorScale(), 1.0);
        clock.advanceBy(0.2);
        QVERIFY(timeline.showCommand());
        QCOMPARE_TIME(clock.now() - start, 1.1);
    }

    void aSecondStartOnlyScrollsAndAReplayRunsAgain()
    {
        // The delay is 0.5 + 1.5 = 2.0 s and the untagged path completes 4.75 s later, at 6.75,
        // within the 10 s advanced below.
        writeDelayFile(R"({"wavDuration": 0.5})");
        FakeDemoScheduler clock;
        CommandDemoTimeline timeline(QStringLiteral("clip-of-venue"), QStringLiteral("A/b.mp4"), &clock);
        int scrolls = 0;
        timeline.setScrollToSection([&scrolls] { ++scrolls; });
        timeline.loadAnimationDelay(QStringLiteral("en-US"));
        timeline.handlePlaybackStarted();
        const int scheduled = clock.pending();
        timeline.handlePlaybackStarted();
        QCOMPARE(scrolls, 2);
        QCOMPARE(clock.pending(), scheduled);

        clock.advanceBy(10);
        QCOMPARE(timeline.currentPhase(), Phase::complete);
        // A replay: the player sends stopped, then started.
        timeline.resetAnimations();
        // The reset makes this a first start again: it scrolls once more and queues a full run.
        timeline.handlePlaybackStarted();
        QCOMPARE(scrolls, 3);
        QCOMPARE(timeline.currentPhase(), Phase::initial);
        clock.advanceBy(10);
        QCOMPARE(timeline.currentPhase(), Phase::complete);
        QVERIFY(timeline.showCommand());
    }

    // clang-format off
    void iconCentre_data()
    {
        QTest::addColumn<double>("p");
        // Decides the leg where p alone cannot: 0.5 is both the end of the first leg and the start
        // of the second.
        QTest::addColumn<int>("phase");
        QTest::addColumn<QPointF>("centre");
        // V ends at x 40, A spans 200..232 with its middle at y 30, P starts at 400.
        QTest::newRow("first leg, start") << 0.0 << int(Phase::initial) << QPointF(48, 30);
        // The leg runs from 48 (40 + 8) to 184 (200 - 16), so halfway is 116; the lift of 20 gives
        // y 30 - 20 = 10.
        QTest::newRow("first leg, quarter: halfway and 20 up") << 0.25 << int(Phase::processing) << QPointF(116, 10);
        QTest::newRow("first leg, end") << 0.5 << int(Phase::processing) << QPointF(184, 30);
        QTest::newRow("second leg, start") << 0.5 << int(Phase::secondTransit) << QPointF(237, 30);
        QTest::newRow("second leg, end") << 1.0 << int(Phase::complete) << QPointF(392, 30);
    }
    // clang-format on

    void iconCentre()
    {
        QFETCH(double, p);
        QFETCH(int, phase);
        QFETCH(QPointF, centre);
        const QRectF video(16, 18, 24, 24);
        const QRectF application(200, 14, 32, 32);
        const QRectF pathControl(400, 19, 150, 22);
        const QPointF at = AnimatedPathGeometry::iconCentre(video, application, pathControl, p, Phase(phase));
        QVERIFY2(qAbs(at.x() - centre.x()) < 1e-9 && qAbs(at.y() - centre.y()) < 1e-9,
                 qPrintable(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y())));
    }

    // clang-format off
    void badgeColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ThemeColor>("colour");
        QTest::newRow("Red") << "Red" << ThemeColor::red;
        QTest::newRow("RED") << "RED" << ThemeColor::red;
        QTest::newRow("red") << "red" << ThemeColor::red;
        QTest::newRow("pink") << "pink" << ThemeColor::pink;
        QTest::newRow("teal") << "teal" << ThemeColor::gray;
    }
    // clang-format on

    void badgeColours()
    {
        QFETCH(QString, name);
        QFETCH(ThemeColor, colour);
        QCOMPARE(TagIndicator::badgeColor(name), colour);
    }

    void arcsAndBadgePulse()
    {
        QCOMPARE(AnimatedPathGeometry::arcSize(false), QSizeF(120, 2));
        QCOMPARE(AnimatedPathGeometry::arcSize(true), QSizeF(120, 40));
        const QPainterPath arc = PathSegment::curve(QRectF(0, 0, 120, 40));
        QCOMPARE(arc.pointAtPercent(0), QPointF(0, 20));
        QCOMPARE(arc.pointAtPercent(1), QPointF(120, 20));
        QVERIFY(qAbs(arc.pointAtPercent(0.5).y() - 12.5) < 0.01); // 7.5 above the middle
        // Qt counts dashes in pen widths: at width 2 this draws 5 units and leaves a gap of 3.
        QCOMPARE(PathSegment::pen(Qt::black).dashPattern(), (QList<qreal>{2.5, 1.5}));
        QCOMPARE(PathSegment::pen(Qt::black).widthF(), 2.0);

        // One pulse lasts 0.6 s, from 1.0 up to 1.3 at 0.3 s and back.
        QCOMPARE(TagIndicator::pulseScale(0), 1.0);
        QVERIFY(qAbs(TagIndicator::pulseScale(0.3) - 1.3) < 1e-6);
        QVERIFY(qAbs(TagIndicator::pulseScale(0.6) - 1.0) < 1e-6);
        QVERIFY(qAbs(TagIndicator::pulseScale(0.9) - 1.3) < 1e-6);
        // A third pulse would peak here, at 1.2 + 0.3 s; a scale of 1.0 shows that the pulsing has
        // stopped by now.
        QCOMPARE(TagIndicator::pulseScale(1.5), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestCommandDemoTimeline)
#include "test_commanddemotimeline.moc"
