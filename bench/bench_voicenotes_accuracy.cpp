// How well and how fast the voice-note search hears commands to the agent, on
// generated clips (bench/VoicenoteCorpus): three speech synthesizers in several
// voices, rates and pitches, several phrasings, other speech around the
// command, clean, under steady noise (20 and 10 dB) and with another person
// talking (20 dB), and clips without the name. The recognizer is loaded once,
// as for a batch; the folder names are the sorted folder's subfolders.
//
// Counters of BM_Accuracy:
//   commands           clips with one command to the agent
//   commandsFound      of them, clips with a note over the command (and its percent)
//   folderWordPercent  commands whose note's text holds the folder word (what a user feels)
//   wrongFolderWords   folder names in notes that the clip never says
//   extraNotes         notes in command clips that lie elsewhere than the command
//   notesWithoutName   notes found in clips of speech without the name (narration,
//                      near-miss names, commands to a person naming folder words)
//   grammarPercent     of the commands found, those whose note names the folder as
//                      the user named it (the command grammar writes it so; the
//                      free passes write words in lower case)
// Counters of BM_FirstClip: the model's load, the first clip (prompt models
// built), the same clip again, and what the batch's first clip waits for in all.
// Counters of BM_RealTimeFactor/<sparse|continuous>[/withTranscript]: wall time
// of one clip's work over the clip's length (realTimeFactor), and the same with
// processor time (cpuRealTimeFactor: what one core spends, steadier on a busy
// machine); "withTranscript" adds the full transcript, as with transcript files on.
//
// The corpus is made on the first run into the build folder (QUILLMOOR_VOICENOTE_CORPUS
// elsewhere) and reused; QUILLMOOR_CORPUS_JOBS sets how many tools run at once (3).
// Misses, and the figures per voice, per synthesizer, per noise kind and per
// phrasing (found, folder word, wrong folder words), and the notes per kind of
// clip without the name, are listed on stderr. QUILLMOOR_VOICENOTE_EVERY=n judges every n-th clip only,
// from the QUILLMOOR_VOICENOTE_OFFSET-th on.

#include "VoicenoteCorpus.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "media/VideoTranscriptionManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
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
        const int jobs = qEnvironmentVariableIsSet("QUILLMOOR_CORPUS_JOBS")
            ? qEnvironmentVariableIntValue("QUILLMOOR_CORPUS_JOBS")
            : 3;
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
        texts.append(QStringLiteral("%1-%2 '%3'")
                         .arg(note.startSeconds, 0, 'f', 2)
                         .arg(note.startSeconds + note.durationSeconds, 0, 'f', 2)
                         .arg(note.transcription));
    return QStringLiteral("%1 [%2, %3, %4] \"%5\" at %6-%7: %8")
        .arg(QFileInfo(clip.path).fileName(), clip.voice, VoicenoteCorpus::noiseName(clip.noise), clip.position,
             clip.command)
        .arg(clip.commandStart, 0, 'f', 2)
        .arg(clip.commandEnd, 0, 'f', 2)
        .arg(texts.isEmpty() ? QStringLiteral("no note") : texts.join(QStringLiteral("; ")));
}

// Counts of one group of command clips.
struct Tally
{
    int commands = 0;
    int found = 0;
    int withWord = 0;
    int wrongWords = 0;
};

// The command's phrasing, the folder word left out.
QString phrasingOf(const VoicenoteCorpus::Clip &clip)
{
    QString phrasing = clip.command;
    return phrasing.replace(clip.folderWord, QStringLiteral("..."));
}

