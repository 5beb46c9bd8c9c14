#include "ZuliTranscription/PocketSphinxRecognizer.h"

#include "foundation/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

extern "C" {
#include <flite/cst_lexicon.h>
#include <flite/cst_val.h>
// flite's US English lexicon (libflite_cmulex); its header is not installed.
cst_lexicon *cmu_lex_init(void);
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <type_traits>

namespace {

constexpr char errorDomain[] = "PocketSphinx";
// Name the decoder gives the language-model search of its configuration.
constexpr char defaultSearch[] = "_default";
// Discount of every seen n-gram in a prompt model.
constexpr double promptDiscount = 0.5;

// ---- the decoder's messages ------------------------------------------------

std::mutex &messageMutex()
{
    static std::mutex mutex;
    return mutex;
}

PocketSphinxRecognizer::MessageHandler &messageHandler()
{
    static PocketSphinxRecognizer::MessageHandler handler;
    return handler;
}

// Text of the line being assembled and the level of its first piece, per
// thread: decoders on several threads never mix their pieces.
QString &pendingLine()
{
    thread_local QString line;
    return line;
}

EngineLogLevel &pendingLevel()
{
    thread_local EngineLogLevel level = EngineLogLevel::info;
    return level;
}

// The receiver of this thread's messages in place of the process-wide one.
const PocketSphinxRecognizer::MessageHandler *&threadHandler()
{
    thread_local const PocketSphinxRecognizer::MessageHandler *handler = nullptr;
    return handler;
}

EngineLogLevel levelOf(err_lvl_t level)
{
    switch (level) {
    case ERR_DEBUG:
        return EngineLogLevel::debug;
    case ERR_INFO:
    case ERR_INFOCONT:
        return EngineLogLevel::info;
    default:
        return EngineLogLevel::error;
    }
}

void forwardMessage(void *, err_lvl_t level, const char *format, ...)
{
    char stackBuffer[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
    va_end(args);
    QString text;
    if (needed >= int(sizeof stackBuffer)) {
        QByteArray large(needed + 1, '\0');
        std::vsnprintf(large.data(), size_t(large.size()), format, copy);
        text = QString::fromUtf8(large.constData(), needed);
    } else if (needed > 0) {
        text = QString::fromUtf8(stackBuffer, needed);
    }
    va_end(copy);

    QString &line = pendingLine();
    if (line.isEmpty())
        pendingLevel() = levelOf(level);
    line += text;
    qsizetype newline;
    while ((newline = line.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString complete = line.left(newline).trimmed();
        line.remove(0, newline + 1);
        if (!complete.isEmpty()) {
            if (const PocketSphinxRecognizer::MessageHandler *own = threadHandler()) {
                if (*own)
                    (*own)(pendingLevel(), complete);
            } else {
                std::lock_guard lock(messageMutex());
                if (messageHandler())
                    messageHandler()(pendingLevel(), complete);
            }
        }
        pendingLevel() = levelOf(level);
    }
}

void installMessageForwarding()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The configuration dump goes straight to the log stream: close it.
        err_set_logfp(nullptr);
        err_set_callback(forwardMessage, nullptr);
    });
}

// Bytes the process's allocator has handed out and not yet taken back. Unlike
// the resident size it grows by what an allocation takes even when the
// allocator reuses memory freed earlier.
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// ---- decoding helpers --------------------------------------------------------

QList<RecognizedRun> segmentRuns(ps_seg_t *segment, logmath_t *logmath, bool withConfidence)
{
    QList<RecognizedRun> runs;
    for (; segment; segment = ps_seg_next(segment)) {
        const QString word = PocketSphinxText::displayWord(QString::fromUtf8(ps_seg_word(segment)));
        if (word.isEmpty())
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        RecognizedRun run;
        run.text = word;
        run.timeRange = AudioTimeRange{double(startFrame) / PocketSphinxRecognizer::framesPerSecond,
                                       double(endFrame + 1) / PocketSphinxRecognizer::framesPerSecond};
        if (withConfidence) {
            int32 acoustic = 0, language = 0, backoff = 0;
            const int32 posterior = ps_seg_prob(segment, &acoustic, &language, &backoff);
            run.confidence = std::clamp(logmath_exp(logmath, posterior), 0.0, 1.0);
        }
        runs.append(std::move(run));
    }
    return runs;
}

// Number of word ids of the decoder's language model: the first id that names no
// word (the set the decoder searches also holds the dictionary's words).
int wordCount(ngram_model_t *model)
{
    int32 low = 0;
    int32 high = 1 << 26;
    while (low < high) {
        const int32 middle = low + (high - low) / 2;
        if (ngram_word(model, middle))
            low = middle + 1;
        else
            high = middle;
    }
    return int(low);
}

// Audio without any signal. The decoder hears words in pure digital silence
// (its energy has no logarithm), so such audio is not decoded at all. Dither
// would cure that too, but doubles the decoding time of clips with silent gaps.
bool isDigitalSilence(const QList<qint16> &samples)
{
    return std::all_of(samples.cbegin(), samples.cend(), [](qint16 sample) { return sample >= -2 && sample <= 2; });
}

QStringList wordsOf(const QList<RecognizedRun> &runs)
{
    QStringList words;
    for (const RecognizedRun &run : runs)
        words.append(run.text);
    return words;
}

} // namespace

