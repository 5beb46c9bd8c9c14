// The command grammar beside the free passes, on speech made by flite: what
// it hears as a command, what it leaves alone, and how its commands become
// voice notes.

#include "SpeechFixtures.h"
#include "TestSupport.h"

#include "ZuliTranscription/PocketSphinxEngines.h"
#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "ZuliTranscription/ZuliTranscription.h"

#include <QTest>

using TestSupport::await;

namespace {

const QString locale = QStringLiteral("en-US");
const QString agentPrompt = QStringLiteral("The speaker will start with Zuli, Ah Zuli, Uh Zuli, Hey Zuli, Sup Zuli.");

// The sorted folder's subfolders: one of two words, one no dictionary holds,
// and "Car", which everyday speech says too.
const QStringList folders{QStringLiteral("Travel"), QStringLiteral("Garden"), QStringLiteral("Summer Trip"),
                          QStringLiteral("Zermatt"), QStringLiteral("Car")};

// The narration after a command that opens a clip.
const QStringList narrationAfterAnOpening{QStringLiteral("The children played in the park."),
                                          QStringLiteral("This is the view from the top of the hill.")};

QString termsPrompt()
{
    return QStringLiteral("The speaker may use the following terms: ") + folders.join(QStringLiteral(", "))
        + QStringLiteral(", tag it, Zuli.");
}

// A second of silence, the sentences spoken with pauses between them, a
// second of silence; and where each sentence begins, in seconds.
AudioPCMBuffer spoken(const QStringList &sentences, const QString &voice = QStringLiteral("rms"),
                      QList<double> *starts = nullptr)
{
    QList<float> samples = SpeechFixtures::silence(1.0);
    for (const QString &sentence : sentences) {
        if (starts)
            starts->append(samples.size() / 16000.0);
        samples += SpeechFixtures::speak(sentence, voice) + SpeechFixtures::silence(0.8);
    }
    samples += SpeechFixtures::silence(0.2);
    return AudioPCMBuffer::fromMonoFloat(samples);
}

// Half a second of silence, then the sentences in an espeak-ng voice, each
// followed by a pause.
QList<float> spokenByEspeak(const QStringList &sentences, const QString &voice, int wordsPerMinute, int pitch)
{
    QList<float> samples = SpeechFixtures::silence(0.5);
    for (const QString &sentence : sentences)
        samples +=
            SpeechFixtures::speakWithEspeak(sentence, voice, wordsPerMinute, pitch) + SpeechFixtures::silence(0.6);
    return samples;
}

// Adds a second talker (espeak-ng's en-us+m3, reading on without a pause
// longer than a breath), `belowDb` under the power of `samples`.
void addTalker(QList<float> &samples, double belowDb)
{
    QList<float> talker;
    const char *sentences[] = {"My brother bought a new bike last week.", "We spent the whole day by the lake.",
                               "It started to rain just after noon.", "The children played in the park all afternoon."};
    for (int i = 0; talker.size() < samples.size(); ++i)
        talker +=
            SpeechFixtures::speakWithEspeak(QString::fromLatin1(sentences[i % 4]), QStringLiteral("en-us+m3"), 175, 50)
            + SpeechFixtures::silence(0.2);
    auto power = [](const QList<float> &signal) {
        double sum = 0;
        for (float sample : signal)
            sum += double(sample) * double(sample);
        return sum / double(std::max<qsizetype>(1, signal.size()));
    };
    const double gain = std::sqrt(power(samples) / power(talker) * std::pow(10.0, -belowDb / 10.0));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] += float(gain * talker.at(i));
}

// Adds pink noise (equal power per octave, as traffic or wind), from a fixed
// seed, `belowDb` under the power of the speech in `samples`.
void addPinkNoise(QList<float> &samples, double belowDb)
{
    double speech = 0;
    qsizetype speaking = 0;
    for (float sample : std::as_const(samples)) {
        if (std::abs(sample) > 0.001f) {
            speech += double(sample) * double(sample);
            ++speaking;
        }
    }
    quint64 state = 12345;
    double slow = 0, middle = 0, fast = 0, power = 0;
    QList<double> pink(samples.size());
    for (double &value : pink) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double white = double(state >> 11) / double(1ull << 53) * 2.0 - 1.0;
        slow = 0.99765 * slow + white * 0.0990460;
        middle = 0.96300 * middle + white * 0.2965164;
        fast = 0.57000 * fast + white * 1.0526913;
        value = slow + middle + fast + white * 0.1848;
        power += value * value;
    }
    const double gain = std::sqrt(speech / double(std::max<qsizetype>(1, speaking))) * std::pow(10.0, -belowDb / 20.0)
        / std::sqrt(power / double(std::max<qsizetype>(1, samples.size())));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] += float(pink.at(i) * gain);
}

