// Frames of a file kept open: every picture a session gives equals the one a
// fresh grab gives for the same time, whatever order the times come in;
// cancelling ends a request without a picture and the session goes on; the
// request in flight keeps the session alive; a picture made ahead of its
// request is given only for its own time.

#include "TestSupport.h"

#include "MediaClips.h"
#include "media/VideoFrameGrabber.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <future>
#include <thread>

using namespace VideoFrameGrabber;

namespace {

void ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("ffmpeg failed: %s", p.readAllStandardError().constData());
}

} // namespace

class TestFrameSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;     // 4 s, 10 fps, B-frames, a key frame each second
    QString m_longClip; // 720p, one key frame only: slow to reach its end

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_clip = m_dir.filePath(QStringLiteral("counter.mp4"));
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=4", "-c:v", "libx264", "-preset", "fast",
                "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p", m_clip});
        m_longClip = m_dir.filePath(QStringLiteral("long.mp4"));
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=12", "-c:v", "libx264", "-preset",
                "ultrafast", "-g", "1000", "-pix_fmt", "yuv420p", m_longClip});
    }

    // Each case with one decoder thread (posters) and with the hovered
    // thumbnail's frame threads, whose frames come out later than they go in.
    // clang-format off
    void sameFramesAsFreshGrabs_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<int>("threads");
        for (const int threads : {1, 4}) {
            const QByteArray suffix = threads == 1 ? QByteArray() : QByteArray(", frame threads");
            QTest::newRow("a scrub pass" + suffix) << QList<double>{0, 0.1333, 0.2667, 0.4, 0.5333, 1.0, 1.4, 2.9, 3.05, 3.8667} << threads;
            QTest::newRow("between frames and on them" + suffix) << QList<double>{0.05, 0.1, 0.1, 0.149, 0.95, 1.0, 1.01} << threads;
            QTest::newRow("backwards" + suffix) << QList<double>{3.5, 2.0, 0.3, 0.0, 1.7} << threads;
            QTest::newRow("past the end, then on" + suffix) << QList<double>{3.95, 9.0, 1.0, 12.0} << threads;
            QTest::newRow("before the start" + suffix) << QList<double>{-1.0, 0.0, 2.0, -5.0} << threads;
        }
    }
    // clang-format on

    void sameFramesAsFreshGrabs()
    {
        QFETCH(QList<double>, times);
        QFETCH(int, threads);
        const QSize bounds(120, 120);
        FrameSession session(m_clip, bounds, std::chrono::milliseconds(10'000), threads);
        for (const double t : times) {
            const std::optional<QImage> frame = session.frameAt(t, session.ticket());
            QVERIFY(frame.has_value());
            const QImage fresh = grabFrame(m_clip, t, bounds);
            QCOMPARE(frame->size(), QSize(120, 68));
            QVERIFY2(*frame == fresh, qPrintable(QStringLiteral("the picture at %1 s differs").arg(t)));
        }
    }

    void consecutiveTimesShowDifferentFrames()
    {
        // The counter of the test picture changes every frame: a session that
        // returned a stale frame would repeat one.
        FrameSession session(m_clip, QSize(160, 90));
        QImage previous;
        for (int i = 0; i < 12; ++i) {
            const QImage frame = *session.frameAt(i * 0.1, session.ticket());
            QVERIFY2(frame != previous, qPrintable(QStringLiteral("frame %1 repeats the one before").arg(i)));
            previous = frame;
        }
    }

    void rotatedClipComesUpright()
    {
        FrameSession session(MediaClips::standardClip(QStringLiteral("rotated.mp4")), QSize(600, 600));
        const QImage first = *session.frameAt(0, session.ticket());
        const QImage later = *session.frameAt(0.5, session.ticket());
        QCOMPARE(first.size(), QSize(36, 64));
        QCOMPARE(later.size(), QSize(36, 64));
    }

    void aFailedRequestLeavesTheNextOneToStartAfresh()
    {
        const QString later = m_dir.filePath(QStringLiteral("later.mp4"));
        FrameSession session(later, QSize(100, 100));
        QVERIFY_THROWS_EXCEPTION(std::exception, session.frameAt(0, session.ticket()));
        QVERIFY(QFile::copy(m_clip, later));
        const std::optional<QImage> frame = session.frameAt(1.2, session.ticket());
        QVERIFY(frame.has_value());
        QVERIFY(*frame == grabFrame(m_clip, 1.2, QSize(100, 100)));
    }

    void cancellingEndsTheRequestInFlight()
    {
        const QSize bounds(320, 180);
        QElapsedTimer clock;
        {
            FrameSession session(m_longClip, bounds);
            clock.start();
            QVERIFY(session.frameAt(11.9, session.ticket()).has_value());
        }
        const qint64 full = clock.elapsed();

        FrameSession session(m_longClip, bounds);
        const std::uint64_t ticket = session.ticket();
        auto result = std::async(std::launch::async, [&session, ticket] { return session.frameAt(11.9, ticket); });
        // A tenth of a whole decode in: the cancel comes while the frame is being decoded.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(5, full / 10)));
        clock.restart();
        session.cancelAll();
        const std::optional<QImage> frame = result.get();
        QVERIFY2(!frame.has_value(), "a cancelled request gave a picture");
        QVERIFY2(clock.elapsed() < full / 2,
                 qPrintable(QStringLiteral("cancelling took %1 ms of a %2 ms decode").arg(clock.elapsed()).arg(full)));

        // A request made with the old ticket is refused at once; a new one
        // is served, and right.
        QVERIFY(!session.frameAt(1.0, ticket).has_value());
        const std::optional<QImage> next = session.frameAt(0.5, session.ticket());
        QVERIFY(next.has_value());
        QVERIFY(*next == grabFrame(m_longClip, 0.5, bounds));
    }

    // A picture made ahead is given only to a request for its very time;
    // any other request still gets its own frame.
    void prefetchedPicturesAreTheRequestedOnes()
    {
        struct Case
        {
            double prefetched;
            QList<double> requested;
        };
        const QList<Case> cases{
            {1.4, {1.4, 1.8667}}, // the next time of a pass, then on
            {2.0, {2.1, 2.0}},    // a later time first, then the prefetched one after all
            {3.05, {0.3, 3.05}},  // back before it
            {9.0, {3.8667, 1.0}}, // past the end
        };
        const QSize bounds(120, 120);
        for (const int threads : {1, 4}) {
            for (const Case &c : cases) {
                FrameSession session(m_clip, bounds, std::chrono::milliseconds(10'000), threads);
                QVERIFY(session.frameAt(0.5, session.ticket()).has_value());
                session.prefetch(c.prefetched, session.ticket());
                for (const double t : c.requested) {
                    const std::optional<QImage> frame = session.frameAt(t, session.ticket());
                    QVERIFY(frame.has_value());
                    QVERIFY2(
                        *frame == grabFrame(m_clip, t, bounds),
                        qPrintable(QStringLiteral("after a prefetch at %1 s, the picture at %2 s differs (%3 threads)")
                                       .arg(c.prefetched)
                                       .arg(t)
                                       .arg(threads)));
                }
            }
        }
    }

    void aFailedPrefetchLeavesTheErrorToTheRequest()
    {
        const QString later = m_dir.filePath(QStringLiteral("prefetched-later.mp4"));
        auto session = std::make_shared<FrameSession>(later, QSize(100, 100));
        session->prefetch(0.5, session->ticket()); // no file yet: nothing thrown
        QVERIFY_THROWS_EXCEPTION(std::exception, session->frameAt(0.5, session->ticket()));

        // Once the file is there, a prefetch on the pool holds the session
        // while it runs and its picture is the right one.
        QVERIFY(QFile::copy(m_clip, later));
        std::weak_ptr<FrameSession> watch = session;
        prefetchFrame(session, 2.2, session->ticket());
        QThreadPool::globalInstance()->waitForDone();
        const std::optional<QImage> frame = session->frameAt(2.2, session->ticket());
        QVERIFY(frame.has_value());
        QVERIFY(*frame == grabFrame(m_clip, 2.2, QSize(100, 100)));

        // A prefetch ended by cancelling leaves nothing behind.
        const std::uint64_t old = session->ticket();
        session->cancelAll();
        session->prefetch(3.0, old);
        const std::optional<QImage> afterCancel = session->frameAt(3.0, session->ticket());
        QVERIFY(afterCancel.has_value());
        QVERIFY(*afterCancel == grabFrame(m_clip, 3.0, QSize(100, 100)));

        prefetchFrame(session, 3.5, session->ticket());
        session.reset(); // the caller lets go while the prefetch runs
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(watch.expired());
    }

    void requestsOnThePoolHoldTheSession()
    {
        auto session = std::make_shared<FrameSession>(m_clip, QSize(80, 80));
        std::weak_ptr<FrameSession> watch = session;
        auto first = requestFrame(session, 0.5);
        auto second = requestFrame(session, 1.5);
        session.reset(); // the caller lets go while both run
        const FrameOutcome a = TestSupport::await(std::move(first));
        const FrameOutcome b = TestSupport::await(std::move(second));
        QVERIFY(a.image && b.image);
        QVERIFY(*a.image == grabFrame(m_clip, 0.5, QSize(80, 80)));
        QVERIFY(*b.image == grabFrame(m_clip, 1.5, QSize(80, 80)));
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(watch.expired());

        auto failing = grabFrameInBackground(m_dir.filePath(QStringLiteral("none.mp4")), 0, QSize(10, 10));
        const FrameOutcome missing = TestSupport::await(std::move(failing));
        QVERIFY(!missing.image);
        QVERIFY(missing.error && !missing.error->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFrameSession)
#include "test_framesession.moc"
