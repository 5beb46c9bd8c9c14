/*
 * Builds a reproducible set of spoken test clips with known commands, voices and noise, and
 * describes them in a manifest. ensure() takes a lock on the folder and returns the existing
 * corpus if its manifest still holds. Otherwise plans() decides what each clip says, speak()
 * voices each distinct text once, the speech lengths fix the clip times, and makeClip() mixes and
 * encodes the results. Tool failures travel as exceptions, and the manifest is written after the
 * clips, so its presence marks a finished run.
 */
#include "VoicenoteCorpus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace VoicenoteCorpus {

namespace {

// Bump whenever the clips would come out differently.
constexpr int kRecipeVersion = 3;
// Speech, noise and mix share this rate, so sample counts and seconds convert by one factor
// throughout.
constexpr int kSampleRate = 16000;
constexpr char kManifest[] = "corpus.json";

// One voice of one synthesizer: its name and the settings that make it speak
// faster or slower, higher or lower.
struct Voice
{
    QString synthesizer;
    QString name;
    // espeak-ng: words per minute and pitch (0-99); festival: duration stretch.
    int rate = 0;
    int pitch = 0;
    double stretch = 1.0;

    // The label identifies a voice in plans, speech keys and the manifest, and voiceByLabel finds
    // the voice by comparing it. It therefore has to include the settings: cmu_us_slt_arctic_hts
    // appears twice and differs just by x0.90 and x1.20.
    QString label() const
    {
        if (synthesizer == QLatin1String("espeak-ng"))
            return QStringLiteral("%1/%2/s%3/p%4").arg(synthesizer, name).arg(rate).arg(pitch);
        if (synthesizer == QLatin1String("festival"))
            return QStringLiteral("%1/%2/x%3").arg(synthesizer, name).arg(stretch, 0, 'f', 2);
        return synthesizer + QLatin1Char('/') + name;
    }
};

const QList<Voice> &voices()
{
    static const QList<Voice> all{
        {QStringLiteral("flite"), QStringLiteral("kal")},
        {QStringLiteral("flite"), QStringLiteral("kal16")},
        {QStringLiteral("flite"), QStringLiteral("awb")},
        {QStringLiteral("flite"), QStringLiteral("rms")},
        {QStringLiteral("flite"), QStringLiteral("slt")},
        {QStringLiteral("espeak-ng"), QStringLiteral("en-us"), 150, 50},
        {QStringLiteral("espeak-ng"), QStringLiteral("en-us+f3"), 170, 65},
        {QStringLiteral("espeak-ng"), QStringLiteral("en-gb-x-rp"), 140, 40},
        {QStringLiteral("espeak-ng"), QStringLiteral("en-us-nyc+m3"), 185, 35},
        {QStringLiteral("espeak-ng"), QStringLiteral("en+f4"), 160, 55},
        {QStringLiteral("festival"), QStringLiteral("kal_diphone"), 0, 0, 1.0},
        {QStringLiteral("festival"), QStringLiteral("ked_diphone"), 0, 0, 1.1},
        {QStringLiteral("festival"), QStringLiteral("cmu_us_slt_arctic_hts"), 0, 0, 0.9},
        {QStringLiteral("festival"), QStringLiteral("cmu_us_slt_arctic_hts"), 0, 0, 1.2},
        {QStringLiteral("festival"), QStringLiteral("kal_diphone"), 0, 0, 1.25},
    };
    return all;
}

const QStringList kSynthesizers{QStringLiteral("flite"), QStringLiteral("espeak-ng"), QStringLiteral("festival")};

// Keeps the order of the table, which plans() relies on when it picks voices by index; reordering
// the table changes which voice speaks which clip.
QList<Voice> voicesOf(const QString &synthesizer)
{
    QList<Voice> of;
    for (const Voice &voice : voices()) {
        if (voice.synthesizer == synthesizer)
            of.append(voice);
    }
    return of;
}

// Returns a reference into the static table, so it stays valid. A label that matches no entry
// throws, and within ensure() that becomes the reported failure.
const Voice &voiceByLabel(const QString &label)
{
    for (const Voice &voice : voices()) {
        if (voice.label() == label)
            return voice;
    }
    throw std::runtime_error(("unknown voice " + label).toStdString());
}

// The voice that talks in the background: one of another synthesizer.
QString backgroundVoice(const QString &synthesizer)
{
    if (synthesizer == QLatin1String("flite"))
        return voiceByLabel(QStringLiteral("festival/kal_diphone/x1.00")).label();
    if (synthesizer == QLatin1String("espeak-ng"))
        return QStringLiteral("flite/awb");
    return voiceByLabel(QStringLiteral("espeak-ng/en-us/s150/p50")).label();
}

// How people tell the agent where a clip goes. Some of them ("this belongs
// in", "goes with the ... ones") use words the application's prompts do not.
const QStringList kPhrasings{
    QStringLiteral("Zuli, put this clip in %1."),
    QStringLiteral("Zuli, this one goes to the %1 folder."),
    QStringLiteral("Zuli, %1."),
    QStringLiteral("Zuli, file this under %1, please."),
    QStringLiteral("Zuli, save this one to %1."),
    QStringLiteral("Hey Zuli, move this to %1."),
    QStringLiteral("Zuli, this belongs in %1."),
    QStringLiteral("Okay Zuli, this goes with the %1 ones."),
};

// Everyday speech around the commands; some of it names folder words, so that
// only the agent's name can make a note.
const QStringList kNarration{
    QStringLiteral("We walked along the river this morning."),
    QStringLiteral("The weather was bright and warm."),
    QStringLiteral("There were many boats on the water."),
    QStringLiteral("Then we had lunch at a small cafe."),
    QStringLiteral("The children played in the park."),
    QStringLiteral("This is the view from the top of the hill."),
    QStringLiteral("I think the light looks really nice right now."),
    QStringLiteral("We are going to try a new recipe tonight."),
    QStringLiteral("The train was late again today."),
    QStringLiteral("Look at all the people in the square."),
    QStringLiteral("It started to rain just after noon."),
    QStringLiteral("My brother bought a new bike last week."),
    QStringLiteral("The kitchen is finally finished."),
    QStringLiteral("We spent the whole day at the beach."),
};

// Sentences that could pass for a command to the agent but are none: a name
// that sounds close to the agent's, and commands to a person naming folder words.
const QStringList kNearMissNames{
    QStringLiteral("Julie, put the bags in the car please."),
    QStringLiteral("Julia, can you take this to the kitchen?"),
    QStringLiteral("Jewel, look at the beach from up here."),
    QStringLiteral("Suzy, this one is for the family album."),
    QStringLiteral("Lulu, come over to the school gate."),
    QStringLiteral("Zoe, put this in the car."),
    QStringLiteral("Julius, save this seat for me."),
    QStringLiteral("Julie, file this under later."),
};
const QStringList kFolderWordSentences{
    QStringLiteral("Put the travel bag in the car, please."),
    QStringLiteral("Move the kids birthday cake to the kitchen."),
    QStringLiteral("We filed the holiday photos under family last year."),
    QStringLiteral("Save the music for the wedding, it is perfect."),
    QStringLiteral("This goes with the cooking things in the kitchen."),
    QStringLiteral("The road trip to Zermatt was the best holiday."),
    QStringLiteral("Take the pets to the beach after work."),
    QStringLiteral("Sports day at school is on Friday."),
};

// Plans pick from this list by index, so four consecutive clips cover the four kinds. noiseOf()
// searches it too, so a kind left out here could not be read back from a manifest.
const QList<Noise> kNoises{Noise::clean, Noise::steady20, Noise::steady10, Noise::talker20};

// The script of one clip before any sound exists. The clip's times stay unset until ensure() knows
// how long the speech is.
struct Plan
{
    Clip clip;
    QList<QString> texts;  // in the order spoken
    // Stays -1 for clips without a command, so no text matches it and the command times keep their
    // defaults.
    int commandIndex = -1; // which of the texts is the command
    // Parallel to texts: both must get one entry per text, since the timing and the mixing read
    // them by the same index.
    QList<double> gaps;    // pause before each text
    double tail = 0.8;
    quint32 noiseSeed = 0;
    // The background talker's sentences, read one after another.
    QString talker;
    QStringList talkerTexts;
};

// Runs a tool to its end and returns its standard output. A failed start, a run of over two
// minutes, a crash or a non-zero exit code all throw, the last three with what the tool wrote to
// standard error.
QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        throw std::runtime_error(("cannot start " + program).toStdString());
    if (!input.isEmpty())
        process.write(input);
    // Closing the input tells a tool that reads its text from there, as text2wave does, that the
    // text is complete; without it the tool would wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(
            (program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()))
                .toStdString());
    }
    return process.readAllStandardOutput();
}

