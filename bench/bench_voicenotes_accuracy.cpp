// How well and how fast the voice-note search hears commands to the agent, on
// generated clips (bench/VoicenoteCorpus): every flite voice, several phrasings,
// other speech around the command, a third under background noise, and clips
// without the name. The recognizer is loaded once, as for a batch.
//
// Counters of BM_Accuracy:
//   commands           clips with one command to the agent
//   commandsFound      of them, clips with a note over the command
//   folderWordPercent  commands whose note's text holds the folder word (what a user feels)
//   extraNotes         notes in command clips that lie elsewhere than the command
//   notesWithoutName   notes found in clips of speech without the name
// Counters of BM_RealTimeFactor/<sparse|continuous>[/withTranscript]: wall time
// of one clip's work over the clip's length (realTimeFactor), and the same with
// processor time (cpuRealTimeFactor: what one core spends, steadier on a busy
// machine); "withTranscript" adds the full transcript, as with transcript files on.
//
// The corpus is made on the first run into the build folder (QUILLMOOR_VOICENOTE_CORPUS
// elsewhere) and reused; QUILLMOOR_CORPUS_JOBS sets how many tools run at once (3).
// Misses are listed on stderr.

#include "VoicenoteCorpus.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "media/VideoTranscriptionManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <cstdio>
#include <ctime>

