/*
 * Composes a video, a narration and a music file into one clip, exports it and checks the outcome
 * against small files that ffmpeg makes once at the start. Composing is judged by the tracks and
 * volumes it returns, exporting by reading the rendered file back and measuring its loudness in
 * steps of 100 ms. The sources are plain tones of known strength, so the expected loudness is
 * calculated, not stored. initTestCase() has to run first, because it sets the export folder and
 * makes the sources. The ffmpeg and ffprobe programs must be installed, or the helpers end the
 * whole run.
 */
#include "TestSupport.h"

#include "media/AudioProcessor.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Returns what the program wrote to standard output. A program that cannot start, takes over 60 s
// or returns an error ends the test run with its error text, because nothing after a missing
// source file or an unreadable result could be judged.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

void ffmpeg(const QStringList &args)
{
    // With -y an existing file is overwritten without a question, which would otherwise wait for
    // an answer. The log level keeps standard error down to the reason for a failure, which run()
    // prints.
    run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

struct StreamFacts
{
    QString codec;
    // Stays 0 when ffprobe gives no duration for the stream, since the empty text converts to 0.
    double duration = 0;
};

// codec_type -> facts of the file's streams.
QMap<QString, StreamFacts> probe(const QString &path)
{
    const QByteArray json =
        run(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_type,codec_name,duration", "-of", "json", path});
    QMap<QString, StreamFacts> out;
    for (const QJsonValue &s : QJsonDocument::fromJson(json).object().value(QLatin1String("streams")).toArray()) {
        const QJsonObject o = s.toObject();
        // A second stream of the same type would replace the first, so this suits files with one
        // picture and one sound stream. ffprobe writes the duration as text, hence the step
        // through a string.
        out.insert(o.value(QLatin1String("codec_type")).toString(),
                   {o.value(QLatin1String("codec_name")).toString(),
                    o.value(QLatin1String("duration")).toString().toDouble()});
    }
    return out;
}

// High enough for the tones used here: the highest, at 1000 Hz, is well below half this rate.
constexpr int kAnalysisRate = 8000;

// The file's sound as mono samples at 8 kHz.
QList<float> decodeSound(const QString &path)
{
    // The raw samples come over standard output and messages go to standard error, so the two
    // cannot mix.
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
                               {"-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar",
                                QString::number(kAnalysisRate), "-f", "f32le", "-"});
    // The division drops an incomplete last sample, and the copy then takes whole floats only.
    // Copying the bytes as they are relies on a little-endian machine, as f32le is little-endian.
    QList<float> samples(raw.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

// RMS of each 100 ms window.
QList<double> rmsPerTenth(const QList<float> &samples)
{
    const int window = kAnalysisRate / 10;
    QList<double> out;
    // Entry i covers the time from i/10 to (i+1)/10 s, which is 800 samples. An incomplete last
    // window is left out, so 4.05 s of sound gives 40 entries.
    for (qsizetype start = 0; start + window <= samples.size(); start += window) {
        double sum = 0;
        for (qsizetype i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        out << std::sqrt(sum / window);
    }
    return out;
}

// RMS of a sine of ffmpeg's default amplitude (1/8).
constexpr double kToneRms = 0.125 / M_SQRT2;

} // namespace

// The source files are made once and shared by the tests, which leave them as they are. A test
// that needs to lose a file works on a copy.
class TestAudioProcessor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Exports go to the temporary folder; one of this test's own, so that
    // other tests' files there do not count as exports.
    QTemporaryDir m_exports;
    // Its own sound is far louder than the other two, so if it leaked into an export the loudness
    // checks would fail at once.
    QString m_video;     // 4 s of picture with a loud sound of its own
    QString m_narration; // 1.5 s tone
    QString m_music;     // 10 s tone
    // Has no sound stream at all, and stands in for a narration that has nothing to offer.
    QString m_silentClip;

    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Looks in the current temporary folder, so it gives this test's own exports only once
    // initTestCase() has redirected that folder.
    static QStringList exportedFiles()
    {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_exports.isValid());
        // Qt reads TMPDIR for its temporary path on Unix, and the next line confirms that the
        // change took effect. This has to come before the first export.
        qputenv("TMPDIR", QFile::encodeName(m_exports.path()));
        QCOMPARE(QDir::tempPath(), m_exports.path());
        m_video = path("demo.mp4");
        // The name matters: the lookup for "demo" and "en-US" has to find exactly this file.
        m_narration = path("demo - en-US.wav");
        m_music = path("background-music - en-US.wav");
        m_silentClip = path("picture only.mp4");
        // At 10 pictures a second a key frame comes once a second, and B-frames make the decoding
        // order differ from the display order. Both make it harder to cut a picture that is copied
        // and not encoded again. The volume of 6 raises the tone's amplitude from 1/8 to 0.75.
        ffmpeg({"-f",        "lavfi",   "-i",      "testsrc=size=64x48:rate=10:duration=4",
                "-f",        "lavfi",   "-i",      "sine=frequency=1000:duration=4,volume=6",
                "-c:v",      "libx264", "-preset", "fast",
                "-bf",       "2",       "-g",      "10",
                "-pix_fmt",  "yuv420p", "-c:a",    "aac",
                "-shortest", m_video});
        // The two tones differ in sample rate, so mixing them needs a conversion as well. This one
        // ends at 2.5 s when it starts at 1 s.
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=1.5:sample_rate=44100", m_narration});
        // Longer than the video, so the composition has to cut it.
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=10:sample_rate=22050", m_music});
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                "-pix_fmt", "yuv420p", m_silentClip});
    }

    void localizedNarrationFromResources()
    {
        const QByteArray saved = qgetenv("QUILLMOOR_RESOURCES_DIR");
        qputenv("QUILLMOOR_RESOURCES_DIR", m_dir.path().toUtf8());
        AudioProcessor processor;
        const auto found = processor.localizedAudioURL(QStringLiteral("demo"), QStringLiteral("en-US"));
        const auto missing = processor.localizedAudioURL(QStringLiteral("demo"), QStringLiteral("de-DE"));
        // Put back before the comparisons, because a failing QCOMPARE leaves the function at once
        // and would keep the changed value for later tests.
        qputenv("QUILLMOOR_RESOURCES_DIR", saved);
        QCOMPARE(found, std::optional<QUrl>(QUrl::fromLocalFile(m_narration)));
        // A language without a file gives nothing; it does not fall back to the en-US file beside
        // it.
        QCOMPARE(missing, std::nullopt);
    }

    // clang-format off
    void compositionTracks_data()
    {
        QTest::addColumn<bool>("fullLength");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("videoLength");
        QTest::newRow("full length ignores the maximum") << true << 2.0 << 4.0;
        QTest::newRow("cut to the maximum") << false << 2.5 << 2.5;
        // The shorter of the two lengths counts: min(60, 4) = 4.
        QTest::newRow("maximum longer than the video") << false << 60.0 << 4.0;
    }
    // clang-format on

    void compositionTracks()
    {
        QFETCH(bool, fullLength);
        QFETCH(double, maximum);
        QFETCH(double, videoLength);
        AudioProcessor processor;
        const CompositionResult result = TestSupport::await(
            processor.createComposition(QUrl::fromLocalFile(m_video), QUrl::fromLocalFile(m_narration),
                                        QUrl::fromLocalFile(m_music), maximum, fullLength));
        QVERIFY(result.composition && result.audioMix);
        const auto &tracks = result.composition->tracks;
        // The order is fixed as picture, narration, music. A wrong count ends the test here,
        // before the tracks are read by position.
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks[0].mediaType, CompositionTrack::MediaType::video);
        QCOMPARE(tracks[0].insertAt, 0.0);
        // The margin is half a picture at 10 a second.
        QVERIFY(std::abs(tracks[0].duration - videoLength) < 0.05);
        // The narration whole, from 1 s, never cut to the video.
        QCOMPARE(tracks[1].sourcePath, m_narration);
        QCOMPARE(tracks[1].insertAt, 1.0);
        QVERIFY(std::abs(tracks[1].duration - 1.5) < 0.01);
        // The music from zero for the video's length.
        QCOMPARE(tracks[2].sourcePath, m_music);
        QCOMPARE(tracks[2].insertAt, 0.0);
        // Compared exactly: the music follows the length the picture track really got, not the
        // maximum that was asked for.
        QCOMPARE(tracks[2].duration, tracks[0].duration);

        const auto &inputs = result.audioMix->inputParameters;
        QCOMPARE(inputs.size(), 2);
        // A volume belongs to its track by id, so the two lists have to agree on the ids. The
        // picture track has no entry.
        QCOMPARE(inputs[0].trackId, tracks[1].trackId);
        QCOMPARE(inputs[0].volume, 1.0);
        QCOMPARE(inputs[1].trackId, tracks[2].trackId);
        QCOMPARE(inputs[1].volume, 0.3);
    }

    void narrationWithoutSoundAndMissingVideo()
    {
        AudioProcessor processor;
        const auto noNarration = TestSupport::await(processor.createComposition(
            QUrl::fromLocalFile(m_video), QUrl::fromLocalFile(m_silentClip), QUrl::fromLocalFile(m_music), 0, true));
        QVERIFY(noNarration.composition);
        // A narration without sound is left out and the rest is still composed, so the music moves
        // up to position 1 and has the one volume entry.
        QCOMPARE(noNarration.composition->tracks.size(), 2);
        QCOMPARE(noNarration.composition->tracks[1].sourcePath, m_music);
        QCOMPARE(noNarration.audioMix->inputParameters.size(), 1);
        QCOMPARE(noNarration.audioMix->inputParameters[0].volume, 0.3);

        // Music shorter than the video keeps its own length.
        const auto shortMusic = TestSupport::await(
            processor.createComposition(QUrl::fromLocalFile(m_video), QUrl::fromLocalFile(m_silentClip),
                                        QUrl::fromLocalFile(m_narration), 0, true));
        // The narration file serves as the music here: 1.5 s against 4 s of video, and it is
        // neither repeated nor stretched.
        QVERIFY(std::abs(shortMusic.composition->tracks[1].duration - 1.5) < 0.01);

        const int mark = TestSupport::sharedLogCount();
        const auto none = TestSupport::await(processor.createComposition(QUrl::fromLocalFile(path("gone.mp4")),
                                                                         QUrl::fromLocalFile(m_narration),
                                                                         QUrl::fromLocalFile(m_music), 0, true));
        // A video that cannot be opened gives neither a composition nor a mix, and no exception
        // reaches the caller.
        QVERIFY(!none.composition && !none.audioMix);
        const auto entries = TestSupport::sharedLogEntries().mid(mark);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].severity, LogSeverity::error);
        QVERIFY2(entries[0].message.startsWith(QStringLiteral("Cannot open \u201Cgone.mp4\u201D: ")),
                 qPrintable(entries[0].message));
        // The reason in the middle of the message is left open; its start and end are fixed.
        QVERIFY(entries[0].message.endsWith(QLatin1String(", Failed to create composition")));
    }

    // The rendered clip: picture copied, sound as long as the picture, music
    // underneath from the start and the narration coming in at 1 s.
    void mixedClipHasNarrationFromOneSecond()
    {
        AudioProcessor processor;
        const CompositionResult result = TestSupport::await(processor.createComposition(
            QUrl::fromLocalFile(m_video), QUrl::fromLocalFile(m_narration), QUrl::fromLocalFile(m_music), 0, true));
        QVERIFY(result.composition);
        const auto url = TestSupport::await(processor.exportComposition(*result.composition, result.audioMix));
        QVERIFY(url);
        const QString out = url->toLocalFile();
        QCOMPARE(QFileInfo(out).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        // A name that is not a UUID would parse to a null one.
        QVERIFY(QUuid::fromString(QFileInfo(out).completeBaseName()).isNull() == false);
        QCOMPARE(QFileInfo(out).suffix(), QStringLiteral("mp4"));

        const auto streams = probe(out);
        QCOMPARE(streams.value(QStringLiteral("video")).codec, QStringLiteral("h264"));
        QCOMPARE(streams.value(QStringLiteral("audio")).codec, QStringLiteral("aac"));
        const double videoLength = streams.value(QStringLiteral("video")).duration;
        QVERIFY2(std::abs(videoLength - 4.0) < 0.15, qPrintable(QString::number(videoLength)));

        const QList<float> samples = decodeSound(out);
        const double soundLength = double(samples.size()) / kAnalysisRate;
        QVERIFY2(std::abs(soundLength - videoLength) < 0.1, qPrintable(QString::number(soundLength)));

        const QList<double> rms = rmsPerTenth(samples);
        const double music = 0.3 * kToneRms;
        // Tones of different frequency add by power, not by amplitude. The narration has an RMS of
        // about 0.088 and the music 0.3 of that, 0.027, so both together give about 0.092.
        const double both = std::sqrt(kToneRms * kToneRms + music * music);
        int firstLoud = -1;
        for (int i = 0; i < rms.size(); ++i) {
            // The limit lies halfway between music alone and both, at about 0.059.
            if (rms[i] > (music + both) / 2) {
                firstLoud = i;
                break;
            }
        }
        // 1 s is the start of window 10. Window 9 is accepted too, as the coding can spread the
        // start slightly forward. If nothing was loud enough, -1 fails here.
        QVERIFY2(firstLoud == 10 || firstLoud == 9, qPrintable(QString::number(firstLoud)));
        // Music alone before the narration (not the clip's own loud sound) ...
        for (int i = 1; i < 9; ++i)
            QVERIFY2(std::abs(rms[i] - music) < 0.25 * music, qPrintable(QStringLiteral("%1: %2").arg(i).arg(rms[i])));
        // ... both while it speaks, and music alone again after it, to the end.
        for (int i = 11; i < 24; ++i)
            QVERIFY2(std::abs(rms[i] - both) < 0.15 * both, qPrintable(QStringLiteral("%1: %2").arg(i).arg(rms[i])));
        // The narration ends at 2.5 s, inside the unchecked windows 24 to 26, where the level is
        // changing. The very last window is left out as well.
        for (int i = 27; i < rms.size() - 1; ++i)
            QVERIFY2(std::abs(rms[i] - music) < 0.25 * music, qPrintable(QStringLiteral("%1: %2").arg(i).arg(rms[i])));
        QFile::remove(out);
    }

    void cutCompositionAndTwoExports()
    {
        AudioProcessor processor;
        const CompositionResult result = TestSupport::await(processor.createComposition(
            QUrl::fromLocalFile(m_video), QUrl::fromLocalFile(m_narration), QUrl::fromLocalFile(m_music), 2.0, false));
        QVERIFY(result.composition);
        const auto first = TestSupport::await(processor.exportComposition(*result.composition, result.audioMix));
        // Exports the same composition again, which shows that the first export did not use it up.
        // The names must differ, or the second file would overwrite the first.
        const auto second = TestSupport::await(processor.exportComposition(*result.composition, std::nullopt));
        QVERIFY(first && second);
        QVERIFY(*first != *second);

        // Picture and music cut to 2 s; the narration still ends at 2.5 s.
        // The copied picture decodes cleanly to its last frame.
        QProcess check;
        // Decodes the whole file and throws the result away. run() would not do here: ffmpeg can
        // finish without an error code although it complained about damaged pictures, so the error
        // output itself has to be empty.
        check.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", first->toLocalFile(), "-f", "null", "-"});
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.readAllStandardError(), QByteArray());
        const auto streams = probe(first->toLocalFile());
        QVERIFY(std::abs(streams.value(QStringLiteral("video")).duration - 2.0) < 0.15);
        const double soundLength = double(decodeSound(first->toLocalFile()).size()) / kAnalysisRate;
        QVERIFY2(std::abs(soundLength - 2.5) < 0.1, qPrintable(QString::number(soundLength)));

        // Without a mix every sound track plays at full volume.
        const QList<double> rms = rmsPerTenth(decodeSound(second->toLocalFile()));
        // Window 5 lies at 0.5 s, before the narration, so just the music is heard: about 0.088 at
        // full volume, against 0.027 with the mix.
        QVERIFY2(std::abs(rms[5] - kToneRms) < 0.15 * kToneRms, qPrintable(QString::number(rms[5])));
        QFile::remove(first->toLocalFile());
        QFile::remove(second->toLocalFile());
    }

    void failedExportsLogAndLeaveNothing()
    {
        AudioProcessor processor;
        // Taken first and compared at the end, so that files left by an earlier test do not count
        // as leftovers of these exports.
        const QStringList before = exportedFiles();

        int mark = TestSupport::sharedLogCount();
        // A composition without tracks has nothing to export and ends in the general error text.
        QCOMPARE(TestSupport::await(processor.exportComposition(AudioComposition{}, std::nullopt)), std::nullopt);
        auto entries = TestSupport::sharedLogEntries().mid(mark);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].severity, LogSeverity::error);
        QCOMPARE(entries[0].message, QStringLiteral("Export failed: Unknown error"));

        // A source that went away between composing and exporting.
        const QString doomed = path("doomed.wav");
        QVERIFY(QFile::copy(m_narration, doomed));
        const auto composed = TestSupport::await(processor.createComposition(
            QUrl::fromLocalFile(m_video), QUrl::fromLocalFile(doomed), QUrl::fromLocalFile(m_music), 0, true));
        QVERIFY(composed.composition);
        // The composition was made while the file was there, so the failure has to come from the
        // export opening it again.
        QFile::remove(doomed);
        // A new mark, so that messages written while composing are not counted as the export's.
        mark = TestSupport::sharedLogCount();
        QCOMPARE(TestSupport::await(processor.exportComposition(*composed.composition, composed.audioMix)),
                 std::nullopt);
        entries = TestSupport::sharedLogEntries().mid(mark);
        QCOMPARE(entries.size(), 1);
        QVERIFY2(entries[0].message.startsWith(QStringLiteral("Export failed: Cannot open \u201Cdoomed.wav\u201D")),
                 qPrintable(entries[0].message));
        // Covers both failures: neither may leave a started file behind.
        QCOMPARE(exportedFiles(), before);
    }
};

QTEST_GUILESS_MAIN(TestAudioProcessor)
#include "test_audioprocessor.moc"
