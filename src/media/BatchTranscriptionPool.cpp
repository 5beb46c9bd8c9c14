#include "media/BatchTranscriptionPool.h"

#include "ZuliTranscription/PocketSphinxEngines.h"
#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "ZuliTranscription/ZuliTranscription.h"
#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "media/AudioExtraction.h"
#include "media/VideoTranscriptionManager.h"

#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <malloc.h>

namespace {

// One batch: its clips, the outcome of each as it is decoded, and the
// recognizers working on it.
struct Batch
{
    QList<QUrl> urls;
    BatchTranscriptionInputs inputs;
    QStringList vocabulary;
    // The next clip a free recognizer takes.
    qsizetype next = 0;
    bool cancelled = false;
    QList<std::shared_ptr<QPromise<PooledClipOutcome>>> outcomes;
    QList<bool> taken;
    QList<std::shared_ptr<PocketSphinxModelCache>> caches;
    // Recognizers still to start once the first has been measured.
    int plannedDecoders = 1;
};

void finishUnfinished(Batch &batch)
{
    for (const auto &promise : std::as_const(batch.outcomes)) {
        if (!promise->future().isFinished())
            promise->finish();
    }
}

// Bytes the process's allocator has handed out and not yet taken back: what a
// recognizer allocates counts even where it reuses memory freed earlier,
// which the resident size would not show.
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// The resident memory the process would keep without `decoders` bytes of
// recognizers: the resident size less those, and less the memory the
// allocator holds free (which the recognizers will take first).
qint64 residentWithout(qint64 decoders)
{
    const struct mallinfo2 info = mallinfo2();
    return std::max<qint64>(0, BatchTranscriptionPool::residentBytes() - qint64(info.fordblks) - decoders);
}

qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            // "VmHWM:	  373552 kB"
            const QByteArray value = line.mid(prefix.size()).trimmed();
            const qsizetype blank = value.indexOf(' ');
            return value.left(blank < 0 ? value.size() : blank).toLongLong() * 1024;
        }
    }
    return 0;
}

} // namespace

struct BatchTranscriptionPool::State
{
    explicit State(Options o) : options(std::move(o)) {}

    Options options;
    // The recognizers' decoding runs here, so that a batch never holds up the
    // shared worker pool's other work.
    QThreadPool threads;
    std::shared_ptr<Batch> batch;
    int busy = 0;
    int decoders = 0;
    // What one recognizer was measured to cost (0 until measured): the model
    // as loaded, the general model its prompt models share, and each prompt
    // model; and the whole of it for the batch that runs.
    qint64 modelBytes = 0;
    qint64 commandDecoderBytes = 0;
    qint64 sharedPromptBytes = 0;
    qint64 promptModelBytes = 0;
    qint64 footprint = 0;
    // The budget of the batch that runs.
    qint64 memoryBudget = 0;
    int clipsStarted = 0;
};

