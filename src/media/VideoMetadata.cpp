/*
 * Turns the raw facts of a media file into a checked duration and a record of display properties,
 * logging what was found and what was missing. The coroutines at the end log a start line, run the
 * blocking probe on a worker, and pass its facts to conversion functions. Those functions touch
 * neither the file nor the global log: they append to a list of lines, which the coroutine writes
 * out once the conversion is done. A missing fact does not stop the reading of facts that do not
 * depend on it.
 */
#include "media/VideoMetadata.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "media/MediaFacts.h"
#include "media/MediaFormatNames.h"
#include "media/MediaProbe.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace VideoMetadataLogic {

namespace {

using namespace MediaFacts;

// Only a missing value becomes "N/A"; a text that is present but empty is returned as it is.
QString orNA(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("N/A");
}

// `format` must hold exactly one floating-point conversion, because the value is passed to it
// printf-style as a double.
QString formattedOrNA(const std::optional<float> &value, const char *format)
{
    return value ? QString::asprintf(format, double(*value)) : QStringLiteral("N/A");
}

// The text after the last dot: "clip.mov" gives "mov" and "a.tar.gz" gives "gz". A name without a
// dot, or with its only dot in front as in ".hidden", gives an empty text.
QString pathExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

// A side of the transformed size as a whole number, or nothing when it is not
// a finite number that fits.
std::optional<int> wholeSide(double side)
{
    // A transform that turns or mirrors the picture can make a side negative, so the sign is
    // dropped: -1080 counts as 1080.
    const double magnitude = std::fabs(side);
    // The range is tested before the cast, because converting a double that does not fit into an
    // int is undefined. The first magnitude refused is 2147483648.
    if (!std::isfinite(magnitude) || magnitude >= double(std::numeric_limits<int>::max()) + 1.0)
        return std::nullopt;
    // The fraction is cut off, not rounded: 1079.6 gives 1079.
    return int(magnitude);
}

// Collects lines in a list owned by the caller, which must outlive the logger. Debug is the
// severity unless another is given.
class Logger
{
public:
    explicit Logger(QList<LogLine> &lines) : m_lines(lines) {}
    void operator()(const QString &message, LogSeverity severity = LogSeverity::debug)
    {
        m_lines.append(LogLine{message, severity});
    }

private:
    QList<LogLine> &m_lines;
};

const QString kTag = QStringLiteral("[extractVideoMetadata] ");

// Walks the items in file order and copies the recognised ones into the record. For the author,
// the software and the location a later item replaces an earlier one; creator and author share one
// field.
void readMetadataItems(const QList<MetadataItem> &items, VideoFileMetadata &record, Logger &log)
{
    log(kTag + QStringLiteral("Loaded ") + QString::number(items.size()) + QStringLiteral(" metadata items"));
    for (const MetadataItem &item : items) {
        // Items without a common key and values that are not text are passed over, so a number or
        // a binary value never reaches the record.
        if (!item.commonKey || !item.value.isValid() || item.value.metaType().id() != QMetaType::QString)
            continue;
        const QString value = item.value.toString();
        if (value.isEmpty())
            continue;
        const QString &key = *item.commonKey;
        if (key == QLatin1String(kCommonKeyCreator) || key == QLatin1String(kCommonKeyAuthor)) {
            record.author = value;
            log(kTag + QStringLiteral("Found author: ") + value);
        } else if (key == QLatin1String(kCommonKeyModel)) {
            record.camera = value;
            log(kTag + QStringLiteral("Found camera model: ") + value);
        } else if (key == QLatin1String(kCommonKeyMake)) {
            // The make goes in front of a camera text that is already there: model "X1" followed
            // by make "Acme" gives "Acme X1". With none there, the make stands alone.
            record.camera = record.camera && !record.camera->isEmpty() ? value + u' ' + *record.camera : value;
            log(kTag + QStringLiteral("Found camera make: ") + value);
        } else if (key == QLatin1String(kCommonKeySoftware)) {
            record.software = value;
            log(kTag + QStringLiteral("Found software: ") + value);
        } else if (key == QLatin1String(kCommonKeyLocation)) {
            record.gpsLocation = value;
            log(kTag + QStringLiteral("Found GPS: ") + value);
        }
    }
}

// Fills the video fields from one track. Frame rate, bit rate and size are independent of each
// other; the codec and the colour fields need a format description, so the function leaves early
// without one.
void readVideoTrack(const Track &track, VideoFileMetadata &record, Logger &log)
{
    log(kTag + QStringLiteral("Found video track"));

    if (track.nominalFrameRate && *track.nominalFrameRate > 0) {
        record.frameRate = *track.nominalFrameRate;
        log(kTag + QStringLiteral("Frame rate: ") + numberText(*record.frameRate) + QStringLiteral(" fps"));
    } else {
        log(kTag + QStringLiteral("Failed to get frame rate"));
    }

    if (track.estimatedDataRate && *track.estimatedDataRate > 0) {
        // Bytes per second become megabits of 1,048,576: 1,310,720 bytes per second times 2^-20 is
        // 1.25, and times 8 is 10 Mbps. The factor 2^-20 is exact in a float.
        record.bitRate = *track.estimatedDataRate * 0x1p-20f * 8.0f;
        log(kTag + QStringLiteral("Bit rate: ") + numberText(*record.bitRate) + QStringLiteral(" Mbps"));
    } else {
        log(kTag + QStringLiteral("Failed to get bit rate"));
    }

    // The displayed size is the stored size put through the track's transform, so a 1920×1080
    // track with a quarter turn is recorded as 1080×1920. Without the transform no size is
    // reported, since the orientation would be unknown.
    std::optional<int> width, height;
    if (track.naturalSize && track.preferredTransform) {
        const Size shown = track.preferredTransform->apply(*track.naturalSize);
        width = wholeSide(shown.width);
        height = wholeSide(shown.height);
    }
    // Width and height are recorded together or not at all.
    if (width && height) {
        record.width = width;
        record.height = height;
        record.resolution = QString::number(*width) + QChar(0x00D7) + QString::number(*height);
        log(kTag + QStringLiteral("Resolution: ") + *record.resolution);
        // A side below one pixel has been cut to 0. Two zero sides would have a greatest common
        // divisor of 0 and divide by it below.
        if (*width >= 1 && *height >= 1) {
            // For 1920×1080 the divisor is 120, which gives "16:9"; the same picture upright gives
            // "9:16".
            const int g = std::gcd(*width, *height);
            record.aspectRatio = QString::number(*width / g) + u':' + QString::number(*height / g);
            log(kTag + QStringLiteral("Aspect ratio: ") + *record.aspectRatio);
        }
    } else {
        log(kTag + QStringLiteral("Failed to get resolution/dimensions"));
    }

    if (!track.formatDescriptions || track.formatDescriptions->isEmpty()) {
        log(kTag + QStringLiteral("Failed to get video codec/format descriptions"));
        return;
    }
    // Only the first description counts, even when the track carries several.
    const FormatDescription &description = track.formatDescriptions->first();
    record.videoCodec = codecDisplayName(description.mediaSubtype);
    log(kTag + QStringLiteral("Video codec: ") + *record.videoCodec);

    if (!description.extensions) {
        log(kTag + QStringLiteral("No format extensions available"));
        return;
    }
    log(kTag + QStringLiteral("Format extensions available"));
    const QVariantMap &extensions = *description.extensions;
    const QVariant transfer = extensions.value(QString::fromLatin1(kTransferFunctionKey));
    // A missing key yields an invalid QVariant, whose type is not QString, so this one test covers
    // both an absent value and one that is not text.
    if (transfer.metaType().id() == QMetaType::QString) {
        log(kTag + QStringLiteral("Transfer function: ") + transfer.toString());
        record.hdrFormat = hdrFormatName(transfer.toString());
    }
    const QVariant primaries = extensions.value(QString::fromLatin1(kColorPrimariesKey));
    if (primaries.metaType().id() == QMetaType::QString) {
        log(kTag + QStringLiteral("Color primaries: ") + primaries.toString());
        record.colorSpace = colorSpaceName(primaries.toString());
        // The raw primaries are logged above even when no display name came of them; the colour
        // space then stays empty.
        if (record.colorSpace)
            log(kTag + QStringLiteral("Color space: ") + *record.colorSpace);
    }
}

// Fills the audio fields from one track. The codec needs only a format description, while sample
// rate and channels also need its stream details, so a track without those still reports its
// codec.
void readAudioTrack(const Track &track, VideoFileMetadata &record, Logger &log)
{
    log(kTag + QStringLiteral("Found audio track"));
    if (!track.formatDescriptions || track.formatDescriptions->isEmpty()) {
        log(kTag + QStringLiteral("Failed to get audio codec/format descriptions"));
        return;
    }
    const FormatDescription &description = track.formatDescriptions->first();
    record.audioCodec = codecDisplayName(description.mediaSubtype);
    log(kTag + QStringLiteral("Audio codec: ") + *record.audioCodec);
    if (!description.audioStream) {
        log(kTag + QStringLiteral("Failed to get audio format description stream"));
        return;
    }
    // A rate of 0 leaves the field empty instead of being shown as a rate.
    if (description.audioStream->sampleRate > 0) {
        record.audioSampleRate = sampleRateText(description.audioStream->sampleRate);
        log(kTag + QStringLiteral("Audio sample rate: ") + *record.audioSampleRate);
    }
    if (auto channels = channelLayoutText(description.audioStream->channelsPerFrame)) {
        record.audioChannels = channels;
        log(kTag + QStringLiteral("Audio channels: ") + *channels);
    }
}

// Reads the finished record only, so the summary shows what the caller receives. Numbers are
// rounded to one decimal here, as 29.97 to "30.0 fps", while the record keeps its own values.
void writeSummary(const VideoFileMetadata &r, const QString &fileName, Logger &log)
{
    log(kTag + QStringLiteral("COMPLETE for ") + fileName + QStringLiteral(" - Summary:"));
    log(QStringLiteral("  Format: ") + orNA(r.fileFormat) + QStringLiteral(", Size: ")
        + formattedOrNA(r.fileSizeMB, "%.1f MB"));
    log(QStringLiteral("  Video: ") + orNA(r.videoCodec) + QStringLiteral(", ") + orNA(r.resolution)
        + QStringLiteral(", ") + orNA(r.aspectRatio) + QStringLiteral(", ") + formattedOrNA(r.frameRate, "%.1f fps")
        + QStringLiteral(", ") + formattedOrNA(r.bitRate, "%.1f Mbps"));
    log(QStringLiteral("  Audio: ") + orNA(r.audioCodec) + QStringLiteral(", ") + orNA(r.audioSampleRate)
        + QStringLiteral(", ") + orNA(r.audioChannels));
    log(QStringLiteral("  Color: ") + orNA(r.colorSpace) + QStringLiteral(", HDR: ") + orNA(r.hdrFormat));
    log(QStringLiteral("  Origin: camera=") + orNA(r.camera) + QStringLiteral(", author=") + orNA(r.author)
        + QStringLiteral(", software=") + orNA(r.software) + QStringLiteral(", gps=") + orNA(r.gpsLocation));
}

} // namespace

