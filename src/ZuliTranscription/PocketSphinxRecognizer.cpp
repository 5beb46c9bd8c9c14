#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "ZuliTranscription/SteadyNoise.h"

#include "foundation/Errors.h"
#include "foundation/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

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
#include <limits>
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

// A decoder for the command grammar: the acoustic model and a dictionary that
// starts empty, with the library's voice-activity detection on, so that its
// segments begin and end where it hears speech begin and end.
ps_decoder_t *makeCommandDecoder(const QByteArray &acousticPath, const QByteArray &dictionaryPath)
{
    QList<QByteArray> arguments{"-hmm", acousticPath, "-dict", dictionaryPath, "-remove_silence",
                                "yes",  "-cmn",       "live"};
    QList<char *> argv{const_cast<char *>("quillmoor")};
    for (QByteArray &argument : arguments)
        argv.append(argument.data());
    cmd_ln_t *config = cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), TRUE);
    if (!config)
        throw PlatformError(QLatin1String(errorDomain), 2, QStringLiteral("Invalid speech recognizer configuration"));
    ps_decoder_t *decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder)
        throw PlatformError(QLatin1String(errorDomain), 3, QStringLiteral("Could not load the command decoder"));
    return decoder;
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

// ---- the command grammar ------------------------------------------------------

namespace {

// How people tell the agent where a clip goes, before the folder's name; the
// grammar also takes the name followed directly by the folder. A form the
// list lacks ("save this one to") is heard as the nearest one it holds and
// can take a folder with it, so the common forms with "one" are there too.
const QList<QByteArrayList> &commandPhrases()
{
    static const QList<QByteArrayList> phrases = [] {
        QList<QByteArrayList> split;
        for (const char *phrase :
             {"put this in",         "put this into",    "put it in",       "put this clip in", "file this under",
              "file this in",        "file it under",    "save this to",    "save this in",     "save it to",
              "move this to",        "move it to",       "send this to",    "add this to",      "this goes in",
              "this goes to",        "this one goes in", "it goes in",      "this one is for",  "this is for",
              "this belongs in",     "tag this as",      "put this one in", "save this one to", "move this one to",
              "file this one under", "this one goes to"})
            split.append(QByteArray(phrase).split(' '));
        return split;
    }();
    return phrases;
}

constexpr const char *commandGreetings[] = {"hey", "okay", "ok", "hi"};

// The phones of the acoustic model, each heard as a word of its own where a
// command is followed by other speech, or where a segment holds no command.
constexpr const char *garbagePhones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D", "DH", "EH", "ER", "EY",
                                         "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M", "N",  "NG", "OW", "OY",
                                         "P",  "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V", "W",  "Y",  "Z",  "ZH"};

// Probabilities of the grammar's paths. A segment is, at the same odds, a
// command, other sound or nothing; each phone of other sound costs as much as
// a word of a command's phrase roughly does, so a segment that merely opens
// with something like the name stays other sound.
constexpr double commandPathProbability = 0.5;
constexpr double garbagePathProbability = 0.5;
constexpr double emptyPathProbability = 0.5;
constexpr double garbagePhoneProbability = 0.05;
constexpr double optionalWordProbability = 0.5;
constexpr double namedOtherProbability = 0.5;

// Below this many decibels between speech and the noise under its pauses (a
// busy road, a strong wind), the grammar takes a second look at the clip with
// the noise taken out. Clips recorded in a quiet room measure 40 dB and more.
constexpr double noisyClipDb = 21.0;

// Dictionary words of the grammar: the folder's words carry the folder's
// number, so that the path tells which folder was heard even where two
// folders, or a folder and a phrase, share a word.
QByteArray folderWordEntry(int folder, const QString &word)
{
    return "f" + QByteArray::number(folder) + '_' + word.toUtf8();
}

QByteArray garbageEntry(const char *phone)
{
    return "ph_" + QByteArray(phone).toLower();
}

// Which folder a dictionary word of the grammar belongs to, or -1.
int folderOfEntry(const QByteArray &entry)
{
    if (!entry.startsWith('f'))
        return -1;
    const qsizetype underscore = entry.indexOf('_');
    if (underscore < 2)
        return -1;
    bool ok = false;
    const int folder = entry.mid(1, underscore - 1).toInt(&ok);
    return ok ? folder : -1;
}

