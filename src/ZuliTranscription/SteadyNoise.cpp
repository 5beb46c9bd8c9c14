#include "SteadyNoise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace SteadyNoise {

namespace {

constexpr int sampleRate = 16000;
// 10 ms frames, the recognizer's own step.
constexpr qsizetype frameLength = 160;

struct GraphFreer
{
    void operator()(AVFilterGraph *graph) const { avfilter_graph_free(&graph); }
};
struct FrameFreer
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// The mean power of each 10 ms frame, in the clip's order.
QList<double> framePowers(const QList<qint16> &samples)
{
    const qsizetype frames = samples.size() / frameLength;
    QList<double> power(frames);
    for (qsizetype f = 0; f < frames; ++f) {
        double sum = 0;
        for (qsizetype i = f * frameLength; i < (f + 1) * frameLength; ++i)
            sum += double(samples[i]) * double(samples[i]);
        power[f] = sum / double(frameLength);
    }
    return power;
}

// The power of the clip's loud frames, from its frame powers in order of
// size: the loud twentieth is speech. (One more keeps silence from zero.)
double loudLevel(const QList<double> &sorted)
{
    return sorted.at(sorted.size() - 1 - sorted.size() / 20) + 1.0;
}

} // namespace

QList<double> sortedFramePowers(const QList<qint16> &samples)
{
    QList<double> power = framePowers(samples);
    std::sort(power.begin(), power.end());
    return power;
}

double speechToNoiseDb(const QList<qint16> &samples)
{
    const QList<double> power = sortedFramePowers(samples);
    const qsizetype frames = power.size();
    // Under a second says too little about the pauses.
    if (frames < 100)
        return std::numeric_limits<double>::infinity();
    // The quiet tenth of the frames is noise where the speaker pauses at all.
    // (One more keeps silence finite.)
    const double noise = power.at(frames / 10) + 1.0;
    return 10.0 * std::log10(loudLevel(power) / noise);
}

QList<double> loudStretchStarts(const QList<qint16> &samples)
{
    constexpr double belowLoudDb = 12.0;
    constexpr qsizetype smoothing = 2; // frames each side
    constexpr qsizetype shortestStretch = 30;
    constexpr qsizetype shortestPause = 25;
    const QList<double> power = framePowers(samples);
    const qsizetype frames = power.size();
    if (frames < shortestStretch)
        return {};
    QList<double> sorted = power;
    std::sort(sorted.begin(), sorted.end());
    const double threshold = loudLevel(sorted) * std::pow(10.0, -belowLoudDb / 10.0);
    auto loud = [&](qsizetype f) {
        const qsizetype first = std::max<qsizetype>(0, f - smoothing);
        const qsizetype last = std::min(frames - 1, f + smoothing);
        double sum = 0;
        for (qsizetype g = first; g <= last; ++g)
            sum += power[g];
        return sum / double(last - first + 1) > threshold;
    };
    QList<double> starts;
    qsizetype start = -1; // of the stretch being read
    qsizetype end = -1;   // its last loud frame so far
    auto close = [&] {
        if (start >= 0 && end + 1 - start >= shortestStretch)
            starts.append(double(start) * double(frameLength) / sampleRate);
        start = -1;
    };
    for (qsizetype f = 0; f < frames; ++f) {
        if (!loud(f))
            continue;
        if (start >= 0 && f - end - 1 >= shortestPause)
            close();
        if (start < 0)
            start = f;
        end = f;
    }
    close();
    return starts;
}

QList<qint16> withoutSteadyNoise(const QList<qint16> &samples)
{
    if (samples.isEmpty())
        return {};
    std::unique_ptr<AVFilterGraph, GraphFreer> graph(avfilter_graph_alloc());
    if (!graph)
        return {};
    // One thread: the recognizers already run one to a core.
    graph->nb_threads = 1;
    AVFilterContext *source = nullptr;
    AVFilterContext *sink = nullptr;
    const QByteArray sourceArguments = "time_base=1/" + QByteArray::number(sampleRate)
        + ":sample_rate=" + QByteArray::number(sampleRate) + ":sample_fmt=s16:channel_layout=mono";
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", sourceArguments.constData(),
                                     nullptr, graph.get())
            < 0
        || avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                        graph.get())
            < 0)
        return {};
    // Reduces the noise it follows by 12 dB, down to a floor 30 dB under full
    // scale; a gentler cut than the filter allows keeps the speech's own
    // hiss and breath, which the recognizer's models expect.
    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    int status = -1;
    if (outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        status = avfilter_graph_parse_ptr(graph.get(), "afftdn=nr=12:nf=-30:tn=1,aformat=sample_fmts=s16", &inputs,
                                          &outputs, nullptr);
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (status < 0 || avfilter_graph_config(graph.get(), nullptr) < 0)
        return {};

    QList<qint16> out;
    out.reserve(samples.size());
    auto drain = [&] {
        for (;;) {
            std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
            if (!frame)
                return false;
            const int got = av_buffersink_get_frame(sink, frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            const auto *data = reinterpret_cast<const qint16 *>(frame->data[0]);
            out.append(QList<qint16>(data, data + frame->nb_samples));
        }
    };
    constexpr qsizetype chunk = 4096;
    for (qsizetype position = 0; position < samples.size(); position += chunk) {
        const int length = int(std::min(chunk, samples.size() - position));
        std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
        if (!frame)
            return {};
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = sampleRate;
        frame->nb_samples = length;
        frame->pts = position;
        av_channel_layout_default(&frame->ch_layout, 1);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return {};
        std::copy_n(samples.constData() + position, length, reinterpret_cast<qint16 *>(frame->data[0]));
        if (av_buffersrc_add_frame(source, frame.get()) < 0 || !drain())
            return {};
    }
    if (av_buffersrc_add_frame(source, nullptr) < 0 || !drain())
        return {};
    // The filter works in overlapping windows and may hold back or pad the
    // last few samples.
    out.resize(samples.size(), 0);
    return out;
}

} // namespace SteadyNoise
