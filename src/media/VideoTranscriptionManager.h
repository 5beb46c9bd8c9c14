#pragma once

// The application's entry to speech recognition: the voice notes in which the
// user addresses the agent, a clip's whole spoken text, the on-device engine
// loaded once before a batch, and the simulated voice notes of the debug
// transcription policies. Not bound to a thread; the intake awaits one
// operation at a time.

#include "ZuliTranscription/AudioPCMBuffer.h"
#include "ZuliTranscription/SpeechEngines.h"
#include "ZuliTranscription/ZuliTranscriptionTypes.h"
#include "foundation/Errors.h"
#include "foundation/FlowRecords.h"
#include "foundation/Lifetime.h"
#include "media/AudioExtraction.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>
#include <optional>

class BatchTranscriptionPool;
struct PooledClipOutcome;
class PocketSphinxModelCache;

// What the voice-note search of one clip read and heard, handed on to the same
// clip's full transcript, so that the clip's sound is read from its file and
// goes through the first recognition pass once. It holds the clip's whole
// sound: keep it for that one clip only.
struct ClipReading
{
    QUrl url;
    QString locale;
    std::optional<AudioPCMBuffer> audio;
    std::optional<SpeechAnalyzerResult> firstPass;
    // The clip's whole spoken text as the batch's decoders made it ahead of
    // the loop, when they did.
    std::shared_ptr<const PooledClipOutcome> pooled;
};

class VideoTranscriptionError : public QuillmoorError
{
public:
    enum class Case {
        localeNotSupported,
        transcriptionFailed,
        fileAccessFailed,
        invalidVideoFile,
        noAudioTrack,
        failedToCreateAssetReader,
        cannotAddAudioOutput,
        failedToStartReading,
        audioReadingFailed,
        speechRecognizerNotAvailable,
        unexpectedError,
    };

    static VideoTranscriptionError localeNotSupported(QString locale, QStringList supported);
    // Carries the description of the underlying error.
    static VideoTranscriptionError transcriptionFailed(QString errorDescription);
    static VideoTranscriptionError fileAccessFailed(QString message);
    static VideoTranscriptionError invalidVideoFile(QString message);
    static VideoTranscriptionError of(Case c) { return VideoTranscriptionError(c); }

    Case errorCase() const { return m_case; }
    QString errorDescription() const override;
    QString description() const;

private:
    explicit VideoTranscriptionError(Case c) : m_case(c) {}

    Case m_case;
    QString m_text;
    QStringList m_supported;
};

class VideoTranscriptionManager
{
public:
    // Agent prompt of every voice-note search.
    static constexpr char agentPrompt[] = "The speaker will start with Zuli, Ah Zuli, Uh Zuli, Hey Zuli, Sup Zuli.";
    // Display name of the on-device engine in log lines and errors.
    static constexpr char engineDisplayName[] = "PocketSphinx";

    struct Options
    {
        // Model root (ending in "/") used in place of the installed one: for
        // tests and for packages that keep the model elsewhere.
        std::optional<QString> modelRoot;
        // Whether a user is signed in; the backend client's flag unless set.
        std::function<QCoro::Task<bool>()> isAuthenticated;
        // Reads a video's sound; extractAudioFromVideo unless set.
        AudioReader extractAudio;
        // The recognizers; PocketSphinx over the manager's own model unless set.
        std::optional<ZuliEngines> engines;
        // Recognizers a batch is decoded on at most (startBatch); 0: one per core.
        int batchDecoders = 0;
        // Peak resident memory the batch's pool plans for; 0: a share of the
        // memory available when a batch starts.
        qint64 batchMemoryBudget = 0;
        // Tells the batch's pool the memory available; the system's unless set.
        std::function<qint64()> batchAvailableMemory;
    };

    VideoTranscriptionManager();
    explicit VideoTranscriptionManager(Options options);
    ~VideoTranscriptionManager();
    VideoTranscriptionManager(const VideoTranscriptionManager &) = delete;
    VideoTranscriptionManager &operator=(const VideoTranscriptionManager &) = delete;

    // The installed model root: the resource folder, "/data/", the model store's
    // folder and "/".
    static QString installedModelRoot();
    // The model root in use, with its final "/".
    QString modelRoot() const { return m_modelRoot; }
    // The model folder below it, with its final "/".
    QString modelFolderPath() const;

    // The engine loaded by setupOnDeviceEngine, absent until then.
    std::shared_ptr<OnDeviceModelEngine> onDeviceEngine() const { return m_onDeviceEngine; }

