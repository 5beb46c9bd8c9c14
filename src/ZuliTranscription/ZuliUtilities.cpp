/*
 * Does the text, time and sample arithmetic behind finding the agent's name in recognised speech
 * and cutting audio around it. Timed segments are searched for the name, or for words that stand
 * in for it, which yields spans; spans can be widened into windows and overlapping windows joined.
 * A second group splits spans into regions at pauses, picking the pause length that keeps regions
 * within a limit. The buffer functions copy frames into a new buffer and leave their input
 * unchanged. No state is kept between calls.
 */
#include "ZuliTranscription/ZuliUtilities.h"

#include "ZuliTranscription/ZuliTranscriptionError.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ZuliUtilities {

// What PocketSphinx (US English model, as configured) writes for the name,
// measured on flite speech (voices rms and kal16) of short commands that start
// with the name: "julie" most often, "sewell" for the rms voice, and "subzero"
// for "Sup Zuli".
const QStringList misheardAgentNames{QStringLiteral("Julie"), QStringLiteral("Sewell"), QStringLiteral("Subzero")};

// Doubtful hearings of the name, from the same measurements ("too late" for the
// kal16 voice; the others mostly for rms, some only among the alternatives):
// ordinary words, so they count only once the model, prompted with the name,
// hears it in their window.
const QList<QStringList> misheardAgentNameSequences{
    {QStringLiteral("Too"), QStringLiteral("Late")},
    {QStringLiteral("Surely")},
    {QStringLiteral("Assimilate")},
    {QStringLiteral("Sumo")},
    {QStringLiteral("Isolate")},
    {QStringLiteral("Jewel")},
};

QList<Span> groupIntoRegions(const QList<Span> &spans, double maxGap)
{
    QList<Span> regions;
    if (spans.isEmpty())
        return regions;
    double regionStart = spans.first().start;
    for (qsizetype i = 0; i + 1 < spans.size(); ++i) {
        if (spans[i + 1].start - spans[i].end >= maxGap) {
            regions.append({regionStart, spans[i].end});
            regionStart = spans[i + 1].start;
        }
    }
    // The loop closes a region only when it meets a gap, so the last region is still open here.
    regions.append({regionStart, spans.last().end});
    return regions;
}

// Uses the same split test as groupIntoRegions but keeps only the maximum, so trying a gap builds
// no list. The two tests must stay alike, or the length checked by groupIntoBoundedRegions would
// not be that of the regions it returns.
double longestRegionLength(const QList<Span> &spans, double maxGap)
{
    if (spans.isEmpty())
        return 0.0;
    double longest = 0.0;
    double regionStart = spans.first().start;
    for (qsizetype i = 0; i + 1 < spans.size(); ++i) {
        if (spans[i + 1].start - spans[i].end >= maxGap) {
            longest = std::max(longest, spans[i].end - regionStart);
            regionStart = spans[i + 1].start;
        }
    }
    return std::max(longest, spans.last().end - regionStart);
}

QList<Span> groupIntoBoundedRegions(const QList<Span> &spans, double maxRegionLength)
{
    if (spans.isEmpty())
        return {};
    double gap = fallbackRegionGap;
    // Candidates run from large to small, so the first that fits splits the least. For spans 0-4
    // and 4.6-9 with a limit of 5, the gaps from 10 to 1 leave one region of 9 seconds; 0.5 splits
    // it into 4 and 4.4 seconds.
    for (double candidate : regionGapCandidates) {
        if (longestRegionLength(spans, candidate) <= maxRegionLength) {
            gap = candidate;
            break;
        }
    }
    // If no candidate fits, the fallback gap is used without a length check. A single span longer
    // than the limit stays whole, because regions split only between spans.
    return groupIntoRegions(spans, gap);
}

// Looks at every span, so their order does not matter. With ends at 1.0 and 2.5 and a time of 2.5,
// the result is 1.0, as an end equal to the time does not count.
double latestSpanEnd(const QList<Span> &spans, double time)
{
    std::optional<double> latest;
    for (const Span &span : spans) {
        if (span.end < time && (!latest || span.end > *latest))
            latest = span.end;
    }
    return latest ? *latest : std::max(time, 0.0);
}