// ---- spelling rules ------------------------------------------------------------

namespace {

// The word's letters a to z, lower case; whatever else it holds is dropped.
QString plainLetters(const QString &word)
{
    QString letters;
    for (QChar c : word.toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            letters.append(c);
    }
    return letters;
}

} // namespace

namespace PocketSphinxText {

QString displayWord(const QString &decoderWord)
{
    if (decoderWord.isEmpty())
        return {};
    const QChar first = decoderWord.front();
    if (first == QLatin1Char('<') || first == QLatin1Char('[') || first == QLatin1Char('+'))
        return {};
    static const QRegularExpression variant(QStringLiteral("\\(\\d+\\)$"));
    QString word = decoderWord;
    word.remove(variant);
    return word;
}

QString spelledPronunciation(const QString &word)
{
    QString letters = plainLetters(word);
    // A silent final e ("note"), but not in short words ("he").
    if (letters.size() > 3 && letters.endsWith(QLatin1Char('e'))
        && !QStringLiteral("aeiouy").contains(letters.at(letters.size() - 2)))
        letters.chop(1);

    static const QList<std::pair<QString, QString>> groups{
        {QStringLiteral("tch"), QStringLiteral("CH")},
        {QStringLiteral("sch"), QStringLiteral("S K")},
        {QStringLiteral("ch"), QStringLiteral("CH")},
        {QStringLiteral("sh"), QStringLiteral("SH")},
        {QStringLiteral("th"), QStringLiteral("TH")},
        {QStringLiteral("ph"), QStringLiteral("F")},
        {QStringLiteral("ng"), QStringLiteral("NG")},
        {QStringLiteral("ck"), QStringLiteral("K")},
        {QStringLiteral("qu"), QStringLiteral("K W")},
        {QStringLiteral("wh"), QStringLiteral("W")},
        {QStringLiteral("gh"), QString()},
        {QStringLiteral("ee"), QStringLiteral("IY")},
        {QStringLiteral("ea"), QStringLiteral("IY")},
        {QStringLiteral("oo"), QStringLiteral("UW")},
        {QStringLiteral("ou"), QStringLiteral("AW")},
        {QStringLiteral("ow"), QStringLiteral("OW")},
        {QStringLiteral("oa"), QStringLiteral("OW")},
        {QStringLiteral("ai"), QStringLiteral("EY")},
        {QStringLiteral("ay"), QStringLiteral("EY")},
        {QStringLiteral("ei"), QStringLiteral("EY")},
        {QStringLiteral("ey"), QStringLiteral("EY")},
        {QStringLiteral("ie"), QStringLiteral("IY")},
        {QStringLiteral("oi"), QStringLiteral("OY")},
        {QStringLiteral("oy"), QStringLiteral("OY")},
        {QStringLiteral("au"), QStringLiteral("AO")},
        {QStringLiteral("aw"), QStringLiteral("AO")},
        {QStringLiteral("ue"), QStringLiteral("UW")},
        {QStringLiteral("ew"), QStringLiteral("UW")},
    };
    auto single = [](QChar c) -> QString {
        switch (c.toLatin1()) {
        case 'a':
            return QStringLiteral("AE");
        case 'b':
            return QStringLiteral("B");
        case 'd':
            return QStringLiteral("D");
        case 'e':
            return QStringLiteral("EH");
        case 'f':
            return QStringLiteral("F");
        case 'g':
            return QStringLiteral("G");
        case 'h':
            return QStringLiteral("HH");
        case 'i':
            return QStringLiteral("IH");
        case 'j':
            return QStringLiteral("JH");
        case 'k':
            return QStringLiteral("K");
        case 'l':
            return QStringLiteral("L");
        case 'm':
            return QStringLiteral("M");
        case 'n':
            return QStringLiteral("N");
        case 'o':
            return QStringLiteral("AA");
        case 'p':
            return QStringLiteral("P");
        case 'q':
            return QStringLiteral("K");
        case 'r':
            return QStringLiteral("R");
        case 's':
            return QStringLiteral("S");
        case 't':
            return QStringLiteral("T");
        case 'u':
            return QStringLiteral("UW");
        case 'v':
            return QStringLiteral("V");
        case 'w':
            return QStringLiteral("W");
        case 'x':
            return QStringLiteral("K S");
        case 'z':
            return QStringLiteral("Z");
        default:
            return {};
        }
    };
    auto isVowel = [](QChar c) { return QStringLiteral("aeiouy").contains(c); };

    QStringList phones;
    qsizetype i = 0;
    while (i < letters.size()) {
        const QChar c = letters.at(i);
        const bool last = i + 1 == letters.size();
        const QChar next = last ? QChar() : letters.at(i + 1);
        bool matched = false;
        for (const auto &[spelling, sound] : groups) {
            if (letters.mid(i, spelling.size()) == spelling) {
                if (!sound.isEmpty())
                    phones.append(sound);
                i += spelling.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        // A doubled consonant sounds once.
        if (!isVowel(c) && i > 0 && letters.at(i - 1) == c) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('c')) {
            phones.append(QStringLiteral("ei").contains(next) || next == QLatin1Char('y') ? QStringLiteral("S")
                                                                                          : QStringLiteral("K"));
        } else if (c == QLatin1Char('y')) {
            phones.append(i == 0 ? QStringLiteral("Y") : QStringLiteral("IY"));
        } else if (c == QLatin1Char('i') && (last || isVowel(next))) {
            phones.append(QStringLiteral("IY"));
        } else if (c == QLatin1Char('e') && last && letters.size() <= 3) {
            phones.append(QStringLiteral("IY"));
        } else if (c == QLatin1Char('o') && last) {
            phones.append(QStringLiteral("OW"));
        } else {
            const QString sound = single(c);
            if (!sound.isEmpty())
                phones.append(sound);
        }
        ++i;
    }
    return phones.join(QLatin1Char(' '));
}

QString lexiconPronunciation(const QString &word)
{
    const QByteArray letters = plainLetters(word).toLatin1();
    if (letters.isEmpty())
        return {};
    // The lexicon is set up on its first use and read ever after; the lookup
    // allocates as it goes, one at a time.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    static const cst_lexicon *lexicon = cmu_lex_init();
    cst_val *phones = lex_lookup(lexicon, letters.constData(), nullptr, nullptr);
    QStringList sounds;
    for (const cst_val *item = phones; item; item = val_cdr(item)) {
        QString phone = QString::fromLatin1(val_string(val_car(item))).toUpper();
        // Stress marks, and the lexicon's own names for two vowels the model spells otherwise.
        while (!phone.isEmpty() && phone.back().isDigit())
            phone.chop(1);
        if (phone == QLatin1String("AX"))
            phone = QStringLiteral("AH");
        else if (phone == QLatin1String("AXR"))
            phone = QStringLiteral("ER");
        else if (phone == QLatin1String("PAU"))
            continue;
        if (!phone.isEmpty())
            sounds.append(phone);
    }
    delete_val(phones);
    return sounds.join(QLatin1Char(' '));
}

QString pronunciation(const QString &word)
{
    const QString looked = lexiconPronunciation(word);
    return looked.isEmpty() ? spelledPronunciation(word) : looked;
}

QByteArray arpaModel(const QStringList &sentences)
{
    using Gram = QStringList;
    constexpr int order = 3;
    std::map<Gram, int> counts[order + 1];
    for (const QString &sentence : sentences) {
        Gram tokens{QStringLiteral("<s>")};
        tokens += sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        tokens.append(QStringLiteral("</s>"));
        if (tokens.size() < 3)
            continue;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            for (int n = 1; n <= order && i + n <= tokens.size(); ++n)
                ++counts[n][tokens.mid(i, n)];
        }
    }
    std::map<Gram, double> probability[order + 1];
    std::map<Gram, double> backoff[order + 1];
    double total = 0;
    for (const auto &[gram, count] : counts[1]) {
        if (gram.first() != QLatin1String("<s>"))
            total += count;
    }
    for (const auto &[gram, count] : counts[1])
        probability[1][gram] = gram.first() == QLatin1String("<s>") || total <= 0 ? 0.0 : count / total;
    // The probability of a gram's last word after the words before it, backing off.
    std::function<double(const Gram &)> estimate = [&](const Gram &gram) -> double {
        const auto seen = probability[gram.size()].find(gram);
        if (seen != probability[gram.size()].end())
            return seen->second;
        if (gram.size() == 1)
            return 0.0;
        const auto weight = backoff[gram.size() - 1].find(gram.first(gram.size() - 1));
        return (weight == backoff[gram.size() - 1].end() ? 1.0 : weight->second) * estimate(gram.mid(1));
    };
    for (int n = 2; n <= order; ++n) {
        std::map<Gram, int> historyCount;
        std::map<Gram, int> continuations;
        for (const auto &[gram, count] : counts[n]) {
            const Gram history = gram.first(n - 1);
            historyCount[history] += count;
            ++continuations[history];
        }
        std::map<Gram, double> lowerMass;
        for (const auto &[gram, count] : counts[n]) {
            const Gram history = gram.first(n - 1);
            probability[n][gram] = (count - promptDiscount) / historyCount[history];
            lowerMass[history] += estimate(gram.mid(1));
        }
        for (const auto &[history, count] : historyCount) {
            const double left = promptDiscount * continuations[history] / count;
            backoff[n - 1][history] = left / std::max(1e-3, 1.0 - lowerMass[history]);
        }
    }

    auto log10Of = [](double p) { return p > 0 ? std::log10(p) : -99.0; };
    QByteArray text = "\\data\\\n";
    for (int n = 1; n <= order; ++n)
        text += "ngram " + QByteArray::number(n) + '=' + QByteArray::number(qsizetype(counts[n].size())) + '\n';
    for (int n = 1; n <= order; ++n) {
        text += "\n\\" + QByteArray::number(n) + "-grams:\n";
        for (const auto &[gram, count] : counts[n]) {
            Q_UNUSED(count);
            text +=
                QByteArray::number(log10Of(probability[n][gram]), 'f', 6) + ' ' + gram.join(QLatin1Char(' ')).toUtf8();
            if (n < order) {
                const auto weight = backoff[n].find(gram);
                text += ' ' + QByteArray::number(weight == backoff[n].end() ? 0.0 : log10Of(weight->second), 'f', 6);
            }
            text += '\n';
        }
    }
    text += "\n\\end\\\n";
    return text;
}

} // namespace PocketSphinxText

