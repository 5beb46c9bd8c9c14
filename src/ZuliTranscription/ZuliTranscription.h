#pragma once

// The transcription module: finds the voice notes in which the user addresses
// the agent, and writes a clip's full transcript. Every operation is a function
// of its arguments and the engines it is given; nothing is kept between calls.
// Locales are identifiers as the user's settings hold them ("en-US").

#include "ZuliTranscription/AudioPCMBuffer.h"
#include "ZuliTranscription/SpeechEngines.h"
#include "ZuliTranscription/ZuliTranscriptionError.h"
#include "ZuliTranscription/ZuliTranscriptionTypes.h"

#include <QStringList>
#include <qcoro/qcorofwd.h>

namespace ZuliTranscription {

// Model name of the on-device engine.
inline constexpr char onDeviceModelName[] = "openai_whisper-small";
// Shortest audio the on-device engine accepts, in seconds.
inline constexpr double onDeviceMinimumDuration = 2.0;
// Sample rate the on-device engine is fed.
inline constexpr double onDeviceSampleRate = 16000.0;

// The model folder below a model root (which ends in "/").
QString modelFolderPath(const QString &modelRoot);
// The language of a locale identifier: its two- or three-letter prefix, else "en".
QString languageForLocale(const QString &localeIdentifier);
// The decoding settings of every model transcription.
DecodingOptions decodingOptions(const QString &language, QList<int> promptTokens);

// General speech pass over the whole buffer: timed runs with confidence.
QCoro::Task<SpeechAnalyzerResult> transcribeWithSpeechAnalyzer(ZuliEngines engines, AudioPCMBuffer audio,
                                                               QString locale);
// Dictation pass primed with contextual strings: timed runs without confidence.
QCoro::Task<SpeechAnalyzerResult> transcribeWithDictation(ZuliEngines engines, AudioPCMBuffer audio, QString locale,
                                                          QStringList contextualStrings);
// A command to the agent heard by the command pass, in clip seconds.
struct HeardCommand
{
    double nameStart = 0;
    double nameEnd = 0;
    // The end of the command's last word.
    double end = 0;
    // The folder heard, as the caller named it.
    QString folder;
    // The command's words after the name, the folder as the caller named it.
    QString text;
    // Heard only once the clip's steady noise was taken out.
    bool heardThroughNoise = false;
};
// Commands naming one of `folders`, in time order; none when the engine does
// not hear commands.
QCoro::Task<QList<HeardCommand>> detectCommands(ZuliEngines engines, AudioPCMBuffer audio, QString locale,
                                                QStringList folders);
// A copy of the buffer in another format. Throws ZuliTranscriptionError.
AudioPCMBuffer convertAudioBuffer(const AudioPCMBuffer &buffer, const AudioFormat &targetFormat);

// One piece of audio through a freshly created on-device engine; its text.
QCoro::Task<QString> transcribeWithOnDeviceModel(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio,
                                                 QString locale, QString prompt);
// As above, after lengthening a piece too short for the engine with silence.
QCoro::Task<QString> transcribeSegment(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio, QString locale,
                                       QString prompt);

// The voice notes addressed to the agent, ordered by when the name was spoken.
// When the model engine takes no prompt, the texts of the notes (and of the
// windows that confirm a doubtful name) are the words the speech passes
// recognised inside them; nothing is decoded twice.
// With `folders` and an engine that hears commands, a command naming one of
// them (detectCommands) is a name heard, and the note holding it says the
// commands' words, folder as heard, and nothing else; such a note is not
// decoded again.
QCoro::Task<QList<TranscriptionResult>> transcribeAgentSegments(ZuliEngines engines, QString modelRoot,
                                                                AudioPCMBuffer audio, QString locale,
                                                                QString agentPrompt, QString termsPrompt,
                                                                QStringList vocabulary, QStringList folders = {});
// The same over the first pass (transcribeWithSpeechAnalyzer) already made on
// this audio and locale, which the full transcript can then share.
QCoro::Task<QList<TranscriptionResult>> transcribeAgentSegments(ZuliEngines engines, QString modelRoot,
                                                                AudioPCMBuffer audio, QString locale,
                                                                QString agentPrompt, QString termsPrompt,
                                                                QStringList vocabulary, SpeechAnalyzerResult firstPass,
                                                                QStringList folders = {});
// The whole spoken text, region by region; empty when no speech is found.
QCoro::Task<QString> transcribeFullAudio(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio, QString locale,
                                         QStringList vocabulary, QStringList existingTags, QStringList existingFolders);
// The same over the first pass already made on this audio and locale.
QCoro::Task<QString> transcribeFullAudio(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio, QString locale,
                                         QStringList vocabulary, QStringList existingTags, QStringList existingFolders,
                                         SpeechAnalyzerResult firstPass);
// The prompt of every region of transcribeFullAudio.
QString regionPrompt(const QStringList &vocabulary, const QStringList &existingTags,
                     const QStringList &existingFolders);

} // namespace ZuliTranscription