// The words of a folder's name as the grammar hears them.
QStringList folderNameWords(const QString &folder)
{
    QStringList words;
    static const QRegularExpression pieces(QStringLiteral("[^\\w']+"), QRegularExpression::UseUnicodePropertiesOption);
    for (QString word : folder.toLower().split(pieces, Qt::SkipEmptyParts)) {
        while (word.startsWith(QLatin1Char('\'')))
            word.remove(0, 1);
        while (word.endsWith(QLatin1Char('\'')))
            word.chop(1);
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

// The name's reading with a glide before its first "oo" after a consonant,
// as some speakers say "Zuli" ("zyoo-lee", as in "resume"); empty where the
// reading has no such vowel.
QString glidedReading(const QString &pronunciation)
{
    QStringList phones = pronunciation.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    static const QStringList vowels{
        QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AH"), QStringLiteral("AO"), QStringLiteral("AW"),
        QStringLiteral("AY"), QStringLiteral("EH"), QStringLiteral("ER"), QStringLiteral("EY"), QStringLiteral("IH"),
        QStringLiteral("IY"), QStringLiteral("OW"), QStringLiteral("OY"), QStringLiteral("UH"), QStringLiteral("UW")};
    for (qsizetype i = 1; i < phones.size(); ++i) {
        const QString &before = phones.at(i - 1);
        if (phones.at(i) == QLatin1String("UW") && !vowels.contains(before) && before != QLatin1String("Y")) {
            phones.insert(i, QStringLiteral("Y"));
            return phones.join(QLatin1Char(' '));
        }
    }
    return {};
}

// The dictionary word of the name read with a glide.
QByteArray glideEntry(const QByteArray &name)
{
    return name + "_glide";
}

// The glided reading with its consonant and glide run together, as everyday
// names say them ("zyoo-lee" and "Julie"); empty where they do not merge.
QString affricateReading(const QString &glided)
{
    static const std::pair<QLatin1String, QLatin1String> merged[] = {{QLatin1String("Z Y"), QLatin1String("JH")},
                                                                     {QLatin1String("D Y"), QLatin1String("JH")},
                                                                     {QLatin1String("S Y"), QLatin1String("SH")},
                                                                     {QLatin1String("T Y"), QLatin1String("CH")}};
    const QStringList phones = glided.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < phones.size(); ++i) {
        for (const auto &[pair, one] : merged) {
            if (phones.at(i - 1) + QLatin1Char(' ') + phones.at(i) == pair) {
                QStringList joined = phones;
                joined.replace(i - 1, one);
                joined.removeAt(i);
                return joined.join(QLatin1Char(' '));
            }
        }
    }
    return {};
}

// The dictionary word of the name the glided reading sounds most like.
QByteArray rivalEntry(const QByteArray &name)
{
    return name + "_rival";
}

// Whether two commands heard by the grammar lie over one another.
bool commandsOverlap(const RecognizerResult &a, const RecognizerResult &b)
{
    return a.text.constFirst().timeRange->start < b.text.constLast().timeRange->end
        && b.text.constFirst().timeRange->start < a.text.constLast().timeRange->end;
}

// Commands in the order they were said.
void sortAsSaid(QList<RecognizerResult> &commands)
{
    std::stable_sort(commands.begin(), commands.end(), [](const RecognizerResult &a, const RecognizerResult &b) {
        return a.text.constFirst().timeRange->start < b.text.constFirst().timeRange->start;
    });
}

QString commandFolder(const RecognizerResult &command)
{
    return command.text.at(command.folderRun).text;
}

// Whether `look` holds a command over `command` with the same folder, or
// (`sameFolder` false) with another.
bool heardThere(const RecognizerResult &command, const QList<RecognizerResult> &look, bool sameFolder)
{
    return std::any_of(look.cbegin(), look.cend(), [&](const RecognizerResult &other) {
        return commandsOverlap(command, other) && (commandFolder(command) == commandFolder(other)) == sameFolder;
    });
}

// The clip with a faint brown noise under it, about `floorDb` below its
// loudest frames; the same noise for the same clip every time.
QList<qint16> withNoiseFloor(const QList<qint16> &samples, double floorDb)
{
    const QList<double> power = SteadyNoise::sortedFramePowers(samples);
    const qsizetype frames = power.size();
    if (frames == 0)
        return samples;
    const double loud = std::sqrt(power.at(qsizetype(double(frames - 1) * 0.99)));
    const double wanted = loud * std::pow(10.0, -floorDb / 20.0);
    if (wanted < 1.0)
        return samples;
    // Integrated white noise that leaks slowly back to zero, from a fixed seed.
    quint64 state = 0x9E3779B97F4A7C15ull;
    auto uniform = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53) * 2.0 - 1.0;
    };
    QList<double> noise(samples.size());
    double level = 0;
    double sum = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        level = 0.995 * level + uniform();
        noise[i] = level;
        sum += level * level;
    }
    const double scale = wanted / std::sqrt(sum / double(samples.size()) + 1e-12);
    QList<qint16> out(samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i)
        out[i] = qint16(std::clamp(std::lround(double(samples[i]) + noise[i] * scale), -32768l, 32767l));
    return out;
}

} // namespace

QStringList PocketSphinxRecognizer::pronunciationsOf(const QString &word)
{
    QStringList found;
    const QByteArray base = word.toUtf8();
    for (int variant = 1; variant <= 9; ++variant) {
        const QByteArray name = variant == 1 ? base : base + '(' + QByteArray::number(variant) + ')';
        char *phones = ps_lookup_word(m_decoder, name.constData());
        if (!phones) {
            if (variant == 1)
                continue;
            break;
        }
        found.append(QString::fromUtf8(phones));
        ckd_free(phones);
    }
    if (found.isEmpty()) {
        const QString made = PocketSphinxText::pronunciation(word);
        if (!made.isEmpty())
            found.append(made);
    }
    return found;
}

