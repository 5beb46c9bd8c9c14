#include "ScriptedEngines.h"
#include "TestSupport.h"

#include <QTest>

#include <cmath>

using namespace ZuliTranscription;
using Scripted::Word;
using TestSupport::await;

Q_DECLARE_METATYPE(QList<TranscriptionResult>)

namespace {

const QString agentPrompt = QStringLiteral("The speaker will start with Zuli, Ah Zuli, Uh Zuli, Hey Zuli, Sup Zuli.");
const QString termsPrompt = QStringLiteral("The speaker may use the following terms: work, Travel, tag it, Zuli.");

// Words "w<n>" one a second with `name` in place of the word at each given second.
QList<Word> speech(double from, double to, const QString &name, QList<double> at)
{
    QList<Word> words = Scripted::wordsEverySecond(from, to);
    for (Word &w : words) {
        if (at.contains(w.start))
            w = {name, w.start, w.start + 0.4};
    }
    return words;
}

bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

} // namespace

class TestAgentSegments : public QObject
{
    Q_OBJECT

    Scripted::ModelRoot m_root;
    std::shared_ptr<Scripted::SpeechEngine> m_speech;
    std::shared_ptr<Scripted::ModelFactory> m_model;

    QList<TranscriptionResult> voiceNotes(double clipSeconds)
    {
        return await(transcribeAgentSegments({m_speech, m_model}, m_root.path, Scripted::clip(clipSeconds),
                                             QStringLiteral("en-US"), agentPrompt, termsPrompt,
                                             {QStringLiteral("Zuli")}));
    }

    QList<Scripted::ModelCall> callsWithPrompt(const QString &prompt) const
    {
        QList<Scripted::ModelCall> out;
        for (const Scripted::ModelCall &c : m_model->calls)
            if (c.prompt == prompt)
                out.append(c);
        return out;
    }

private slots:
    void init()
    {
        m_speech = std::make_shared<Scripted::SpeechEngine>();
        m_model = std::make_shared<Scripted::ModelFactory>();
        // Voice notes read back where their audio came from.
        m_model->reply = [](const Scripted::ModelCall &call) {
            return QStringList{QStringLiteral("note@%1+%2").arg(call.start()).arg(call.audio())};
        };
    }

    void silenceUsesNoModel()
    {
        QVERIFY(voiceNotes(20.0).isEmpty());
        QCOMPARE(m_speech->calls.size(), 1);
        QCOMPARE(m_model->creations, 0);
    }

    // clang-format off
    void namesFoundByTheFirstPass_data()
    {
        QTest::addColumn<QList<double>>("names");
        QTest::addColumn<double>("wordsUntil");
        QTest::addColumn<QList<TranscriptionResult>>("expected");
        // Words end at n + 0.5: the last before 35.0 s ends at 34.5 s.
        QTest::newRow("one name") << QList<double>{5.0} << 50.0 << QList<TranscriptionResult>{{"note@5.4+29.1", 5.4, 34.5}};
        // Windows 5-35 and 20-50 touch: one note up to the last word before 50 s.
        QTest::newRow("names at 5 and 20 merge") << QList<double>{5.0, 20.0} << 50.0 << QList<TranscriptionResult>{{"note@5.4+44.1", 5.4, 49.5}};
        QTest::newRow("names apart, in time order") << QList<double>{45.0, 5.0} << 59.0
            << QList<TranscriptionResult>{{"note@5.4+29.1", 5.4, 34.5}, {"note@45.4+13.1", 45.4, 58.5}};
        // Within the last 30 s the window ends with the clip.
        QTest::newRow("name late in the clip") << QList<double>{40.0} << 50.0 << QList<TranscriptionResult>{{"note@40.4+9.1", 40.4, 49.5}};
        QTest::newRow("name as the last word") << QList<double>{49.0} << 50.0 << QList<TranscriptionResult>{};
    }
    // clang-format on

