#pragma once

// One loaded PocketSphinx decoder (acoustic model, pronunciation dictionary and
// language model of a model folder). Loading takes about half a second and
// 100 MB (the language-model search and its model about 75 MB of it, the
// dictionary about 20 MB), and each prompt model kept adds about 45 MB (the
// general model they share, read on the first, about 33 MB more). None of it
// can be shared with another recognizer: the library loads every model anew
// for each decoder, and a language model keeps scoring state of its own, so
// two decoders working at once cannot use one. Every operation blocks and is
// serialised on the recognizer: run them off the GUI thread.

#include "ZuliTranscription/SpeechEngines.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct ps_decoder_s;
struct fe_s;
struct ngram_model_s;

class PocketSphinxRecognizer
{
public:
    // Files a model folder holds.
    static constexpr char acousticModelFolder[] = "en-us";
    static constexpr char languageModelFile[] = "en-us.lm.bin";
    static constexpr char dictionaryFile[] = "cmudict-en-us.dict";
    // Keyword-spotting threshold of every phrase: lower finds more, and more
    // falsely. Measured on generated commands in five voices: at 1e-20 a third
    // of the spots were false ("finally", "really", "late again"), at 1e-10 one
    // in forty, at 1e-5 none. The language-model search, which knows the
    // agent's name, finds most names; the spotter adds the sure ones.
    static constexpr double keywordThreshold = 1e-5;
    // Threshold of a second, looser search whose spots count only when a
    // decoding of the speech around them, prompted with the phrase, says the
    // phrase there too. Measured on the voice-note benchmark's clips of three
    // synthesizers: at 1e-25 the spotter finds the name in three commands of
    // four and says it falsely about once a clip; the prompted decoding keeps
    // two thirds of the true spots and none of 44 false ones.
    static constexpr double looseKeywordThreshold = 1e-25;
    // Weight of a learned word in the language model, relative to a word of
    // uniform likelihood: high enough that the search says the agent's name
    // where it is spoken instead of a common word that sounds alike. Measured
    // on generated commands in five voices: the name in three commands of four
    // at 1e6, in one of eight at 1, with no false hit in either case.
    static constexpr float learnedWordWeight = 1e6f;
    // Feature frames per second (the decoder's default frame rate).
    static constexpr int framesPerSecond = 100;
    // Share of a prompt's own model in the language model of a prompted
    // decoding; the general model has the rest. The decoder weighs language
    // scores raised to its language weight, so even a small share lets the
    // prompt's word sequences win where the sound allows them.
    static constexpr float promptModelWeight = 0.5f;
    // Prompt models kept at once: a batch uses one per kind of prompt (the
    // terms of its notes, the agent's name in its two uses, the transcript's
    // regions), so none is built twice in a batch.
    static constexpr int promptModelsKept = 4;
    // Level of the faint noise laid under a clip before the command grammar
    // hears it, below the clip's loudest frames. Clean synthetic speech is
    // otherwise rejected by the grammar more often than noisy speech: on
    // generated commands 5 of 12 clean ones were heard without it, 9 with it.
    static constexpr double commandNoiseFloorDb = 20.0;

    // Loads the model folder's files. Throws PlatformError (domain "PocketSphinx")
    // when a file is missing or the decoder cannot be created.
    static std::shared_ptr<PocketSphinxRecognizer> load(const QString &modelFolder);
    ~PocketSphinxRecognizer();
    PocketSphinxRecognizer(const PocketSphinxRecognizer &) = delete;
    PocketSphinxRecognizer &operator=(const PocketSphinxRecognizer &) = delete;

    QString modelFolder() const { return m_modelFolder; }

    // Starts the audio of another clip: the front end's noise estimate, which
    // runs on from one utterance to the next within a clip (each stretch of a
    // clip is heard with what the clip's earlier stretches taught it), starts
    // afresh on both searches, so that no clip is heard with another's noise.
    void startClip();

    // A flag that, while set, makes every decoding end before its next
    // utterance with PlatformError (domain "PocketSphinx", 15): work that is
    // no longer wanted stops at once instead of decoding the rest of a clip.
    void setInterruptFlag(std::shared_ptr<const std::atomic<bool>> flag);

    // Language-model decoding of 16 kHz mono samples as one utterance: the best
    // hypothesis as timed words with their posterior probability, and up to
    // `alternativeCount` further hypotheses of the N-best list (timed words, no
    // confidence). Filler and noise words are left out; pronunciation variants
    // are reported as their base word.
    RecognizerResult decode(const QList<qint16> &samples, int alternativeCount);
    // Keyword spotting: one timed run per place where one of the phrases is
    // heard, in time order, carrying the phrase as given. The spotter knows
    // only the words it was given to spot, each with the dictionary's
    // pronunciation; words the dictionary lacks are added with a pronunciation
    // made from their spelling, to the dictionary and to the language model,
    // so later decoding can say them too.
    RecognizerResult spotPhrases(const QList<qint16> &samples, const QStringList &phrases,
                                 double threshold = keywordThreshold)
    {
        return spotPhrases(samples, phrases, QList<double>{threshold}).constFirst();
    }
    // The same spotting at several thresholds, one result for each in their
    // order, from one pass over the samples: the phrases' models and the
    // sound they are weighed against are the same at every threshold, so
    // only the spots reported differ.
    QList<RecognizerResult> spotPhrases(const QList<qint16> &samples, const QStringList &phrases,
                                        const QList<double> &thresholds);

