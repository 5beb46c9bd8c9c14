/*
 * Turns the sound of a video into voice notes and into a full transcript, using recognizer engines
 * that are either injected or built on one shared model cache. A batch may be announced first, so
 * that a pool decodes its clips ahead; the voice-note search then takes a clip's outcome from the
 * pool, or else reads and decodes the clip itself. What it obtained goes into the caller's
 * ClipReading, from which a later transcript call for the same clip reuses sound, first pass or
 * finished text. Failures to read or decode are logged and give an empty result, whereas the
 * set-up of the on-device engine throws.
 */
#include "media/VideoTranscriptionManager.h"

#include "foundation/Async.h"

#include "ZuliTranscription/PocketSphinxEngines.h"
#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "ZuliTranscription/ZuliTranscription.h"
#include "ZuliTranscription/ZuliUtilities.h"
#include "backend/QuillmoorAPIClient.h"
#include "foundation/AppInfo.h"
#include "foundation/LogActor.h"
#include "media/AudioExtraction.h"
#include "media/BatchTranscriptionPool.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <qcoro/qcorotask.h>

namespace {

// How Swift prints a list of texts: ["a", "b"].
QString arrayLiteral(const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Shared by both operations, so that their input lines begin alike; the transcript appends the
// tags to it.
QString inputsLine(const QString &locale, const QString &topics, const QString &terms, const QStringList &folders)
{
    return QStringLiteral("transcriptionLocale='") + locale + QStringLiteral("', topicsDiscussed='") + topics
        + QStringLiteral("', termsCommonlyUsed='") + terms + QStringLiteral("', existingFolders=")
        + arrayLiteral(folders);
}

// Each simulated note lasts 30 seconds and gets a fresh id, so two notes with the same text remain
// distinct.
VoicenoteData simulatedNote(const QString &text, double start)
{
    return {QUuid::createUuid(), text, start, 30.0};
}

// The line of a video whose sound could not be read.
void logUnreadable(const QUrl &url, bool noAudioTrack)
{
    if (noAudioTrack) {
        globalLog().logMessage(QStringLiteral("AudioLoaderError.noAudioTrack: ") + url.toLocalFile() + QLatin1Char(' '),
                               LogSeverity::error);
        return;
    }
    globalLog().logMessage(QStringLiteral("Unknown error: ") + url.toLocalFile() + QLatin1Char(' '),
                           LogSeverity::error);
}

// The notes of the agent's segments in which words were heard; the others are logged.
QList<VoicenoteData> heardNotes(const QList<TranscriptionResult> &results)
{
    // Trimming serves the test only: a text that passes keeps its outer blanks. Results without
    // words are dropped here, before notes and ids are made from the rest.
    QList<TranscriptionResult> heard;
    for (const TranscriptionResult &result : results) {
        if (result.transcription.trimmed().isEmpty()) {
            globalLog().logMessage(QStringLiteral("Voice note from ") + ZuliUtilities::formatSeconds(result.startTime)
                                       + QStringLiteral(" s to ") + ZuliUtilities::formatSeconds(result.endTime)
                                       + QStringLiteral(" s has no words; it is left out"),
                                   LogSeverity::warn);
            continue;
        }
        heard.append(result);
    }
    return VideoTranscriptionManager::voicenotesFrom(heard);
}

// The recognizer's own messages go to the application log.
void routeEngineMessages()
{
    // The handler belongs to the recognizer class, not to one manager. The lambda captures
    // nothing, so it remains valid after the manager that installed it is gone, and a second
    // manager merely installs the same behaviour again.
    PocketSphinxRecognizer::setMessageHandler(
        [](EngineLogLevel level, const QString &line) { VideoTranscriptionManager::logEngineMessage(level, line); });
}

// Lines the pool collected while decoding pass through the same filter as live ones, so debug
// lines are dropped here too and the log reads as if the clip were decoded now.
void replay(const QList<PooledClipOutcome::EngineLine> &lines)
{
    for (const auto &[level, line] : lines)
        VideoTranscriptionManager::logEngineMessage(level, line);
}

} // namespace

// ---- errors ------------------------------------------------------------------

VideoTranscriptionError VideoTranscriptionError::localeNotSupported(QString locale, QStringList supported)
{
    // The text member serves several cases: here it holds the locale, in the three factories below
    // the message. The case decides how errorDescription() and description() word it.
    VideoTranscriptionError error(Case::localeNotSupported);
    error.m_text = std::move(locale);
    error.m_supported = std::move(supported);
    return error;
}

VideoTranscriptionError VideoTranscriptionError::transcriptionFailed(QString errorDescription)
{
    VideoTranscriptionError error(Case::transcriptionFailed);
    error.m_text = std::move(errorDescription);
    return error;
}

VideoTranscriptionError VideoTranscriptionError::fileAccessFailed(QString message)
{
    VideoTranscriptionError error(Case::fileAccessFailed);
    error.m_text = std::move(message);
    return error;
}

VideoTranscriptionError VideoTranscriptionError::invalidVideoFile(QString message)
{
    VideoTranscriptionError error(Case::invalidVideoFile);
    error.m_text = std::move(message);
    return error;
}

QString VideoTranscriptionError::errorDescription() const
{
    switch (m_case) {
    case Case::localeNotSupported:
        return QStringLiteral("Speech recognition not supported for locale: ") + m_text
            + QStringLiteral(". Supported: ") + arrayLiteral(m_supported);
    case Case::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + m_text;
    case Case::fileAccessFailed:
        return QStringLiteral("File access failed: ") + m_text;
    case Case::invalidVideoFile:
        return QStringLiteral("Invalid video file: ") + m_text;
    case Case::noAudioTrack:
        return QStringLiteral("No audio track found in video file");
    case Case::failedToCreateAssetReader:
        return QStringLiteral("Failed to create asset reader");
    case Case::cannotAddAudioOutput:
        return QStringLiteral("Cannot add audio output to asset reader");
    case Case::failedToStartReading:
        return QStringLiteral("Failed to start reading audio data");
    case Case::audioReadingFailed:
        return QStringLiteral("Audio reading failed");
    case Case::speechRecognizerNotAvailable:
        return QStringLiteral("Speech recognizer not available");
    case Case::unexpectedError:
        return QStringLiteral("Unexpected error");
    }
    // Reached only when m_case holds none of the listed values. The switch has no default, which
    // lets a compiler warn when a new case is not handled.
    return QString();
}

// The same cases as errorDescription(), but written as type, case and payload instead of a
// sentence. A new case needs an entry in both switches.
QString VideoTranscriptionError::description() const
{
    switch (m_case) {
    case Case::localeNotSupported:
        return QStringLiteral("VideoTranscriptionError.localeNotSupported(locale: ") + m_text
            + QStringLiteral(", supported: ") + arrayLiteral(m_supported) + QLatin1Char(')');
    case Case::transcriptionFailed:
        return QStringLiteral("VideoTranscriptionError.transcriptionFailed(") + m_text + QLatin1Char(')');
    case Case::fileAccessFailed:
        return QStringLiteral("VideoTranscriptionError.fileAccessFailed(") + m_text + QLatin1Char(')');
    case Case::invalidVideoFile:
        return QStringLiteral("VideoTranscriptionError.invalidVideoFile(") + m_text + QLatin1Char(')');
    case Case::noAudioTrack:
        return QStringLiteral("VideoTranscriptionError.noAudioTrack");
    case Case::failedToCreateAssetReader:
        return QStringLiteral("VideoTranscriptionError.failedToCreateAssetReader");
    case Case::cannotAddAudioOutput:
        return QStringLiteral("VideoTranscriptionError.cannotAddAudioOutput");
    case Case::failedToStartReading:
        return QStringLiteral("VideoTranscriptionError.failedToStartReading");
    case Case::audioReadingFailed:
        return QStringLiteral("VideoTranscriptionError.audioReadingFailed");
    case Case::speechRecognizerNotAvailable:
        return QStringLiteral("VideoTranscriptionError.speechRecognizerNotAvailable");
    case Case::unexpectedError:
        return QStringLiteral("VideoTranscriptionError.unexpectedError");
    }
    return QString();
}

// ---- manager -------------------------------------------------------------------

VideoTranscriptionManager::VideoTranscriptionManager() : VideoTranscriptionManager(Options()) {}

VideoTranscriptionManager::VideoTranscriptionManager(Options options)
    : autoGenVoicenotes{QStringLiteral("I'm at the party, drinking a cocktail!"), QStringLiteral("Trash this video"),
                        QStringLiteral("Just taking a walk around the city")}
    , m_options(std::move(options))
    , m_models(std::make_shared<PocketSphinxModelCache>())
{
    // The parameter was moved into m_options in the initializer list, so the body has to read
    // m_options from here on.
    m_modelRoot = m_options.modelRoot.value_or(installedModelRoot());
    // From here on the root ends in a slash: "/data/models" is stored as "/data/models/".
    // setupOnDeviceEngine() relies on this when it cuts off exactly one character.
    if (!m_modelRoot.endsWith(QLatin1Char('/')))
        m_modelRoot += QLatin1Char('/');
    // extractVoicenotes() calls this function without testing it, so it must be set by the end of
    // construction.
    if (!m_options.isAuthenticated)
        m_options.isAuthenticated = [] { return QuillmoorAPIClient::shared().isAuthenticated(); };
    // Must be recorded before the default reader is put in, because afterwards extractAudio is set
    // in either case. startBatch() uses the flag to pass the pool a reader only when one was
    // injected.
    m_defaultAudioReader = !m_options.extractAudio;
    if (!m_options.extractAudio)
        m_options.extractAudio = [](QUrl url, AudioReadLog log) {
            return extractAudioFromVideo(std::move(url), std::move(log));
        };
    routeEngineMessages();
}

VideoTranscriptionManager::~VideoTranscriptionManager() = default;

QString VideoTranscriptionManager::installedModelRoot()
{
    return AppInfo::resourcesDir() + QStringLiteral("/data/") + QLatin1String(PocketSphinxEngines::modelStoreFolder)
        + QLatin1Char('/');
}

QString VideoTranscriptionManager::modelFolderPath() const
{
    return ZuliTranscription::modelFolderPath(m_modelRoot);
}

QCoro::Task<void> VideoTranscriptionManager::setupOnDeviceEngine()
{
    // sizeof counts the terminating null of the character array, which must not become part of the
    // text, hence the minus one.
    const QString name = QString::fromUtf8(engineDisplayName, qsizetype(sizeof engineDisplayName) - 1);
    if (m_onDeviceEngine) {
        globalLog().logMessage(name + QStringLiteral(" already initialized"));
        co_return;
    }
    const QString modelFolder = modelFolderPath();
    globalLog().logMessage(QStringLiteral("Initializing ") + name + QStringLiteral(" with model at: ") + modelFolder);
    // Looked for on the worker pool: the caller is the GUI thread.
    auto look = [modelFolder]() { return QFileInfo::exists(modelFolder); };
    // The watch lives in the coroutine, not in the manager, so it can still be asked when the
    // manager was destroyed during a suspension. It must be tested after each co_await before a
    // member is touched.
    const LifetimeToken::Watch alive = m_lifetime.watch();
    const bool present = co_await runInBackground(std::move(look));
    if (!alive)
        co_return;
    if (!present) {
        // Logged and also thrown: unlike the two transcription operations, this one leaves the
        // failure to its caller. m_onDeviceEngine stays unset, so a later call looks for the
        // folder again.
        globalLog().logMessage(QStringLiteral("Model folder does not exist at: ") + modelFolder, LogSeverity::error);
        throw VideoTranscriptionError::fileAccessFailed(name + QStringLiteral(" model folder not found at: ")
                                                        + modelFolder);
    }

    OnDeviceEngineConfiguration configuration;
    configuration.modelName = QString::fromLatin1(ZuliTranscription::onDeviceModelName);
    configuration.modelFolder = modelFolder;
    QString tokenizerFolder = m_modelRoot;
    // Takes off the slash the constructor ensured. The tokenizer folder is the model root itself,
    // not the model folder used above.
    tokenizerFolder.chop(1);
    configuration.tokenizerFolder = QUrl::fromLocalFile(tokenizerFolder);
    configuration.download = false;
    configuration.verbose = true;
    configuration.logLevel = EngineLogLevel::info;

    // engines() returns a temporary that ends with this statement; the local shared pointer keeps
    // the factory alive while create() is suspended.
    std::shared_ptr<OnDeviceModelEngineFactory> factory = engines().onDeviceModel;
    std::shared_ptr<OnDeviceModelEngine> engine = co_await factory->create(std::move(configuration));
    // If the manager went away meanwhile, the new engine is released together with the coroutine
    // instead of being stored.
    if (!alive)
        co_return;
    // Set only after creation succeeded, so an exception from create() leaves no engine behind and
    // the set-up can be tried again.
    m_onDeviceEngine = std::move(engine);
    globalLog().logMessage(name + QStringLiteral(" warm-up completed"));
}

// Injected engines take precedence. Otherwise every call passes the same m_models, so engines made
// by separate calls work on one model cache, the one prepareVocabulary() gives its words to and
// startBatch() releases.
ZuliEngines VideoTranscriptionManager::engines() const
{
    return m_options.engines ? *m_options.engines : PocketSphinxEngines::makeEngines(m_models, modelFolderPath());
}

QStringList VideoTranscriptionManager::vocabularyTexts(const QStringList &existingTags,
                                                       const QStringList &existingFolders,
                                                       const QString &termsCommonlyUsed)
{
    // The hint words are already in the list by themselves, so termsPrompt({}) below adds only the
    // fixed wording of that prompt. A change to the words of a prompt therefore reaches the
    // vocabulary without further work.
    QStringList texts = voicenoteHintWords(existingTags, existingFolders, termsCommonlyUsed);
    texts.append(QString::fromUtf8(agentPrompt, qsizetype(sizeof agentPrompt) - 1));
    texts.append(termsPrompt({}));
    texts.append(ZuliTranscription::regionPrompt({}, {}, {}));
    return texts;
}

void VideoTranscriptionManager::prepareVocabulary(const QStringList &existingTags, const QStringList &existingFolders,
                                                  const QString &termsCommonlyUsed)
{
    // The notes and the transcript of every clip of a batch take the same
    // words, so the recognizer learns them once, before the batch's first clip.
    m_models->setVocabulary(vocabularyTexts(existingTags, existingFolders, termsCommonlyUsed));
}

void VideoTranscriptionManager::startBatch(QList<QUrl> urls, QString transcriptionLocale, QString termsCommonlyUsed,
                                           QStringList existingFolders, QStringList existingTags, bool withTranscripts)
{
    // The pool's recognizers are PocketSphinx's; other engines decode clip by clip.
    if (m_options.engines)
        return;
    // The pool is made for the first batch and kept, so its options are fixed then; later batches
    // differ only in what is passed to start().
    if (!m_pool) {
        BatchTranscriptionPool::Options options;
        options.modelRoot = m_modelRoot;
        if (!m_defaultAudioReader)
            options.extractAudio = m_options.extractAudio;
        options.isAuthenticated = m_options.isAuthenticated;
        options.maximumDecoders = m_options.batchDecoders;
        // A budget of zero or less leaves the value the pool's options start with.
        if (m_options.batchMemoryBudget > 0)
            options.memoryBudget = m_options.batchMemoryBudget;
        options.availableMemory = m_options.batchAvailableMemory;
        m_pool = std::make_unique<BatchTranscriptionPool>(std::move(options));
    }
    // The pool's recognizers decode the batch: the manager's own one would
    // only hold memory they can use (it is loaded again if a clip needs it).
    m_models->release();
    m_pool->start(std::move(urls),
                  BatchTranscriptionInputs{std::move(transcriptionLocale), std::move(termsCommonlyUsed),
                                           std::move(existingFolders), std::move(existingTags), withTranscripts});
}

void VideoTranscriptionManager::cancelBatch()
{
    // Does nothing before the first batch. The pool itself is kept, so a later startBatch() uses
    // it again.
    if (m_pool)
        m_pool->cancel();
}

QCoro::Task<std::optional<AudioPCMBuffer>> VideoTranscriptionManager::loadAudio(AudioReader extractAudio, QUrl url)
{
    // Only the missing audio track is told apart from other failures. Any other exception, of
    // whatever type, leaves this false and is logged as an unknown error; the caller sees just an
    // empty optional.
    bool noAudioTrack = false;
    try {
        AudioPCMBuffer audio = co_await extractAudio(url, {});
        co_return audio;
    } catch (const AudioLoaderError &error) {
        noAudioTrack = error.kind() == AudioLoaderError::Kind::noAudioTrack;
    } catch (...) {}
    logUnreadable(url, noAudioTrack);
    co_return std::nullopt;
}

QCoro::Task<QList<VoicenoteData>>
VideoTranscriptionManager::extractVoicenotes(QUrl url, QString transcriptionLocale, QString topicsDiscussed,
                                             QString termsCommonlyUsed, QStringList existingFolders,
                                             QStringList existingTags, std::shared_ptr<ClipReading> reading)
{
    // Everything the search needs of the manager, taken before the first suspension.
    const auto isAuthenticated = m_options.isAuthenticated;
    // These copies belong to the coroutine, so the clip can still be read and decoded if the
    // manager is destroyed while the search is suspended.
    const auto extractAudio = m_options.extractAudio;
    const QString modelRoot = m_modelRoot;
    ZuliEngines engines = this->engines();
    prepareVocabulary(existingTags, existingFolders, termsCommonlyUsed);
    // A clip of the batch the pool decodes ahead is taken from it; a clip it
    // does not decode with these inputs means the loop left the batch it was
    // given, whose remaining work is then dropped.
    bool fromPool = false;
    if (m_pool) {
        fromPool = m_pool->covers(url, {transcriptionLocale, termsCommonlyUsed, existingFolders, existingTags, false});
        if (!fromPool)
            m_pool->cancel();
    }
    const LifetimeToken::Watch alive = m_lifetime.watch();

    const bool signedIn = co_await isAuthenticated();
    globalLog().logMessage(inputsLine(transcriptionLocale, topicsDiscussed, termsCommonlyUsed, existingFolders));
    // `reading` is left as it was, so it gains nothing from this clip that a transcript call could
    // reuse.
    if (!signedIn) {
        globalLog().logMessage(QStringLiteral("User not authenticated for AI categorization"), LogSeverity::error);
        co_return QList<VoicenoteData>();
    }

    // The order of the tests matters: m_pool is a member and may be read only once `alive` has
    // shown that the manager still exists.
    if (fromPool && alive && m_pool) {
        // take() is called while the pool is known to exist; only the task it returned is awaited.
        // No data member is read after this point, since the manager may be gone when the
        // coroutine resumes.
        auto taking = m_pool->take(url);
        std::optional<PooledClipOutcome> pooled = co_await std::move(taking);
        // An empty outcome is not an error: control then falls through to reading and decoding the
        // clip here, as for a clip outside the batch.
        if (pooled) {
            for (const QStringList &line : std::as_const(pooled->audioLines))
                globalLog().logMessage(line);
            if (pooled->audio != PooledClipOutcome::Audio::read) {
                logUnreadable(url, pooled->audio == PooledClipOutcome::Audio::noAudioTrack);
                co_return QList<VoicenoteData>();
            }
            if (reading) {
                *reading = ClipReading{url, transcriptionLocale, std::nullopt, std::nullopt, nullptr};
                // Stored before segmentsError is looked at, so a transcript the pool made stays
                // usable even when its search for notes failed. This reading carries no sound; if
                // the pool made no transcript, obtainFullTranscription() loads the file itself.
                reading->pooled = std::make_shared<const PooledClipOutcome>(*pooled);
            }
            replay(pooled->searchLines);
            if (pooled->segmentsError) {
                globalLog().logError({QStringLiteral("Error extracting voice notes")}, pooled->segmentsError);
                co_return QList<VoicenoteData>();
            }
            co_return heardNotes(pooled->segments);
        }
    }

    // The path without the pool. loadAudio() has already logged the reason when it comes back
    // empty, so nothing more is logged here.
    std::optional<AudioPCMBuffer> audio = co_await loadAudio(extractAudio, url);
    if (!audio)
        co_return QList<VoicenoteData>();
    // The reading gets its own copy, because the local buffer is moved into the agent pass below
    // while the transcript call still needs the sound.
    if (reading)
        *reading = ClipReading{url, transcriptionLocale, *audio, std::nullopt, nullptr};

    const QString prompt = termsPrompt(voicenoteHintWords(existingTags, existingFolders, termsCommonlyUsed));
    const QString agent = QString::fromUtf8(agentPrompt, qsizetype(sizeof agentPrompt) - 1);
    const QStringList vocabulary{QString::fromLatin1(kAgentName)};
    try {
        // The first pass covers the clip's whole sound; its result then goes into the search for
        // the segments spoken to the agent, and can be used again for the transcript.
        SpeechAnalyzerResult firstPass =
            co_await ZuliTranscription::transcribeWithSpeechAnalyzer(engines, *audio, transcriptionLocale);
        // Must happen before firstPass is moved away. It also comes before the agent pass, so that
        // a failure there still spares the transcript call from hearing the clip a second time.
        if (reading)
            reading->firstPass = firstPass;
        const QList<TranscriptionResult> results = co_await ZuliTranscription::transcribeAgentSegments(
            engines, modelRoot, std::move(*audio), transcriptionLocale, agent, prompt, vocabulary,
            std::move(firstPass), existingFolders);
        co_return heardNotes(results);
    } catch (const std::exception &error) {
        globalLog().logError({QStringLiteral("Error extracting voice notes")}, &error);
    } catch (...) {
        // Catches what does not derive from std::exception, so these too end in a log line and an
        // empty list.
        globalLog().logError({QStringLiteral("Error extracting voice notes")}, std::current_exception());
    }
    co_return QList<VoicenoteData>();
}

QCoro::Task<QString>
VideoTranscriptionManager::obtainFullTranscription(QUrl url, QString transcriptionLocale, QString topicsDiscussed,
                                                   QString termsCommonlyUsed, QStringList existingFolders,
                                                   QStringList existingTags, std::shared_ptr<ClipReading> reading)
{
    globalLog().logMessage(inputsLine(transcriptionLocale, topicsDiscussed, termsCommonlyUsed, existingFolders)
                           + QStringLiteral(", existingTags=") + arrayLiteral(existingTags));
    const auto extractAudio = m_options.extractAudio;
    const QString modelRoot = m_modelRoot;
    ZuliEngines engines = this->engines();
    prepareVocabulary(existingTags, existingFolders, termsCommonlyUsed);
    // The transcript the batch's pool made of this clip.
    if (reading && reading->url == url && reading->locale == transcriptionLocale && reading->pooled
        && reading->pooled->transcriptMade) {
        const std::shared_ptr<const PooledClipOutcome> pooled = reading->pooled;
        replay(pooled->transcriptLines);
        // A transcript the pool attempted and failed is final: the error is logged and the text is
        // empty, with no second attempt on the sound here.
        if (pooled->transcriptError) {
            globalLog().logMessage(QStringLiteral("Error obtaining full transcription: ")
                                       + describeCurrentException(pooled->transcriptError),
                                   LogSeverity::error);
            co_return QString();
        }
        const QString text = pooled->transcript;
        co_return text;
    }
    // What the voice-note search of this clip already read and heard.
    std::optional<AudioPCMBuffer> audio;
    std::optional<SpeechAnalyzerResult> firstPass;
    if (reading && reading->url == url && reading->audio) {
        audio = reading->audio;
        // The sound depends on the file alone, but the first pass was decoded for one locale. With
        // a reading made for "en_US" and a request for "de_DE", the buffer is reused and the first
        // pass is made anew.
        if (reading->locale == transcriptionLocale)
            firstPass = reading->firstPass;
    } else {
        // Also taken for a reading that came from the pool without a transcript, because its audio
        // is empty.
        audio = co_await loadAudio(extractAudio, url);
    }
    if (!audio)
        co_return QString();

    const QStringList vocabulary = fullTranscriptionVocabulary(termsCommonlyUsed);
    try {
        // After this step firstPass holds a value on every path that goes on, which the
        // dereference below relies on; an exception leaves through the catch.
        if (!firstPass)
            firstPass = co_await ZuliTranscription::transcribeWithSpeechAnalyzer(engines, *audio, transcriptionLocale);
        // The local buffer and first pass are moved because this is their last use; the copies in
        // `reading` stay intact.
        QString text = co_await ZuliTranscription::transcribeFullAudio(engines, modelRoot, std::move(*audio),
                                                                       transcriptionLocale, vocabulary, existingTags,
                                                                       existingFolders, std::move(*firstPass));
        co_return text;
    } catch (...) {
        globalLog().logMessage(QStringLiteral("Error obtaining full transcription: ")
                                   + describeCurrentException(std::current_exception()),
                               LogSeverity::error);
    }
    co_return QString();
}

// ---- hints -----------------------------------------------------------------------

QStringList VideoTranscriptionManager::termsList(const QString &termsCommonlyUsed)
{
    QStringList terms;
    // Only pieces without any character are skipped here. A piece made of blanks is trimmed to an
    // empty term and stays: "pier,, sunset " gives "pier" and "sunset", while "pier, ,sunset"
    // gives "pier", "" and "sunset".
    for (const QString &piece : termsCommonlyUsed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype begin = 0;
        qsizetype end = piece.size();
        // Blank means space or tab only; a line break at the edge of a term is kept.
        auto blank = [&piece](qsizetype i) {
            return piece.at(i) == QLatin1Char(' ') || piece.at(i) == QLatin1Char('\t');
        };
        // The bounds are compared before blank() is called, so at() is not asked for an index past
        // the end when the whole piece is blank.
        while (begin < end && blank(begin))
            ++begin;
        while (end > begin && blank(end - 1))
            --end;
        terms.append(piece.mid(begin, end - begin));
    }
    return terms;
}

QStringList VideoTranscriptionManager::voicenoteHintWords(const QStringList &existingTags,
                                                          const QStringList &existingFolders,
                                                          const QString &termsCommonlyUsed)
{
    // The order is tags, folders, terms, then the two fixed entries. Duplicates are kept, so a
    // word that is both tag and folder appears twice in the prompt.
    return existingTags + existingFolders + termsList(termsCommonlyUsed)
        + QStringList{QStringLiteral("tag it"), QString::fromLatin1(kAgentName)};
}

QString VideoTranscriptionManager::termsPrompt(const QStringList &hintWords)
{
    // The words "beach" and "tag it" give "The speaker may use the following terms: beach, tag
    // it."; an empty list leaves the fixed wording with nothing between colon and full stop but a
    // space.
    return QStringLiteral("The speaker may use the following terms: ") + hintWords.join(QStringLiteral(", "))
        + QLatin1Char('.');
}

QStringList VideoTranscriptionManager::fullTranscriptionVocabulary(const QString &termsCommonlyUsed)
{
    // Narrower than voicenoteHintWords(): the agent's name is left out, and tags and folders go to
    // transcribeFullAudio() as arguments of their own.
    return termsList(termsCommonlyUsed) + QStringList{QStringLiteral("tag it")};
}

void VideoTranscriptionManager::logEngineMessage(EngineLogLevel level, const QString &line,
                                                 const std::optional<QStringList> &contexts)
{
    // Levels are shifted down: debug lines are dropped, an engine's error is logged as a warning,
    // and the remaining levels are logged as debug.
    if (level == EngineLogLevel::debug)
        return;
    globalLog().logMessage(QStringLiteral("[PocketSphinx] ") + line,
                           level == EngineLogLevel::error ? LogSeverity::warn : LogSeverity::debug, contexts);
}

QList<VoicenoteData> VideoTranscriptionManager::voicenotesFrom(const QList<TranscriptionResult> &results)
{
    QList<VoicenoteData> notes;
    // Results carry an end, notes a duration: a segment from 12.5 to 20.0 seconds becomes a note
    // at 12.5 lasting 7.5. Ids are made anew on each call, so converting the same results twice
    // gives different notes.
    for (const TranscriptionResult &result : results)
        notes.append({QUuid::createUuid(), result.transcription, result.startTime, result.endTime - result.startTime});
    return notes;
}

// ---- simulations ---------------------------------------------------------------------

QList<VoicenoteData> VideoTranscriptionManager::autoGenerateVoicenotes() const
{
    // The empty list is handled first because there would be no valid index to draw. Each call
    // draws independently, so two notes of one video can have the same text.
    auto text = [this] {
        return autoGenVoicenotes.isEmpty()
            ? QString()
            : autoGenVoicenotes.at(QRandomGenerator::system()->bounded(int(autoGenVoicenotes.size())));
    };
    // bounded(4) gives 0 to 3, and 0 ends in the default branch. On average a quarter of the
    // videos get no note, half get one, at 0 or 90 seconds, and a quarter get both.
    switch (QRandomGenerator::system()->bounded(4)) {
    case 1:
        return {simulatedNote(text(), 0)};
    case 2:
        return {simulatedNote(text(), 90)};
    case 3: {
        VoicenoteData first = simulatedNote(text(), 0);
        VoicenoteData second = simulatedNote(text(), 90);
        return {first, second};
    }
    default:
        return {};
    }
}

QList<VoicenoteData> VideoTranscriptionManager::staticResponseVoicenotes(int videoIndex,
                                                                         QString transcriptionStaticResponse) const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(transcriptionStaticResponse.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        globalLog().logMessage(QStringLiteral("Failed to parse transcriptionStaticResponse JSON: ")
                                   + parseError.errorString(),
                               LogSeverity::error);
        return {};
    }
    QList<QStringList> pairs;
    // For a JSON object array() is empty and the loop does not run. This flag is tested before the
    // emptiness of the pairs, so an object is reported as a wrong format rather than as an empty
    // array.
    bool wellFormed = document.isArray();
    for (const QJsonValue &element : document.array()) {
        if (!element.isArray()) {
            wellFormed = false;
            break;
        }
        QStringList pair;
        for (const QJsonValue &text : element.toArray()) {
            if (!text.isString()) {
                // The break leaves only the inner loop. The outer one may go on to further
                // elements, but nothing sets the flag back to true, so the whole response is still
                // rejected.
                wellFormed = false;
                break;
            }
            pair.append(text.toString());
        }
        pairs.append(pair);
    }
    if (!wellFormed) {
        globalLog().logMessage(
            QStringLiteral("transcriptionStaticResponse is not in the expected format [[String, String], ...]"),
            LogSeverity::error);
        return {};
    }
    if (pairs.isEmpty()) {
        globalLog().logMessage(QStringLiteral("transcriptionStaticResponse array is empty"), LogSeverity::error);
        return {};
    }
    // A negative index (never passed by the intake) still picks a pair.
    const qsizetype count = pairs.size();
    // The remainder takes the sign of videoIndex, so count is added before the second one. With
    // three pairs, index 4 gives 1, and -1 gives -1, then 2, the last pair.
    const qsizetype index = ((videoIndex % count) + count) % count;
    const QStringList &pair = pairs.at(index);
    // Only the chosen pair is checked for length, so a short pair elsewhere does not affect this
    // video. Elements after the second are ignored.
    if (pair.size() < 2) {
        globalLog().logMessage(QStringLiteral("Voicenote pair at index ") + QString::number(index)
                                   + QStringLiteral(" does not have 2 elements"),
                               LogSeverity::error);
        return {};
    }
    QList<VoicenoteData> notes;
    // An empty text means no note at that position, and the other keeps its time: ["", "Trash this
    // video"] gives a single note at 90 seconds, and two empty texts give an empty list without an
    // error.
    if (!pair.at(0).isEmpty())
        notes.append(simulatedNote(pair.at(0), 0));
    if (!pair.at(1).isEmpty())
        notes.append(simulatedNote(pair.at(1), 90));
    return notes;
}
