/*
 * Compares two recognised runs: times and confidence exactly, texts by canonical equivalence.
 */
#include "ZuliTranscription/ZuliTranscriptionTypes.h"

bool SegmentData::operator==(const SegmentData &other) const
{
    if (!(startTime == other.startTime) || !(endTime == other.endTime))
        return false;
    if (confidence.has_value() != other.confidence.has_value())
        return false;
    if (confidence && !(*confidence == *other.confidence))
        return false;
    // Identical strings skip the cost of normalizing both texts.
    if (text == other.text)
        return true;
    return text.normalized(QString::NormalizationForm_D) == other.text.normalized(QString::NormalizationForm_D);
}