// Joins voice and text with a control character that occurs in neither, so ensure() can split the
// key at its first occurrence and get both parts back.
QString key(const QString &voice, const QString &text)
{
    return voice + QLatin1Char('\x1f') + text;
}

// One voice's speech of one text as 16 kHz mono floats.
QList<float> speak(const QString &voiceLabel, const QString &text)
{
    // The label is looked up again because the settings, not the label text, go on the
    // synthesizer's command line.
    const Voice &voice = voiceByLabel(voiceLabel);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("cannot make a scratch folder");
    const QString wav = scratch.filePath(QStringLiteral("s.wav"));
    if (voice.synthesizer == QLatin1String("flite")) {
        run(QStringLiteral("flite"),
            {QStringLiteral("-voice"), voice.name, QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    } else if (voice.synthesizer == QLatin1String("espeak-ng")) {
        run(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), voice.name, QStringLiteral("-s"), QString::number(voice.rate), QStringLiteral("-p"),
             QString::number(voice.pitch), QStringLiteral("-w"), wav, text});
    } else {
        // Festival takes the voice and its stretch as Scheme expressions and the text on standard
        // input, where the other two take the text as an argument.
        run(QStringLiteral("text2wave"),
            {QStringLiteral("-eval"), QStringLiteral("(voice_%1)").arg(voice.name), QStringLiteral("-eval"),
             QStringLiteral("(Parameter.set 'Duration_Stretch %1)").arg(voice.stretch, 0, 'f', 2), QStringLiteral("-o"),
             wav},
            text.toUtf8());
    }
    // The synthesizers need not agree on sample rate or format, so ffmpeg converts each result to
    // headerless 32-bit floats on its standard output.
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                QStringLiteral("error"), QStringLiteral("-i"), wav, QStringLiteral("-f"),
                                QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1"),
                                QStringLiteral("-ar"), QString::number(kSampleRate), QStringLiteral("-")});
    // The integer division drops an incomplete float at the end. The bytes are copied into a list
    // of floats rather than read in place.
    QList<float> samples(raw.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * sizeof(float));
    // Synthesizers differ in loudness; a recording level of about -20 dBFS for all.
    double power = 0;
    // Counts just the samples above 0.001, so that pauses within a sentence do not lower the
    // measured level and lead to too much gain.
    qsizetype loud = 0;
    for (float s : samples) {
        if (std::fabs(s) > 1e-3f) {
            power += double(s) * s;
            ++loud;
        }
    }
    // Speech with no sample above the threshold is left as it is, which also avoids dividing by
    // zero.
    if (loud > 0) {
        // An RMS of 0.1 is -20 dB relative to full scale. Speech measured at 0.05 gets a gain of
        // 2, speech at 0.2 a gain of 0.5. Peaks may pass 1.0 here; writeWav() clamps them.
        const float gain = float(0.1 / std::sqrt(power / double(loud)));
        for (float &s : samples)
            s *= gain;
    }
    return samples;
}

