#pragma once

// Decodes the clips of a batch ahead of the per-video loop on several
// recognizers at once, one per core as far as memory allows. Each recognizer
// loads the whole model (the library has no way to share it between
// decoders), so the pool measures what one costs over its first clips (the
// model, and the prompt models the batch's clips use) and starts only as many
// as keep the process under its memory budget. Every
// recognizer learns the batch's words before its first clip and hears each
// clip from the same starting state, so a clip's notes are those it gets when
// decoded alone, whichever recognizer decodes it and whatever came before.
//
// Lives on one thread (the GUI thread): every call and every result happens
// there; the decoding itself runs on the pool's own worker threads. The pool
// logs nothing: the loop reports each clip's outcome when it takes it, in
// the batch's order.

#include "ZuliTranscription/AudioPCMBuffer.h"
#include "ZuliTranscription/SpeechEngines.h"
#include "ZuliTranscription/ZuliTranscriptionTypes.h"
#include "media/AudioExtraction.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The settings a batch's clips are decoded with.
struct BatchTranscriptionInputs
{
    QString locale;
    QString terms;
    QStringList folders;
    QStringList tags;
    // Whether each clip's whole spoken text is made too.
    bool wantTranscript = false;
    bool operator==(const BatchTranscriptionInputs &) const = default;
};

// What decoding one clip gave, errors included, for the loop to report as if
// it had decoded the clip itself.
struct PooledClipOutcome
{
    using EngineLine = std::pair<EngineLogLevel, QString>;
    enum class Audio { read, noAudioTrack, unreadable };
    Audio audio = Audio::read;
    // The lines the sound's reading logs (each a list of items), when the
    // pool read it itself.
    QList<QStringList> audioLines;
    // The recognizer's messages during the voice-note search and during the transcript.
    QList<EngineLine> searchLines;
    QList<EngineLine> transcriptLines;
    // The agent's segments, or the error that ended their search.
    QList<TranscriptionResult> segments;
    std::exception_ptr segmentsError;
    // The whole spoken text when it was asked for, or its error.
    bool transcriptMade = false;
    QString transcript;
    std::exception_ptr transcriptError;
};

class BatchTranscriptionPool
{
public:
    // The peak resident memory a batch plans for, the process's other memory
    // included, follows the machine: this share of the memory available when
    // the batch starts, never less than the least budget.
    static constexpr int availableMemoryShare = 4;
    static constexpr qint64 leastMemoryBudget = qint64(1) << 30;
    // The budget of a batch started with `availableBytes` of memory available.
    static qint64 memoryBudgetFor(qint64 availableBytes);
    // The memory the system says is available now (MemAvailable), in bytes; 0 when unknown.
    static qint64 availableMemoryBytes();

    struct Options
    {
        // Model root with its final "/".
        QString modelRoot;
        // Reads a video's sound (extractAudioFromVideo when unset); the pool
        // keeps the lines it logs until the loop takes the clip.
        AudioReader extractAudio;
        // Asked once per batch before anything is read; a batch of a signed-out
        // user decodes nothing.
        std::function<QCoro::Task<bool>()> isAuthenticated;
        // Recognizers at most; 0: one per core.
        int maximumDecoders = 0;
        // Peak resident memory a batch plans for; 0: memoryBudgetFor() the
        // memory available when the batch starts.
        qint64 memoryBudget = 0;
        // Tells the memory available (availableMemoryBytes unless set).
        std::function<qint64()> availableMemory;
    };

    explicit BatchTranscriptionPool(Options options);
    // Cancels the batch that runs and waits for the utterances being decoded.
    ~BatchTranscriptionPool();
    BatchTranscriptionPool(const BatchTranscriptionPool &) = delete;
    BatchTranscriptionPool &operator=(const BatchTranscriptionPool &) = delete;

    // Starts decoding `urls` in their order, replacing (cancelling) a batch that
    // still runs. Returns at once.
    void start(QList<QUrl> urls, BatchTranscriptionInputs inputs);
    // Cancels the batch: no clip is started any more, every recognizer stops
    // before its next utterance, and every outcome still awaited is none.
    void cancel();
    // Whether the running batch decodes a clip of `url` not yet taken, with these inputs.
    bool covers(const QUrl &url, const BatchTranscriptionInputs &inputs) const;
    // The outcome of the batch's next untaken clip of `url`, once decoded; none
    // when the batch was cancelled or holds no such clip. Each clip's outcome
    // is handed out once.
    QCoro::Task<std::optional<PooledClipOutcome>> take(QUrl url);

    // Recognizers working on a clip (or loading) right now.
    int busyDecoders() const;
    // Recognizers the last batch started with (0 before any).
    int decoderCount() const;
    // Resident bytes one recognizer was measured to need (0 until measured).
    qint64 decoderFootprint() const;
    // The memory budget of the last batch started (0 before any).
    qint64 memoryBudget() const;
    // Clips whose decoding began since the pool was made.
    int clipsStarted() const;

    // The process's resident memory now and its peak so far, in bytes (0 when unknown).
    static qint64 residentBytes();
    static qint64 peakResidentBytes();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
