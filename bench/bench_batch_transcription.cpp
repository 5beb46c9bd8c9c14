// A batch of 100 generated clips (the voice-note corpus's short clips:
// commands to the agent and speech without the name) through the transcription
// manager as the per-video loop drives it: the batch is started on the
// decoder pool, then each clip's voice notes are taken in order.
//
// BM_BatchTranscription/decoders:1 decodes the batch on one recognizer,
// /decoders:0 on the pool (one recognizer per core as far as the memory
// budget allows). Counters:
//   realTimeFactor  wall time over the batch's audio length
//   cpuRealTimeFactor  the process's processor time (all threads) over the
//                   audio's length: steadier than wall time on a busy machine
//   audioSeconds    the batch's audio length
//   decoders        recognizers the pool ran
//   footprintMB     what one recognizer was measured to cost
//   peakRssMB       the process's peak resident memory so far
//   speedup         (pool only) one recognizer's wall time over the pool's
// BM_Determinism decodes every clip of the batch alone, each on a fresh
// recognizer, and counts the clips whose notes (texts and start times)
// differ from those the pool gave (differing: goal 0), printing each on stderr.
// It runs after the others, so the peak memory they report is their own.
//
// The load of the machine is printed first: other work on it slows the pool.
// The corpus is made on the first run into the build folder
// (QUILLMOOR_VOICENOTE_CORPUS elsewhere) and reused.

#include "VoicenoteCorpus.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "media/BatchTranscriptionPool.h"
#include "media/VideoTranscriptionManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <map>

namespace {

// QUILLMOOR_BATCH_CLIPS=n takes n clips instead (a quicker, rougher figure).
int batchSize()
{
    const int asked = qEnvironmentVariableIntValue("QUILLMOOR_BATCH_CLIPS");
    return asked > 0 ? asked : 100;
}
const QString kLocale = QStringLiteral("en-US");

QString corpusDir()
{
    const QString dir = qEnvironmentVariable("QUILLMOOR_VOICENOTE_CORPUS");
    return dir.isEmpty() ? QStringLiteral(QUILLMOOR_VOICENOTE_CORPUS_DIR) : dir;
}

const QList<VoicenoteCorpus::Clip> &batch()
{
    static const QList<VoicenoteCorpus::Clip> clips = [] {
        QList<VoicenoteCorpus::Clip> chosen;
        for (const VoicenoteCorpus::Clip &clip : VoicenoteCorpus::ensure(corpusDir())) {
            if ((clip.kind == VoicenoteCorpus::Kind::command || clip.kind == VoicenoteCorpus::Kind::withoutName)
                && chosen.size() < batchSize())
                chosen.append(clip);
        }
        return chosen;
    }();
    return clips;
}

VideoTranscriptionManager::Options signedIn(int decoders)
{
    VideoTranscriptionManager::Options options;
    options.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
    options.batchDecoders = decoders;
    return options;
}

QStringList describe(const QList<VoicenoteData> &notes)
{
    QStringList texts;
    for (const VoicenoteData &note : notes)
        texts.append(note.transcription + QLatin1Char('@') + QString::number(note.startSeconds, 'f', 2));
    return texts;
}

// The notes of each clip of the last pool run, by path.
std::map<QString, QStringList> &poolNotes()
{
    static std::map<QString, QStringList> notes;
    return notes;
}

double oneDecoderSeconds = 0;

void BM_BatchTranscription(benchmark::State &state)
{
    const int decoders = int(state.range(0));
    const QList<VoicenoteCorpus::Clip> &clips = batch();
    QList<QUrl> urls;
    double audioSeconds = 0;
    for (const VoicenoteCorpus::Clip &clip : clips) {
        urls.append(QUrl::fromLocalFile(clip.path));
        audioSeconds += clip.durationSeconds;
    }
    const QStringList folders = VoicenoteCorpus::folderWords();
    double seconds = 0;
    double cpuSeconds = 0;
    int ran = 0;
    qint64 footprint = 0;
    for (auto _ : state) {
        VideoTranscriptionManager manager(signedIn(decoders));
        // As the loop does before its first clip; the pool then lets this recognizer go.
        blockingWait(manager.setupOnDeviceEngine());
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        manager.startBatch(urls, kLocale, QString(), folders, {}, false);
        std::map<QString, QStringList> heard;
        for (const QUrl &url : urls)
            heard[url.toLocalFile()] =
                describe(blockingWait(manager.extractVoicenotes(url, kLocale, QString(), QString(), folders, {})));
        seconds = timer.nsecsElapsed() / 1e9;
        cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        ran = manager.batchPool()->decoderCount();
        footprint = manager.batchPool()->decoderFootprint();
        if (decoders == 0) {
            // QUILLMOOR_BATCH_NOTES=file keeps the pool's notes, one clip a line, for comparing builds.
            const QString dump = qEnvironmentVariable("QUILLMOOR_BATCH_NOTES");
            QFile file(dump);
            if (!dump.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Text)) {
                for (const auto &[path, notes] : heard)
                    file.write((QFileInfo(path).fileName() + QLatin1Char('\t') + notes.join(QStringLiteral(" | "))
                                + QLatin1Char('\n'))
                                   .toUtf8());
            }
            poolNotes() = std::move(heard);
        }
    }
    if (decoders == 1)
        oneDecoderSeconds = seconds;
    state.counters["realTimeFactor"] = seconds / audioSeconds;
    state.counters["cpuRealTimeFactor"] = cpuSeconds / audioSeconds;
    state.counters["audioSeconds"] = audioSeconds;
    state.counters["decoders"] = ran;
    state.counters["footprintMB"] = double(footprint) / (1 << 20);
    state.counters["peakRssMB"] = double(BatchTranscriptionPool::peakResidentBytes()) / (1 << 20);
    if (decoders == 0 && oneDecoderSeconds > 0)
        state.counters["speedup"] = oneDecoderSeconds / seconds;
    state.SetLabel(
        QStringLiteral("%1 clips, %2 cores").arg(clips.size()).arg(QThread::idealThreadCount()).toStdString());
}
BENCHMARK(BM_BatchTranscription)
    ->ArgName("decoders")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

