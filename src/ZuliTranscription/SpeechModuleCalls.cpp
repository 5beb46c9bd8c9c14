// The program's side of the speech functions the module holds
// (mediamodule/MediaModule.h): each opens the module at its first use and
// calls the module's definition. A recognizer is made and destroyed in the
// module; its functions here run the module's on the same object.
#include "ZuliTranscription/AudioConverter.h"
#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "mediamodule/MediaModule.h"
#include "mediamodule/MediaModuleLoader.h"

#include <mutex>

namespace {

// The process-wide message handler, kept until the module is opened: setting
// it never opens the module (the speech manager sets it at start).
struct PendingHandler
{
    std::mutex mutex;
    std::optional<PocketSphinxRecognizer::MessageHandler> handler;
};

PendingHandler &pendingHandler()
{
    static PendingHandler pending;
    return pending;
}

// The module, with the process-wide message handler handed over first.
const MediaModule &speechModule()
{
    const MediaModule &module = mediaModule();
    PendingHandler &pending = pendingHandler();
    std::lock_guard lock(pending.mutex);
    if (pending.handler)
        module.setMessageHandler(*std::exchange(pending.handler, std::nullopt));
    return module;
}

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat &from, const AudioFormat &to)
{
    return speechModule().makeAudioConverter(from, to);
}

std::shared_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::load(const QString &modelFolder)
{
    return speechModule().loadRecognizer(modelFolder);
}

void PocketSphinxRecognizer::setMessageHandler(MessageHandler handler)
{
    PendingHandler &pending = pendingHandler();
    std::lock_guard lock(pending.mutex);
    if (const MediaModule *module = openedMediaModule()) {
        pending.handler.reset();
        module->setMessageHandler(std::move(handler));
    } else {
        pending.handler = std::move(handler);
    }
}

// The module's own handler scope does the work; it lives in m_handler, so it
// ends when this object does.
PocketSphinxRecognizer::ThreadMessageHandler::ThreadMessageHandler(MessageHandler handler) : m_previous(nullptr)
{
    std::shared_ptr<void> scope = speechModule().threadMessageHandler(std::move(handler));
    m_handler = [scope](EngineLogLevel, const QString &) {};
}

PocketSphinxRecognizer::ThreadMessageHandler::~ThreadMessageHandler() = default;

void PocketSphinxRecognizer::startClip()
{
    speechModule().startClip(*this);
}

void PocketSphinxRecognizer::setInterruptFlag(std::shared_ptr<const std::atomic<bool>> flag)
{
    speechModule().setInterruptFlag(*this, std::move(flag));
}

RecognizerResult PocketSphinxRecognizer::decode(const QList<qint16> &samples, int alternativeCount)
{
    return speechModule().decode(*this, samples, alternativeCount);
}

QList<RecognizerResult> PocketSphinxRecognizer::spotPhrases(const QList<qint16> &samples, const QStringList &phrases,
                                                            const QList<double> &thresholds)
{
    return speechModule().spotPhrases(*this, samples, phrases, thresholds);
}

QList<RecognizerResult> PocketSphinxRecognizer::detectCommands(const QList<qint16> &samples,
                                                               const QStringList &folders)
{
    return speechModule().detectCommands(*this, samples, folders);
}

qint64 PocketSphinxRecognizer::commandDecoderGrowth()
{
    return speechModule().commandDecoderGrowth(*this);
}

void PocketSphinxRecognizer::learnWords(const QStringList &words)
{
    speechModule().learnWords(*this, words);
}

void PocketSphinxRecognizer::learnPronunciations(const QStringList &words)
{
    speechModule().learnPronunciations(*this, words);
}

RecognizerResult PocketSphinxRecognizer::decodeWithPrompt(const QList<qint16> &samples, const QStringList &sentences)
{
    return speechModule().decodeWithPrompt(*this, samples, sentences);
}

int PocketSphinxRecognizer::promptModelsBuilt()
{
    return speechModule().promptModelsBuilt(*this);
}

QList<qint64> PocketSphinxRecognizer::promptModelGrowth()
{
    return speechModule().promptModelGrowth(*this);
}

qint64 PocketSphinxRecognizer::sharedPromptModelGrowth()
{
    return speechModule().sharedPromptModelGrowth(*this);
}

std::optional<int> PocketSphinxRecognizer::wordId(const QString &word)
{
    return speechModule().wordId(*this, word);
}

int PocketSphinxRecognizer::vocabularySize()
{
    return speechModule().vocabularySize(*this);
}

QString PocketSphinxRecognizer::word(int id)
{
    return speechModule().word(*this, id);
}

namespace PocketSphinxText {

QByteArray arpaModel(const QStringList &sentences)
{
    return speechModule().arpaModel(sentences);
}

QString displayWord(const QString &decoderWord)
{
    return speechModule().displayWord(decoderWord);
}

QString spelledPronunciation(const QString &word)
{
    return speechModule().spelledPronunciation(word);
}

QString lexiconPronunciation(const QString &word)
{
    return speechModule().lexiconPronunciation(word);
}

QString pronunciation(const QString &word)
{
    return speechModule().pronunciation(word);
}

} // namespace PocketSphinxText
