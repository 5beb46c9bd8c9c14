#include "media/VideoFrameGrabber.h"

#include "foundation/Errors.h"
#include "media/FFmpegInput.h"

#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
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
    throw PlatformError(QString::fromLatin1(kFFmpegDomain), code, what + QStringLiteral(": ") + FFmpeg::errorText(code));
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

// Decodes from the current read position until the frame shown at `target`
// (stream time base) is known. The input's deadline covers the decoding too:
// a file whose frames take too long to decode gives no picture.
Frame decodeFrameAt(const FFmpeg::InputFile &input, int streamIndex, AVCodecContext *decoder, std::int64_t target)
{
    AVFormatContext *format = input.context();
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    Frame before(av_frame_alloc()); // the last frame starting before `target`
    if (!packet || !frame || !before)
        fail(AVERROR(ENOMEM), QStringLiteral("Cannot decode the video"));
    bool haveBefore = false;
    bool draining = false;
    int readError = 0;
    while (true) {
        if (input.expired())
            fail(AVERROR_EXIT, QStringLiteral("Cannot decode the video in time"));
        if (!draining) {
            const int read = av_read_frame(format, packet.get());
            if (read == AVERROR_EXIT || input.expired())
                fail(AVERROR_EXIT, QStringLiteral("Cannot decode the video in time"));
            if (read < 0) {
                // End of file, or a damaged or stalled file: what was decoded so far counts.
                if (read != AVERROR_EOF)
                    readError = read;
                draining = true;
                avcodec_send_packet(decoder, nullptr);
            } else {
                if (packet->stream_index == streamIndex)
                    avcodec_send_packet(decoder, packet.get()); // a damaged packet is skipped
                av_packet_unref(packet.get());
            }
        }
        int received = 0;
        while ((received = avcodec_receive_frame(decoder, frame.get())) == 0) {
            if (input.expired())
                fail(AVERROR_EXIT, QStringLiteral("Cannot decode the video in time"));
            const std::int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE || pts >= target) {
                if (pts != AV_NOPTS_VALUE && pts > target && haveBefore)
                    return before;
                return frame;
            }
            av_frame_unref(before.get());
            av_frame_move_ref(before.get(), frame.get());
            haveBefore = true;
        }
        if (draining && received != AVERROR(EAGAIN))
            break;
    }
    if (haveBefore)
        return before;
    fail(readError < 0 ? readError : AVERROR_EOF, QStringLiteral("The video has no frame"));
}

// Frees the pixels of a picture made by av_image_alloc.
void freePixels(void *pixels)
{
    av_free(pixels);
}

QImage toImage(const AVFrame *frame, QSize size)
{
    const auto sourceFormat = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor *description = av_pix_fmt_desc_get(sourceFormat);
    if (!description || !sws_isSupportedInput(sourceFormat))
        fail(AVERROR(ENOSYS), QStringLiteral("Unsupported pixel format"));
    const bool shrinking = size.width() < frame->width || size.height() < frame->height;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(frame->width, frame->height, sourceFormat, size.width(), size.height(), AV_PIX_FMT_RGB24,
                       (shrinking ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                       nullptr, nullptr));
    if (!scaler)
        fail(AVERROR(EINVAL), QStringLiteral("Cannot convert the frame"));
    if (!(description->flags & AV_PIX_FMT_FLAG_RGB)) {
        // Use the stream's own matrix and range; unspecified ones are BT.601, limited range.
        const int colorspace = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        int *inverseTable = nullptr, *table = nullptr;
        int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler.get(), &inverseTable, &sourceRange, &table, &destinationRange,
                                     &brightness, &contrast, &saturation)
            >= 0) {
            sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(colorspace), fullRange || sourceRange,
                                     table, destinationRange, brightness, contrast, saturation);
        }
    }

    std::uint8_t *pixels[4] = {};
    int lineSizes[4] = {};
    // Aligned lines, as the scaler's fast paths want them.
    const int allocated = av_image_alloc(pixels, lineSizes, size.width(), size.height(), AV_PIX_FMT_RGB24, 32);
    if (allocated < 0)
        fail(allocated, QStringLiteral("Cannot convert the frame"));
    QImage image(pixels[0], size.width(), size.height(), lineSizes[0], QImage::Format_RGB888, &freePixels, pixels[0]);
    if (image.isNull()) {
        av_free(pixels[0]);
        fail(AVERROR(ENOMEM), QStringLiteral("Cannot convert the frame"));
    }
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, pixels, lineSizes);
    return image;
}

} // namespace

QSize fittedSize(QSize frame, QSize bounds)
{
    if (frame.width() <= bounds.width() && frame.height() <= bounds.height())
        return frame;
    const double scale = std::min(double(bounds.width()) / frame.width(), double(bounds.height()) / frame.height());
    return QSize(std::max(1, int(std::lround(frame.width() * scale))),
                 std::max(1, int(std::lround(frame.height() * scale))));
}

QImage grabFrame(const QString &path, double seconds, QSize bounds, std::chrono::milliseconds timeLimit)
{
    FFmpeg::InputFile input;
    // The time limit of opening covers the whole grab, decoding included: a
    // file that takes longer gives no picture rather than a stalled caller.
    if (const int opened = input.open(path, timeLimit); opened < 0)
        fail(opened, QStringLiteral("Cannot open the video"));
    AVFormatContext *format = input.context();

    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex < 0)
        fail(streamIndex, QStringLiteral("No video track"));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream *stream = format->streams[streamIndex];
    if (!codec)
        fail(AVERROR_DECODER_NOT_FOUND, QStringLiteral("Cannot decode the video"));
    std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        fail(AVERROR(ENOMEM), QStringLiteral("Cannot decode the video"));
    int result = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (result >= 0) {
        decoder->pkt_timebase = stream->time_base;
        decoder->thread_count = 0; // as many as the machine has: large frames decode in parallel
        result = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (result < 0)
        fail(result, QStringLiteral("Cannot decode the video"));

    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0;
    const std::int64_t target =
        start + av_rescale_q(std::llround(clamped * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    // To the key frame at or before the time; when the file cannot seek,
    // decoding simply starts at the beginning.
    if (target > start && av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(decoder.get());

    Frame frame = decodeFrameAt(input, streamIndex, decoder.get(), target);
    if (frame->width <= 0 || frame->height <= 0)
        fail(AVERROR_INVALIDDATA, QStringLiteral("The video has no frame"));

    const int rotation = displayRotation(stream);
    const bool quarterTurn = rotation == 90 || rotation == 270;
    const QSize upright = quarterTurn ? QSize(frame->height, frame->width) : QSize(frame->width, frame->height);
    const QSize size = fittedSize(upright, bounds);
    QImage image = toImage(frame.get(), quarterTurn ? size.transposed() : size);
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

} // namespace VideoFrameGrabber
