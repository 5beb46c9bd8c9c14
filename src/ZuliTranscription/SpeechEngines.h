#pragma once

// The two recognisers the transcription module drives, as interfaces a real
// engine implements: a speech pass that yields timed word runs, and an on-device
// model that writes the final text of chosen pieces of audio.
//
// The module awaits every operation on the caller's thread and never runs two
// at once; an engine runs its heavy work off that thread (runInBackground) and
// reports failures by throwing. Errors pass through the module unchanged.

#include "ZuliTranscription/AudioPCMBuffer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <memory>
#include <optional>

// ---- speech pass ----------------------------------------------------------

enum class SpeechPassKind {
    // General transcriber: time ranges and confidence per run.
    transcriber,
    // Dictation transcriber primed with contextual strings: time ranges only.
    dictation,
    // Commands to the agent naming one of the contextual strings (the folder
    // names): one result per command heard, its folder run marked.
    command,
};

// What one pass asks of the engine. Results are only ever final results with
// their alternatives; volatile results are never requested.
struct SpeechPassRequest
{
    SpeechPassKind kind = SpeechPassKind::transcriber;
    // Locale identifier exactly as the caller gave it ("en-US").
    QString localeIdentifier;
    // Whether each run should carry the recogniser's confidence.
    bool reportConfidence = true;
    // Words the dictation pass should favour (set also when empty); unused by the
    // general transcriber.
    QStringList contextualStrings;
};

struct AudioTimeRange
{
    double start = 0;
    double end = 0;
};

// One run of recognised text with its attributes. A run without a time range
// stands for text that maps to no stretch of audio.
struct RecognizedRun
{
    QString text;
    std::optional<AudioTimeRange> timeRange;
    std::optional<double> confidence;
};

// One result of the recogniser, in delivery order: the best transcription as runs
// in text order, and the alternative transcriptions in the recogniser's order.
struct RecognizerResult
{
    bool isFinal = true;
    QList<RecognizedRun> text;
    QList<QList<RecognizedRun>> alternatives;
    // A command heard by the command pass: the run of `text` that names the
    // folder (its text the folder's name as the caller gave it); -1 otherwise.
    qsizetype folderRun = -1;
    // A command heard only once the clip's steady noise was taken out.
    bool heardThroughNoise = false;
};

class SpeechPassEngine
{
public:
    virtual ~SpeechPassEngine();

    // The audio format the pass wants for this request, or none when it can take none.
    virtual std::optional<AudioFormat> bestAvailableAudioFormat(const SpeechPassRequest &request) = 0;
    // Analyses the whole buffer (in the format above) in one go and returns every
    // result in delivery order, once all input has been analysed. Errors are thrown.
    virtual QCoro::Task<QList<RecognizerResult>> analyze(AudioPCMBuffer audio, SpeechPassRequest request) = 0;
    // Whether the engine hears commands (SpeechPassKind::command); an engine
    // that does not is never asked to.
    virtual bool hearsCommands() const { return false; }
};

// ---- on-device model --------------------------------------------------------

enum class EngineLogLevel { none, error, info, debug };

// How an on-device engine is created.
struct OnDeviceEngineConfiguration
{
    QString modelName;
    // Folder holding the model variant's files.
    QString modelFolder;
    // Folder the tokenizer is loaded from.
    QUrl tokenizerFolder;
    // Never fetch anything: everything comes from the folders above.
    bool download = false;
    bool verbose = true;
    EngineLogLevel logLevel = EngineLogLevel::info;
};

enum class DecodingTask { transcribe, translate };

// Decoding settings of one model transcription.
struct DecodingOptions
{
    DecodingTask task = DecodingTask::transcribe;
    QString language;
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    QList<int> promptTokens;
    bool usePrefillPrompt = false;
    bool usePrefillCache = true;
    // Absent: the engine's default.
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<double> maxInitialTimestamp;
    std::optional<double> maxWindowSeek;
    QList<double> clipTimestamps;
    double windowClipTime = 1.0;
    std::optional<QList<int>> prefixTokens;
    std::optional<QList<int>> suppressTokens;
    bool suppressBlank = false;
    std::optional<double> compressionRatioThreshold = 2.4;
    std::optional<double> logProbThreshold = -1.0;
    std::optional<double> firstTokenLogProbThreshold = -1.5;
    std::optional<double> noSpeechThreshold = 0.6;
    // Absent: the engine's default.
    std::optional<int> concurrentWorkerCount;
    std::optional<QString> chunkingStrategy;
    bool verbose = false;
};

struct ModelTranscriptionResult
{
    QString text;
};

class ModelTokenizer
{
public:
    virtual ~ModelTokenizer();

    // Token ids of `text`, in text order.
    virtual QList<int> encode(const QString &text) const = 0;
    // Ids from this one up are special tokens, never text.
    virtual int firstSpecialTokenId() const = 0;
};

class OnDeviceModelEngine
{
public:
    virtual ~OnDeviceModelEngine();

    // Identifies the tokenizer that belongs to the loaded model.
    virtual QString modelVariant() const = 0;
    virtual QCoro::Task<std::shared_ptr<ModelTokenizer>> loadTokenizer(QString modelVariant, QUrl tokenizerFolder) = 0;
    // Transcribes mono 32-bit float samples at 16 kHz; one result per decoded piece.
    // The prompt arrives as options.promptTokens: ids of this engine's own tokenizer
    // (all below its first special id), in text order.
    virtual QCoro::Task<QList<ModelTranscriptionResult>> transcribe(QList<float> samples, DecodingOptions options) = 0;
};

// What the engines of a factory need of the audio they are given, known before
// one is created.
struct OnDeviceModelCapabilities
{
    // Whether a prompt steers the decoding. An engine that cannot take one and
    // decodes with the same recogniser as the speech pass would only repeat
    // what the passes heard: the module then takes the words the passes
    // recognised inside a cut as its text and decodes nothing again.
    bool takesPrompt = true;
    // Seconds of audio a cut needs after its last word for that word to decode:
    // a decoder that closes an utterance only in silence loses a word cut off
    // mid-sound. The module follows a cut it decodes on its own with this much
    // of the clip's audio (silence past the clip's end); the cut's times stay.
    double trailingMargin = 0.0;
};

// Creates engines; each model transcription asks for a fresh, loaded engine.
class OnDeviceModelEngineFactory
{
public:
    virtual ~OnDeviceModelEngineFactory();

    virtual OnDeviceModelCapabilities capabilities() const { return {}; }

    // A loaded engine ready to transcribe, or an error.
    virtual QCoro::Task<std::shared_ptr<OnDeviceModelEngine>> create(OnDeviceEngineConfiguration configuration) = 0;
};

// The engines one transcription call works with.
struct ZuliEngines
{
    std::shared_ptr<SpeechPassEngine> speech;
    std::shared_ptr<OnDeviceModelEngineFactory> onDeviceModel;
};
