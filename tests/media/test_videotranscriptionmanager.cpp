// The transcription manager on generated clips with the real recognizer, and its
// hints and simulated voice notes.

#include "MediaClips.h"
#include "TestSupport.h"

#include "ZuliTranscription/PocketSphinxEngines.h"
#include "ZuliTranscription/ZuliTranscription.h"
#include "media/AudioExtraction.h"
#include "media/BatchTranscriptionPool.h"
#include "media/VideoTranscriptionManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::await;

namespace {

// Used by the tests that should succeed: the recognizer has a model for US English alone, as
// failuresGiveEmptyResults() shows with fr-FR.
const QString locale = QStringLiteral("en-US");

// Starting point for managers that are to do real work. Signed out, the voice-note search ends
// before it reads the sound, as signedOutReadsNoAudio() shows. What is not set here keeps its
// default, so the real recognizer and the real audio reader are used.
VideoTranscriptionManager::Options signedIn()
{
    VideoTranscriptionManager::Options options;
    options.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
    return options;
}

QUrl clipURL(const QString &name)
{
    return QUrl::fromLocalFile(MediaClips::standardClip(name));
}

// A model root whose model folder links to the installed model's files.
void linkModel(const QString &root)
{
    // Two managers are made just to ask where the model folder lies below each root. That way the
    // layout under the root is not written down a second time here.
    const QString installed = VideoTranscriptionManager::installedModelRoot();
    VideoTranscriptionManager probe([&] {
        VideoTranscriptionManager::Options o;
        o.modelRoot = installed;
        return o;
    }());
    const QString source = probe.modelFolderPath();
    VideoTranscriptionManager target([&] {
        VideoTranscriptionManager::Options o;
        o.modelRoot = root;
        return o;
    }());
    const QString folder = target.modelFolderPath();
    // QVERIFY returns from the function it stands in, so this helper has to return void, and a
    // failure here ends the helper but not the test that called it.
    QVERIFY(QDir().mkpath(folder));
    // Folder and entry are joined without a separator, so modelFolderPath() must end in a slash.
    // The links point to the resolved files, and a test that deletes its root removes the links
    // and leaves the installed model in place.
    for (const QString &entry : QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QVERIFY(QFile::link(QFileInfo(source + entry).canonicalFilePath(), folder + entry));
}

// The log is shared by the tests of the program. A test takes sharedLogCount() first and passes it
// as the mark, so that lines written before it cannot satisfy the check. The text may stand
// anywhere in a message.
bool logHas(int mark, const QString &text)
{
    for (const QString &message : TestSupport::sharedLogMessagesSince(mark)) {
        if (message.contains(text))
            return true;
    }
    return false;
}

// Clips that speak the folders' names in different voices, one of them a word
// no dictionary knows.
struct SpokenClip
{
    // Name and voice are plain pointers and are not copied, so they must point to text that
    // outlives the struct, such as the string literals below.
    const char *name;
    // Each sentence has its text and the second at which it starts in the clip.
    QList<MediaClips::SpokenSentence> sentences;
    const char *voice;
};

// The order counts: tests pick clips by position, garden at 0 and soup at 1, and expect
// "gardening" from the first. The river clip speaks no command, and the summer one opens with its
// command instead of ending with it.
QList<SpokenClip> spokenClips()
{
    return {
        {"garden.mp4",
         {{QStringLiteral("We planted tomatoes along the fence today."), 0.5},
          {QStringLiteral("Zuli, put this clip in gardening."), 4.0}},
         "slt"},
        {"soup.mp4",
         {{QStringLiteral("The soup needs a little more salt."), 0.5},
          {QStringLiteral("Hey Zuli, this one goes to Quorvex."), 3.5}},
         "rms"},
        {"river.mp4", {{QStringLiteral("We walked along the river this morning."), 0.5}}, "awb"},
        {"summer.mp4",
         {{QStringLiteral("Zuli, tag it as summer."), 0.5}, {QStringLiteral("The kids ran into the waves."), 3.5}},
         "kal16"},
    };
}

// Returns the URLs in the order of the clips. The files lie in the caller's temporary folder,
// which therefore has to live for as long as the URLs are used.
QList<QUrl> makeSpokenClips(const QTemporaryDir &dir, const QList<SpokenClip> &clips)
{
    QList<QUrl> urls;
    for (const SpokenClip &clip : clips) {
        // A new spec for each clip, so that nothing but the voice differs from the defaults.
        MediaClips::ClipSpec spec;
        spec.voice = QString::fromLatin1(clip.voice);
        const QString path = dir.filePath(QString::fromLatin1(clip.name));
        MediaClips::makeSpokenClip(path, clip.sentences, spec);
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// These match what the clips say: "gardening" in garden.mp4, "Quorvex" in soup.mp4 and "summer" in
// summer.mp4. Changing a name here without its sentence would take the hint away from the
// recognizer.
const QStringList spokenFolders{QStringLiteral("Gardening"), QStringLiteral("Quorvex")};
const QStringList spokenTags{QStringLiteral("summer")};
const QString spokenTerms = QStringLiteral("tomatoes, soup");

// A clip's notes (text and start) and transcript, asked as the per-video loop asks.
struct Heard
{
    // Each note is kept as its text, an @ and its start with two decimals. Two hearings are thus
    // equal when text and start agree to the hundredth of a second; the lengths of the notes are
    // not compared.
    QStringList notes;
    QString transcript;
    // Compares both fields, which also lets a clip that gave nothing be checked against a default
    // Heard.
    bool operator==(const Heard &) const = default;
};

// The notes have to be asked for first: that search fills the reading, and the transcript then
// takes it up instead of reading the sound again. The reading is made new for each call because it
// belongs to one clip.
Heard hear(VideoTranscriptionManager &manager, const QUrl &url)
{
    auto reading = std::make_shared<ClipReading>();
    Heard heard;
    for (const VoicenoteData &note :
         await(manager.extractVoicenotes(url, locale, QString(), spokenTerms, spokenFolders, spokenTags, reading)))
        heard.notes.append(note.transcription + QLatin1Char('@') + QString::number(note.startSeconds, 'f', 2));
    heard.transcript =
        await(manager.obtainFullTranscription(url, locale, QString(), spokenTerms, spokenFolders, spokenTags, reading));
    return heard;
}

// Puts a hearing on one line for the failure messages.
QString describe(const Heard &heard)
{
    return heard.notes.join(u'|') + QStringLiteral(" / ") + heard.transcript;
}

// A manager whose batches run on up to `decoders` recognizers. The memory
// budget is not what these tests judge (the sanitizers multiply every
// allocation), so it is set out of the way.
VideoTranscriptionManager::Options pooled(int decoders)
{
    VideoTranscriptionManager::Options options = signedIn();
    options.batchDecoders = decoders;
    // 2^40 bytes, or 1 TiB. The cast comes before the shift because a plain int cannot be shifted
    // that far. With a smaller budget the pool might hold fewer recognizers than the tests count
    // on.
    options.batchMemoryBudget = qint64(1) << 40;
    return options;
}

} // namespace

class TestVideoTranscriptionManager : public QObject
{
    Q_OBJECT

private slots:
    void hintsFromSettings()
    {
        // The order is fixed: tags, then folders, then the user's terms split at the commas, then
        // "tag it" and the name. The prompt lists them in that same order.
        const QStringList hints = VideoTranscriptionManager::voicenoteHintWords(
            {QStringLiteral("work")}, {QStringLiteral("Travel")}, QStringLiteral("okay, um"));
        QCOMPARE(hints, (QStringList{"work", "Travel", "okay", "um", "tag it", "Zuli"}));
        QCOMPARE(VideoTranscriptionManager::termsPrompt(hints),
                 QStringLiteral("The speaker may use the following terms: work, Travel, okay, um, tag it, Zuli."));

        // Empty pieces are dropped before the rest is trimmed. So "a,,b" gives two terms, while
        // the blank in "a, ,b" survives the first step and is then trimmed to an empty term.
        QCOMPARE(VideoTranscriptionManager::termsList(QStringLiteral("a,,b")), (QStringList{"a", "b"}));
        QCOMPARE(VideoTranscriptionManager::termsList(QStringLiteral("a, ,b")), (QStringList{"a", "", "b"}));
        // Trimming takes spaces and tabs but leaves line breaks, so "b\n" stays as it is.
        QCOMPARE(VideoTranscriptionManager::termsList(QStringLiteral("\ta\t,b\n")), (QStringList{"a", "b\n"}));
        // The transcript's vocabulary gets "tag it" but not the name, unlike the hints for voice
        // notes on the next line.
        QCOMPARE(VideoTranscriptionManager::fullTranscriptionVocabulary(QString()), QStringList{"tag it"});
        QCOMPARE(VideoTranscriptionManager::voicenoteHintWords({}, {}, QString()), (QStringList{"tag it", "Zuli"}));
        QCOMPARE(QString::fromLatin1(VideoTranscriptionManager::agentPrompt),
                 QStringLiteral("The speaker will start with Zuli, Ah Zuli, Uh Zuli, Hey Zuli, Sup Zuli."));

        // The recognizer gives a start and an end, the note keeps a start and a length: 15.0 -
        // 12.5 = 2.5 seconds.
        const QList<VoicenoteData> notes =
            VideoTranscriptionManager::voicenotesFrom({{QStringLiteral("in travel"), 12.5, 15.0}});
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().startSeconds, 12.5);
        QCOMPARE(notes.first().durationSeconds, 2.5);
        QVERIFY(!notes.first().id.isNull());
    }

    void errorTexts()
    {
        // An error has two texts: errorDescription() is a sentence to read, and description()
        // names the case and its values. The local variable hides the file's locale for the rest
        // of this test.
        const auto locale =
            VideoTranscriptionError::localeNotSupported(QStringLiteral("fr-FR"), {QStringLiteral("en-US")});
        QCOMPARE(locale.errorDescription(),
                 QStringLiteral("Speech recognition not supported for locale: fr-FR. Supported: [\"en-US\"]"));
        QCOMPARE(locale.description(),
                 QStringLiteral("VideoTranscriptionError.localeNotSupported(locale: fr-FR, supported: [\"en-US\"])"));
        const auto access = VideoTranscriptionError::fileAccessFailed(QStringLiteral("x"));
        QCOMPARE(access.errorDescription(), QStringLiteral("File access failed: x"));
        QCOMPARE(access.description(), QStringLiteral("VideoTranscriptionError.fileAccessFailed(x)"));
        // This case carries no detail, so it is made from the case value alone.
        QCOMPARE(VideoTranscriptionError::of(VideoTranscriptionError::Case::noAudioTrack).errorDescription(),
                 QStringLiteral("No audio track found in video file"));
    }

    void engineSetUpOnceFromTheModelFolder()
    {
        QTemporaryDir scratch;
        // Only the path is made here. The folder does not exist yet, so the first set-up finds no
        // model.
        const QString root = scratch.filePath(QStringLiteral("store")) + QLatin1Char('/');
        VideoTranscriptionManager::Options options = signedIn();
        options.modelRoot = root;
        VideoTranscriptionManager manager(options);

        int mark = TestSupport::sharedLogCount();
        try {
            await(manager.setupOnDeviceEngine());
            // Reached when no exception was thrown. Without it, a set-up that wrongly succeeded
            // would slip past the checks in the catch block.
            QFAIL("set-up without a model folder succeeded");
        } catch (const VideoTranscriptionError &error) {
            QCOMPARE(error.errorCase(), VideoTranscriptionError::Case::fileAccessFailed);
            QCOMPARE(error.errorDescription(),
                     QStringLiteral("File access failed: PocketSphinx model folder not found at: ")
                         + manager.modelFolderPath());
        }
        // A failed set-up must leave no engine behind. The same manager is then asked again, now
        // with the folder in place, and has to succeed.
        QVERIFY(!manager.onDeviceEngine());
        QVERIFY(logHas(mark, QStringLiteral("Model folder does not exist at: ") + manager.modelFolderPath()));

        linkModel(root);
        await(manager.setupOnDeviceEngine());
        QVERIFY(manager.onDeviceEngine());
        QVERIFY(logHas(mark, QStringLiteral("PocketSphinx warm-up completed")));

        // The loaded engine stands: the folder is not looked at again.
        QVERIFY(QDir(root).removeRecursively());
        // Taken again after the warm-up, so that the line found below belongs to the third call.
        // With the folder gone, a set-up that went back to the disk would fail here.
        mark = TestSupport::sharedLogCount();
        await(manager.setupOnDeviceEngine());
        QVERIFY(logHas(mark, QStringLiteral("PocketSphinx already initialized")));
    }

    void signedOutReadsNoAudio()
    {
        // Captured by reference in the reader below, so it is declared before the options and the
        // manager and outlives both.
        int reads = 0;
        VideoTranscriptionManager::Options options;
        options.isAuthenticated = []() -> QCoro::Task<bool> { co_return false; };
        // Counts the call and then passes it to the real reader, so if the manager did read, it
        // would get real sound and the count would show it.
        options.extractAudio = [&reads](QUrl url, AudioReadLog log) -> QCoro::Task<AudioPCMBuffer> {
            ++reads;
            co_return co_await extractAudioFromVideo(url, std::move(log));
        };
        VideoTranscriptionManager manager(options);
        const int mark = TestSupport::sharedLogCount();
        QVERIFY(await(manager.extractVoicenotes(clipURL(QStringLiteral("speech_with_notes.mp4")), locale,
                                                QStringLiteral("trips"), QStringLiteral("okay"),
                                                {QStringLiteral("Travel")}, {}))
                    .isEmpty());
        // The sign-in is asked about before the sound is touched. The clip does hold a voice note,
        // so the empty result comes from the sign-in and not from the clip.
        QCOMPARE(reads, 0);
        QVERIFY(logHas(mark, QStringLiteral("User not authenticated for AI categorization")));
        // The settings are logged for a signed-out user as well, with lists written in brackets
        // and quotes.
        QVERIFY(logHas(mark,
                       QStringLiteral("transcriptionLocale='en-US', topicsDiscussed='trips', termsCommonlyUsed='okay', "
                                      "existingFolders=[\"Travel\"]")));
    }

    void voiceNotesOfRealClips()
    {
        VideoTranscriptionManager manager(signedIn());
        await(manager.setupOnDeviceEngine());

        const QList<MediaClips::SpokenSentence> sentences = MediaClips::standardVoiceNoteSentences();
        const QList<VoicenoteData> notes =
            await(manager.extractVoicenotes(clipURL(QStringLiteral("speech_with_notes.mp4")), locale, QString(),
                                            QString(), {QStringLiteral("Travel")}, {}));
        QVERIFY2(!notes.isEmpty(), "no voice note found");
        // The note must start more than 0.2 seconds after its sentence does, because the spoken
        // name is not part of it, and before the second sentence begins.
        const VoicenoteData &first = notes.first();
        // After the name, inside the first sentence's stretch.
        QVERIFY2(first.startSeconds > sentences[0].startSeconds + 0.2 && first.startSeconds < sentences[1].startSeconds,
                 qPrintable(QString::number(first.startSeconds)));
        QVERIFY(first.durationSeconds > 0);
        QVERIFY2(first.transcription.contains(QStringLiteral("travel"), Qt::CaseInsensitive),
                 qPrintable(first.transcription));
        for (const VoicenoteData &note : notes)
            QVERIFY(note.startSeconds + note.durationSeconds <= 12.0);

        // Two ways to have no note: speech in which the name does not occur, and no speech at all.
        QVERIFY(await(manager.extractVoicenotes(clipURL(QStringLiteral("speech_without_name.mp4")), locale, QString(),
                                                QString(), {}, {}))
                    .isEmpty());
        QVERIFY(await(manager.extractVoicenotes(clipURL(QStringLiteral("silence.mp4")), locale, QString(), QString(),
                                                {}, {}))
                    .isEmpty());
    }

    // A recording of background noise alone (a fan's steady hiss, faint or
    // loud, and a room's hum) is no command: whatever the clean-up and the
    // passes make of it, no note comes out, with the folders as prompt.
    void aClipOfNoiseAloneGivesNoNote()
    {
        QTemporaryDir dir;
        VideoTranscriptionManager manager(signedIn());
        // Settings for ffmpeg's noise source: 8 seconds, the colour of the noise, its amplitude
        // and a seed. The fixed seeds make each run work on the same noise.
        const QStringList sources{QStringLiteral("anoisesrc=d=8:c=pink:a=0.02:s=5"),
                                  QStringLiteral("anoisesrc=d=8:c=pink:a=0.3:s=6"),
                                  QStringLiteral("anoisesrc=d=8:c=brown:a=0.2:s=7")};
        for (const QString &source : sources) {
            // The position in the list goes into the file name, so no clip overwrites another.
            const QString path = dir.filePath(QStringLiteral("noise%1.mp4").arg(sources.indexOf(source)));
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          source, QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ar"),
                          QStringLiteral("48000"), path});
            // False when ffmpeg could not be started as well as when it took more than a minute.
            // The exit code is worth reading only after that.
            QVERIFY(ffmpeg.waitForFinished(60'000));
            QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
            // Folders, tags and terms are passed on purpose: hint words draw the recognizer
            // towards them, and noise is where that could make up a command.
            const QList<VoicenoteData> notes = await(manager.extractVoicenotes(
                QUrl::fromLocalFile(path), locale, QString(), QStringLiteral("okay"),
                {QStringLiteral("Travel"), QStringLiteral("Kilkenny"), QStringLiteral("Zermatt")},
                {QStringLiteral("family")}));
            // value(0) gives an empty note when the list is empty. The message may be built even
            // when the check holds, and first() must not be called on an empty list.
            QVERIFY2(notes.isEmpty(), qPrintable(source + QStringLiteral(": ") + notes.value(0).transcription));
        }
    }

    // The developer tool hears what the application hears: from the same
    // folders, tags and terms it builds the same prompt and finds the same
    // notes. The folder named is a place no dictionary holds.
    void transcribeToolHearsWhatTheApplicationHears()
    {
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("kilkenny.mp4"));
        MediaClips::makeSpokenClip(clip,
                                   {{QStringLiteral("We walked along the river this morning."), 0.5},
                                    {QStringLiteral("Zuli, save this one to Kilkenny."), 4.0}});
        const QStringList folders{QStringLiteral("Kilkenny"), QStringLiteral("Kids Birthday"),
                                  QStringLiteral("Travel")};
        const QStringList tags{QStringLiteral("family")};
        const QString terms = QStringLiteral("drone, okay");

        VideoTranscriptionManager manager(signedIn());
        const QList<VoicenoteData> notes =
            await(manager.extractVoicenotes(QUrl::fromLocalFile(clip), locale, QString(), terms, folders, tags));
        // Has to hold before first() is used, and it fixes the number of notes that the tool must
        // find too.
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().transcription.contains(QStringLiteral("kilkenny"), Qt::CaseInsensitive),
                 qPrintable(notes.first().transcription));

        QProcess tool;
        // The tool gets the folders as one text with uneven spaces after the commas, so splitting
        // and trimming are tested along with the hearing. Its path is a macro that the build has
        // to define.
        tool.start(QString::fromUtf8(QUILLMOOR_TRANSCRIBE_TOOL),
                   {QStringLiteral("--folders"), QStringLiteral("Kilkenny, Kids Birthday,Travel"),
                    QStringLiteral("--tags"), QStringLiteral("family"), QStringLiteral("--terms"), terms, clip});
        // The tool is a process of its own and cannot use the engine this manager has loaded,
        // hence the long limit of four minutes.
        QVERIFY(tool.waitForFinished(240'000));
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 tool.readAllStandardError().constData());
        // Standard output must hold one JSON object and nothing else. Any other text there makes
        // the parse fail, which gives an empty object, and the comparison of the prompt then
        // fails.
        const QJsonObject result = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        QCOMPARE(result.value(QStringLiteral("termsPrompt")).toString(),
                 VideoTranscriptionManager::termsPrompt(
                     VideoTranscriptionManager::voicenoteHintWords(tags, folders, terms)));
        const QJsonArray heard = result.value(QStringLiteral("voicenotes")).toArray();
        QCOMPARE(heard.size(), notes.size());
        // The sizes were compared first, so the index is valid in both lists. Start and length are
        // compared as well as the text, since equal words at other times would mean a different
        // hearing.
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const std::optional<VoicenoteData> note = VoicenoteData::fromJson(heard.at(i).toObject());
            QVERIFY(note.has_value());
            QCOMPARE(note->transcription, notes[i].transcription);
            QCOMPARE(note->startSeconds, notes[i].startSeconds);
            QCOMPARE(note->durationSeconds, notes[i].durationSeconds);
        }
    }