namespace {

QString corpusDir()
{
    const QString dir = qEnvironmentVariable("QUILLMOOR_VOICENOTE_CORPUS");
    return dir.isEmpty() ? QStringLiteral(QUILLMOOR_VOICENOTE_CORPUS_DIR) : dir;
}

const QList<VoicenoteCorpus::Clip> &corpus()
{
    static const QList<VoicenoteCorpus::Clip> clips = [] {
        QElapsedTimer timer;
        timer.start();
        const int jobs = qEnvironmentVariableIsSet("QUILLMOOR_CORPUS_JOBS") ? qEnvironmentVariableIntValue("QUILLMOOR_CORPUS_JOBS") : 3;
        QList<VoicenoteCorpus::Clip> made = VoicenoteCorpus::ensure(corpusDir(), jobs);
        std::fprintf(stderr, "corpus: %lld clips in %s (%.1f s)\n", qlonglong(made.size()), qPrintable(corpusDir()),
                     timer.nsecsElapsed() / 1e9);
        return made;
    }();
    return clips;
}

const VoicenoteCorpus::Clip &minute(VoicenoteCorpus::Kind kind)
{
    for (const VoicenoteCorpus::Clip &clip : corpus()) {
        if (clip.kind == kind)
            return clip;
    }
    throw std::runtime_error("corpus without a minute clip");
}

VideoTranscriptionManager &manager()
{
    static VideoTranscriptionManager *shared = [] {
        VideoTranscriptionManager::Options options;
        options.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
        auto *m = new VideoTranscriptionManager(options);
        blockingWait(m->setupOnDeviceEngine());
        return m;
    }();
    return *shared;
}

const QString kLocale = QStringLiteral("en-US");

// With a reading, as the application does when it also writes the transcript.
QList<VoicenoteData> voicenotes(const VoicenoteCorpus::Clip &clip, std::shared_ptr<ClipReading> reading = nullptr)
{
    return blockingWait(manager().extractVoicenotes(QUrl::fromLocalFile(clip.path), kLocale, QString(), QString(),
                                                    VoicenoteCorpus::folderWords(), {}, reading));
}

QString transcript(const VoicenoteCorpus::Clip &clip, std::shared_ptr<ClipReading> reading)
{
    return blockingWait(manager().obtainFullTranscription(QUrl::fromLocalFile(clip.path), kLocale, QString(), QString(),
                                                          VoicenoteCorpus::folderWords(), {}, reading));
}

bool holdsWord(const QString &text, const QString &word)
{
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(word) + QStringLiteral("\\b"),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

QString describe(const VoicenoteCorpus::Clip &clip, const QList<VoicenoteData> &notes)
{
    QStringList texts;
    for (const VoicenoteData &note : notes)
        texts.append(QStringLiteral("%1-%2 '%3'").arg(note.startSeconds, 0, 'f', 2).arg(note.startSeconds + note.durationSeconds, 0, 'f', 2).arg(note.transcription));
    return QStringLiteral("%1 [%2%3, %4] \"%5\" at %6-%7: %8")
        .arg(QFileInfo(clip.path).fileName(), clip.voice, clip.noisy ? QStringLiteral(", noisy") : QString(), clip.position,
             clip.command)
        .arg(clip.commandStart, 0, 'f', 2)
        .arg(clip.commandEnd, 0, 'f', 2)
        .arg(texts.isEmpty() ? QStringLiteral("no note") : texts.join(QStringLiteral("; ")));
}

void BM_Accuracy(benchmark::State &state)
{
    const QList<VoicenoteCorpus::Clip> &clips = corpus();
    manager();
    int commands = 0, found = 0, withWord = 0, extra = 0, withoutName = 0, withoutNameClips = 0;
    double audioSeconds = 0, cpuSeconds = 0;
    QStringList misses;
    // Commands and those with the folder word in their note, per voice and for clean and noisy clips.
    QMap<QString, std::pair<int, int>> byGroup;
    for (auto _ : state) {
        commands = found = withWord = extra = withoutName = withoutNameClips = 0;
        audioSeconds = cpuSeconds = 0;
        misses.clear();
        byGroup.clear();
        for (const VoicenoteCorpus::Clip &clip : clips) {
            if (clip.kind != VoicenoteCorpus::Kind::command && clip.kind != VoicenoteCorpus::Kind::withoutName)
                continue;
            const std::clock_t cpuStart = std::clock();
            const QList<VoicenoteData> notes = voicenotes(clip);
            cpuSeconds += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            audioSeconds += clip.durationSeconds;
            if (clip.kind == VoicenoteCorpus::Kind::withoutName) {
                ++withoutNameClips;
                withoutName += int(notes.size());
                if (!notes.isEmpty())
                    misses.append(QStringLiteral("note without the name: ") + describe(clip, notes));
                continue;
            }
            ++commands;
            const QStringList groups{clip.voice, clip.noisy ? QStringLiteral("noisy") : QStringLiteral("clean")};
            for (const QString &group : groups)
                ++byGroup[group].first;
            // The note over the command: it begins before the command ends and reaches past its name.
            const VoicenoteData *over = nullptr;
            for (const VoicenoteData &note : notes) {
                const double end = note.startSeconds + note.durationSeconds;
                if (!over && note.startSeconds < clip.commandEnd && end > clip.commandStart + 0.3)
                    over = &note;
                else
                    ++extra;
            }
            if (!over) {
                misses.append(QStringLiteral("command not found: ") + describe(clip, notes));
                continue;
            }
            ++found;
            if (holdsWord(over->transcription, clip.folderWord)) {
                ++withWord;
                for (const QString &group : groups)
                    ++byGroup[group].second;
            } else
                misses.append(QStringLiteral("folder word missing: ") + describe(clip, notes));
        }
    }
    state.counters["commands"] = commands;
    state.counters["commandsFound"] = found;
    state.counters["folderWordPercent"] = commands ? 100.0 * withWord / commands : 0.0;
    state.counters["extraNotes"] = extra;
    state.counters["clipsWithoutName"] = withoutNameClips;
    state.counters["notesWithoutName"] = withoutName;
    state.counters["cpuRealTimeFactor"] = audioSeconds > 0 ? cpuSeconds / audioSeconds : 0.0;
    for (const QString &miss : misses)
        std::fprintf(stderr, "%s\n", qPrintable(miss));
    for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it) {
        std::fprintf(stderr, "folder word in the note, %s: %d of %d\n", qPrintable(it.key()), it.value().second,
                     it.value().first);
    }
}
BENCHMARK(BM_Accuracy)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RealTimeFactor(benchmark::State &state)
{
    const bool sparse = state.range(0) == 0;
    const bool withTranscript = state.range(1) == 1;
    const VoicenoteCorpus::Clip &clip = minute(sparse ? VoicenoteCorpus::Kind::sparseMinute : VoicenoteCorpus::Kind::continuousMinute);
    manager();
    voicenotes(clip); // warm: the first run on a clip adds the name to the recognizer
    double seconds = 0, cpuSeconds = 0;
    std::int64_t runs = 0;
    qsizetype notes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        std::shared_ptr<ClipReading> reading = withTranscript ? std::make_shared<ClipReading>() : nullptr;
        notes = voicenotes(clip, reading).size();
        if (withTranscript)
            benchmark::DoNotOptimize(transcript(clip, reading));
        seconds += timer.nsecsElapsed() / 1e9;
        cpuSeconds += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        ++runs;
    }
    state.counters["realTimeFactor"] = seconds / double(runs) / clip.durationSeconds;
    state.counters["cpuRealTimeFactor"] = cpuSeconds / double(runs) / clip.durationSeconds;
    state.counters["notes"] = double(notes);
    state.SetLabel((sparse ? "sparse" : "continuous") + std::string(withTranscript ? "+transcript" : ""));
}
BENCHMARK(BM_RealTimeFactor)
    ->ArgNames({"continuous", "withTranscript"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        corpus();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cannot make the corpus: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    blockingWait(globalLog().barrier());
    return 0;
}
