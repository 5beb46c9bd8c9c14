// The metadata logic fed with raw facts, including values no real file gives.
#include "media/MediaFacts.h"
#include "media/MediaFormatNames.h"
#include "media/VideoMetadata.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace MediaFacts;
using VideoMetadataLogic::LogLine;

namespace {

// Prefix of the step lines. The indented summary lines and the duration lines do not carry it, so
// the tests write those out in full.
const QString T = QStringLiteral("[extractVideoMetadata] ");

// Drops the severities and keeps the order. QStringList::contains() matches a whole line only, so
// the checks that a phrase is absent join the list into one text first and search that.
QStringList messages(const QList<LogLine> &lines)
{
    QStringList out;
    for (const auto &l : lines)
        out << l.message;
    return out;
}

// A track that passes the video steps as it stands; a test changes one field and leaves the rest
// good. With the default transform the sides come out as given, so 1920 by 1080 stays 1920×1080.
Track videoTrack(double w = 1920, double h = 1080, AffineTransform t = {})
{
    Track track;
    track.type = TrackType::video;
    track.nominalFrameRate = 30.0f;
    track.estimatedDataRate = 1'250'000.0f; // 10 Mbit/s
    track.naturalSize = Size{w, h};
    track.preferredTransform = t;
    FormatDescription d;
    d.mediaSubtype = fourCharCode("avc1");
    track.formatDescriptions = QList<FormatDescription>{d};
    return track;
}

// Rate and channel count sit in the stream description, apart from the codec, which comes from the
// subtype. That lets audio() take the stream away and still expect a codec.
Track audioTrack(double rate = 48000, quint32 channels = 2)
{
    Track track;
    track.type = TrackType::audio;
    FormatDescription d;
    d.mediaSubtype = fourCharCode("mp4a");
    d.audioStream = AudioStreamDescription{rate, channels};
    track.formatDescriptions = QList<FormatDescription>{d};
    return track;
}

// Leaving out the items gives a list that was loaded and is empty, which is not the same as a
// default File, whose metadata counts as failed to load.
File fileWith(QList<Track> tracks, QList<MetadataItem> items = {})
{
    File f;
    // 1024 × 1024 bytes, so the size in MB comes out as exactly 1.0.
    f.fileSize = 1'048'576;
    f.metadata = items;
    f.tracks = tracks;
    return f;
}

// Starts with a fresh list on each call and overwrites the caller's log instead of adding to it.
// Tests that run several times with one log depend on this: their checks for absent lines would
// otherwise find lines of the run before.
VideoFileMetadata run(const File &facts, QList<LogLine> *log = nullptr, const QString &name = "clip.mov")
{
    QList<LogLine> lines;
    VideoFileMetadata r = VideoMetadataLogic::metadataFromFacts(facts, name, lines);
    if (log)
        *log = lines;
    return r;
}

// The value is a QVariant so that a row can hold a number, an empty text or nothing at all. The
// key is set on each item made here; an item without one has to be built by hand.
MetadataItem item(const char *key, QVariant value)
{
    return MetadataItem{QString::fromLatin1(key), value};
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot named before the suffix.
class TestVideoMetadataLogic : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void durations_data()
    {
        // The column names and types must match the QFETCH lines in durations(), which look them
        // up by name while the test runs.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("line");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("ten") << 10.0 << true << "[getVideoDuration] SUCCESS: 10.0s for a.mp4";
        QTest::newRow("fraction") << 2.021 << true << "[getVideoDuration] SUCCESS: 2.021s for a.mp4";
        // 5e-324 is the smallest double above zero. It still counts as a duration, while the next
        // row's 0.0 does not, so the border lies exactly at zero.
        QTest::newRow("subnormal") << 5e-324 << true << "[getVideoDuration] SUCCESS: 5e-324s for a.mp4";
        QTest::newRow("zero") << 0.0 << false << "[getVideoDuration] INVALID duration (NaN/infinite/negative): 0.0 for a.mp4";
        QTest::newRow("negative") << -1.5 << false << "[getVideoDuration] INVALID duration (NaN/infinite/negative): -1.5 for a.mp4";
        QTest::newRow("nan") << nan << false << "[getVideoDuration] INVALID duration (NaN/infinite/negative): nan for a.mp4";
        QTest::newRow("inf") << inf << false << "[getVideoDuration] INVALID duration (NaN/infinite/negative): inf for a.mp4";
        QTest::newRow("-inf") << -inf << false << "[getVideoDuration] INVALID duration (NaN/infinite/negative): -inf for a.mp4";
    }
    // clang-format on
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(bool, valid);
        QFETCH(QString, line);
        QList<LogLine> log;
        // The empty first field means that loading worked, so the verdict rests on the seconds
        // alone.
        const auto result = VideoMetadataLogic::durationFromFacts(Duration{std::nullopt, seconds}, "a.mp4", log);
        QCOMPARE(result.has_value(), valid);
        // An empty optional must not be dereferenced, so the value is compared in the valid rows
        // only.
        if (valid)
            QCOMPARE(*result, seconds);
        // Comparing the whole list also proves that exactly one line was written, which first() on
        // the next line needs.
        QCOMPARE(messages(log), QStringList{line});
        QCOMPARE(log.first().severity, LogSeverity::debug);
    }

