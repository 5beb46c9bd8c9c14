/*
 * Feeds libavformat from a plain file descriptor through read and seek callbacks, with one
 * steady-clock deadline shared by the callbacks and the library's own interrupt checks. Opening
 * sets the deadline, then builds descriptor, buffer, I/O context and format context in that order.
 * Each is stored in a member once it is usable, so an early return leaves its cleanup to the
 * destructor.
 */
#include "media/FFmpegInput.h"

#include <QFile>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FFmpeg {

namespace {

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// The format context goes first because it still points at m_io; closing it does not free an I/O
// context supplied by the caller. The buffer is freed through m_io, since libavformat may have
// replaced the one allocated in open().
InputFile::~InputFile()
{
    if (m_context)
        avformat_close_input(&m_context);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

int InputFile::readPacket(void *opaque, std::uint8_t *buffer, int size)
{
    auto *self = static_cast<InputFile *>(opaque);
    // Checked before the read, as a read() already under way is not cut short by the deadline.
    if (interrupted(self))
        return AVERROR_EXIT;
    for (;;) {
        const ssize_t n = ::read(self->m_fd, buffer, size_t(size));
        if (n > 0)
            return int(n);
        // read() reports the end as 0, but libavformat expects AVERROR_EOF.
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

std::int64_t InputFile::seek(void *opaque, std::int64_t offset, int whence)
{
    auto *self = static_cast<InputFile *>(opaque);
    // A query for the file's size, which must leave the read position alone.
    if (whence & AVSEEK_SIZE) {
        struct stat info
        {};
        return ::fstat(self->m_fd, &info) == 0 ? std::int64_t(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
    const off_t result = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return result < 0 ? AVERROR(errno) : std::int64_t(result);
}

int InputFile::interrupted(void *opaque)
{
    const auto *self = static_cast<const InputFile *>(opaque);
    // Relaxed order is enough: the deadline is a lone value that guards no other data.
    const std::int64_t deadline = self->m_deadlineNs.load(std::memory_order_relaxed);
    return deadline != 0 && steadyNowNs() > deadline ? 1 : 0;
}

void InputFile::clearDeadline()
{
    m_deadlineNs.store(0, std::memory_order_relaxed);
}

void InputFile::setDeadline(std::chrono::milliseconds timeLimit)
{
    // A limit of 10'000 ms stores the current time plus 10'000'000'000 ns.
    m_deadlineNs.store(steadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeLimit).count(),
                       std::memory_order_relaxed);
}

int InputFile::open(const QString &path, std::chrono::milliseconds timeLimit, StreamInfo streamInfo)
{
    if (m_context)
        return AVERROR(EINVAL); // one file per reader
    setDeadline(timeLimit);

    // Not blocking on open, and only regular files: a pipe or a device could
    // keep a read waiting for ever.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        return AVERROR(errno);
    struct stat info
    {};
    if (::fstat(m_fd, &info) != 0)
        return AVERROR(errno);
    if (!S_ISREG(info.st_mode))
        return AVERROR(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    constexpr int kBufferSize = 64 * 1024;
    auto *buffer = static_cast<std::uint8_t *>(av_malloc(kBufferSize));
    if (!buffer)
        return AVERROR(ENOMEM);
    m_io = avio_alloc_context(buffer, kBufferSize, 0, this, &InputFile::readPacket, nullptr, &InputFile::seek);
    if (!m_io) {
        // No I/O context owns the buffer yet, so the destructor would not find it.
        av_free(buffer);
        return AVERROR(ENOMEM);
    }

    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return AVERROR(ENOMEM);
    context->pb = m_io;
    context->interrupt_callback.callback = &InputFile::interrupted;
    context->interrupt_callback.opaque = this;
    context->probesize = kProbeSizeBytes;
    context->max_analyze_duration = kAnalyzeDurationMicroseconds;

    AVDictionary *options = nullptr;
    // A file may name other resources (playlists, concatenation lists); no
    // protocol is allowed, so none of them is ever opened.
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // Works on the local pointer, so m_context stays null unless opening succeeds.
    int result = avformat_open_input(&context, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        return result; // avformat_open_input frees the context on failure
    m_context = context;
    return streamInfo == StreamInfo::read ? readStreamInfo() : 0;
}

int InputFile::readStreamInfo()
{
    if (!m_context)
        return AVERROR(EINVAL);
    const int result = avformat_find_stream_info(m_context, nullptr);
    // Other failures fall through to 0; a success counts even if the deadline has just passed.
    if (result < 0 && interrupted(this))
        return AVERROR_EXIT;
    return 0;
}

} // namespace FFmpeg