double gap(QRandomGenerator &rng, double low, double high)
{
    return low + rng.generateDouble() * (high - low);
}

// Lays out 194 clips: 144 with commands, 24 of plain narration, 24 near misses and two long ones.
// The choices depend on indexes and one seeded generator, so the same code gives the same plans
// each time; dir affects just the paths.
QList<Plan> plans(const QString &dir)
{
    QList<Plan> out;
    // The fixed seed makes the pauses repeatable. They are drawn in clip order, so adding or
    // removing a draw shifts the pauses of the clips after it and calls for a new recipe version.
    QRandomGenerator rng(20);
    const QStringList words = folderWords();
    int narration = 0;
    // One counter runs on through the three groups below, so narration continues from clip to clip
    // and wraps after the 14 sentences.
    auto nextNarration = [&narration] { return kNarration.at(narration++ % kNarration.size()); };
    // Takes six consecutive sentences starting five past `first`, wrapping at the end of the list.
    // For first = 143 that is 148 % 14 = 8, so sentences 8 to 13.
    auto talkerSentences = [](int first) {
        QStringList texts;
        for (int s = 0; s < 6; ++s)
            texts.append(kNarration.at((first + 5 + s) % kNarration.size()));
        return texts;
    };

    // Each synthesizer says 48 commands, 12 under each noise kind, through its
    // voices and every phrasing; the command at the start, in the middle or at
    // the end of the clip.
    const QStringList positions{QStringLiteral("start"), QStringLiteral("middle"), QStringLiteral("end")};
    // Runs on across the synthesizers while i starts again for each, so file names, seeds and
    // folder words differ where the pattern of voices and noise repeats.
    int index = 0;
    for (const QString &synthesizer : kSynthesizers) {
        const QList<Voice> ofSynthesizer = voicesOf(synthesizer);
        for (int i = 0; i < 48; ++i, ++index) {
            Plan plan;
            Clip &clip = plan.clip;
            clip.kind = Kind::command;
            clip.synthesizer = synthesizer;
            clip.voice = ofSynthesizer.at(i % ofSynthesizer.size()).label();
            // A step of 7 shares no factor with the 18 words, so 18 consecutive clips use each
            // word once: 0, 7, 14, 3 and so on. The added index / 18 shifts the next round by one,
            // so clip 18 starts at word 1. A list of another length needs this checked again.
            clip.folderWord = words.at((index * 7 + index / 18) % words.size());
            // The extra i / 2 keeps a phrasing from being tied to one noise kind. Phrasing 0 falls
            // on i = 0, which is clean, and again on i = 11, which has the talker; 16 clips use
            // each of the eight phrasings twice.
            clip.command = kPhrasings.at((i / 2 + i) % kPhrasings.size()).arg(clip.folderWord);
            clip.noise = kNoises.at(i % kNoises.size());
            // Changes every four clips, after the noise kinds have gone round once, so 12 clips
            // cover each pairing of noise and position and 48 clips cover it four times.
            clip.position = positions.at((i / 4) % positions.size());
            clip.path = QDir(dir).filePath(QStringLiteral("command_%1.mp4").arg(index, 3, 10, QLatin1Char('0')));
            // The counts before and after add up to two, so the command clips have three texts
            // wherever the command stands: 0 and 2, 1 and 1, or 2 and 0.
            const int before = clip.position == QLatin1String("start") ? 0
                : clip.position == QLatin1String("middle")             ? 1
                                                                       : 2;
            const int after = clip.position == QLatin1String("end") ? 0
                : clip.position == QLatin1String("middle")          ? 1
                                                                    : 2;
            for (int s = 0; s < before; ++s)
                plan.texts.append(nextNarration());
            // Taken before the command is appended, so the size is the index it is about to get.
            plan.commandIndex = int(plan.texts.size());
            plan.texts.append(clip.command);
            for (int s = 0; s < after; ++s)
                plan.texts.append(nextNarration());
            for (int s = 0; s < plan.texts.size(); ++s)
                plan.gaps.append(s == 0 ? gap(rng, 0.4, 1.0) : gap(rng, 0.7, 2.0));
            // The three groups seed from 1000, 2000 and 3000. The largest group has 144 clips, so
            // the ranges do not meet and no two of these clips share a noise sequence.
            plan.noiseSeed = quint32(1000 + index);
            if (clip.noise == Noise::talker20) {
                plan.talker = backgroundVoice(synthesizer);
                plan.talkerTexts = talkerSentences(index);
            }
            out.append(plan);
        }
    }

    // Speech without the name: eight clips per synthesizer, two under each noise kind.
    index = 0;
    for (const QString &synthesizer : kSynthesizers) {
        const QList<Voice> ofSynthesizer = voicesOf(synthesizer);
        for (int i = 0; i < 8; ++i, ++index) {
            Plan plan;
            Clip &clip = plan.clip;
            clip.kind = Kind::withoutName;
            clip.synthesizer = synthesizer;
            // Stepping by 2 through five voices still reaches each of them: 1, 3, 0, 2, 4, then 1
            // again.
            clip.voice = ofSynthesizer.at((i * 2 + 1) % ofSynthesizer.size()).label();
            clip.noise = kNoises.at(i % kNoises.size());
            clip.path = QDir(dir).filePath(QStringLiteral("plain_%1.mp4").arg(index, 2, 10, QLatin1Char('0')));
            clip.nearMiss = QStringLiteral("narration");
            for (int s = 0; s < 3; ++s) {
                plan.texts.append(nextNarration());
                plan.gaps.append(s == 0 ? gap(rng, 0.4, 1.0) : gap(rng, 0.7, 2.0));
            }
            plan.noiseSeed = quint32(2000 + index);
            if (clip.noise == Noise::talker20) {
                plan.talker = backgroundVoice(synthesizer);
                plan.talkerTexts = talkerSentences(index + 3);
            }
            out.append(plan);
        }
    }

    // Near misses: per synthesizer four clips with a name close to the agent's
    // and four with a command to a person naming folder words, each between
    // narration, under each noise kind in turn.
    index = 0;
    for (const QString &synthesizer : kSynthesizers) {
        const QList<Voice> ofSynthesizer = voicesOf(synthesizer);
        for (int i = 0; i < 8; ++i, ++index) {
            Plan plan;
            Clip &clip = plan.clip;
            clip.kind = Kind::withoutName;
            clip.synthesizer = synthesizer;
            clip.voice = ofSynthesizer.at((i * 3 + 2) % ofSynthesizer.size()).label();
            // The second four clips start one noise kind later. Each half thus still covers the
            // four kinds, but a kind that falls on an even i in the first half falls on an odd i
            // in the second, so it is heard both with and without narration in front.
            clip.noise = kNoises.at((i + i / 4) % kNoises.size());
            const bool name = i < 4;
            clip.nearMiss = name ? QStringLiteral("near-miss name") : QStringLiteral("folder words");
            clip.path = QDir(dir).filePath(QStringLiteral("nearmiss_%1.mp4").arg(index, 2, 10, QLatin1Char('0')));
            const QStringList &sentences = name ? kNearMissNames : kFolderWordSentences;
            // Moves on four sentences per synthesizer. Names use 0 to 3, then 4 to 7, then 0 to 3
            // again; the folder word sentences start one later, so the second synthesizer gets 5,
            // 6, 7 and 0.
            const QString sentence = sentences.at((index / 8 * 4 + i % 4 + (name ? 0 : 1)) % sentences.size());
            // At the start or between two sentences of narration.
            if (i % 2 == 1)
                plan.texts.append(nextNarration());
            // The sentence is not entered as a command: commandIndex stays -1, since a correct
            // listener should take nothing from this clip.
            plan.texts.append(sentence);
            plan.texts.append(nextNarration());
            for (int s = 0; s < plan.texts.size(); ++s)
                plan.gaps.append(s == 0 ? gap(rng, 0.4, 1.0) : gap(rng, 0.7, 2.0));
            plan.noiseSeed = quint32(3000 + index);
            if (clip.noise == Noise::talker20) {
                plan.talker = backgroundVoice(synthesizer);
                plan.talkerTexts = talkerSentences(index + 5);
            }
            out.append(plan);
        }
    }

    // A minute of narration: with pauses of several seconds, and without pauses.
    for (Kind kind : {Kind::sparseMinute, Kind::continuousMinute}) {
        Plan plan;
        Clip &clip = plan.clip;
        clip.kind = kind;
        clip.synthesizer = QStringLiteral("flite");
        clip.voice = QStringLiteral("flite/rms");
        const bool sparse = kind == Kind::sparseMinute;
        clip.path =
            QDir(dir).filePath(sparse ? QStringLiteral("minute_sparse.mp4") : QStringLiteral("minute_continuous.mp4"));
        clip.folderWord = QStringLiteral("Travel");
        clip.command = QStringLiteral("Zuli, put this clip in travel.");
        // The first text is the timed command. With its pause of one second, commandStart comes
        // out as 1.0 in both long clips.
        plan.commandIndex = 0;
        plan.texts.append(clip.command);
        plan.gaps.append(1.0);
        // The sparse clip has 31 seconds of pauses around few sentences, the continuous one 6.25
        // seconds around many. ensure() pads either to a minute if the speech falls short.
        const int sentences = sparse ? 5 : 20;
        for (int s = 0; s < sentences; ++s) {
            plan.texts.append(kNarration.at(s % kNarration.size()));
            plan.gaps.append(sparse ? 5.0 : 0.25);
        }
        // A second command closes the clip. It appears in the spoken text, but the command fields
        // and times describe the first one alone.
        plan.texts.append(QStringLiteral("Zuli, tag this clip as family."));
        plan.gaps.append(sparse ? 5.0 : 0.25);
        out.append(plan);
    }
    // The transcript holds the main voice's texts in speaking order; what the background talker
    // says is left out of it.
    for (Plan &plan : out)
        plan.clip.spoken = plan.texts.join(QLatin1Char(' '));
    return out;
}

