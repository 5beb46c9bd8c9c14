// Sound of generated clips as 16 kHz mono float samples.
#include "TestSupport.h"

#include "MediaClips.h"
#include "media/AudioExtraction.h"
#include "media/VideoMetadata.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using MediaClips::standardClip;
using TestSupport::await;

namespace {

// Sign changes per second over the middle of the buffer (away from fades).
double crossingsPerSecond(const AudioPCMBuffer &buffer)
{
    // Uses the middle half. For 48000 frames that is 12000 to 36000, or 1.5 s, in which a 440 Hz
    // tone changes sign about 1320 times, giving 880 a second. The buffer needs at least two
    // frames, or the division at the end has a zero length.
    const std::size_t from = std::size_t(buffer.frameLength()) / 4;
    const std::size_t to = std::size_t(buffer.frameLength()) * 3 / 4;
    int crossings = 0;
    // Starts one past the first index because each sample is compared with the one before it. Zero
    // counts as not negative, so a run of zeros adds no crossings.
    for (std::size_t i = from + 1; i < to; ++i) {
        if ((buffer.floatChannelData(0)[i - 1] < 0) != (buffer.floatChannelData(0)[i] < 0))
            ++crossings;
    }
    return crossings / (double(to - from) / buffer.format().sampleRate);
}

// Returns the largest absolute sample of the first channel, and 0 for an empty buffer. A test for
// silence therefore has to check the length as well.
double peak(const AudioPCMBuffer &buffer)
{
    float p = 0;
    for (quint32 i = 0; i < buffer.frameLength(); ++i)
        p = std::max(p, std::fabs(buffer.floatChannelData(0)[i]));
    return p;
}

// Relies on await() passing on the exception of the failed extraction, and returns a copy of it.
// An exception of another type goes through to the caller, while a success ends the program, since
// there is no error to return.
AudioLoaderError expectError(const QString &path)
{
    try {
        await(extractAudioFromVideo(QUrl::fromLocalFile(path)));
    } catch (const AudioLoaderError &e) {
        return e;
    }
    qFatal("expected an AudioLoaderError for %s", qPrintable(path));
}

} // namespace

class TestAudioExtraction : public QObject
{
    Q_OBJECT

private slots:
    void errorTexts()
    {
        using K = AudioLoaderError::Kind;
        QCOMPARE(AudioLoaderError(K::unsupportedFileFormat, "avi").errorDescription(), "Unsupported file format: avi");
        QCOMPARE(AudioLoaderError(K::noAudioTrack, "/a/b.mov").errorDescription(),
                 "No audio track found in video file: /a/b.mov");
        QCOMPARE(AudioLoaderError(K::failedToCreateAssetReader, "x").errorDescription(),
                 "Failed to create asset reader: x");
        QCOMPARE(AudioLoaderError(K::readFailed, "y").errorDescription(), "Failed to read audio: y");
        // The one kind built here without a payload, so its text has no colon and nothing after
        // it.
        QCOMPARE(AudioLoaderError(K::bufferCreationFailed).errorDescription(), "Failed to create audio buffer");
        QCOMPARE(QString::fromUtf8(AudioLoaderError(K::readFailed, "y").what()), "Failed to read audio: y");
    }