    // The load error decides the outcome: the 0 seconds passed along with it bring no second line
    // about an invalid duration. This is the case logged as an error; the refused values in
    // durations() stay at debug.
    void durationLoadErrorLogsAtErrorSeverity()
    {
        QList<LogLine> log;
        const auto result = VideoMetadataLogic::durationFromFacts(
            Duration{QStringLiteral("Invalid data found when processing input"), 0}, "b.mov", log);
        QVERIFY(!result);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].message,
                 "[getVideoDuration] ERROR loading duration for b.mov: Invalid data found when processing input");
        QCOMPARE(log[0].severity, LogSeverity::error);
    }

    void numberTexts()
    {
        // Floats and doubles must be formatted at their own precision, with the fewest digits that
        // read back as the same value. Widened to double first, 29.97f would print as
        // 29.969999313354492.
        QCOMPARE(VideoMetadataLogic::numberText(29.97f), "29.97");
        // 10,000,000 × 8 / 1,048,576 is 76.2939453125, but eight digits are enough to tell this
        // float from its neighbours.
        QCOMPARE(VideoMetadataLogic::numberText(76.2939453125f), "76.293945");
        QCOMPARE(VideoMetadataLogic::numberText(0.95367432f), "0.9536743");
        // Whole numbers keep their ".0", and the exponents below have a sign and at least two
        // digits. Log lines are compared as text, so this form matters.
        QCOMPARE(VideoMetadataLogic::numberText(10.0), "10.0");
        // The sum is not the double nearest to 0.3, and it takes 17 digits to show that.
        QCOMPARE(VideoMetadataLogic::numberText(0.1 + 0.2), "0.30000000000000004");
        QCOMPARE(VideoMetadataLogic::numberText(1e-5), "1e-05");
        QCOMPARE(VideoMetadataLogic::numberText(1e16), "1e+16");
    }

    // clang-format off
    void sizesAndAspectRatios_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("aspect"); // empty: none
        // The ratio is the two sides divided by their greatest common divisor: 1920 and 1080 share
        // 120, giving 16:9; 1440 and 1080 share 360, giving 4:3.
        QTest::newRow("1080p") << 1920.0 << 1080.0 << false << "1920×1080" << "16:9";
        QTest::newRow("rotated 1080p") << 1920.0 << 1080.0 << true << "1080×1920" << "9:16";
        QTest::newRow("4:3") << 1440.0 << 1080.0 << false << "1440×1080" << "4:3";
        QTest::newRow("3:2") << 720.0 << 480.0 << false << "720×480" << "3:2";
        QTest::newRow("square") << 1000.0 << 1000.0 << false << "1000×1000" << "1:1";
        // 1919 and 1080 have no common divisor above 1, so the ratio stays as it is and is not
        // pulled to the nearby 16:9.
        QTest::newRow("no rounding") << 1919.0 << 1080.0 << false << "1919×1080" << "1919:1080";
        // A zero side still gives a resolution, but there is no ratio to form, so neither value
        // nor log line is expected.
        QTest::newRow("zero side") << 0.0 << 1080.0 << false << "0×1080" << "";
        // Fractions are cut off, not rounded: 1920.9 becomes 1920 and not 1921. The ratio is then
        // taken from the whole sides.
        QTest::newRow("fraction cut") << 1920.9 << 1080.2 << false << "1920×1080" << "16:9";
    }
    // clang-format on
    void sizesAndAspectRatios()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(bool, rotate);
        QFETCH(QString, resolution);
        QFETCH(QString, aspect);
        AffineTransform t;
        // A quarter turn: the terms off the diagonal swap the sides, and both must come out
        // positive although one of the terms is -1.
        if (rotate)
            t = AffineTransform{0, 1, -1, 0, 1080, 0};
        QList<LogLine> log;
        const VideoFileMetadata r = run(fileWith({videoTrack(w, h, t)}), &log);
        QCOMPARE(r.resolution, std::optional<QString>(resolution));
        // The expected text serves as the source of both numbers. Split at the multiplication sign
        // (U+00D7), "1080×1920" gives width 1080 and height 1920.
        QCOMPARE(r.width, std::optional<int>(resolution.section(QChar(0xD7), 0, 0).toInt()));
        QCOMPARE(r.height, std::optional<int>(resolution.section(QChar(0xD7), 1, 1).toInt()));
        QVERIFY(messages(log).contains(T + "Resolution: " + resolution));
        if (aspect.isEmpty()) {
            QVERIFY(!r.aspectRatio);
            QVERIFY(!messages(log).join('\n').contains("Aspect ratio"));
        } else {
            QCOMPARE(r.aspectRatio, std::optional<QString>(aspect));
            QVERIFY(messages(log).contains(T + "Aspect ratio: " + aspect));
        }
    }

    void sidesThatAreNoWholeNumberLeaveTheSizeEmpty()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Not a number, infinite, and finite but far beyond what an int holds. Converting any of
        // these to int is undefined in C++, so they must be refused before the conversion.
        for (auto [w, h] : {std::pair{nan, 1080.0}, std::pair{1920.0, inf}, std::pair{1e300, 1080.0}}) {
            QList<LogLine> log;
            const VideoFileMetadata r = run(fileWith({videoTrack(w, h)}), &log);
            QVERIFY(!r.resolution && !r.width && !r.height && !r.aspectRatio);
            QVERIFY(messages(log).contains(T + "Failed to get resolution/dimensions"));
            QCOMPARE(r.videoCodec, std::optional<QString>("H.264")); // the other steps go on
        }
    }

    void rates()
    {
        Track v = videoTrack();
        v.nominalFrameRate = 29.97f;
        v.estimatedDataRate = 1'250'000.0f; // bytes per second of a 10 Mbit/s stream
        QList<LogLine> log;
        VideoFileMetadata r = run(fileWith({v}), &log);
        QCOMPARE(*r.frameRate, 29.97f);
        // 1,250,000 bytes × 8 / 1,048,576 = 9.5367432: a megabit here is 1024 × 1024 bits, so a 10
        // Mbit/s stream does not show as 10.
        QVERIFY(std::fabs(*r.bitRate - 9.5367432f) < 1e-5f);
        QVERIFY(messages(log).contains(T + "Frame rate: 29.97 fps"));
        QVERIFY(messages(log).contains(T + "Bit rate: 9.536743 Mbps"));
        // The summary rounds to one decimal, so 29.97 becomes 30.0 and 9.536743 becomes 9.5, while
        // the step lines above keep the full digits.
        QVERIFY(messages(log).contains("  Video: H.264, 1920×1080, 16:9, 30.0 fps, 9.5 Mbps"));

        // 1,048,576 × 8 / 1,048,576 is 8 without a remainder, so no tolerance is needed.
        v.estimatedDataRate = 1'048'576.0f;
        QCOMPARE(*run(fileWith({v})).bitRate, 8.0f);

        // A rate of zero counts as unknown, not as a value of zero. The same goes below for NaN
        // and for a data rate that is missing.
        v.nominalFrameRate = 0.0f;
        v.estimatedDataRate = 0.0f;
        r = run(fileWith({v}), &log);
        QVERIFY(!r.frameRate && !r.bitRate);
        QVERIFY(messages(log).contains(T + "Failed to get frame rate"));
        QVERIFY(messages(log).contains(T + "Failed to get bit rate"));

        v.nominalFrameRate = std::numeric_limits<float>::quiet_NaN();
        v.estimatedDataRate = std::nullopt;
        r = run(fileWith({v}), &log);
        QVERIFY(!r.frameRate && !r.bitRate);
    }

    void fileFormatAndSize()
    {
        File f = fileWith({});
        QList<LogLine> log;
        VideoFileMetadata r = run(f, &log, "holiday.mov");
        QCOMPARE(r.fileFormat, std::optional<QString>("MOV"));
        QCOMPARE(r.fileSizeMB, std::optional<float>(1.0f));
        QVERIFY(messages(log).contains(T + "File size: 1.0 MB"));

        // 1,000,000 / 1,048,576 = 0.9536743, which the summary rounds to 1.0.
        f.fileSize = 1'000'000;
        r = run(f, &log, "noextension");
        // A name without an extension gives a format that is present but empty, so the summary
        // shows nothing before the comma instead of N/A.
        QCOMPARE(r.fileFormat, std::optional<QString>(""));
        QVERIFY(std::fabs(*r.fileSizeMB - 0.9536743f) < 1e-6f);
        QVERIFY(messages(log).contains("  Format: , Size: 1.0 MB"));

        f.fileSize = std::nullopt;
        r = run(f, &log, "x.Mp4");
        QCOMPARE(r.fileFormat, std::optional<QString>("MP4"));
        QVERIFY(!r.fileSizeMB);
        QVERIFY(messages(log).contains(T + "Failed to get file size"));
        QVERIFY(messages(log).contains("  Format: MP4, Size: N/A"));
    }

    // clang-format off
    void commonMetadata_data()
    {
        QTest::addColumn<QList<MetadataItem>>("items");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("author");
        // Items are taken in their order, and the order changes the result. The make is put in
        // front of a model already there, giving "Maker Model 7"; a model that comes second
        // replaces the make, as the next row shows.
        QTest::newRow("model then make") << QList<MetadataItem>{item("model", "Model 7"), item("make", "Maker")}
                                         << "Maker Model 7" << "";
        QTest::newRow("make then model") << QList<MetadataItem>{item("make", "Maker"), item("model", "Model 7")}
                                         << "Model 7" << "";
        QTest::newRow("make alone") << QList<MetadataItem>{item("make", "Maker")} << "Maker" << "";
        QTest::newRow("creator") << QList<MetadataItem>{item("creator", "Ada")} << "" << "Ada";
        QTest::newRow("later author wins")
            << QList<MetadataItem>{item("author", "Ada"), item("creator", "Grace")} << "" << "Grace";
        QTest::newRow("number value skipped") << QList<MetadataItem>{item("author", 42)} << "" << "";
        QTest::newRow("empty value skipped") << QList<MetadataItem>{item("author", QString())} << "" << "";
        QTest::newRow("no value skipped") << QList<MetadataItem>{item("author", QVariant())} << "" << "";
        // Built without item(), which would set a key.
        QTest::newRow("no common key skipped")
            << QList<MetadataItem>{MetadataItem{std::nullopt, QStringLiteral("Ada")}} << "" << "";
    }
    // clang-format on
    void commonMetadata()
    {
        QFETCH(QList<MetadataItem>, items);
        QFETCH(QString, camera);
        QFETCH(QString, author);
        QList<LogLine> log;
        const VideoFileMetadata r = run(fileWith({}, items), &log);
        // Missing and empty look the same here, which is how the empty cells of the table stand
        // for no value.
        QCOMPARE(r.camera.value_or(QString()), camera);
        QCOMPARE(r.author.value_or(QString()), author);
        // The count is that of the items handed in, so skipped ones are included.
        QVERIFY(messages(log).contains(T + "Loaded " + QString::number(items.size()) + " metadata items"));
        if (author.isEmpty())
            QVERIFY(!messages(log).join('\n').contains("Found author"));
    }

    void softwareAndLocation()
    {
        QList<LogLine> log;
        const VideoFileMetadata r =
            run(fileWith({}, {item("software", "17.1"), item("location", "+48.8584+002.2945+035.000/")}), &log);
        // Software and location come through as the text they were given; the position is not
        // parsed or reformatted.
        QCOMPARE(r.software, std::optional<QString>("17.1"));
        QCOMPARE(r.gpsLocation, std::optional<QString>("+48.8584+002.2945+035.000/"));
        QVERIFY(messages(log).contains(T + "Found software: 17.1"));
        QVERIFY(messages(log).contains(T + "Found GPS: +48.8584+002.2945+035.000/"));
        QVERIFY(
            messages(log).contains("  Origin: camera=N/A, author=N/A, software=17.1, gps=+48.8584+002.2945+035.000/"));
    }

    void colour()
    {
        Track v = videoTrack();
        // This is a copy, so each change to it below has to be put back into the track as a new
        // list before the next run.
        FormatDescription d = v.formatDescriptions->first();
        d.mediaSubtype = fourCharCode("hvc1");
        d.extensions = QVariantMap{{kTransferFunctionKey, "ITU_R_2100_HLG"}, {kColorPrimariesKey, "ITU_R_2020"}};
        v.formatDescriptions = QList<FormatDescription>{d};
        QList<LogLine> log;
        VideoFileMetadata r = run(fileWith({v}), &log);
        QCOMPARE(r.videoCodec, std::optional<QString>("HEVC (H.265)"));
        QCOMPARE(r.hdrFormat, std::optional<QString>("HLG"));
        QCOMPARE(r.colorSpace, std::optional<QString>("Rec. 2020"));
        const QStringList m = messages(log);
        // The order of the lines is checked, not just their presence: extensions first, then
        // transfer function, then primaries.
        QVERIFY(m.indexOf(T + "Format extensions available") < m.indexOf(T + "Transfer function: ITU_R_2100_HLG"));
        QVERIFY(m.indexOf(T + "Transfer function: ITU_R_2100_HLG") < m.indexOf(T + "Color primaries: ITU_R_2020"));
        QVERIFY(m.contains(T + "Color space: Rec. 2020"));
        QVERIFY(m.contains("  Color: Rec. 2020, HDR: HLG"));

        // Unknown primaries are logged but named nothing; values that are not text are ignored.
        d.extensions = QVariantMap{{kTransferFunctionKey, 7}, {kColorPrimariesKey, "EBU_3213"}};
        v.formatDescriptions = QList<FormatDescription>{d};
        r = run(fileWith({v}), &log);
        QVERIFY(!r.hdrFormat && !r.colorSpace);
        QVERIFY(messages(log).contains(T + "Color primaries: EBU_3213"));
        // The colon keeps this search on the step line.
        QVERIFY(!messages(log).join('\n').contains("Color space:"));
        QVERIFY(!messages(log).join('\n').contains("Transfer function"));

        // Without extensions the codec is still known, because it comes from the subtype.
        d.extensions = std::nullopt;
        v.formatDescriptions = QList<FormatDescription>{d};
        r = run(fileWith({v}), &log);
        QVERIFY(messages(log).contains(T + "No format extensions available"));
        QCOMPARE(r.videoCodec, std::optional<QString>("HEVC (H.265)"));
    }

    void audio()
    {
        QList<LogLine> log;
        VideoFileMetadata r = run(fileWith({audioTrack(44100, 1)}), &log);
        QVERIFY(messages(log).contains(T + "No video track found"));
        QVERIFY(!r.videoCodec && !r.resolution && !r.frameRate);
        QCOMPARE(r.audioCodec, std::optional<QString>("AAC"));
        QCOMPARE(r.audioSampleRate, std::optional<QString>("44.1 kHz"));
        QCOMPARE(r.audioChannels, std::optional<QString>("Mono"));
        QVERIFY(messages(log).contains("  Audio: AAC, 44.1 kHz, Mono"));
        // The five fields are codec, resolution, aspect ratio, frame rate and bit rate, in the
        // order of the full summary line in rates().
        QVERIFY(messages(log).contains("  Video: N/A, N/A, N/A, N/A, N/A"));

        // A sample rate of 0 counts as unknown, yet the channel count next to it is still used:
        // the two are judged apart.
        r = run(fileWith({audioTrack(0, 2)}), &log);
        QVERIFY(!r.audioSampleRate);
        QCOMPARE(r.audioChannels, std::optional<QString>("Stereo"));
        QVERIFY(!messages(log).join('\n').contains("Audio sample rate"));

        Track noStream = audioTrack();
        FormatDescription d = noStream.formatDescriptions->first();
        d.audioStream = std::nullopt;
        noStream.formatDescriptions = QList<FormatDescription>{d};
        r = run(fileWith({noStream}), &log);
        QCOMPARE(r.audioCodec, std::optional<QString>("AAC"));
        QVERIFY(!r.audioSampleRate && !r.audioChannels);
        QVERIFY(messages(log).contains(T + "Failed to get audio format description stream"));

        // A list that is there but holds no description leaves no subtype to read, so this time
        // the codec is missing too.
        noStream.formatDescriptions = QList<FormatDescription>{};
        r = run(fileWith({noStream}), &log);
        QVERIFY(!r.audioCodec);
        QVERIFY(messages(log).contains(T + "Failed to get audio codec/format descriptions"));

        r = run(fileWith({videoTrack()}), &log);
        QVERIFY(messages(log).contains(T + "No audio track found"));
        QCOMPARE(r.resolution, std::optional<QString>("1920×1080"));
    }

    void firstTrackOfEachKindCounts()
    {
        Track other;
        other.type = TrackType::other;
        // The track of another kind is passed over, then the 48000 Hz audio and the 640×480 video
        // count. The 8000 Hz and 1920×1080 tracks after them must not overwrite anything.
        const VideoFileMetadata r =
            run(fileWith({other, audioTrack(48000, 2), videoTrack(640, 480), audioTrack(8000, 1), videoTrack()}));
        QCOMPARE(r.resolution, std::optional<QString>("640×480"));
        QCOMPARE(r.audioSampleRate, std::optional<QString>("48.0 kHz"));
    }

    void everyLoadFailedLeavesOnlyTheFormat()
    {
        File f; // nothing could be read
        QList<LogLine> log;
        const VideoFileMetadata r = run(f, &log, "gone.mp4");
        // The whole log is compared, so a line added, dropped or moved in this path fails here.
        // Tracks that could not be loaded give one line of their own, not the "No video track
        // found" of a file whose tracks were read.
        QCOMPARE(messages(log),
                 QStringList({T + "File format: MP4", T + "Failed to get file size",
                              T + "Failed to load metadata items", T + "Failed to load tracks",
                              T + "COMPLETE for gone.mp4 - Summary:", "  Format: MP4, Size: N/A",
                              "  Video: N/A, N/A, N/A, N/A, N/A", "  Audio: N/A, N/A, N/A", "  Color: N/A, HDR: N/A",
                              "  Origin: camera=N/A, author=N/A, software=N/A, gps=N/A"}));
        QCOMPARE(r.fileFormat, std::optional<QString>("MP4"));
        QVERIFY(!r.fileSizeMB && !r.camera && !r.videoCodec && !r.audioCodec && !r.resolution);
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// declared in this .cpp file, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestVideoMetadataLogic)
#include "test_videometadata_logic.moc"
