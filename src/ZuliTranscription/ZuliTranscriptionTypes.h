#pragma once

#include <QList>
#include <QString>

#include <optional>

// Records the transcription module exchanges. Times are seconds from the first
// frame of the audio the operation analysed.

// One recognised run of text and the stretch of audio it covers. The text is
// kept exactly as the recogniser gave it (never trimmed).
struct SegmentData
{
    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<double> confidence;

    // Texts compare under canonical equivalence; a NaN time is never equal.
    bool operator==(const SegmentData &other) const;
};

// The outcome of one recognition pass.
struct SpeechAnalyzerResult
{
    // Runs of the best transcription of every final result, in delivery order.
    QList<SegmentData> primarySegments;
    // One list per alternative transcription that has at least one timed run.
    QList<QList<SegmentData>> alternativeSegments;
};

// One voice note addressed to the agent: its text and where it lies in the
// whole audio (it begins right after the spoken name).
struct TranscriptionResult
{
    QString transcription;
    double startTime = 0;
    double endTime = 0;

    bool operator==(const TranscriptionResult &) const = default;
};

// A stretch of audio that begins where the agent's name is spoken.
struct AgentSegment
{
    double agentNameStartTime = 0;
    double agentNameEndTime = 0;
    double endTime = 0;

    bool operator==(const AgentSegment &) const = default;
};

// A (start, end) pair of seconds.
struct Span
{
    double start = 0;
    double end = 0;

    bool operator==(const Span &) const = default;
};
