/*
 * Writes an MP4 whose picture is copied packet by packet from the first usable video track, while
 * the sound of the other tracks is decoded, mixed in one filter graph and encoded as AAC.
 * exportComposition creates the output file, runs renderComposition on its descriptor and turns
 * whatever that throws into an outcome, removing the file unless the export completed. VideoCopier
 * and AudioMixer add their streams to the output in their constructors, so both are built before
 * the header is written. The mixer then encodes the whole sound into memory, and its packets are
 * woven between the picture's by decoding time. probeSource stands apart and only reads a source's
 * kinds of stream and its length.
 */
#include "media/CompositionRenderer.h"

#include "foundation/Errors.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kFFmpegDomain = "FFmpeg";
constexpr int kOutputSampleRate = 48000;
constexpr int64_t kOutputBitRate = 192000;
// How far decoding order may run ahead of display order in a source.
constexpr double kReorderSlack = 2.0;

// av_strerror writes a generic text even for a code it does not know, so its result needs no
// check.
QString avErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

[[noreturn]] void throwAv(int code, const QString &what)
{
    throw PlatformError(QString::fromLatin1(kFFmpegDomain), code, what + QStringLiteral(": ") + avErrorText(code));
}

// FFmpeg reports failure as a negative number. Zero and positive results pass, so this also suits
// calls that return a stream index.
void checkAv(int code, const QString &what)
{
    if (code < 0)
        throwAv(code, what);
}

// The export failed without an error of its own.
struct SilentFailure
{};

// The output could not be set up at all.
struct SessionFailure
{};

struct InputCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

struct CodecFreer
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;

struct PacketFreer
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

struct FrameFreer
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