QCoro::Task<QStringList> aloneNotes(QUrl url, QStringList folders)
{
    auto manager = std::make_unique<VideoTranscriptionManager>(signedIn(1));
    const QList<VoicenoteData> notes =
        co_await manager->extractVoicenotes(url, kLocale, QString(), QString(), folders, {});
    co_return describe(notes);
}

void BM_Determinism(benchmark::State &state)
{
    const QList<VoicenoteCorpus::Clip> &clips = batch();
    const QStringList folders = VoicenoteCorpus::folderWords();
    int differing = 0;
    int checked = 0;
    for (auto _ : state) {
        if (poolNotes().empty()) {
            state.SkipWithError("the pool's run (BM_BatchTranscription/decoders:0) did not run first");
            return;
        }
        differing = checked = 0;
        for (const VoicenoteCorpus::Clip &clip : clips) {
            const QStringList alone = blockingWait(aloneNotes(QUrl::fromLocalFile(clip.path), folders));
            const QStringList &pooled = poolNotes()[clip.path];
            ++checked;
            if (alone != pooled) {
                ++differing;
                std::fprintf(stderr, "differs: %s alone [%s] in the batch [%s]\n",
                             qPrintable(QFileInfo(clip.path).fileName()), qPrintable(alone.join(QStringLiteral(" | "))),
                             qPrintable(pooled.join(QStringLiteral(" | "))));
            }
        }
    }
    state.counters["clipsChecked"] = checked;
    state.counters["differing"] = differing;
}
BENCHMARK(BM_Determinism)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        batch();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cannot make the corpus: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "load: %s",
                 [] {
                     QFile file(QStringLiteral("/proc/loadavg"));
                     return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("unknown\n");
                 }()
                     .c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    blockingWait(globalLog().barrier());
    return 0;
}
