// The hover-scrub thumbnail as a widget on generated clips: the spinner, the
// posters of a landscape and a rotated clip (upright, inside 300 × 300), a
// frame in mid-pass under the pointer and the poster back when it leaves,
// hide and show, and a widget destroyed while a frame decodes.

#include "ScreenshotSupport.h"
#include "ScrubFakes.h"
#include "TestSupport.h"

#include "categorization/ThumbnailCache.h"
#include "ui/controls/HoverScrubThumbnail.h"

#include <QApplication>
#include <QEnterEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

// Blocks until the tool has finished, for at most 120 s. A failure ends the whole test program
// through qFatal, so a test never starts with a clip missing.
void ffmpeg(const QStringList &args)
{
    QProcess p;
    // "-y" overwrites without asking, so the process never waits for an answer on its input;
    // "-loglevel error" keeps the error stream to what the message below prints.
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("ffmpeg failed: %s", p.readAllStandardError().constData());
}

// The events go straight to the widget, so no real pointer is needed offscreen. sendEvent()
// returns after the handlers have run, which lets callers check the hover state on the next line.
void hover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), widget->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// A pixel of the drawn widget is gray placeholder or spinner ink rather than
// picture: the grab has no bright test-card colour there.
bool showsPicture(QWidget *widget)
{
    // The image is in device pixels and so are its width and height, so the sampled pixel is the
    // centre at any screen scale.
    const QImage shot = widget->grab().toImage();
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    // Gray has saturation 0 and pure red 255. A picture therefore counts as shown when its centre
    // is clearly coloured, so clips and fakes need colour there.
    return centre.saturation() > 60;
}

} // namespace

