/*
 * Converts PCM buffers between sample rates, channel counts and sample formats through
 * libswresample. The factory checks both formats and sets up a context, which the converter it
 * returns then owns. Each conversion passes the whole input in one call, then drains the resampler
 * into the space left in the same output buffer.
 */
#include "ZuliTranscription/AudioConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <limits>
#include <vector>

namespace {

// The formats ending in P are planar, one block per channel; the others hold all channels in one
// block. An empty result makes the factory return null.
std::optional<AVSampleFormat> sampleFormat(const AudioFormat &format)
{
    switch (format.commonFormat) {
    case AudioCommonFormat::float32:
        return format.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    case AudioCommonFormat::int16:
        return format.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    case AudioCommonFormat::other:
        break;
    }
    return std::nullopt;
}

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Pointers to the first sample of every block, `offset` frames in.
std::vector<quint8 *> blockPointers(AudioPCMBuffer &buffer, qsizetype offset)
{
    std::vector<quint8 *> pointers;
    // An interleaved frame holds one sample per channel, so offset 100 in stereo moves 200
    // samples; in a planar block it moves 100.
    const qsizetype stride = buffer.format().interleaved ? buffer.format().channelCount : 1;
    for (int b = 0; b < buffer.channelBlockCount(); ++b) {
        if (buffer.hasFloatData())
            pointers.push_back(reinterpret_cast<quint8 *>(buffer.floatChannelData(b) + offset * stride));
        else
            pointers.push_back(reinterpret_cast<quint8 *>(buffer.int16ChannelData(b) + offset * stride));
    }
    return pointers;
}

std::vector<const quint8 *> blockPointers(const AudioPCMBuffer &buffer)
{
    std::vector<const quint8 *> pointers;
    for (int b = 0; b < buffer.channelBlockCount(); ++b) {
        if (buffer.hasFloatData())
            pointers.push_back(reinterpret_cast<const quint8 *>(buffer.floatChannelData(b)));
        else
            pointers.push_back(reinterpret_cast<const quint8 *>(buffer.int16ChannelData(b)));
    }
    return pointers;
}

class SwrAudioConverter final : public AudioConverter
{
public:
    SwrAudioConverter(SwrContext *context, AudioFormat from, AudioFormat to)
        : m_context(context)
        , m_from(from)
        , m_to(to)
    {}
    ~SwrAudioConverter() override { swr_free(&m_context); }

    std::optional<QString> convert(const AudioPCMBuffer &input, AudioPCMBuffer &output) override;

private:
    SwrContext *m_context;
    AudioFormat m_from;
    AudioFormat m_to;
};

std::optional<QString> SwrAudioConverter::convert(const AudioPCMBuffer &input, AudioPCMBuffer &output)
{
    // The block pointers lose their sample type below, so libswresample would misread a buffer
    // whose format differs from the context's.
    if (!(input.format() == m_from) || !(output.format() == m_to) || (!input.hasFloatData() && !input.hasInt16Data())
        || (!output.hasFloatData() && !output.hasInt16Data()))
        return QStringLiteral("Buffer formats do not match the converter");
    // libswresample counts frames per channel as int, so larger unsigned counts are capped before
    // the cast.
    const int capacity = int(qMin<quint32>(output.frameCapacity(), quint32(std::numeric_limits<int>::max())));
    const int inputFrames = int(qMin<quint32>(input.frameLength(), quint32(std::numeric_limits<int>::max())));
    auto in = blockPointers(input);
    auto out = blockPointers(output, 0);
    // The result is frames per channel, and can fall short of the input's share because the
    // resampler holds some back for its filter.
    int produced = swr_convert(m_context, out.data(), capacity, const_cast<const quint8 **>(in.data()), inputFrames);
    if (produced < 0)
        return errorText(produced);
    // Drain what the filter still holds, as far as the output has room.
    if (produced < capacity) {
        // Null input asks for the held frames. With room for 1000 and 900 produced, they go in
        // from frame 900, at most 100 of them.
        auto rest = blockPointers(output, produced);
        const int drained = swr_convert(m_context, rest.data(), capacity - produced, nullptr, 0);
        if (drained < 0)
            return errorText(drained);
        produced += drained;
    }
    // Set only once both calls have succeeded; an error return leaves the output's frame length as
    // it was.
    output.setFrameLength(quint32(produced));
    return std::nullopt;
}

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat &from, const AudioFormat &to)
{
    const auto inFormat = sampleFormat(from);
    const auto outFormat = sampleFormat(to);
    // Written as a negated comparison, the rate test also rejects NaN, and the upper bound keeps
    // the casts to int below in range.
    if (!inFormat || !outFormat || from.channelCount < 1 || to.channelCount < 1 || !(from.sampleRate >= 1)
        || !(to.sampleRate >= 1) || from.sampleRate > 1e7 || to.sampleRate > 1e7)
        return nullptr;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, from.channelCount);
    av_channel_layout_default(&outLayout, to.channelCount);
    SwrContext *context = nullptr;
    int rc = swr_alloc_set_opts2(&context, &outLayout, *outFormat, int(to.sampleRate), &inLayout, *inFormat,
                                 int(from.sampleRate), 0, nullptr);
    // The context keeps its own copies of the layouts, so these can go whether or not the set-up
    // succeeded.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !context || swr_init(context) < 0) {
        // swr_free accepts a null context, so one path serves a failed allocation and a failed
        // init.
        swr_free(&context);
        return nullptr;
    }
    return std::make_unique<SwrAudioConverter>(context, from, to);
}