    // Loads the on-device engine once. Throws VideoTranscriptionError::fileAccessFailed
    // when the model folder is missing, and what the engine's creation throws.
    QCoro::Task<void> setupOnDeviceEngine();
    // The voice notes addressed to the agent; empty when none are found and on
    // every failure (which is logged). A note in which no word was heard is
    // left out (and logged): a command that was not understood is no note.
    // With a reading, the clip's sound and first pass are kept in it.
    QCoro::Task<QList<VoicenoteData>> extractVoicenotes(QUrl url, QString transcriptionLocale, QString topicsDiscussed,
                                                        QString termsCommonlyUsed, QStringList existingFolders,
                                                        QStringList existingTags,
                                                        std::shared_ptr<ClipReading> reading = nullptr);
    // The whole spoken text; empty on every failure (which is logged). Uses what
    // a reading of the same clip holds instead of reading and passing it again.
    QCoro::Task<QString> obtainFullTranscription(QUrl url, QString transcriptionLocale, QString topicsDiscussed,
                                                 QString termsCommonlyUsed, QStringList existingFolders,
                                                 QStringList existingTags,
                                                 std::shared_ptr<ClipReading> reading = nullptr);

    // Decodes the clips of a batch ahead of the per-video loop on a pool of
    // recognizers (one per core as far as memory allows), with the inputs
    // every clip of the batch is then asked with. extractVoicenotes and
    // obtainFullTranscription of such a clip take the pool's result (and log
    // what they would have logged had they decoded it themselves); a clip
    // asked with other inputs cancels the pool and is decoded by the manager.
    // A batch started earlier is cancelled. Returns at once.
    void startBatch(QList<QUrl> urls, QString transcriptionLocale, QString termsCommonlyUsed,
                    QStringList existingFolders, QStringList existingTags, bool withTranscripts);
    // Cancels the pool's work on the batch: no recognizer stays busy on it.
    void cancelBatch();
    // The pool, made by the first startBatch (null before).
    BatchTranscriptionPool *batchPool() const { return m_pool.get(); }

    // Canned voice-note texts of the generated simulation.
    const QStringList autoGenVoicenotes;
    // Zero, one or two made-up notes (at 0 s and at 90 s, 30 s long), each case a quarter of the time.
    QList<VoicenoteData> autoGenerateVoicenotes() const;
    // The notes of the pair for this video (counted from 1) in a JSON array of
    // pairs of texts; problems are logged and give an empty list.
    QList<VoicenoteData> staticResponseVoicenotes(int videoIndex, QString transcriptionStaticResponse) const;

    // Hints built from the settings.
    // The terms text split on ",", empty pieces dropped, each piece trimmed of blanks and tabs.
    static QStringList termsList(const QString &termsCommonlyUsed);
    // Tags, folders, terms, "tag it" and the agent's name, in this order.
    static QStringList voicenoteHintWords(const QStringList &existingTags, const QStringList &existingFolders,
                                          const QString &termsCommonlyUsed);
    static QString termsPrompt(const QStringList &hintWords);
    // Terms and "tag it".
    static QStringList fullTranscriptionVocabulary(const QString &termsCommonlyUsed);
    // The texts whose words every recognizer of a batch learns before its first clip.
    static QStringList vocabularyTexts(const QStringList &existingTags, const QStringList &existingFolders,
                                       const QString &termsCommonlyUsed);
    // One voice note per result, with a new id.
    static QList<VoicenoteData> voicenotesFrom(const QList<TranscriptionResult> &results);
    // Logs one of the recognizer's messages as the application keeps them
    // (chatter dropped, errors as warnings), with the given contexts instead
    // of the open ones when set.
    static void logEngineMessage(EngineLogLevel level, const QString &line,
                                 const std::optional<QStringList> &contexts = std::nullopt);

private:
    ZuliEngines engines() const;
    // Tells the manager's own recognizer the words a clip may be prompted with.
    void prepareVocabulary(const QStringList &existingTags, const QStringList &existingFolders,
                           const QString &termsCommonlyUsed);
    // The video's sound, or none after logging why it could not be read.
    static QCoro::Task<std::optional<AudioPCMBuffer>> loadAudio(AudioReader extractAudio, QUrl url);

    Options m_options;
    QString m_modelRoot;
    std::shared_ptr<PocketSphinxModelCache> m_models;
    std::shared_ptr<OnDeviceModelEngine> m_onDeviceEngine;
    std::unique_ptr<BatchTranscriptionPool> m_pool;
    // Whether the sound is read by extractAudioFromVideo (no reader given).
    bool m_defaultAudioReader = false;
    LifetimeToken m_lifetime;
};