    void namesFoundByTheFirstPass()
    {
        QFETCH(QList<double>, names);
        QFETCH(double, wordsUntil);
        QFETCH(QList<TranscriptionResult>, expected);
        m_speech->firstPass = {Scripted::result(speech(0, wordsUntil, QStringLiteral("Zuli,"), names))};

        QCOMPARE(voiceNotes(60.0), expected);
        // Every note is written with the terms prompt, one model per note.
        QCOMPARE(m_model->calls.size(), expected.size());
        QCOMPARE(callsWithPrompt(termsPrompt).size(), expected.size());
        QCOMPARE(m_model->creations, expected.size());
        for (const Scripted::ModelCall &c : m_model->calls)
            QCOMPARE(c.options.language, QStringLiteral("en"));

        // One dictation pass over the one region of speech, primed with the vocabulary.
        const QList<Scripted::PassCall> dictation = m_speech->dictationCalls();
        QCOMPARE(dictation.size(), 1);
        QCOMPARE(dictation.first().start, 0.0);
        const double lastEnd = m_speech->firstPass.first().text.last().timeRange->end;
        QCOMPARE(dictation.first().frames, quint32(std::trunc(lastEnd * 16000)));
        QCOMPARE(dictation.first().request.contextualStrings, QStringList{QStringLiteral("Zuli")});
        QCOMPARE(dictation.first().request.localeIdentifier, QStringLiteral("en-US"));
        QCOMPARE(m_speech->calls.first().request.kind, SpeechPassKind::transcriber);
    }

    void namesFoundByDictationCountFromTheClipStart()
    {
        // Speech from 2 s, so the region (and its times) starts at 2 s.
        m_speech->firstPass = {Scripted::result(Scripted::wordsEverySecond(2, 40))};
        m_speech->dictation = [](double start, double) {
            // At 3.0 s into the region, i.e. 5.0 s into the clip; also an alternative.
            return QList<RecognizerResult>{
                Scripted::result({{QStringLiteral("hey"), 2.5, 2.9}, {QStringLiteral("zuli"), 3.0, 3.4}}),
                Scripted::result({{QStringLiteral("x"), 20.0 - start, 20.3 - start}},
                                 {{{QStringLiteral("ZULI"), 25.0 - start, 25.4 - start}}})};
        };
        const QList<TranscriptionResult> notes = voiceNotes(60.0);
        // 5.0 s and 23.0 s + 2 s = 25.0 s touch: one note.
        QCOMPARE(notes.size(), 1);
        QVERIFY(near(notes[0].startTime, 5.4));
        QVERIFY(near(notes[0].endTime, 39.5));
    }