// Returns a finite duration above zero, or nothing. A load error is looked at first and logged as
// an error; an unusable number is logged at debug level.
std::optional<double> durationFromFacts(const MediaFacts::Duration &facts, const QString &fileName,
                                        QList<LogLine> &lines)
{
    Logger log(lines);
    if (facts.loadError) {
        log(QStringLiteral("[getVideoDuration] ERROR loading duration for ") + fileName + QStringLiteral(": ")
                + *facts.loadError,
            LogSeverity::error);
        return std::nullopt;
    }
    const double seconds = facts.seconds;
    // NaN needs the isfinite test, because comparing it with 0 is false either way. A duration of
    // exactly 0 is refused as well.
    if (!std::isfinite(seconds) || seconds <= 0) {
        log(QStringLiteral("[getVideoDuration] INVALID duration (NaN/infinite/negative): ") + numberText(seconds)
            + QStringLiteral(" for ") + fileName);
        return std::nullopt;
    }
    log(QStringLiteral("[getVideoDuration] SUCCESS: ") + numberText(seconds) + QStringLiteral("s for ") + fileName);
    return seconds;
}

// Builds the record from the file name and the facts in a fixed order: format, size, metadata
// items, first video track, first audio track. The summary comes last because it reads the filled
// record.
VideoFileMetadata metadataFromFacts(const MediaFacts::File &facts, const QString &fileName, QList<LogLine> &lines)
{
    Logger log(lines);
    VideoFileMetadata record;

    record.fileFormat = pathExtension(fileName).toUpper();
    log(kTag + QStringLiteral("File format: ") + *record.fileFormat);

    if (facts.fileSize) {
        // 52,428,800 bytes give 50 MB. Very large sizes are rounded to a float's 24 significant
        // bits, far finer than the one decimal of the summary.
        record.fileSizeMB = float(*facts.fileSize) * 0x1p-20f;
        log(kTag + QStringLiteral("File size: ") + numberText(*record.fileSizeMB) + QStringLiteral(" MB"));
    } else {
        log(kTag + QStringLiteral("Failed to get file size"));
    }

    if (facts.metadata)
        readMetadataItems(*facts.metadata, record, log);
    else
        log(kTag + QStringLiteral("Failed to load metadata items"));

    // No list at all means that the tracks could not be loaded; an empty list is a successful load
    // and ends in the two "not found" lines below.
    if (!facts.tracks) {
        log(kTag + QStringLiteral("Failed to load tracks"));
    } else {
        const QList<Track> &tracks = *facts.tracks;
        log(kTag + QStringLiteral("Loaded ") + QString::number(tracks.size()) + QStringLiteral(" tracks"));
        // Returns a pointer into the caller's facts, valid as long as they are. Further tracks of
        // the same type are ignored.
        auto firstOf = [&tracks](TrackType type) -> const Track * {
            for (const Track &t : tracks) {
                if (t.type == type)
                    return &t;
            }
            return nullptr;
        };
        if (const Track *video = firstOf(TrackType::video))
            readVideoTrack(*video, record, log);
        else
            log(kTag + QStringLiteral("No video track found"));
        if (const Track *audio = firstOf(TrackType::audio))
            readAudioTrack(*audio, record, log);
        else
            log(kTag + QStringLiteral("No audio track found"));
    }

    writeSummary(record, fileName, log);
    return record;
}

} // namespace VideoMetadataLogic