    void speechClipLengthMatchesItsDuration()
    {
        const QString path = standardClip("speech_with_notes.mp4");
        // The log is shared by the whole program, so the count taken here marks where this test's
        // messages begin.
        const int mark = TestSupport::sharedLogCount();
        // The extraction runs before the duration is asked for, so its messages come first after
        // the mark and can be checked by position below.
        const AudioPCMBuffer buffer = await(extractAudioFromVideo(QUrl::fromLocalFile(path)));
        const auto duration = await(getVideoDuration(QUrl::fromLocalFile(path)));
        QVERIFY(duration);
        QCOMPARE(buffer.format().sampleRate, 16000.0);
        QCOMPARE(buffer.format().channelCount, 1);
        QVERIFY(buffer.hasFloatData());
        // Within one AAC frame (1024 samples at 44.1 kHz) of the stated duration.
        const double expected = *duration * 16000;
        // About 371.5 samples, or 23 ms.
        const double oneFrame = 1024.0 / 44100.0 * 16000;
        QVERIFY2(std::fabs(buffer.frameLength() - expected) <= oneFrame,
                 qPrintable(QString("%1 vs %2").arg(buffer.frameLength()).arg(expected)));

        // Speech where it was placed, silence before it.
        auto rms = [&buffer](double from, double to) {
            double sum = 0;
            // Turns seconds into sample positions: 0.6 to 1.5 s is 9600 to 24000. The ranges are
            // not checked against the buffer, so the clip must last at least the 9 s that the last
            // call reaches.
            const auto a = std::size_t(from * 16000), b = std::size_t(to * 16000);
            for (std::size_t i = a; i < b; ++i)
                sum += double(buffer.floatChannelData(0)[i]) * buffer.floatChannelData(0)[i];
            return std::sqrt(sum / double(b - a));
        };
        // The stretch from 0.4 to 0.6 s is left unmeasured, so a speech start slightly blurred by
        // the coding fails neither this check nor the next.
        QVERIFY(rms(0.0, 0.4) < 1e-3);
        QVERIFY(rms(0.6, 1.5) > 0.01);
        QVERIFY(rms(8.1, 9.0) > 0.01);

        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        const QString total = QString::number(buffer.frameLength());
        QCOMPARE(
            log.mid(0, 4),
            QStringList({"Extracting audio from video, url.path='" + path + "'", "Audio track found in video",
                         "Configuring asset reader with 16kHz mono Float32 PCM", "Reading audio samples from video"}));
        // The number of buffers depends on how the decoder hands out the sound, so the text is
        // compared around it and the number left open.
        QVERIFY(log[4].startsWith("Read audio buffers from video, audioBuffers.count="));
        QVERIFY(log[4].endsWith(", totalFrames=" + total));
        QCOMPARE(log[5],
                 "Extracted audio from video, totalFrames=" + total
                     + ", duration=" + VideoMetadataLogic::numberText(buffer.frameLength() / 16000.0));
    }

    void onlyTheFirstAudioTrack()
    {
        const AudioPCMBuffer buffer =
            await(extractAudioFromVideo(QUrl::fromLocalFile(standardClip("two_audio_tracks.mp4"))));
        // 440 Hz crosses zero 880 times a second; the 1000 Hz track would give 2000.
        const double rate = crossingsPerSecond(buffer);
        // The margin of 20 crossings allows 430 to 450 Hz, far from what the other track would
        // give.
        QVERIFY2(std::fabs(rate - 880) < 20, qPrintable(QString::number(rate)));
    }

    void stereo48kBecomesMono16k()
    {
        const AudioPCMBuffer buffer = await(extractAudioFromVideo(QUrl::fromLocalFile(standardClip("stereo_48k.mp4"))));
        // 3 s: 144,000 frames per channel at 48 kHz, a third of that at 16 kHz.
        QVERIFY2(std::abs(int(buffer.frameLength()) - 48000) <= 400, qPrintable(QString::number(buffer.frameLength())));
        QCOMPARE(buffer.format().channelCount, 1);
        // The two channels are averaged, not summed: a sine tone stays within full scale.
        QVERIFY(peak(buffer) <= 1.0);
        // The lower bound rules out a silent result, which would pass the check above.
        QVERIFY(peak(buffer) > 0.05);
    }

    void audioOnlyFile()
    {
        const AudioPCMBuffer buffer = await(extractAudioFromVideo(QUrl::fromLocalFile(standardClip("audio_only.m4a"))));
        // 2 s of sound at 16 kHz, with the same margin as the stereo clip.
        QVERIFY(std::abs(int(buffer.frameLength()) - 32000) <= 400);
        QVERIFY(std::fabs(crossingsPerSecond(buffer) - 880) < 20);
    }

