#pragma once

// Spoken test audio made at test time: flite (or espeak-ng) speaks a text,
// ffmpeg turns it into 16 kHz mono float samples. The recognizer understands
// flite's rms and kal16 voices.

#include <QList>
#include <QString>

namespace SpeechFixtures {

// The samples of `text` spoken by a flite voice (16 kHz mono, floats in [-1, 1]).
// Fails the calling test (QFAIL-style exception) when a tool is missing.
QList<float> speak(const QString &text, const QString &voice = QStringLiteral("rms"));
// The samples of `text` spoken by espeak-ng, a formant synthesizer the model
// hears far worse than flite: `voice` as espeak-ng names it, the speed in words
// a minute and the pitch (0-99).
QList<float> speakWithEspeak(const QString &text, const QString &voice, int wordsPerMinute, int pitch);
// `seconds` of digital silence at 16 kHz.
QList<float> silence(double seconds);
// Writes samples as a 16-bit WAV file (for clips muxed with ffmpeg).
void writeWav(const QString &path, const QList<float> &samples);
// The model root of the installed speech model, with its final "/".
QString installedModelRoot();

} // namespace SpeechFixtures