namespace {

// The code point that ends just before `pos`, or none at the start.
std::optional<char32_t> codePointBefore(const QString &text, qsizetype pos)
{
    if (pos <= 0)
        return std::nullopt;
    const QChar c = text.at(pos - 1);
    // A character beyond 16 bits takes two units. They must be joined, because half of a pair is
    // not a letter and would pass for the edge of a word.
    if (c.isLowSurrogate() && pos >= 2 && text.at(pos - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(pos - 2), c);
    return c.unicode();
}

std::optional<char32_t> codePointAt(const QString &text, qsizetype pos)
{
    if (pos >= text.size())
        return std::nullopt;
    const QChar c = text.at(pos);
    if (c.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(pos + 1));
    return c.unicode();
}

// No code point means the start or end of the text, which counts as not a letter, so a name there
// can stand alone.
bool isLetter(std::optional<char32_t> c)
{
    return c && QChar::isLetter(*c);
}

// Inserts the argument as regular expression source, so literal text has to be escaped by the
// caller. The Unicode option makes accented letters count as part of a word at its boundaries.
QRegularExpression wholeWordPattern(const QString &pattern)
{
    return QRegularExpression(QStringLiteral("\\b") + pattern + QStringLiteral("\\b"),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

// Only a neighbouring letter rules out a hit; digits and punctuation do not. The span is that of
// the whole segment, not of the word, so two hits in one segment give two equal spans.
QList<Span> findAgentName(const QList<SegmentData> &segments)
{
    const QString needle = agentNameSearchText();
    QList<Span> spans;
    for (const SegmentData &segment : segments) {
        const QString text = segment.text.toLower();
        if (text.isEmpty())
            continue;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = text.indexOf(needle, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype after = at + needle.size();
            if (!isLetter(codePointBefore(text, at)) && !isLetter(codePointAt(text, after)))
                spans.append({segment.startTime, segment.endTime});
            if (after >= text.size())
                break;
            // Moves past rejected hits as well, so a later occurrence in the same segment is still
            // found.
            from = after;
        }
    }
    return spans;
}

// Each word must occur in a segment of its own, and the segments must follow one another. For
// "Too", "Late", the segments "too" at 1.0-1.2 and "late" at 1.2-1.6 give the span 1.0-1.6.
QList<Span> findWordSequences(const QList<QStringList> &sequences, const QList<SegmentData> &segments)
{
    QList<QStringList> ordered = sequences;
    // Longest first, so a short sequence cannot claim a start where a longer one matches. The
    // stable sort keeps the given order among equal lengths.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QStringList &a, const QStringList &b) { return a.size() > b.size(); });
    // One compiled pattern per word of each sequence, in the order above.
    QList<QList<QRegularExpression>> patterns;
    for (const QStringList &sequence : ordered) {
        QList<QRegularExpression> words;
        for (const QString &word : sequence)
            words.append(wholeWordPattern(word.toLower()));
        patterns.append(words);
    }
    QList<QString> lowered;
    for (const SegmentData &segment : segments)
        lowered.append(segment.text.toLower());

    QList<Span> spans;
    const qsizetype count = segments.size();
    for (qsizetype n = 0; n < count; ++n) {
        for (const QList<QRegularExpression> &words : patterns) {
            const qsizetype k = words.size();
            // An empty sequence would match at every segment, and one that runs past the last
            // segment must not be indexed.
            if (k == 0 || n + k > count)
                continue;
            bool matches = true;
            for (qsizetype j = 0; j < k && matches; ++j)
                matches = words[j].isValid() && words[j].match(lowered[n + j]).hasMatch();
            if (matches) {
                spans.append({segments[n].startTime, segments[n + k - 1].endTime});
                // At most one span per starting segment. The next start is still tried, so spans
                // from different starts may overlap.
                break;
            }
        }
    }
    return spans;
}

QList<AgentSegment> agentSegmentsForWordSequences(const QList<QStringList> &sequences,
                                                  const QList<SegmentData> &segments, double audioDuration)
{
    QList<AgentSegment> result;
    // In audio of 100 seconds, a hit at 50 gets a window up to 80, and a hit at 80 one cut off at
    // 100.
    for (const Span &span : findWordSequences(sequences, segments))
        result.append({span.start, span.end, std::min(audioDuration, span.start + 30.0)});
    return result;
}

// Words are applied in turn to the running text, so a later word can also match what an earlier
// replacement put in.
QString replaceWholeWords(const QStringList &words, const QString &replacement, const QString &text)
{
    QString current = text;
    for (const QString &word : words)
        current.replace(wholeWordPattern(QRegularExpression::escape(word)), replacement);
    return current;
}

QList<AgentSegment> mergeAgentSegments(const QList<AgentSegment> &segments)
{
    if (segments.isEmpty())
        return {};
    QList<AgentSegment> sorted = segments;
    // Once sorted by start, one pass is enough: when a window begins after the current end, so do
    // all that follow it.
    std::stable_sort(sorted.begin(), sorted.end(), [](const AgentSegment &a, const AgentSegment &b) {
        return a.agentNameStartTime < b.agentNameStartTime;
    });
    QList<AgentSegment> merged;
    AgentSegment current = sorted.first();
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const AgentSegment &next = sorted[i];
        if (next.agentNameStartTime <= current.endTime) {
            // Windows 5-35 and 30-60 become 5-60. The earlier name end is kept, so merging never
            // lengthens the stretch that counts as the name.
            current = {current.agentNameStartTime, std::min(current.agentNameEndTime, next.agentNameEndTime),
                       std::max(current.endTime, next.endTime)};
        } else {
            merged.append(current);
            current = next;
        }
    }
    merged.append(current);
    return merged;
}

namespace {

// seconds × rate cut toward zero, or none when that is not a finite value that
// fits a signed 64-bit frame index.
std::optional<qint64> framePosition(double rate, double seconds)
{
    const double frames = std::trunc(rate * seconds);
    // The bound lies just below the largest signed 64-bit value, about 9.22e18, so the cast is
    // defined. NaN and infinity fail the first test.
    if (!std::isfinite(frames) || frames >= 9.2e18 || frames <= -9.2e18)
        return std::nullopt;
    return qint64(frames);
}

} // namespace

// The end frame is exclusive: at 16000 Hz, 1.0 to 2.5 seconds copies frames 16000 to 39999, 24000
// in all. A range within a single frame truncates to nothing and throws.
AudioPCMBuffer extractSegment(const AudioPCMBuffer &buffer, double startTime, double endTime)
{
    const double rate = buffer.format().sampleRate;
    const auto startFrame = framePosition(rate, startTime);
    const auto endFrame = framePosition(rate, endTime);
    // The copies below use raw pointers, so this test keeps them inside the source. It also
    // ensures that the length fits 32 bits.
    if (!startFrame || !endFrame || *endFrame <= *startFrame || *startFrame < 0
        || *endFrame > qint64(buffer.frameLength())) {
        throw ZuliTranscriptionError::audioBufferInvalid(QStringLiteral("Invalid segment range: startTime=")
                                                         + formatSeconds(startTime) + QStringLiteral(", endTime=")
                                                         + formatSeconds(endTime));
    }
    const quint32 length = quint32(*endFrame - *startFrame);
    auto made = AudioPCMBuffer::make(buffer.format(), length);
    if (!made)
        throw ZuliTranscriptionError::audioBufferInvalid(QStringLiteral("Failed to create audio buffer for segment"));
    AudioPCMBuffer segment = std::move(*made);
    // Samples per frame within one block (more than one only for interleaved audio).
    const qsizetype stride = buffer.format().interleaved ? buffer.format().channelCount : 1;
    const int blocks = buffer.channelBlockCount();
    // Offsets count frames and are scaled by the stride: in interleaved stereo, frame 100 begins
    // at sample 200.
    if (buffer.hasFloatData() && segment.hasFloatData()) {
        for (int b = 0; b < blocks; ++b)
            std::memcpy(segment.floatChannelData(b), buffer.floatChannelData(b) + *startFrame * stride,
                        sizeof(float) * length * stride);
    } else if (buffer.hasInt16Data() && segment.hasInt16Data()) {
        for (int b = 0; b < blocks; ++b)
            std::memcpy(segment.int16ChannelData(b), buffer.int16ChannelData(b) + *startFrame * stride,
                        sizeof(qint16) * length * stride);
    } else {
        throw ZuliTranscriptionError::audioBufferInvalid(
            QStringLiteral("Unsupported audio format for segment extraction"));
    }
    segment.setFrameLength(length);
    return segment;
}

AudioPCMBuffer padWithSilence(const AudioPCMBuffer &buffer, double seconds)
{
    const double padding = std::trunc(buffer.format().sampleRate * seconds);
    const double total = double(buffer.frameLength()) + padding;
    std::optional<AudioPCMBuffer> made;
    // Negative or non-finite padding, or a total beyond 32 bits, leaves the result empty and so
    // ends in the same error as a failed creation. The test has to precede the cast, which is
    // undefined for values out of range.
    if (std::isfinite(padding) && padding >= 0 && total <= double(std::numeric_limits<quint32>::max()))
        made = AudioPCMBuffer::make(buffer.format(), quint32(total));
    if (!made)
        throw ZuliTranscriptionError::audioBufferInvalid(QStringLiteral("Failed to create padded audio buffer"));
    AudioPCMBuffer padded = std::move(*made);
    const quint32 length = buffer.frameLength();
    const qsizetype stride = buffer.format().interleaved ? buffer.format().channelCount : 1;
    const int blocks = buffer.channelBlockCount();
    // The new buffer starts out silent, so only the input needs copying.
    if (buffer.hasFloatData() && padded.hasFloatData()) {
        for (int b = 0; b < blocks; ++b)
            std::memcpy(padded.floatChannelData(b), buffer.floatChannelData(b), sizeof(float) * length * stride);
    } else if (buffer.hasInt16Data() && padded.hasInt16Data()) {
        for (int b = 0; b < blocks; ++b)
            std::memcpy(padded.int16ChannelData(b), buffer.int16ChannelData(b), sizeof(qint16) * length * stride);
    } else {
        throw ZuliTranscriptionError::audioBufferInvalid(
            QStringLiteral("Unsupported audio format for silence padding"));
    }
    // The length includes the appended frames; with the input's length the silence would not count
    // as audio.
    padded.setFrameLength(quint32(total));
    return padded;
}

QString formatSeconds(double seconds)
{
    if (std::isnan(seconds))
        return QStringLiteral("nan");
    if (std::isinf(seconds))
        return seconds > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    const double magnitude = std::fabs(seconds);
    // Very small and very large values would need long rows of digits, so 0.00005 is written as
    // 5e-05. Zero is excluded and comes out as 0.0.
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16))
        return QString::number(seconds, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    // The shortest form of a whole number has no point, so 2 becomes 2.0.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace ZuliUtilities
