#pragma once

// The transcription module's engines on PocketSphinx (US English model):
// - the speech pass decodes with the language model (timed words, posterior
//   confidences, alternatives from the N-best list); the dictation pass spots
//   its contextual phrases, so that a name no dictionary knows is found;
// - the on-device model engine decodes a piece of audio with the language model.
// All of them share one loaded recognizer per model folder, held by a
// PocketSphinxModelCache: engines are cheap to create, the model is loaded once.

#include "ZuliTranscription/SpeechEngines.h"

#include <QList>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PocketSphinxRecognizer;
class QThreadPool;

class PocketSphinxModelCache
{
public:
    // The engines over this cache decode on `workers` (not owned; it outlives
    // the cache), or on the shared worker pool when null.
    explicit PocketSphinxModelCache(QThreadPool *workers = nullptr);
    QThreadPool *workers() const { return m_workers; }

    // The texts the coming clips may be prompted with (folder and tag names,
    // the user's terms, the prompts' own sentences). Every recognizer handed
    // out from here on has learned exactly their words (besides the model's
    // own and the agent's name) before its first decoding, and learns none on
    // the way: what a clip is heard to say never depends on the clips decoded
    // before it. A change of words loads a fresh recognizer.
    void setVocabulary(const QStringList &texts);
    // The recognizer of a model folder and the vocabulary, loaded off the
    // calling thread the first time (a different folder or vocabulary replaces
    // the one held). Throws what loading throws.
    QCoro::Task<std::shared_ptr<PocketSphinxRecognizer>> recognizer(QString modelFolder);
    // The recognizer held, if any.
    std::shared_ptr<PocketSphinxRecognizer> loaded() const;
    // Lets the recognizer held go (it is loaded again when next asked for),
    // so that its memory serves others meanwhile.
    void release();
    // While interrupted, every decoding of this cache's recognizers (the one
    // held and any loaded later) ends before its next utterance with an error.
    void setInterrupted(bool interrupted);
    // The recognizers' messages during the work of this cache's engines (and
    // loads) go to `handler` instead of the process-wide receiver; none: they
    // go there again. The handler is taken when each piece of work starts.
    using MessageHandler = std::function<void(EngineLogLevel level, const QString &line)>;
    void setMessageHandler(std::optional<MessageHandler> handler);
    std::optional<MessageHandler> messageHandler() const;

private:
    QThreadPool *m_workers = nullptr;
    std::shared_ptr<std::atomic<bool>> m_interrupted = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex m_mutex;
    std::optional<MessageHandler> m_messageHandler;
    std::shared_ptr<PocketSphinxRecognizer> m_recognizer;
    // Words of the vocabulary set last, and those the recognizer held learned.
    QStringList m_vocabulary;
    QStringList m_heldVocabulary;
};

namespace PocketSphinxEngines {

// Folder of the model store below the resources' "data" folder.
inline constexpr char modelStoreFolder[] = "speech-models";
// Display name of the engine in messages.
inline constexpr char displayName[] = "PocketSphinx";
// Model variant the tokenizer belongs to.
inline constexpr char modelVariant[] = "pocketsphinx-en-us";
// Alternatives the general speech pass reports per result.
inline constexpr int alternativeCount = 3;
// Audio the model engine needs after the last word of a cut, in seconds.
inline constexpr double trailingMargin = 0.3;
// Prompt models a batch's clips use, one per kind of prompt: their voice
// notes three (the name confirmed in the dictation pass, the agent's prompt,
// the terms of a note), their transcripts one more (the regions' prompt).
inline constexpr int promptModelsOfNotes = 3;
inline constexpr int promptModelsOfTranscript = 1;

// Stretches of 16 kHz samples that hold sound above the clip's background, as
// [first, last) sample positions in order: pauses under `bridgedPause` seconds
// are bridged and every stretch gets `margin` seconds of audio each side.
struct SampleRange
{
    qsizetype begin = 0;
    qsizetype end = 0;
    bool operator==(const SampleRange &) const = default;
};
QList<SampleRange> speechStretches(const QList<qint16> &samples, double bridgedPause = 0.5, double margin = 0.3);

// The sentences of the prompt model made from a prompt's phrases (the
// prompt's text split at its punctuation, as lower-case words): each phrase of
// at most `longestTerm` words is a term the speaker may say (a folder, a tag,
// a form of the agent's name), alone and inside the phrasings people use to
// tell where a clip goes. Longer phrases describe the recording and add none.
inline constexpr int longestTerm = 5;
QStringList promptSentences(const QList<QStringList> &phrases);

// The words of texts as the recognizer is prompted with them: runs of letters,
// digits and apostrophes (none at either end), in lower case; sorted, each once.
QStringList promptWords(const QStringList &texts);

// Whether the model understands speech of this locale ("en-US", "en_US", "en").
bool supportsLocale(const QString &localeIdentifier);
// The 16-bit samples the recognizer takes, from floats in [-1, 1] (clamped).
QList<qint16> toInt16(const QList<float> &samples);

std::shared_ptr<SpeechPassEngine> makeSpeechPassEngine(std::shared_ptr<PocketSphinxModelCache> cache,
                                                       QString modelFolder);
std::shared_ptr<OnDeviceModelEngineFactory> makeModelEngineFactory(std::shared_ptr<PocketSphinxModelCache> cache);
// Both engines over one cache; the speech pass reads the given model folder.
ZuliEngines makeEngines(std::shared_ptr<PocketSphinxModelCache> cache, QString modelFolder);

} // namespace PocketSphinxEngines
