#pragma once

// Single pictures taken out of video files with FFmpeg, for thumbnails, and
// runs of pictures out of one file kept open (the hover scrub).
#include <QImage>
#include <QSize>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace VideoFrameGrabber {

class FrameDecoder;

// `frame` fitted into `bounds`: unchanged when it fits already, otherwise
// scaled by the smaller of bounds.width / width and bounds.height / height,
// so the aspect ratio is kept; rounded to whole pixels, at least one.
inline QSize fittedSize(QSize frame, QSize bounds)
{
    if (frame.width() <= bounds.width() && frame.height() <= bounds.height())
        return frame;
    const double scale = std::min(double(bounds.width()) / frame.width(), double(bounds.height()) / frame.height());
    return QSize(std::max(1, int(std::lround(frame.width() * scale))),
                 std::max(1, int(std::lround(frame.height() * scale))));
}

// The picture of the video track of `path` shown `seconds` after the track's
// start: the last frame starting at or before that time (the first frame when
// none does, the last one of a shorter clip). It is turned upright by the
// track's display rotation and scaled down with libswscale to fit `bounds`.
// Blocking, at most about `timeLimit` for opening, reading and decoding
// together. Throws PlatformError (domain "FFmpeg", the library's error code;
// AVERROR_EXIT when the time is up) when the file cannot be opened, has no
// video track, gives no frame or takes too long.
QImage grabFrame(const QString &path, double seconds, QSize bounds,
                 std::chrono::milliseconds timeLimit = std::chrono::milliseconds(10'000));

// One video file held open for a run of pictures: the demuxer and the decoder
// stay open between requests, and a request for a later time decodes on from
// where the previous one stopped when no key frame lies between (a scrub pass
// asks for times in order). Each picture follows the rule of grabFrame.
//
// Requests are blocking and served one at a time (a lock orders them), each
// within `timeLimit` (the first one's opening included); cancelAll() may be
// called from any thread and ends the request in flight at its next packet,
// with no picture.
// Decoder threads of the hovered thumbnail's session: enough to reach a frame
// between two key frames within a display frame on a 1080p clip, a few cores
// at most.
int scrubDecoderThreads();

class FrameSession
{
public:
    // `decoderThreads` above one decodes frames in parallel: for the one
    // hovered thumbnail, whose frames must come at the pointer's pace; posters,
    // many at a time on the worker pool, decode on one thread each.
    FrameSession(QString path, QSize bounds, std::chrono::milliseconds timeLimit = std::chrono::milliseconds(10'000),
                 int decoderThreads = 1);
    ~FrameSession();
    FrameSession(const FrameSession &) = delete;
    FrameSession &operator=(const FrameSession &) = delete;

    QString path() const { return m_path; }
    QSize bounds() const { return m_bounds; }

    // The number a request is made with: every cancelAll() after it was
    // read ends that request.
    std::uint64_t ticket() const { return m_ticket.load(); }
    void cancelAll() { m_ticket.fetch_add(1); }

    // The picture at `seconds`, or nothing when the request was cancelled
    // (see ticket()). Throws as grabFrame does; the file is opened on the
    // first request.
    std::optional<QImage> frameAt(double seconds, std::uint64_t ticket);

    // Makes the picture at `seconds` before it is asked for (the next time of
    // a scrub pass, while the current frame is on screen): a frameAt for
    // exactly that time then returns it at once. Blocking, ended by
    // cancelAll() as a request is; a failure is left for that request to
    // meet again and report.
    void prefetch(double seconds, std::uint64_t ticket);

private:
    std::optional<QImage> pictureAt(double seconds, std::uint64_t ticket); // m_lock held

    QString m_path;
    QSize m_bounds;
    std::chrono::milliseconds m_timeLimit;
    int m_decoderThreads = 1;
    std::atomic<std::uint64_t> m_ticket{0};
    std::mutex m_lock;                       // one request at a time
    std::unique_ptr<FrameDecoder> m_decoder; // opened at the first request
    // A prefetched picture and its time, until the next request.
    std::optional<std::pair<double, QImage>> m_prefetched;
};

// What one asynchronous request gave: a picture, an error's description, or
// neither when it was cancelled.
struct FrameOutcome
{
    std::optional<QImage> image;
    std::optional<QString> error;
};

// Runs one request of `session` on the shared worker pool; the request holds
// the session while it runs, so the caller may let go of it at any time. The
// ticket is taken now: a cancelAll() from here on ends it.
QCoro::Task<FrameOutcome> requestFrame(std::shared_ptr<FrameSession> session, double seconds);

// Runs session->prefetch(seconds, ticket) on the shared worker pool and
// returns at once; the prefetch holds the session while it runs.
void prefetchFrame(std::shared_ptr<FrameSession> session, double seconds, std::uint64_t ticket);

// grabFrame on the shared worker pool, as an outcome.
QCoro::Task<FrameOutcome> grabFrameInBackground(QString path, double seconds, QSize bounds);

} // namespace VideoFrameGrabber
