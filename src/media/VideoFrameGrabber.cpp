/*
 * Delivers still pictures from a video through a session that opens its decoder once, keeps it,
 * and can hold one picture made ahead of time. A request carries a ticket, and raising the
 * session's counter makes older requests come back empty, whether they wait for the lock or are
 * decoding. The asynchronous functions run the blocking ones on worker threads and turn exceptions
 * into text.
 */
#include "media/VideoFrameGrabber.h"

#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "media/FrameDecoder.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace VideoFrameGrabber {

QImage grabFrame(const QString &path, double seconds, QSize bounds, std::chrono::milliseconds timeLimit)
{
    FrameSession session(path, bounds, timeLimit);
    // A session nobody else knows is never cancelled.
    return *session.frameAt(seconds, session.ticket());
}

// Half the cores, between 1 and 4: 1 core gives 0, raised to 1; 6 give 3; 16 give 8, lowered to 4.
int scrubDecoderThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

FrameSession::FrameSession(QString path, QSize bounds, std::chrono::milliseconds timeLimit, int decoderThreads)
    : m_path(std::move(path))
    , m_bounds(bounds)
    , m_timeLimit(timeLimit)
    , m_decoderThreads(std::max(1, decoderThreads))
{}

// Defined here because the header only declares FrameDecoder, and deleting it through unique_ptr
// needs the full type.
FrameSession::~FrameSession() = default;

std::optional<QImage> FrameSession::frameAt(double seconds, std::uint64_t ticket)
{
    std::lock_guard<std::mutex> locked(m_lock);
    // Tested once the lock is held, since the request may have been cancelled while it waited for
    // others.
    if (m_ticket.load() != ticket)
        return std::nullopt;
    // The stored picture is taken out whatever its time, so it serves the next request or none.
    // The times must be exactly equal.
    std::optional<std::pair<double, QImage>> prefetched = std::exchange(m_prefetched, std::nullopt);
    if (prefetched && prefetched->first == seconds)
        return prefetched->second;
    return pictureAt(seconds, ticket);
}

void FrameSession::prefetch(double seconds, std::uint64_t ticket)
{
    std::lock_guard<std::mutex> locked(m_lock);
    if (m_ticket.load() != ticket)
        return;
    m_prefetched.reset();
    // This runs as a bare pool task, which an exception must not leave.
    try {
        if (std::optional<QImage> picture = pictureAt(seconds, ticket))
            m_prefetched.emplace(seconds, std::move(*picture));
    } catch (...) {
        // The request for this time opens the file afresh and reports it.
    }
}

std::optional<QImage> FrameSession::pictureAt(double seconds, std::uint64_t ticket)
{
    // If opening throws, m_decoder stays null and the next request tries to open again.
    if (!m_decoder)
        m_decoder = openFrameDecoder(m_path, m_bounds, m_timeLimit, m_decoderThreads);
    return m_decoder->pictureAt(seconds, [this, ticket] { return m_ticket.load() != ticket; });
}

QCoro::Task<FrameOutcome> requestFrame(std::shared_ptr<FrameSession> session, double seconds)
{
    const std::uint64_t ticket = session->ticket();
    auto work = [session, seconds, ticket]() -> FrameOutcome {
        try {
            return FrameOutcome{session->frameAt(seconds, ticket), std::nullopt};
        } catch (const std::exception &e) {
            return FrameOutcome{std::nullopt, describeError(e)};
        }
    };
    auto running = runInBackground(std::move(work));
    FrameOutcome outcome = co_await running;
    co_return outcome;
}

// The ticket comes from the caller and is not read here, so a prefetch queued after its pass was
// cancelled does nothing.
void prefetchFrame(std::shared_ptr<FrameSession> session, double seconds, std::uint64_t ticket)
{
    QThreadPool::globalInstance()->start(
        [session = std::move(session), seconds, ticket]() { session->prefetch(seconds, ticket); });
}

// There is no session to cancel here, so an outcome without a picture carries an error.
QCoro::Task<FrameOutcome> grabFrameInBackground(QString path, double seconds, QSize bounds)
{
    auto work = [path, seconds, bounds]() -> FrameOutcome {
        try {
            return FrameOutcome{grabFrame(path, seconds, bounds), std::nullopt};
        } catch (const std::exception &e) {
            return FrameOutcome{std::nullopt, describeError(e)};
        }
    };
    auto running = runInBackground(std::move(work));
    FrameOutcome outcome = co_await running;
    co_return outcome;
}

} // namespace VideoFrameGrabber
