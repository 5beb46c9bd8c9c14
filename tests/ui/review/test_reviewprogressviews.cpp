// The review sheet's progress panel and the agent's thinking caption as
// widgets (offscreen).

#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "ui/review/AgentThinkingLabel.h"
#include "ui/review/CategorizationProgressView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

// Checks two widgets in real, shown windows: a thinking caption that swaps messages on a timer,
// and a progress panel that turns a flow state into a bar, labels and, while categorizing, such a
// caption. Small builders make the states, and Panel puts a view in an exposed window, since
// visibility and timers depend on being shown. The caption tests come first and cover the message
// list, the draw and the timer. The panel tests then compare labels and bar with expected values,
// switch states on a live view and reload its texts. Timings are cut to milliseconds so that timer
// effects show up within a test.
Q_DECLARE_METATYPE(CategorizationFlowState)

namespace {

// The stage comes before the name here, but the struct is filled with the name third and the stage
// last.
CategorizationFlowState transcribing(qint64 index, qint64 total, TranscriptionStage stage, const QString &name)
{
    return CategorizationFlowState::transcribing(TranscriptionProgress{index, total, name, stage});
}

// Leaving out both paths gives an apply state with nothing to name yet, which the tests use where
// only the numbers matter.
CategorizationFlowState applying(qint64 index, qint64 total, const QString &source = QString(),
                                 const QString &target = QString())
{
    return CategorizationFlowState::applying(ApplyProgress{index, total, source, target});
}

// The panel as the sheet shows it: on the window background, in a window.
struct Panel
{
    // Declared before the window so that it is destroyed after it: the view is built on these
    // texts and dies with the window, its parent.
    LocalizationManager texts;
    QWidget window;
    CategorizationProgressView *view;

    // The interval is the caption's time between messages. At the default of 10 s no message is
    // due during a short test; a test that waits for a change passes a shorter one.
    explicit Panel(const CategorizationFlowState &state, std::chrono::milliseconds interval = 10s)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CategorizationProgressView(state, texts, &window, interval);
        layout->addWidget(view);
        // The width is fixed at 560 so that long paths have to be shortened; the height follows
        // the layout's hint.
        window.resize(560, window.sizeHint().height());
        window.show();
        // A failed check leaves only this constructor: the failure is recorded, but the calling
        // test function goes on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs panel() once for each
// row that panel_data() adds.
class TestReviewProgressViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LocalizationManager::shared(); }

    // The fixed list: 57 distinct texts, quotation marks as part of the text.
    void captionMessages()
    {
        const QStringList &messages = AgentThinkingLabel::messages();
        QCOMPARE(messages.size(), 57);
        // A set drops duplicates, so an equal size proves the texts distinct.
        QCOMPARE(QSet<QString>(messages.cbegin(), messages.cend()).size(), 57);
        QCOMPARE(messages.first(), QStringLiteral("Deep in thought..."));
        // Comparing by index pins the order of the list as well as its wording.
        QCOMPARE(messages[36], QStringLiteral("Drafting your unofficial director's cut..."));
        QCOMPARE(messages[48], QStringLiteral("Whispering \"enhance\" to each frame..."));
        QCOMPARE(messages[50], QStringLiteral("Applying Occam's razor, gently..."));
        QCOMPARE(messages[53], QStringLiteral("Whispering, \"What does it mean?\"..."));
        QCOMPARE(messages.last(), QStringLiteral("Debating genre with the database..."));
        for (const QString &m : messages)
            QVERIFY2(m.endsWith(QStringLiteral("...")) && !m.endsWith(QStringLiteral("....")), qPrintable(m));
    }