// Writes mono 16-bit PCM with a 44-byte header built by hand.
void writeWav(const QString &path, const QList<float> &samples)
{
    QByteArray bytes;
    const quint32 dataBytes = quint32(samples.size() * 2);
    // The shifts put the lowest byte first, as WAV requires, whatever the byte order of the
    // machine.
    auto u32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    // The RIFF size leaves out the first eight bytes of the file. One second of sound is 32000
    // data bytes, so this field is 32036 and the file has 32044 bytes.
    u32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    // The format block: its length of 16 bytes, 1 for plain PCM, one channel, the sample rate,
    // bytes per second, bytes per sample frame and bits per sample. The byte rate and frame size
    // must change together with the channels or the sample width.
    u32(16);
    u16(1);
    u16(1);
    u32(kSampleRate);
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(dataBytes);
    for (float sample : samples) {
        // Speech plus noise can pass full scale. Without the clamp such a sample would not fit 16
        // bits and could wrap to the opposite sign, heard as a click.
        const float clamped = std::clamp(sample, -1.0f, 1.0f);
        u16(quint16(qint16(std::lround(clamped * 32767.0f))));
    }
    QFile file(path);
    // A short write counts as a failure too, so a full disk does not leave ffmpeg with a cut file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

// Adds `noise` scaled to `rms`.
void addScaled(QList<float> &samples, const QList<float> &noise, double rms)
{
    double power = 0;
    for (float n : noise)
        power += double(n) * n;
    // Empty or silent noise has no level to scale from; returning leaves the samples alone and
    // avoids a division by zero.
    if (noise.isEmpty() || power <= 0)
        return;
    // The level is measured over the whole of the noise, pauses included, which suits steady
    // noise. Noise with an RMS of 0.5 and a target of 0.01 is scaled by 0.02.
    const double scale = rms / std::sqrt(power / double(noise.size()));
    for (qsizetype i = 0; i < samples.size() && i < noise.size(); ++i)
        samples[i] += float(noise[i] * scale);
}

// Pink noise (equal power per octave, as a room's hum and hiss together), by
// filtering white noise through a sum of one-pole low-passes.
QList<float> pinkNoise(qsizetype length, quint32 seed)
{
    // The clip's own seed makes its noise the same on each run, whichever worker thread makes it
    // and in whatever order.
    QRandomGenerator rng(seed);
    QList<float> noise(length);
    // The filter states carry over from sample to sample, so the loop must run in order. The
    // overall level of the result does not matter, because addScaled() sets it.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (float &n : noise) {
        // Box-Muller: a normal sample from two uniform ones.
        const double u1 = std::max(rng.generateDouble(), 1e-12);
        const double u2 = rng.generateDouble();
        // The lower bound on u1 keeps the logarithm finite when the generator returns zero.
        const double white = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        n = float(b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362);
        // Set after the sum, so b6 adds the previous sample's white noise to the current one;
        // moving it up would change the filter.
        b6 = white * 0.115926;
    }
    return noise;
}