    // Commands to the agent, heard by a grammar of command forms in each
    // speech segment of the clip (the decoder's own voice-activity edges, in
    // one continuous pass over the clip): an optional greeting, the agent's
    // name, an optional phrase ("put this in", "file this under", ...), an
    // optional "the", one of `folders` (a name of several words as a chain),
    // an optional "folder" and "please". Any sound may follow a command, and a
    // segment may hold sound alone or nothing at all: a segment is a command
    // only where its best path runs through the name and a folder. One result
    // per command, in time order: its words as timed runs in clip time, the
    // folder as one run holding the folder's name as given (folderRun).
    // Folder words the dictionary lacks are heard by pronunciations made as
    // for learned words; a folder none can be made for is left out.
    QList<RecognizerResult> detectCommands(const QList<qint16> &samples, const QStringList &folders);

    // Adds words the dictionary lacks (with a pronunciation made from their
    // spelling), at learnedWordWeight, to the language model, and makes every
    // word known to the keyword spotter.
    void learnWords(const QStringList &words);
    // Gives words the dictionary lacks a pronunciation made from their
    // spelling, without raising them in the general language model: a prompt
    // model says where they are likely. Words without letters are skipped.
    void learnPronunciations(const QStringList &words);

    // Decodes as decode() does (no alternatives), with the general language
    // model interpolated with a small trigram model of `sentences` (lower-case
    // words separated by blanks). The model of a set of sentences is built
    // once, on its first use, and kept (promptModelsKept at most).
    RecognizerResult decodeWithPrompt(const QList<qint16> &samples, const QStringList &sentences);
    // Prompt models built so far.
    int promptModelsBuilt();
    // How many bytes the process allocated while each of them was built, in
    // the order they were built; and while the general model they all share
    // was read (0 before the first).
    QList<qint64> promptModelGrowth();
    qint64 sharedPromptModelGrowth();
    // How many bytes the process allocated while the decoders were made.
    qint64 loadGrowth() const { return m_loadGrowth; }
    // How many bytes the process allocated while the command decoder was
    // made, at the first detectCommands (0 before).
    qint64 commandDecoderGrowth();

    // The dictionary's id of a word (any letter case), or none for an unknown word.
    std::optional<int> wordId(const QString &word);
    // Number of words in the dictionary: word ids lie below it.
    int vocabularySize();
    // The word of a dictionary id (as the dictionary writes it), or empty.
    QString word(int id);

    // Receives the decoder's own messages, one line at a time, with their level
    // (error, info or debug for warnings and chatter alike is decided by the
    // receiver). Process-wide; an empty handler drops the messages. Messages
    // never reach stderr.
    using MessageHandler = std::function<void(EngineLogLevel level, const QString &line)>;
    static void setMessageHandler(MessageHandler handler);
    // While it lives, the messages of the calling thread go to `handler`
    // (none: dropped) instead of the process-wide receiver.
    class ThreadMessageHandler
    {
    public:
        explicit ThreadMessageHandler(MessageHandler handler);
        ~ThreadMessageHandler();
        ThreadMessageHandler(const ThreadMessageHandler &) = delete;
        ThreadMessageHandler &operator=(const ThreadMessageHandler &) = delete;