void PocketSphinxRecognizer::useCommandGrammar(const QStringList &folders)
{
    if (m_commandFolders && *m_commandFolders == folders)
        return;
    cmd_ln_t *config = ps_get_config(m_commander);
    logmath_t *logmath = ps_get_logmath(m_commander);
    const float languageWeight = cmd_ln_float32_r(config, "-lw");

    // Every word the grammar uses, with its pronunciations, in the command
    // decoder's dictionary first.
    auto addEntry = [this](const QByteArray &entry, const QStringList &pronunciations) {
        if (m_commandWords.contains(entry))
            return true;
        if (pronunciations.isEmpty())
            return false;
        for (qsizetype i = 0; i < pronunciations.size(); ++i) {
            const QByteArray name = i == 0 ? entry : entry + '(' + QByteArray::number(i + 1) + ')';
            if (ps_add_word(m_commander, name.constData(), pronunciations.at(i).toUtf8().constData(), FALSE) < 0) {
                if (i == 0)
                    return false;
                break;
            }
        }
        m_commandWords.insert(entry);
        return true;
    };
    auto addWord = [&](const QByteArray &word) {
        if (!addEntry(word, pronunciationsOf(QString::fromUtf8(word))))
            throw PlatformError(QLatin1String(errorDomain), 9, QStringLiteral("Could not add word: ") + word);
    };
    const QByteArray name = QByteArray(kAgentName).toLower();
    addWord(name);
    QByteArray glided;
    QByteArray rival;
    for (const QString &reading : pronunciationsOf(QString::fromUtf8(name))) {
        const QString withGlide = glidedReading(reading);
        if (!withGlide.isEmpty() && addEntry(glideEntry(name), {withGlide})) {
            glided = glideEntry(name);
            const QString merged = affricateReading(withGlide);
            if (!merged.isEmpty() && addEntry(rivalEntry(name), {merged}))
                rival = rivalEntry(name);
            break;
        }
    }
    for (const char *greeting : commandGreetings)
        addWord(greeting);
    for (const QByteArrayList &phrase : commandPhrases()) {
        for (const QByteArray &word : phrase)
            addWord(word);
    }
    for (const char *word : {"the", "folder", "please"})
        addWord(word);
    for (const char *phone : garbagePhones)
        addEntry(garbageEntry(phone), {QString::fromLatin1(phone)});
    // A folder is heard by its words in a row; one of which no pronunciation
    // can be made is left out.
    QList<std::pair<int, QList<QByteArray>>> spoken;
    for (qsizetype f = 0; f < folders.size(); ++f) {
        QList<QByteArray> entries;
        for (const QString &word : folderNameWords(folders.at(f))) {
            const QByteArray entry = folderWordEntry(int(f), word);
            if (!addEntry(entry, pronunciationsOf(word))) {
                entries.clear();
                break;
            }
            entries.append(entry);
        }
        if (!entries.isEmpty())
            spoken.append({int(f), entries});
    }

    // The grammar's states and arcs; word arcs name their dictionary word.
    struct Arc
    {
        int from;
        int to;
        double probability;
        QByteArray word; // empty: a null arc
    };
    QList<Arc> arcs;
    int states = 0;
    auto state = [&states] { return states++; };
    const int start = state();
    const int end = state();
    auto words = [&](int from, int to, const QList<QByteArray> &chain, double probability) {
        int at = from;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            const int next = i + 1 == chain.size() ? to : state();
            arcs.append({at, next, i == 0 ? probability : 1.0, chain.at(i)});
            at = next;
        }
    };
    auto garbageLoop = [&](int from, double probability) {
        const int loop = state();
        arcs.append({from, loop, probability, {}});
        for (const char *phone : garbagePhones)
            arcs.append({loop, loop, garbagePhoneProbability, garbageEntry(phone)});
        arcs.append({loop, end, 1.0, {}});
    };
    // Nothing, or sound alone.
    arcs.append({start, end, emptyPathProbability, {}});
    {
        const int other = state();
        arcs.append({start, other, garbagePathProbability, {}});
        garbageLoop(other, 1.0);
    }
    if (!spoken.isEmpty()) {
        const int greeted = state();
        const int named = state();
        const int phrased = state();
        const int articled = state();
        const int foldered = state();
        const int suffixed = state();
        const int commanded = state();
        const int opened = state();
        arcs.append({start, opened, commandPathProbability, {}});
        arcs.append({opened, greeted, optionalWordProbability, {}});
        for (const char *greeting : commandGreetings)
            arcs.append({opened, greeted, optionalWordProbability / std::size(commandGreetings), greeting});
        arcs.append({greeted, named, 1.0, name});
        // The name followed by words that are no command of the grammar:
        // a sentence to the agent, heard as sound, so that no folder is
        // forced onto it.
        garbageLoop(named, namedOtherProbability);
        // The name directly before the folder takes no "the": on its own the
        // article soaks up the end of a phrase the grammar lacks ("this goes
        // with the ... ones"), and the folder is then fitted to the words
        // after it.
        const double phraseProbability = 1.0 / double(commandPhrases().size() + 1);
        arcs.append({named, articled, phraseProbability, {}});
        for (const QByteArrayList &phrase : commandPhrases())
            words(named, phrased, phrase, phraseProbability);
        arcs.append({phrased, articled, optionalWordProbability, {}});
        arcs.append({phrased, articled, optionalWordProbability, "the"});
        const double folderProbability = 1.0 / double(spoken.size());
        for (const auto &[folder, chain] : spoken)
            words(articled, foldered, chain, folderProbability);
        arcs.append({foldered, suffixed, optionalWordProbability, {}});
        arcs.append({foldered, suffixed, optionalWordProbability, "folder"});
        arcs.append({suffixed, commanded, optionalWordProbability, {}});
        arcs.append({suffixed, commanded, optionalWordProbability, "please"});
        arcs.append({commanded, end, 1.0, {}});
        garbageLoop(commanded, 1.0);
    }

    // Where the name is heard with a glide, the name it then sounds like, and
    // whatever follows, at the odds of a command: speech to a "Julie" is no
    // command to the agent.
    const int grammarStates = states;
    QList<Arc> rivalArcs;
    if (!rival.isEmpty()) {
        const int rivalled = state();
        const int loop = state();
        rivalArcs.append({start, rivalled, commandPathProbability, rival});
        rivalArcs.append({rivalled, end, 1.0, {}});
        rivalArcs.append({rivalled, loop, 1.0, {}});
        for (const char *phone : garbagePhones)
            rivalArcs.append({loop, loop, garbagePhoneProbability, garbageEntry(phone)});
        rivalArcs.append({loop, end, 1.0, {}});
    }

    // The grammar as a search of the command decoder; the arcs that hear the
    // name hear `nameWord` instead.
    auto addSearch = [&](const QByteArray &search, const QByteArray &nameWord) {
        const bool withRival = nameWord != name;
        fsg_model_t *grammar =
            fsg_model_init(search.constData(), logmath, languageWeight, withRival ? states : grammarStates);
        if (!grammar)
            throw PlatformError(QLatin1String(errorDomain), 16, QStringLiteral("Could not build the command grammar"));
        grammar->start_state = start;
        grammar->final_state = end;
        QList<Arc> all = arcs;
        if (withRival)
            all += rivalArcs;
        for (const Arc &arc : std::as_const(all)) {
            const int32 score = int32(logmath_log(logmath, arc.probability) * languageWeight);
            const QByteArray &word = arc.word == name ? nameWord : arc.word;
            if (word.isEmpty())
                fsg_model_null_trans_add(grammar, arc.from, arc.to, score);
            else
                fsg_model_trans_add(grammar, arc.from, arc.to, score, fsg_model_word_add(grammar, word.constData()));
        }
        // The search holds a reference of its own.
        const int added = ps_set_fsg(m_commander, search.constData(), grammar);
        fsg_model_free(grammar);
        if (added < 0)
            throw PlatformError(QLatin1String(errorDomain), 16, QStringLiteral("Could not use the command grammar"));
    };
    const QByteArray number = QByteArray::number(++m_commandGrammarsBuilt);
    const QByteArray search = "commands-" + number;
    addSearch(search, name);
    const QByteArray glideSearch = glided.isEmpty() ? QByteArray() : "commands-glide-" + number;
    if (!glideSearch.isEmpty())
        addSearch(glideSearch, glided);
    if (ps_set_search(m_commander, search.constData()) < 0)
        throw PlatformError(QLatin1String(errorDomain), 16, QStringLiteral("Could not use the command grammar"));
    for (const QByteArray &old : {m_commandSearch, m_glideSearch}) {
        if (!old.isEmpty())
            ps_unset_search(m_commander, old.constData());
    }
    m_glideSearch = glideSearch;
    m_commandSearch = search;
    m_commandFolders = folders;
}