QString describe(const QList<TranscriptionResult> &notes)
{
    QStringList texts;
    for (const TranscriptionResult &note : notes)
        texts.append(QStringLiteral("%1-%2 '%3'").arg(note.startTime).arg(note.endTime).arg(note.transcription));
    return texts.isEmpty() ? QStringLiteral("no note") : texts.join(QStringLiteral("; "));
}

QString describe(const QList<ZuliTranscription::HeardCommand> &commands)
{
    QStringList texts;
    for (const ZuliTranscription::HeardCommand &command : commands)
        texts.append(QStringLiteral("%1-%2..%3 [%4] '%5'")
                         .arg(command.nameStart)
                         .arg(command.nameEnd)
                         .arg(command.end)
                         .arg(command.folder, command.text));
    return texts.isEmpty() ? QStringLiteral("no command") : texts.join(QStringLiteral("; "));
}

// A speech pass that hears no word at all except through the command grammar:
// the free passes miss everything.
class DeafFreePass final : public SpeechPassEngine
{
public:
    explicit DeafFreePass(std::shared_ptr<SpeechPassEngine> inner) : m_inner(std::move(inner)) {}
    std::optional<AudioFormat> bestAvailableAudioFormat(const SpeechPassRequest &request) override
    {
        return m_inner->bestAvailableAudioFormat(request);
    }
    QCoro::Task<QList<RecognizerResult>> analyze(AudioPCMBuffer audio, SpeechPassRequest request) override
    {
        if (request.kind != SpeechPassKind::command)
            co_return QList<RecognizerResult>();
        std::shared_ptr<SpeechPassEngine> inner = m_inner;
        co_return co_await inner->analyze(std::move(audio), std::move(request));
    }
    bool hearsCommands() const override { return true; }

private:
    std::shared_ptr<SpeechPassEngine> m_inner;
};

} // namespace

class TestCommandGrammar : public QObject
{
    Q_OBJECT

    std::shared_ptr<PocketSphinxModelCache> m_cache;
    ZuliEngines m_engines;
    QString m_modelRoot;

    QList<TranscriptionResult> notesOf(const AudioPCMBuffer &audio, const ZuliEngines &engines,
                                       const QStringList &commandFolders)
    {
        return await(ZuliTranscription::transcribeAgentSegments(
            engines, m_modelRoot, audio, locale, agentPrompt, termsPrompt(), {QStringLiteral("Zuli")}, commandFolders));
    }

    // The grammar heard one command, naming `folder`; none where `folder` is empty.
    static void verifyHeard(const QList<ZuliTranscription::HeardCommand> &commands, const QString &folder)
    {
        if (folder.isEmpty()) {
            QVERIFY2(commands.isEmpty(), qPrintable(describe(commands)));
            return;
        }
        QVERIFY2(commands.size() == 1, qPrintable(describe(commands)));
        QCOMPARE(commands.first().folder, folder);
    }

    // The columns of a row spoken by espeak-ng: the sentence, the voice, its
    // rate and pitch, and the folder a command names (empty: no command).
    static void addEspeakColumns()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("wordsPerMinute");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<QString>("folder");
    }

    // The row's sentence between `before` and `after`, in the row's voice,
    // with pink noise `noiseBelowDb` under the speech, or a second talker
    // `talkerBelowDb` under it, where given: the grammar hears one command
    // where the sentence was said, with the row's folder, or none where the
    // row names no folder.
    void verifyEspeakRow(const QStringList &before, const QStringList &after,
                         std::optional<double> noiseBelowDb = std::nullopt,
                         std::optional<double> talkerBelowDb = std::nullopt)
    {
        QFETCH(QString, said);
        QFETCH(QString, voice);
        QFETCH(int, wordsPerMinute);
        QFETCH(int, pitch);
        QFETCH(QString, folder);
        // Each part opens with the same half second of silence.
        QList<float> samples = spokenByEspeak(before, voice, wordsPerMinute, pitch);
        const double saidAt = samples.size() / 16000.0;
        samples += spokenByEspeak(QStringList{said} + after, voice, wordsPerMinute, pitch).mid(8000);
        if (noiseBelowDb)
            addPinkNoise(samples, *noiseBelowDb);
        if (talkerBelowDb)
            addTalker(samples, *talkerBelowDb);
        const QList<ZuliTranscription::HeardCommand> commands = await(
            ZuliTranscription::detectCommands(m_engines, AudioPCMBuffer::fromMonoFloat(samples), locale, folders));
        verifyHeard(commands, folder);
        if (QTest::currentTestFailed() || folder.isEmpty())
            return;
        QVERIFY2(commands.first().nameStart >= saidAt - 0.2 && commands.first().nameStart < saidAt + 1.0,
                 qPrintable(describe(commands)));
    }