// Mixes one clip and encodes it. It needs durationSeconds to be set and the speech of its texts to
// be in the map. Calls run in parallel: they share the map for reading, and each writes its own
// scratch folder and clip path.
void makeClip(const Plan &plan, const QHash<QString, QList<float>> &speech)
{
    QList<float> mix(qsizetype(std::llround(plan.clip.durationSeconds * kSampleRate)), 0.0f);
    double t = 0;
    double speechPower = 0;
    qsizetype speechSamples = 0;
    for (int s = 0; s < plan.texts.size(); ++s) {
        // Walks through pauses and speech just as ensure() does when it sets the command times.
        // The two must stay alike, or the manifest would point at the wrong place in the sound.
        t += plan.gaps.at(s);
        const QList<float> &voice = speech.value(key(plan.clip.voice, plan.texts.at(s)));
        // Computed anew from the running time in seconds, so rounding to whole samples does not
        // add up over the texts.
        const qsizetype offset = qsizetype(std::llround(t * kSampleRate));
        for (qsizetype i = 0; i < voice.size() && offset + i < mix.size(); ++i) {
            mix[offset + i] += voice[i];
            if (std::fabs(voice[i]) > 1e-3f) {
                speechPower += double(voice[i]) * voice[i];
                ++speechSamples;
            }
        }
        t += double(voice.size()) / kSampleRate;
    }
    // The level of the speech itself, with pauses left out, so the noise ratio does not depend on
    // how much of the clip is silent. With no speech it is zero, and so is the added noise.
    const double speechRms = speechSamples > 0 ? std::sqrt(speechPower / double(speechSamples)) : 0.0;
    switch (plan.clip.noise) {
    case Noise::clean:
        break;
    case Noise::steady20:
        // 20 dB is a factor of 10 in amplitude: speech at 0.1 gets noise at 0.01.
        addScaled(mix, pinkNoise(mix.size(), plan.noiseSeed), speechRms / 10.0);
        break;
    case Noise::steady10:
        addScaled(mix, pinkNoise(mix.size(), plan.noiseSeed), speechRms / std::sqrt(10.0));
        // 10 dB is a factor of about 3.16 in amplitude: speech at 0.1 gets noise at about 0.032.
        break;
    case Noise::talker20: {
        // The other voice talks on from the clip's start with short breaths between sentences.
        QList<float> talk;
        // Repeats the sentences until they cover the clip, so talk[i] below is in range for each i
        // of the mix. The break after each sentence makes the list grow even if a sentence is
        // empty, but the talker must have at least one text or the loop would not end.
        while (talk.size() < mix.size()) {
            for (const QString &text : plan.talkerTexts) {
                talk += speech.value(key(plan.talker, text));
                // A fifth of a second, 3200 samples.
                talk += QList<float>(kSampleRate / 5, 0.0f);
            }
        }
        double power = 0;
        qsizetype loud = 0;
        // Measures just the part that will be heard; what extends past the clip's end does not
        // count.
        for (qsizetype i = 0; i < mix.size(); ++i) {
            if (std::fabs(talk[i]) > 1e-3f) {
                power += double(talk[i]) * talk[i];
                ++loud;
            }
        }
        // Loudness counted while the other voice speaks, as for the main one.
        const double gain = loud > 0 ? speechRms / 10.0 / std::sqrt(power / double(loud)) : 0.0;
        for (qsizetype i = 0; i < mix.size(); ++i)
            mix[i] += float(talk[i] * gain);
        break;
    }
    }

    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("cannot make a scratch folder");
    const QString wav = scratch.filePath(QStringLiteral("mix.wav"));
    writeWav(wav, mix);
    // As a phone would record it: AAC at 48 kHz beside a (tiny) picture.
    const QString duration = QString::number(plan.clip.durationSeconds, 'f', 3);
    // Encoded under another name and renamed when finished, so an interrupted encoder leaves no
    // half clip under the final name. The name still ends in .mp4, from which ffmpeg picks the
    // container.
    const QString partial = plan.clip.path + QStringLiteral(".partial.mp4");
    // Takes the picture from the generated first input and the sound from the WAV file, both cut
    // to the clip's duration. The encoder gets one thread, since the clips themselves are already
    // made side by side.
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-y"),
         QStringLiteral("-hide_banner"),
         QStringLiteral("-nostdin"),
         QStringLiteral("-loglevel"),
         QStringLiteral("error"),
         QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("color=c=0x336699:s=64x36:r=10:d=") + duration,
         QStringLiteral("-i"),
         wav,
         QStringLiteral("-map"),
         QStringLiteral("0:v"),
         QStringLiteral("-map"),
         QStringLiteral("1:a"),
         QStringLiteral("-c:v"),
         QStringLiteral("libx264"),
         QStringLiteral("-preset"),
         QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"),
         QStringLiteral("aac"),
         QStringLiteral("-b:a"),
         QStringLiteral("96k"),
         QStringLiteral("-ar"),
         QStringLiteral("48000"),
         QStringLiteral("-threads"),
         QStringLiteral("1"),
         QStringLiteral("-t"),
         duration,
         partial});
    // QFile::rename does not replace an existing file, so a clip left from an earlier run has to
    // go first.
    QFile::remove(plan.clip.path);
    if (!QFile::rename(partial, plan.clip.path))
        throw std::runtime_error(("cannot write " + plan.clip.path).toStdString());
}