// Sets the command decoder's running normalisation to the average of the
// features of `input`'s speech, as its own front end computes them, in place
// of the state it starts each clip from. A front end of its own does the
// computing, so the decoder's stream is left as it was.
void PocketSphinxRecognizer::primeCommandNormalisation(const QList<qint16> &input)
{
    static_assert(std::is_same_v<mfcc_t, float>, "the decoder's features are floats");
    feat_t *features = ps_get_feat(m_commander);
    fe_t *frontEnd = m_commandFrontEnd;
    const int length = fe_get_output_size(frontEnd);
    if (!features || !features->cmn_struct || features->cmn_struct->veclen != length)
        return;
    constexpr int32 block = 256;
    std::vector<mfcc_t> cepstra(size_t(block) * size_t(length));
    std::vector<mfcc_t *> rows(block);
    for (int32 i = 0; i < block; ++i)
        rows[size_t(i)] = cepstra.data() + size_t(i) * size_t(length);
    std::vector<double> sum(size_t(length), 0.0);
    qint64 frames = 0;
    auto add = [&](int32 count) {
        for (int32 i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j)
                sum[size_t(j)] += rows[size_t(i)][j];
        }
        frames += count;
    };
    fe_start_stream(frontEnd);
    if (fe_start_utt(frontEnd) < 0)
        return;
    const int16 *samples = input.constData();
    size_t remaining = size_t(input.size());
    while (remaining > 0) {
        int32 count = block;
        int32 first = 0;
        if (fe_process_frames(frontEnd, &samples, &remaining, rows.data(), &count, &first) < 0)
            return;
        add(count);
    }
    int32 last = 0;
    fe_end_utt(frontEnd, rows[0], &last);
    add(last);
    if (frames == 0)
        return;
    // Weighed as a full window of frames, so that later segments move it as
    // they would the running estimate.
    cmn_t *cmn = features->cmn_struct;
    const int32 weight = int32(std::min<qint64>(frames, CMN_WIN));
    for (int j = 0; j < length; ++j) {
        cmn->cmn_mean[j] = mfcc_t(sum[size_t(j)] / double(frames));
        cmn->sum[j] = cmn->cmn_mean[j] * mfcc_t(weight);
    }
    cmn->nframe = weight;
}

