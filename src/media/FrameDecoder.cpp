#include "media/FrameDecoder.h"

#include "foundation/Errors.h"
#include "media/FFmpegInput.h"
#include "media/VideoFrameGrabber.h"

#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace VideoFrameGrabber {

namespace {

constexpr const char *kFFmpegDomain = "FFmpeg";

[[noreturn]] void fail(int code, const QString &what)
{
    throw PlatformError(QString::fromLatin1(kFFmpegDomain), code,
                        what + QStringLiteral(": ") + FFmpeg::errorText(code));
}

using FFmpeg::CodecContextDeleter;
using FFmpeg::FrameDeleter;
using FFmpeg::PacketDeleter;
struct ScalerDeleter
{
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Clockwise quarter turns that show the stream upright (0, 90, 180 or 270).
int displayRotation(const AVStream *stream)
{
    size_t size = 0;
    const std::uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t))
        return 0;
    std::int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    // The matrix says how far the picture turns counter-clockwise.
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise))
        return 0;
    const long quarters = std::lround(-counterClockwise / 90.0);
    return int(((quarters % 4) + 4) % 4) * 90;
}

// Frees the frame whose pixels a picture shows.
void freeFrame(void *frame)
{
    auto *f = static_cast<AVFrame *>(frame);
    av_frame_free(&f);
}

// The converter of one kind of frame to pictures of one size, kept while the
// frames keep coming alike (a session's frames all do): setting one up costs
// about as much as a conversion.
struct Scaler
{
    std::unique_ptr<SwsContext, ScalerDeleter> context;
    int width = 0, height = 0, format = -1, colorspace = -1, range = -1;
    QSize size;

    bool fits(const AVFrame *frame, QSize to) const
    {
        return context && frame->width == width && frame->height == height && frame->format == format
            && int(frame->colorspace) == colorspace && int(frame->color_range) == range && to == size;
    }
};

// `threads` above one converts slices of the picture side by side (the same
// pixels as on one thread).
SwsContext *scalerFor(Scaler &scaler, const AVFrame *frame, QSize size, int threads)
{
    if (scaler.fits(frame, size))
        return scaler.context.get();
    scaler.context.reset();
    const auto sourceFormat = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor *description = av_pix_fmt_desc_get(sourceFormat);
    if (!description || !sws_isSupportedInput(sourceFormat))
        fail(AVERROR(ENOSYS), QStringLiteral("Unsupported pixel format"));
    const bool shrinking = size.width() < frame->width || size.height() < frame->height;
    const int flags = (shrinking ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    std::unique_ptr<SwsContext, ScalerDeleter> context(sws_alloc_context());
    if (!context || av_opt_set_int(context.get(), "srcw", frame->width, 0) < 0
        || av_opt_set_int(context.get(), "srch", frame->height, 0) < 0
        || av_opt_set_int(context.get(), "src_format", sourceFormat, 0) < 0
        || av_opt_set_int(context.get(), "dstw", size.width(), 0) < 0
        || av_opt_set_int(context.get(), "dsth", size.height(), 0) < 0
        || av_opt_set_int(context.get(), "dst_format", AV_PIX_FMT_RGB24, 0) < 0
        || av_opt_set_int(context.get(), "sws_flags", flags, 0) < 0
        || av_opt_set_int(context.get(), "threads", std::max(1, threads), 0) < 0
        || sws_init_context(context.get(), nullptr, nullptr) < 0)
        fail(AVERROR(EINVAL), QStringLiteral("Cannot convert the frame"));
    if (!(description->flags & AV_PIX_FMT_FLAG_RGB)) {
        // Use the stream's own matrix and range; unspecified ones are BT.601, limited range.
        const int colorspace = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        int *inverseTable = nullptr, *table = nullptr;
        int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(context.get(), &inverseTable, &sourceRange, &table, &destinationRange, &brightness,
                                     &contrast, &saturation)
            >= 0) {
            sws_setColorspaceDetails(context.get(), sws_getCoefficients(colorspace), fullRange || sourceRange, table,
                                     destinationRange, brightness, contrast, saturation);
        }
    }
    scaler.context = std::move(context);
    scaler.width = frame->width;
    scaler.height = frame->height;
    scaler.format = frame->format;
    scaler.colorspace = int(frame->colorspace);
    scaler.range = int(frame->color_range);
    scaler.size = size;
    return scaler.context.get();
}