namespace {

// Keeps the order and the severity in which the lines were collected.
void writeLog(const QList<VideoMetadataLogic::LogLine> &lines)
{
    for (const auto &line : lines)
        globalLog().logMessage(line.message, line.severity);
}

} // namespace

QCoro::Task<std::optional<double>> getVideoDuration(QUrl url)
{
    const QString fileName = url.fileName();
    // Logged before the probe starts, so a file on which the probe hangs still leaves its name in
    // the log.
    globalLog().logMessage(QStringLiteral("[getVideoDuration] START for: ") + fileName);
    // The path is worked out here and moved into the closure, so the worker uses nothing of the
    // coroutine's own variables.
    auto probe = [path = url.toLocalFile()] { return MediaProbe::probeDuration(path); };
    const MediaFacts::Duration facts = co_await runInBackground(std::move(probe));
    QList<VideoMetadataLogic::LogLine> lines;
    const std::optional<double> seconds = VideoMetadataLogic::durationFromFacts(facts, fileName, lines);
    writeLog(lines);
    co_return seconds;
}

// Gives the same results as the two separate coroutines, with one probe in place of two. Both
// start lines are logged first, then the duration's lines, then those of the metadata.
QCoro::Task<VideoFacts> readVideoFacts(QUrl url)
{
    const QString fileName = url.fileName();
    globalLog().logMessage(QStringLiteral("[getVideoDuration] START for: ") + fileName);
    globalLog().logMessage(QStringLiteral("[extractVideoMetadata] START for: ") + fileName);
    auto probe = [path = url.toLocalFile()] { return MediaProbe::probe(path); };
    const MediaFacts::Probe facts = co_await runInBackground(std::move(probe));
    QList<VideoMetadataLogic::LogLine> lines;
    VideoFacts result;
    result.duration = VideoMetadataLogic::durationFromFacts(facts.duration, fileName, lines);
    // Done whatever came of the duration: a file without a usable length still gets its metadata
    // record.
    result.metadata = VideoMetadataLogic::metadataFromFacts(facts.file, fileName, lines);
    writeLog(lines);
    co_return result;
}

// Reads the properties without judging the duration. Facts that could not be read still give a
// record, with its format taken from the file name.
QCoro::Task<VideoFileMetadata> extractVideoMetadata(QUrl url)
{
    const QString fileName = url.fileName();
    globalLog().logMessage(QStringLiteral("[extractVideoMetadata] START for: ") + fileName);
    auto probe = [path = url.toLocalFile()] { return MediaProbe::probeFile(path); };
    const MediaFacts::File facts = co_await runInBackground(std::move(probe));
    QList<VideoMetadataLogic::LogLine> lines;
    VideoFileMetadata record = VideoMetadataLogic::metadataFromFacts(facts, fileName, lines);
    writeLog(lines);
    co_return record;
}
