// The hover-scrub rules over a scripted thumbnail service and frame
// generator: one poster load per file, the fallback frame, what is cached and
// what is retried, when hovering scrubs, the order and pauses of a pass, and
// what leaving, hovering again and going away do to it; and the FFmpeg
// generator's pictures, made ahead during a pass, against fresh grabs.

#include "ScrubFakes.h"
#include "TestSupport.h"

#include "categorization/ThumbnailCache.h"
#include "controls/HoverScrubModel.h"
#include "controls/ScrubMedia.h"
#include "media/VideoFrameGrabber.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace ScrubFakes;

namespace {

const QUrl kClip = QUrl::fromLocalFile(QStringLiteral("/videos/clip.mp4"));

// Keeps the lines with one of two prefixes, in order and with duplicates, because the tests
// compare exact counts. Lines that other code writes to the shared log would otherwise get in the
// way.
QStringList thumbnailLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("[HoverScrubThumbnail]")) || line.startsWith(QLatin1String("Failed to")))
            out << line;
    }
    return out;
}

// Handling one event can post another, for example a reply that leads to the next frame request,
// so one round of processEvents may not be enough. Five rounds cover the short chains these tests
// cause. It does not wait for worker threads or for timers that are not yet due; checks on those
// use the QTRY macros.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Each test plays the world outside the model: the fakes record what is asked of them and hold it
// until the test answers, so the test decides which of poster, duration and frame arrives first,
// late or not at all. init() makes new fakes, services() bundles them for a model, and cleanup()
// answers what is still open. Checks made straight after a call pin down what happens
// synchronously; those after settle() or a QTRY macro allow for queued or threaded work.
class TestHoverScrubModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<ThumbnailCache> m_cache;
    // Shared by the models of one test, which is how a second model finds a duration the first one
    // read. A pending read holds a reference as well, so the object can outlive this member.
    std::shared_ptr<VideoDurations> m_durations;
    std::shared_ptr<Service> m_service;
    std::shared_ptr<Source> m_source;

    HoverScrubServices services(std::chrono::milliseconds delay = std::chrono::milliseconds(250))
    {
        HoverScrubServices s;
        // The cache is lent as a raw pointer and stays owned by the fixture, so it has to outlive
        // the models and open replies that use it.
        s.cache = m_cache.get();
        s.durations = m_durations;
        s.thumbnails = m_service;
        s.frames = m_source;
        s.frameDelay = delay;
        // A fixed scale keeps the tests independent of the machine's screens. An empty optional
        // stands for no screen, which noScreenAsksForTwiceTheSize() uses.
        s.screenScale = [] { return std::optional<qreal>(1.0); };
        return s;
    }

    // Answered requests stay in the list, so a non-empty list proves nothing. In
    // aReplacedFileIsMeasuredAgain() the first request is already answered while the test waits
    // for the second.
    bool durationAsked() const
    {
        return std::any_of(m_source->durationRequests.cbegin(), m_source->durationRequests.cend(),
                           [](const auto &r) { return !r.answered(); });
    }

    // The duration is asked for once the file's identity has been read off
    // the GUI thread: waits for the question, then answers it.
    void answerDurations(Source::DurationReply reply)
    {
        QTRY_VERIFY(durationAsked());
        m_source->answerDurations(reply);
        settle();
    }

    // A model that has appeared, with its poster (red) and a duration.
    std::unique_ptr<HoverScrubModel> readyModel(double duration, std::chrono::milliseconds delay)
    {
        auto model = std::make_unique<HoverScrubModel>(kClip, services(delay));
        model->appear();
        // Relies on appear() having placed the poster request before it returned; with an empty
        // list last() would not be valid. The red poster lets later checks tell it from the
        // frames, which use other colours.
        m_service->requests.last().reply.answer({picture(Qt::red), std::nullopt});
        answerDurations({duration, std::nullopt});
        settle();
        return model;
    }