QImage toImage(const AVFrame *frame, QSize size, Scaler &scaler, int threads)
{
    SwsContext *context = scalerFor(scaler, frame, size, threads);
    // The scaler fills a frame of its own (aligned lines, as its fast paths
    // want them); the picture shows those pixels and frees the frame.
    Frame converted(av_frame_alloc());
    if (!converted)
        fail(AVERROR(ENOMEM), QStringLiteral("Cannot convert the frame"));
    if (const int scaled = sws_scale_frame(context, converted.get(), frame); scaled < 0) {
        scaler.context.reset(); // set up afresh for the next frame
        fail(scaled, QStringLiteral("Cannot convert the frame"));
    }
    if (converted->format != AV_PIX_FMT_RGB24 || converted->width != size.width() || converted->height != size.height())
        fail(AVERROR(EINVAL), QStringLiteral("Cannot convert the frame"));
    AVFrame *pixels = converted.get();
    QImage image(pixels->data[0], size.width(), size.height(), pixels->linesize[0], QImage::Format_RGB888, &freeFrame,
                 pixels);
    if (image.isNull())
        fail(AVERROR(ENOMEM), QStringLiteral("Cannot convert the frame"));
    converted.release(); // the picture frees it
    return image;
}

// `frame` upright and fitted into `bounds`.
QImage pictureOf(const AVFrame *frame, int rotation, QSize bounds, Scaler &scaler, int threads)
{
    if (frame->width <= 0 || frame->height <= 0)
        fail(AVERROR_INVALIDDATA, QStringLiteral("The video has no frame"));
    const bool quarterTurn = rotation == 90 || rotation == 270;
    const QSize upright = quarterTurn ? QSize(frame->height, frame->width) : QSize(frame->width, frame->height);
    const QSize size = fittedSize(upright, bounds);
    QImage image = toImage(frame, quarterTurn ? size.transposed() : size, scaler, threads);
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

std::int64_t framePts(const AVFrame *frame)
{
    return frame->best_effort_timestamp;
}

// Threads converting one picture of a session with several decoder threads:
// two halve a 1080p conversion, more gain nothing while the decoder runs.
constexpr int kScalerThreads = 2;

// How far a file without an index is decoded on instead of sought, in seconds.
constexpr double kDecodeOnWithoutIndex = 2.0;

struct Decoder
{
    FFmpeg::InputFile input;
    AVFormatContext *format = nullptr;
    AVStream *stream = nullptr;
    int streamIndex = -1;
    FFmpeg::CodecContextPtr codec;
    std::int64_t start = 0;
    int rotation = 0;

    // True until the first frame comes out of the decoder after opening.
    bool fresh = true;
    // The latest start time of a frame out of the decoder.
    std::int64_t position = 0;
    // Set when the decoder was drained or a request was cut short: the next
    // request seeks.
    bool needsSeek = false;
    // The frame shown at the previous request's time, and a frame decoded
    // after it that starts later than that time.
    Frame last;
    Frame pending;
    // The picture made of `last`, so a request that lands on the same frame
    // converts nothing.
    QImage lastImage;
    Scaler scaler;
};

class FFmpegFrameDecoder final : public FrameDecoder
{
public:
    FFmpegFrameDecoder(QString path, QSize bounds, std::chrono::milliseconds timeLimit, int decoderThreads)
        : m_path(std::move(path))
        , m_bounds(bounds)
        , m_timeLimit(timeLimit)
        , m_decoderThreads(std::max(1, decoderThreads))
    {}

    std::optional<QImage> pictureAt(double seconds, const std::function<bool()> &cancelled) override;

private:
    std::unique_ptr<Decoder> openDecoder() const;
    bool canDecodeOn(const Decoder &decoder, std::int64_t target) const;
    std::optional<QImage> decodeTo(Decoder &decoder, std::int64_t target, const std::function<bool()> &cancelled);

    QString m_path;
    QSize m_bounds;
    std::chrono::milliseconds m_timeLimit;
    int m_decoderThreads = 1;
    std::unique_ptr<Decoder> m_decoder;
};

std::unique_ptr<Decoder> FFmpegFrameDecoder::openDecoder() const
{
    auto decoder = std::make_unique<Decoder>();
    Decoder &d = *decoder;
    // The time limit of opening covers the first request as well, decoding
    // included: a file that takes longer gives no picture rather than a
    // stalled caller.
    if (const int opened = d.input.open(m_path, m_timeLimit); opened < 0)
        fail(opened, QStringLiteral("Cannot open the video"));
    d.format = d.input.context();
    const AVCodec *codec = nullptr;
    d.streamIndex = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.streamIndex < 0)
        fail(d.streamIndex, QStringLiteral("No video track"));
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        if (int(i) != d.streamIndex)
            d.format->streams[i]->discard = AVDISCARD_ALL;
    }
    d.stream = d.format->streams[d.streamIndex];
    if (!codec)
        fail(AVERROR_DECODER_NOT_FOUND, QStringLiteral("Cannot decode the video"));
    d.codec.reset(avcodec_alloc_context3(codec));
    if (!d.codec)
        fail(AVERROR(ENOMEM), QStringLiteral("Cannot decode the video"));
    int result = avcodec_parameters_to_context(d.codec.get(), d.stream->codecpar);
    if (result >= 0) {
        d.codec->pkt_timebase = d.stream->time_base;
        // One thread by default: many posters decode side by side on the
        // worker pool, and a decoder's own threads make a single picture
        // slower to come (they must all be fed first). The hovered thumbnail
        // asks for more: it decodes a run of frames per request, which frame
        // threads share out. Either way each packet says whether it is worth
        // decoding (below).
        d.codec->thread_count = m_decoderThreads;
        result = avcodec_open2(d.codec.get(), codec, nullptr);
    }
    if (result < 0)
        fail(result, QStringLiteral("Cannot decode the video"));
    d.start = d.stream->start_time != AV_NOPTS_VALUE ? d.stream->start_time : 0;
    d.position = d.start;
    d.rotation = displayRotation(d.stream);
    return decoder;
}