private slots:
    void initTestCase()
    {
        m_modelRoot = SpeechFixtures::installedModelRoot();
        m_cache = std::make_shared<PocketSphinxModelCache>();
        m_cache->setVocabulary(folders);
        m_engines = PocketSphinxEngines::makeEngines(m_cache, ZuliTranscription::modelFolderPath(m_modelRoot));
    }

    // Commands in the forms people use, the folder named as the user named
    // it (a name of two words as one, a place no dictionary holds), each
    // where it is said.
    void commandsAreHeardWithTheirFolder_data()
    {
        QTest::addColumn<QStringList>("sentences");
        QTest::addColumn<int>("commandSentence");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("voice");
        QTest::newRow("phrase") << QStringList{QStringLiteral("Zuli, put this in travel.")} << 0 << "Travel"
                                << QStringLiteral("rms");
        QTest::newRow("greeting, the folder, please")
            << QStringList{QStringLiteral("Hey Zuli, file this under the garden folder please.")} << 0 << "Garden"
            << QStringLiteral("rms");
        QTest::newRow("two words") << QStringList{QStringLiteral("Zuli, summer trip.")} << 0 << "Summer Trip"
                                   << QStringLiteral("rms");
        QTest::newRow("not in the dictionary")
            << QStringList{QStringLiteral("Zuli, save this to Zermatt.")} << 0 << "Zermatt" << QStringLiteral("rms");
        // A folder followed by the pause at the end of the sentence: the
        // decoder's last word is then the pause, not the end of the grammar.
        const QString rain = QStringLiteral("It started to rain just after noon.");
        const QString bike = QStringLiteral("My brother bought a new bike last week.");
        QTest::newRow("between sentences, the folder last (kal)")
            << QStringList{rain, QStringLiteral("Zuli, save this one to travel."), bike} << 1 << "Travel"
            << QStringLiteral("kal");
        QTest::newRow("between sentences, the folder last (slt)")
            << QStringList{rain, QStringLiteral("Zuli, put this clip in Zermatt."), bike} << 1 << "Zermatt"
            << QStringLiteral("slt");
        QTest::newRow("after narration, followed by more")
            << QStringList{QStringLiteral("We walked along the river for an hour."),
                           QStringLiteral("Zuli, move this to travel."),
                           QStringLiteral("Then we had lunch by the water.")}
            << 1 << "Travel" << QStringLiteral("rms");
    }
    void commandsAreHeardWithTheirFolder()
    {
        QFETCH(QStringList, sentences);
        QFETCH(int, commandSentence);
        QFETCH(QString, folder);
        QFETCH(QString, voice);
        QList<double> starts;
        const AudioPCMBuffer audio = spoken(sentences, voice, &starts);
        const QList<ZuliTranscription::HeardCommand> commands =
            await(ZuliTranscription::detectCommands(m_engines, audio, locale, folders));
        QVERIFY2(commands.size() == 1, qPrintable(describe(commands)));
        const ZuliTranscription::HeardCommand &command = commands.first();
        QCOMPARE(command.folder, folder);
        QVERIFY2(command.text.endsWith(folder) || command.text.contains(folder + QLatin1Char(' ')),
                 qPrintable(command.text));
        // The command lies where it was said (a greeting may come first).
        const double said = starts.at(commandSentence);
        QVERIFY2(command.nameStart > said - 0.2 && command.nameStart < said + 0.8, qPrintable(describe(commands)));
        QVERIFY(command.nameEnd > command.nameStart);
        QVERIFY(command.end > command.nameEnd && command.end <= audio.duration());
    }

    // Speech that is no command to the agent: a name that sounds close to the
    // agent's, and narration holding folder words. The grammar hears none,
    // and neither pass makes a note.
    void nearMissesAndNarrationGiveNoNote_data()
    {
        QTest::addColumn<QStringList>("sentences");
        QTest::newRow("near-miss name") << QStringList{QStringLiteral("Julie, put this in the car.")};
        QTest::newRow("near-miss name, please")
            << QStringList{QStringLiteral("Julie, put the bags in the car please.")};
        QTest::newRow("folder words in narration")
            << QStringList{QStringLiteral("We drove to the garden center in the car."),
                           QStringLiteral("The travel was long but the summer trip was worth it.")};
    }
    void nearMissesAndNarrationGiveNoNote()
    {
        QFETCH(QStringList, sentences);
        const AudioPCMBuffer audio = spoken(sentences);
        const QList<ZuliTranscription::HeardCommand> commands =
            await(ZuliTranscription::detectCommands(m_engines, audio, locale, folders));
        QVERIFY2(commands.isEmpty(), qPrintable(describe(commands)));
        const QList<TranscriptionResult> notes = notesOf(audio, m_engines, folders);
        QVERIFY2(notes.isEmpty(), qPrintable(describe(notes)));
    }

    // A phrase the grammar lacks ("this goes with the ... ones"), in espeak-ng
    // voices: its words must not be heard as a folder of their own ("goes
    // with" as "School"). The command is heard with the folder said, or not
    // at all.
    void aPhraseOutsideTheGrammarIsNoFolder_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("wordsPerMinute");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<QString>("folder"); // empty: heard with the folder said, or not at all
        QTest::newRow("en-us") << QStringLiteral("Okay Zuli, this goes with the Zermatt ones.")
                               << QStringLiteral("en-us") << 150 << 50 << QStringLiteral("Zermatt");
        QTest::newRow("en-029, Travel") << QStringLiteral("Okay Zuli, this goes with the travel ones.")
                                        << QStringLiteral("en-029") << 150 << 50 << QString();
        QTest::newRow("en-029, Car") << QStringLiteral("Okay Zuli, this goes with the car ones.")
                                     << QStringLiteral("en-029") << 150 << 50 << QString();
    }
    void aPhraseOutsideTheGrammarIsNoFolder()
    {
        QFETCH(QString, said);
        QFETCH(QString, voice);
        QFETCH(int, wordsPerMinute);
        QFETCH(int, pitch);
        QFETCH(QString, folder);
        QStringList withSchool = folders;
        withSchool.append(QStringLiteral("School"));
        const QList<float> samples = spokenByEspeak({QStringLiteral("It started to rain just after noon."), said,
                                                     QStringLiteral("My brother bought a new bike last week.")},
                                                    voice, wordsPerMinute, pitch);
        const QList<ZuliTranscription::HeardCommand> commands = await(
            ZuliTranscription::detectCommands(m_engines, AudioPCMBuffer::fromMonoFloat(samples), locale, withSchool));
        if (!folder.isEmpty()) {
            QVERIFY2(commands.size() == 1, qPrintable(describe(commands)));
            QCOMPARE(commands.first().folder, folder);
        }
        for (const ZuliTranscription::HeardCommand &command : commands)
            QVERIFY2(said.contains(command.folder, Qt::CaseInsensitive), qPrintable(describe(commands)));
    }

    // A command the free passes do not hear is a note all the same, over the
    // command, saying the folder as the grammar heard it; with no folders to
    // listen for, nothing is heard.
    void theGrammarFindsWhatTheFreePassMisses()
    {
        const ZuliEngines deaf{std::make_shared<DeafFreePass>(m_engines.speech), m_engines.onDeviceModel};
        const AudioPCMBuffer audio = spoken({QStringLiteral("We walked along the river."),
                                             QStringLiteral("Zuli, this goes in the summer trip folder.")});
        QVERIFY(notesOf(audio, deaf, {}).isEmpty());
        const QList<TranscriptionResult> notes = notesOf(audio, deaf, folders);
        QVERIFY2(notes.size() == 1, qPrintable(describe(notes)));
        QVERIFY2(notes.first().transcription.contains(QStringLiteral("Summer Trip")), qPrintable(describe(notes)));
        QVERIFY2(!notes.first().transcription.contains(QStringLiteral("Zuli"), Qt::CaseInsensitive),
                 qPrintable(describe(notes)));
        QVERIFY(notes.first().startTime > 2.0);
        QVERIFY(notes.first().endTime > notes.first().startTime);
    }

    // Under a second talker, reading on through the clip 20 dB under the
    // command, no pause cuts before the name: the command is heard from the
    // place the passes hear the name, and the note says its folder.
    void aCommandUnderAnotherTalkerIsHeardFromTheName()
    {
        QList<float> talker;
        for (const char *sentence :
             {"My brother bought a new bike last week.", "We spent the whole day by the lake.",
              "It started to rain just after noon.", "The children played in the park all afternoon."})
            talker += SpeechFixtures::speak(QString::fromLatin1(sentence), QStringLiteral("awb"));
        QList<float> samples = SpeechFixtures::silence(0.3)
            + SpeechFixtures::speak(QStringLiteral("We walked along the river this morning."), QStringLiteral("slt"));
        const double said = samples.size() / 16000.0;
        samples += SpeechFixtures::speak(QStringLiteral("Zuli, put this clip in travel."), QStringLiteral("slt"));
        samples += SpeechFixtures::speak(QStringLiteral("The weather was bright and warm."), QStringLiteral("slt"));
        auto power = [](const QList<float> &signal) {
            double sum = 0;
            for (float sample : signal)
                sum += double(sample) * double(sample);
            return sum / double(std::max<qsizetype>(1, signal.size()));
        };
        const double gain = std::sqrt(power(samples) / power(talker)) * 0.1;
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i] += float(gain * talker.at(i % talker.size()));
        const AudioPCMBuffer audio = AudioPCMBuffer::fromMonoFloat(samples);
        const QList<TranscriptionResult> notes = notesOf(audio, m_engines, folders);
        QVERIFY2(notes.size() == 1, qPrintable(describe(notes)));
        // The command as the grammar heard it, none of the talker's words.
        QVERIFY2(notes.first().transcription.contains(QStringLiteral("Travel")), qPrintable(describe(notes)));
        QVERIFY2(!notes.first().transcription.contains(QStringLiteral("weather")), qPrintable(describe(notes)));
        QVERIFY2(notes.first().startTime > said && notes.first().startTime < said + 1.5, qPrintable(describe(notes)));
    }

    // Under steady noise 10 dB below the speech (a busy road), a command is
    // heard once the noise is taken out, where it was said, with its folder;
    // narration under the same noise, a folder word in it, stays narration.
    void commandsUnderSteadyNoise_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("folder"); // empty: no command
        QTest::newRow("rms") << QStringLiteral("Zuli, this goes to the travel folder.") << QStringLiteral("rms")
                             << QStringLiteral("Travel");
        QTest::newRow("kal, please") << QStringLiteral("Zuli, file this under garden, please.") << QStringLiteral("kal")
                                     << QStringLiteral("Garden");
        QTest::newRow("kal, not in the dictionary")
            << QStringLiteral("Hey Zuli, move this to Zermatt.") << QStringLiteral("kal") << QStringLiteral("Zermatt");
        QTest::newRow("narration") << QStringLiteral("Then we took the train to Zermatt.") << QStringLiteral("kal")
                                   << QString();
    }

    void commandsUnderSteadyNoise()
    {
        QFETCH(QString, said);
        QFETCH(QString, voice);
        QFETCH(QString, folder);
        QList<float> samples = SpeechFixtures::silence(0.5)
            + SpeechFixtures::speak(QStringLiteral("It started to rain just after noon."), voice)
            + SpeechFixtures::silence(0.6);
        const double saidAt = samples.size() / 16000.0;
        samples += SpeechFixtures::speak(said, voice) + SpeechFixtures::silence(0.6);
        samples += SpeechFixtures::speak(QStringLiteral("My brother bought a new bike last week."), voice)
            + SpeechFixtures::silence(0.5);
        addPinkNoise(samples, 10.0);
        const QList<ZuliTranscription::HeardCommand> commands = await(
            ZuliTranscription::detectCommands(m_engines, AudioPCMBuffer::fromMonoFloat(samples), locale, folders));
        verifyHeard(commands, folder);
        if (QTest::currentTestFailed() || folder.isEmpty())
            return;
        QVERIFY2(commands.first().nameStart >= saidAt - 0.2 && commands.first().nameStart < saidAt + 1.0,
                 qPrintable(describe(commands)));
    }

    // A command that opens a clip under steady noise 10 dB below the speech,
    // in espeak-ng's voices, is heard with its folder; narration that opens
    // one, a folder word in it, stays narration.
    void aCommandOpeningANoisyClip_data()
    {
        addEspeakColumns();
        QTest::newRow("en-gb-x-rp, please") << QStringLiteral("Zuli, file this under Travel, please.")
                                            << QStringLiteral("en-gb-x-rp") << 140 << 40 << QStringLiteral("Travel");
        QTest::newRow("en-us-nyc, belongs in")
            << QStringLiteral("Zuli, this belongs in Travel.") << QStringLiteral("en-us-nyc+m3") << 185 << 35
            << QStringLiteral("Travel");
        QTest::newRow("en-us-nyc, the folder")
            << QStringLiteral("Zuli, this one goes to the Garden folder.") << QStringLiteral("en-us-nyc+m3") << 185
            << 35 << QStringLiteral("Garden");
        QTest::newRow("narration") << QStringLiteral("Then we took the train to Zermatt.")
                                   << QStringLiteral("en-us-nyc+m3") << 185 << 35 << QString();
    }

    void aCommandOpeningANoisyClip() { verifyEspeakRow({}, narrationAfterAnOpening, 10.0); }

    // espeak-ng reads the name with a glide, "zyoo-lee", as some speakers
    // do; in its high voices a command so spoken, in a quiet clip, is heard
    // with its folder. Narration in the same voice, a near-miss name in it,
    // gives no command.
    void theNameSaidWithAGlide_data()
    {
        addEspeakColumns();
        QTest::newRow("en-us+f3, belongs in") << QStringLiteral("Zuli, this belongs in Travel.")
                                              << QStringLiteral("en-us+f3") << 170 << 65 << QStringLiteral("Travel");
        QTest::newRow("en-us+f3, put this clip in")
            << QStringLiteral("Zuli, put this clip in Garden.") << QStringLiteral("en-us+f3") << 170 << 65
            << QStringLiteral("Garden");
        QTest::newRow("en+f4, save this one to") << QStringLiteral("Zuli, save this one to Travel.")
                                                 << QStringLiteral("en+f4") << 160 << 55 << QStringLiteral("Travel");
        QTest::newRow("narration") << QStringLiteral("Julie took the train to Zermatt.") << QStringLiteral("en-us+f3")
                                   << 170 << 65 << QString();
    }

    void theNameSaidWithAGlide()
    {
        verifyEspeakRow({QStringLiteral("It started to rain just after noon.")},
                        {QStringLiteral("The children played in the park.")});
    }

    // A command that opens a quiet clip is heard through the decoder's
    // starting state, far from this voice's; the looks normalised from the
    // clip's own average hear it. Narration that opens one, in the same
    // voice, stays narration.
    void aCommandOpeningAQuietClip_data()
    {
        addEspeakColumns();
        QTest::newRow("en-us+f3, move this to") << QStringLiteral("Hey Zuli, move this to Zermatt.")
                                                << QStringLiteral("en-us+f3") << 170 << 65 << QStringLiteral("Zermatt");
        QTest::newRow("narration") << QStringLiteral("Then we took the train to Zermatt.") << QStringLiteral("en-us+f3")
                                   << 170 << 65 << QString();
    }

    void aCommandOpeningAQuietClip() { verifyEspeakRow({}, narrationAfterAnOpening); }

    // Under a second talker 20 dB down, who fills the pauses between the
    // speaker's sentences, a command in the middle of the clip is heard with
    // its folder, where it was said. Narration in its place, a near-miss of
    // the name in it, stays narration.
    void aCommandInsideAnotherTalkersSpeech_data()
    {
        addEspeakColumns();
        QTest::newRow("en-us+f5, move this to") << QStringLiteral("Zuli, move this to Zermatt.")
                                                << QStringLiteral("en-us+f5") << 175 << 50 << QStringLiteral("Zermatt");
        QTest::newRow("en-gb+f2, this goes in") << QStringLiteral("Okay Zuli, this goes in Travel.")
                                                << QStringLiteral("en-gb+f2") << 175 << 50 << QStringLiteral("Travel");
        QTest::newRow("narration") << QStringLiteral("Julie, we took the train to Zermatt.")
                                   << QStringLiteral("en-us+f5") << 175 << 50 << QString();
    }

    void aCommandInsideAnotherTalkersSpeech()
    {
        verifyEspeakRow({QStringLiteral("We drove up the coast road after breakfast.")},
                        {QStringLiteral("The sunset over the harbour was lovely.")}, std::nullopt, 20.0);
    }

    // Where both hear the command, one note; its text names the folder the
    // grammar heard, whatever the free pass made of it, and no folder word of
    // the narration the note runs on into.
    void oneNoteWhereBothHearTheCommand()
    {
        const AudioPCMBuffer audio =
            spoken({QStringLiteral("Zuli, put this in travel."), QStringLiteral("Then we drove home in the car.")});
        const QList<TranscriptionResult> notes = notesOf(audio, m_engines, folders);
        QVERIFY2(notes.size() == 1, qPrintable(describe(notes)));
        QVERIFY2(notes.first().transcription.contains(QStringLiteral("Travel")), qPrintable(describe(notes)));
        for (const QString &other : folders) {
            if (other != QLatin1String("Travel"))
                QVERIFY2(!notes.first().transcription.contains(other, Qt::CaseInsensitive),
                         qPrintable(describe(notes)));
        }
    }

    // A command in words the grammar does not know is left to the free pass,
    // which still makes a note where it hears the name.
    void aCommandOutsideTheGrammarIsLeftToTheFreePass()
    {
        const AudioPCMBuffer audio =
            spoken({QStringLiteral("Zuli, I would like this one kept with the other travel clips.")});
        const QList<ZuliTranscription::HeardCommand> commands =
            await(ZuliTranscription::detectCommands(m_engines, audio, locale, folders));
        QVERIFY2(commands.isEmpty(), qPrintable(describe(commands)));
        const QList<TranscriptionResult> notes = notesOf(audio, m_engines, folders);
        QVERIFY2(notes.size() == 1, qPrintable(describe(notes)));
        QVERIFY2(notes.first().transcription.contains(QStringLiteral("travel"), Qt::CaseInsensitive),
                 qPrintable(describe(notes)));
    }

    // The grammar hears a clip the same every time, whatever it heard before
    // and whichever folders it listened for in between; under strong noise
    // too, where it takes more looks.
    void aClipIsHeardTheSameEveryTime_data()
    {
        QTest::addColumn<bool>("noisy");
        QTest::newRow("clean") << false;
        QTest::newRow("noise 10 dB below") << true;
    }

    void aClipIsHeardTheSameEveryTime()
    {
        QFETCH(bool, noisy);
        AudioPCMBuffer command = spoken({QStringLiteral("Zuli, put this in travel.")});
        AudioPCMBuffer other =
            spoken({QStringLiteral("Hey Zuli, save this to Zermatt please."), QStringLiteral("Lovely morning.")},
                   QStringLiteral("kal16"));
        if (noisy) {
            QList<float> samples = SpeechFixtures::silence(0.5)
                + SpeechFixtures::speakWithEspeak(QStringLiteral("Zuli, file this under Travel, please."),
                                                  QStringLiteral("en-gb-x-rp"), 140, 40)
                + SpeechFixtures::silence(0.6);
            addPinkNoise(samples, 10.0);
            command = AudioPCMBuffer::fromMonoFloat(samples);
            samples = SpeechFixtures::speak(QStringLiteral("Hey Zuli, save this to Zermatt please."),
                                            QStringLiteral("kal16"));
            addPinkNoise(samples, 10.0);
            other = AudioPCMBuffer::fromMonoFloat(samples);
        }
        const QString first = describe(await(ZuliTranscription::detectCommands(m_engines, command, locale, folders)));
        QVERIFY2(first.contains(QStringLiteral("[Travel]")), qPrintable(first));
        await(ZuliTranscription::detectCommands(m_engines, other, locale, {QStringLiteral("Zermatt")}));
        const QString again = describe(await(ZuliTranscription::detectCommands(m_engines, command, locale, folders)));
        QCOMPARE(again, first);
    }
};

QTEST_GUILESS_MAIN(TestCommandGrammar)
#include "test_commandgrammar.moc"