namespace {

using State = BatchTranscriptionPool::State;

// Decodes one clip as the voice-note search and the full transcript of the
// transcription manager do, one after the other on the same recognizer,
// keeping every error for the loop to report.
// The recognizer's messages of a clip, as its decoding goes.
struct LineSink
{
    QList<PooledClipOutcome::EngineLine> lines;
};

QCoro::Task<PooledClipOutcome> decodeClip(AudioReader extractAudio, QString modelRoot, ZuliEngines engines,
                                          std::shared_ptr<LineSink> sink, QUrl url, BatchTranscriptionInputs inputs)
{
    PooledClipOutcome outcome;
    std::optional<AudioPCMBuffer> audio;
    auto audioLines = std::make_shared<QList<QStringList>>();
    try {
        // The read's lines are kept with the clip: logged now, they would
        // carry the context of whichever clip the loop is at.
        AudioReadLog keep = [audioLines](const QStringList &parts) { audioLines->append(parts); };
        auto reading = extractAudio ? extractAudio(url, std::move(keep)) : extractAudioFromVideo(url, std::move(keep));
        AudioPCMBuffer read = co_await std::move(reading);
        audio = std::move(read);
    } catch (const AudioLoaderError &error) {
        outcome.audio = error.kind() == AudioLoaderError::Kind::noAudioTrack ? PooledClipOutcome::Audio::noAudioTrack
                                                                             : PooledClipOutcome::Audio::unreadable;
    } catch (...) {
        outcome.audio = PooledClipOutcome::Audio::unreadable;
    }
    outcome.audioLines = *audioLines;
    if (!audio)
        co_return outcome;

    const QString agent = QString::fromUtf8(VideoTranscriptionManager::agentPrompt);
    const QString prompt = VideoTranscriptionManager::termsPrompt(
        VideoTranscriptionManager::voicenoteHintWords(inputs.tags, inputs.folders, inputs.terms));
    const QStringList agentVocabulary{QString::fromLatin1(kAgentName)};
    const QStringList transcriptVocabulary = VideoTranscriptionManager::fullTranscriptionVocabulary(inputs.terms);
    std::optional<SpeechAnalyzerResult> firstPass;
    try {
        SpeechAnalyzerResult pass =
            co_await ZuliTranscription::transcribeWithSpeechAnalyzer(engines, *audio, inputs.locale);
        firstPass = pass;
        QList<TranscriptionResult> segments = co_await ZuliTranscription::transcribeAgentSegments(
            engines, modelRoot, *audio, inputs.locale, agent, prompt, agentVocabulary, std::move(pass), inputs.folders);
        outcome.segments = std::move(segments);
    } catch (...) {
        outcome.segmentsError = std::current_exception();
    }
    outcome.searchLines = std::exchange(sink->lines, {});
    if (!inputs.wantTranscript)
        co_return outcome;
    outcome.transcriptMade = true;
    try {
        if (!firstPass) {
            SpeechAnalyzerResult pass =
                co_await ZuliTranscription::transcribeWithSpeechAnalyzer(engines, *audio, inputs.locale);
            firstPass = std::move(pass);
        }
        QString text = co_await ZuliTranscription::transcribeFullAudio(engines, modelRoot, std::move(*audio),
                                                                       inputs.locale, transcriptVocabulary, inputs.tags,
                                                                       inputs.folders, std::move(*firstPass));
        outcome.transcript = std::move(text);
    } catch (...) {
        outcome.transcriptError = std::current_exception();
    }
    outcome.transcriptLines = std::exchange(sink->lines, {});
    co_return outcome;
}

QCoro::Task<void> runDecoder(std::shared_ptr<State> state, std::shared_ptr<Batch> batch, bool measure);

// Clips the first recognizer decodes at most before it is measured, while none
// of them needs a prompt model.
constexpr int clipsMeasuredAtMost = 3;

// Starts `count` recognizers on the batch.
void startDecoders(const std::shared_ptr<State> &state, const std::shared_ptr<Batch> &batch, int count,
                   bool measureFirst)
{
    for (int i = 0; i < count; ++i)
        fireAndForget(runDecoder(state, batch, measureFirst && i == 0), QStringLiteral("batch transcription decoder"));
}

// Prompt models a recognizer keeps over a batch of these inputs: one per
// kind of prompt its clips use.
int promptModelsUsed(const BatchTranscriptionInputs &inputs)
{
    static_assert(PocketSphinxEngines::promptModelsOfNotes + PocketSphinxEngines::promptModelsOfTranscript
                      <= PocketSphinxRecognizer::promptModelsKept,
                  "a recognizer keeps every prompt model of a batch");
    return PocketSphinxEngines::promptModelsOfNotes
        + (inputs.wantTranscript ? PocketSphinxEngines::promptModelsOfTranscript : 0);
}

// What one recognizer costs over a batch of these inputs, from what the first was measured to cost.
qint64 footprintFor(const State &state, const BatchTranscriptionInputs &inputs)
{
    if (state.modelBytes <= 0)
        return 0;
    return state.modelBytes + (inputs.folders.isEmpty() ? 0 : state.commandDecoderBytes) + state.sharedPromptBytes
        + state.promptModelBytes * promptModelsUsed(inputs);
}

// How many recognizers the budget allows beside the memory the process uses
// without any.
int decodersWithin(const State &state, qint64 baseline, int limit)
{
    if (state.footprint <= 0)
        return 1;
    const qint64 room = state.memoryBudget - baseline;
    return int(std::clamp<qint64>(room / state.footprint, 1, limit));
}

// One recognizer: loads the model with the batch's words, then takes the
// batch's clips in order until none is left or the batch is cancelled. The
// first recognizer of a pool that has not yet measured one also measures what
// it costs over its first clips (the model, then the prompt models its clips
// build, counted for as many kinds of prompt as the batch's clips use) and
// then starts as many more as the memory budget allows.
QCoro::Task<void> runDecoder(std::shared_ptr<State> state, std::shared_ptr<Batch> batch, bool measure)
{
    ++state->busy;
    auto cache = std::make_shared<PocketSphinxModelCache>(&state->threads);
    cache->setVocabulary(batch->vocabulary);
    batch->caches.append(cache);
    const QString modelRoot = state->options.modelRoot;
    const QString modelFolder = ZuliTranscription::modelFolderPath(modelRoot);
    const ZuliEngines engines = PocketSphinxEngines::makeEngines(cache, modelFolder);
    // The recognizer's messages are kept with the clip they belong to, for
    // the loop to log in its turn; those of the model's loading go to the log
    // at once, outside any clip's context.
    auto sink = std::make_shared<LineSink>();
    cache->setMessageHandler([sink](EngineLogLevel level, const QString &line) { sink->lines.append({level, line}); });

    const qint64 before = allocatedBytes();
    bool loaded = true;
    try {
        auto loading = cache->recognizer(modelFolder);
        co_await std::move(loading);
    } catch (...) {
        // Every clip then fails as it would on the loop's own recognizer.
        loaded = false;
    }
    const qint64 afterLoad = allocatedBytes();
    int clipsWithoutPromptModels = 0;
    for (const auto &[level, line] : std::exchange(sink->lines, {}))
        VideoTranscriptionManager::logEngineMessage(level, line, QStringList());

    while (!batch->cancelled && batch->next < batch->urls.size()) {
        const qsizetype index = batch->next++;
        ++state->clipsStarted;
        sink->lines.clear();
        auto decoding =
            decodeClip(state->options.extractAudio, modelRoot, engines, sink, batch->urls.at(index), batch->inputs);
        PooledClipOutcome outcome = co_await std::move(decoding);
        if (batch->cancelled)
            break;
        // A clip that could not be read says nothing of what a recognizer costs.
        const bool heard = outcome.audio == PooledClipOutcome::Audio::read && !outcome.segmentsError;
        batch->outcomes.at(index)->addResult(std::move(outcome));
        batch->outcomes.at(index)->finish();
        if (measure && heard) {
            // The model as loaded, the general model the prompt models share,
            // and as many prompt models as the batch's clips use, each as
            // large as the largest one measured. Prompt models are built as
            // clips need them: a clip that needed none is not yet a measure,
            // unless clips keep needing none.
            const std::shared_ptr<PocketSphinxRecognizer> recognizer = cache->loaded();
            const QList<qint64> growth = recognizer ? recognizer->promptModelGrowth() : QList<qint64>();
            if (growth.isEmpty() && ++clipsWithoutPromptModels < clipsMeasuredAtMost)
                continue;
            measure = false;
            // Memory another batch's recognizers free meanwhile (their last
            // owners may go on this thread while it loads) makes the
            // difference smaller: the loading's own measure is the floor.
            state->modelBytes = std::max<qint64>({1, afterLoad - before, recognizer ? recognizer->loadGrowth() : 0});
            state->sharedPromptBytes = 0;
            state->promptModelBytes = 0;
            // The command decoder, made at the first clip when the batch has folders.
            const qint64 commandDecoder = recognizer ? std::max<qint64>(0, recognizer->commandDecoderGrowth()) : 0;
            if (commandDecoder > 0)
                state->commandDecoderBytes = commandDecoder;
            if (!growth.isEmpty()) {
                state->sharedPromptBytes = std::max<qint64>(0, recognizer->sharedPromptModelGrowth());
                state->promptModelBytes = std::max<qint64>(0, *std::max_element(growth.cbegin(), growth.cend()));
            } else {
                state->modelBytes += std::max<qint64>(0, allocatedBytes() - afterLoad - commandDecoder);
            }
            state->footprint = footprintFor(*state, batch->inputs);
            const qint64 baseline = residentWithout(allocatedBytes() - before);
            const int more = loaded ? decodersWithin(*state, baseline, batch->plannedDecoders) - 1 : 0;
            if (more > 0 && !batch->cancelled && batch->next < batch->urls.size()) {
                state->decoders += more;
                startDecoders(state, batch, more, false);
            }
        }
    }
    batch->caches.removeOne(cache);
    --state->busy;
}

// Starts the batch's recognizers once the user is known to be signed in.
QCoro::Task<void> startBatch(std::shared_ptr<State> state, std::shared_ptr<Batch> batch)
{
    bool signedIn = false;
    try {
        if (state->options.isAuthenticated) {
            auto asking = state->options.isAuthenticated();
            signedIn = co_await std::move(asking);
        } else {
            signedIn = true;
        }
    } catch (...) {
        signedIn = false;
    }
    if (batch->cancelled)
        co_return;
    if (!signedIn) {
        batch->cancelled = true;
        finishUnfinished(*batch);
        co_return;
    }
    if (state->options.memoryBudget > 0) {
        state->memoryBudget = state->options.memoryBudget;
    } else {
        const qint64 available = state->options.availableMemory ? state->options.availableMemory()
                                                                : BatchTranscriptionPool::availableMemoryBytes();
        state->memoryBudget = BatchTranscriptionPool::memoryBudgetFor(available);
    }
    const int cores = std::max(1, QThread::idealThreadCount());
    const int limit = std::max(1, state->options.maximumDecoders > 0 ? state->options.maximumDecoders : cores);
    batch->plannedDecoders = int(std::min<qsizetype>(limit, batch->urls.size()));
    state->threads.setMaxThreadCount(std::max(batch->plannedDecoders, 1));
    if (state->modelBytes <= 0 && batch->plannedDecoders > 1) {
        // One recognizer first, measured over its first clips.
        state->decoders = 1;
        startDecoders(state, batch, 1, true);
        co_return;
    }
    state->footprint = footprintFor(*state, batch->inputs);
    state->decoders = decodersWithin(*state, residentWithout(0), batch->plannedDecoders);
    startDecoders(state, batch, state->decoders, false);
}

QCoro::Task<std::optional<PooledClipOutcome>> awaitClip(QFuture<PooledClipOutcome> future)
{
    if (!future.isFinished()) {
        QFutureWatcher<PooledClipOutcome> watcher;
        watcher.setFuture(future);
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    if (future.resultCount() == 0)
        co_return std::nullopt;
    PooledClipOutcome outcome = future.result();
    co_return outcome;
}

} // namespace

BatchTranscriptionPool::BatchTranscriptionPool(Options options) : m_state(std::make_shared<State>(std::move(options)))
{}

BatchTranscriptionPool::~BatchTranscriptionPool()
{
    cancel();
    // Each recognizer stops before its next utterance: what is left of the
    // current one ends here, never after the pool's owner is gone.
    m_state->threads.waitForDone();
}

void BatchTranscriptionPool::start(QList<QUrl> urls, BatchTranscriptionInputs inputs)
{
    cancel();
    auto batch = std::make_shared<Batch>();
    batch->urls = std::move(urls);
    batch->vocabulary = VideoTranscriptionManager::vocabularyTexts(inputs.tags, inputs.folders, inputs.terms);
    batch->inputs = std::move(inputs);
    for (qsizetype i = 0; i < batch->urls.size(); ++i) {
        auto promise = std::make_shared<QPromise<PooledClipOutcome>>();
        promise->start();
        batch->outcomes.append(std::move(promise));
        batch->taken.append(false);
    }
    m_state->batch = batch;
    fireAndForget(startBatch(m_state, batch), QStringLiteral("start batch transcription"));
}

void BatchTranscriptionPool::cancel()
{
    const std::shared_ptr<Batch> batch = std::move(m_state->batch);
    m_state->batch.reset();
    if (!batch || batch->cancelled)
        return;
    batch->cancelled = true;
    for (const auto &cache : std::as_const(batch->caches))
        cache->setInterrupted(true);
    finishUnfinished(*batch);
}

bool BatchTranscriptionPool::covers(const QUrl &url, const BatchTranscriptionInputs &inputs) const
{
    const Batch *batch = m_state->batch.get();
    if (!batch || batch->cancelled)
        return false;
    const BatchTranscriptionInputs &own = batch->inputs;
    if (own.locale != inputs.locale || own.terms != inputs.terms || own.folders != inputs.folders
        || own.tags != inputs.tags)
        return false;
    for (qsizetype i = 0; i < batch->urls.size(); ++i) {
        if (!batch->taken.at(i) && batch->urls.at(i) == url)
            return true;
    }
    return false;
}

QCoro::Task<std::optional<PooledClipOutcome>> BatchTranscriptionPool::take(QUrl url)
{
    const std::shared_ptr<Batch> batch = m_state->batch;
    if (!batch || batch->cancelled)
        co_return std::nullopt;
    for (qsizetype i = 0; i < batch->urls.size(); ++i) {
        if (batch->taken.at(i) || batch->urls.at(i) != url)
            continue;
        batch->taken[i] = true;
        QFuture<PooledClipOutcome> future = batch->outcomes.at(i)->future();
        std::optional<PooledClipOutcome> outcome = co_await awaitClip(std::move(future));
        // The outcome is handed out once: the batch keeps no copy.
        batch->outcomes[i] = std::make_shared<QPromise<PooledClipOutcome>>();
        batch->outcomes[i]->start();
        batch->outcomes[i]->finish();
        co_return outcome;
    }
    co_return std::nullopt;
}

int BatchTranscriptionPool::busyDecoders() const
{
    return m_state->busy;
}

int BatchTranscriptionPool::decoderCount() const
{
    return m_state->decoders;
}

qint64 BatchTranscriptionPool::decoderFootprint() const
{
    return m_state->footprint;
}

int BatchTranscriptionPool::clipsStarted() const
{
    return m_state->clipsStarted;
}

qint64 BatchTranscriptionPool::memoryBudget() const
{
    return m_state->memoryBudget;
}

qint64 BatchTranscriptionPool::memoryBudgetFor(qint64 availableBytes)
{
    return std::max(leastMemoryBudget, std::max<qint64>(0, availableBytes) / availableMemoryShare);
}

qint64 BatchTranscriptionPool::availableMemoryBytes()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (const QByteArray &line : info.readAll().split('\n')) {
        // "MemAvailable:   21734120 kB"
        if (line.startsWith("MemAvailable:")) {
            const QByteArray value = line.mid(qsizetype(sizeof "MemAvailable:") - 1).trimmed();
            const qsizetype blank = value.indexOf(' ');
            return value.left(blank < 0 ? value.size() : blank).toLongLong() * 1024;
        }
    }
    return 0;
}

qint64 BatchTranscriptionPool::residentBytes()
{
    return statusField("VmRSS");
}

qint64 BatchTranscriptionPool::peakResidentBytes()
{
    return statusField("VmHWM");
}
