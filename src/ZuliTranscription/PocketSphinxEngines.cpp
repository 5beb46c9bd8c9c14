#include "ZuliTranscription/PocketSphinxEngines.h"

#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "ZuliTranscription/ZuliTranscriptionError.h"
#include "ZuliTranscription/ZuliUtilities.h"
#include "foundation/Async.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs `work` on `workers`, or on the shared worker pool when null, and
// resumes the awaiting coroutine on its own thread with the result.
template<typename F>
auto runOnWorkers(QThreadPool *workers, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    if (!workers)
        return runInBackground(std::move(work));
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<Outcome<R>>>();
    QFuture<Outcome<R>> future = promise->future();
    promise->start();
    auto fn = std::make_shared<decltype(capturing(std::move(work)))>(capturing(std::move(work)));
    workers->start([promise, fn]() {
        promise->addResult((*fn)());
        promise->finish();
    });
    return awaitOutcome(std::move(future));
}

// Runs the work of a cache's engines: on its workers, with its message handler.
template<typename F>
auto runForCache(const PocketSphinxModelCache &cache, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    std::optional<PocketSphinxModelCache::MessageHandler> handler = cache.messageHandler();
    if (!handler)
        return runOnWorkers(cache.workers(), std::move(work));
    auto handled = [handler = std::move(*handler), work = std::move(work)]() mutable {
        const PocketSphinxRecognizer::ThreadMessageHandler scope(handler);
        return work();
    };
    return runOnWorkers(cache.workers(), std::move(handled));
}

} // namespace

PocketSphinxModelCache::PocketSphinxModelCache(QThreadPool *workers) : m_workers(workers) {}

void PocketSphinxModelCache::setInterrupted(bool interrupted)
{
    m_interrupted->store(interrupted);
}

void PocketSphinxModelCache::setMessageHandler(std::optional<MessageHandler> handler)
{
    std::lock_guard lock(m_mutex);
    m_messageHandler = std::move(handler);
}

std::optional<PocketSphinxModelCache::MessageHandler> PocketSphinxModelCache::messageHandler() const
{
    std::lock_guard lock(m_mutex);
    return m_messageHandler;
}

void PocketSphinxModelCache::setVocabulary(const QStringList &texts)
{
    QStringList words = PocketSphinxEngines::promptWords(texts);
    std::lock_guard lock(m_mutex);
    m_vocabulary = std::move(words);
}

QCoro::Task<std::shared_ptr<PocketSphinxRecognizer>> PocketSphinxModelCache::recognizer(QString modelFolder)
{
    QStringList vocabulary;
    {
        std::lock_guard lock(m_mutex);
        if (m_recognizer && m_recognizer->modelFolder() == modelFolder && m_heldVocabulary == m_vocabulary) {
            std::shared_ptr<PocketSphinxRecognizer> held = m_recognizer;
            co_return held;
        }
        vocabulary = m_vocabulary;
    }
    // The recognizer knows the agent's name and the vocabulary's words from the
    // start, so that the first clip is heard as every later one.
    std::shared_ptr<const std::atomic<bool>> interrupted = m_interrupted;
    auto work = [modelFolder, vocabulary, interrupted] {
        std::shared_ptr<PocketSphinxRecognizer> loaded = PocketSphinxRecognizer::load(modelFolder);
        loaded->learnWords({QString::fromLatin1(ZuliUtilities::agentName)});
        loaded->learnPronunciations(vocabulary);
        loaded->setInterruptFlag(interrupted);
        return loaded;
    };
    std::shared_ptr<PocketSphinxRecognizer> loadedRecognizer = co_await runForCache(*this, std::move(work));
    std::lock_guard lock(m_mutex);
    m_recognizer = loadedRecognizer;
    m_heldVocabulary = vocabulary;
    co_return loadedRecognizer;
}

std::shared_ptr<PocketSphinxRecognizer> PocketSphinxModelCache::loaded() const
{
    std::lock_guard lock(m_mutex);
    return m_recognizer;
}

void PocketSphinxModelCache::release()
{
    std::shared_ptr<PocketSphinxRecognizer> held;
    std::lock_guard lock(m_mutex);
    held = std::move(m_recognizer);
    m_heldVocabulary.clear();
}