void BM_Accuracy(benchmark::State &state)
{
    const QList<VoicenoteCorpus::Clip> &clips = corpus();
    manager();
    // QUILLMOOR_VOICENOTE_EVERY=n judges every n-th clip only (a quicker, rougher figure).
    const int every = std::max(1, qEnvironmentVariableIntValue("QUILLMOOR_VOICENOTE_EVERY"));
    // QUILLMOOR_VOICENOTE_OFFSET=k starts at the k-th clip: runs with offsets 0 to n-1 and
    // every=n judge the whole corpus between them, in parallel.
    const int offset = std::clamp(qEnvironmentVariableIntValue("QUILLMOOR_VOICENOTE_OFFSET"), 0, every - 1);
    int commands = 0, found = 0, withWord = 0, extra = 0, withoutName = 0, withoutNameClips = 0, wrongWord = 0,
        byGrammar = 0;
    double audioSeconds = 0, cpuSeconds = 0;
    QStringList misses;
    // Per synthesizer, per noise kind and per voice.
    QMap<QString, Tally> bySynthesizer, byNoise, byVoice, byPhrasing;
    QMap<QString, std::pair<int, int>> withoutNameBySynthesizer, withoutNameByKind;
    for (auto _ : state) {
        commands = found = withWord = extra = withoutName = withoutNameClips = wrongWord = byGrammar = 0;
        audioSeconds = cpuSeconds = 0;
        misses.clear();
        bySynthesizer.clear();
        byNoise.clear();
        byVoice.clear();
        byPhrasing.clear();
        withoutNameBySynthesizer.clear();
        withoutNameByKind.clear();
        int position = 0;
        for (const VoicenoteCorpus::Clip &clip : clips) {
            if (clip.kind != VoicenoteCorpus::Kind::command && clip.kind != VoicenoteCorpus::Kind::withoutName)
                continue;
            if (position++ % every != offset)
                continue;
            const std::clock_t cpuStart = std::clock();
            const QList<VoicenoteData> notes = voicenotes(clip);
            cpuSeconds += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            audioSeconds += clip.durationSeconds;
            if (clip.kind == VoicenoteCorpus::Kind::withoutName) {
                ++withoutNameClips;
                withoutName += int(notes.size());
                auto &[clipsOfSynthesizer, notesOfSynthesizer] = withoutNameBySynthesizer[clip.synthesizer];
                ++clipsOfSynthesizer;
                notesOfSynthesizer += int(notes.size());
                auto &[clipsOfKind, notesOfKind] = withoutNameByKind[clip.nearMiss];
                ++clipsOfKind;
                notesOfKind += int(notes.size());
                if (!notes.isEmpty())
                    misses.append(QStringLiteral("note without the name: ") + describe(clip, notes));
                continue;
            }
            ++commands;
            QList<Tally *> tallies{&bySynthesizer[clip.synthesizer], &byNoise[VoicenoteCorpus::noiseName(clip.noise)],
                                   &byVoice[clip.voice], &byPhrasing[phrasingOf(clip)]};
            for (Tally *tally : tallies)
                ++tally->commands;
            // A folder name the clip never says, heard in one of its notes.
            for (const VoicenoteData &note : notes) {
                for (const QString &word : VoicenoteCorpus::folderWords()) {
                    if (holdsWord(note.transcription, word) && !holdsWord(clip.spoken, word)) {
                        ++wrongWord;
                        for (Tally *tally : tallies)
                            ++tally->wrongWords;
                        misses.append(QStringLiteral("folder word not said (%1): ").arg(word) + describe(clip, notes));
                    }
                }
            }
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
            for (Tally *tally : tallies)
                ++tally->found;
            if (over->transcription.contains(clip.folderWord))
                ++byGrammar;
            if (holdsWord(over->transcription, clip.folderWord)) {
                ++withWord;
                for (Tally *tally : tallies)
                    ++tally->withWord;
            } else
                misses.append(QStringLiteral("folder word missing: ") + describe(clip, notes));
        }
    }
    state.counters["commands"] = commands;
    state.counters["commandsFound"] = found;
    state.counters["commandsFoundPercent"] = commands ? 100.0 * found / commands : 0.0;
    state.counters["folderWordPercent"] = commands ? 100.0 * withWord / commands : 0.0;
    state.counters["wrongFolderWords"] = wrongWord;
    state.counters["extraNotes"] = extra;
    state.counters["clipsWithoutName"] = withoutNameClips;
    state.counters["notesWithoutName"] = withoutName;
    state.counters["grammarPercent"] = found ? 100.0 * byGrammar / found : 0.0;
    state.counters["cpuRealTimeFactor"] = audioSeconds > 0 ? cpuSeconds / audioSeconds : 0.0;
    for (const QString &miss : misses)
        std::fprintf(stderr, "%s\n", qPrintable(miss));
    auto print = [](const char *heading, const QMap<QString, Tally> &groups) {
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            const Tally &t = it.value();
            std::fprintf(stderr, "%s %-40s commands %3d  found %5.1f %%  folder word %5.1f %%  wrong folder words %d\n",
                         heading, qPrintable(it.key()), t.commands, t.commands ? 100.0 * t.found / t.commands : 0.0,
                         t.commands ? 100.0 * t.withWord / t.commands : 0.0, t.wrongWords);
        }
    };
    print("voice      ", byVoice);
    print("synthesizer", bySynthesizer);
    print("noise      ", byNoise);
    print("phrasing   ", byPhrasing);
    for (auto it = withoutNameBySynthesizer.cbegin(); it != withoutNameBySynthesizer.cend(); ++it) {
        std::fprintf(stderr, "without name %-16s clips %2d  notes %d\n", qPrintable(it.key()), it.value().first,
                     it.value().second);
    }
    for (auto it = withoutNameByKind.cbegin(); it != withoutNameByKind.cend(); ++it) {
        std::fprintf(stderr, "without name %-16s clips %2d  notes %d\n", qPrintable(it.key()), it.value().first,
                     it.value().second);
    }
}
BENCHMARK(BM_Accuracy)->Iterations(1)->Unit(benchmark::kSecond);