std::optional<QImage> FFmpegFrameDecoder::pictureAt(double seconds, const std::function<bool()> &cancelled)
{
    try {
        if (m_decoder)
            m_decoder->input.setDeadline(m_timeLimit);
        else
            m_decoder = openDecoder();
        Decoder *d = m_decoder.get();
        const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0;
        const std::int64_t target =
            d->start + av_rescale_q(std::llround(clamped * AV_TIME_BASE), AV_TIME_BASE_Q, d->stream->time_base);
        if (!canDecodeOn(*d, target)) {
            // To the key frame at or before the time; a file that cannot
            // seek is opened again and decoded from its start.
            if (av_seek_frame(d->format, d->streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0) {
                avcodec_flush_buffers(d->codec.get());
                d->needsSeek = false;
                d->last.reset();
                d->pending.reset();
                d->lastImage = QImage();
            } else {
                m_decoder.reset();
                m_decoder = openDecoder();
                d = m_decoder.get();
            }
        }
        return decodeTo(*d, target, cancelled);
    } catch (...) {
        m_decoder.reset(); // the next request starts afresh
        throw;
    }
}

bool FFmpegFrameDecoder::canDecodeOn(const Decoder &d, std::int64_t target) const
{
    if (d.needsSeek)
        return false;
    // Decoding never goes back.
    if (d.last && framePts(d.last.get()) != AV_NOPTS_VALUE && framePts(d.last.get()) > target)
        return false;
    // Decoding on is also the quicker way while no key frame lies between
    // where it stands and the time: a seek would land before that point.
    const int index = av_index_search_timestamp(d.stream, target, AVSEEK_FLAG_BACKWARD);
    if (index >= 0) {
        const AVIndexEntry *keyFrame = avformat_index_get_entry(d.stream, index);
        return keyFrame && keyFrame->timestamp <= (d.fresh ? d.start : d.position);
    }
    if (d.fresh)
        return target <= d.start;
    return double(target - d.position) * av_q2d(d.stream->time_base) <= kDecodeOnWithoutIndex;
}

std::optional<QImage> FFmpegFrameDecoder::decodeTo(Decoder &d, std::int64_t target,
                                                   const std::function<bool()> &cancelled)
{
    // The frame shown at `target` is the last one starting at or before it
    // (the first one when none does).
    Frame before = std::move(d.last);
    bool beforeIsLast = before != nullptr; // its picture is d.lastImage
    auto settle = [&d, this](Frame shown, bool samePicture) -> QImage {
        d.last = std::move(shown);
        if (!samePicture || d.lastImage.isNull())
            d.lastImage =
                pictureOf(d.last.get(), d.rotation, m_bounds, d.scaler, std::min(m_decoderThreads, kScalerThreads));
        return d.lastImage;
    };
    if (d.pending) {
        const std::int64_t pts = framePts(d.pending.get());
        if (pts != AV_NOPTS_VALUE && pts > target && before)
            return settle(std::move(before), beforeIsLast);
        if (pts == AV_NOPTS_VALUE || pts >= target)
            return settle(std::move(d.pending), false);
        before = std::move(d.pending);
        beforeIsLast = false;
    }

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet)
        fail(AVERROR(ENOMEM), QStringLiteral("Cannot decode the video"));
    bool draining = false;
    int readError = 0;
    while (true) {
        if (cancelled()) {
            // Cut short: what was decoded is dropped and the next request seeks.
            d.needsSeek = true;
            d.pending.reset();
            d.lastImage = QImage();
            return std::nullopt;
        }
        if (d.input.expired())
            fail(AVERROR_EXIT, QStringLiteral("Cannot decode the video in time"));
        if (!draining) {
            const int read = av_read_frame(d.format, packet.get());
            if (read == AVERROR_EXIT || d.input.expired())
                fail(AVERROR_EXIT, QStringLiteral("Cannot decode the video in time"));
            if (read < 0) {
                // End of file, or a damaged or stalled file: what was decoded so far counts.
                if (read != AVERROR_EOF)
                    readError = read;
                draining = true;
                avcodec_send_packet(d.codec.get(), nullptr);
            } else {
                if (packet->stream_index == d.streamIndex) {
                    // A frame that ends at or before the time is never the one
                    // shown; when nothing refers to it either, it need not be
                    // decoded at all.
                    const bool passed = packet->pts != AV_NOPTS_VALUE && packet->duration > 0
                        && packet->pts + packet->duration <= target;
                    d.codec->skip_frame = passed ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                    avcodec_send_packet(d.codec.get(), packet.get()); // a damaged packet is skipped
                }
                av_packet_unref(packet.get());
            }
        }
        int received = 0;
        while (true) {
            Frame frame(av_frame_alloc());
            if (!frame)
                fail(AVERROR(ENOMEM), QStringLiteral("Cannot decode the video"));
            received = avcodec_receive_frame(d.codec.get(), frame.get());
            if (received != 0)
                break;
            if (d.input.expired())
                fail(AVERROR_EXIT, QStringLiteral("Cannot decode the video in time"));
            const std::int64_t pts = framePts(frame.get());
            if (pts != AV_NOPTS_VALUE)
                d.position = d.fresh ? pts : std::max(d.position, pts);
            d.fresh = false;
            if (pts == AV_NOPTS_VALUE || pts >= target) {
                if (pts != AV_NOPTS_VALUE && pts > target && before) {
                    d.pending = std::move(frame);
                    return settle(std::move(before), beforeIsLast);
                }
                return settle(std::move(frame), false);
            }
            before = std::move(frame);
            beforeIsLast = false;
        }
        if (draining && received != AVERROR(EAGAIN))
            break;
    }
    d.needsSeek = true; // the decoder has been drained
    if (before)
        return settle(std::move(before), beforeIsLast);
    fail(readError < 0 ? readError : AVERROR_EOF, QStringLiteral("The video has no frame"));
}

} // namespace

std::unique_ptr<FrameDecoder> openFrameDecoder(const QString &path, QSize bounds, std::chrono::milliseconds timeLimit,
                                               int decoderThreads)
{
    return std::make_unique<FFmpegFrameDecoder>(path, bounds, timeLimit, decoderThreads);
}

} // namespace VideoFrameGrabber