    void noAudioTrack()
    {
        const QString path = standardClip("no_audio.mp4");
        const int mark = TestSupport::sharedLogCount();
        const AudioLoaderError e = expectError(path);
        QCOMPARE(e.kind(), AudioLoaderError::Kind::noAudioTrack);
        QVERIFY(e.errorDescription().endsWith(path));
        // The caller logs failures; only the first step was written.
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark),
                 QStringList{"Extracting audio from video, url.path='" + path + "'"});
    }

    void damagedAndMissingFilesFailQuickly()
    {
        QElapsedTimer timer;
        // One limit covers both failing files together, including the time standardClip() takes.
        timer.start();
        AudioLoaderError e = expectError(standardClip("damaged.mp4"));
        QCOMPARE(e.kind(), AudioLoaderError::Kind::failedToCreateAssetReader);
        QCOMPARE(e.payload(), "Could not create AVAssetReader");
        QTemporaryDir dir;
        e = expectError(dir.filePath("missing.mp4"));
        QCOMPARE(e.kind(), AudioLoaderError::Kind::failedToCreateAssetReader);
        QVERIFY(timer.elapsed() < 5000);
    }

    void truncatedMediaDataGivesTheSoundThatIsThere()
    {
        // Headers intact, the end of the media data cut off: the sound up to the cut.
        QTemporaryDir dir;
        MediaClips::ClipSpec spec;
        // Puts the headers ahead of the media data, so that cutting off the end of the file leaves
        // them whole.
        spec.fastStart = true;
        spec.durationSeconds = 6;
        MediaClips::makeSpokenClip(dir.filePath("whole.mp4"), {{"Zuli, put this clip in travel.", 0.2}}, spec);
        MediaClips::makeTruncatedCopy(dir.filePath("whole.mp4"), dir.filePath("cut.mp4"), 0.6);
        // The headers still state the length of the whole clip, so this is the length before the
        // cut, not the sound that is left.
        const auto stated = await(getVideoDuration(QUrl::fromLocalFile(dir.filePath("cut.mp4"))));
        QVERIFY(stated);
        const AudioPCMBuffer buffer = await(extractAudioFromVideo(QUrl::fromLocalFile(dir.filePath("cut.mp4"))));
        QVERIFY(buffer.frameLength() > 16000);
        // For a stated 6 s the bound is 96000 * 0.9 = 86400 frames. Together with the check above,
        // the result must hold more than 1 s and yet be clearly shorter than stated.
        QVERIFY(buffer.frameLength() < *stated * 16000 * 0.9);
    }

    void silentTrackGivesSilence()
    {
        const AudioPCMBuffer buffer = await(extractAudioFromVideo(QUrl::fromLocalFile(standardClip("silence.mp4"))));
        // The length comes first, because an empty buffer would also have a peak of 0.
        QVERIFY(std::abs(int(buffer.frameLength()) - 48000) <= 400);
        QVERIFY(peak(buffer) < 1e-4);
    }

    void clipMadeByTheTestItself()
    {
        // The generator's own entry point, as other areas use it.
        QTemporaryDir dir;
        const QString path = dir.filePath("note.mkv");
        MediaClips::ClipSpec spec;
        spec.voice = "kal16";
        const auto segments = MediaClips::makeSpokenClip(path, {{"Zuli, file this under work.", 0.3}}, spec);
        QCOMPARE(segments.size(), 1);
        QVERIFY(segments[0].durationSeconds > 0.5);
        const AudioPCMBuffer buffer = await(extractAudioFromVideo(QUrl::fromLocalFile(path)));
        // The lead of 0.3 s, the spoken part and a tail of 0.5 s. With 2 s of speech that is 2.8
        // s, or 44800 frames; the margin of 1600 is a tenth of a second.
        const double expected = (0.3 + segments[0].durationSeconds + 0.5) * 16000;
        QVERIFY2(std::fabs(buffer.frameLength() - expected) < 1600,
                 qPrintable(QString("%1 vs %2").arg(buffer.frameLength()).arg(expected)));
    }
};

QTEST_GUILESS_MAIN(TestAudioExtraction)
#include "test_audioextraction.moc"