namespace PocketSphinxEngines {

namespace {

QList<qint16> samplesOf(const AudioPCMBuffer &audio)
{
    const quint32 length = audio.frameLength();
    if (const qint16 *data = audio.int16ChannelData(0))
        return QList<qint16>(data, data + length);
    if (const float *data = audio.floatChannelData(0))
        return toInt16(QList<float>(data, data + length));
    return {};
}

constexpr double sampleRate = 16000.0;

void shiftRuns(QList<RecognizedRun> &runs, double offset)
{
    for (RecognizedRun &run : runs) {
        if (run.timeRange) {
            run.timeRange->start += offset;
            run.timeRange->end += offset;
        }
    }
}

// Where the phrases are heard: the spotter's sure spots, and its loose spots
// where a decoding of the speech around them, prompted with the phrase in the
// forms people address someone by ("hey ...", "ah ..."), says the phrase
// within a moment of the spot.
RecognizerResult confirmedSpots(PocketSphinxRecognizer &recognizer, const QList<qint16> &samples,
                                const QStringList &phrases)
{
    // Both in one pass over the samples.
    const QList<RecognizerResult> spotted = recognizer.spotPhrases(
        samples, phrases, {PocketSphinxRecognizer::keywordThreshold, PocketSphinxRecognizer::looseKeywordThreshold});
    RecognizerResult result = spotted.at(0);
    const RecognizerResult &loose = spotted.at(1);
    constexpr double before = 0.5;
    constexpr double after = 1.0;
    constexpr double startTolerance = 0.4;
    for (const RecognizedRun &spot : loose.text) {
        const AudioTimeRange range = *spot.timeRange;
        const bool known = std::any_of(result.text.cbegin(), result.text.cend(), [&range](const RecognizedRun &sure) {
            return sure.timeRange->start < range.end && range.start < sure.timeRange->end;
        });
        if (known)
            continue;
        const QString phrase = spot.text.toLower().simplified();
        const QStringList sentences{phrase, QStringLiteral("hey ") + phrase, QStringLiteral("ah ") + phrase,
                                    QStringLiteral("uh ") + phrase, QStringLiteral("sup ") + phrase};
        const qsizetype first = std::max<qsizetype>(0, qsizetype((range.start - before) * sampleRate));
        const qsizetype last = std::min(samples.size(), qsizetype((range.end + after) * sampleRate));
        if (last <= first)
            continue;
        const RecognizerResult decoded = recognizer.decodeWithPrompt(samples.mid(first, last - first), sentences);
        const QStringList words = phrase.split(QLatin1Char(' '));
        const double offset = double(first) / sampleRate;
        for (qsizetype i = 0; i + words.size() <= decoded.text.size(); ++i) {
            bool same = true;
            for (qsizetype w = 0; w < words.size() && same; ++w)
                same = decoded.text.at(i + w).text.toLower() == words.at(w);
            if (same && std::fabs(decoded.text.at(i).timeRange->start + offset - range.start) < startTolerance) {
                result.text.append(spot);
                break;
            }
        }
    }
    std::stable_sort(result.text.begin(), result.text.end(), [](const RecognizedRun &a, const RecognizedRun &b) {
        return a.timeRange->start < b.timeRange->start;
    });
    return result;
}

class SpeechEngine final : public SpeechPassEngine
{
public:
    SpeechEngine(std::shared_ptr<PocketSphinxModelCache> cache, QString modelFolder)
        : m_cache(std::move(cache))
        , m_modelFolder(std::move(modelFolder))
    {}

    std::optional<AudioFormat> bestAvailableAudioFormat(const SpeechPassRequest &) override
    {
        return AudioFormat{AudioCommonFormat::int16, 16000.0, 1, true};
    }

    bool hearsCommands() const override { return true; }

