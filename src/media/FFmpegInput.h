#pragma once

// An input file opened with FFmpeg (libavformat), for the media readers of
// this folder only: opening and probing are capped in size, in analysed time
// and by a wall-clock deadline, so a damaged file cannot hang a batch. The
// file is read through our own reader and nothing it names (playlists,
// concatenation lists, URLs) is ever opened.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace FFmpeg {

// The library's text for an error code.
QString errorText(int code);

class InputFile
{
public:
    static constexpr std::int64_t kProbeSizeBytes = 2'000'000;
    static constexpr std::int64_t kAnalyzeDurationMicroseconds = 2'000'000;
    static constexpr std::chrono::milliseconds kOpenTimeLimit{10'000};

    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Whether opening goes on to read the stream information, which decodes
    // the first frames of every stream, or stops at what the headers say.
    enum class StreamInfo { read, headersOnly };

    // Opens `path` and (unless headersOnly) reads its stream information.
    // Returns 0 or a negative FFmpeg error code (the deadline gives
    // AVERROR_EXIT). A failure to read the stream information is not an
    // error: what the headers said is kept.
    int open(const QString &path, std::chrono::milliseconds timeLimit = kOpenTimeLimit,
             StreamInfo streamInfo = StreamInfo::read);
    // Reads the stream information of a file opened headersOnly, under the
    // same deadline. Returns 0 or AVERROR_EXIT.
    int readStreamInfo();

    // Lifts the deadline (for reading a whole file once it is open).
    void clearDeadline();
    // A new deadline `timeLimit` from now, for one more piece of work on an
    // open file.
    void setDeadline(std::chrono::milliseconds timeLimit);
    // True once the deadline has passed. Decoding loops ask between packets
    // and frames: the library asks only while it reads.
    bool expired() const { return interrupted(const_cast<InputFile *>(this)) != 0; }

    AVFormatContext *context() const { return m_context; }

private:
    static int interrupted(void *opaque);

    static int readPacket(void *opaque, std::uint8_t *buffer, int size);
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence);

    AVFormatContext *m_context = nullptr;
    AVIOContext *m_io = nullptr;
    int m_fd = -1;
    std::atomic<std::int64_t> m_deadlineNs{0}; // steady clock; 0 = none
};

// Owners of FFmpeg's decoding objects.
struct CodecContextDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketDeleter
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace FFmpeg