    void fullTranscriptOfARealClip()
    {
        VideoTranscriptionManager manager(signedIn());
        const int mark = TestSupport::sharedLogCount();
        // No set-up call comes first: the manager gets its engine ready when a clip is asked for.
        const QString text =
            await(manager.obtainFullTranscription(clipURL(QStringLiteral("speech_with_notes.mp4")), locale, QString(),
                                                  QString(), {}, {QStringLiteral("family")}));
        // The transcript holds the command's words as well as the plain speech; what was found as
        // a voice note is not cut out of it.
        QVERIFY2(text.contains(QStringLiteral("travel")) && text.contains(QStringLiteral("river")), qPrintable(text));
        QVERIFY(logHas(mark, QStringLiteral("existingTags=[\"family\"]")));
        QVERIFY(await(manager.obtainFullTranscription(clipURL(QStringLiteral("silence.mp4")), locale, QString(),
                                                      QString(), {}, {}))
                    .isEmpty());
    }

    // The voice-note search hands its reading of the clip to the full
    // transcript: the sound is read once and the first pass runs once, counted
    // where the recognizer is asked. Without a reading each reads for itself.
    void oneReadingServesNotesAndTranscript()
    {
        // Stands in front of the real recognizer and passes everything on, so the results are real
        // while the first passes are counted.
        struct CountingSpeech : SpeechPassEngine
        {
            std::shared_ptr<SpeechPassEngine> inner;
            int firstPasses = 0;
            std::optional<AudioFormat> bestAvailableAudioFormat(const SpeechPassRequest &request) override
            {
                return inner->bestAvailableAudioFormat(request);
            }
            QCoro::Task<QList<RecognizerResult>> analyze(AudioPCMBuffer audio, SpeechPassRequest request) override
            {
                // Requests of other kinds are passed on without being counted, because the test is
                // about the first pass alone.
                firstPasses += request.kind == SpeechPassKind::transcriber ? 1 : 0;
                // A copy of the shared pointer in the coroutine's own frame keeps the engine alive
                // while the coroutine is suspended, even if this wrapper goes away in the
                // meantime.
                std::shared_ptr<SpeechPassEngine> engine = inner;
                co_return co_await engine->analyze(std::move(audio), std::move(request));
            }
        };
        auto models = std::make_shared<PocketSphinxModelCache>();
        // Takes the full set of engines for the installed model, and then just the speech engine
        // is replaced by the counting one.
        ZuliEngines engines = PocketSphinxEngines::makeEngines(
            models, ZuliTranscription::modelFolderPath(VideoTranscriptionManager::installedModelRoot()));
        auto speech = std::make_shared<CountingSpeech>();
        speech->inner = engines.speech;
        engines.speech = speech;
        int reads = 0;
        VideoTranscriptionManager::Options options = signedIn();
        options.engines = engines;
        options.extractAudio = [&reads](QUrl url, AudioReadLog log) -> QCoro::Task<AudioPCMBuffer> {
            ++reads;
            co_return co_await extractAudioFromVideo(url, std::move(log));
        };
        VideoTranscriptionManager manager(options);
        const QUrl url = clipURL(QStringLiteral("speech_with_notes.mp4"));

        // Passed empty to the voice-note search and then filled to the transcript, in that order.
        // The counts of 1 below cover both calls together.
        auto reading = std::make_shared<ClipReading>();
        const QList<VoicenoteData> notes =
            await(manager.extractVoicenotes(url, locale, QString(), QString(), {}, {}, reading));
        const QString text = await(manager.obtainFullTranscription(url, locale, QString(), QString(), {}, {}, reading));
        QCOMPARE(reads, 1);
        QCOMPARE(speech->firstPasses, 1);
        QVERIFY(!notes.isEmpty());
        QVERIFY2(text.contains(QStringLiteral("travel")) && text.contains(QStringLiteral("river")), qPrintable(text));

        // The same results as two separate readings.
        const QList<VoicenoteData> again = await(manager.extractVoicenotes(url, locale, QString(), QString(), {}, {}));
        // The two calls without a reading add one read and one first pass each, so both counts go
        // from 1 to 3. The text must still be the same as with the shared reading.
        QCOMPARE(await(manager.obtainFullTranscription(url, locale, QString(), QString(), {}, {})), text);
        QCOMPARE(reads, 3);
        QCOMPARE(speech->firstPasses, 3);
        QCOMPARE(again.size(), notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i) {
            QCOMPARE(again[i].transcription, notes[i].transcription);
            QCOMPARE(again[i].startSeconds, notes[i].startSeconds);
        }

        // A reading of another clip is not used.
        QVERIFY(await(manager.obtainFullTranscription(clipURL(QStringLiteral("silence.mp4")), locale, QString(),
                                                      QString(), {}, {}, reading))
                    .isEmpty());
        // The reading holds the speech clip's sound. Had it been used for the silent clip, the
        // count would have stayed at 3 and the transcript would not have been empty.
        QCOMPARE(reads, 4);
    }

