// The module's side of MediaModule: each function calls the module's own
// definition of the function it stands for.
#include "mediamodule/MediaModule.h"

namespace {

// Holds no data, so one const instance can serve all callers; whatever changes during a call
// changes in the recognizer passed in or behind the function called. The qualified names below
// must bind to the module's own definitions: in the program the same functions are calls through
// this interface, so this class linked there would call itself without end. The order of the
// overrides here is free, while the order of the virtual functions in MediaModule is part of what
// the entry's number stands for.
class Module final : public MediaModule
{
public:
    MediaFacts::Probe probe(const QString &path, MediaProbe::Analysis analysis) const override
    {
        // The namespace is needed: plain probe would name this member, not the function it stands
        // for.
        return MediaProbe::probe(path, analysis);
    }
    std::optional<QString> commonKeyFor(const QString &containerKey) const override
    {
        return MediaProbe::commonKeyFor(containerKey);
    }

    std::unique_ptr<VideoFrameGrabber::FrameDecoder> openFrameDecoder(const QString &path, QSize bounds,
                                                                      std::chrono::milliseconds timeLimit,
                                                                      int decoderThreads) const override
    {
        // The decoder belongs to the caller and may be kept after this call returns, which works
        // because the loader never closes a module that has given its interface.
        return VideoFrameGrabber::openFrameDecoder(path, bounds, timeLimit, decoderThreads);
    }

    AudioPCMBuffer extractAudioSamples(const QString &path, const AudioReadLog &log) const override
    {
        // The leading :: picks the free function. Without it the name would find this member
        // first, and the call would recurse until the stack runs out.
        return ::extractAudioSamples(path, log);
    }

    CompositionRenderer::SourceFacts probeSource(const QString &path) const override
    {
        return CompositionRenderer::probeSource(path);
    }
    CompositionRenderer::ExportOutcome exportComposition(const AudioComposition &composition,
                                                         const std::optional<AudioMix> &mix,
                                                         const QString &path) const override
    {
        return CompositionRenderer::exportComposition(composition, mix, path);
    }

    std::unique_ptr<AudioConverter> makeAudioConverter(const AudioFormat &from, const AudioFormat &to) const override
    {
        return AudioConverter::make(from, to);
    }

    std::shared_ptr<PocketSphinxRecognizer> loadRecognizer(const QString &modelFolder) const override
    {
        // The shared pointer carries its own way of destroying the recognizer, fixed where the
        // pointer was first made. The last release may therefore happen in the program and still
        // run the module's code.
        return PocketSphinxRecognizer::load(modelFolder);
    }
    void setMessageHandler(MessageHandler handler) const override
    {
        PocketSphinxRecognizer::setMessageHandler(std::move(handler));
    }
    std::shared_ptr<void> threadMessageHandler(MessageHandler handler) const override
    {
        // make_shared records the concrete type, so the handler's destructor runs although the
        // caller holds only a pointer to void. The caller has to keep the result: if it is
        // dropped, the handler is destroyed at once.
        return std::make_shared<PocketSphinxRecognizer::ThreadMessageHandler>(std::move(handler));
    }
    void startClip(PocketSphinxRecognizer &recognizer) const override { recognizer.startClip(); }
    void setInterruptFlag(PocketSphinxRecognizer &recognizer,
                          std::shared_ptr<const std::atomic<bool>> flag) const override
    {
        // The flag is shared, so it outlives the caller's own copy if need be. It is const on this
        // side: the recognizer can only read it, and whoever holds the non-const pointer sets it.
        recognizer.setInterruptFlag(std::move(flag));
    }
    RecognizerResult decode(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                            int alternativeCount) const override
    {
        // The interface is const but the recognizer is not: decoding may change it, and those
        // changes stay with that recognizer for its later calls.
        return recognizer.decode(samples, alternativeCount);
    }
    QList<RecognizerResult> spotPhrases(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                        const QStringList &phrases, const QList<double> &thresholds) const override
    {
        return recognizer.spotPhrases(samples, phrases, thresholds);
    }
    QList<RecognizerResult> detectCommands(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                           const QStringList &folders) const override
    {
        return recognizer.detectCommands(samples, folders);
    }
    qint64 commandDecoderGrowth(PocketSphinxRecognizer &recognizer) const override
    {
        return recognizer.commandDecoderGrowth();
    }
    void learnWords(PocketSphinxRecognizer &recognizer, const QStringList &words) const override
    {
        recognizer.learnWords(words);
    }
    void learnPronunciations(PocketSphinxRecognizer &recognizer, const QStringList &words) const override
    {
        recognizer.learnPronunciations(words);
    }
    RecognizerResult decodeWithPrompt(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                      const QStringList &sentences) const override
    {
        return recognizer.decodeWithPrompt(samples, sentences);
    }
    int promptModelsBuilt(PocketSphinxRecognizer &recognizer) const override { return recognizer.promptModelsBuilt(); }
    QList<qint64> promptModelGrowth(PocketSphinxRecognizer &recognizer) const override
    {
        return recognizer.promptModelGrowth();
    }
    qint64 sharedPromptModelGrowth(PocketSphinxRecognizer &recognizer) const override
    {
        return recognizer.sharedPromptModelGrowth();
    }
    std::optional<int> wordId(PocketSphinxRecognizer &recognizer, const QString &word) const override
    {
        return recognizer.wordId(word);
    }
    int vocabularySize(PocketSphinxRecognizer &recognizer) const override { return recognizer.vocabularySize(); }
    QString word(PocketSphinxRecognizer &recognizer, int id) const override { return recognizer.word(id); }
    // This and the other PocketSphinxText calls take no recognizer, so the caller can use them
    // before loading one.
    QByteArray arpaModel(const QStringList &sentences) const override { return PocketSphinxText::arpaModel(sentences); }
    QString displayWord(const QString &decoderWord) const override
    {
        return PocketSphinxText::displayWord(decoderWord);
    }
    QString spelledPronunciation(const QString &word) const override
    {
        return PocketSphinxText::spelledPronunciation(word);
    }
    QString lexiconPronunciation(const QString &word) const override
    {
        return PocketSphinxText::lexiconPronunciation(word);
    }
    QString pronunciation(const QString &word) const override { return PocketSphinxText::pronunciation(word); }
};

} // namespace

// C linkage keeps the name unmangled, so that dlsym finds it by the text in
// QUILLMOOR_MEDIA_MODULE_ENTRY; default visibility exports it even when the build hides symbols.
// The number here and in that macro must change together, and the signature must match
// MediaModuleEntry, since the loader casts the address without a check.
extern "C" __attribute__((visibility("default"))) const MediaModule *quillmoor_media_module_1()
{
    // Built on the first call, and by one thread only if several arrive together. The caller gets
    // a plain pointer it must not delete, valid while the module stays open.
    static const Module module;
    return &module;
}