QList<RecognizerResult> PocketSphinxRecognizer::detectCommands(const QList<qint16> &samples, const QStringList &folders)
{
    if (isDigitalSilence(samples) || folders.isEmpty())
        return {};
    std::lock_guard lock(m_mutex);
    if (!m_commander) {
        // Made at the first command search: a recognizer that never hears
        // commands never holds it.
        QTemporaryDir scratch;
        const QString noWords = scratch.filePath(QStringLiteral("commands.dict"));
        QFile emptyDictionary(noWords);
        if (!scratch.isValid() || !emptyDictionary.open(QIODevice::WriteOnly))
            throw PlatformError(QLatin1String(errorDomain), 2,
                                QStringLiteral("Could not create the command dictionary"));
        emptyDictionary.close();
        const qint64 allocatedBefore = allocatedBytes();
        ps_decoder_s *commander =
            makeCommandDecoder(QFile::encodeName(m_acousticModelPath), QFile::encodeName(noWords));
        fe_t *frontEnd = fe_init_auto_r(ps_get_config(commander));
        if (!frontEnd) {
            ps_free(commander);
            throw PlatformError(QLatin1String(errorDomain), 3, QStringLiteral("Could not load the command decoder"));
        }
        m_commander = commander;
        m_commandFrontEnd = frontEnd;
        m_commanderNormalisation = normalisationOf(m_commander);
        m_commandDecoderGrowth = allocatedBytes() - allocatedBefore;
    }
    useCommandGrammar(folders);
    if (ps_set_search(m_commander, m_commandSearch.constData()) < 0)
        throw PlatformError(QLatin1String(errorDomain), 16, QStringLiteral("Could not use the command grammar"));
    CommandAudio audio{samples, withNoiseFloor(samples, commandNoiseFloorDb), std::nullopt, {}};
    QList<RecognizerResult> heard = hearCommands(audio, folders);
    if (heard.isEmpty() && !m_glideSearch.isEmpty()) {
        heard = hearGlidedCommands(audio, folders);
        if (ps_set_search(m_commander, m_commandSearch.constData()) < 0)
            throw PlatformError(QLatin1String(errorDomain), 16, QStringLiteral("Could not use the command grammar"));
    }
    const QList<RecognizerResult> opening = commandsOpeningLoudStretches(audio, folders, heard);
    if (opening.isEmpty())
        return heard;
    heard += opening;
    sortAsSaid(heard);
    return heard;
}

// Another voice behind the speaker fills the pauses between the speaker's
// sentences, and the decoder's segment runs on from one sentence into the
// next: a command inside it does not open a segment, and goes unheard. Where
// a loud stretch (a sentence of the nearer voice) begins inside one of the
// first look's segments, the clip is heard once more with a segment cut just
// before each such stretch. A command opening one of these segments counts
// where the look normalised from the clip's own average, cut alike, hears it
// there with the same folder: the cuts make near-misses of the name open
// segments too.
QList<RecognizerResult> PocketSphinxRecognizer::commandsOpeningLoudStretches(CommandAudio &audio,
                                                                             const QStringList &folders,
                                                                             const QList<RecognizerResult> &heard)
{
    // How far a segment may begin from the stretch it opens, how long before
    // a stretch the cut falls, and how far from the cut a command may begin.
    constexpr double segmentTolerance = 0.5;
    constexpr double cutLead = 0.2;
    constexpr double commandTolerance = 0.6;
    const QList<double> stretches = SteadyNoise::loudStretchStarts(audio.samples);
    QList<double> cuts;
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        const double start = stretches.at(i);
        // A stretch opens a segment where it is the first to begin in it.
        const double previous = i > 0 ? stretches.at(i - 1) : -std::numeric_limits<double>::infinity();
        auto opensSegment = [&](double segmentStart) {
            return segmentStart < start + segmentTolerance && segmentStart > previous + segmentTolerance;
        };
        auto covers = [start](const RecognizerResult &command) {
            return start > command.text.constFirst().timeRange->start - segmentTolerance
                && start < command.text.constLast().timeRange->end;
        };
        if (std::none_of(audio.segmentStarts.cbegin(), audio.segmentStarts.cend(), opensSegment)
            && std::none_of(heard.cbegin(), heard.cend(), covers))
            cuts.append(std::max(0.0, start - cutLead));
    }
    if (cuts.isEmpty())
        return {};
    const QList<RecognizerResult> cutLook = decodeCommands(audio.floored, folders, false, nullptr, cuts);
    if (cutLook.isEmpty())
        return {};
    const QList<RecognizerResult> primedCutLook = decodeCommands(audio.floored, folders, true, nullptr, cuts);
    QList<RecognizerResult> opening;
    for (const RecognizerResult &command : cutLook) {
        const double start = command.text.constFirst().timeRange->start;
        const bool opensCut = std::any_of(cuts.cbegin(), cuts.cend(),
                                          [start](double cut) { return std::abs(start - cut) < commandTolerance; });
        if (opensCut && heardThere(command, primedCutLook, true) && !heardThere(command, primedCutLook, false))
            opening.append(command);
    }
    return opening;
}