    private:
        MessageHandler m_handler;
        const MessageHandler *m_previous;
    };

private:
    // The commands of one continuous pass of the grammar over `input`; the
    // grammar for `folders` is in use. `primed`: the pass starts normalised
    // by the average of `input` itself.
    // With `segmentStarts`, also where each of the decoder's segments began,
    // in seconds. A segment also ends at each of `cuts` (seconds, in order)
    // that falls inside it, and the next begins there.
    QList<RecognizerResult> decodeCommands(const QList<qint16> &input, const QStringList &folders, bool primed,
                                           QList<double> *segmentStarts = nullptr, const QList<double> &cuts = {});
    // A clip as the grammar hears it: with a faint noise floor under it, and
    // the same with its steady noise taken out, made at the first look that
    // wants it (empty where the noise cannot be taken out).
    struct CommandAudio
    {
        const QList<qint16> &samples;
        QList<qint16> floored;
        std::optional<QList<qint16>> flooredCleaned;
        // Where the first look's segments began, in seconds.
        QList<double> segmentStarts;
        const QList<qint16> &cleaned();
    };
    // The commands that open a loud stretch of the clip beginning inside one
    // of the first look's segments, and that no command in `heard` covers.
    QList<RecognizerResult> commandsOpeningLoudStretches(CommandAudio &audio, const QStringList &folders,
                                                         const QList<RecognizerResult> &heard);
    // The commands both looks normalised from the clip's own average hear
    // with one folder; the grammar in use.
    QList<RecognizerResult> commandsBothPrimedLooksHear(CommandAudio &audio, const QStringList &folders);
    // The commands the grammar hears in the clip, from one look, or from
    // several in a noisy clip or where that look heard none.
    QList<RecognizerResult> hearCommands(CommandAudio &audio, const QStringList &folders);
    // The commands heard with the name's gliding reading, each confirmed by a
    // second look; for a clip where the grammar heard none otherwise.
    QList<RecognizerResult> hearGlidedCommands(CommandAudio &audio, const QStringList &folders);
    void primeCommandNormalisation(const QList<qint16> &input);
    explicit PocketSphinxRecognizer(QString modelFolder);
    void ensureWord(const QString &word);
    bool addPronunciation(const QString &word, bool update);
    QByteArray promptSearch(const QStringList &sentences);
    // The grammar search of these folders on the command decoder, built on its first use.
    void useCommandGrammar(const QStringList &folders);
    // The pronunciations a word is known by (the language-model search's,
    // variants included; else one made from its spelling), as CMU phones.
    QStringList pronunciationsOf(const QString &word);
    RecognizerResult decodeLocked(const QList<qint16> &samples, int alternativeCount);
    // Decodes one utterance from the decoder's state as loaded.
    void runUtterance(ps_decoder_s *decoder, const QList<qint16> &samples);

    // The cepstral mean normalisation of a decoder as loaded (the model's
    // initial means). Each utterance starts from it: the decoder otherwise
    // carries its running means from one utterance to the next, and a clip
    // would be heard differently after another one.
    struct Normalisation
    {
        int type = 0;
        std::vector<float> mean;
        std::vector<float> sum;
        int frames = 0;
    };
    static Normalisation normalisationOf(ps_decoder_s *decoder);
    static void restoreNormalisation(ps_decoder_s *decoder, const Normalisation &normalisation);

    struct PromptModel
    {
        QStringList sentences;
        QByteArray search;
    };

    QString m_modelFolder;
    std::mutex m_mutex;
    std::shared_ptr<const std::atomic<bool>> m_interrupted;
    // The language-model search.
    ps_decoder_s *m_decoder = nullptr;
    // Keyword spotting.
    ps_decoder_s *m_spotter = nullptr;
    // The command grammar, with voice-activity detection on; made at its first use.
    ps_decoder_s *m_commander = nullptr;
    // Its front end's twin, for the average of a clip's features.
    fe_s *m_commandFrontEnd = nullptr;
    QString m_acousticModelPath;
    qint64 m_commandDecoderGrowth = 0;
    Normalisation m_commanderNormalisation;
    // The folders the command grammar in use was built for, its search's name
    // and the words the command decoder's dictionary holds.
    std::optional<QStringList> m_commandFolders;
    QByteArray m_commandSearch;
    // The same grammar with the name read with a glide; empty where the name
    // has no such reading.
    QByteArray m_glideSearch;
    int m_commandGrammarsBuilt = 0;
    QSet<QByteArray> m_commandWords;
    Normalisation m_decoderNormalisation;
    Normalisation m_spotterNormalisation;
    // Whether the next utterance of each decoder starts a new stream.
    bool m_decoderStreamStarts = true;
    bool m_spotterStreamStarts = true;
    // The general language model's file, read again for each prompt model.
    QString m_languageModelPath;
    // Prompt models on the language-model decoder, the one used last at the end.
    QList<PromptModel> m_promptModels;
    int m_promptModelsBuilt = 0;
    QList<qint64> m_promptModelGrowth;
    qint64 m_sharedPromptModelGrowth = 0;
    qint64 m_loadGrowth = 0;
    // The general model every prompt model interpolates, read once.
    ngram_model_s *m_promptGeneralModel = nullptr;
};

namespace PocketSphinxText {
// A trigram model in ARPA text form of `sentences` (words separated by
// blanks), with absolute discounting and back-off.
QByteArray arpaModel(const QStringList &sentences);
} // namespace PocketSphinxText

namespace PocketSphinxText {
// A word as the decoder writes it, without its pronunciation-variant suffix
// ("the(2)" → "the"); empty for fillers and noise ("<s>", "</s>", "<sil>", "[NOISE]", "+SMACK+").
QString displayWord(const QString &decoderWord);
// A pronunciation (CMU phones separated by blanks) made from a word's spelling,
// for words the dictionary lacks; empty when the word has no letters.
QString spelledPronunciation(const QString &word);
// The pronunciation flite's US English lexicon gives a word (its entry, else
// its letter-to-sound rules), in the model's phones; empty when the word has no letters.
QString lexiconPronunciation(const QString &word);
// The pronunciation a word the dictionary lacks is given: the lexicon's, else
// the one made from its spelling. Measured on the voice-note benchmark, a
// place name ("Zermatt") reached the note in three more commands of eight
// with the lexicon's, and no other figure moved.
QString pronunciation(const QString &word);
} // namespace PocketSphinxText