    QCoro::Task<QList<RecognizerResult>> analyze(AudioPCMBuffer audio, SpeechPassRequest request) override
    {
        if (!supportsLocale(request.localeIdentifier)) {
            throw ZuliTranscriptionError::speechAnalyzerFailed(
                QStringLiteral("Speech recognition is not available for locale: ") + request.localeIdentifier);
        }
        std::shared_ptr<PocketSphinxModelCache> cache = m_cache;
        std::shared_ptr<PocketSphinxRecognizer> recognizer = co_await cache->recognizer(m_modelFolder);
        QList<qint16> samples = samplesOf(audio);
        RecognizerResult result;
        // The work holds the recognizer by pointer: this frame keeps it alive
        // until the work is done, and the last owner frees it on its own
        // thread, never a worker at some later moment.
        PocketSphinxRecognizer *decoder = recognizer.get();
        if (request.kind == SpeechPassKind::command) {
            auto work = [decoder, samples, folders = request.contextualStrings] {
                return decoder->detectCommands(samples, folders);
            };
            co_return co_await runForCache(*cache, std::move(work));
        }
        if (request.kind == SpeechPassKind::dictation) {
            auto work = [decoder, samples, phrases = request.contextualStrings] {
                return confirmedSpots(*decoder, samples, phrases);
            };
            result = co_await runForCache(*cache, std::move(work));
        } else {
            // Only the stretches that hold sound are decoded, one result each, as a
            // recogniser reports one utterance after another; pauses cost nothing.
            const bool withConfidence = request.reportConfidence;
            auto work = [decoder, samples, withConfidence] {
                // The general pass is the first to hear a clip.
                decoder->startClip();
                QList<RecognizerResult> decoded;
                for (const SampleRange &stretch : speechStretches(samples)) {
                    RecognizerResult piece =
                        decoder->decode(samples.mid(stretch.begin, stretch.end - stretch.begin), alternativeCount);
                    if (piece.text.isEmpty())
                        continue;
                    const double offset = double(stretch.begin) / sampleRate;
                    shiftRuns(piece.text, offset);
                    for (QList<RecognizedRun> &alternative : piece.alternatives)
                        shiftRuns(alternative, offset);
                    if (!withConfidence) {
                        for (RecognizedRun &run : piece.text)
                            run.confidence.reset();
                    }
                    decoded.append(std::move(piece));
                }
                return decoded;
            };
            co_return co_await runForCache(*cache, std::move(work));
        }
        QList<RecognizerResult> results;
        if (!result.text.isEmpty())
            results.append(std::move(result));
        co_return results;
    }

private:
    std::shared_ptr<PocketSphinxModelCache> m_cache;
    QString m_modelFolder;
};

// Words (with apostrophes) and the punctuation that breaks phrases.
const QRegularExpression &tokenPattern()
{
    static const QRegularExpression tokens(QStringLiteral("[\\w']+|[,.;:!?\\n]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return tokens;
}

QString trimmedQuotes(QString word)
{
    while (word.startsWith(QLatin1Char('\'')))
        word.remove(0, 1);
    while (word.endsWith(QLatin1Char('\'')))
        word.chop(1);
    return word;
}

// Ids from here up are special; word ids of the dictionary lie far below.
constexpr int firstSpecialToken = 1 << 24;
// The text token that stands for a break between phrases (a comma, a full stop).
constexpr int phraseBreakToken = firstSpecialToken - 1;

// Word ids of the recognizer's vocabulary, and a phrase break for the
// punctuation between them. A word the dictionary lacks is given a
// pronunciation from its spelling first; a word without letters has no id.
class Tokenizer final : public ModelTokenizer
{
public:
    explicit Tokenizer(std::shared_ptr<PocketSphinxRecognizer> recognizer) : m_recognizer(std::move(recognizer)) {}

    QList<int> encode(const QString &text) const override
    {
        QStringList pieces;
        QStringList words;
        for (QRegularExpressionMatchIterator it = tokenPattern().globalMatch(text); it.hasNext();) {
            QString piece = it.next().captured().toLower();
            if (piece.front().isLetterOrNumber() || piece.front() == QLatin1Char('\'')) {
                piece = trimmedQuotes(piece);
                if (piece.isEmpty())
                    continue;
                words.append(piece);
            } else {
                piece = QString();
            }
            pieces.append(piece);
        }
        m_recognizer->learnPronunciations(words);
        QList<int> ids;
        for (const QString &piece : pieces) {
            if (piece.isEmpty()) {
                if (!ids.isEmpty() && ids.last() != phraseBreakToken)
                    ids.append(phraseBreakToken);
            } else if (std::optional<int> id = m_recognizer->wordId(piece)) {
                ids.append(*id);
            }
        }
        return ids;
    }

    int firstSpecialTokenId() const override { return firstSpecialToken; }

private:
    std::shared_ptr<PocketSphinxRecognizer> m_recognizer;
};

class ModelEngine final : public OnDeviceModelEngine
{
public:
    // The engine holds no recognizer: it asks the cache for the one of the
    // current vocabulary at each call, so an engine kept across batches never
    // keeps a recognizer of words no longer in use.
    ModelEngine(std::shared_ptr<PocketSphinxModelCache> cache, QString modelFolder)
        : m_cache(std::move(cache))
        , m_modelFolder(std::move(modelFolder))
    {}

    QString modelVariant() const override { return QString::fromLatin1(PocketSphinxEngines::modelVariant); }

    QCoro::Task<std::shared_ptr<ModelTokenizer>> loadTokenizer(QString variant, QUrl tokenizerFolder) override
    {
        Q_UNUSED(tokenizerFolder);
        if (variant != QLatin1String(PocketSphinxEngines::modelVariant))
            throw ZuliTranscriptionError::transcriptionFailed(QStringLiteral("No tokenizer for model variant: ")
                                                              + variant);
        std::shared_ptr<PocketSphinxModelCache> cache = m_cache;
        std::shared_ptr<PocketSphinxRecognizer> recognizer = co_await cache->recognizer(m_modelFolder);
        std::shared_ptr<ModelTokenizer> tokenizer = std::make_shared<Tokenizer>(std::move(recognizer));
        co_return tokenizer;
    }

    // The prompt's words steer the decoding through a prompt model made of its
    // terms (see promptSentences); without a prompt the general model decodes alone.
    QCoro::Task<QList<ModelTranscriptionResult>> transcribe(QList<float> samples, DecodingOptions options) override
    {
        if (options.task != DecodingTask::transcribe)
            throw ZuliTranscriptionError::transcriptionFailed(QStringLiteral("Translation is not available"));
        if (!supportsLocale(options.language)) {
            throw ZuliTranscriptionError::transcriptionFailed(
                QStringLiteral("Speech recognition is not available for language: ") + options.language);
        }
        std::shared_ptr<PocketSphinxModelCache> cache = m_cache;
        std::shared_ptr<PocketSphinxRecognizer> recognizer = co_await cache->recognizer(m_modelFolder);
        QList<QStringList> phrases{{}};
        for (int token : options.promptTokens) {
            if (token == phraseBreakToken) {
                if (!phrases.last().isEmpty())
                    phrases.append(QStringList());
                continue;
            }
            const QString word = PocketSphinxText::displayWord(recognizer->word(token));
            if (!word.isEmpty())
                phrases.last().append(word);
        }
        // Held by pointer, as in the speech pass.
        PocketSphinxRecognizer *decoder = recognizer.get();
        auto work = [decoder, input = toInt16(samples), sentences = promptSentences(phrases)] {
            return decoder->decodeWithPrompt(input, sentences);
        };
        const RecognizerResult decoded = co_await runForCache(*cache, std::move(work));
        QStringList words;
        for (const RecognizedRun &run : decoded.text)
            words.append(run.text);
        QList<ModelTranscriptionResult> results;
        if (!words.isEmpty())
            results.append({words.join(QLatin1Char(' '))});
        co_return results;
    }

private:
    std::shared_ptr<PocketSphinxModelCache> m_cache;
    QString m_modelFolder;
};

class ModelEngineFactory final : public OnDeviceModelEngineFactory
{
public:
    explicit ModelEngineFactory(std::shared_ptr<PocketSphinxModelCache> cache) : m_cache(std::move(cache)) {}

    // The model engine decodes with a prompt model beside the general one.
    // Silence is kept in the signal (word times are clip times), so the search
    // ends an utterance where the audio ends: a cut that stops inside the last
    // word's final sound decodes to nothing at all.
    OnDeviceModelCapabilities capabilities() const override { return {true, trailingMargin}; }

    // Everything comes from the model folder; nothing is ever downloaded.
    QCoro::Task<std::shared_ptr<OnDeviceModelEngine>> create(OnDeviceEngineConfiguration configuration) override
    {
        std::shared_ptr<PocketSphinxModelCache> cache = m_cache;
        // Loaded now, so that the first clip does not wait for it.
        std::shared_ptr<PocketSphinxRecognizer> loaded = co_await cache->recognizer(configuration.modelFolder);
        Q_UNUSED(loaded);
        std::shared_ptr<OnDeviceModelEngine> engine =
            std::make_shared<ModelEngine>(std::move(cache), configuration.modelFolder);
        co_return engine;
    }

private:
    std::shared_ptr<PocketSphinxModelCache> m_cache;
};

} // namespace

QList<SampleRange> speechStretches(const QList<qint16> &samples, double bridgedPause, double margin)
{
    // Energy of 10 ms frames in dB below full scale.
    constexpr qsizetype frameLength = 160;
    const qsizetype frames = samples.size() / frameLength + (samples.size() % frameLength ? 1 : 0);
    if (frames == 0)
        return {};
    QList<double> level(frames);
    for (qsizetype f = 0; f < frames; ++f) {
        const qsizetype begin = f * frameLength;
        const qsizetype end = std::min(samples.size(), begin + frameLength);
        double power = 0;
        for (qsizetype i = begin; i < end; ++i) {
            const double x = samples[i] / 32768.0;
            power += x * x;
        }
        level[f] = 10.0 * std::log10(power / double(end - begin) + 1e-10);
    }
    // Sound is what rises well above the clip's background (its quietest tenth)
    // toward its loudest frames, and above a level no speech is quieter than.
    QList<double> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    const double background = sorted.at(qsizetype(double(frames - 1) * 0.1));
    const double loud = sorted.at(qsizetype(double(frames - 1) * 0.98));
    const double threshold = std::max({background + 0.3 * (loud - background), background + 6.0, -70.0});

    const qsizetype bridge = qsizetype(std::llround(bridgedPause * 100.0));
    const qsizetype pad = qsizetype(std::llround(margin * sampleRate));
    constexpr qsizetype shortestSound = 10; // frames: a click is no speech
    QList<SampleRange> stretches;
    qsizetype f = 0;
    while (f < frames) {
        if (level[f] <= threshold) {
            ++f;
            continue;
        }
        const qsizetype first = f;
        qsizetype last = f;
        qsizetype loudFrames = 0;
        // Runs on across pauses shorter than the bridge.
        while (f < frames && f - last <= bridge) {
            if (level[f] > threshold) {
                last = f;
                ++loudFrames;
            }
            ++f;
        }
        if (loudFrames < shortestSound)
            continue;
        SampleRange range{std::max<qsizetype>(0, first * frameLength - pad),
                          std::min(samples.size(), (last + 1) * frameLength + pad)};
        if (!stretches.isEmpty() && range.begin <= stretches.last().end)
            stretches.last().end = range.end;
        else
            stretches.append(range);
    }
    return stretches;
}

QStringList promptSentences(const QList<QStringList> &phrases)
{
    // How people tell where a clip goes; "%1" is the term.
    static const QStringList phrasings{
        QStringLiteral("%1"),
        QStringLiteral("%1 folder"),
        QStringLiteral("put this clip in %1"),
        QStringLiteral("put this in %1"),
        QStringLiteral("put it in the %1 folder"),
        QStringLiteral("this one goes to %1"),
        QStringLiteral("this one goes to the %1 folder"),
        QStringLiteral("this goes in %1"),
        QStringLiteral("file this under %1"),
        QStringLiteral("file it under %1 please"),
        QStringLiteral("save this to %1"),
        QStringLiteral("save this one to %1"),
        QStringLiteral("move this to %1"),
        QStringLiteral("move it to the %1 folder"),
        QStringLiteral("send this to %1"),
        QStringLiteral("add this to %1"),
        QStringLiteral("this is for %1"),
        QStringLiteral("tag this as %1"),
        QStringLiteral("tag it %1"),
    };
    QStringList terms;
    for (const QStringList &phrase : phrases) {
        const QString term = phrase.join(QLatin1Char(' ')).toLower();
        if (!phrase.isEmpty() && phrase.size() <= longestTerm && !terms.contains(term))
            terms.append(term);
    }
    QStringList sentences;
    for (const QString &term : terms) {
        for (const QString &phrasing : phrasings)
            sentences.append(phrasing.arg(term));
    }
    return sentences;
}

QStringList promptWords(const QStringList &texts)
{
    QStringList words;
    for (const QString &text : texts) {
        for (QRegularExpressionMatchIterator it = tokenPattern().globalMatch(text); it.hasNext();) {
            const QString piece = trimmedQuotes(it.next().captured().toLower());
            if (!piece.isEmpty() && (piece.front().isLetterOrNumber()))
                words.append(piece);
        }
    }
    words.sort();
    words.removeDuplicates();
    return words;
}

bool supportsLocale(const QString &localeIdentifier)
{
    QString id = localeIdentifier.trimmed().toLower();
    id.replace(QLatin1Char('_'), QLatin1Char('-'));
    return id == QLatin1String("en") || id == QLatin1String("en-us") || id.startsWith(QLatin1String("en-us-"));
}

QList<qint16> toInt16(const QList<float> &samples)
{
    QList<qint16> out;
    out.reserve(samples.size());
    for (float sample : samples) {
        const float clamped = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        out.append(qint16(std::lround(clamped * 32767.0f)));
    }
    return out;
}

std::shared_ptr<SpeechPassEngine> makeSpeechPassEngine(std::shared_ptr<PocketSphinxModelCache> cache,
                                                       QString modelFolder)
{
    return std::make_shared<SpeechEngine>(std::move(cache), std::move(modelFolder));
}

std::shared_ptr<OnDeviceModelEngineFactory> makeModelEngineFactory(std::shared_ptr<PocketSphinxModelCache> cache)
{
    return std::make_shared<ModelEngineFactory>(std::move(cache));
}

ZuliEngines makeEngines(std::shared_ptr<PocketSphinxModelCache> cache, QString modelFolder)
{
    return {makeSpeechPassEngine(cache, std::move(modelFolder)), makeModelEngineFactory(cache)};
}

} // namespace PocketSphinxEngines