// Some speakers say the name with a glide before its vowel, and the plain
// reading then loses to other sound: espeak-ng's voices all do. A clip where
// the grammar heard no command is heard once more with that reading. The
// glide fits more of other speech too, so what this look hears counts only
// where another look (normalised from the clip's own average, or with its
// steady noise taken out) hears the same folder there, and none hears another.
// Where this look hears nothing, the two looks normalised from the clip's own
// average may, as with the plain reading.
QList<RecognizerResult> PocketSphinxRecognizer::hearGlidedCommands(CommandAudio &audio, const QStringList &folders)
{
    if (ps_set_search(m_commander, m_glideSearch.constData()) < 0)
        throw PlatformError(QLatin1String(errorDomain), 16, QStringLiteral("Could not use the command grammar"));
    const QList<RecognizerResult> heard = decodeCommands(audio.floored, folders, false);
    if (heard.isEmpty())
        return commandsBothPrimedLooksHear(audio, folders);
    QList<QList<RecognizerResult>> looks{decodeCommands(audio.floored, folders, true)};
    if (const QList<qint16> &flooredCleaned = audio.cleaned(); !flooredCleaned.isEmpty()) {
        looks.append(decodeCommands(flooredCleaned, folders, false));
        looks.append(decodeCommands(flooredCleaned, folders, true));
    }
    auto heardInALook = [&looks](const RecognizerResult &command, bool sameFolder) {
        return std::any_of(looks.cbegin(), looks.cend(),
                           [&](const QList<RecognizerResult> &look) { return heardThere(command, look, sameFolder); });
    };
    QList<RecognizerResult> confirmed;
    for (const RecognizerResult &command : heard) {
        if (heardInALook(command, true) && !heardInALook(command, false))
            confirmed.append(command);
    }
    return confirmed;
}

const QList<qint16> &PocketSphinxRecognizer::CommandAudio::cleaned()
{
    if (!flooredCleaned) {
        const QList<qint16> withoutNoise = SteadyNoise::withoutSteadyNoise(samples);
        flooredCleaned = withoutNoise.isEmpty() ? QList<qint16>() : withNoiseFloor(withoutNoise, commandNoiseFloorDb);
    }
    return *flooredCleaned;
}

QList<RecognizerResult> PocketSphinxRecognizer::hearCommands(CommandAudio &audio, const QStringList &folders)
{
    const QList<qint16> &floored = audio.floored;
    QList<RecognizerResult> commands = decodeCommands(floored, folders, false, &audio.segmentStarts);
    if (SteadyNoise::speechToNoiseDb(audio.samples) >= noisyClipDb) {
        // A quiet clip is heard once; where that look heard no command, the
        // looks normalised from the clip's own average may (a command at the
        // clip's very start is heard through the decoder's starting state).
        if (commands.isEmpty())
            commands = commandsBothPrimedLooksHear(audio, folders);
        return commands;
    }
    // A second look at a noisy clip, with the noise taken out. Where the two
    // looks hear a command at the same place, they must agree on its folder,
    // or neither counts; a command heard in one look only counts.
    const QList<qint16> &flooredCleaned = audio.cleaned();
    if (flooredCleaned.isEmpty())
        return commands;
    const QList<RecognizerResult> cleanedCommands = decodeCommands(flooredCleaned, folders, false);
    QList<RecognizerResult> merged;
    for (const RecognizerResult &command : std::as_const(commands)) {
        if (!heardThere(command, cleanedCommands, false))
            merged.append(command);
    }
    for (RecognizerResult command : cleanedCommands) {
        const bool seen = std::any_of(commands.cbegin(), commands.cend(),
                                      [&](const auto &other) { return commandsOverlap(command, other); });
        if (!seen) {
            command.heardThroughNoise = true;
            merged.append(std::move(command));
        }
    }
    // Noise this strong moves the clip's average spectrum far from where the
    // decoder's running normalisation starts, and a command early in the clip
    // is heard through that start. Both looks are taken once more, normalised
    // from the start by the clip's own average. Where neither plain look heard
    // anything, a command that both of these looks hear, with one folder,
    // counts: one of them alone hears commands in noise that holds none.
    auto heardPlainly = [&](const RecognizerResult &command) {
        auto overlaps = [&](const RecognizerResult &other) { return commandsOverlap(command, other); };
        return std::any_of(commands.cbegin(), commands.cend(), overlaps)
            || std::any_of(cleanedCommands.cbegin(), cleanedCommands.cend(), overlaps);
    };
    for (const RecognizerResult &command : commandsBothPrimedLooksHear(audio, folders)) {
        if (!heardPlainly(command))
            merged.append(command);
    }
    sortAsSaid(merged);
    return merged;
}