// ---- recognizer ----------------------------------------------------------------

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder) : m_modelFolder(std::move(modelFolder)) {}

std::shared_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::load(const QString &modelFolder)
{
    installMessageForwarding();
    const QDir folder(modelFolder);
    const QString acoustic = folder.filePath(QLatin1String(acousticModelFolder));
    const QString language = folder.filePath(QLatin1String(languageModelFile));
    const QString dictionary = folder.filePath(QLatin1String(dictionaryFile));
    for (const QString &path : {acoustic, language, dictionary}) {
        if (!QFileInfo::exists(path))
            throw PlatformError(QLatin1String(errorDomain), 1, QStringLiteral("Speech model file not found: ") + path);
    }

    const QByteArray acousticPath = QFile::encodeName(acoustic);
    const QByteArray languagePath = QFile::encodeName(language);
    const QByteArray dictionaryPath = QFile::encodeName(dictionary);
    auto makeDecoder = [&](const QByteArray &dictionaryPath, bool withLanguageModel) -> ps_decoder_t * {
        // Silence stays in the signal so that word times are times in the clip.
        // Each utterance is normalised on its own audio. Speed: one search pass
        // (plus the lattice search that gives posteriors and N-best lists), phone
        // lookahead, tighter pruning and every second frame scored; some
        // accuracy for a decoder about four times as fast.
        QList<QByteArray> arguments{"-hmm",
                                    acousticPath,
                                    "-dict",
                                    dictionaryPath,
                                    "-remove_silence",
                                    "no",
                                    "-cmn",
                                    "batch",
                                    "-fwdflat",
                                    "no",
                                    "-pl_window",
                                    "10",
                                    "-topn",
                                    "2",
                                    "-maxwpf",
                                    "5",
                                    "-maxhmmpf",
                                    "3000",
                                    "-ds",
                                    "2"};
        if (withLanguageModel)
            arguments << "-lm" << languagePath;
        QList<char *> argv{const_cast<char *>("quillmoor")};
        for (QByteArray &argument : arguments)
            argv.append(argument.data());
        cmd_ln_t *config = cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), TRUE);
        if (!config)
            throw PlatformError(QLatin1String(errorDomain), 2,
                                QStringLiteral("Invalid speech recognizer configuration"));
        ps_decoder_t *decoder = ps_init(config);
        cmd_ln_free_r(config);
        if (!decoder)
            throw PlatformError(QLatin1String(errorDomain), 3,
                                QStringLiteral("Could not load the speech model at: ") + modelFolder);
        return decoder;
    };

    std::shared_ptr<PocketSphinxRecognizer> recognizer(new PocketSphinxRecognizer(modelFolder));
    recognizer->m_languageModelPath = language;
    const qint64 allocatedBefore = allocatedBytes();
    recognizer->m_decoder = makeDecoder(dictionaryPath, true);
    // Keyword spotting runs on a decoder of its own: switching one decoder
    // between searches changes what the next language-model search hears.
    // It starts with no words at all (the model's fillers aside) and learns
    // those it spots as it is given them (ensureWord): a phrase is heard
    // through its words' pronunciations alone, and the whole dictionary
    // would cost each recognizer about 22 MB more.
    QTemporaryDir scratch;
    const QString noWords = scratch.filePath(QStringLiteral("spotter.dict"));
    QFile emptyDictionary(noWords);
    if (!scratch.isValid() || !emptyDictionary.open(QIODevice::WriteOnly))
        throw PlatformError(QLatin1String(errorDomain), 2, QStringLiteral("Could not create the keyword dictionary"));
    emptyDictionary.close();
    recognizer->m_spotter = makeDecoder(QFile::encodeName(noWords), false);
    recognizer->m_loadGrowth = allocatedBytes() - allocatedBefore;
    recognizer->m_decoderNormalisation = normalisationOf(recognizer->m_decoder);
    recognizer->m_spotterNormalisation = normalisationOf(recognizer->m_spotter);
    return recognizer;
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    if (m_decoder)
        ps_free(m_decoder);
    if (m_spotter)
        ps_free(m_spotter);
    if (m_promptGeneralModel)
        ngram_model_free(m_promptGeneralModel);
}

