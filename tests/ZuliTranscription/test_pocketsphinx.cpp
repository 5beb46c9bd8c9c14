// The PocketSphinx engines on real speech made by flite. Recognition is not
// exact: these tests check properties (times, words that matter, errors), not
// transcripts word for word.

#include "SpeechFixtures.h"
#include "TestSupport.h"

#include "ZuliTranscription/PocketSphinxEngines.h"
#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "ZuliTranscription/ZuliTranscription.h"
#include "ZuliTranscription/ZuliUtilities.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using TestSupport::await;

using Spans = QList<QPair<double, double>>;

namespace {

const QString command = QStringLiteral("Zuli, put this clip in travel.");

QString wordsOf(const QList<SegmentData> &segments)
{
    QStringList words;
    for (const SegmentData &segment : segments)
        words.append(segment.text);
    return words.join(QLatin1Char(' '));
}

// A recognizer's words with their times and confidences, exactly.
QString describeRuns(const RecognizerResult &result)
{
    QStringList runs;
    for (const RecognizedRun &run : result.text) {
        runs.append(run.text + QLatin1Char('@') + QString::number(run.timeRange->start) + QLatin1Char('-')
                    + QString::number(run.timeRange->end) + QLatin1Char('~')
                    + QString::number(run.confidence.value_or(-1), 'g', 17));
    }
    return runs.join(QLatin1Char(' '));
}

} // namespace

class TestPocketSphinx : public QObject
{
    Q_OBJECT

    std::shared_ptr<PocketSphinxModelCache> m_cache;
    ZuliEngines m_engines;
    QString m_modelRoot;
    // A second of silence, then the command (starts at 1.0 s).
    AudioPCMBuffer m_commandClip;
    double m_commandEnd = 0;
    // The same clip without the name.
    AudioPCMBuffer m_plainClip;

private slots:
    void initTestCase()
    {
        m_modelRoot = SpeechFixtures::installedModelRoot();
        m_cache = std::make_shared<PocketSphinxModelCache>();
        m_engines = PocketSphinxEngines::makeEngines(m_cache, ZuliTranscription::modelFolderPath(m_modelRoot));

        QList<float> samples = SpeechFixtures::silence(1.0) + SpeechFixtures::speak(command);
        m_commandEnd = samples.size() / 16000.0;
        samples += SpeechFixtures::silence(1.0);
        m_commandClip = AudioPCMBuffer::fromMonoFloat(samples);
        m_plainClip = AudioPCMBuffer::fromMonoFloat(
            SpeechFixtures::silence(1.0) + SpeechFixtures::speak(QStringLiteral("Put this clip in the travel folder."))
            + SpeechFixtures::silence(1.0));
    }

