/*
 * Decodes the first audio stream of a file with FFmpeg into one block of 16 kHz mono float
 * samples. extractAudioSamples opens the file, sets up the decoder and feeds it packets;
 * receiveFrames passes the decoded frames to MonoResampler, which appends to the shared samples
 * vector. At the end the decoder must be drained before the resampler is flushed, because its last
 * frames still pass through the resampler. Failures detected here leave through fail as
 * AudioLoaderError.
 */
#include "media/AudioExtraction.h"

#include "media/FFmpegInput.h"
#include "media/VideoMetadata.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <limits>
#include <memory>

namespace {

using FFmpeg::CodecContextDeleter;
using FFmpeg::FrameDeleter;
using FFmpeg::PacketDeleter;
struct ResamplerDeleter
{
    void operator()(SwrContext *s) const { swr_free(&s); }
};

constexpr int kOutputRate = 16000;
// Keeps the frame count within 32 bits; at 16,000 frames a second that is about 74 hours of sound.
constexpr std::uint64_t kMaxFrames = std::numeric_limits<std::uint32_t>::max();
// Memory reserved up front from the stated duration, at most half an hour.
constexpr double kMaxReservedSeconds = 1800;

[[noreturn]] void fail(AudioLoaderError::Kind kind, const QString &payload = QString())
{
    throw AudioLoaderError(kind, payload);
}

// Converts decoded frames of any layout, sample format and rate to 16 kHz
// mono float, appending to one growing block of samples.
class MonoResampler
{
public:
    // Only a reference is kept, so the vector has to outlive the resampler.
    explicit MonoResampler(std::vector<float> &out) : m_out(out) {}

    void convert(const AVFrame *frame)
    {
        // The first frame always configures, as m_swr is still null. If the format changes
        // mid-stream, the old resampler is flushed first; replacing it at once would lose the
        // samples it holds back.
        if (!m_swr || frame->format != m_format || frame->sample_rate != m_rate
            || av_channel_layout_compare(&frame->ch_layout, &m_layout) != 0) {
            flush();
            configure(frame);
        }
        // For planar sound with many channels, extended_data lists every channel's plane, while
        // data has a fixed number of slots.
        append(const_cast<const std::uint8_t **>(frame->extended_data), frame->nb_samples);
    }

    // Emits what the resampler still holds back.
    void flush()
    {
        if (!m_swr)
            return;
        // Null input asks the resampler for its remaining samples; zero or an error ends the loop.
        while (append(nullptr, 0) > 0) {}
    }

    int chunkCount() const { return m_chunks; }

    ~MonoResampler() { av_channel_layout_uninit(&m_layout); }

private:
    void configure(const AVFrame *frame)
    {
        m_swr.reset();
        av_channel_layout_uninit(&m_layout);
        // Some sources state only a channel count. The resampler needs real positions to mix from,
        // so FFmpeg's default layout for that count is used, for example stereo for two.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&m_layout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&m_layout, &frame->ch_layout);
        m_format = frame->format;
        m_rate = frame->sample_rate;

        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext *swr = nullptr;
        int error = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, kOutputRate, &m_layout,
                                        AVSampleFormat(m_format), m_rate, 0, nullptr);
        if (error >= 0) {
            // Mix channels down to their average, so a full-scale source stays full scale.
            av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
            error = swr_init(swr);
        }
        // m_swr does not own the context yet, so it is freed by hand before the throw.
        if (error < 0) {
            swr_free(&swr);
            fail(AudioLoaderError::Kind::failedToCreateAssetReader, FFmpeg::errorText(error));
        }
        m_swr.reset(swr);
        // The layout now describes the frames as given, for the comparison above.
        av_channel_layout_uninit(&m_layout);
        av_channel_layout_copy(&m_layout, &frame->ch_layout);
    }

    int append(const std::uint8_t **input, int inputSamples)
    {
        // An upper bound that includes samples held back from earlier calls. The vector grows by
        // this much and is then cut to what was produced: 1024 samples at 48 kHz become about 341,
        // and the spare room is removed.
        const int room = swr_get_out_samples(m_swr.get(), inputSamples);
        if (room <= 0)
            return 0;
        const std::size_t before = m_out.size();
        if (before + std::size_t(room) > kMaxFrames)
            fail(AudioLoaderError::Kind::bufferCreationFailed);
        m_out.resize(before + std::size_t(room));
        // Taken after the resize, which may have moved the vector's storage.
        auto *target = reinterpret_cast<std::uint8_t *>(m_out.data() + before);
        const int produced = swr_convert(m_swr.get(), &target, room, input, inputSamples);
        // An error gives a negative count, which restores the old size.
        m_out.resize(before + std::size_t(std::max(produced, 0)));
        if (produced > 0)
            ++m_chunks;
        return produced;
    }