PocketSphinxRecognizer::ThreadMessageHandler::ThreadMessageHandler(MessageHandler handler)
    : m_handler(std::move(handler))
    , m_previous(threadHandler())
{
    installMessageForwarding();
    threadHandler() = &m_handler;
}

PocketSphinxRecognizer::ThreadMessageHandler::~ThreadMessageHandler()
{
    threadHandler() = m_previous;
}

void PocketSphinxRecognizer::setMessageHandler(MessageHandler handler)
{
    // The engine's messages are routed to the handler when the first model
    // loads (load()): until then the engine has said nothing, and its library
    // stays unopened.
    std::lock_guard lock(messageMutex());
    messageHandler() = std::move(handler);
}

PocketSphinxRecognizer::Normalisation PocketSphinxRecognizer::normalisationOf(ps_decoder_s *decoder)
{
    static_assert(std::is_same_v<mfcc_t, float>, "the decoder's features are floats");
    Normalisation normalisation;
    feat_t *features = ps_get_feat(decoder);
    if (!features || !features->cmn_struct)
        return normalisation;
    const cmn_t *cmn = features->cmn_struct;
    normalisation.type = int(features->cmn);
    normalisation.mean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
    normalisation.sum.assign(cmn->sum, cmn->sum + cmn->veclen);
    normalisation.frames = cmn->nframe;
    return normalisation;
}