// What the first clip of a batch waits for: the model, loaded by the set-up,
// and the prompt models its first decodings build, beside the same clip again.
void BM_FirstClip(benchmark::State &state)
{
    const VoicenoteCorpus::Clip *clip = nullptr;
    for (const VoicenoteCorpus::Clip &candidate : corpus()) {
        if (candidate.kind == VoicenoteCorpus::Kind::command && !clip)
            clip = &candidate;
    }
    if (!clip)
        throw std::runtime_error("corpus without a command clip");
    double setup = 0, first = 0, again = 0;
    for (auto _ : state) {
        VideoTranscriptionManager::Options options;
        options.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
        VideoTranscriptionManager fresh(options);
        auto notesOf = [&fresh, clip] {
            return blockingWait(fresh.extractVoicenotes(QUrl::fromLocalFile(clip->path), kLocale, QString(), QString(),
                                                        VoicenoteCorpus::folderWords(), {}));
        };
        QElapsedTimer timer;
        timer.start();
        blockingWait(fresh.setupOnDeviceEngine());
        setup = timer.nsecsElapsed() / 1e9;
        timer.restart();
        benchmark::DoNotOptimize(notesOf());
        first = timer.nsecsElapsed() / 1e9;
        timer.restart();
        benchmark::DoNotOptimize(notesOf());
        again = timer.nsecsElapsed() / 1e9;
    }
    state.counters["modelLoadSeconds"] = setup;
    state.counters["firstClipSeconds"] = first;
    state.counters["sameClipAgainSeconds"] = again;
    state.counters["firstClipWaitSeconds"] = setup + first - again;
    // Memory of the process with the model and the batch's prompt models loaded.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                state.counters["residentMegabytes"] = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
}
BENCHMARK(BM_FirstClip)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RealTimeFactor(benchmark::State &state)
{
    const bool sparse = state.range(0) == 0;
    const bool withTranscript = state.range(1) == 1;
    const VoicenoteCorpus::Clip &clip =
        minute(sparse ? VoicenoteCorpus::Kind::sparseMinute : VoicenoteCorpus::Kind::continuousMinute);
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
