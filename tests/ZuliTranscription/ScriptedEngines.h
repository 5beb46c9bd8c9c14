#pragma once

// Engines that answer from a script and record what they were asked, for
// driving the transcription module without a recogniser.

#include "ZuliTranscription/SpeechEngines.h"
#include "ZuliTranscription/ZuliTranscription.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace Scripted {

// Sample i of a test clip holds (i + 1) × timeStep, so any cut of it tells where
// it came from and how much of it is audio rather than padding.
inline constexpr double timeStep = 1e-7;

inline AudioPCMBuffer clip(double seconds, double rate = 16000.0)
{
    const qsizetype frames = qsizetype(std::llround(seconds * rate));
    QList<float> samples(frames);
    for (qsizetype i = 0; i < frames; ++i)
        samples[i] = float((i + 1) * timeStep);
    return AudioPCMBuffer::fromMonoFloat(std::move(samples), rate);
}

// Seconds at which a cut of a test clip (at 16 kHz) begins.
inline double cutStart(const QList<float> &samples)
{
    return samples.isEmpty() ? -1 : double(std::llround(samples.first() / timeStep) - 1) / 16000.0;
}

// Seconds of clip audio in a cut (the rest is silence added after it).
inline double audioSeconds(const QList<float> &samples)
{
    qsizetype n = 0;
    while (n < samples.size() && samples[n] != 0.0f)
        ++n;
    return double(n) / 16000.0;
}

struct Word
{
    QString text;
    double start;
    double end;
};

// One final result whose runs are the words, each timed and with confidence 0.9.
inline RecognizerResult result(const QList<Word> &words, QList<QList<Word>> alternatives = {})
{
    auto runs = [](const QList<Word> &list) {
        QList<RecognizedRun> out;
        for (const Word &w : list)
            out.append({w.text, AudioTimeRange{w.start, w.end}, 0.9});
        return out;
    };
    RecognizerResult r;
    r.text = runs(words);
    for (const QList<Word> &alternative : alternatives)
        r.alternatives.append(runs(alternative));
    return r;
}

// Words "w<n>" from `from` to `to` seconds, one a second, each half a second long.
inline QList<Word> wordsEverySecond(double from, double to)
{
    QList<Word> words;
    for (double t = from; t < to; t += 1.0)
        words.append({QStringLiteral("w%1").arg(int(t)), t, t + 0.5});
    return words;
}

struct PassCall
{
    SpeechPassRequest request;
    AudioFormat format;
    quint32 frames = 0;
    double start = 0; // where the audio begins in the test clip
};

class SpeechEngine : public SpeechPassEngine
{
public:
    std::optional<AudioFormat> preferredFormat = AudioFormat{};
    QList<RecognizerResult> firstPass;
    // Dictation results for a region starting at `start` seconds; none by default.
    std::function<QList<RecognizerResult>(double start, double seconds)> dictation;
    std::function<void(const PassCall &)> failWhen;
    // What the command grammar hears, in clip times; an engine given any
    // listens for commands.
    QList<RecognizerResult> commands;
    QList<PassCall> calls;

    std::optional<AudioFormat> bestAvailableAudioFormat(const SpeechPassRequest &) override { return preferredFormat; }
    bool hearsCommands() const override { return !commands.isEmpty(); }

    QCoro::Task<QList<RecognizerResult>> analyze(AudioPCMBuffer audio, SpeechPassRequest request) override
    {
        PassCall call{request, audio.format(), audio.frameLength(), 0};
        if (const float *data = audio.floatChannelData(0); data && audio.frameLength() > 0)
            call.start = cutStart(QList<float>{data[0]});
        calls.append(call);
        if (failWhen)
            failWhen(call);
        // Copies: GCC 12 moves from a member named in co_return.
        if (request.kind == SpeechPassKind::transcriber) {
            QList<RecognizerResult> results = firstPass;
            co_return results;
        }
        if (request.kind == SpeechPassKind::command) {
            QList<RecognizerResult> results = commands;
            co_return results;
        }
        if (dictation)
            co_return dictation(call.start, audio.duration());
        co_return QList<RecognizerResult>{};
    }

    QList<PassCall> dictationCalls() const
    {
        QList<PassCall> out;
        for (const PassCall &c : calls)
            if (c.request.kind == SpeechPassKind::dictation)
                out.append(c);
        return out;
    }
};