// The commands that both looks normalised from the clip's own average hear,
// each with one folder: the look at the clip and the look with its steady
// noise taken out. Either alone hears commands in speech that holds none.
QList<RecognizerResult> PocketSphinxRecognizer::commandsBothPrimedLooksHear(CommandAudio &audio,
                                                                            const QStringList &folders)
{
    const QList<RecognizerResult> primed = decodeCommands(audio.floored, folders, true);
    if (primed.isEmpty())
        return {};
    const QList<qint16> &flooredCleaned = audio.cleaned();
    if (flooredCleaned.isEmpty())
        return {};
    const QList<RecognizerResult> primedCleaned = decodeCommands(flooredCleaned, folders, true);
    QList<RecognizerResult> agreed;
    for (const RecognizerResult &command : primed) {
        if (heardThere(command, primedCleaned, true))
            agreed.append(command);
    }
    return agreed;
}

QList<RecognizerResult> PocketSphinxRecognizer::decodeCommands(const QList<qint16> &input, const QStringList &folders,
                                                               bool primed, QList<double> *segmentStarts,
                                                               const QList<double> &cuts)
{
    QList<RecognizerResult> commands;
    const QByteArray name = QByteArray(kAgentName).toLower();
    // The words of the best path through the segment so far, with their frames.
    // At the end of a segment the decoder gives a path only where its last
    // word leads to the grammar's end; a pause heard after the folder, before
    // the words that may close a command, leads nowhere and leaves no path.
    // The best path at the segment's last frame, taken before it ends, stands
    // in for it then.
    struct PathWord
    {
        QByteArray word;
        int startFrame;
        int endFrame;
    };
    auto bestPath = [this] {
        QList<PathWord> path;
        for (ps_seg_t *segment = ps_seg_iter(m_commander); segment; segment = ps_seg_next(segment)) {
            PathWord word{ps_seg_word(segment), 0, 0};
            ps_seg_frames(segment, &word.startFrame, &word.endFrame);
            path.append(std::move(word));
        }
        return path;
    };
    // The words of the segment just ended, when its best path is a command.
    auto collect = [&](qsizetype endSample, const QList<PathWord> &path) {
        // The segment's frames run on from those of the segments before it
        // in the stream: its first frame is where its best path begins.
        // They are the clip's last frames before the segment ended, with no
        // gap (a pause inside a segment is kept).
        if (path.isEmpty())
            return;
        const int frames = ps_get_n_frames(m_commander);
        const int firstFrame = path.constFirst().startFrame;
        const double offset = std::max(0.0, double(endSample) / 16000.0 - double(frames) / double(framesPerSecond))
            - double(firstFrame) / double(framesPerSecond);
        RecognizerResult command;
        bool named = false;
        for (const PathWord &heard : path) {
            const QString shown = PocketSphinxText::displayWord(QString::fromUtf8(heard.word));
            const QByteArray entry = shown.toUtf8();
            // Fillers, the grammar's null arcs, and sound after the command.
            if (shown.isEmpty() || shown == QLatin1String("(NULL)") || entry.startsWith("ph_"))
                continue;
            const AudioTimeRange range{offset + double(heard.startFrame) / framesPerSecond,
                                       offset + double(heard.endFrame + 1) / framesPerSecond};
            // A path holds one folder at most: its words make one run.
            const int folder = folderOfEntry(entry);
            if (folder >= 0 && folder < folders.size()) {
                if (command.folderRun < 0) {
                    command.folderRun = command.text.size();
                    command.text.append({folders.at(folder), range, std::nullopt});
                } else {
                    command.text[command.folderRun].timeRange->end = range.end;
                }
                continue;
            }
            const bool isName = entry == name || entry == glideEntry(name);
            named = named || isName;
            command.text.append({isName ? QString::fromLatin1(kAgentName) : shown, range, std::nullopt});
        }
        if (named && command.folderRun >= 0)
            commands.append(std::move(command));
    };
    // Ends the segment at `endSample` and keeps its command, if any.
    auto endSegment = [&](qsizetype endSample) {
        const QList<PathWord> partial = bestPath();
        if (ps_end_utt(m_commander) < 0)
            throw PlatformError(QLatin1String(errorDomain), 6, QStringLiteral("Could not finish decoding"));
        const QList<PathWord> path = bestPath();
        collect(endSample, path.isEmpty() ? partial : path);
    };

    // One continuous pass over the clip, from the state as loaded: the
    // decoder's noise estimate and normalisation carry from one segment to
    // the next within the clip, never from one clip to another.
    restoreNormalisation(m_commander, m_commanderNormalisation);
    if (primed)
        primeCommandNormalisation(input);
    if (ps_start_stream(m_commander) < 0 || ps_start_utt(m_commander) < 0)
        throw PlatformError(QLatin1String(errorDomain), 4, QStringLiteral("Could not start decoding"));
    constexpr qsizetype chunk = 640;
    bool inSpeech = false;
    qsizetype nextCut = 0;
    for (qsizetype position = 0, length = 0; position < input.size(); position += length) {
        length = std::min(chunk, input.size() - position);
        // A chunk ends at the next cut it would cross.
        while (nextCut < cuts.size() && qsizetype(cuts.at(nextCut) * 16000.0) <= position)
            ++nextCut;
        const qsizetype cut = nextCut < cuts.size() ? qsizetype(cuts.at(nextCut) * 16000.0) : -1;
        if (cut > position && cut < position + length)
            length = cut - position;
        // Work no longer wanted stops at once, also inside a long segment.
        if (m_interrupted && m_interrupted->load()) {
            ps_end_utt(m_commander);
            throw PlatformError(QLatin1String(errorDomain), 15, QStringLiteral("Decoding was interrupted"));
        }
        if (ps_process_raw(m_commander, input.constData() + position, size_t(length), FALSE, FALSE) < 0) {
            ps_end_utt(m_commander);
            throw PlatformError(QLatin1String(errorDomain), 5, QStringLiteral("Decoding failed"));
        }
        const bool speech = ps_get_in_speech(m_commander) != 0;
        if (!inSpeech && speech && segmentStarts)
            segmentStarts->append(double(position) / 16000.0);
        if ((inSpeech && !speech) || (speech && position + length == cut)) {
            endSegment(position + length);
            if (ps_start_utt(m_commander) < 0)
                throw PlatformError(QLatin1String(errorDomain), 4, QStringLiteral("Could not start decoding"));
        }
        inSpeech = speech;
    }
    if (inSpeech)
        endSegment(input.size());
    else if (ps_end_utt(m_commander) < 0)
        throw PlatformError(QLatin1String(errorDomain), 6, QStringLiteral("Could not finish decoding"));
    return commands;
}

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
    recognizer->m_acousticModelPath = acoustic;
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
    if (m_commander)
        ps_free(m_commander);
    if (m_commandFrontEnd)
        fe_free(m_commandFrontEnd);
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

