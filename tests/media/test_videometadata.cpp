// Duration and metadata of clips generated with the ffmpeg command.
#include "TestSupport.h"

#include "MediaClips.h"
#include "media/FFmpegInput.h"
#include "media/MediaProbe.h"
#include "media/VideoMetadata.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using MediaClips::standardClip;
using TestSupport::await;

namespace {

QUrl clipUrl(const QString &name)
{
    return QUrl::fromLocalFile(standardClip(name));
}

// Gives an absent value as "-", so that a fact missing from one probe differs from a zero or an
// empty text in the other. The branches are chosen at compile time because QString::number does
// not take a QString; each instantiation compiles only the branch that fits its type.
template<typename T>
QString text(const std::optional<T> &value)
{
    if (!value)
        return QStringLiteral("-");
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else if constexpr (std::is_floating_point_v<T>)
        return VideoMetadataLogic::numberText(*value);
    else
        return QString::number(*value);
}

// Every fact of a probe as text, so that a difference names its field.
QStringList describe(const MediaFacts::Probe &probe, const QString &fileName)
{
    // Both calls below need a place for their log lines. The list is dropped on return, so two
    // probes compare by their values alone.
    QList<VideoMetadataLogic::LogLine> log;
    const VideoFileMetadata m = VideoMetadataLogic::metadataFromFacts(probe.file, fileName, log);
    const std::optional<double> duration = VideoMetadataLogic::durationFromFacts(probe.duration, fileName, log);
    // The order is fixed, since the two lists are compared entry by entry; the prefix tells which
    // fact an entry holds.
    return {QStringLiteral("duration=") + text(duration),
            QStringLiteral("frameRate=") + text(m.frameRate),
            QStringLiteral("bitRate=") + text(m.bitRate),
            QStringLiteral("aspectRatio=") + text(m.aspectRatio),
            QStringLiteral("resolution=") + text(m.resolution),
            QStringLiteral("videoCodec=") + text(m.videoCodec),
            QStringLiteral("audioCodec=") + text(m.audioCodec),
            QStringLiteral("camera=") + text(m.camera),
            QStringLiteral("author=") + text(m.author),
            QStringLiteral("fileSizeMB=") + text(m.fileSizeMB),
            QStringLiteral("audioSampleRate=") + text(m.audioSampleRate),
            QStringLiteral("audioChannels=") + text(m.audioChannels),
            QStringLiteral("colorSpace=") + text(m.colorSpace),
            QStringLiteral("hdrFormat=") + text(m.hdrFormat),
            QStringLiteral("gpsLocation=") + text(m.gpsLocation),
            QStringLiteral("software=") + text(m.software)};
}

} // namespace

