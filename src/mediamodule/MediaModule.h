#pragma once

// The media and speech code that calls FFmpeg, PocketSphinx and flite lives in
// a module of its own (libquillmoor-media.so), opened the first time one of its
// functions is called: the program's start maps none of those libraries, and
// the module links them as any program does, so the dynamic linker checks
// their versions when it is opened.
//
// Each function below is defined twice: in the module by the real code, and in
// the program by a call through this interface (the *ModuleCalls.cpp files).
// The rest of the program calls the functions as declared in their own headers
// and never sees the module.
#include "ZuliTranscription/AudioConverter.h"
#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "media/AudioExtraction.h"
#include "media/CompositionRenderer.h"
#include "media/FrameDecoder.h"
#include "media/MediaProbe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class MediaModule
{
public:
    virtual ~MediaModule() = default;

    // media/MediaProbe.h
    virtual MediaFacts::Probe probe(const QString &path, MediaProbe::Analysis analysis) const = 0;
    virtual std::optional<QString> commonKeyFor(const QString &containerKey) const = 0;

    // media/FrameDecoder.h
    virtual std::unique_ptr<VideoFrameGrabber::FrameDecoder> openFrameDecoder(const QString &path, QSize bounds,
                                                                              std::chrono::milliseconds timeLimit,
                                                                              int decoderThreads) const = 0;

    // media/AudioExtraction.h
    virtual AudioPCMBuffer extractAudioSamples(const QString &path, const AudioReadLog &log) const = 0;

    // media/CompositionRenderer.h
    virtual CompositionRenderer::SourceFacts probeSource(const QString &path) const = 0;
    virtual CompositionRenderer::ExportOutcome exportComposition(const AudioComposition &composition,
                                                                 const std::optional<AudioMix> &mix,
                                                                 const QString &path) const = 0;

    // ZuliTranscription/AudioConverter.h
    virtual std::unique_ptr<AudioConverter> makeAudioConverter(const AudioFormat &from,
                                                               const AudioFormat &to) const = 0;

    // ZuliTranscription/PocketSphinxRecognizer.h. A recognizer is made and
    // destroyed in the module; the program calls its functions on it.
    using MessageHandler = PocketSphinxRecognizer::MessageHandler;
    virtual std::shared_ptr<PocketSphinxRecognizer> loadRecognizer(const QString &modelFolder) const = 0;
    virtual void setMessageHandler(MessageHandler handler) const = 0;
    // A PocketSphinxRecognizer::ThreadMessageHandler of the module, alive as
    // long as the pointer.
    virtual std::shared_ptr<void> threadMessageHandler(MessageHandler handler) const = 0;
    virtual void startClip(PocketSphinxRecognizer &recognizer) const = 0;
    virtual void setInterruptFlag(PocketSphinxRecognizer &recognizer,
                                  std::shared_ptr<const std::atomic<bool>> flag) const = 0;
    virtual RecognizerResult decode(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                    int alternativeCount) const = 0;
    virtual QList<RecognizerResult> spotPhrases(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                                const QStringList &phrases, const QList<double> &thresholds) const = 0;
    virtual QList<RecognizerResult> detectCommands(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                                   const QStringList &folders) const = 0;
    virtual qint64 commandDecoderGrowth(PocketSphinxRecognizer &recognizer) const = 0;
    virtual void learnWords(PocketSphinxRecognizer &recognizer, const QStringList &words) const = 0;
    virtual void learnPronunciations(PocketSphinxRecognizer &recognizer, const QStringList &words) const = 0;
    virtual RecognizerResult decodeWithPrompt(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                              const QStringList &sentences) const = 0;
    virtual int promptModelsBuilt(PocketSphinxRecognizer &recognizer) const = 0;
    virtual QList<qint64> promptModelGrowth(PocketSphinxRecognizer &recognizer) const = 0;
    virtual qint64 sharedPromptModelGrowth(PocketSphinxRecognizer &recognizer) const = 0;
    virtual std::optional<int> wordId(PocketSphinxRecognizer &recognizer, const QString &word) const = 0;
    virtual int vocabularySize(PocketSphinxRecognizer &recognizer) const = 0;
    virtual QString word(PocketSphinxRecognizer &recognizer, int id) const = 0;
    virtual QByteArray arpaModel(const QStringList &sentences) const = 0;
    virtual QString displayWord(const QString &decoderWord) const = 0;
    virtual QString spelledPronunciation(const QString &word) const = 0;
    virtual QString lexiconPronunciation(const QString &word) const = 0;
    virtual QString pronunciation(const QString &word) const = 0;
};

// The function the module exports: its one instance of the interface. The
// number changes with the interface, so a module of another build is refused
// when it is opened instead of being called wrongly.
#define QUILLMOOR_MEDIA_MODULE_ENTRY "quillmoor_media_module_1"
using MediaModuleEntry = const MediaModule *();
