// Duration and metadata of clips generated with the ffmpeg command.
#include "TestSupport.h"

#include "MediaClips.h"
#include "media/FFmpegInput.h"
#include "media/MediaProbe.h"
#include "media/VideoMetadata.h"

#include <QElapsedTimer>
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

} // namespace

class TestVideoMetadata : public QObject
{
    Q_OBJECT

private slots:
    void durationOfAClip()
    {
        const int mark = TestSupport::sharedLogCount();
        const auto seconds = await(getVideoDuration(clipUrl("no_audio.mp4")));
        QVERIFY(seconds);
        QVERIFY2(std::fabs(*seconds - 2.0) < 0.05, qPrintable(QString::number(*seconds)));
        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0], "[getVideoDuration] START for: no_audio.mp4");
        QVERIFY(log[1].startsWith("[getVideoDuration] SUCCESS: 2."));
        QVERIFY(log[1].endsWith("s for no_audio.mp4"));
    }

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
        QCOMPARE(*r.fileSizeMB, float(QFileInfo(path).size()) / 1048576.0f);
        QCOMPARE(r.audioChannels, std::optional<QString>("Stereo"));
        QCOMPARE(r.audioSampleRate, std::optional<QString>("48.0 kHz"));

        // The stream's bits per second, as the ffprobe command reports them, in units of 2^20 bits.
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=bit_rate", "-of",
                                "default=noprint_wrappers=1:nokey=1", path});
        QVERIFY(probe.waitForFinished(30'000));
        const double bitsPerSecond = probe.readAllStandardOutput().trimmed().toDouble();
        QVERIFY(bitsPerSecond > 0);
        QVERIFY(r.bitRate);
        QVERIFY2(std::fabs(*r.bitRate - bitsPerSecond / 1048576.0) < 1e-3, qPrintable(QString::number(*r.bitRate)));
    }

    void damagedFileGivesEmptyFieldsQuickly()
    {
        QElapsedTimer timer;
        timer.start();
        const int mark = TestSupport::sharedLogCount();
        const VideoFileMetadata r = await(extractVideoMetadata(clipUrl("damaged.mp4")));
        const auto seconds = await(getVideoDuration(clipUrl("damaged.mp4")));
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!seconds);
        QCOMPARE(r.fileFormat, std::optional<QString>("MP4"));
        QVERIFY(r.fileSizeMB);
        QVERIFY(!r.videoCodec && !r.audioCodec && !r.resolution && !r.camera);
        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(log.contains("[extractVideoMetadata] Failed to load tracks"));
        QVERIFY(log.contains("[extractVideoMetadata] Failed to load metadata items"));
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
        QCOMPARE(missing.fileFormat, std::optional<QString>("MOV"));
        QVERIFY(!missing.fileSizeMB && !missing.videoCodec);

        // A colon, a question mark and a percent sign are part of the name, not a protocol or a query.
        const QString odd = dir.filePath("http:clip?%20x.mp4");
        QVERIFY(QFile::copy(standardClip("no_audio.mp4"), odd));
        QVERIFY(await(getVideoDuration(QUrl::fromLocalFile(odd))));
        QCOMPARE(await(extractVideoMetadata(QUrl::fromLocalFile(odd))).videoCodec, std::optional<QString>("H.264"));
    }

    void pipeOrFolderDoesNotBlock()
    {
        // Nobody ever writes into the pipe: reading it would wait for ever.
        QTemporaryDir dir;
        const QString pipe = dir.filePath("pipe.mp4");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(dir.filePath("folder.mov")));
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : {pipe, dir.filePath("folder.mov")}) {
            QVERIFY(!await(getVideoDuration(QUrl::fromLocalFile(path))));
            QVERIFY(!await(extractVideoMetadata(QUrl::fromLocalFile(path))).videoCodec);
        }
        QVERIFY(timer.elapsed() < 5000);
    }

    void probingStopsAtItsDeadline()
    {
        FFmpeg::InputFile late;
        QCOMPARE(late.open(standardClip("hevc_hlg.mov"), std::chrono::milliseconds(-1)), AVERROR_EXIT);
        FFmpeg::InputFile inTime;
        QCOMPARE(inTime.open(standardClip("hevc_hlg.mov")), 0);
        QCOMPARE(inTime.context()->nb_streams, 2u);
    }

    void fileThatNamesOtherResourcesIsNotFollowed()
    {
        // A playlist disguised as a clip must not make the reader open what it names.
        QTemporaryDir dir;
        const QString target = standardClip("no_audio.mp4");
        const QString playlist = dir.filePath("playlist.mp4");
        TestSupport::writeFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile:" + target.toUtf8()
                                             + "\n#EXT-X-ENDLIST\n");
        const VideoFileMetadata r = await(extractVideoMetadata(QUrl::fromLocalFile(playlist)));
        QVERIFY(!r.videoCodec);
    }

    void concurrentCallsAreIndependent()
    {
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
        QCOMPARE(MediaProbe::commonKeyFor("com.apple.quicktime.make"), std::optional<QString>("make"));
        QCOMPARE(MediaProbe::commonKeyFor("COM.APPLE.QUICKTIME.MODEL"), std::optional<QString>("model"));
        QCOMPARE(MediaProbe::commonKeyFor("com.apple.quicktime.location.ISO6709"), std::optional<QString>("location"));
        QCOMPARE(MediaProbe::commonKeyFor("location"), std::optional<QString>("location"));
        QCOMPARE(MediaProbe::commonKeyFor("encoder"), std::optional<QString>("software"));
        QCOMPARE(MediaProbe::commonKeyFor("com.apple.quicktime.location.accuracy.horizontal"), std::nullopt);
        QCOMPARE(MediaProbe::commonKeyFor("title"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestVideoMetadata)
#include "test_videometadata.moc"