// These names are stored in the manifest and read back by kindOf(), so each must stay distinct. A
// new kind needs a case here and a place in the list there.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::command:
        return QStringLiteral("command");
    case Kind::withoutName:
        return QStringLiteral("withoutName");
    case Kind::sparseMinute:
        return QStringLiteral("sparseMinute");
    case Kind::continuousMinute:
        return QStringLiteral("continuousMinute");
    }
    return {};
}

Kind kindOf(const QString &name)
{
    for (Kind kind : {Kind::command, Kind::withoutName, Kind::sparseMinute, Kind::continuousMinute}) {
        if (kindName(kind) == name)
            return kind;
    }
    throw std::runtime_error(("unknown clip kind " + name).toStdString());
}

// Reverses noiseName() by trying each kind. The display text doubles as the stored value, so
// rewording it needs a new recipe version; otherwise reading an older manifest throws here instead
// of making the corpus again.
Noise noiseOf(const QString &name)
{
    for (Noise noise : kNoises) {
        if (noiseName(noise) == name)
            return noise;
    }
    throw std::runtime_error(("unknown noise " + name).toStdString());
}

// Stores the file name without its folder, so the corpus can be moved; fromJson() puts the current
// folder back in front.
QJsonObject toJson(const Clip &clip)
{
    return {{QStringLiteral("file"), QFileInfo(clip.path).fileName()},
            {QStringLiteral("kind"), kindName(clip.kind)},
            {QStringLiteral("synthesizer"), clip.synthesizer},
            {QStringLiteral("voice"), clip.voice},
            {QStringLiteral("noise"), noiseName(clip.noise)},
            {QStringLiteral("spoken"), clip.spoken},
            {QStringLiteral("position"), clip.position},
            {QStringLiteral("nearMiss"), clip.nearMiss},
            {QStringLiteral("command"), clip.command},
            {QStringLiteral("folderWord"), clip.folderWord},
            {QStringLiteral("commandStart"), clip.commandStart},
            {QStringLiteral("commandEnd"), clip.commandEnd},
            {QStringLiteral("duration"), clip.durationSeconds}};
}