// Token ids: words in order of first use from 0; "<|...|>" words are special.
class Tokenizer : public ModelTokenizer
{
public:
    static constexpr int firstSpecial = 50257;
    mutable QStringList words;
    mutable QStringList specials;

    QList<int> encode(const QString &text) const override
    {
        QList<int> ids;
        for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QStringList &list = w.startsWith(QStringLiteral("<|")) ? specials : words;
            if (!list.contains(w))
                list.append(w);
            ids.append(int(list.indexOf(w)) + (&list == &specials ? firstSpecial : 0));
        }
        return ids;
    }
    int firstSpecialTokenId() const override { return firstSpecial; }

    QString decode(const QList<int> &ids) const
    {
        QStringList out;
        for (int id : ids)
            out.append(id >= firstSpecial ? specials.value(id - firstSpecial) : words.value(id));
        return out.join(QLatin1Char(' '));
    }
};

struct ModelCall
{
    OnDeviceEngineConfiguration configuration;
    QString tokenizerVariant;
    QUrl tokenizerFolder;
    QList<float> samples;
    DecodingOptions options;
    QString prompt; // the prompt tokens read back as text

    double start() const { return cutStart(samples); }
    double audio() const { return audioSeconds(samples); }
};

class ModelFactory;

class ModelEngine : public OnDeviceModelEngine
{
public:
    ModelEngine(ModelFactory *factory, OnDeviceEngineConfiguration configuration)
        : m_factory(factory)
        , m_configuration(std::move(configuration))
    {}
    QString modelVariant() const override { return QStringLiteral("test-variant"); }
    QCoro::Task<std::shared_ptr<ModelTokenizer>> loadTokenizer(QString variant, QUrl folder) override;
    QCoro::Task<QList<ModelTranscriptionResult>> transcribe(QList<float> samples, DecodingOptions options) override;

private:
    QList<ModelTranscriptionResult> record(QList<float> samples, DecodingOptions options);

    ModelFactory *m_factory;
    OnDeviceEngineConfiguration m_configuration;
    QString m_variant;
    QUrl m_tokenizerFolder;
};

class ModelFactory : public OnDeviceModelEngineFactory
{
public:
    std::shared_ptr<Tokenizer> tokenizer = std::make_shared<Tokenizer>();
    // The texts of one transcription; by default one result "note".
    std::function<QStringList(const ModelCall &)> reply = [](const ModelCall &) {
        return QStringList{QStringLiteral("note")};
    };
    bool failCreate = false;
    bool failTokenizer = false;
    OnDeviceModelCapabilities capabilities_;
    int creations = 0;

    OnDeviceModelCapabilities capabilities() const override { return capabilities_; }
    QList<ModelCall> calls;

    QCoro::Task<std::shared_ptr<OnDeviceModelEngine>> create(OnDeviceEngineConfiguration configuration) override
    {
        ++creations;
        if (failCreate)
            throw std::runtime_error("model files unreadable");
        co_return std::make_shared<ModelEngine>(this, std::move(configuration));
    }
};

inline QCoro::Task<std::shared_ptr<ModelTokenizer>> ModelEngine::loadTokenizer(QString variant, QUrl folder)
{
    if (m_factory->failTokenizer)
        throw std::runtime_error("tokenizer missing");
    m_variant = variant;
    m_tokenizerFolder = folder;
    std::shared_ptr<ModelTokenizer> tokenizer = m_factory->tokenizer;
    co_return tokenizer;
}

inline QList<ModelTranscriptionResult> ModelEngine::record(QList<float> samples, DecodingOptions options)
{
    ModelCall call;
    call.configuration = m_configuration;
    call.tokenizerVariant = m_variant;
    call.tokenizerFolder = m_tokenizerFolder;
    call.samples = std::move(samples);
    call.prompt = m_factory->tokenizer->decode(options.promptTokens);
    call.options = std::move(options);
    m_factory->calls.append(call);
    QList<ModelTranscriptionResult> results;
    for (const QString &text : m_factory->reply(call))
        results.append({text});
    return results;
}

inline QCoro::Task<QList<ModelTranscriptionResult>> ModelEngine::transcribe(QList<float> samples,
                                                                            DecodingOptions options)
{
    co_return record(std::move(samples), std::move(options));
}

// A model root (ending in "/") whose model folder exists.
struct ModelRoot
{
    QTemporaryDir dir;
    QString path;
    ModelRoot()
    {
        path = dir.path() + QLatin1Char('/');
        QDir().mkpath(ZuliTranscription::modelFolderPath(path));
    }
};

} // namespace Scripted
