#pragma once

#include "ZuliTranscription/AudioPCMBuffer.h"
#include "ZuliTranscription/ZuliTranscriptionTypes.h"
#include "foundation/Localization.h"

#include <QStringList>

#include <array>

// Stateless audio and text operations of the transcription module. Everything
// here is a pure function; only the two buffer operations throw
// (ZuliTranscriptionError::audioBufferInvalid).
namespace ZuliUtilities {

// Single words the recogniser writes in place of the agent's name.
extern const QStringList misheardAgentNames;
// Word sequences that may stand for the agent's name and need confirming.
extern const QList<QStringList> misheardAgentNameSequences;
// Pause thresholds tried by groupIntoBoundedRegions, largest first.
inline constexpr std::array<double, 11> regionGapCandidates{10.0, 5.0, 3.0, 2.0, 1.0, 0.5, 0.4, 0.3, 0.2, 0.1, 0.01};
inline constexpr double fallbackRegionGap = 0.001;

// The word the recognizer listens for: the agent's name.
inline constexpr const char *agentName = kAgentName;
// The agent's name as a transcript is searched for it.
inline QString agentNameSearchText()
{
    return QString::fromLatin1(agentName).toLower();
}

// Merges consecutive spans into regions, splitting where a pause is at least maxGap.
QList<Span> groupIntoRegions(const QList<Span> &spans, double maxGap);
// Length of the longest region groupIntoRegions would make.
double longestRegionLength(const QList<Span> &spans, double maxGap);
// Regions made with the largest candidate gap under which none exceeds maxRegionLength.
QList<Span> groupIntoBoundedRegions(const QList<Span> &spans, double maxRegionLength);
// The greatest span end strictly before `time`; max(time, 0) when none.
double latestSpanEnd(const QList<Span> &spans, double time);

// Spans of the segments in which the agent's name stands as a word of its own
// (one entry per occurrence).
QList<Span> findAgentName(const QList<SegmentData> &segments);
// Spans where one of the sequences matches consecutive segments, longest sequences first.
QList<Span> findWordSequences(const QList<QStringList> &sequences, const QList<SegmentData> &segments);
// findWordSequences as agent segments that reach at most 30 s past the start.
QList<AgentSegment> agentSegmentsForWordSequences(const QList<QStringList> &sequences,
                                                  const QList<SegmentData> &segments, double audioDuration);
// Replaces each word, matched whole and in any letter case, with `replacement`.
QString replaceWholeWords(const QStringList &words, const QString &replacement, const QString &text);
// Sorts by name start and joins segments whose windows touch.
QList<AgentSegment> mergeAgentSegments(const QList<AgentSegment> &segments);

// A copy of the audio from startTime to endTime (seconds). Throws on a range that
// is empty, negative, not finite or past the buffer's end.
AudioPCMBuffer extractSegment(const AudioPCMBuffer &buffer, double startTime, double endTime);
// The whole buffer followed by `seconds` of silence.
AudioPCMBuffer padWithSilence(const AudioPCMBuffer &buffer, double seconds);

// Seconds written in the shortest form that reads back as the same value,
// always with a decimal point or exponent ("2.0", "1.25").
QString formatSeconds(double seconds);

} // namespace ZuliUtilities