// Runs the reading of metadata from the probe up to the asynchronous calls, on real clips.
// Standard clips come from MediaClips; clips with special headers are made once in m_dir and
// shared by the tests. Tests that check log lines first note the current count of the shared log
// and then look only at what was added after it.
class TestVideoMetadata : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Qt Test runs this once, before any other slot or data function, so the rows below can rely
    // on these files. They go away with m_dir when the test object is destroyed.
    void initTestCase()
    {
        // Clips whose headers state every fact (colour included), as phones write them.
        MediaClips::ClipSpec tagged;
        tagged.bt709Tags = true;
        // The 48000 Hz and two channels give the "Stereo" that factsInOneReading expects.
        tagged.audioTracks = {MediaClips::AudioTrack{{}, {440}, 48000, 2}};
        MediaClips::makeClip(m_dir.filePath("tagged.mp4"), tagged);
        // The same spec is changed and used again, so the Matroska, AVI and FLV clips further down
        // are made with this flag set too.
        tagged.fastStart = true;
        MediaClips::makeClip(m_dir.filePath("tagged_faststart.mov"), tagged);
        // Colours kept only in the stream's parameter sets, not in the container.
        const auto ffmpeg = [](const QStringList &args) {
            // A timeout after 60 s, a failed start and a non-zero exit code all give false, which
            // ends the set-up at the QVERIFY around the call. With -nostdin ffmpeg does not wait
            // for input from a terminal.
            QProcess p;
            p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-nostdin"} + args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        // A raw H.264 stream has no container, so the colour tags can only be stored in the stream
        // itself. It holds 2 s at 10 frames per second, thus 20 frames.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=0x336699:s=64x36:r=10:d=2", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc", "bt709",
                        "-colorspace", "bt709", "-f", "h264", m_dir.filePath("stream.h264")}));
        // Copying leaves the encoded stream and its bt709 tags untouched, while the container is
        // told the colours are unknown. The rate stands before the input because a raw stream
        // carries no timestamps; without it ffmpeg would assume a rate of its own.
        QVERIFY(ffmpeg({"-r", "10", "-i", m_dir.filePath("stream.h264"), "-c", "copy", "-color_primaries", "unknown",
                        "-color_trc", "unknown", "-colorspace", "unknown", m_dir.filePath("stream_colours.mp4")}));
        // Containers whose headers say less (no bit rate, no duration, no colour).
        for (const char *name : {"tagged.mkv", "tagged.avi", "tagged.flv"})
            MediaClips::makeClip(m_dir.filePath(QString::fromLatin1(name)), tagged);
    }

    // One opening of a file gives what the full analysis of its first frames
    // gives; frames are decoded only when the headers lack a fact.
    // clang-format off
    void headersFirstReadsTheSameFacts_data()
    {
        // True demands that the quick probe manage without decoding. False demands nothing about
        // decoding; such a row only compares the facts.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("completeHeaders");
        for (const char *name : {"speech_with_notes.mp4", "speech_without_name.mp4", "silence.mp4", "no_audio.mp4",
                                 "audio_only.m4a", "two_audio_tracks.mp4", "stereo_48k.mp4", "rotated.mp4",
                                 "hevc_hlg.mov", "quicktime_tags.mov", "plain_tags.mkv", "damaged.mp4"})
            QTest::newRow(name) << standardClip(QString::fromLatin1(name)) << false;
        for (const char *name : {"tagged.mkv", "tagged.avi", "tagged.flv", "stream_colours.mp4"})
            QTest::newRow(name) << m_dir.filePath(QString::fromLatin1(name)) << false;
        for (const char *name : {"tagged.mp4", "tagged_faststart.mov"})
            QTest::newRow(name) << m_dir.filePath(QString::fromLatin1(name)) << true;
    }
    // clang-format on
    void headersFirstReadsTheSameFacts()
    {
        QFETCH(QString, path);
        QFETCH(bool, completeHeaders);
        // The quick probe may stop at the headers, the full one analyses in every case and serves
        // as the reference. Comparing the two needs no expected values per clip, so a new clip
        // takes just one more row.
        const MediaFacts::Probe quick = MediaProbe::probe(path);
        const MediaFacts::Probe full = MediaProbe::probe(path, MediaProbe::Analysis::always);
        const QString name = QFileInfo(path).fileName();
        QCOMPARE(describe(quick, name), describe(full, name));
        // Equal facts alone would not show that the short way was taken; this proves it for clips
        // whose headers are complete.
        if (completeHeaders)
            QVERIFY(!quick.decodedFrames);
    }

    // Colours the container does not state come from the first frame.
    void coloursFromTheStreamItself()
    {
        const MediaFacts::Probe probe = MediaProbe::probe(m_dir.filePath("stream_colours.mp4"));
        // Checked before the colour itself: it shows that the value below was found by decoding
        // and not read from the container, which states none.
        QVERIFY(probe.decodedFrames);
        QVERIFY(describe(probe, "stream_colours.mp4").contains(QStringLiteral("colorSpace=Rec. 709")));
    }

    // Duration and properties come from one reading, with both sets of lines.
    void factsInOneReading()
    {
        // The log is shared by the whole program and still holds lines of earlier tests. The mark
        // must be taken before the reading starts, or its first lines would be missed.
        const int mark = TestSupport::sharedLogCount();
        const VideoFacts facts = await(readVideoFacts(QUrl::fromLocalFile(m_dir.filePath("tagged.mp4"))));
        // The first operand guards the others, so an absent duration fails the check and is not
        // dereferenced.
        QVERIFY(facts.duration && *facts.duration > 1.9 && *facts.duration < 2.1);
        QCOMPARE(facts.metadata.colorSpace, std::optional<QString>("Rec. 709"));
        QCOMPARE(facts.metadata.audioChannels, std::optional<QString>("Stereo"));
        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        // One call has to log what getVideoDuration and extractVideoMetadata log when called
        // separately, each under its own prefix.
        QVERIFY(log.contains("[getVideoDuration] START for: tagged.mp4"));
        QVERIFY(log.contains("[extractVideoMetadata] START for: tagged.mp4"));
        QVERIFY(log.contains("[extractVideoMetadata] COMPLETE for tagged.mp4 - Summary:"));
    }

    void durationOfAClip()
    {
        const int mark = TestSupport::sharedLogCount();
        const auto seconds = await(getVideoDuration(clipUrl("no_audio.mp4")));
        QVERIFY(seconds);
        QVERIFY2(std::fabs(*seconds - 2.0) < 0.05, qPrintable(QString::number(*seconds)));
        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        // Exactly a start and a success line. A wrong count ends the test here, before the
        // indexing below could go out of range.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0], "[getVideoDuration] START for: no_audio.mp4");
        // Stricter than the tolerance above: 1.97 s would pass there but fail here, as the text
        // has to begin with "2.".
        QVERIFY(log[1].startsWith("[getVideoDuration] SUCCESS: 2."));
        QVERIFY(log[1].endsWith("s for no_audio.mp4"));
    }

    // The size is the one seen after turning the picture, and the ratio follows from it: 36 and 64
    // share the factor 4, which leaves 9:16.
    void rotatedClipShowsPortraitSize()
    {
        const VideoFileMetadata r = await(extractVideoMetadata(clipUrl("rotated.mp4")));
        QCOMPARE(r.width, std::optional<int>(36));
        QCOMPARE(r.height, std::optional<int>(64));
        QCOMPARE(r.resolution, std::optional<QString>("36×64"));
        QCOMPARE(r.aspectRatio, std::optional<QString>("9:16"));
        QCOMPARE(r.frameRate, std::optional<float>(10.0f));
        QCOMPARE(r.videoCodec, std::optional<QString>("H.264"));
        QCOMPARE(r.fileFormat, std::optional<QString>("MP4"));
    }

    // Colour space and HDR format are separate facts of one clip: Rec. 2020 names the colours, HLG
    // the transfer curve. Either can be present without the other, as the Rec. 709 clips show.
    void hevcWithHlgTags()
    {
        const VideoFileMetadata r = await(extractVideoMetadata(clipUrl("hevc_hlg.mov")));
        QCOMPARE(r.videoCodec, std::optional<QString>("HEVC (H.265)"));
        QCOMPARE(r.colorSpace, std::optional<QString>("Rec. 2020"));
        QCOMPARE(r.hdrFormat, std::optional<QString>("HLG"));
        QCOMPARE(r.resolution, std::optional<QString>("64×36"));
        QCOMPARE(r.audioCodec, std::optional<QString>("AAC"));
        QCOMPARE(r.audioSampleRate, std::optional<QString>("48.0 kHz"));
        QCOMPARE(r.audioChannels, std::optional<QString>("Stereo"));
        QCOMPARE(r.fileFormat, std::optional<QString>("MOV"));
    }

    void quickTimeKeys()
    {
        const int mark = TestSupport::sharedLogCount();
        const VideoFileMetadata r = await(extractVideoMetadata(clipUrl("quicktime_tags.mov")));
        // Make before model, as phones write them: the model alone remains.
        QCOMPARE(r.camera, std::optional<QString>("iPhone 15 Pro"));
        QCOMPARE(r.software, std::optional<QString>("17.1"));
        QCOMPARE(r.gpsLocation, std::optional<QString>("+48.8584+002.2945+035.000/"));
        QVERIFY(!r.author);
        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(log.indexOf("[extractVideoMetadata] Found camera make: Apple")
                < log.indexOf("[extractVideoMetadata] Found camera model: iPhone 15 Pro"));
    }

    // Fills the author field, which stays empty in quickTimeKeys, and gives a camera text from a
    // container other than MP4 or MOV.
    void plainTagsInMatroska()
    {
        const VideoFileMetadata r = await(extractVideoMetadata(clipUrl("plain_tags.mkv")));
        QCOMPARE(r.camera, std::optional<QString>("Maker Model 7"));
        QCOMPARE(r.author, std::optional<QString>("Ada"));
        QCOMPARE(r.fileFormat, std::optional<QString>("MKV"));
        QCOMPARE(r.videoCodec, std::optional<QString>("H.264"));
        QCOMPARE(r.audioChannels, std::optional<QString>("Mono"));
    }

    void audioOnlyAndSilentClips()
    {
        int mark = TestSupport::sharedLogCount();
        VideoFileMetadata r = await(extractVideoMetadata(clipUrl("audio_only.m4a")));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains("[extractVideoMetadata] No video track found"));
        QVERIFY(!r.videoCodec && !r.resolution);
        QCOMPARE(r.audioCodec, std::optional<QString>("AAC"));
        QCOMPARE(r.audioSampleRate, std::optional<QString>("44.1 kHz"));

        // The mark is taken anew, so that lines of the audio-only clip cannot satisfy the check
        // for this one.
        mark = TestSupport::sharedLogCount();
        r = await(extractVideoMetadata(clipUrl("no_audio.mp4")));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains("[extractVideoMetadata] No audio track found"));
        QVERIFY(!r.audioCodec && !r.audioSampleRate && !r.audioChannels);
        QCOMPARE(r.resolution, std::optional<QString>("64×36"));
    }

    void sizeAndBitRateFollowTheFile()
    {
        const QString path = standardClip("stereo_48k.mp4");
        const VideoFileMetadata r = await(extractVideoMetadata(QUrl::fromLocalFile(path)));
        // The unit is 2^20 bytes: a file of 1572864 bytes gives 1.5. Dividing by a power of two
        // adds no rounding of its own, so both sides can be compared directly.
        QCOMPARE(*r.fileSizeMB, float(QFileInfo(path).size()) / 1048576.0f);
        QCOMPARE(r.audioChannels, std::optional<QString>("Stereo"));
        QCOMPARE(r.audioSampleRate, std::optional<QString>("48.0 kHz"));

        // The stream's bits per second, as the ffprobe command reports them, in units of 2^20 bits.
        QProcess probe;
        probe.start("ffprobe",
                    {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=bit_rate", "-of",
                     "default=noprint_wrappers=1:nokey=1", path});
        QVERIFY(probe.waitForFinished(30'000));
        const double bitsPerSecond = probe.readAllStandardOutput().trimmed().toDouble();
        QVERIFY(bitsPerSecond > 0);
        QVERIFY(r.bitRate);
        // In this unit 500000 bits per second are about 0.4768. The tolerance of 0.001 equals
        // roughly 1049 bits per second and absorbs the rounding of the stored value.
        QVERIFY2(std::fabs(*r.bitRate - bitsPerSecond / 1048576.0) < 1e-3, qPrintable(QString::number(*r.bitRate)));
    }

    void damagedFileGivesEmptyFieldsQuickly()
    {
        QElapsedTimer timer;
        timer.start();
        const int mark = TestSupport::sharedLogCount();
        const VideoFileMetadata r = await(extractVideoMetadata(clipUrl("damaged.mp4")));
        const auto seconds = await(getVideoDuration(clipUrl("damaged.mp4")));
        // The limit covers both readings together, the metadata and the duration.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!seconds);
        // Format and size survive because neither needs readable media data; every fact that comes
        // from the tracks or tags stays empty.
        QCOMPARE(r.fileFormat, std::optional<QString>("MP4"));
        QVERIFY(r.fileSizeMB);
        QVERIFY(!r.videoCodec && !r.audioCodec && !r.resolution && !r.camera);
        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(log.contains("[extractVideoMetadata] Failed to load tracks"));
        QVERIFY(log.contains("[extractVideoMetadata] Failed to load metadata items"));
        // Only the beginning of the line is compared, since the rest is the reason for the
        // failure.
        const auto error = std::find_if(log.begin(), log.end(), [](const QString &m) {
            return m.startsWith("[getVideoDuration] ERROR loading duration for damaged.mp4: ");
        });
        QVERIFY(error != log.end());
    }

    void missingFileAndOddNames()
    {
        QTemporaryDir dir;
        QVERIFY(!await(getVideoDuration(QUrl::fromLocalFile(dir.filePath("missing.mov")))));
        const VideoFileMetadata missing = await(extractVideoMetadata(QUrl::fromLocalFile(dir.filePath("missing.mov"))));
        // The format is known even without a file, so it follows from the name; the size is not,
        // as there is nothing to measure.
        QCOMPARE(missing.fileFormat, std::optional<QString>("MOV"));
        QVERIFY(!missing.fileSizeMB && !missing.videoCodec);

        // A colon, a question mark and a percent sign are part of the name, not a protocol or a query.
        const QString odd = dir.filePath("http:clip?%20x.mp4");
        // The "%20" has to stay three characters through the path, the URL and back. Were it
        // decoded to a blank, or the name cut at the question mark, the copy would not be found.
        QVERIFY(QFile::copy(standardClip("no_audio.mp4"), odd));
        QVERIFY(await(getVideoDuration(QUrl::fromLocalFile(odd))));
        QCOMPARE(await(extractVideoMetadata(QUrl::fromLocalFile(odd))).videoCodec, std::optional<QString>("H.264"));
    }

    void pipeOrFolderDoesNotBlock()
    {
        // Nobody ever writes into the pipe: reading it would wait for ever.
        QTemporaryDir dir;
        const QString pipe = dir.filePath("pipe.mp4");
        // mkfifo returns 0 on success. Opening a pipe for reading normally blocks until a writer
        // opens it, so a reader has to notice the file type first or open it without blocking.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(dir.filePath("folder.mov")));
        QElapsedTimer timer;
        timer.start();
        // Four readings in all, two for each path, have to end within the one time limit below.
        // The folder has a clip's suffix, so its name alone does not give it away.
        for (const QString &path : {pipe, dir.filePath("folder.mov")}) {
            QVERIFY(!await(getVideoDuration(QUrl::fromLocalFile(path))));
            QVERIFY(!await(extractVideoMetadata(QUrl::fromLocalFile(path))).videoCodec);
        }
        QVERIFY(timer.elapsed() < 5000);
    }

    void probingStopsAtItsDeadline()
    {
        FFmpeg::InputFile late;
        // A limit of -1 ms has already passed when opening begins, so the result does not depend
        // on the speed of the machine. AVERROR_EXIT is FFmpeg's code for an operation ended by its
        // interrupt callback.
        QCOMPARE(late.open(standardClip("hevc_hlg.mov"), std::chrono::milliseconds(-1)), AVERROR_EXIT);
        FFmpeg::InputFile inTime;
        // The same clip opens without an explicit limit, which shows that the failure above came
        // from the deadline and not from the file.
        QCOMPARE(inTime.open(standardClip("hevc_hlg.mov")), 0);
        QCOMPARE(inTime.context()->nb_streams, 2u);
    }

    void fileThatNamesOtherResourcesIsNotFollowed()
    {
        // A playlist disguised as a clip must not make the reader open what it names.
        QTemporaryDir dir;
        const QString target = standardClip("no_audio.mp4");
        const QString playlist = dir.filePath("playlist.mp4");
        // FFmpeg recognises formats by content as well as by name, so the first line can mark this
        // as a playlist despite its suffix. The entry names a clip that does exist and has H.264
        // video; if it were followed, a codec would be reported and the check below would fail.
        TestSupport::writeFile(
            playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile:" + target.toUtf8() + "\n#EXT-X-ENDLIST\n");
        const VideoFileMetadata r = await(extractVideoMetadata(QUrl::fromLocalFile(playlist)));
        QVERIFY(!r.videoCodec);
    }

    void concurrentCallsAreIndependent()
    {
        // Both calls are started before either is awaited, so their work can overlap. The clips
        // differ in codec and in orientation, 64×36 against 36×64, so facts mixed up between the
        // calls would show.
        auto a = extractVideoMetadata(clipUrl("hevc_hlg.mov"));
        auto b = extractVideoMetadata(clipUrl("rotated.mp4"));
        const VideoFileMetadata ra = await(std::move(a));
        const VideoFileMetadata rb = await(std::move(b));
        QCOMPARE(ra.videoCodec, std::optional<QString>("HEVC (H.265)"));
        QCOMPARE(rb.videoCodec, std::optional<QString>("H.264"));
        QCOMPARE(rb.aspectRatio, std::optional<QString>("9:16"));
        QCOMPARE(ra.aspectRatio, std::optional<QString>("16:9"));
    }

    void containerKeysMapToCommonKeys()
    {
        // Keys match whatever their case, with or without the QuickTime prefix. The match is not
        // by beginning alone: the accuracy key starts like the location key but gives nothing, or
        // its number could be taken for a place.
        QCOMPARE(MediaProbe::commonKeyFor("com.apple.quicktime.make"), std::optional<QString>("make"));
        QCOMPARE(MediaProbe::commonKeyFor("COM.APPLE.QUICKTIME.MODEL"), std::optional<QString>("model"));
        QCOMPARE(MediaProbe::commonKeyFor("com.apple.quicktime.location.ISO6709"), std::optional<QString>("location"));
        QCOMPARE(MediaProbe::commonKeyFor("location"), std::optional<QString>("location"));
        QCOMPARE(MediaProbe::commonKeyFor("encoder"), std::optional<QString>("software"));
        QCOMPARE(MediaProbe::commonKeyFor("com.apple.quicktime.location.accuracy.horizontal"), std::nullopt);
        QCOMPARE(MediaProbe::commonKeyFor("title"), std::nullopt);
    }
};

// Supplies a main with a QCoreApplication, so the tests have an event loop for awaiting results
// but need no display. The moc output is included below because the Q_OBJECT class is defined in
// this source and not in a header.
QTEST_GUILESS_MAIN(TestVideoMetadata)
#include "test_videometadata.moc"