// Absent fields become empty strings or zero, except that an absent kind or noise throws, as an
// empty name matches none. A field added to toJson() has to be read here too, or clips from a
// reused corpus would lack it.
Clip fromJson(const QString &dir, const QJsonObject &o)
{
    Clip clip;
    clip.path = QDir(dir).filePath(o.value(QStringLiteral("file")).toString());
    clip.kind = kindOf(o.value(QStringLiteral("kind")).toString());
    clip.synthesizer = o.value(QStringLiteral("synthesizer")).toString();
    clip.voice = o.value(QStringLiteral("voice")).toString();
    clip.noise = noiseOf(o.value(QStringLiteral("noise")).toString());
    clip.spoken = o.value(QStringLiteral("spoken")).toString();
    clip.position = o.value(QStringLiteral("position")).toString();
    clip.nearMiss = o.value(QStringLiteral("nearMiss")).toString();
    clip.command = o.value(QStringLiteral("command")).toString();
    clip.folderWord = o.value(QStringLiteral("folderWord")).toString();
    clip.commandStart = o.value(QStringLiteral("commandStart")).toDouble();
    clip.commandEnd = o.value(QStringLiteral("commandEnd")).toDouble();
    clip.durationSeconds = o.value(QStringLiteral("duration")).toDouble();
    return clip;
}