private slots:
    void init()
    {
        m_cache = std::make_unique<ThumbnailCache>();
        m_durations = std::make_shared<VideoDurations>();
        m_service = std::make_shared<Service>();
        m_source = std::make_shared<Source>();
    }

    void cleanup()
    {
        // Nothing is left waiting when a test ends.
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        // Finished worker threads deliver through the event loop, which can add requests. They
        // have to be in the lists before the loops below go through them.
        settle();
        for (auto &r : m_service->requests)
            r.reply.answer({});
        for (const auto &g : m_source->generators) {
            for (auto &r : g->requests)
                r.reply.answer({});
        }
        m_source->answerDurations({1.0, std::nullopt});
        settle();
        // The cache goes last, since the replies answered above may still write to it through the
        // raw pointer from services().
        m_cache.reset();
    }

    // Frame i of 30 lies at i * duration / 30, put on a grid of 1/600 s. For 10 s that is i * 200
    // / 600: 200/600 for frame 1 and 5800/600 for frame 29, one step before the end. A duration of
    // zero or less gives an empty list, so there is nothing to scrub through.
    void frameTimes()
    {
        QCOMPARE(HoverScrubModel::scrubFrameTimes(0), QList<double>());
        QCOMPARE(HoverScrubModel::scrubFrameTimes(-3), QList<double>());
        QList<double> thirty;
        for (int i = 0; i < 30; ++i)
            thirty << i;
        QCOMPARE(HoverScrubModel::scrubFrameTimes(30), thirty);
        // 10 / 30 is not a multiple of 1/600: each time is rounded to it.
        const QList<double> ten = HoverScrubModel::scrubFrameTimes(10);
        QCOMPARE(ten.size(), 30);
        QCOMPARE(ten.at(1), 200.0 / 600.0);
        QCOMPARE(ten.at(29), 5800.0 / 600.0);
    }

    void twoThumbnailsOfOneFileShareOnePosterLoad()
    {
        // The shared log keeps growing across tests, so a test notes its length first and reads
        // just the lines added since.
        const int mark = TestSupport::sharedLogCount();
        HoverScrubModel first(kClip, services());
        HoverScrubModel second(kClip, services());
        first.appear();
        second.appear();
        settle();
        QCOMPARE(m_service->requests.size(), 1);
        QCOMPARE(m_service->requests.first().size, QSize(600, 600));
        QVERIFY(m_cache->loadingTask(kClip));

        const QImage poster = picture(Qt::blue);
        m_service->requests.first().reply.answer({poster, std::nullopt});
        QTRY_VERIFY(first.displayedImage().has_value() && second.displayedImage().has_value());
        QCOMPARE(*first.posterImage(), poster);
        QCOMPARE(*second.posterImage(), poster);
        QCOMPARE(m_cache->count(), 1);
        QVERIFY(m_cache->loadingTasks().isEmpty());

        const QStringList lines = thumbnailLines(TestSupport::sharedLogMessagesSince(mark));
        QCOMPARE(lines.count(QStringLiteral("[HoverScrubThumbnail] Starting QL thumbnail for clip.mp4")), 1);
        QCOMPARE(lines.count(QStringLiteral("[HoverScrubThumbnail] QL SUCCESS for clip.mp4")), 1);
        QCOMPARE(lines.count(QStringLiteral("[HoverScrubThumbnail] Setting posterImage and currentImage for clip.mp4")),
                 1);
        QCOMPARE(
            lines.count(QStringLiteral("[HoverScrubThumbnail] State updated, posterImage=true, currentImage=true")), 1);
        QCOMPARE(lines.count(QStringLiteral("[HoverScrubThumbnail] onAppear called for clip.mp4")), 2);

        // A third view finds it cached: no request and none of its lines.
        const int cachedMark = TestSupport::sharedLogCount();
        HoverScrubModel third(kClip, services());
        third.appear();
        // Read before any events are processed: a cached poster has to be there when appear()
        // returns, so the view does not start with a spinner.
        QCOMPARE(*third.displayedImage(), poster);
        settle();
        QCOMPARE(m_service->requests.size(), 1);
        const QStringList later = thumbnailLines(TestSupport::sharedLogMessagesSince(cachedMark));
        for (const QString &line : later) {
            QVERIFY2(!line.contains(QLatin1String("QL")) && !line.contains(QLatin1String("Setting posterImage")),
                     qPrintable(line));
        }
    }

    // The service's failure must lead to one request for the frame at 0.0, made through the
    // model's own generator. That frame then counts as the poster in full: it is shown and it goes
    // into the cache, where a later view can find it.
    void posterFallsBackToTheFrameAtZero()
    {
        const int mark = TestSupport::sharedLogCount();
        HoverScrubModel model(kClip, services());
        model.appear();
        m_service->requests.first().reply.answer({std::nullopt, QStringLiteral("no thumbnail")});
        settle();
        auto generator = m_source->generator();
        QCOMPARE(generator->waiting(), QList<double>{0.0});
        const QImage frame = picture(Qt::green);
        generator->answerNext({frame, std::nullopt});
        QTRY_VERIFY(model.posterImage().has_value());
        QCOMPARE(*model.posterImage(), frame);
        QCOMPARE(*m_cache->cachedImage(kClip), frame);
        const QStringList lines = thumbnailLines(TestSupport::sharedLogMessagesSince(mark));
        QVERIFY(lines.contains(QStringLiteral("[HoverScrubThumbnail] QL FAILED for clip.mp4: no thumbnail")));
        QCOMPARE(lines.filter(QStringLiteral("FAILED")).size(), 1);
        QVERIFY(lines.filter(QStringLiteral("returned nil")).isEmpty());
    }

    void bothFailingLeavesTheSpinnerAndTheNextShowRetries()
    {
        const int mark = TestSupport::sharedLogCount();
        HoverScrubModel model(kClip, services());
        model.appear();
        m_service->requests.first().reply.answer({std::nullopt, QStringLiteral("no thumbnail")});
        settle();
        m_source->generator()->answerNext({std::nullopt, QStringLiteral("cannot decode")});
        // A failed load must leave the list too. Were it to stay, the next appear() could join a
        // load that has already ended instead of starting a new one.
        QTRY_VERIFY(m_cache->loadingTasks().isEmpty());
        settle();
        QVERIFY(!model.displayedImage());
        QVERIFY(m_cache->count() == 0);
        const QStringList lines = thumbnailLines(TestSupport::sharedLogMessagesSince(mark));
        QVERIFY(lines.contains(QStringLiteral("[HoverScrubThumbnail] loadTask.value returned nil for clip.mp4")));
        QVERIFY(lines.contains(QStringLiteral("Failed to generate frame at 0.0s: cannot decode")));

        model.disappear();
        model.appear();
        settle();
        QCOMPARE(m_service->requests.size(), 2);
        m_service->requests.last().reply.answer({picture(Qt::cyan), std::nullopt});
        QTRY_VERIFY(model.displayedImage().has_value());
    }

    // Hiding the view drops its generator but not the poster load, which goes on and fills the
    // cache. Showing it again then takes the poster from there, and the request count stays at
    // one.
    void hiddenDuringThePosterLoadStillCachesIt()
    {
        HoverScrubModel model(kClip, services());
        model.appear();
        model.disappear();
        QVERIFY(!model.hasImageGenerator());
        const QImage poster = picture(Qt::magenta);
        m_service->requests.first().reply.answer({poster, std::nullopt});
        QTRY_VERIFY(m_cache->cachedImage(kClip).has_value());
        QVERIFY(m_cache->loadingTasks().isEmpty());

        model.appear();
        QCOMPARE(*model.displayedImage(), poster);
        settle();
        QCOMPARE(m_service->requests.size(), 1);
    }

    // The model is destroyed while its request is open, so the answer must reach the cache without
    // touching the model.
    void aViewGoneDuringTheLoadLeavesTheCacheFilled()
    {
        auto model = std::make_unique<HoverScrubModel>(kClip, services());
        model->appear();
        model.reset();
        m_service->requests.first().reply.answer({picture(Qt::yellow), std::nullopt});
        QTRY_VERIFY(m_cache->cachedImage(kClip).has_value());
    }

    // clang-format off
    void unusableDurationsNeverScrub_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("fails");
        QTest::newRow("zero") << 0.0 << false;
        QTest::newRow("negative") << -4.0 << false;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("failing load") << 0.0 << true;
    }
    // clang-format on

    void unusableDurationsNeverScrub()
    {
        QFETCH(double, seconds);
        QFETCH(bool, fails);
        const int mark = TestSupport::sharedLogCount();
        HoverScrubModel model(kClip, services());
        model.appear();
        answerDurations({seconds, fails ? std::optional(QStringLiteral("unreadable")) : std::nullopt});
        QVERIFY(!model.videoDuration());
        model.setHovering(true);
        settle();
        QVERIFY(m_source->generator()->requests.isEmpty());
        QVERIFY(!model.isScrubbing());
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // Compares against the flag both ways: the line must be there for a failed read and must
        // be missing for a number that is merely unusable.
        QCOMPARE(lines.contains(QStringLiteral("Failed to get video duration: unreadable")), fails);
    }

    void hoveringBeforeTheDurationStartsNothing()
    {
        HoverScrubModel model(kClip, services());
        model.appear();
        model.setHovering(true);
        settle();
        answerDurations({12.0, std::nullopt});
        QCOMPARE(*model.videoDuration(), 12.0);
        // Arriving during the hover starts nothing either.
        QVERIFY(m_source->generator()->requests.isEmpty());
        // A pass starts when hovering begins, so the pointer has to leave and come back before the
        // known duration has an effect.
        model.setHovering(false);
        model.setHovering(true);
        settle();
        QCOMPARE(m_source->generator()->waiting(), QList<double>{0.0});
    }

    void aPreloadedThumbnailScrubsUnderThePointer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(writeFile(path, "first version"));
        const QUrl url = QUrl::fromLocalFile(path);
        // Preloading runs without a model. It must leave both the poster in the cache and the
        // duration in the shared store, keyed by the file's identity, which is what lets the model
        // below scrub without a new request for either.
        preloadThumbnail(url, services());
        QCOMPARE(m_service->requests.size(), 1);
        answerDurations({6.0, std::nullopt});
        m_service->requests.first().reply.answer({picture(Qt::red), std::nullopt});
        QTRY_VERIFY(m_cache->cachedImage(url).has_value());
        QCOMPARE(*m_durations->known(*FileIdentity::of(path)), 6.0);

        // Shown under the pointer: it scrubs at once, while the file's
        // identity is checked again behind it.
        HoverScrubModel model(url, services());
        model.appear();
        model.setHovering(true);
        settle();
        QCOMPARE(m_source->generator()->waiting(), QList<double>{0.0});
        // The identity check has to finish first; otherwise a second duration request could still
        // be on its way when the requests are counted.
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        settle();
        QCOMPARE(*model.videoDuration(), 6.0);
        QCOMPARE(m_source->durationRequests.size(), 1); // read once
        QCOMPARE(m_service->requests.size(), 1);
    }

    // Durations are kept per version of a file: the same file is read once,
    // a file replaced under the same name is read again.
    void aReplacedFileIsMeasuredAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(writeFile(path, "first version"));
        const QUrl url = QUrl::fromLocalFile(path);
        {
            HoverScrubModel first(url, services());
            first.appear();
            answerDurations({6.0, std::nullopt});
            QCOMPARE(*first.videoDuration(), 6.0);
        }
        {
            HoverScrubModel again(url, services());
            again.appear();
            // Holds before any events are handled: the stored duration is used at once and the
            // identity is checked afterwards.
            QCOMPARE(*again.videoDuration(), 6.0);
            // Its look at the file's identity ends before the file is replaced.
            QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
            settle();
            QCOMPARE(*again.videoDuration(), 6.0);
            QCOMPARE(m_source->durationRequests.size(), 1);
        }

        // Another file moved over the name: a new inode, size and time.
        const QString replacement = dir.filePath(QStringLiteral("new.mp4"));
        QVERIFY(writeFile(replacement, "the second, longer version"));
        // rename() replaces an existing target in one step, whereas QFile::rename() refuses to
        // overwrite. The content grows from 13 to 26 bytes, so the sizes differ even if the two
        // times were equal.
        QVERIFY(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()) == 0);
        HoverScrubModel replaced(url, services());
        replaced.appear();
        QCOMPARE(*replaced.videoDuration(), 6.0); // until the file is looked at again
        answerDurations({9.0, std::nullopt});
        QCOMPARE(m_source->durationRequests.size(), 2);
        QCOMPARE(*replaced.videoDuration(), 9.0);
        QCOMPARE(m_durations->size(), 2);
    }

    // clang-format off
    void unusableDurationsAreReadAgain_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("fails");
        QTest::newRow("zero") << 0.0 << false;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("failing load") << 0.0 << true;
    }
    // clang-format on

    void unusableDurationsAreReadAgain()
    {
        QFETCH(double, seconds);
        QFETCH(bool, fails);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(writeFile(path, "being written"));
        const QUrl url = QUrl::fromLocalFile(path);
        {
            HoverScrubModel first(url, services());
            first.appear();
            answerDurations({seconds, fails ? std::optional(QStringLiteral("unreadable")) : std::nullopt});
            QVERIFY(!first.videoDuration());
        }
        QCOMPARE(m_durations->size(), 0);
        // Shown again (the file has finished being written): read again.
        HoverScrubModel second(url, services());
        second.appear();
        answerDurations({4.0, std::nullopt});
        QCOMPARE(m_source->durationRequests.size(), 2);
        QCOMPARE(*second.videoDuration(), 4.0);
    }

    // A read still pending when its view and the durations' owner are gone
    // keeps what it writes to alive.
    void aPendingReadOutlivesItsOwners()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(writeFile(path, "clip"));
        const QUrl url = QUrl::fromLocalFile(path);
        auto model = std::make_unique<HoverScrubModel>(url, services());
        model->appear();
        QTRY_VERIFY(durationAsked());
        // A weak pointer watches the object without keeping it alive, so expired() reports whether
        // someone else still does.
        std::weak_ptr<VideoDurations> durations = m_durations;
        model.reset();
        m_durations.reset();
        QVERIFY(!durations.expired()); // held by the pending read
        m_source->answerDurations({5.0, std::nullopt});
        m_service->requests.first().reply.answer({picture(Qt::red), std::nullopt}); // the poster load holds them too
        QTRY_VERIFY(durations.expired());
        m_durations = std::make_shared<VideoDurations>();
    }

    // The FFmpeg generator makes a pass's next frame while one is shown; every
    // picture it gives is still the one of the time asked for, also when the
    // times stop following the pass's step.
    void theFFmpegGeneratorGivesTheFramesOfTheTimesAsked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("counter.mp4"));
        QProcess ffmpeg;
        // The clip has 40 frames, one each 0.1 s, with a key frame at least every 10 and up to two
        // B-frames in a row, so reaching a given time can need seeking and reordering. The test
        // pattern changes with time, which makes a picture from a neighbouring frame show up as a
        // difference.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=4",
                      "-c:v", "libx264", "-preset", "fast", "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p", path});
        QVERIFY(ffmpeg.waitForFinished(60'000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        // A pass over 4 s steps by 4 / 30 s, or 80/600, while a frame lasts 60/600, so some frames
        // are skipped. The times added after it break the step, and a picture prepared for the
        // expected next time must not be given for them.
        QList<double> times = HoverScrubModel::scrubFrameTimes(4.0);
        times << 1.0 << 1.0 << 0.4 << 2.05 << 3.7; // back, the same again, off the step
        const QSize bounds(120, 120);
        auto generator = makeFFmpegFrameSource()->makeGenerator(QUrl::fromLocalFile(path), bounds);
        for (const double t : times) {
            const FrameOutcome outcome = TestSupport::await(generator->generateFrame(t));
            QVERIFY2(outcome.image.has_value(), qPrintable(outcome.error.value_or(QString())));
            QVERIFY2(*outcome.image == VideoFrameGrabber::grabFrame(path, t, bounds),
                     qPrintable(QStringLiteral("the picture at %1 s differs").arg(t)));
        }
        // A picture made ahead may still be in work on the pool. Dropping the generator and
        // waiting for the pool keeps that work from running on after the directory with the clip
        // is removed.
        generator.reset();
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    }

    void aPassRunsOnceInOrderWithPausesAfterShownFrames()
    {
        const int mark = TestSupport::sharedLogCount();
        // With 30 s the frame times are the whole seconds 0 to 29. The 40 ms pause is long enough
        // to be seen after settle() and short enough to sit through: 27 pauses, as frames 7 and 8
        // fail and frame 29 has no successor, make about 1.1 s.
        auto model = readyModel(30.0, std::chrono::milliseconds(40));
        auto generator = m_source->generator();
        QCOMPARE(m_source->lastSize, QSize(600, 600));
        model->setHovering(true);
        settle();
        QList<double> expected;
        for (int i = 0; i < 30; ++i) {
            expected << i;
            QCOMPARE(generator->waiting(), QList<double>{double(i)});
            if (i == 7 || i == 8) {
                // A failed frame: the next request follows at once, no pause.
                generator->answerNext({std::nullopt, QStringLiteral("bad frame")});
                settle();
                QVERIFY(!model->isPausing());
                continue;
            }
            // Hues run from 0 to 290 in steps of 10, so each frame has its own colour and a wrong
            // or skipped picture is noticed.
            generator->answerNext({picture(QColor::fromHsv(i * 10, 200, 200)), std::nullopt});
            settle();
            QCOMPARE(model->currentImage()->pixel(0, 0), QColor::fromHsv(i * 10, 200, 200).rgb());
            if (i < 29) {
                QVERIFY(model->isPausing());
                QVERIFY(generator->waiting().isEmpty());
                QTRY_VERIFY(!generator->waiting().isEmpty());
            }
        }
        QCOMPARE(generator->requestedTimes(), expected);
        QTRY_VERIFY(!model->isScrubbing());
        settle();
        QCOMPARE(generator->requests.size(), 30); // once, no repetition
        // The last frame stays on show while the pointer remains; the poster comes back on
        // leaving, not at the end of the pass.
        QCOMPARE(model->displayedImage()->pixel(0, 0), QColor::fromHsv(29 * 10, 200, 200).rgb());
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Failed to generate frame at 7.0s: bad frame")));
        QVERIFY(lines.contains(QStringLiteral("Failed to generate frame at 8.0s: bad frame")));
    }

    void leavingEndsThePassAndShowsThePosterAtOnce()
    {
        auto model = readyModel(30.0, std::chrono::milliseconds(10));
        auto generator = m_source->generator();
        generator->answersCancel = false; // its answer arrives after the leave
        model->setHovering(true);
        settle();
        generator->answerNext({picture(Qt::gray), std::nullopt});
        QTRY_COMPARE(generator->waiting(), QList<double>{1.0});

        model->setHovering(false);
        QCOMPARE(generator->cancels, 1);
        // Checked with no events handled since the leave: the poster must return at once and not
        // wait for the cancelled request.
        QCOMPARE(*model->displayedImage(), picture(Qt::red));
        generator->answerNext({picture(Qt::black), std::nullopt});
        settle();
        QTest::qWait(30); // the late answer, were it taken, would show by now
        QCOMPARE(*model->displayedImage(), picture(Qt::red));
        // Frames 0 and 1 were asked for; the late answer must not make the ended pass go on to
        // frame 2.
        QCOMPARE(generator->requests.size(), 2);

        // Hovering again starts from the beginning.
        model->setHovering(true);
        settle();
        QCOMPARE(generator->waiting(), QList<double>{0.0});
    }

    void leavingDuringAPauseEndsIt()
    {
        // An hour cannot run out during the test, so a pause that ends was ended by the leave.
        auto model = readyModel(30.0, std::chrono::hours(1));
        auto generator = m_source->generator();
        model->setHovering(true);
        settle();
        generator->answerNext({picture(Qt::gray), std::nullopt});
        settle();
        QVERIFY(model->isPausing());
        model->setHovering(false);
        QVERIFY(!model->isPausing());
        settle();
        QCOMPARE(generator->requests.size(), 1);
        QCOMPARE(*model->displayedImage(), picture(Qt::red));
    }

    void disappearingDropsTheGeneratorAndAGoneModelDropsLateFrames()
    {
        auto model = readyModel(30.0, std::chrono::hours(1));
        auto generator = m_source->generator();
        model->setHovering(true);
        settle();
        model->disappear();
        QVERIFY(!model->hasImageGenerator());
        QCOMPARE(generator->cancels, 1);
        settle();

        // Appearing again builds a new generator; the pass of a model that is
        // destroyed mid-request ends with it.
        model->appear();
        auto second = m_source->generator();
        QVERIFY(second != generator);
        model->setHovering(true);
        settle();
        // Keeps the second request open past the model's destruction, so that its answer arrives
        // with no model left to take it.
        second->answersCancel = false;
        model.reset();
        second->answerNext({picture(Qt::white), std::nullopt});
        settle();
        QCOMPARE(second->requests.size(), 1);
    }

    void noScreenAsksForTwiceTheSize()
    {
        HoverScrubServices s = services();
        s.screenScale = [] { return std::optional<qreal>(); };
        HoverScrubModel model(kClip, s);
        model.appear();
        QCOMPARE(m_service->requests.first().scale, 2.0);
    }

    void drawnChangesAreLoggedOnce()
    {
        const int mark = TestSupport::sharedLogCount();
        // readyModel() brings in the poster and then the duration. The view changes once, from
        // spinner to image; the duration alters nothing drawn and must not add another line.
        auto model = readyModel(30.0, std::chrono::milliseconds(10));
        const QStringList lines = thumbnailLines(TestSupport::sharedLogMessagesSince(mark));
        QCOMPARE(lines.filter(QStringLiteral("Rendering spinner for clip.mp4")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("Rendering image for clip.mp4, size=64x36")).size(), 1);
        QCOMPARE(
            lines.filter(QStringLiteral("body evaluated for clip.mp4, currentImage=true, posterImage=true")).size(), 1);
        QCOMPARE(
            lines.filter(QStringLiteral("body evaluated for clip.mp4, currentImage=false, posterImage=false")).size(),
            1);
    }
};

QTEST_GUILESS_MAIN(TestHoverScrubModel)
#include "test_hoverscrubmodel.moc"
