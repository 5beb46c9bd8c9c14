/*
 * Builds operation records, carries media properties between them and the metadata record,
 * compares them, and takes file names and folder paths apart. The properties are listed by hand in
 * the setter, the getter and the comparison, so a new one belongs in all three, or it gets lost on
 * the way or is ignored by equality. Comparison is layered: single texts first, then optional
 * texts, lists and voice notes built on them.
 */
#include "categorization/CategorizationOperation.h"

#include <limits>

namespace {

// An "é" stored as one code point equals an "e" followed by a combining accent, since both
// decompose to the same sequence. Identical texts skip the normalization.
bool sameText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// Absent and empty differ here, while two absent texts are equal. The presence check must come
// first: after it, testing one side is enough to dereference both.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

// Order counts: the same tags in another order are unequal. The size check keeps the index valid
// for both lists.
bool sameTexts(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameText(a[i], b[i]))
            return false;
    return true;
}

// Ids and times must match exactly; only the transcription gets the canonical comparison.
bool sameNotes(const QList<VoicenoteData> &a, const QList<VoicenoteData> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || !sameText(a[i].transcription, b[i].transcription)
            || a[i].startSeconds != b[i].startSeconds || a[i].durationSeconds != b[i].durationSeconds)
            return false;
    }
    return true;
}

template<typename T>
std::optional<qint64> widened(const std::optional<T> &value)
{
    if (!value)
        return std::nullopt;
    return qint64(*value);
}

} // namespace

// Absent numbers equal each other but not 0. The id takes part, so two previews of the same clip
// are unequal.
bool CategorizationOperation::operator==(const CategorizationOperation &o) const
{
    return id == o.id && sourceURL == o.sourceURL && createDate == o.createDate && sameNotes(voicenotes, o.voicenotes)
        && sameText(transcription, o.transcription) && sameTexts(relativePath, o.relativePath)
        && sameText(fileName, o.fileName) && sameText(ext, o.ext) && sameTexts(tags, o.tags)
        && folderConfidence == o.folderConfidence && duration == o.duration && frameRate == o.frameRate
        && bitRate == o.bitRate && sameText(aspectRatio, o.aspectRatio) && sameText(resolution, o.resolution)
        && width == o.width && height == o.height && sameText(videoCodec, o.videoCodec)
        && sameText(audioCodec, o.audioCodec) && sameText(fileFormat, o.fileFormat) && sameText(camera, o.camera)
        && sameText(author, o.author) && fileSizeMB == o.fileSizeMB && sameText(audioSampleRate, o.audioSampleRate)
        && sameText(audioChannels, o.audioChannels) && sameText(colorSpace, o.colorSpace)
        && sameText(hdrFormat, o.hdrFormat) && sameText(gpsLocation, o.gpsLocation) && sameText(software, o.software);
}

// Leaves the duration alone, which is not among these properties.
void CategorizationOperation::setMetadata(const VideoFileMetadata &m)
{
    frameRate = m.frameRate;
    bitRate = m.bitRate;
    aspectRatio = m.aspectRatio;
    resolution = m.resolution;
    width = widened(m.width);
    height = widened(m.height);
    videoCodec = m.videoCodec;
    audioCodec = m.audioCodec;
    fileFormat = m.fileFormat;
    camera = m.camera;
    author = m.author;
    fileSizeMB = m.fileSizeMB;
    audioSampleRate = m.audioSampleRate;
    audioChannels = m.audioChannels;
    colorSpace = m.colorSpace;
    hdrFormat = m.hdrFormat;
    gpsLocation = m.gpsLocation;
    software = m.software;
}

VideoFileMetadata CategorizationOperation::metadata() const
{
    const auto narrowed = [](const std::optional<qint64> &v) -> std::optional<int> {
        // Converting a value beyond int would change it, so it becomes absent instead: a width of
        // 1920 passes, 3000000000 does not. Such a value is therefore lost on a round trip through
        // the record.
        if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*v);
    };
    VideoFileMetadata m;
    m.frameRate = frameRate;
    m.bitRate = bitRate;
    m.aspectRatio = aspectRatio;
    m.resolution = resolution;
    m.width = narrowed(width);
    m.height = narrowed(height);
    m.videoCodec = videoCodec;
    m.audioCodec = audioCodec;
    m.fileFormat = fileFormat;
    m.camera = camera;
    m.author = author;
    m.fileSizeMB = fileSizeMB;
    m.audioSampleRate = audioSampleRate;
    m.audioChannels = audioChannels;
    m.colorSpace = colorSpace;
    m.hdrFormat = hdrFormat;
    m.gpsLocation = gpsLocation;
    m.software = software;
    return m;
}

CategorizationOperation CategorizationOperation::preview(const QUrl &sourceURL, const QDateTime &createDate,
                                                         const QList<VoicenoteData> &voicenotes,
                                                         const QString &transcription, std::optional<double> duration,
                                                         const std::optional<VideoFileMetadata> &metadata)
{
    CategorizationOperation op;
    op.id = QUuid::createUuid();
    op.sourceURL = sourceURL;
    op.createDate = createDate;
    op.voicenotes = voicenotes;
    op.transcription = transcription;
    op.fileName = baseNameOf(sourceURL);
    op.ext = extensionOf(sourceURL);
    op.folderConfidence = kPreviewConfidence;
    op.duration = duration;
    // Without metadata the properties stay absent, while the duration is set either way.
    if (metadata)
        op.setMetadata(*metadata);
    return op;
}

QString baseNameOf(const QUrl &url)
{
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 does not start an extension, so ".hidden" stays whole; a missing dot
    // gives -1 and takes the same path. In "clip.mov" the dot is at 4, which leaves "clip".
    return dot <= 0 ? name : name.left(dot);
}

QString extensionOf(const QUrl &url)
{
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Must use the same test as baseNameOf, so that both cut at the same dot. "clip." has an empty
    // extension, just like a name without a dot.
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QStringList splitRelativePath(const QString &folder)
{
    // A leading slash leaves no trace either: "/a/b" gives the same components as "a/b".
    return folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