void PocketSphinxRecognizer::restoreNormalisation(ps_decoder_s *decoder, const Normalisation &normalisation)
{
    feat_t *features = ps_get_feat(decoder);
    if (!features || !features->cmn_struct || features->cmn_struct->veclen != int32(normalisation.mean.size()))
        return;
    // A decoder that once received an utterance in pieces keeps running means
    // from then on, even when it was configured to estimate them per utterance.
    features->cmn = cmn_type_t(normalisation.type);
    cmn_t *cmn = features->cmn_struct;
    std::copy(normalisation.mean.cbegin(), normalisation.mean.cend(), cmn->cmn_mean);
    std::copy(normalisation.sum.cbegin(), normalisation.sum.cend(), cmn->sum);
    cmn->nframe = normalisation.frames;
}

void PocketSphinxRecognizer::runUtterance(ps_decoder_s *decoder, const QList<qint16> &samples)
{
    if (m_interrupted && m_interrupted->load())
        throw PlatformError(QLatin1String(errorDomain), 15, QStringLiteral("Decoding was interrupted"));
    restoreNormalisation(decoder, decoder == m_spotter ? m_spotterNormalisation : m_decoderNormalisation);
    bool &streamStarts = decoder == m_spotter ? m_spotterStreamStarts : m_decoderStreamStarts;
    if (streamStarts && ps_start_stream(decoder) < 0)
        throw PlatformError(QLatin1String(errorDomain), 4, QStringLiteral("Could not start decoding"));
    streamStarts = false;
    if (ps_start_utt(decoder) < 0)
        throw PlatformError(QLatin1String(errorDomain), 4, QStringLiteral("Could not start decoding"));
    if (!samples.isEmpty() && ps_process_raw(decoder, samples.constData(), size_t(samples.size()), FALSE, TRUE) < 0) {
        ps_end_utt(decoder);
        throw PlatformError(QLatin1String(errorDomain), 5, QStringLiteral("Decoding failed"));
    }
    if (ps_end_utt(decoder) < 0)
        throw PlatformError(QLatin1String(errorDomain), 6, QStringLiteral("Could not finish decoding"));
}

void PocketSphinxRecognizer::setInterruptFlag(std::shared_ptr<const std::atomic<bool>> flag)
{
    std::lock_guard lock(m_mutex);
    m_interrupted = std::move(flag);
}