    std::vector<float> &m_out;
    std::unique_ptr<SwrContext, ResamplerDeleter> m_swr;
    AVChannelLayout m_layout{};
    int m_format = -1;
    int m_rate = 0;
    // Counts conversions that produced samples, including those made while flushing, so it can
    // differ from the number of decoded frames.
    int m_chunks = 0;
};

// Takes all frames the decoder has ready, since one packet may yield none or several. Any negative
// result ends the loop, including the usual request for more input.
void receiveFrames(AVCodecContext *decoder, AVFrame *frame, MonoResampler &resampler)
{
    // Frames that fail to decode are skipped; reading goes on.
    while (avcodec_receive_frame(decoder, frame) >= 0) {
        resampler.convert(frame);
        av_frame_unref(frame);
    }
}

} // namespace

AudioPCMBuffer extractAudioSamples(const QString &path, const AudioReadLog &log)
{
    auto note = [&log](const QStringList &parts) {
        if (log)
            log(parts);
    };
    note({QStringLiteral("Extracting audio from video"), QStringLiteral("url.path='") + path + u'\''});

    FFmpeg::InputFile input;
    if (input.open(path) < 0)
        fail(AudioLoaderError::Kind::failedToCreateAssetReader, QStringLiteral("Could not create AVAssetReader"));
    AVFormatContext *format = input.context();

    int streamIndex = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            streamIndex = int(i);
            break;
        }
    }
    if (streamIndex < 0)
        fail(AudioLoaderError::Kind::noAudioTrack, path);
    note({QStringLiteral("Audio track found in video")});
    // Probing is over; reading a long file may take its time.
    input.clearDeadline();
    // Lets the demuxer skip the other streams' packets, such as the picture, which are not needed
    // here. The read loop still checks the stream index of what it gets.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream *stream = format->streams[streamIndex];

    note({QStringLiteral("Configuring asset reader with 16kHz mono Float32 PCM")});
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        fail(AudioLoaderError::Kind::failedToCreateAssetReader, FFmpeg::errorText(AVERROR_DECODER_NOT_FOUND));
    std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        fail(AudioLoaderError::Kind::failedToCreateAssetReader, QStringLiteral("Unknown error"));
    int error = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (error >= 0) {
        // Gives the decoder the unit of the packets' timestamps; it has to be set before the
        // decoder is opened.
        decoder->pkt_timebase = stream->time_base;
        decoder->thread_count = 1;
        error = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (error < 0)
        fail(AudioLoaderError::Kind::failedToCreateAssetReader, FFmpeg::errorText(error));

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame)
        fail(AudioLoaderError::Kind::bufferCreationFailed);

    std::vector<float> samples;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        // A 60 s file reserves room for 976,000 samples, one second more than stated. This is only
        // a reservation: longer sound still fits, as the vector grows.
        const double seconds = std::min(double(format->duration) / AV_TIME_BASE, kMaxReservedSeconds);
        samples.reserve(std::size_t(seconds * kOutputRate) + kOutputRate);
    }
    MonoResampler resampler(samples);

    note({QStringLiteral("Reading audio samples from video")});
    while ((error = av_read_frame(format, packet.get())) >= 0) {
        // A packet the decoder refuses is dropped and reading goes on. Taking the frames out after
        // each packet leaves the decoder room for the next one.
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            receiveFrames(decoder.get(), frame.get(), resampler);
        // Runs for packets of other streams too, as the same packet object is filled again by the
        // next read.
        av_packet_unref(packet.get());
    }
    // Only a regular end of file counts as success; after any other read error the samples
    // gathered so far are discarded with the throw.
    if (error != AVERROR_EOF)
        fail(AudioLoaderError::Kind::readFailed, FFmpeg::errorText(error));
    // The decoder and the resampler both hold back the last samples.
    avcodec_send_packet(decoder.get(), nullptr);
    receiveFrames(decoder.get(), frame.get(), resampler);
    resampler.flush();
    const AudioPCMBuffer buffer =
        AudioPCMBuffer::fromMonoFloat(QList<float>(samples.begin(), samples.end()), kOutputRate);
    samples = {};

    const QString total = QString::number(buffer.frameLength());
    note({QStringLiteral("Read audio buffers from video"),
          QStringLiteral("audioBuffers.count=") + QString::number(resampler.chunkCount())
              + QStringLiteral(", totalFrames=") + total});
    note({QStringLiteral("Extracted audio from video"),
          QStringLiteral("totalFrames=") + total + QStringLiteral(", duration=")
              + VideoMetadataLogic::numberText(buffer.duration())});
    return buffer;
}