    void sameNameFromBothPassesGivesOneNote()
    {
        QList<Word> words = Scripted::wordsEverySecond(0, 40);
        words[5] = {QStringLiteral("Zuli"), 5.0, 5.4};
        m_speech->firstPass = {Scripted::result(words)};
        m_speech->dictation = [](double, double) {
            return QList<RecognizerResult>{Scripted::result({{QStringLiteral("Zuli"), 5.05, 5.35}})};
        };
        const QList<TranscriptionResult> notes = voiceNotes(60.0);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].startTime, 5.35); // the earlier name end
        QCOMPARE(notes[0].endTime, 34.5);
        QCOMPARE(m_model->calls.size(), 1);
    }

    void knownMishearingCountsAtOnce()
    {
        m_speech->firstPass = {Scripted::result(speech(0, 20, QStringLiteral("julie"), {3.0}))};
        const QList<TranscriptionResult> notes = voiceNotes(20.0);
        QCOMPARE(notes, (QList<TranscriptionResult>{{"note@3.4+16.1", 3.4, 19.5}}));
        QVERIFY(callsWithPrompt(agentPrompt).isEmpty());
    }

    // clang-format off
    void candidateIsConfirmedByTheModel_data()
    {
        QTest::addColumn<QString>("heard");
        QTest::addColumn<int>("notes");
        QTest::newRow("name") << "Hey Zuli, this is work" << 1;
        QTest::newRow("known mishearing") << "hey JULIE this is work" << 1;
        QTest::newRow("name inside a word") << "Zulitown" << 0;
        QTest::newRow("nothing") << "too late" << 0;
    }
    // clang-format on

    void candidateIsConfirmedByTheModel()
    {
        QFETCH(QString, heard);
        QFETCH(int, notes);
        // "Sumo" 1 s into the clip, no word before it; the next words from 3 s.
        QList<Word> words{{QStringLiteral("Sumo"), 1.0, 1.5}};
        words.append(Scripted::wordsEverySecond(3, 20));
        m_speech->firstPass = {Scripted::result(words)};
        m_model->reply = [heard](const Scripted::ModelCall &call) {
            return QStringList{call.prompt == agentPrompt ? heard : QStringLiteral("note")};
        };
        const QList<TranscriptionResult> result = voiceNotes(20.0);

        // The window starts half a second before the candidate and ends with the
        // last word ending less than 10 s after it (10.0-10.5; 11.0-11.5 is not before 11.5).
        const QList<Scripted::ModelCall> confirm = callsWithPrompt(agentPrompt);
        QCOMPARE(confirm.size(), 1);
        QCOMPARE(confirm[0].start(), 0.5);
        QCOMPARE(confirm[0].audio(), 10.5 - 0.5);
        QCOMPARE(result.size(), notes);
        if (notes) {
            QCOMPARE(result[0], (TranscriptionResult{QStringLiteral("note"), 1.5, 19.5}));
            QCOMPARE(callsWithPrompt(termsPrompt).size(), 1);
        }
    }

    void twoWordCandidateWindow()
    {
        // "too late" at 10 s after words that end more than half a second earlier.
        QList<Word> words = Scripted::wordsEverySecond(0, 10);
        words.append({{QStringLiteral("too"), 10.0, 10.3}, {QStringLiteral("late,"), 10.3, 10.6}});
        words.append(Scripted::wordsEverySecond(11, 40));
        m_speech->firstPass = {Scripted::result(words)};
        m_model->reply = [](const Scripted::ModelCall &) { return QStringList{QStringLiteral("zuli")}; };
        const QList<TranscriptionResult> notes = voiceNotes(60.0);
        const QList<Scripted::ModelCall> confirm = callsWithPrompt(agentPrompt);
        QCOMPARE(confirm.size(), 1);
        // From the end of the last word ending before 9.5 s (9.0 - 9.5 ends at 9.5: not before) = 8.5,
        // which is within 2 s; to the last word ending before 20.6 s.
        QCOMPARE(confirm[0].start(), 8.5);
        QVERIFY(near(confirm[0].start() + confirm[0].audio(), 20.5));
        QCOMPARE(notes, (QList<TranscriptionResult>{{"zuli", 10.6, 39.5}}));
    }

    // clang-format off
    void eachWindowIsTranscribedOnce_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("not confirmed") << false;
    }
    // clang-format on

    void eachWindowIsTranscribedOnce()
    {
        QFETCH(bool, confirmed);
        m_speech->firstPass = {Scripted::result(speech(0, 30, QStringLiteral("Sumo"), {4.0}))};
        // The dictation pass hears the same candidate at the same place.
        m_speech->dictation = [](double, double) {
            return QList<RecognizerResult>{Scripted::result({{QStringLiteral("sumo"), 4.0, 4.4}})};
        };
        m_model->reply = [confirmed](const Scripted::ModelCall &) {
            return QStringList{confirmed ? QStringLiteral("zuli") : QStringLiteral("sumo")};
        };
        const QList<TranscriptionResult> notes = voiceNotes(30.0);
        QCOMPARE(callsWithPrompt(agentPrompt).size(), 1);
        QCOMPARE(notes.size(), confirmed ? 1 : 0);
    }

    void wordPastTheEndKeepsTheNotes()
    {
        // The last run ends 4 ms after the 10 s of audio.
        QList<Word> words = speech(0, 9, QStringLiteral("Zuli"), {1.0});
        words.append({QStringLiteral("end"), 9.0, 10.004});
        m_speech->firstPass = {Scripted::result(words)};
        const QList<TranscriptionResult> notes = voiceNotes(10.0);
        QCOMPARE(notes, (QList<TranscriptionResult>{{"note@1.4+7.1", 1.4, 8.5}}));
        QCOMPARE(m_speech->dictationCalls().first().frames, 160000u);

        // Whole region past the end: no dictation pass for it, nothing fails.
        m_speech->calls.clear();
        m_speech->firstPass = {Scripted::result({{QStringLiteral("Zuli"), 1.0, 1.4},
                                                 {QStringLiteral("a"), 2.0, 5.0},
                                                 {QStringLiteral("ghost"), 30.0, 31.0}})};
        QCOMPARE(voiceNotes(10.0).size(), 1);
        QCOMPARE(m_speech->dictationCalls().size(), 1);
    }

    void emptyCandidateWindowIsSkipped()
    {
        // The dictation pass hears a candidate at 5 s where the first pass has one long
        // run from 3 s: no first-pass word ends between them, so the window is empty.
        m_speech->firstPass = {
            Scripted::result({{QStringLiteral("a"), 0.0, 0.5}, {QStringLiteral("long"), 3.0, 20.0}})};
        m_speech->dictation = [](double, double) {
            return QList<RecognizerResult>{Scripted::result({{QStringLiteral("Sumo"), 5.0, 5.4}})};
        };
        QVERIFY(voiceNotes(30.0).isEmpty());
        QCOMPARE(m_model->calls.size(), 0);
    }

    void longSpeechWithoutPausesIsOneRegion()
    {
        QList<Word> words;
        for (int i = 0; i < 70; ++i)
            words.append({QStringLiteral("w"), double(i), double(i + 1)});
        m_speech->firstPass = {Scripted::result(words)};
        QVERIFY(voiceNotes(75.0).isEmpty());
        QCOMPARE(m_speech->dictationCalls().size(), 1);
        QCOMPARE(m_speech->dictationCalls().first().frames, 70u * 16000u);

        // With pauses, no region is longer than 60 s.
        m_speech->calls.clear();
        m_speech->firstPass = {Scripted::result(Scripted::wordsEverySecond(0, 100))};
        QVERIFY(voiceNotes(100.0).isEmpty());
        const QList<Scripted::PassCall> regions = m_speech->dictationCalls();
        QCOMPARE(regions.size(), 100); // the first gap under which regions fit is 0.5 s
    }

    void failuresEndTheCall()
    {
        m_speech->firstPass = {Scripted::result(speech(0, 59, QStringLiteral("Zuli"), {5.0, 45.0}))};
        int calls = 0;
        m_model->reply = [&calls](const Scripted::ModelCall &) -> QStringList {
            if (++calls == 2)
                throw std::runtime_error("decoder crashed");
            return {QStringLiteral("first")};
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, voiceNotes(60.0));
        QCOMPARE(calls, 2);

        m_speech->failWhen = [](const Scripted::PassCall &call) {
            if (call.request.kind == SpeechPassKind::dictation)
                throw ZuliTranscriptionError::speechAnalyzerFailed(QStringLiteral("busy"));
        };
        QVERIFY_THROWS_EXCEPTION(ZuliTranscriptionError, voiceNotes(60.0));
    }

    // An engine that needs audio after a cut's last word gets the clip's own
    // audio there, else silence; the notes' times stay those of the words.
    void cutsDecodedOnTheirOwnGetTheEnginesMargin()
    {
        m_model->capabilities_.trailingMargin = 0.3;
        // Names at 2 s and 35 s; the second note's last word ends 0.1 s before the clip's end.
        QList<Word> words{{QStringLiteral("Zuli"), 2.0, 2.4},
                          {QStringLiteral("travel"), 2.5, 3.5},
                          {QStringLiteral("Zuli"), 35.0, 35.4},
                          {QStringLiteral("garden"), 36.0, 40.0}};
        m_speech->firstPass = {Scripted::result(words)};
        m_model->reply = [](const Scripted::ModelCall &call) {
            return QStringList{
                QStringLiteral("note@%1+%2/%3").arg(call.start()).arg(call.audio()).arg(call.samples.size())};
        };
        const QList<TranscriptionResult> notes = voiceNotes(40.1);
        // 1.1 s of note + 0.3 s of the clip, padded to 2.1 s; past the clip's end the margin is silence.
        QCOMPARE(notes,
                 (QList<TranscriptionResult>{{"note@2.4+1.4/33600", 2.4, 3.5}, {"note@35.4+4.7/78400", 35.4, 40.0}}));

        m_model->calls.clear();
        m_speech->firstPass = {Scripted::result({{QStringLiteral("a"), 1.0, 4.0}, {QStringLiteral("b"), 10.0, 13.0}})};
        m_model->reply = [](const Scripted::ModelCall &call) {
            return QStringList{QStringLiteral("%1+%2").arg(call.start()).arg(call.audio())};
        };
        QCOMPARE(await(transcribeFullAudio({m_speech, m_model}, m_root.path, Scripted::clip(13.0), QStringLiteral("en"),
                                           {}, {}, {})),
                 QStringLiteral("1+3.3\n\n10+3"));
        QCOMPARE(m_model->calls.last().samples.size(), qsizetype(3.3 * 16000));
    }

    // An engine that takes no prompt would decode the same words again: the
    // notes and the confirmation windows read what the passes heard instead,
    // with the same times as when the model writes them.
    void enginesWithoutPromptReadTheWordsHeard()
    {
        // The name at 5 s; at 20.5 s only the dictation pass hears it, where the
        // first pass heard nothing. A doubtful "Sumo" at 75 s.
        QList<Word> words{{QStringLiteral("walk"), 1.0, 1.5},    {QStringLiteral("julie"), 5.0, 5.4},
                          {QStringLiteral("put"), 5.5, 5.8},     {QStringLiteral("this"), 5.8, 6.0},
                          {QStringLiteral("in"), 6.0, 6.2},      {QStringLiteral("travel"), 6.2, 6.9},
                          {QStringLiteral("river"), 12.0, 12.6}, {QStringLiteral("garden"), 21.5, 22.0},
                          {QStringLiteral("Sumo"), 75.0, 75.4},  {QStringLiteral("beach"), 76.0, 76.5},
                          {QStringLiteral("travel"), 77.5, 78.0}};
        m_speech->firstPass = {Scripted::result(words)};
        bool nameAfterSumo = false;
        m_speech->dictation = [&nameAfterSumo](double start, double) {
            if (start < 10) {
                return QList<RecognizerResult>{
                    Scripted::result({{QStringLiteral("Zuli"), 5.1 - start, 5.4 - start},
                                      {QStringLiteral("Zuli"), 20.5 - start, 20.9 - start}})};
            }
            if (nameAfterSumo)
                return QList<RecognizerResult>{
                    Scripted::result({{QStringLiteral("zuli"), 77.0 - start, 77.3 - start}})};
            return QList<RecognizerResult>{};
        };
        const QList<TranscriptionResult> withModel = voiceNotes(90.0);
        QCOMPARE(m_model->calls.size(), 2); // the note and the window of "Sumo"
        QCOMPARE(withModel.size(), 1);

        m_model->calls.clear();
        m_model->creations = 0;
        m_model->capabilities_.takesPrompt = false;
        const QList<TranscriptionResult> notes = voiceNotes(90.0);
        QCOMPARE(m_model->creations, 0);
        // Not the name the note begins after; the dictation pass's word in the first pass's gap.
        QCOMPARE(notes,
                 (QList<TranscriptionResult>{{QStringLiteral("put this in travel river Zuli garden"), 5.4, 22.0}}));
        QCOMPARE(notes.first().startTime, withModel.first().startTime);
        QCOMPARE(notes.first().endTime, withModel.first().endTime);

        // With the name heard in its window, "Sumo" counts and the note begins after it.
        nameAfterSumo = true;
        QCOMPARE(voiceNotes(90.0),
                 (QList<TranscriptionResult>{{QStringLiteral("put this in travel river Zuli garden"), 5.4, 22.0},
                                             {QStringLiteral("beach zuli travel"), 75.4, 78.0}}));
        QCOMPARE(m_model->creations, 0);
    }

    // A command heard only once the clip's noise was taken out yields to a
    // folder the free passes heard named where they heard the name
    // themselves; a command of the grammar's first look, or a free reading
    // that names no folder, leaves the note to the command.
    void commandsHeardThroughNoise_data()
    {
        QTest::addColumn<bool>("throughNoise");
        QTest::addColumn<QString>("freeReading");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free reading names another folder") << true << QStringLiteral("this goes with the kitchen ones")
                                                           << QStringLiteral("this goes with the kitchen ones");
        QTest::newRow("free reading names none")
            << true << QStringLiteral("move this to thousand") << QStringLiteral("move this to Work");
        QTest::newRow("the first look's command")
            << false << QStringLiteral("this goes with the kitchen ones") << QStringLiteral("move this to Work");
    }

    void commandsHeardThroughNoise()
    {
        QFETCH(bool, throughNoise);
        QFETCH(QString, freeReading);
        QFETCH(QString, expected);
        // Both free passes hear the name at 5 s, and so does the grammar.
        m_speech->firstPass = {Scripted::result(speech(0, 20, QStringLiteral("Zuli"), {5.0}))};
        m_speech->dictation = [](double start, double) {
            return QList<RecognizerResult>{Scripted::result({{QStringLiteral("zuli"), 5.0 - start, 5.4 - start}})};
        };
        RecognizerResult command = Scripted::result({{QStringLiteral("Zuli"), 5.0, 5.4},
                                                     {QStringLiteral("move"), 5.5, 5.8},
                                                     {QStringLiteral("this"), 5.8, 6.0},
                                                     {QStringLiteral("to"), 6.0, 6.2},
                                                     {QStringLiteral("Work"), 6.2, 6.6}});
        command.folderRun = 4;
        command.heardThroughNoise = throughNoise;
        m_speech->commands = {command};
        m_model->reply = [freeReading](const Scripted::ModelCall &) { return QStringList{freeReading}; };

        const QList<TranscriptionResult> notes = await(transcribeAgentSegments(
            {m_speech, m_model}, m_root.path, Scripted::clip(20.0), QStringLiteral("en-US"), agentPrompt, termsPrompt,
            {QStringLiteral("Zuli")}, {QStringLiteral("Work"), QStringLiteral("Kitchen")}));
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().transcription, expected);
    }

    // ---- full transcript ----

    void fullTranscriptByRegions()
    {
        const QStringList folders{QStringLiteral("Travel"), QStringLiteral(" Work\t")};
        const QStringList tags{QStringLiteral("Travel"), QStringLiteral("fun")};
        const QStringList vocabulary{QStringLiteral("um"), QStringLiteral("tag it")};
        const QString prompt = QStringLiteral(
            "What follows is a content creator narrating their video. They might use the following terms: "
            "Travel, Work, fun, um, tag it. They might address an AI agent by saying 'Hi Zuli' or just 'Zuli'.\n\n");
        QCOMPARE(regionPrompt(vocabulary, tags, folders), prompt);
        QCOMPARE(regionPrompt({}, {}, {}),
                 QStringLiteral(
                     "What follows is a content creator narrating their video. They might use the following terms: . "
                     "They might address an AI agent by saying 'Hi Zuli' or just 'Zuli'.\n\n"));

        // Speech at 1-4 s and 10-20 s; 0.5 s pauses inside the regions.
        m_speech->firstPass = {Scripted::result({{QStringLiteral("a"), 1, 2}, {QStringLiteral("b"), 2.5, 4}}),
                               Scripted::result({{QStringLiteral("c"), 10, 15}, {QStringLiteral("d"), 15.5, 20}})};
        m_model->reply = [](const Scripted::ModelCall &call) {
            return QStringList{QStringLiteral(" text@%1+%2").arg(call.start()).arg(call.audio())};
        };
        const QString text = await(transcribeFullAudio({m_speech, m_model}, m_root.path, Scripted::clip(25.0),
                                                       QStringLiteral("fr-FR"), vocabulary, tags, folders));
        QCOMPARE(text, QStringLiteral(" text@1+3\n\n text@10+10"));
        QCOMPARE(m_model->calls.size(), 2);
        for (const Scripted::ModelCall &c : m_model->calls) {
            QCOMPARE(c.prompt, prompt);
            QCOMPARE(c.options.language, QStringLiteral("fr"));
        }
        QCOMPARE(m_speech->calls.size(), 1); // no dictation pass
    }

    void fullTranscriptEdges()
    {
        ZuliEngines engines{m_speech, m_model};
        // No speech: empty text, no model.
        QCOMPARE(
            await(transcribeFullAudio(engines, m_root.path, Scripted::clip(5.0), QStringLiteral("en"), {}, {}, {})),
            QString());
        QCOMPARE(m_model->creations, 0);

        // A short region is lengthened; an empty model text is kept.
        m_speech->firstPass = {Scripted::result({{QStringLiteral("hi"), 1.0, 2.5}})};
        m_model->reply = [](const Scripted::ModelCall &) { return QStringList{}; };
        QCOMPARE(
            await(transcribeFullAudio(engines, m_root.path, Scripted::clip(5.0), QStringLiteral("en"), {}, {}, {})),
            QString());
        QCOMPARE(m_model->calls.last().samples.size(), 33600);
        QCOMPARE(m_model->calls.last().audio(), 1.5);

        // A run past the end of the audio is cut at the end.
        m_speech->firstPass = {Scripted::result({{QStringLiteral("hi"), 1.0, 5.003}})};
        m_model->reply = [](const Scripted::ModelCall &call) { return QStringList{QString::number(call.audio())}; };
        QCOMPARE(
            await(transcribeFullAudio(engines, m_root.path, Scripted::clip(5.0), QStringLiteral("en"), {}, {}, {})),
            QStringLiteral("4"));

        // A model failure on the second of three regions fails the call.
        m_speech->firstPass = {Scripted::result(
            {{QStringLiteral("a"), 0, 3}, {QStringLiteral("b"), 10, 13}, {QStringLiteral("c"), 20, 23}})};
        m_model->reply = [](const Scripted::ModelCall &call) -> QStringList {
            if (call.start() == 10.0)
                throw std::runtime_error("decoder crashed");
            return {QStringLiteral("ok")};
        };
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            await(transcribeFullAudio(engines, m_root.path, Scripted::clip(25.0), QStringLiteral("en"), {}, {}, {})));
    }
};

QTEST_GUILESS_MAIN(TestAgentSegments)
#include "test_agentsegments.moc"