    // A clip is heard the same alone, first in a batch and after other clips
    // that teach the recognizer nothing new: its notes and transcript never
    // depend on what was decoded before it. The clips speak the folders' names
    // in different voices, one of them a word no dictionary knows.
    void eachClipHeardAsIfAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QList<SpokenClip> clips = spokenClips();
        const QList<QUrl> urls = makeSpokenClips(dir, clips);
        QCOMPARE(urls.size(), clips.size());

        for (qsizetype target = 0; target < clips.size(); ++target) {
            const QString name = QString::fromLatin1(clips.at(target).name);
            // Declared outside the block so that the manager inside it is gone before the next one
            // is made. What that manager learned cannot reach the second.
            Heard alone;
            {
                VideoTranscriptionManager manager(signedIn());
                alone = hear(manager, urls.at(target));
            }
            // First, then after the three others, in one batch.
            VideoTranscriptionManager manager(signedIn());
            const Heard first = hear(manager, urls.at(target));
            // These results are dropped. The clips are heard just so that the recognizer has
            // decoded other voices and words before the target comes round again.
            for (qsizetype other = 0; other < clips.size(); ++other) {
                if (other != target)
                    hear(manager, urls.at(other));
            }
            const Heard last = hear(manager, urls.at(target));
            // Goes over pointers because the failure message compares the address to tell the
            // first hearing from the last.
            for (const Heard *heard : {&first, &last}) {
                QVERIFY2(heard->notes == alone.notes,
                         qPrintable(name + (heard == &first ? QStringLiteral(" first: ") : QStringLiteral(" last: "))
                                    + heard->notes.join(u'|') + QStringLiteral(" alone: ") + alone.notes.join(u'|')));
                QVERIFY2(heard->transcript == alone.transcript,
                         qPrintable(name + (heard == &first ? QStringLiteral(" first: ") : QStringLiteral(" last: "))
                                    + heard->transcript + QStringLiteral(" alone: ") + alone.transcript));
            }
            // Without a look at real content, three hearings that were all empty would count as
            // equal. The garden clip is the one known to name its folder clearly.
            if (target == 0)
                QVERIFY2(!alone.notes.isEmpty()
                             && alone.notes.first().contains(QStringLiteral("gardening"), Qt::CaseInsensitive),
                         qPrintable(alone.notes.join(u'|')));
        }
    }

    // Through the batch's pool of recognizers, taken in order as the loop
    // takes them, a clip gives the notes and transcript it gives alone: first
    // in the batch, and again after three others (on the same recognizer with
    // one, on whichever is free with three). A clip without sound in the batch
    // is reported as the manager reports it, in its turn.
    void poolHearsEachClipAsIfAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QList<QUrl> urls = makeSpokenClips(dir, spokenClips());
        const QUrl garden = urls.at(0);
        const QUrl soup = urls.at(1);
        const QUrl silent = clipURL(QStringLiteral("no_audio.mp4"));
        // Garden and soup stand at 0 and 1 and again at 5 and 6, with the silent clip and two
        // others between them. The checks below go by these positions.
        const QList<QUrl> batch{garden, soup, silent, urls.at(2), urls.at(3), garden, soup};

        // Heard without a pool, with a new manager for each clip, as the measure for both rounds
        // below.
        QHash<QUrl, Heard> alone;
        for (const QUrl &url : {garden, soup}) {
            VideoTranscriptionManager manager(signedIn());
            alone.insert(url, hear(manager, url));
        }
        QVERIFY2(alone.value(garden).notes.join(u'|').contains(QStringLiteral("gardening"), Qt::CaseInsensitive),
                 qPrintable(describe(alone.value(garden))));

        for (int decoders : {1, 3}) {
            VideoTranscriptionManager manager(pooled(decoders));
            // The clips have to be asked for in the order given here, which is how the loop below
            // goes through them.
            manager.startBatch(batch, locale, spokenTerms, spokenFolders, spokenTags, true);
            QList<Heard> heard;
            int mark = TestSupport::sharedLogCount();
            for (const QUrl &url : batch) {
                // The mark moves when the silent clip's turn comes. A recognizer may have reached
                // that clip earlier, but its error has to be logged when the clip is asked for,
                // not before.
                if (url == silent)
                    mark = TestSupport::sharedLogCount();
                heard.append(hear(manager, url));
            }
            // All seven entries count, the silent clip and the two repeats included: a URL that
            // occurs twice in the batch is decoded twice.
            QCOMPARE(manager.batchPool()->clipsStarted(), int(batch.size()));
            QCOMPARE(manager.batchPool()->decoderCount(), decoders);
            QCOMPARE(manager.batchPool()->busyDecoders(), 0);
            for (qsizetype i = 0; i < batch.size(); ++i) {
                // The river, summer and silent clips were not heard alone, so there is nothing to
                // compare them with here.
                if (batch.at(i) != garden && batch.at(i) != soup)
                    continue;
                QVERIFY2(heard.at(i) == alone.value(batch.at(i)),
                         qPrintable(QStringLiteral("%1 decoders, clip %2: %3; alone: %4")
                                        .arg(decoders)
                                        .arg(i)
                                        .arg(describe(heard.at(i)), describe(alone.value(batch.at(i))))));
            }
            // Position 2 is the silent clip: no notes and an empty transcript.
            QCOMPARE(heard.at(2), Heard());
            QVERIFY(logHas(
                mark, QStringLiteral("AudioLoaderError.noAudioTrack: ") + silent.toLocalFile() + QLatin1Char(' ')));
        }
    }

    // A batch cancelled while its recognizers work leaves none of them busy
    // (each stops before its next utterance) and starts no further clip; a
    // clip asked for after that is decoded by the manager itself.
    void cancelledBatchLeavesNoDecoderBusy()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QList<QUrl> urls = makeSpokenClips(dir, spokenClips());
        // Twelve clips for three recognizers, so that much of the batch is still waiting when it
        // is cancelled.
        const QList<QUrl> batch = urls + urls + urls;
        VideoTranscriptionManager manager(pooled(3));
        manager.startBatch(batch, locale, spokenTerms, spokenFolders, spokenTags, false);
        QVERIFY(
            !await(manager.extractVoicenotes(batch.at(0), locale, QString(), spokenTerms, spokenFolders, spokenTags))
                 .isEmpty());
        // The pointer is used again after cancelBatch(), so cancelling must stop the pool's work
        // without destroying the pool.
        BatchTranscriptionPool *pool = manager.batchPool();
        QCOMPARE(pool->decoderCount(), 3);
        // Makes sure that there is work to interrupt; otherwise the check after the cancellation
        // would prove nothing.
        QVERIFY(pool->busyDecoders() > 0);

        manager.cancelBatch();
        // Polls for up to five seconds, since a recognizer finishes the utterance it is in before
        // it stops.
        QTRY_COMPARE_WITH_TIMEOUT(pool->busyDecoders(), 0, 5000);
        // Read once the recognizers are idle. The number must be below twelve and must not grow
        // any more.
        const int started = pool->clipsStarted();
        QVERIFY2(started < batch.size(), qPrintable(QString::number(started)));

        // Position 4 is the garden clip again, as the four clips repeat, so "gardening" is
        // expected. The unchanged counts below show that the pool had no part in it.
        const QList<VoicenoteData> later =
            await(manager.extractVoicenotes(batch.at(4), locale, QString(), spokenTerms, spokenFolders, spokenTags));
        QVERIFY(!later.isEmpty()
                && later.first().transcription.contains(QStringLiteral("gardening"), Qt::CaseInsensitive));
        QCOMPARE(pool->clipsStarted(), started);
        QCOMPARE(pool->busyDecoders(), 0);
    }

    // A batch's memory budget is a quarter of the memory the machine has
    // available when the batch starts, never under 1 GiB; a budget set by
    // hand stands whatever is available.
    void batchBudgetFollowsTheMemoryItIsTold_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("setBudget");
        QTest::addColumn<qint64>("budget");
        constexpr qint64 gib = qint64(1) << 30;
        // A quarter of 2 GiB is 512 MiB, which is raised to 1 GiB; a quarter of 40 GiB is 10 GiB.
        // The zeros are cast because a table cell must have exactly the type of its column, and a
        // plain 0 is an int.
        QTest::newRow("little memory: the least budget") << 2 * gib << qint64(0) << gib;
        QTest::newRow("unknown: the least budget") << qint64(0) << qint64(0) << gib;
        QTest::newRow("plenty: a quarter") << 40 * gib << qint64(0) << 10 * gib;
        QTest::newRow("set by hand") << 40 * gib << 3 * gib << 3 * gib;
    }
    void batchBudgetFollowsTheMemoryItIsTold()
    {
        QFETCH(qint64, available);
        QFETCH(qint64, setBudget);
        QFETCH(qint64, budget);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QList<QUrl> urls = makeSpokenClips(dir, spokenClips());
        VideoTranscriptionManager::Options options = signedIn();
        // Zero means that no budget was set, which is what makes the manager ask for the available
        // memory.
        options.batchMemoryBudget = setBudget;
        int asked = 0;
        options.batchAvailableMemory = [available, &asked] {
            ++asked;
            return available;
        };
        VideoTranscriptionManager manager(options);
        manager.startBatch({urls.first()}, locale, spokenTerms, spokenFolders, spokenTags, false);
        // One clip is fetched before the budget is read, so the check looks at a pool that has
        // done work.
        await(manager.extractVoicenotes(urls.first(), locale, QString(), spokenTerms, spokenFolders, spokenTags));
        QCOMPARE(manager.batchPool()->memoryBudget(), budget);
        // The memory is asked about once for a batch, and not at all when a budget was set by
        // hand.
        QCOMPARE(asked, setBudget > 0 ? 0 : 1);
    }

    void failuresGiveEmptyResults()
    {
        VideoTranscriptionManager manager(signedIn());
        const QUrl silentVideo = clipURL(QStringLiteral("no_audio.mp4"));
        int mark = TestSupport::sharedLogCount();
        QVERIFY(await(manager.extractVoicenotes(silentVideo, locale, QString(), QString(), {}, {})).isEmpty());
        QVERIFY(await(manager.obtainFullTranscription(silentVideo, locale, QString(), QString(), {}, {})).isEmpty());
        int lines = 0;
        // Adds 1 for each message that ends in the error text; the trailing space is part of what
        // is logged. Two are expected because the search for notes and the transcript report the
        // failure each for itself.
        for (const QString &message : TestSupport::sharedLogMessagesSince(mark))
            lines += message.endsWith(QStringLiteral("AudioLoaderError.noAudioTrack: ") + silentVideo.toLocalFile()
                                      + QLatin1Char(' '));
        QCOMPARE(lines, 2);

        mark = TestSupport::sharedLogCount();
        QVERIFY(await(manager.extractVoicenotes(QUrl::fromLocalFile(QStringLiteral("/nonexistent/clip.mp4")), locale,
                                                QString(), QString(), {}, {}))
                    .isEmpty());
        QVERIFY(logHas(mark, QStringLiteral("Unknown error: /nonexistent/clip.mp4 ")));

        // Only US English has a model.
        mark = TestSupport::sharedLogCount();
        // The same clip gives notes and text in other tests, so the locale is what makes these
        // calls come back empty.
        const QUrl speech = clipURL(QStringLiteral("speech_with_notes.mp4"));
        QVERIFY(
            await(manager.extractVoicenotes(speech, QStringLiteral("fr-FR"), QString(), QString(), {}, {})).isEmpty());
        QVERIFY(await(manager.obtainFullTranscription(speech, QStringLiteral("fr-FR"), QString(), QString(), {}, {}))
                    .isEmpty());
        QVERIFY(logHas(mark, QStringLiteral("Speech recognition is not available for locale: fr-FR")));
        QVERIFY(logHas(mark, QStringLiteral("Error obtaining full transcription: ")));
    }

    // clang-format off
    void staticResponses_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("videoIndex");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<QString>("logLine");
        const QString three = QStringLiteral(R"([["a0","b0"],["a1","b1"],["a2","b2"]])");
        // The pair is the video's number modulo the number of pairs: with three pairs, 1 gives
        // pair 1, 3 gives pair 0 and 4 gives pair 1 again. The first text starts at 0 seconds and
        // the second at 90.
        QTest::newRow("first video uses pair 1") << three << 1 << QStringList{"a1", "b1"} << QList<double>{0, 90} << QString();
        QTest::newRow("third video uses pair 0") << three << 3 << QStringList{"a0", "b0"} << QList<double>{0, 90} << QString();
        QTest::newRow("fourth video cycles") << three << 4 << QStringList{"a1", "b1"} << QList<double>{0, 90} << QString();
        QTest::newRow("both empty") << R"([["",""]])" << 1 << QStringList{} << QList<double>{} << QString();
        // An empty text makes no note, and the other one keeps its own start: the end note stays
        // at 90 instead of moving to 0.
        QTest::newRow("end note only") << R"([["","end"]])" << 1 << QStringList{"end"} << QList<double>{90} << QString();
        // Strings after the second are ignored without a log line, while a pair with fewer than
        // two is refused as a whole.
        QTest::newRow("three strings") << R"([["s","e","x"]])" << 1 << QStringList{"s", "e"} << QList<double>{0, 90} << QString();
        // One value that is not a string spoils the whole text, so "a" is not used either.
        QTest::newRow("number among strings") << R"([["a",1]])" << 1 << QStringList{} << QList<double>{}
                                              << "transcriptionStaticResponse is not in the expected format [[String, String], ...]";
        QTest::newRow("object") << R"({"a":["b"]})" << 1 << QStringList{} << QList<double>{}
                                << "transcriptionStaticResponse is not in the expected format [[String, String], ...]";
        QTest::newRow("empty") << "[]" << 1 << QStringList{} << QList<double>{} << "transcriptionStaticResponse array is empty";
        QTest::newRow("short pair") << R"([["only"]])" << 1 << QStringList{} << QList<double>{}
                                    << "Voicenote pair at index 0 does not have 2 elements";
        QTest::newRow("not JSON") << "[[" << 1 << QStringList{} << QList<double>{}
                                  << "Failed to parse transcriptionStaticResponse JSON: ";
    }
    // clang-format on
    void staticResponses()
    {
        QFETCH(QString, json);
        QFETCH(int, videoIndex);
        QFETCH(QStringList, texts);
        QFETCH(QList<double>, starts);
        QFETCH(QString, logLine);
        VideoTranscriptionManager manager(signedIn());
        const int mark = TestSupport::sharedLogCount();
        const QList<VoicenoteData> notes = manager.staticResponseVoicenotes(videoIndex, json);
        // Must come before the loop, which uses the index of the notes in the lists of expected
        // texts and starts.
        QCOMPARE(notes.size(), texts.size());
        for (qsizetype i = 0; i < notes.size(); ++i) {
            QCOMPARE(notes[i].transcription, texts[i]);
            QCOMPARE(notes[i].startSeconds, starts[i]);
            QCOMPARE(notes[i].durationSeconds, 30.0);
        }
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // An empty cell asks for silence: nothing at all may be logged. In the other rows exactly
        // one line is allowed, and it has to contain the text.
        if (logLine.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(logLine), qPrintable(lines.first()));
        }
    }

    void generatedNotesCoverEveryCase()
    {
        VideoTranscriptionManager manager(signedIn());
        // Counts the results by shape, where a shape is the list of start times: "0 90 " for both
        // notes, "90 " for the end note alone, and an empty text for none.
        QHash<QString, int> shapes;
        for (int i = 0; i < 400; ++i) {
            QString shape;
            for (const VoicenoteData &note : manager.autoGenerateVoicenotes()) {
                QCOMPARE(note.durationSeconds, 30.0);
                // The texts are picked from the manager's own list, so none may turn up that is
                // not in it.
                QVERIFY(manager.autoGenVoicenotes.contains(note.transcription));
                shape += QString::number(note.startSeconds) + QLatin1Char(' ');
            }
            ++shapes[shape];
        }
        // No fifth shape may occur, such as the two notes in reverse order. With equal odds each
        // shape is due about 100 times in 400 runs, with a standard deviation of about 8.7, so
        // chance alone will hardly push one down to 50.
        QCOMPARE(shapes.size(), 4);
        for (const QString &shape : {QString(), QStringLiteral("0 "), QStringLiteral("90 "), QStringLiteral("0 90 ")})
            QVERIFY2(shapes.value(shape) > 50, qPrintable(shape)); // about 100 each
    }
};

// A QCoreApplication is enough here, as nothing is drawn. The moc code is included below because
// the class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestVideoTranscriptionManager)
#include "test_videotranscriptionmanager.moc"