// The clips are encoded once for the whole class, while the cache and the durations are new for
// each test, so no test finds a poster that an earlier one left behind.
class TestHoverScrubThumbnail : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_landscape; // 1280 × 720, 10 s, a key frame each second
    QString m_rotated;   // 640 × 360 shown turned a quarter
    QString m_long;      // 1280 × 720, one key frame: every frame is slow to reach
    // The services carry this as a plain pointer, so it has to outlive the widgets of a test and
    // the pool work they started.
    std::unique_ptr<ThumbnailCache> m_cache;
    std::shared_ptr<VideoDurations> m_durations;

    // Fills in the cache, the durations and the delay between frames; the other services keep
    // their defaults unless a test sets them on the returned copy.
    HoverScrubServices realServices(std::chrono::milliseconds delay = std::chrono::milliseconds(250))
    {
        HoverScrubServices s;
        s.cache = m_cache.get();
        s.durations = m_durations;
        s.frameDelay = delay;
        return s;
    }

    // Waits for the global pool to become idle first and runs the event loop afterwards, because a
    // finished task may have left a queued result. Several rounds are run since handling one event
    // can post another.
    void waitForQuiet()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 30000);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        m_landscape = m_dir.filePath(QStringLiteral("landscape.mp4"));
        // 30 frames a second with "-g 30" puts key frames at most one second apart, so any moment
        // of the clip is reached quickly.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10", "-c:v", "libx264", "-preset",
                "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", m_landscape});
        const QString sideways = m_dir.filePath(QStringLiteral("sideways.mp4"));
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=10:duration=3", "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", sideways});
        m_rotated = m_dir.filePath(QStringLiteral("rotated.mp4"));
        // The stream is copied, not encoded again: the stored frames stay 640 × 360 and the
        // metadata alone asks for the quarter turn. A poster that ignored it would come out
        // landscape.
        ffmpeg({"-i", sideways, "-c", "copy", "-metadata:s:v:0", "rotate=90", m_rotated});
        m_long = m_dir.filePath(QStringLiteral("long.mp4"));
        // 12 s at 30 frames a second are 360 frames, fewer than the "-g" limit of 1000, so the
        // limit never forces a second key frame and a late frame means decoding from the start.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=12", "-c:v", "libx264", "-preset",
                "ultrafast", "-g", "1000", "-pix_fmt", "yuv420p", m_long});
    }

    void init()
    {
        m_cache = std::make_unique<ThumbnailCache>();
        m_durations = std::make_shared<VideoDurations>();
    }

    void cleanup()
    {
        // Must come before the reset: work still in the pool may hold the plain cache pointer.
        waitForQuiet();
        m_cache.reset();
    }

    void spinnerUntilThePosterComes()
    {
        // The fake keeps the request until the test answers it, so the spinner stays for as long
        // as the checks need.
        auto service = std::make_shared<ScrubFakes::Service>();
        HoverScrubServices s = realServices();
        s.thumbnails = service;
        HoverScrubThumbnail thumbnail(QUrl::fromLocalFile(m_landscape), s);
        QCOMPARE(thumbnail.sizeHint(), QSize(300, 300));
        thumbnail.resize(300, 300);
        thumbnail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&thumbnail));
        QVERIFY(!thumbnail.model()->displayedImage());
        QVERIFY(!showsPicture(&thumbnail));
        TestSupport::saveScreenshot(&thumbnail, QStringLiteral("hoverscrub-spinner"));
        QCOMPARE(service->requests.size(), 1);
        // 600 × 720 / 1280 is 337.5, rounded to 338: the size a 1280 × 720 clip has with its long
        // side at 600. Solid red passes the colour check at the centre.
        service->requests.first().reply.answer({ScrubFakes::picture(Qt::red, QSize(600, 338)), std::nullopt});
        QTRY_VERIFY(thumbnail.model()->displayedImage().has_value());
        QTRY_VERIFY(showsPicture(&thumbnail));
    }

    // clang-format off
    void postersAreUprightInsideTheSquare_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QSize>("poster");
        QTest::addColumn<QSize>("drawn");
        // The 600 × 338 poster halves to 300 × 169 in the square; the rotated clip gives the same
        // numbers with width and height swapped.
        QTest::newRow("landscape") << QStringLiteral("landscape") << QSize(600, 338) << QSize(300, 169);
        QTest::newRow("rotated") << QStringLiteral("rotated") << QSize(338, 600) << QSize(169, 300);
    }
    // clang-format on

    void postersAreUprightInsideTheSquare()
    {
        QFETCH(QString, clip);
        QFETCH(QSize, poster);
        QFETCH(QSize, drawn);
        HoverScrubServices s = realServices();
        // A fixed scale keeps the expected poster size independent of the screen the test runs on.
        s.screenScale = [] { return std::optional<qreal>(1.0); };
        HoverScrubThumbnail thumbnail(QUrl::fromLocalFile(clip == QLatin1String("landscape") ? m_landscape : m_rotated),
                                      s);
        thumbnail.resize(300, 300);
        thumbnail.show();
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail.model()->displayedImage().has_value(), 20000);
        QCOMPARE(thumbnail.model()->posterImage()->size(), poster);
        const QRectF rect = HoverScrubThumbnail::imageRect(poster, thumbnail.size());
        QCOMPARE(rect.size().toSize(), drawn);
        // The size alone would also match a picture placed partly outside, so the position is
        // checked as well.
        QVERIFY(QRectF(0, 0, 300, 300).contains(rect));
        TestSupport::saveScreenshot(&thumbnail, QStringLiteral("hoverscrub-poster-") + clip);
    }

    void scrubsUnderThePointerAndShowsThePosterWhenItLeaves()
    {
        HoverScrubThumbnail thumbnail(QUrl::fromLocalFile(m_landscape), realServices());
        thumbnail.resize(300, 300);
        thumbnail.show();
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail.model()->posterImage().has_value(), 20000);
        // The pointer enters after both poster and duration have arrived, so the pass starts from
        // a known state.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail.model()->videoDuration().has_value(), 20000);
        QCOMPARE(*thumbnail.model()->videoDuration(), 10.0);
        const QImage poster = *thumbnail.model()->posterImage();

        hover(&thumbnail, true);
        QVERIFY(thumbnail.model()->isHovering());
        // The third frame of the pass (0.667 s) is another picture than the poster.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail.model()->currentImage() && *thumbnail.model()->currentImage() != poster
                                     && thumbnail.model()->isPausing(),
                                 20000);
        QTest::qWait(300); // the frame is painted before the picture
        TestSupport::saveScreenshot(&thumbnail, QStringLiteral("hoverscrub-mid-pass"));

        hover(&thumbnail, false);
        // Checked without waiting: the leave event itself must bring the poster back.
        QCOMPARE(*thumbnail.model()->displayedImage(), poster);
        QVERIFY(!thumbnail.model()->isScrubbing());
        // Longer than the default frame delay of 250 ms, so a step left over from the pass would
        // show by now.
        QTest::qWait(400); // the pass does not come back
        QCOMPARE(*thumbnail.model()->displayedImage(), poster);
    }

    void hidingDropsTheGeneratorAndShowingBuildsOne()
    {
        HoverScrubThumbnail thumbnail(QUrl::fromLocalFile(m_landscape), realServices());
        thumbnail.show();
        QVERIFY(thumbnail.model()->hasImageGenerator());
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail.model()->posterImage().has_value(), 20000);
        thumbnail.hide();
        QVERIFY(!thumbnail.model()->hasImageGenerator());
        thumbnail.show();
        QVERIFY(thumbnail.model()->hasImageGenerator());
        // No event loop runs between show() and this check, so a poster that had to be decoded
        // again would be too late.
        QVERIFY(thumbnail.model()->displayedImage().has_value()); // from the cache at once
    }

    void destroyedWhileAFrameDecodes()
    {
        // With no delay between frames the next one is requested as soon as the last is shown, and
        // the unique_ptr lets the test choose the moment of destruction.
        auto thumbnail = std::make_unique<HoverScrubThumbnail>(QUrl::fromLocalFile(m_long),
                                                               realServices(std::chrono::milliseconds(0)));
        thumbnail->show();
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->model()->posterImage().has_value(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->model()->videoDuration().has_value(), 20000);
        hover(thumbnail.get(), true);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->model()->currentImage()
                                     && *thumbnail->model()->currentImage() != *thumbnail->model()->posterImage(),
                                 20000);
        // Frames of this clip take a while to reach: the next one is decoding now.
        thumbnail.reset();
        // Lets the decode end and its result be delivered while the widget is already gone, so a
        // late access to it would fail in this test and not in a later one.
        waitForQuiet();
    }
};

QTEST_MAIN(TestHoverScrubThumbnail)
#include "test_hoverscrubthumbnail.moc"
