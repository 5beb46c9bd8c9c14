#include "controls/ScrubMedia.h"

#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "media/MediaProbe.h"

#include <qcoro/qcorotask.h>

namespace {

class FFmpegThumbnailService final : public ThumbnailService
{
public:
    QCoro::Task<FrameOutcome> thumbnail(QUrl url, QSize size, qreal scale) override
    {
        const QSize pixels(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)));
        return VideoFrameGrabber::grabFrameInBackground(url.toLocalFile(), 0.0, pixels);
    }
};

class FFmpegFrameGenerator final : public FrameGenerator
{
public:
    FFmpegFrameGenerator(const QUrl &url, QSize maximumSize)
        : m_session(std::make_shared<VideoFrameGrabber::FrameSession>(
              url.toLocalFile(), maximumSize, std::chrono::milliseconds(10'000), VideoFrameGrabber::scrubDecoderThreads()))
    {
    }

    QCoro::Task<FrameOutcome> generateFrame(double seconds) override
    {
        return VideoFrameGrabber::requestFrame(m_session, seconds);
    }

    void cancelAll() override { m_session->cancelAll(); }

private:
    std::shared_ptr<VideoFrameGrabber::FrameSession> m_session;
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
