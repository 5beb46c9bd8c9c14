// Media facts and audio extraction in-process beside the ffprobe and ffmpeg
// commands on the same generated clips. Each iteration handles one clip, so
// the figures are per clip; the metadata pair runs over 100 clips, the 1080p
// pairs over one 20 s recording (with and without colour tags).
#include "BenchScratch.h"
#include "MediaClips.h"
#include "media/AudioExtraction.h"
#include "media/MediaFacts.h"
#include "media/MediaProbe.h"
#include "media/VideoMetadata.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

namespace {

// Compares the application's own media code with the ffprobe and ffmpeg commands, clip by clip.
// The clips are generated into one scratch folder when first asked for, before the timed loop
// begins, and kept for later runs. The in-process side probes a file and turns the facts into a
// metadata record and a duration, or extracts the samples; the command side goes through
// runCommand and only collects the output. Both sides of a pair read the same files the same
// number of times.
QString scratch()
{
    return benchScratch() + QStringLiteral("/media-clips");
}

const QStringList &metadataClips()
{
    // The static list is filled on the first call only, so later benchmarks get it without
    // touching the clips again.
    static const QStringList clips = [] {
        const QString dir = scratch();
        MediaClips::ensureStandardClips(dir);
        QStringList out;
        // The order matters: speechClip takes the first name as the source for both audio
        // benchmarks.
        for (const char *name :
             {"speech_with_notes.mp4", "speech_without_name.mp4", "silence.mp4", "no_audio.mp4", "two_audio_tracks.mp4",
              "stereo_48k.mp4", "rotated.mp4", "hevc_hlg.mov", "quicktime_tags.mov", "plain_tags.mkv"})
            out << QDir(dir).filePath(QString::fromLatin1(name));
        return out;
    }();
    return clips;
}

QString speechClip()
{
    return metadataClips().first();
}

// Declared ahead because ffprobeOf uses it before its definition.
QByteArray runCommand(const QString &program, const QStringList &args);

// A phone-like recording: 1080p H.264 at 30 fps for 20 s with AAC sound, its
// colours stated in the container; and the same without colour tags, whose
// facts need the first frames decoded.
QString hdClip(bool tagged)
{
    const QString path =
        scratch() + (tagged ? QStringLiteral("/hd_1080p_20s.mp4") : QStringLiteral("/hd_1080p_20s_untagged.mp4"));
    // An existing clip is reused whatever it holds, so after a change to the spec below the old
    // file has to be deleted for the change to show.
    if (!QFile::exists(path)) {
        MediaClips::ClipSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.fps = 30;
        spec.durationSeconds = 20;
        spec.testPattern = true;
        spec.bt709Tags = tagged;
        spec.audioTracks = {MediaClips::AudioTrack{{}, {440}, 48000, 2}};
        MediaClips::makeClip(path, spec);
    }
    return path;
}

void metadataOf(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        // A new log for each pass keeps messages from piling up over the iterations.
        QList<VideoMetadataLogic::LogLine> log;
        const MediaFacts::Probe probe = MediaProbe::probe(path);
        // The record and the duration both come from the one probe, so the file is opened by a
        // single call. The section call keeps the text after the last slash: "/tmp/rotated.mp4"
        // gives "rotated.mp4".
        VideoFileMetadata record = VideoMetadataLogic::metadataFromFacts(probe.file, path.section('/', -1), log);
        auto duration = VideoMetadataLogic::durationFromFacts(probe.duration, path.section('/', -1), log);
        benchmark::DoNotOptimize(record);
        benchmark::DoNotOptimize(duration);
        // Tells whether the probe had to decode frames, which is what the tagged and untagged
        // recordings are meant to tell apart.
        state.counters["decoded"] = probe.decodedFrames ? 1 : 0;
    }
}

void ffprobeOf(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        // The time includes starting the process. The child's work shows in the wall time but not
        // in this process's CPU time.
        QByteArray out = runCommand(QStringLiteral("ffprobe"),
                                    {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
        benchmark::DoNotOptimize(out);
    }
}

QByteArray runCommand(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // -1 waits without a limit, where the default would give up after 30 s. QProcess gathers the
    // output during the wait, so a long one does not block the child.
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

void BM_Metadata_InProcess(benchmark::State &state)
{
    const QStringList &clips = metadataClips();
    qsizetype i = 0;
    for (auto _ : state) {
        // The 100 iterations go round the ten clips ten times, so each weighs the same; iteration
        // 23 takes index 3, no_audio.mp4. The ffprobe benchmark steps through them in the same
        // order.
        const QString &path = clips[i++ % clips.size()];
        QList<VideoMetadataLogic::LogLine> log;
        const MediaFacts::Probe probe = MediaProbe::probe(path);
        VideoFileMetadata record = VideoMetadataLogic::metadataFromFacts(probe.file, path.section('/', -1), log);
        benchmark::DoNotOptimize(record);
        auto duration = VideoMetadataLogic::durationFromFacts(probe.duration, path.section('/', -1), log);
        benchmark::DoNotOptimize(duration);
    }
}
BENCHMARK(BM_Metadata_InProcess)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_Metadata_FfprobeCommand(benchmark::State &state)
{
    const QStringList &clips = metadataClips();
    qsizetype i = 0;
    for (auto _ : state) {
        const QString &path = clips[i++ % clips.size()];
        QByteArray out = runCommand(QStringLiteral("ffprobe"),
                                    {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Metadata_FfprobeCommand)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_Metadata1080p_InProcess(benchmark::State &state)
{
    // The clip is made while the argument is evaluated, before the timed loop is entered.
    metadataOf(state, hdClip(true));
}
BENCHMARK(BM_Metadata1080p_InProcess)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_Metadata1080p_FfprobeCommand(benchmark::State &state)
{
    ffprobeOf(state, hdClip(true));
}
BENCHMARK(BM_Metadata1080p_FfprobeCommand)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_Metadata1080pUntagged_InProcess(benchmark::State &state)
{
    metadataOf(state, hdClip(false));
}
BENCHMARK(BM_Metadata1080pUntagged_InProcess)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_Metadata1080pUntagged_FfprobeCommand(benchmark::State &state)
{
    ffprobeOf(state, hdClip(false));
}
BENCHMARK(BM_Metadata1080pUntagged_FfprobeCommand)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_Audio_InProcess(benchmark::State &state)
{
    const QString path = speechClip();
    for (auto _ : state) {
        AudioPCMBuffer buffer = extractAudioSamples(path);
        benchmark::DoNotOptimize(buffer.floatChannelData(0));
        state.counters["frames"] = buffer.frameLength();
    }
}
BENCHMARK(BM_Audio_InProcess)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_Audio_FfmpegCommand(benchmark::State &state)
{
    const QString path = speechClip();
    for (auto _ : state) {
        // Asks for the first audio track as mono 16 kHz 32-bit floats on standard output; -nostdin
        // keeps ffmpeg from reading the terminal.
        QByteArray out = runCommand(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "16000", "-f", "f32le", "-"});
        benchmark::DoNotOptimize(out);
        // A mono float sample is 4 bytes, so one second is 64,000 bytes or 16,000 frames. The
        // figure can be held against the in-process count to see that both did the same work.
        state.counters["frames"] = double(out.size() / 4);
    }
}
BENCHMARK(BM_Audio_FfmpegCommand)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
