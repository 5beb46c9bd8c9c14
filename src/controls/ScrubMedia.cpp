/*
 * Implements the poster and scrubbing interfaces on top of VideoFrameGrabber and MediaProbe. A
 * poster is one background grab at 0 s, while each generator keeps a FrameSession that its
 * requests and prefetches share. Durations are probed on their own, without a session. Callers
 * reach these classes through the two factory functions at the end.
 */
#include "controls/ScrubMedia.h"

#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "media/MediaProbe.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace {

class FFmpegThumbnailService final : public ThumbnailService
{
public:
    QCoro::Task<FrameOutcome> thumbnail(QUrl url, QSize size, qreal scale) override
    {
        // Rounding could give 0 for a tiny size or scale, so each side is kept at 1 pixel or more;
        // 300 at scale 2.0 gives 600.
        const QSize pixels(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)));
        return VideoFrameGrabber::grabFrameInBackground(url.toLocalFile(), 0.0, pixels);
    }
};

class FFmpegFrameGenerator final : public FrameGenerator
{
public:
    FFmpegFrameGenerator(const QUrl &url, QSize maximumSize)
        : m_session(std::make_shared<VideoFrameGrabber::FrameSession>(url.toLocalFile(), maximumSize,
                                                                      std::chrono::milliseconds(10'000),
                                                                      VideoFrameGrabber::scrubDecoderThreads()))
    {}

    // A scrub pass asks for evenly spaced times in order, pausing while each
    // frame is shown: after a frame the next time is made during that pause.
    QCoro::Task<FrameOutcome> generateFrame(double seconds) override
    {
        // The next time is guessed from the last step: 2 s and then 4 s gives 6 s. A repeated or
        // earlier time, as when a new pass starts over, gives no guess.
        const double step = seconds - m_previous;
        m_previous = seconds;
        const std::optional<double> next = step > 0 ? std::optional<double>(seconds + step) : std::nullopt;
        return requestThenPrefetch(m_session, seconds, next);
    }

    void cancelAll() override { m_session->cancelAll(); }

private:
    // Static, with the session passed by value, so the suspended coroutine owns what it uses and
    // the generator may be destroyed meanwhile.
    static QCoro::Task<FrameOutcome> requestThenPrefetch(std::shared_ptr<VideoFrameGrabber::FrameSession> session,
                                                         double seconds, std::optional<double> next)
    {
        // Read before the wait, so the prefetch carries the ticket from when this request began,
        // even if cancelAll is called in between.
        const std::uint64_t ticket = session->ticket();
        auto request = VideoFrameGrabber::requestFrame(session, seconds);
        FrameOutcome outcome = co_await request;
        if (outcome.image && next)
            VideoFrameGrabber::prefetchFrame(session, *next, ticket);
        co_return outcome;
    }

    std::shared_ptr<VideoFrameGrabber::FrameSession> m_session;
    // Starts below zero so that a first request at 0 s counts as a step forward, of 1 s.
    double m_previous = -1; // the time of the previous request
};

class FFmpegFrameSource final : public FrameSource
{
public:
    std::shared_ptr<FrameGenerator> makeGenerator(QUrl url, QSize maximumSize) override
    {
        return std::make_shared<FFmpegFrameGenerator>(url, maximumSize);
    }

    QCoro::Task<double> loadDuration(QUrl url) override
    {
        // The lambda owns its copy of the path, as it runs on a worker and must not depend on this
        // object or on `url`.
        auto work = [path = url.toLocalFile()]() -> double {
            const MediaFacts::Duration facts = MediaProbe::probeDuration(path);
            if (facts.loadError)
                throw PlatformError(QStringLiteral("FFmpeg"), 0, *facts.loadError);
            return facts.seconds;
        };
        return runInBackground(std::move(work));
    }
};

} // namespace

std::shared_ptr<ThumbnailService> makeFFmpegThumbnailService()
{
    return std::make_shared<FFmpegThumbnailService>();
}

std::shared_ptr<FrameSource> makeFFmpegFrameSource()
{
    return std::make_shared<FFmpegFrameSource>();
}