    // clang-format off
    void decoderWordsAndPronunciations_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("display");
        QTest::newRow("plain") << "travel" << "travel";
        QTest::newRow("variant") << "the(2)" << "the";
        QTest::newRow("start") << "<s>" << "";
        QTest::newRow("end") << "</s>" << "";
        QTest::newRow("silence") << "<sil>" << "";
        QTest::newRow("noise") << "[NOISE]" << "";
        QTest::newRow("filler") << "+SMACK+" << "";
    }
    // clang-format on
    void decoderWordsAndPronunciations()
    {
        QFETCH(QString, input);
        QFETCH(QString, display);
        QCOMPARE(PocketSphinxText::displayWord(input), display);
    }

    void spelledPronunciations()
    {
        QCOMPARE(PocketSphinxText::spelledPronunciation(QStringLiteral("Zuli")), QStringLiteral("Z UW L IY"));
        QCOMPARE(PocketSphinxText::spelledPronunciation(QStringLiteral("Quillmoor")),
                 QStringLiteral("K W IH L M UW R"));
        QCOMPARE(PocketSphinxText::spelledPronunciation(QStringLiteral("42")), QString());
    }

    // flite's lexicon in the model's phones: stress marks dropped, its
    // reduced vowel spelled as the model spells it; words it lacks by its
    // letter-to-sound rules.
    // clang-format off
    void lexiconPronunciations_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("phones");
        QTest::newRow("in the lexicon, reduced vowel") << "Gardening" << "G AA R D AH N IH NG";
        QTest::newRow("place name by rule") << "Kilkenny" << "K IH L K EH N IY";
        QTest::newRow("apostrophe and digits dropped") << "Zuli's2" << "Z UW L IH S";
        QTest::newRow("no letters") << "42" << "";
    }
    // clang-format on
    void lexiconPronunciations()
    {
        QFETCH(QString, word);
        QFETCH(QString, phones);
        QCOMPARE(PocketSphinxText::lexiconPronunciation(word), phones);
    }

    // The speech pass decodes only where there is sound: pauses of half a
    // second or more split it, and each stretch keeps 0.3 s of audio each side.
    // clang-format off
    void stretchesOfSound_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Spans>("bursts");
        QTest::addColumn<bool>("noise");
        QTest::addColumn<Spans>("stretches");
        QTest::newRow("digital silence") << 3.0 << Spans{} << false << Spans{};
        QTest::newRow("two sounds a second apart") << 5.0 << Spans{{1.0, 2.0}, {3.0, 4.0}} << false << Spans{{0.7, 2.3}, {2.7, 4.3}};
        QTest::newRow("the same under noise 20 dB down") << 5.0 << Spans{{1.0, 2.0}, {3.0, 4.0}} << true << Spans{{0.7, 2.3}, {2.7, 4.3}};
        QTest::newRow("a shorter pause is bridged") << 5.0 << Spans{{1.0, 2.0}, {2.4, 3.0}} << false << Spans{{0.7, 3.3}};
        QTest::newRow("margins end with the clip") << 1.0 << Spans{{0.1, 0.9}} << false << Spans{{0.0, 1.0}};
        QTest::newRow("a click is no sound") << 3.0 << Spans{{1.0, 1.05}} << true << Spans{};
    }
    // clang-format on
    void stretchesOfSound()
    {
        QFETCH(double, seconds);
        QFETCH(Spans, bursts);
        QFETCH(bool, noise);
        QFETCH(Spans, stretches);
        QList<float> samples = SpeechFixtures::silence(seconds);
        QRandomGenerator generator(3);
        for (qsizetype i = 0; i < samples.size(); ++i) {
            if (noise)
                samples[i] = float(generator.bounded(2.0) - 1.0) * 0.036f; // rms 0.021
            for (const auto &[from, to] : bursts) {
                if (i >= qsizetype(from * 16000) && i < qsizetype(to * 16000))
                    samples[i] += 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / 16000.0)); // rms 0.21
            }
        }
        QList<PocketSphinxEngines::SampleRange> expected;
        for (const auto &[from, to] : stretches)
            expected.append(PocketSphinxEngines::SampleRange{qsizetype(std::llround(from * 16000)),
                                                             qsizetype(std::llround(to * 16000))});
        QCOMPARE(PocketSphinxEngines::speechStretches(PocketSphinxEngines::toInt16(samples)), expected);
    }

    void speechPassGivesTimedWordsWithConfidence()
    {
        const SpeechAnalyzerResult result =
            await(ZuliTranscription::transcribeWithSpeechAnalyzer(m_engines, m_commandClip, QStringLiteral("en-US")));
        QVERIFY(!result.primarySegments.isEmpty());
        QVERIFY2(wordsOf(result.primarySegments).contains(QStringLiteral("travel")),
                 qPrintable(wordsOf(result.primarySegments)));
        double previousStart = 0;
        for (const SegmentData &segment : result.primarySegments) {
            QVERIFY2(!segment.text.contains(QLatin1Char('<')) && !segment.text.contains(QLatin1Char('(')),
                     qPrintable(segment.text));
            QVERIFY(segment.startTime >= 0.9);
            QVERIFY(segment.endTime > segment.startTime);
            QVERIFY(segment.endTime <= m_commandEnd + 0.2);
            QVERIFY(segment.startTime >= previousStart);
            previousStart = segment.startTime;
            QVERIFY(segment.confidence.has_value());
            QVERIFY(*segment.confidence >= 0.0 && *segment.confidence <= 1.0);
        }
        for (const QList<SegmentData> &alternative : result.alternativeSegments) {
            QVERIFY(!alternative.isEmpty());
            QCOMPARE(alternative.first().confidence, std::nullopt);
        }
    }

    void dictationSpotsTheNameWhereItIsSaid()
    {
        const SpeechAnalyzerResult result = await(ZuliTranscription::transcribeWithDictation(
            m_engines, m_commandClip, QStringLiteral("en-US"), {QStringLiteral("Zuli")}));
        const QList<Span> hits = ZuliUtilities::findAgentName(result.primarySegments);
        QCOMPARE(hits.size(), 1);
        QVERIFY2(hits.first().start >= 0.8 && hits.first().start <= 1.4,
                 qPrintable(QString::number(hits.first().start)));
        QVERIFY(hits.first().end < 2.0);
        QCOMPARE(result.primarySegments.first().confidence, std::nullopt);

        const SpeechAnalyzerResult plain = await(ZuliTranscription::transcribeWithDictation(
            m_engines, m_plainClip, QStringLiteral("en-US"), {QStringLiteral("Zuli")}));
        QVERIFY2(ZuliUtilities::findAgentName(plain.primarySegments).isEmpty(),
                 qPrintable(wordsOf(plain.primarySegments)));
    }

    void silenceGivesNothing()
    {
        const AudioPCMBuffer quiet = AudioPCMBuffer::fromMonoFloat(SpeechFixtures::silence(3.0));
        QVERIFY(await(ZuliTranscription::transcribeWithSpeechAnalyzer(m_engines, quiet, QStringLiteral("en-US")))
                    .primarySegments.isEmpty());
        QVERIFY(await(ZuliTranscription::transcribeWithDictation(m_engines, quiet, QStringLiteral("en-US"),
                                                                 {QStringLiteral("Zuli")}))
                    .primarySegments.isEmpty());
    }

    // Noise alone (no digital silence) through the whole voice-note search:
    // no note, faint or as loud as speech.
    void quietNoiseGivesNoNoteAndNoModelCall()
    {
        struct CountingFactory : OnDeviceModelEngineFactory
        {
            std::shared_ptr<OnDeviceModelEngineFactory> inner;
            int creations = 0;
            QCoro::Task<std::shared_ptr<OnDeviceModelEngine>> create(OnDeviceEngineConfiguration configuration) override
            {
                ++creations;
                std::shared_ptr<OnDeviceModelEngineFactory> factory = inner;
                co_return co_await factory->create(std::move(configuration));
            }
        };
        auto counting = std::make_shared<CountingFactory>();
        counting->inner = m_engines.onDeviceModel;
        const ZuliEngines engines{m_engines.speech, counting};

        // Faint hiss, and noise as loud as speech.
        for (float level : {0.003f, 0.1f}) {
            QList<float> noise(16000 * 4);
            QRandomGenerator generator(7);
            for (float &sample : noise)
                sample = float(generator.bounded(2.0) - 1.0) * level;
            const QList<TranscriptionResult> notes = await(ZuliTranscription::transcribeAgentSegments(
                engines, m_modelRoot, AudioPCMBuffer::fromMonoFloat(noise), QStringLiteral("en-US"),
                QStringLiteral("The speaker will start with Zuli, Ah Zuli, Hey Zuli."),
                QStringLiteral("The speaker may use the following terms: travel, Zuli."), {QStringLiteral("Zuli")}));
            QVERIFY2(notes.isEmpty(), qPrintable(QString::number(level)));
            // Where the passes hear no word at all, the model is never asked.
            if (level < 0.01f)
                QCOMPARE(counting->creations, 0);
        }

        // The same wrapper does see the model's work on speech.
        QCOMPARE(await(ZuliTranscription::transcribeAgentSegments(engines, m_modelRoot, m_commandClip,
                                                                  QStringLiteral("en-US"), QStringLiteral("Zuli"),
                                                                  QStringLiteral("travel"), {QStringLiteral("Zuli")}))
                     .size(),
                 1);
        QVERIFY(counting->creations > 0);
    }

    void modelEngineTranscribesAPiece()
    {
        const QString text = await(
            ZuliTranscription::transcribeSegment(m_engines, m_modelRoot, m_commandClip, QStringLiteral("en-US"),
                                                 QStringLiteral("The speaker may use the following terms: travel.")));
        QVERIFY2(text.contains(QStringLiteral("travel")), qPrintable(text));

        auto factory = PocketSphinxEngines::makeModelEngineFactory(m_cache);
        OnDeviceEngineConfiguration configuration;
        configuration.modelFolder = ZuliTranscription::modelFolderPath(m_modelRoot);
        std::shared_ptr<OnDeviceModelEngine> engine = await(factory->create(configuration));
        std::shared_ptr<ModelTokenizer> tokenizer = await(engine->loadTokenizer(engine->modelVariant(), QUrl()));
        // Words and the breaks between phrases are text tokens; a word the
        // dictionary lacks is given a pronunciation and an id, one without
        // letters has none.
        const QList<int> ids = tokenizer->encode(QStringLiteral("Put this in Travel, Qwxzzy! 42"));
        QCOMPARE(ids.size(), 7);
        for (int id : ids)
            QVERIFY(id >= 0 && id < tokenizer->firstSpecialTokenId());
        QCOMPARE(ids.at(4), ids.at(6));
        QVERIFY(ids.at(5) != ids.at(4));
        QCOMPARE(tokenizer->encode(QStringLiteral("travel")), tokenizer->encode(QStringLiteral("TRAVEL")));
        // The agent's name is known from the start, before any phrase was spotted.
        auto fresh = std::make_shared<PocketSphinxModelCache>();
        await(fresh->recognizer(ZuliTranscription::modelFolderPath(m_modelRoot)));
        QVERIFY(fresh->loaded()->wordId(QStringLiteral("Zuli")).has_value());
    }

    // A prompt's phrases of a few words are terms, said alone and inside the
    // phrasings of commands; longer phrases describe the recording.
    void promptSentencesFromPhrases()
    {
        const QStringList sentences =
            PocketSphinxEngines::promptSentences({{"the", "speaker", "may", "use", "the", "following", "terms"},
                                                  {"kids", "birthday"},
                                                  {"Travel"},
                                                  {"travel"},
                                                  {}});
        QVERIFY(sentences.contains(QStringLiteral("kids birthday")));
        QVERIFY(sentences.contains(QStringLiteral("put this clip in kids birthday")));
        QVERIFY(sentences.contains(QStringLiteral("this one goes to the travel folder")));
        QCOMPARE(sentences.count(QStringLiteral("travel")), 1);
        for (const QString &sentence : sentences)
            QVERIFY2(!sentence.contains(QStringLiteral("speaker")), qPrintable(sentence));
        QVERIFY(PocketSphinxEngines::promptSentences({{"what", "follows", "is", "a", "content", "creator"}}).isEmpty());

        // The prompt model itself: every n-gram's history is there, and the
        // sentence ends are words of it.
        const QByteArray arpa =
            PocketSphinxText::arpaModel({QStringLiteral("put this in travel"), QStringLiteral("travel")});
        QVERIFY(arpa.startsWith("\\data\\\nngram 1=6\nngram 2=6\nngram 3=5\n"));
        QVERIFY(arpa.contains(" <s> put this\n"));
        QVERIFY(arpa.contains(" </s>"));
        QVERIFY(arpa.endsWith("\\end\\\n"));
    }

    // Heard by the general model alone, the folder name comes out as other
    // words; with the terms prompt the note holds it. A prompt model is made
    // once for the prompt of a batch, whatever the number of clips, and a
    // folder name no dictionary holds is decoded too.
    void thePromptHearsTheUsersFolders()
    {
        auto cache = std::make_shared<PocketSphinxModelCache>();
        const ZuliEngines engines =
            PocketSphinxEngines::makeEngines(cache, ZuliTranscription::modelFolderPath(m_modelRoot));
        const QString agent = QStringLiteral("The speaker will start with Zuli, Ah Zuli, Uh Zuli, Hey Zuli, Sup Zuli.");
        const QString terms = QStringLiteral(
            "The speaker may use the following terms: family, Kids Birthday, Kilkenny, Travel, tag it, Zuli.");

        const QList<float> kidsCommand =
            SpeechFixtures::speak(QStringLiteral("Zuli, put this clip in kids birthday."), QStringLiteral("awb"));
        const AudioPCMBuffer kids =
            AudioPCMBuffer::fromMonoFloat(SpeechFixtures::silence(1.0) + kidsCommand + SpeechFixtures::silence(1.0));
        const AudioPCMBuffer kilkenny = AudioPCMBuffer::fromMonoFloat(
            SpeechFixtures::silence(1.0) + SpeechFixtures::speak(QStringLiteral("Zuli, save this one to Kilkenny."))
            + SpeechFixtures::silence(1.0));

        // What the general model makes of the command.
        const AudioPCMBuffer commandOnly = AudioPCMBuffer::fromMonoFloat(kidsCommand + SpeechFixtures::silence(0.5));
        const QString unprompted = await(ZuliTranscription::transcribeSegment(engines, m_modelRoot, commandOnly,
                                                                              QStringLiteral("en-US"), QString()));
        QVERIFY2(!unprompted.contains(QStringLiteral("kids birthday")), qPrintable(unprompted));
        QCOMPARE(cache->loaded()->promptModelsBuilt(), 0);
        QVERIFY(!cache->loaded()->wordId(QStringLiteral("Kilkenny")).has_value());

        for (int clip = 0; clip < 2; ++clip) {
            const QList<TranscriptionResult> notes = await(ZuliTranscription::transcribeAgentSegments(
                engines, m_modelRoot, kids, QStringLiteral("en-US"), agent, terms, {QStringLiteral("Zuli")}));
            QCOMPARE(notes.size(), 1);
            QVERIFY2(notes.first().transcription.contains(QStringLiteral("kids birthday")),
                     qPrintable(notes.first().transcription));
            const int built = cache->loaded()->promptModelsBuilt();
            QVERIFY(built >= 1);

            const QList<TranscriptionResult> placeNotes = await(ZuliTranscription::transcribeAgentSegments(
                engines, m_modelRoot, kilkenny, QStringLiteral("en-US"), agent, terms, {QStringLiteral("Zuli")}));
            QCOMPARE(placeNotes.size(), 1);
            QVERIFY2(placeNotes.first().transcription.contains(QStringLiteral("kilkenny")),
                     qPrintable(placeNotes.first().transcription));
            QCOMPARE(cache->loaded()->promptModelsBuilt(), built);
        }
        // The word learned for the prompt belongs to the dictionary now.
        QVERIFY(cache->loaded()->wordId(QStringLiteral("Kilkenny")).has_value());
    }

    // A folder named after a place no dictionary holds, said alone after the
    // name: heard by the pronunciation the lexicon's letter-to-sound rules
    // give it (the pronunciation made from its spelling alone, "Z EH R M AE T",
    // made it "gee irma to").
    void aPlaceNameIsHeardByItsLexiconPronunciation()
    {
        auto cache = std::make_shared<PocketSphinxModelCache>();
        const ZuliEngines engines =
            PocketSphinxEngines::makeEngines(cache, ZuliTranscription::modelFolderPath(m_modelRoot));
        const AudioPCMBuffer clip = AudioPCMBuffer::fromMonoFloat(
            SpeechFixtures::silence(1.0)
            + SpeechFixtures::speak(QStringLiteral("We walked along the river this morning."))
            + SpeechFixtures::silence(1.0) + SpeechFixtures::speak(QStringLiteral("Zuli, Zermatt."))
            + SpeechFixtures::silence(1.0));
        const QList<TranscriptionResult> notes = await(ZuliTranscription::transcribeAgentSegments(
            engines, m_modelRoot, clip, QStringLiteral("en-US"),
            QStringLiteral("The speaker will start with Zuli, Ah Zuli, Uh Zuli, Hey Zuli, Sup Zuli."),
            QStringLiteral("The speaker may use the following terms: Family, Zermatt, Kilkenny, Travel, tag it, Zuli."),
            {QStringLiteral("Zuli")}));
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().transcription.contains(QStringLiteral("zermatt")),
                 qPrintable(notes.first().transcription));
    }

    void onlyUsEnglishIsRecognized()
    {
        const AudioPCMBuffer clip = m_commandClip;
        for (const QString &locale : {QStringLiteral("fr-FR"), QStringLiteral("de")}) {
            QVERIFY_THROWS_EXCEPTION(ZuliTranscriptionError,
                                     await(ZuliTranscription::transcribeWithSpeechAnalyzer(m_engines, clip, locale)));
            QVERIFY_THROWS_EXCEPTION(
                ZuliTranscriptionError,
                await(ZuliTranscription::transcribeWithOnDeviceModel(m_engines, m_modelRoot, clip, locale, QString())));
        }
        // The speech pass sees the whole locale; the model engine only its language.
        QVERIFY_THROWS_EXCEPTION(
            ZuliTranscriptionError,
            await(ZuliTranscription::transcribeWithSpeechAnalyzer(m_engines, clip, QStringLiteral("en-GB"))));
        QVERIFY(PocketSphinxEngines::supportsLocale(QStringLiteral("en_US")));
        QVERIFY(PocketSphinxEngines::supportsLocale(QStringLiteral("en")));
    }

    void agentSegmentsOnRealSpeech()
    {
        const QList<TranscriptionResult> notes = await(ZuliTranscription::transcribeAgentSegments(
            m_engines, m_modelRoot, m_commandClip, QStringLiteral("en-US"),
            QStringLiteral("The speaker will start with Zuli."),
            QStringLiteral("The speaker may use the following terms: travel, tag it, Zuli."),
            {QStringLiteral("Zuli")}));
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().startTime > 1.0 && notes.first().startTime < 2.0,
                 qPrintable(QString::number(notes.first().startTime)));
        QVERIFY(notes.first().endTime <= m_commandClip.duration());
        QVERIFY2(notes.first().transcription.contains(QStringLiteral("travel")),
                 qPrintable(notes.first().transcription));

        const QList<TranscriptionResult> none = await(ZuliTranscription::transcribeAgentSegments(
            m_engines, m_modelRoot, m_plainClip, QStringLiteral("en-US"),
            QStringLiteral("The speaker will start with Zuli."),
            QStringLiteral("The speaker may use the following terms: travel."), {QStringLiteral("Zuli")}));
        QVERIFY(none.isEmpty());
    }

    // The command is the clip's last sound, so the note's cut ends with the
    // folder word: the word stays in the note, read from the passes as the
    // engines run, and decoded again by an engine that decodes every note.
    void noteEndingWithTheClipKeepsItsLastWord()
    {
        const AudioPCMBuffer clip =
            AudioPCMBuffer::fromMonoFloat(SpeechFixtures::silence(1.0) + SpeechFixtures::speak(command));
        const QString agent = QStringLiteral("The speaker will start with Zuli.");
        const QString terms = QStringLiteral("The speaker may use the following terms: travel, tag it, Zuli.");

        struct Redecoding : OnDeviceModelEngineFactory
        {
            std::shared_ptr<OnDeviceModelEngineFactory> inner;
            int creations = 0;
            OnDeviceModelCapabilities capabilities() const override
            {
                OnDeviceModelCapabilities c = inner->capabilities();
                c.takesPrompt = true;
                return c;
            }
            QCoro::Task<std::shared_ptr<OnDeviceModelEngine>> create(OnDeviceEngineConfiguration configuration) override
            {
                ++creations;
                std::shared_ptr<OnDeviceModelEngineFactory> factory = inner;
                co_return co_await factory->create(std::move(configuration));
            }
        };
        auto redecoding = std::make_shared<Redecoding>();
        redecoding->inner = m_engines.onDeviceModel;

        for (const ZuliEngines &engines : {m_engines, ZuliEngines{m_engines.speech, redecoding}}) {
            const QList<TranscriptionResult> notes = await(ZuliTranscription::transcribeAgentSegments(
                engines, m_modelRoot, clip, QStringLiteral("en-US"), agent, terms, {QStringLiteral("Zuli")}));
            QCOMPARE(notes.size(), 1);
            QVERIFY2(notes.first().transcription.contains(QStringLiteral("travel")),
                     qPrintable(notes.first().transcription));
            QVERIFY(notes.first().endTime <= clip.duration());
        }
        QVERIFY(redecoding->creations > 0);
    }

    // Every clip starts from the decoder's state as loaded: a clip decoded
    // after other clips, searches and spots gives the same words, times and
    // confidences as on a recognizer that decodes it first.
    void aClipIsHeardAsOnAFreshRecognizer()
    {
        const QString folder = ZuliTranscription::modelFolderPath(m_modelRoot);
        const QList<qint16> clip = PocketSphinxEngines::toInt16(
            SpeechFixtures::silence(1.0) + SpeechFixtures::speak(command) + SpeechFixtures::silence(1.0));
        const QList<qint16> other = PocketSphinxEngines::toInt16(SpeechFixtures::speak(
            QStringLiteral("We walked along the river this morning, and the wind was cold."), QStringLiteral("slt")));
        const QStringList sentences{QStringLiteral("put this clip in travel")};

        std::shared_ptr<PocketSphinxRecognizer> fresh = PocketSphinxRecognizer::load(folder);
        fresh->learnWords({QStringLiteral("Zuli")});
        const QString first = describeRuns(fresh->decode(clip, 0));
        const QString firstSpots = describeRuns(fresh->spotPhrases(clip, {QStringLiteral("Zuli")}));
        QVERIFY2(first.contains(QStringLiteral("travel")), qPrintable(first));

        std::shared_ptr<PocketSphinxRecognizer> used = PocketSphinxRecognizer::load(folder);
        used->learnWords({QStringLiteral("Zuli")});
        used->decode(other, 3);
        used->decodeWithPrompt(other, sentences);
        used->spotPhrases(other, {QStringLiteral("Zuli")});
        used->startClip();
        QCOMPARE(describeRuns(used->decode(clip, 0)), first);
        QCOMPARE(describeRuns(used->spotPhrases(clip, {QStringLiteral("Zuli")})), firstSpots);
        used->decodeWithPrompt(clip, sentences);
        used->startClip();
        QCOMPARE(describeRuns(used->decode(clip, 0)), first);
    }

    // The spotter takes a word of the dictionary with the dictionary's
    // pronunciation and finds it where the search hears it; spotting it leaves
    // the language-model search as it was (the word keeps its place, the clip
    // is heard as before), while a word new to both is learned by both.
    void spottingADictionaryWordLeavesTheSearchAsItWas()
    {
        const QList<qint16> clip = PocketSphinxEngines::toInt16(
            SpeechFixtures::silence(1.0) + SpeechFixtures::speak(QStringLiteral("Put this clip in the travel folder."))
            + SpeechFixtures::silence(1.0));
        std::shared_ptr<PocketSphinxRecognizer> recognizer =
            PocketSphinxRecognizer::load(ZuliTranscription::modelFolderPath(m_modelRoot));
        const int words = recognizer->vocabularySize();
        const std::optional<int> travel = recognizer->wordId(QStringLiteral("travel"));
        QVERIFY(travel);
        const RecognizerResult heard = recognizer->decode(clip, 0);
        const auto said = std::find_if(heard.text.cbegin(), heard.text.cend(),
                                       [](const RecognizedRun &run) { return run.text == QLatin1String("travel"); });
        QVERIFY2(said != heard.text.cend(), qPrintable(describeRuns(heard)));

        const RecognizerResult spots =
            recognizer->spotPhrases(clip, {QStringLiteral("Travel")}, PocketSphinxRecognizer::looseKeywordThreshold);
        const bool found = std::any_of(spots.text.cbegin(), spots.text.cend(), [&said](const RecognizedRun &spot) {
            // A spot carries the phrase as the caller wrote it.
            return spot.text == QLatin1String("Travel")
                && std::fabs(spot.timeRange->start - said->timeRange->start) < 0.3;
        });
        QVERIFY2(found, qPrintable(describeRuns(spots) + QStringLiteral(" / ") + describeRuns(heard)));
        QCOMPARE(recognizer->vocabularySize(), words);
        QCOMPARE(recognizer->wordId(QStringLiteral("travel")), travel);
        recognizer->startClip();
        QCOMPARE(describeRuns(recognizer->decode(clip, 0)), describeRuns(heard));

        recognizer->spotPhrases(clip, {QStringLiteral("Zorblat")});
        QCOMPARE(recognizer->vocabularySize(), words + 1);
        QVERIFY(recognizer->wordId(QStringLiteral("zorblat")));
    }

    // Spotting at several thresholds in one pass gives, at each of them, the
    // spots of a spotting at that threshold alone.
    void oneSpottingAtSeveralThresholds()
    {
        const QList<qint16> clip = PocketSphinxEngines::toInt16(
            SpeechFixtures::silence(1.0)
            + SpeechFixtures::speak(QStringLiteral("Zuli, put this clip in the travel folder. We walked along the "
                                                   "river this morning."))
            + SpeechFixtures::silence(1.0));
        const QStringList phrases{QStringLiteral("Zuli"), QStringLiteral("Travel"), QStringLiteral("Pets"),
                                  QStringLiteral("Work")};
        const QList<double> thresholds{PocketSphinxRecognizer::keywordThreshold,
                                       PocketSphinxRecognizer::looseKeywordThreshold};
        std::shared_ptr<PocketSphinxRecognizer> recognizer =
            PocketSphinxRecognizer::load(ZuliTranscription::modelFolderPath(m_modelRoot));
        const QList<RecognizerResult> together = recognizer->spotPhrases(clip, phrases, thresholds);
        QCOMPARE(together.size(), thresholds.size());
        for (qsizetype t = 0; t < thresholds.size(); ++t) {
            recognizer->startClip();
            QCOMPARE(describeRuns(together.at(t)),
                     describeRuns(recognizer->spotPhrases(clip, phrases, thresholds.at(t))));
        }
        // The looser threshold also hears words the clip never says ("Pets",
        // "Work"), so the two were told apart.
        QVERIFY2(together.at(1).text.size() > together.at(0).text.size(),
                 qPrintable(describeRuns(together.at(0)) + QStringLiteral(" / ") + describeRuns(together.at(1))));
        QVERIFY(recognizer->spotPhrases(clip, phrases, QList<double>{}).isEmpty());
    }

    // The vocabulary's words are known before the first decoding; the same
    // words keep the recognizer, other words bring a fresh one that knows
    // none of the old ones.
    void theVocabularyIsLearnedBeforeTheFirstClip()
    {
        QCOMPARE(PocketSphinxEngines::promptWords(
                     {QStringLiteral("Zorblat, 'Quimby's' garden"), QStringLiteral("zorblat!")}),
                 (QStringList{"garden", "quimby's", "zorblat"}));

        PocketSphinxModelCache cache;
        const QString folder = ZuliTranscription::modelFolderPath(m_modelRoot);
        cache.setVocabulary({QStringLiteral("Zorblat, Quimbyx")});
        std::shared_ptr<PocketSphinxRecognizer> first = await(cache.recognizer(folder));
        QVERIFY(first->wordId(QStringLiteral("zorblat")));
        QVERIFY(first->wordId(QStringLiteral("quimbyx")));
        QVERIFY(first->wordId(QStringLiteral("zuli")));

        cache.setVocabulary({QStringLiteral("quimbyx"), QStringLiteral("ZORBLAT")});
        QCOMPARE(await(cache.recognizer(folder)), first);

        cache.setVocabulary({QStringLiteral("Quimbyx")});
        std::shared_ptr<PocketSphinxRecognizer> second = await(cache.recognizer(folder));
        QVERIFY(second != first);
        QVERIFY(second->wordId(QStringLiteral("quimbyx")));
        QVERIFY(!second->wordId(QStringLiteral("zorblat")));
    }

    void missingModelFilesAreAnError()
    {
        QTemporaryDir empty;
        PocketSphinxModelCache cache;
        QVERIFY_THROWS_EXCEPTION(PlatformError, await(cache.recognizer(empty.path())));
        QVERIFY(!cache.loaded());
    }
};

QTEST_GUILESS_MAIN(TestPocketSphinx)
#include "test_pocketsphinx.moc"