struct GraphFreer
{
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFreer>;

// The output uses an I/O context of our own, which avformat_free_context leaves alone. The buffer
// is freed through the context because FFmpeg may have replaced the one first handed over, and
// avio_context_free does not free it. The file descriptor stays open, since exportComposition
// closes it.
struct OutputFreer
{
    void operator()(AVFormatContext *c) const
    {
        if (c->pb) {
            av_freep(&c->pb->buffer);
            avio_context_free(&c->pb);
        }
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFreer>;

// Never returns null: running out of memory throws, so callers use the packet unchecked.
PacketPtr newPacket()
{
    PacketPtr p(av_packet_alloc());
    if (!p)
        throw std::bad_alloc();
    return p;
}

FramePtr newFrame()
{
    FramePtr f(av_frame_alloc());
    if (!f)
        throw std::bad_alloc();
    return f;
}

// Opens a source and reads enough of it to fill in stream details its header may lack. Errors name
// the file without its folder.
InputPtr openInput(const QString &path)
{
    AVFormatContext *raw = nullptr;
    const QByteArray local = QFile::encodeName(path);
    const int rc = avformat_open_input(&raw, local.constData(), nullptr, nullptr);
    if (rc < 0)
        throwAv(rc, QStringLiteral("Cannot open \u201C%1\u201D").arg(QFileInfo(path).fileName()));
    // Ownership starts only here, because a failed avformat_open_input has already freed the
    // context.
    InputPtr input(raw);
    checkAv(avformat_find_stream_info(input.get(), nullptr),
            QStringLiteral("Cannot read \u201C%1\u201D").arg(QFileInfo(path).fileName()));
    return input;
}

// The stream's length in seconds, or 0 when it is unknown, which leaves a running maximum
// unchanged. For example, 180000 ticks of 1/90000 s give 2.0.
double streamDuration(const AVStream *s)
{
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return double(s->duration) * av_q2d(s->time_base);
    return 0.0;
}

} // namespace

namespace CompositionRenderer {

SourceFacts probeSource(const QString &path)
{
    InputPtr input = openInput(path);
    SourceFacts facts;
    facts.hasVideo = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
    facts.hasAudio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    // The container's own duration counts in AV_TIME_BASE units, so 2500000 gives 2.5 s. Without
    // one, the longest stream decides.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
        facts.duration = double(input->duration) / AV_TIME_BASE;
    } else {
        for (unsigned i = 0; i < input->nb_streams; ++i)
            facts.duration = std::max(facts.duration, streamDuration(input->streams[i]));
    }
    return facts;
}

} // namespace CompositionRenderer

namespace {

// ---- output on a file descriptor we created ourselves ----

int writeToFd(void *opaque, uint8_t *data, int size)
{
    // `opaque` is the address of renderComposition's descriptor variable, which has to stay alive
    // as long as the output is written.
    const int fd = *static_cast<int *>(opaque);
    int written = 0;
    // One write may take only part of the data: if 40000 of 65536 bytes go out, the next round
    // starts at byte 40000 with 25536 left. A call interrupted by a signal is simply repeated.
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size_t(size - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        written += int(n);
    }
    return written;
}

int64_t seekFd(void *opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int *>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the file's size and expects the position not to move.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
    const off_t pos = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return pos < 0 ? AVERROR(errno) : int64_t(pos);
}

// ---- the sound: decoded sources through one filter graph ----

struct AudioInput
{
    // Released by run() as soon as this source is read to its end, so later sources do not keep
    // its file open.
    InputPtr format;
    CodecPtr decoder;
    int streamIndex = -1;
    // Belongs to the filter graph, which frees it.
    AVFilterContext *source = nullptr;
    bool finished = false;
};

QString layoutDescription(const AVChannelLayout &layout)
{
    char buffer[128] = {};
    av_channel_layout_describe(&layout, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

// Building it opens every source, the graph and the encoder; run() then does all the work. It
// works once only: afterwards the decoders and the encoder are flushed and the packets have been
// moved out.
class AudioMixer
{
public:
    // `tracks` must not be empty, as the graph description takes the first label unconditionally.
    // A track whose source has no sound throws.
    AudioMixer(const QList<CompositionTrack> &tracks, const std::optional<AudioMix> &mix, AVFormatContext *output)
    {
        m_graph.reset(avfilter_graph_alloc());
        if (!m_graph)
            throw std::bad_alloc();

        QString description;
        QStringList mixedLabels;
        for (int i = 0; i < tracks.size(); ++i) {
            const CompositionTrack &track = tracks[i];
            auto input = std::make_unique<AudioInput>();
            input->format = openInput(track.sourcePath);
            const AVCodec *codec = nullptr;
            input->streamIndex = av_find_best_stream(input->format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
            // A missing stream comes back as a negative error code, so this check must precede its
            // use as an index.
            checkAv(input->streamIndex,
                    QStringLiteral("No sound in \u201C%1\u201D").arg(QFileInfo(track.sourcePath).fileName()));
            AVStream *stream = input->format->streams[input->streamIndex];
            input->decoder.reset(avcodec_alloc_context3(codec));
            if (!input->decoder)
                throw std::bad_alloc();
            checkAv(avcodec_parameters_to_context(input->decoder.get(), stream->codecpar),
                    QStringLiteral("Decoder set-up"));
            // Tells the decoder the unit of the packets' timestamps, which it needs to adjust
            // them, for instance when it drops leading samples.
            input->decoder->pkt_timebase = stream->time_base;
            checkAv(avcodec_open2(input->decoder.get(), codec, nullptr),
                    QStringLiteral("Cannot open the sound decoder"));
            // Some sources give only a channel count. The graph's source needs a real layout, so
            // the default for that count is used, such as stereo for two.
            if (input->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&input->decoder->ch_layout, input->decoder->ch_layout.nb_channels);

            // The graph's source has to be told exactly what the decoder delivers. The time base
            // is the stream's, because drainDecoder passes timestamps on unconverted.
            const QString args = QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=%5")
                                     .arg(stream->time_base.num)
                                     .arg(stream->time_base.den)
                                     .arg(input->decoder->sample_rate)
                                     .arg(QString::fromLatin1(av_get_sample_fmt_name(input->decoder->sample_fmt)))
                                     .arg(layoutDescription(input->decoder->ch_layout));
            checkAv(avfilter_graph_create_filter(&input->source, avfilter_get_by_name("abuffer"),
                                                 QStringLiteral("in%1").arg(i).toLatin1().constData(),
                                                 args.toLatin1().constData(), nullptr, m_graph.get()),
                    QStringLiteral("Sound source set-up"));

            // A track without an entry keeps its level; if several entries name the same track,
            // the last one wins.
            double volume = 1.0;
            if (mix) {
                for (const auto &p : mix->inputParameters) {
                    if (p.trackId == track.trackId)
                        volume = p.volume;
                }
            }
            // Counted at the output rate, since the delay comes after resampling: an insertion at
            // 1.5 s becomes 72000 samples.
            const qint64 delaySamples = qint64(std::llround(track.insertAt * kOutputSampleRate));
            // The order matters. Timestamps are moved to start at zero before the trim, so the
            // duration counts from the clip's first sample, and the delay is appended last, so its
            // silence is not counted as part of the clip.
            description +=
                QStringLiteral("[in%1]aresample=%2,aformat=sample_fmts=fltp:sample_rates=%2:channel_layouts=stereo,"
                               "asetpts=PTS-STARTPTS,atrim=duration=%3,volume=%4")
                    .arg(i)
                    .arg(kOutputSampleRate)
                    .arg(QString::number(track.duration, 'f', 6))
                    .arg(QString::number(volume, 'f', 6));
            if (delaySamples > 0)
                description += QStringLiteral(",adelay=delays=%1S:all=1").arg(delaySamples);
            description += QStringLiteral("[a%1];").arg(i);
            mixedLabels << QStringLiteral("[a%1]").arg(i);
            m_inputs.push_back(std::move(input));
        }
        // Two tracks give "[a0][a1]amix=inputs=2...". With normalize=0 the levels are added as
        // they are instead of being scaled down by the number of inputs, and the mix lasts until
        // the longest input ends. A single track goes straight to the final format step.
        if (mixedLabels.size() > 1)
            description += mixedLabels.join(QString())
                + QStringLiteral("amix=inputs=%1:duration=longest:normalize=0,").arg(mixedLabels.size());
        else
            description += mixedLabels.first();
        description += QStringLiteral("aformat=sample_fmts=fltp:sample_rates=%1:channel_layouts=stereo[out]")
                           .arg(kOutputSampleRate);

        // The encoder.
        const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            throw PlatformError(QString::fromLatin1(kFFmpegDomain), AVERROR_ENCODER_NOT_FOUND,
                                QStringLiteral("No AAC encoder"));
        m_encoder.reset(avcodec_alloc_context3(aac));
        if (!m_encoder)
            throw std::bad_alloc();
        m_encoder->sample_rate = kOutputSampleRate;
        // Must agree with the aformat step that ends the graph, because frames go from the sink to
        // the encoder unconverted.
        m_encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&m_encoder->ch_layout, 2);
        m_encoder->bit_rate = kOutputBitRate;
        m_encoder->time_base = AVRational{1, kOutputSampleRate};
        // MP4 keeps the codec's configuration in the file header rather than in the packets. The
        // encoder has to know this before it is opened.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        checkAv(avcodec_open2(m_encoder.get(), aac, nullptr), QStringLiteral("Cannot open the AAC encoder"));

        m_stream = avformat_new_stream(output, nullptr);
        if (!m_stream)
            throw std::bad_alloc();
        // Done after opening the encoder, which is when its configuration data exists to be
        // copied.
        checkAv(avcodec_parameters_from_context(m_stream->codecpar, m_encoder.get()),
                QStringLiteral("Sound stream set-up"));
        // Only a wish: writing the header may choose another time base, so packets are rescaled to
        // the stream's final one.
        m_stream->time_base = m_encoder->time_base;

        // The sink, then the graph between sources and sink.
        checkAv(avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                             m_graph.get()),
                QStringLiteral("Sound sink set-up"));
        // The names are seen from the existing filters: `outputs` lists the open ends of the
        // sources, which feed the description's [in0], [in1] and so on, while `inputs` holds the
        // sink that receives [out].
        AVFilterInOut *outputs = nullptr;
        AVFilterInOut *inputs = avfilter_inout_alloc();
        if (!inputs)
            throw std::bad_alloc();
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        // Each entry is put in front of the list, so counting down leaves it in the order in0,
        // in1, in2.
        for (int i = int(m_inputs.size()) - 1; i >= 0; --i) {
            AVFilterInOut *o = avfilter_inout_alloc();
            if (!o) {
                avfilter_inout_free(&inputs);
                avfilter_inout_free(&outputs);
                throw std::bad_alloc();
            }
            o->name = av_strdup(QStringLiteral("in%1").arg(i).toLatin1().constData());
            o->filter_ctx = m_inputs[size_t(i)]->source;
            o->pad_idx = 0;
            o->next = outputs;
            outputs = o;
        }
        // The result is kept and checked only after both lists are freed, since throwing here
        // would leak whatever the parser left in them.
        const int rc =
            avfilter_graph_parse_ptr(m_graph.get(), description.toLatin1().constData(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        checkAv(rc, QStringLiteral("Sound mix set-up"));
        checkAv(avfilter_graph_config(m_graph.get(), nullptr), QStringLiteral("Sound mix set-up"));
        // The encoder takes frames of one fixed size, with only the last allowed to be shorter, so
        // the sink regroups the samples. This needs the linked graph and the opened encoder.
        av_buffersink_set_frame_size(m_sink, unsigned(m_encoder->frame_size));
    }

    AVStream *stream() const { return m_stream; }

    // Decodes, mixes and encodes everything; the packets, in order, in the
    // encoder's time base.
    std::deque<PacketPtr> run()
    {
        PacketPtr packet = newPacket();
        FramePtr frame = newFrame();
        // Sources are decoded one after another, each to its end. Sound from an earlier one may
        // therefore wait inside the graph until the later ones supply theirs.
        for (auto &input : m_inputs) {
            while (true) {
                const int rc = av_read_frame(input->format.get(), packet.get());
                if (rc == AVERROR_EOF)
                    break;
                checkAv(rc, QStringLiteral("Reading sound"));
                if (packet->stream_index == input->streamIndex) {
                    const int sent = avcodec_send_packet(input->decoder.get(), packet.get());
                    // A packet refused here as invalid data is passed over. The decoder is emptied
                    // after each packet, so it has room for the next one.
                    if (sent < 0 && sent != AVERROR_INVALIDDATA)
                        throwAv(sent, QStringLiteral("Decoding sound"));
                    drainDecoder(*input, frame.get());
                }
                // The one packet is reused for every read, so its data is let go even when it
                // belonged to another stream.
                av_packet_unref(packet.get());
            }
            // A null packet makes the decoder hand out the frames it still holds back.
            avcodec_send_packet(input->decoder.get(), nullptr);
            drainDecoder(*input, frame.get());
            // A null frame marks the end of this source. Without it the mix would go on waiting
            // for more of its sound.
            checkAv(av_buffersrc_add_frame_flags(input->source, nullptr, 0), QStringLiteral("Mixing sound"));
            drainSink(frame.get());
            input->format.reset();
        }
        drainSink(frame.get());
        // A null frame flushes the encoder, so it may be sent only after the sink has given its
        // last frame.
        checkAv(avcodec_send_frame(m_encoder.get(), nullptr), QStringLiteral("Encoding sound"));
        drainEncoder();
        return std::move(m_packets);
    }

private:
    void drainDecoder(AudioInput &input, AVFrame *frame)
    {
        while (true) {
            const int rc = avcodec_receive_frame(input.decoder.get(), frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            checkAv(rc, QStringLiteral("Decoding sound"));
            // The graph reads `pts`, which a decoder may leave unset; the best-effort value fills
            // in from what else is known.
            frame->pts = frame->best_effort_timestamp;
            // Without a keep-reference flag the graph takes over the frame's data, which leaves
            // the frame free for drainSink to fill.
            checkAv(av_buffersrc_add_frame_flags(input.source, frame, 0), QStringLiteral("Mixing sound"));
            av_frame_unref(frame);
            drainSink(frame);
        }
    }

    void drainSink(AVFrame *frame)
    {
        while (true) {
            const int rc = av_buffersink_get_frame(m_sink, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            checkAv(rc, QStringLiteral("Mixing sound"));
            // Timestamps are counted anew from the samples sent, so the encoder sees an unbroken
            // line: frames of 1024 samples get 0, 1024, 2048. The unit is the encoder's 1/48000 s.
            frame->pts = m_nextPts;
            m_nextPts += frame->nb_samples;
            const int sent = avcodec_send_frame(m_encoder.get(), frame);
            // The encoder holds its own reference by now. Letting go before the check leaves the
            // frame empty on failure too.
            av_frame_unref(frame);
            checkAv(sent, QStringLiteral("Encoding sound"));
            drainEncoder();
        }
    }

    void drainEncoder()
    {
        while (true) {
            // A new packet each round, because the filled ones are kept in the queue until the
            // file is written.
            PacketPtr packet = newPacket();
            const int rc = avcodec_receive_packet(m_encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            checkAv(rc, QStringLiteral("Encoding sound"));
            m_packets.push_back(std::move(packet));
        }
    }

    std::vector<std::unique_ptr<AudioInput>> m_inputs;
    GraphPtr m_graph;
    AVFilterContext *m_sink = nullptr;
    CodecPtr m_encoder;
    AVStream *m_stream = nullptr;
    int64_t m_nextPts = 0;
    std::deque<PacketPtr> m_packets;
};

// ---- the picture: packets copied from the source ----

class VideoCopier
{
public:
    VideoCopier(const CompositionTrack &track, AVFormatContext *output) : m_track(track)
    {
        m_input = openInput(track.sourcePath);
        m_streamIndex = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        checkAv(m_streamIndex,
                QStringLiteral("No picture in \u201C%1\u201D").arg(QFileInfo(track.sourcePath).fileName()));
        AVStream *in = m_input->streams[m_streamIndex];
        m_stream = avformat_new_stream(output, nullptr);
        if (!m_stream)
            throw std::bad_alloc();
        checkAv(avcodec_parameters_copy(m_stream->codecpar, in->codecpar), QStringLiteral("Picture stream set-up"));
        // A tag from the source's container may not be valid in MP4; zero lets the muxer pick its
        // own.
        m_stream->codecpar->codec_tag = 0;
        m_stream->time_base = in->time_base;
        m_stream->avg_frame_rate = in->avg_frame_rate;
        // Keep the clip upright as recorded.
        size_t size = 0;
        // The picture is not decoded, so a rotation can only be carried over as this matrix for
        // players to apply.
        if (const uint8_t *matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
            if (uint8_t *copy = av_stream_new_side_data(m_stream, AV_PKT_DATA_DISPLAYMATRIX, size))
                std::copy(matrix, matrix + size, copy);
        }
        // Stretch limits are measured from the picture's first timestamp, which need not be zero.
        m_start = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
        m_inputTimeBase = in->time_base;
    }

    AVStream *stream() const { return m_stream; }

    // The next packet to copy (in the source's time base), or null at the end
    // of the stretch.
    PacketPtr next()
    {
        // The end is remembered, so further calls keep returning null without reading on.
        while (!m_done) {
            PacketPtr packet = newPacket();
            const int rc = av_read_frame(m_input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                m_done = true;
                break;
            }
            checkAv(rc, QStringLiteral("Reading picture"));
            if (packet->stream_index != m_streamIndex)
                continue;
            // Packets come in decoding order, so one past the end does not prove that all frames
            // of the stretch have been seen. For a 5 s stretch reading goes on until decoding
            // times pass 7 s.
            if (packet->dts != AV_NOPTS_VALUE
                && double(packet->dts - m_start) * av_q2d(m_inputTimeBase) > m_track.duration + kReorderSlack) {
                m_done = true; // nothing later can show a frame of the stretch
                break;
            }
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // The end itself is excluded: in a 5 s stretch a frame at 4.96 s is copied and one at
            // 5.0 s is not. The tiny margin keeps rounding from letting the latter in. A packet
            // with no timestamp at all is copied.
            if (ts != AV_NOPTS_VALUE && double(ts - m_start) * av_q2d(m_inputTimeBase) >= m_track.duration - 1e-9)
                continue; // past the stretch (later packets may still show earlier frames)
            return packet;
        }
        return nullptr;
    }

    AVRational inputTimeBase() const { return m_inputTimeBase; }

private:
    CompositionTrack m_track;
    InputPtr m_input;
    int m_streamIndex = -1;
    AVStream *m_stream = nullptr;
    int64_t m_start = 0;
    AVRational m_inputTimeBase{1, 1};
    bool m_done = false;
};

// Decoding time comes first because packets are written in that order. Without any timestamp the
// result is 0, so the packet sorts to the start.
double packetTime(const AVPacket *packet, AVRational timeBase)
{
    const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    return ts == AV_NOPTS_VALUE ? 0.0 : double(ts) * av_q2d(timeBase);
}

// Renders the composition into the open, empty file `fd`.
void renderComposition(const AudioComposition &composition, const std::optional<AudioMix> &mix, int fd)
{
    // Points into `composition`, which outlives the rendering. Tracks of no length are skipped,
    // and of several video tracks only the first is used.
    const CompositionTrack *videoTrack = nullptr;
    QList<CompositionTrack> audioTracks;
    for (const CompositionTrack &track : composition.tracks) {
        if (track.duration <= 0.0)
            continue;
        if (track.mediaType == CompositionTrack::MediaType::video) {
            if (!videoTrack)
                videoTrack = &track;
        } else {
            audioTracks << track;
        }
    }
    if (!videoTrack && audioTracks.isEmpty())
        throw SilentFailure{};

    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw)
        throw SessionFailure{};
    OutputPtr output(raw);
    constexpr int kBufferSize = 1 << 16;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (!buffer)
        throw SessionFailure{};
    int fdCopy = fd;
    output->pb = avio_alloc_context(buffer, kBufferSize, 1, &fdCopy, nullptr, writeToFd, seekFd);
    if (!output->pb) {
        // Until the I/O context exists nothing else owns the buffer, so it is freed by hand.
        av_free(buffer);
        throw SessionFailure{};
    }
    // Tells FFmpeg that the I/O context is ours to close.
    output->flags |= AVFMT_FLAG_CUSTOM_IO;

    // Both helpers keep pointers to streams owned by `output`, so they are declared after it and
    // destroyed before it. Built first, the picture becomes stream 0.
    std::unique_ptr<VideoCopier> video;
    if (videoTrack)
        video = std::make_unique<VideoCopier>(*videoTrack, output.get());
    std::unique_ptr<AudioMixer> mixer;
    if (!audioTracks.isEmpty())
        mixer = std::make_unique<AudioMixer>(audioTracks, mix, output.get());

    // No stream can be added after this, and the streams' time bases are final only from here on.
    checkAv(avformat_write_header(output.get(), nullptr), QStringLiteral("Writing the file header"));

    std::deque<PacketPtr> sound;
    if (mixer)
        sound = mixer->run();

    // Uses `mixer` unchecked, which holds because packets exist in `sound` only when there is a
    // mixer.
    auto writeSound = [&](PacketPtr packet) {
        av_packet_rescale_ts(packet.get(), AVRational{1, kOutputSampleRate}, mixer->stream()->time_base);
        packet->stream_index = mixer->stream()->index;
        // The muxer takes over the packet's data and leaves it blank; the smart pointer then frees
        // just the shell.
        checkAv(av_interleaved_write_frame(output.get(), packet.get()), QStringLiteral("Writing sound"));
    };

    if (video) {
        while (PacketPtr packet = video->next()) {
            const double at = packetTime(packet.get(), video->inputTimeBase());
            // Sound due at or before the picture goes first: with a picture at 0.04 s, a sound
            // packet at 0.0213 s is written now and one at 0.0427 s waits. This keeps the muxer
            // from having to hold long runs of one stream.
            while (!sound.empty() && packetTime(sound.front().get(), AVRational{1, kOutputSampleRate}) <= at) {
                writeSound(std::move(sound.front()));
                sound.pop_front();
            }
            av_packet_rescale_ts(packet.get(), video->inputTimeBase(), video->stream()->time_base);
            packet->stream_index = video->stream()->index;
            // The byte position in the source means nothing in the new file.
            packet->pos = -1;
            checkAv(av_interleaved_write_frame(output.get(), packet.get()), QStringLiteral("Writing picture"));
        }
    }
    // Sound that outlasts the picture, or all of it when there is no picture.
    while (!sound.empty()) {
        writeSound(std::move(sound.front()));
        sound.pop_front();
    }
    checkAv(av_write_trailer(output.get()), QStringLiteral("Finishing the file"));
    // Pushes out what is still buffered, so that a late write error shows up in the check below.
    avio_flush(output->pb);
    if (output->pb->error < 0)
        throwAv(output->pb->error, QStringLiteral("Writing the file"));
}

} // namespace

namespace CompositionRenderer {

ExportOutcome exportComposition(const AudioComposition &composition, const std::optional<AudioMix> &mix,
                                const QString &path)
{
    // Created here and only here: an existing name or a planted link fails
    // instead of being written through.
    const QByteArray local = QFile::encodeName(path);
    // The file is readable and writable by its owner only, and programs started meanwhile do not
    // inherit the descriptor.
    const int fd = ::open(local.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {ExportStatus::failed, PlatformError::fromErrno(errno, path).errorDescription()};

    ExportOutcome outcome;
    // The two failure markers are not standard exceptions and carry no text, so each has its own
    // handler and leaves the message empty.
    try {
        renderComposition(composition, mix, fd);
        outcome.status = ExportStatus::completed;
    } catch (const SilentFailure &) {
        outcome = {ExportStatus::failed, std::nullopt};
    } catch (const SessionFailure &) {
        outcome = {ExportStatus::noSession, std::nullopt};
    } catch (const std::exception &e) {
        outcome = {ExportStatus::failed, describeError(e)};
    }
    // Closing can report a write error the system had held back, which turns success into failure.
    // An earlier failure keeps its own message.
    if (::close(fd) != 0 && outcome.status == ExportStatus::completed)
        outcome = {ExportStatus::failed, PlatformError::fromErrno(errno, path).errorDescription()};
    if (outcome.status != ExportStatus::completed)
        ::unlink(local.constData()); // nothing half-written is left behind
    return outcome;
}

} // namespace CompositionRenderer