// The corpus the manifest describes, when it was made by this recipe and every clip is there.
std::optional<QList<Clip>> readManifest(const QString &dir)
{
    // A missing file, another recipe version, no clips or one absent clip file gives no result,
    // and ensure() then makes the whole corpus again.
    QFile file(QDir(dir).filePath(QLatin1String(kManifest)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Text that is not valid JSON yields an empty object, whose recipe reads as 0 and so fails the
    // version test.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value(QStringLiteral("recipe")).toInt() != kRecipeVersion)
        return std::nullopt;
    QList<Clip> clips;
    for (const QJsonValue &value : root.value(QStringLiteral("clips")).toArray()) {
        Clip clip = fromJson(dir, value.toObject());
        // Checks that the clip exists, not what it contains; makeClip() supports this by giving a
        // clip its final name after encoding.
        if (!QFileInfo(clip.path).isFile())
            return std::nullopt;
        clips.append(clip);
    }
    if (clips.isEmpty())
        return std::nullopt;
    return clips;
}

} // namespace

QString noiseName(Noise noise)
{
    switch (noise) {
    case Noise::clean:
        return QStringLiteral("clean");
    case Noise::steady20:
        return QStringLiteral("steady noise 20 dB");
    case Noise::steady10:
        return QStringLiteral("steady noise 10 dB");
    case Noise::talker20:
        return QStringLiteral("talker 20 dB");
    }
    return {};
}

// The order matters as well as the words: plans() picks from this list by index, so a change here
// alters the clips.
QStringList folderWords()
{
    return {QStringLiteral("Travel"),    QStringLiteral("Family"),        QStringLiteral("Gardening"),
            QStringLiteral("Kitchen"),   QStringLiteral("Kids Birthday"), QStringLiteral("Holiday"),
            QStringLiteral("Music"),     QStringLiteral("School"),        QStringLiteral("Work"),
            QStringLiteral("Sports"),    QStringLiteral("Friends"),       QStringLiteral("Beach"),
            QStringLiteral("Cooking"),   QStringLiteral("Pets"),          QStringLiteral("Kilkenny"),
            QStringLiteral("Road Trip"), QStringLiteral("Wedding"),       QStringLiteral("Zermatt")};
}

// Returns the clips of the corpus in dir, making them first if needed. It blocks until they are
// ready and throws if the folder cannot be locked or a tool fails.
QList<Clip> ensure(const QString &dir, int parallelJobs)
{
    QDir().mkpath(dir);
    // Held until the function returns. A second process started meanwhile waits here and then
    // finds the finished manifest instead of writing the same clips.
    QLockFile lock(QDir(dir).filePath(QStringLiteral(".lock")));
    // Ten minutes, in milliseconds, so that a long generation does not have its lock taken for a
    // stale one.
    lock.setStaleLockTime(600'000);
    if (!lock.lock())
        throw std::runtime_error(("cannot lock " + dir).toStdString());
    if (std::optional<QList<Clip>> made = readManifest(dir))
        return *made;

    QList<Plan> planned = plans(dir);

    // Each voice speaks each distinct text once.
    QStringList keys;
    for (const Plan &plan : planned) {
        for (const QString &text : plan.texts) {
            const QString k = key(plan.clip.voice, text);
            // The same voice and text can occur in many clips, also as a background talker, and
            // running a synthesizer is far slower than searching this list.
            if (!keys.contains(k))
                keys.append(k);
        }
        for (const QString &text : plan.talkerTexts) {
            const QString k = key(plan.talker, text);
            if (!keys.contains(k))
                keys.append(k);
        }
    }
    QThreadPool pool;
    // Zero or a negative number of jobs still gives one worker.
    pool.setMaxThreadCount(std::max(1, parallelJobs));
    // A tool's failure is carried out of the workers as its message.
    QMutex failureMutex;
    QString failure;
    // Wraps the work of each item. After a failure the other items still run, and a later failure
    // replaces the message, so the caller sees one of them. The mutex is needed as several workers
    // can fail together; the checks after each blocking call need none, because the workers are
    // done by then.
    auto guarded = [&failureMutex, &failure](auto work) {
        try {
            work();
        } catch (const std::exception &error) {
            QMutexLocker locker(&failureMutex);
            failure = QString::fromLocal8Bit(error.what());
        }
    };
    // The results come back in the order of the keys, whichever finishes first, which lets the
    // loop below pair them by index.
    const QList<QList<float>> spoken =
        QtConcurrent::blockingMapped<QList<QList<float>>>(&pool, keys, [&guarded](const QString &k) {
            // Stays empty when speak() throws; the failure check after the mapping keeps such a
            // result from reaching a clip.
            QList<float> samples;
            guarded([&] {
                // Undoes key(): the voice label before the separator, the text after it.
                const qsizetype split = k.indexOf(QLatin1Char('\x1f'));
                samples = speak(k.left(split), k.mid(split + 1));
            });
            return samples;
        });
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    QHash<QString, QList<float>> speech;
    for (qsizetype i = 0; i < keys.size(); ++i)
        speech.insert(keys.at(i), spoken.at(i));

    // Times follow from the lengths of the speech.
    for (Plan &plan : planned) {
        // For example, a pause of 1.0 s before a command of 32000 samples gives a start of 1.0 and
        // an end of 3.0. If nothing follows, the tail of 0.8 s makes the clip 3.8 s long.
        double t = 0;
        for (int s = 0; s < plan.texts.size(); ++s) {
            t += plan.gaps.at(s);
            const double length = double(speech.value(key(plan.clip.voice, plan.texts.at(s))).size()) / kSampleRate;
            if (s == plan.commandIndex) {
                plan.clip.commandStart = t;
                plan.clip.commandEnd = t + length;
            }
            t += length;
        }
        plan.clip.durationSeconds = t + plan.tail;
        // Extends the long clips to a minute with silence at the end; speech that runs longer is
        // kept whole.
        if (plan.clip.kind == Kind::sparseMinute || plan.clip.kind == Kind::continuousMinute)
            plan.clip.durationSeconds = std::max(plan.clip.durationSeconds, 60.0);
    }

    // Runs after the durations are set, since makeClip() sizes its mix from them. The speech map
    // is no longer changed from here on.
    QtConcurrent::blockingMap(&pool, planned,
                              [&speech, &guarded](const Plan &plan) { guarded([&] { makeClip(plan, speech); }); });
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());

    QJsonArray entries;
    QList<Clip> clips;
    // Keeps the planned order in both lists, so a fresh corpus and one read back from the manifest
    // give the clips in the same order.
    for (const Plan &plan : planned) {
        entries.append(toJson(plan.clip));
        clips.append(plan.clip);
    }
    // Written after the clips are in place. A run that stops earlier in a new folder leaves no
    // manifest, and the next call starts over.
    QFile manifest(QDir(dir).filePath(QLatin1String(kManifest)));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the corpus manifest");
    manifest.write(
        QJsonDocument(QJsonObject{{QStringLiteral("recipe"), kRecipeVersion}, {QStringLiteral("clips"), entries}})
            .toJson(QJsonDocument::Indented));
    return clips;
}

} // namespace VoicenoteCorpus
