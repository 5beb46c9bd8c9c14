#pragma once

#include <QList>

// Steady background noise (a fan, a road, wind on the microphone) in 16 kHz
// mono speech: how loud it is beside the speech, and the speech with it taken
// out.
namespace SteadyNoise {

// The mean power of each 10 ms frame of the samples (a part frame at the end
// left out), from the quietest to the loudest.
QList<double> sortedFramePowers(const QList<qint16> &samples);

// Decibels between the clip's loud frames (its speech) and its quiet ones (the
// noise under the pauses). Clean speech with real pauses gives 40 dB and more;
// a clip with too few frames to tell gives infinity.
double speechToNoiseDb(const QList<qint16> &samples);

// Where the clip's loud stretches of sound begin, in seconds: runs of frames
// within 12 dB of its loud frames, at least 0.3 s long, with no pause of
// 0.25 s or more inside. A voice far nearer the microphone than another voice
// behind it gives one stretch to each of its sentences, with the pauses
// between them filled by the other voice below.
QList<double> loudStretchStarts(const QList<qint16> &samples);

// The samples with the steady noise taken out (FFmpeg's spectral noise
// reduction, following the noise as it drifts); as long as the input.
QList<qint16> withoutSteadyNoise(const QList<qint16> &samples);

} // namespace SteadyNoise