void PocketSphinxRecognizer::startClip()
{
    std::lock_guard lock(m_mutex);
    m_decoderStreamStarts = true;
    m_spotterStreamStarts = true;
}

RecognizerResult PocketSphinxRecognizer::decode(const QList<qint16> &samples, int alternativeCount)
{
    std::lock_guard lock(m_mutex);
    return decodeLocked(samples, alternativeCount);
}

RecognizerResult PocketSphinxRecognizer::decodeLocked(const QList<qint16> &samples, int alternativeCount)
{
    RecognizerResult result;
    result.isFinal = true;
    if (isDigitalSilence(samples))
        return result;
    if (ps_set_search(m_decoder, defaultSearch) < 0)
        throw PlatformError(QLatin1String(errorDomain), 12, QStringLiteral("Language-model search is not available"));
    runUtterance(m_decoder, samples);

    logmath_t *logmath = ps_get_logmath(m_decoder);
    // Computes the word posteriors that the segments report.
    ps_get_prob(m_decoder);
    result.text = segmentRuns(ps_seg_iter(m_decoder), logmath, true);
    if (result.text.isEmpty() || alternativeCount <= 0)
        return result;

    QList<QStringList> seen{wordsOf(result.text)};
    // The N-best search walks the lattice; a bounded number of steps keeps long
    // utterances cheap even when many hypotheses share the same words.
    int steps = 0;
    ps_nbest_t *nbest = ps_nbest(m_decoder);
    while (nbest && result.alternatives.size() < alternativeCount && steps < alternativeCount * 4) {
        ++steps;
        QList<RecognizedRun> runs = segmentRuns(ps_nbest_seg(nbest), logmath, false);
        QStringList words = wordsOf(runs);
        if (!runs.isEmpty() && !seen.contains(words)) {
            seen.append(words);
            result.alternatives.append(std::move(runs));
        }
        nbest = ps_nbest_next(nbest);
    }
    if (nbest)
        ps_nbest_free(nbest);
    return result;
}

void PocketSphinxRecognizer::ensureWord(const QString &word)
{
    const QByteArray encoded = word.toUtf8();
    if (char *known = ps_lookup_word(m_spotter, encoded.constData())) {
        ckd_free(known);
        return;
    }
    // The spotter takes a word the language-model search knows with the
    // pronunciation it knows it by (its first, as the spotter hears only a
    // word's first).
    QByteArray encodedPhones;
    if (char *known = ps_lookup_word(m_decoder, encoded.constData())) {
        encodedPhones = known;
        ckd_free(known);
    } else {
        const QString phones = PocketSphinxText::pronunciation(word);
        if (phones.isEmpty())
            throw PlatformError(QLatin1String(errorDomain), 8, QStringLiteral("No pronunciation for: ") + word);
        encodedPhones = phones.toUtf8();
        // The language-model search learns a word new to it too, weighted
        // first: adding it to the dictionary alone would give it the least
        // likelihood there is.
        if (ngram_model_t *model = ps_get_lm(m_decoder, defaultSearch))
            ngram_model_add_word(model, encoded.constData(), learnedWordWeight);
        if (ps_add_word(m_decoder, encoded.constData(), encodedPhones.constData(), TRUE) < 0)
            throw PlatformError(QLatin1String(errorDomain), 9, QStringLiteral("Could not add word: ") + word);
    }
    if (ps_add_word(m_spotter, encoded.constData(), encodedPhones.constData(), FALSE) < 0)
        throw PlatformError(QLatin1String(errorDomain), 9, QStringLiteral("Could not add word: ") + word);
}

bool PocketSphinxRecognizer::addPronunciation(const QString &word, bool update)
{
    const QByteArray encoded = word.toUtf8();
    if (char *known = ps_lookup_word(m_decoder, encoded.constData())) {
        ckd_free(known);
        return false;
    }
    const QString phones = PocketSphinxText::pronunciation(word);
    if (phones.isEmpty())
        return false;
    const QByteArray encodedPhones = phones.toUtf8();
    // The spotter learns it when it is to spot it.
    if (ps_add_word(m_decoder, encoded.constData(), encodedPhones.constData(), update ? TRUE : FALSE) < 0)
        throw PlatformError(QLatin1String(errorDomain), 9, QStringLiteral("Could not add word: ") + word);
    return true;
}

void PocketSphinxRecognizer::learnPronunciations(const QStringList &words)
{
    std::lock_guard lock(m_mutex);
    QStringList missing;
    for (const QString &word : words) {
        const QString lowered = word.toLower();
        const QByteArray encoded = lowered.toUtf8();
        if (char *known = ps_lookup_word(m_decoder, encoded.constData())) {
            ckd_free(known);
            continue;
        }
        if (!PocketSphinxText::pronunciation(lowered).isEmpty() && !missing.contains(lowered))
            missing.append(lowered);
    }
    // The searches are rebuilt once, after the last word.
    for (qsizetype i = 0; i < missing.size(); ++i)
        addPronunciation(missing.at(i), i + 1 == missing.size());
}