    // Every message comes up over many draws, each about equally often.
    void captionDrawsEveryMessage()
    {
        // The fixed seed repeats the same draws on each run, so the bounds below cannot fail by
        // chance now and then.
        QRandomGenerator generator(26);
        QHash<QString, int> counts;
        // 57 messages times 400 gives 22800 draws, so each message is expected about 400 times.
        const int draws = 57 * 400;
        for (int i = 0; i < draws; ++i)
            ++counts[AgentThinkingLabel::drawMessage(generator)];
        // A message that is never drawn has no entry, so the loop below could not notice it; the
        // count has to.
        QCOMPARE(counts.size(), 57);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            QVERIFY2(AgentThinkingLabel::messages().contains(it.key()), qPrintable(it.key()));
            // An even draw spreads by about 20 around 400, so a band of 100 either way is wide for
            // chance yet narrow enough to catch a skewed draw.
            QVERIFY2(it.value() > 300 && it.value() < 500, qPrintable(it.key() + QString::number(it.value())));
        }
    }

    // A listed message from the start; changes only while shown; no timer
    // once hidden.
    void captionChangesWhileShown()
    {
        QWidget window;
        auto *caption = new AgentThinkingLabel(&window, 20ms);
        QVERIFY(AgentThinkingLabel::messages().contains(caption->currentMessage()));
        QVERIFY(!caption->isTimerRunning());
        // Attached before the window is shown, so that no change is missed.
        QSignalSpy drawn(caption, &AgentThinkingLabel::messageDrawn);

        window.show();
        QVERIFY(caption->isTimerRunning());
        QTRY_VERIFY(drawn.size() >= 3);
        for (const QList<QVariant> &args : drawn)
            QVERIFY(AgentThinkingLabel::messages().contains(args[0].toString()));
        // No event loop runs between the wait and this line, so no further message can come in
        // between.
        QCOMPARE(caption->currentMessage(), drawn.last()[0].toString());

        window.hide();
        QVERIFY(!caption->isTimerRunning());
        const qsizetype seen = drawn.size();
        // Five intervals of 20 ms: a timer still running would add several messages and break the
        // limit of one.
        QTest::qWait(100); // nothing follows but a change handed over already (the caption turns faster)
        QVERIFY(drawn.size() <= seen + 1); // at most a change already handed over
        const qsizetype after = drawn.size();
        QTest::qWait(100); // nothing follows: a hidden caption's timer stays stopped
        QCOMPARE(drawn.size(), after);
    }

    // Deleted right after its timer fired: the change already handed to the
    // event loop falls on nothing.
    void captionDeletedWhileItsTimerRuns()
    {
        // It has no parent, so the test owns it; the slot below deletes it.
        auto *caption = new AgentThinkingLabel(nullptr, 5ms);
        caption->show();
        QTimer *timer = caption->findChild<QTimer *>();
        QVERIFY(timer);
        bool deleted = false;
        // Slots run in the order they were connected, so this one follows any that the caption
        // connected to its timer earlier. Deleting the caption also deletes the timer, its child,
        // in the middle of the timer's own signal; the flag is therefore set first.
        QObject::connect(timer, &QTimer::timeout, timer, [caption, &deleted] {
            deleted = true;
            delete caption;
        });
        QTRY_VERIFY(deleted);
        QTest::qWait(30); // the handed-over change falls on nothing
    }

    // clang-format off
    void panel_data()
    {
        // A column type has to be known to the meta-type system, hence the declaration at the top.
        QTest::addColumn<CategorizationFlowState>("state");
        QTest::addColumn<int>("barValue");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("screenshot");

        using Stage = TranscriptionStage;
        // The expected percents fit (index - 1 + the stage's share) / total. With a share of 0.2
        // for this stage, (2 - 1 + 0.2) / 4 = 30%.
        QTest::newRow("transcribing")
            << transcribing(2, 4, Stage::extractingAudio, QStringLiteral("2024-06-01 Beach walk.mp4")) << 30 << "30%"
            << "2 / 4" << "progress-transcribing";
        // Copying counts whole files: 2 / 5 = 40%. Both paths are too long for the panel, which
        // makes the detail label shorten them.
        QTest::newRow("applying")
            << applying(2, 5,
                        QStringLiteral("/home/ada/Videos/Phone backups/2024/June/A weekend at the coast with the "
                                       "family/2024-06-01 Beach walk with the dogs and the kids.mp4"),
                        QStringLiteral("Travel/Holidays/2024 Summer at the coast/Beach days/240601_150409_Beach walk "
                                       "with the dogs.mp4"))
            << 40 << "40%" << "2 / 5" << "progress-applying";
        // An empty count in a row means that the count label must be hidden.
        QTest::newRow("empty") << CategorizationFlowState::preview() << 0 << "0%" << QString() << "progress-empty";
        // The bar holds its value inside its range; the labels keep the fraction.
        QTest::newRow("past the total") << transcribing(6, 4, Stage::transcribingEntireVideo, QStringLiteral("x.mp4"))
                                        << 100 << "145%" << "6 / 4" << QString();
        // Index 0 lies before the first video: (0 - 1 + 0) / 4 = -25%, while the bar stops at 0.
        QTest::newRow("before the start") << transcribing(0, 4, Stage::initializingTranscriptionSystem,
                                                          QStringLiteral("x.mp4"))
                                          << 0 << "-25%" << "0 / 4" << QString();
        // Unlike transcribing, copying limits the labels too: 5 of 4 reads "4 / 4" and 100%.
        QTest::newRow("applying past the total") << applying(5, 4) << 100 << "100%" << "4 / 4" << QString();
    }
    // clang-format on

    void panel()
    {
        QFETCH(CategorizationFlowState, state);
        QFETCH(int, barValue);
        QFETCH(QString, percent);
        QFETCH(QString, count);
        QFETCH(QString, screenshot);

        Panel p(state);
        CategorizationProgressView *v = p.view;
        QVERIFY(v->width() >= 500 && v->width() <= 600);
        QCOMPARE(v->progressBar()->minimum(), 0);
        QCOMPARE(v->progressBar()->maximum(), CategorizationProgressView::kBarMaximum);
        QCOMPARE(v->progressBar()->value(), barValue);
        QCOMPARE(v->percentLabel()->text(), percent);
        QVERIFY(v->percentLabel()->isVisible());
        // isVisible() is true only if the parents are shown as well, which is why the panel sits
        // in an exposed window.
        QCOMPARE(v->countLabel()->isVisible(), !count.isEmpty());
        if (!count.isEmpty())
            QCOMPARE(v->countLabel()->text(), count);
        QCOMPARE(v->titleLabel()->text(), v->presentation().title);
        QCOMPARE(v->progressBar()->accessibleName(), v->presentation().accessibleName);
        QCOMPARE(v->thinkingCaption(), nullptr);
        // At most two lines, the start and the end of a long path kept.
        const QString detail = v->detailLabel()->text();
        QVERIFY2(detail.count(u'\n') <= 1, qPrintable(detail));
        // Only the row with a target path gets these checks; the other states have no long path to
        // shorten.
        if (state.applyProgress() && !state.applyProgress()->targetPath.isEmpty()) {
            QVERIFY2(detail.contains(QStringLiteral("…")), qPrintable(detail));
            QVERIFY2(detail.endsWith(QStringLiteral("with the dogs.mp4")), qPrintable(detail));
            QVERIFY2(detail.startsWith(QStringLiteral("Copying /home/ada")), qPrintable(detail));
        }
        // Rows that only test limits leave the name empty and save no picture.
        if (!screenshot.isEmpty())
            QVERIFY(QFile::exists(TestSupport::saveScreenshot(&p.window, screenshot)));
    }

    // While the agent categorizes: a running bar, no percent or count, the
    // caption with its timer; leaving the state ends both.
    void panelWhileCategorizing()
    {
        Panel p(CategorizationFlowState::categorizing(), 20ms);
        CategorizationProgressView *v = p.view;
        // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
        // value.
        QCOMPARE(v->progressBar()->maximum(), 0);
        QVERIFY(!v->percentLabel()->isVisible());
        QVERIFY(!v->countLabel()->isVisible());
        QVERIFY(!v->detailLabel()->isVisible());
        QVERIFY(v->titleLabel()->text().contains(QStringLiteral("Zuli")));
        QCOMPARE(v->progressBar()->accessibleName(), QStringLiteral("Categorization in progress"));
        // A QPointer turns null when its object is deleted, which the check after the state change
        // relies on.
        QPointer<AgentThinkingLabel> caption = v->thinkingCaption();
        QVERIFY(caption);
        QVERIFY(caption->isVisible());
        QVERIFY(caption->isTimerRunning());
        QVERIFY(TestSupport::saveScreenshot(&p.window, QStringLiteral("progress-categorizing")).size() > 0);
        QSignalSpy drawn(caption.data(), &AgentThinkingLabel::messageDrawn);
        QTRY_VERIFY(!drawn.isEmpty());

        v->setFlowState(applying(1, 3));
        // Checked without returning to the event loop, so the caption must be deleted within
        // setFlowState(); a deferred deletion would fail here.
        QVERIFY(!caption);
        QCOMPARE(v->thinkingCaption(), nullptr);
        QVERIFY(v->detailLabel()->isVisible());
        QCOMPARE(v->progressBar()->maximum(), CategorizationProgressView::kBarMaximum);
        // 1 / 3 is 33.3%, which the bar holds as 33.
        QCOMPARE(v->progressBar()->value(), 33);
        // Three of the old caption's 20 ms intervals, enough for a leftover change to be
        // delivered.
        QTest::qWait(60); // a change the old caption handed over falls on nothing

        // Back into it: a fresh caption with a timer of its own.
        v->setFlowState(CategorizationFlowState::categorizing());
        QVERIFY(v->thinkingCaption() && v->thinkingCaption()->isTimerRunning());
    }

    // The texts follow the language table when it is loaded again.
    void panelFollowsTheLanguage()
    {
        QTemporaryDir root;
        TestSupport::writeFile(root.filePath(QStringLiteral("en-US/strings.json")),
                               R"({"copy_videos_progress.title": "Copying"})");
        NotificationCenter center;
        LocalizationManager localization(root.path(), &center);
        CategorizationProgressView view(applying(1, 2), localization);
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Copying"));
        TestSupport::writeFile(root.filePath(QStringLiteral("en-US/strings.json")),
                               R"({"copy_videos_progress.title": "Copying your videos"})");
        // Nothing is called on the view itself: it has to take the new title from its manager.
        localization.reloadTables();
        localization.setLocale(QStringLiteral("en-US"));
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Copying your videos"));
        // No table at all: the key itself.
        QTemporaryDir empty;
        LocalizationManager none(empty.path(), &center);
        CategorizationProgressView bare(applying(1, 2), none);
        QCOMPARE(bare.titleLabel()->text(), QStringLiteral("copy_videos_progress.title"));
        // No source path was given, so the detail line falls back to the text for preparing, here
        // shown as its key.
        QCOMPARE(bare.detailLabel()->text(), QStringLiteral("copy_videos_progress.preparing"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestReviewProgressViews)
#include "test_reviewprogressviews.moc"