qint64 PocketSphinxRecognizer::commandDecoderGrowth()
{
    std::lock_guard lock(m_mutex);
    return m_commandDecoderGrowth;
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

QList<RecognizerResult> PocketSphinxRecognizer::spotPhrases(const QList<qint16> &samples, const QStringList &phrases,
                                                            const QList<double> &thresholds)
{
    QList<RecognizerResult> results(thresholds.size());
    for (RecognizerResult &result : results)
        result.isFinal = true;
    if (isDigitalSilence(samples) || thresholds.isEmpty())
        return results;
    std::lock_guard lock(m_mutex);

    // The decoder's phrase for each phrase the caller gave.
    QHash<QString, QString> callerPhrase;
    QStringList keys;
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
        keys.append(key);
    }
    if (keys.isEmpty())
        return results;

    // One keyword line per phrase and threshold. The spotter reports a phrase
    // as its line's text before the threshold, spaces included, and tells
    // the lines of one phrase apart by that text alone: the line for the
    // n-th threshold puts n spaces before it.
    QStringList keyLines;
    for (qsizetype t = 0; t < thresholds.size(); ++t) {
        for (const QString &key : std::as_const(keys))
            keyLines.append(key + QString(t + 1, QLatin1Char(' ')) + QLatin1Char('/')
                            + QString::number(thresholds.at(t), 'g', 3) + QLatin1Char('/'));
    }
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
        const QString line = QString::fromUtf8(ps_seg_word(segment));
        const QString key = line.trimmed();
        qsizetype spaces = 0;
        while (spaces < line.size() && line.at(line.size() - 1 - spaces) == QLatin1Char(' '))
            ++spaces;
        if (spaces < 1 || spaces > thresholds.size())
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        RecognizedRun run;
        run.text = callerPhrase.value(key, key);
        run.timeRange = AudioTimeRange{double(startFrame) / framesPerSecond, double(endFrame + 1) / framesPerSecond};
        results[spaces - 1].text.append(std::move(run));
    }
    for (RecognizerResult &result : results) {
        std::stable_sort(result.text.begin(), result.text.end(), [](const RecognizedRun &a, const RecognizedRun &b) {
            return a.timeRange->start < b.timeRange->start;
        });
    }
    return results;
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