int PocketSphinxRecognizer::promptModelsBuilt()
{
    std::lock_guard lock(m_mutex);
    return m_promptModelsBuilt;
}

QList<qint64> PocketSphinxRecognizer::promptModelGrowth()
{
    std::lock_guard lock(m_mutex);
    return m_promptModelGrowth;
}

qint64 PocketSphinxRecognizer::sharedPromptModelGrowth()
{
    std::lock_guard lock(m_mutex);
    return m_sharedPromptModelGrowth;
}

QByteArray PocketSphinxRecognizer::promptSearch(const QStringList &sentences)
{
    for (qsizetype i = 0; i < m_promptModels.size(); ++i) {
        if (m_promptModels.at(i).sentences == sentences) {
            m_promptModels.move(i, m_promptModels.size() - 1);
            return m_promptModels.last().search;
        }
    }
    QTemporaryDir scratch;
    const QString arpaPath = scratch.filePath(QStringLiteral("prompt.arpa"));
    {
        QFile file(arpaPath);
        if (!scratch.isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(PocketSphinxText::arpaModel(sentences)) < 0)
            throw PlatformError(QLatin1String(errorDomain), 13, QStringLiteral("Could not write the prompt model"));
    }
    cmd_ln_t *config = ps_get_config(m_decoder);
    // Each model holds a reference of its own to the decoder's log tables.
    ngram_model_t *prompt =
        ngram_model_read(config, QFile::encodeName(arpaPath).constData(), NGRAM_ARPA, ps_get_logmath(m_decoder));
    if (!prompt)
        throw PlatformError(QLatin1String(errorDomain), 14, QStringLiteral("Could not read the prompt model"));
    // The general model as the file holds it (the search's own has learned
    // words added): read once, and shared by every prompt model, which only
    // read it, one decoding at a time.
    if (!m_promptGeneralModel) {
        const qint64 allocatedBefore = allocatedBytes();
        m_promptGeneralModel = ngram_model_read(config, QFile::encodeName(m_languageModelPath).constData(), NGRAM_AUTO,
                                                ps_get_logmath(m_decoder));
        if (!m_promptGeneralModel) {
            ngram_model_free(prompt);
            throw PlatformError(QLatin1String(errorDomain), 14, QStringLiteral("Could not read the prompt model"));
        }
        m_sharedPromptModelGrowth = allocatedBytes() - allocatedBefore;
    }
    const qint64 allocatedBefore = allocatedBytes();
    ngram_model_t *models[] = {m_promptGeneralModel, prompt};
    const char *names[] = {"general", "prompt"};
    const float32 weights[] = {1.0f - promptModelWeight, promptModelWeight};
    // The set holds a reference of its own to both models from here on.
    ngram_model_t *set = ngram_model_set_init(config, models, const_cast<char **>(names), weights, 2);
    ngram_model_free(prompt);
    if (!set)
        throw PlatformError(QLatin1String(errorDomain), 14, QStringLiteral("Could not read the prompt model"));
    const QByteArray search = "prompt-" + QByteArray::number(++m_promptModelsBuilt);
    // A prompted search keeps the first pass's best path: the word lattice of an
    // interpolated model loses a whole utterance now and then.
    const bool bestPath = cmd_ln_boolean_r(config, "-bestpath");
    cmd_ln_set_boolean_r(config, "-bestpath", FALSE);
    const int added = ps_set_lm(m_decoder, search.constData(), set);
    cmd_ln_set_boolean_r(config, "-bestpath", bestPath);
    ngram_model_free(set);
    if (added < 0)
        throw PlatformError(QLatin1String(errorDomain), 14, QStringLiteral("Could not use the prompt model"));
    m_promptModels.append({sentences, search});
    m_promptModelGrowth.append(allocatedBytes() - allocatedBefore);
    if (m_promptModels.size() > promptModelsKept) {
        ps_unset_search(m_decoder, m_promptModels.first().search.constData());
        m_promptModels.removeFirst();
    }
    return search;
}

RecognizerResult PocketSphinxRecognizer::decodeWithPrompt(const QList<qint16> &samples, const QStringList &sentences)
{
    std::lock_guard lock(m_mutex);
    if (sentences.isEmpty())
        return decodeLocked(samples, 0);
    RecognizerResult result;
    result.isFinal = true;
    if (isDigitalSilence(samples))
        return result;
    // Every word of the prompt needs a pronunciation before its model is used.
    QStringList missing;
    for (const QString &sentence : sentences) {
        for (const QString &word : sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QByteArray encoded = word.toUtf8();
            if (char *known = ps_lookup_word(m_decoder, encoded.constData()))
                ckd_free(known);
            else if (!missing.contains(word) && !PocketSphinxText::pronunciation(word).isEmpty())
                missing.append(word);
        }
    }
    for (qsizetype i = 0; i < missing.size(); ++i)
        addPronunciation(missing.at(i), i + 1 == missing.size());

    const QByteArray search = promptSearch(sentences);
    if (ps_set_search(m_decoder, search.constData()) < 0)
        throw PlatformError(QLatin1String(errorDomain), 12, QStringLiteral("Prompted search is not available"));
    runUtterance(m_decoder, samples);
    result.text = segmentRuns(ps_seg_iter(m_decoder), ps_get_logmath(m_decoder), false);
    return result;
}

void PocketSphinxRecognizer::learnWords(const QStringList &words)
{
    std::lock_guard lock(m_mutex);
    for (const QString &word : words)
        ensureWord(word.toLower());
}

RecognizerResult PocketSphinxRecognizer::spotPhrases(const QList<qint16> &samples, const QStringList &phrases,
                                                     double threshold)
{
    RecognizerResult result;
    result.isFinal = true;
    if (isDigitalSilence(samples))
        return result;
    std::lock_guard lock(m_mutex);

    // The decoder's phrase for each phrase the caller gave.
    QHash<QString, QString> callerPhrase;
    QStringList keyLines;
    for (const QString &phrase : phrases) {
        QStringList words;
        for (const QString &word :
             phrase.toLower().split(QRegularExpression(QStringLiteral("[^\\w']+")), Qt::SkipEmptyParts))
            words.append(word);
        if (words.isEmpty())
            continue;
        for (const QString &word : words)
            ensureWord(word);
        const QString key = words.join(QLatin1Char(' '));
        if (callerPhrase.contains(key))
            continue;
        callerPhrase.insert(key, phrase.trimmed());
        keyLines.append(key + QStringLiteral(" /") + QString::number(threshold, 'g', 3) + QStringLiteral("/"));
    }
    if (keyLines.isEmpty())
        return result;

    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw PlatformError(QLatin1String(errorDomain), 10, QStringLiteral("Could not create the keyword list"));
    const QString keyFile = scratch.filePath(QStringLiteral("phrases.txt"));
    {
        QFile file(keyFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            throw PlatformError(QLatin1String(errorDomain), 10, QStringLiteral("Could not create the keyword list"));
        file.write((keyLines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    if (ps_set_kws(m_spotter, "phrases", QFile::encodeName(keyFile).constData()) < 0
        || ps_set_search(m_spotter, "phrases") < 0)
        throw PlatformError(QLatin1String(errorDomain), 11, QStringLiteral("Keyword search is not available"));
    runUtterance(m_spotter, samples);
    for (ps_seg_t *segment = ps_seg_iter(m_spotter); segment; segment = ps_seg_next(segment)) {
        // The spotter reports a phrase with the space its keyword line put
        // before the threshold.
        const QString key = QString::fromUtf8(ps_seg_word(segment)).trimmed();
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        RecognizedRun run;
        run.text = callerPhrase.value(key, key);
        run.timeRange = AudioTimeRange{double(startFrame) / framesPerSecond, double(endFrame + 1) / framesPerSecond};
        result.text.append(std::move(run));
    }
    std::stable_sort(result.text.begin(), result.text.end(), [](const RecognizedRun &a, const RecognizedRun &b) {
        return a.timeRange->start < b.timeRange->start;
    });
    return result;
}

std::optional<int> PocketSphinxRecognizer::wordId(const QString &word)
{
    std::lock_guard lock(m_mutex);
    const QByteArray encoded = word.toLower().toUtf8();
    // The dictionary is private to the decoder; its ids are reached through the
    // language model's vocabulary, which holds every decodable word.
    ngram_model_t *model = ps_get_lm(m_decoder, defaultSearch);
    if (!model)
        return std::nullopt;
    const int32 id = ngram_wid(model, encoded.constData());
    if (id < 0 || id == ngram_unknown_wid(model))
        return std::nullopt;
    return int(id);
}

QString PocketSphinxRecognizer::word(int id)
{
    std::lock_guard lock(m_mutex);
    ngram_model_t *model = ps_get_lm(m_decoder, defaultSearch);
    const char *text = model && id >= 0 ? ngram_word(model, id) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

int PocketSphinxRecognizer::vocabularySize()
{
    std::lock_guard lock(m_mutex);
    ngram_model_t *model = ps_get_lm(m_decoder, defaultSearch);
    return model ? wordCount(model) : 0;
}
