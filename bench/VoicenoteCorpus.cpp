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
constexpr int kRecipeVersion = 1;
constexpr int kSampleRate = 16000;
constexpr char kManifest[] = "corpus.json";

const QStringList kVoices{QStringLiteral("kal"), QStringLiteral("kal16"), QStringLiteral("awb"), QStringLiteral("rms"),
                          QStringLiteral("slt")};

const QStringList kPhrasings{
    QStringLiteral("Zuli, put this clip in %1."),
    QStringLiteral("Zuli, this one goes to the %1 folder."),
    QStringLiteral("Zuli, %1."),
    QStringLiteral("Zuli, file this under %1, please."),
    QStringLiteral("Zuli, save this one to %1."),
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

struct Piece
{
    QString text;
    double start = 0;
};

struct Plan
{
    Clip clip;
    QList<QString> texts;   // in the order spoken
    int commandIndex = -1;  // which of the texts is the command
    QList<double> gaps;     // pause before each text
    double tail = 0.8;
    quint32 noiseSeed = 0;
};

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        throw std::runtime_error(("cannot start " + program).toStdString());
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error((program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()))
                                     .toStdString());
    }
    return process.readAllStandardOutput();
}

QString key(const QString &voice, const QString &text)
{
    return voice + QLatin1Char('\x1f') + text;
}

// flite's speech of one text as 16 kHz mono floats.
QList<float> speak(const QString &voice, const QString &text)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("cannot make a scratch folder");
    const QString wav = scratch.filePath(QStringLiteral("s.wav"));
    run(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                QStringLiteral("error"), QStringLiteral("-i"), wav, QStringLiteral("-f"), QStringLiteral("f32le"),
                                QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QString::number(kSampleRate),
                                QStringLiteral("-")});
    QList<float> samples(raw.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

double gap(QRandomGenerator &rng, double low, double high)
{
    return low + rng.generateDouble() * (high - low);
}

QList<Plan> plans(const QString &dir)
{
    QList<Plan> out;
    QRandomGenerator rng(20);
    const QStringList words = folderWords();
    int narration = 0;
    auto nextNarration = [&narration] { return kNarration.at(narration++ % kNarration.size()); };

    // Every voice says every phrasing twice: 50 commands. A third of them under
    // noise; the command at the start, in the middle or at the end of the clip.
    const QStringList positions{QStringLiteral("start"), QStringLiteral("middle"), QStringLiteral("end")};
    for (int i = 0; i < 50; ++i) {
        Plan plan;
        Clip &clip = plan.clip;
        clip.kind = Kind::command;
        clip.voice = kVoices.at(i % kVoices.size());
        clip.folderWord = words.at((i * 5 + i / 14) % words.size());
        clip.command = kPhrasings.at((i / kVoices.size()) % kPhrasings.size()).arg(clip.folderWord);
        clip.noisy = i % 3 == 0;
        clip.position = positions.at((i / 3) % positions.size());
        clip.path = QDir(dir).filePath(QStringLiteral("command_%1_%2.mp4").arg(i, 2, 10, QLatin1Char('0')).arg(clip.voice));
        const int before = clip.position == QLatin1String("start") ? 0 : clip.position == QLatin1String("middle") ? 1 : 2;
        const int after = clip.position == QLatin1String("end") ? 0 : clip.position == QLatin1String("middle") ? 1 : 2;
        for (int s = 0; s < before; ++s)
            plan.texts.append(nextNarration());
        plan.commandIndex = int(plan.texts.size());
        plan.texts.append(clip.command);
        for (int s = 0; s < after; ++s)
            plan.texts.append(nextNarration());
        for (int s = 0; s < plan.texts.size(); ++s)
            plan.gaps.append(s == 0 ? gap(rng, 0.4, 1.0) : gap(rng, 0.7, 2.0));
        plan.noiseSeed = quint32(1000 + i);
        out.append(plan);
    }

    // Speech without the name, a third of it under noise.
    for (int i = 0; i < 12; ++i) {
        Plan plan;
        Clip &clip = plan.clip;
        clip.kind = Kind::withoutName;
        clip.voice = kVoices.at(i % kVoices.size());
        clip.noisy = i % 3 == 0;
        clip.path = QDir(dir).filePath(QStringLiteral("plain_%1_%2.mp4").arg(i, 2, 10, QLatin1Char('0')).arg(clip.voice));
        for (int s = 0; s < 3; ++s) {
            plan.texts.append(nextNarration());
            plan.gaps.append(s == 0 ? gap(rng, 0.4, 1.0) : gap(rng, 0.7, 2.0));
        }
        plan.noiseSeed = quint32(2000 + i);
        out.append(plan);
    }

    // A minute of narration: with pauses of several seconds, and without pauses.
    for (Kind kind : {Kind::sparseMinute, Kind::continuousMinute}) {
        Plan plan;
        Clip &clip = plan.clip;
        clip.kind = kind;
        clip.voice = QStringLiteral("rms");
        const bool sparse = kind == Kind::sparseMinute;
        clip.path = QDir(dir).filePath(sparse ? QStringLiteral("minute_sparse.mp4") : QStringLiteral("minute_continuous.mp4"));
        clip.folderWord = QStringLiteral("travel");
        clip.command = QStringLiteral("Zuli, put this clip in travel.");
        plan.commandIndex = 0;
        plan.texts.append(clip.command);
        plan.gaps.append(1.0);
        const int sentences = sparse ? 5 : 20;
        for (int s = 0; s < sentences; ++s) {
            plan.texts.append(kNarration.at(s % kNarration.size()));
            plan.gaps.append(sparse ? 5.0 : 0.25);
        }
        plan.texts.append(QStringLiteral("Zuli, tag this clip as family."));
        plan.gaps.append(sparse ? 5.0 : 0.25);
        out.append(plan);
    }
    return out;
}

void writeWav(const QString &path, const QList<float> &samples)
{
    QByteArray bytes;
    const quint32 dataBytes = quint32(samples.size() * 2);
    auto u32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    u32(36 + dataBytes);
    bytes.append("WAVEfmt ");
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
        const float clamped = std::clamp(sample, -1.0f, 1.0f);
        u16(quint16(qint16(std::lround(clamped * 32767.0f))));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

// Low, rumbling noise (white noise through a one-pole low-pass) at `rms`.
void addNoise(QList<float> &samples, double rms, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<float> noise(samples.size());
    double state = 0;
    double power = 0;
    for (float &n : noise) {
        // Box-Muller: a normal sample from two uniform ones.
        const double u1 = std::max(rng.generateDouble(), 1e-12);
        const double u2 = rng.generateDouble();
        const double white = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
        state = 0.7 * state + 0.3 * white;
        n = float(state);
        power += state * state;
    }
    const double scale = noise.isEmpty() || power <= 0 ? 0 : rms / std::sqrt(power / double(noise.size()));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] += float(noise[i] * scale);
}

void makeClip(const Plan &plan, const QHash<QString, QList<float>> &speech)
{
    QList<float> mix(qsizetype(std::llround(plan.clip.durationSeconds * kSampleRate)), 0.0f);
    double t = 0;
    double speechPower = 0;
    qsizetype speechSamples = 0;
    for (int s = 0; s < plan.texts.size(); ++s) {
        t += plan.gaps.at(s);
        const QList<float> &voice = speech.value(key(plan.clip.voice, plan.texts.at(s)));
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
    if (plan.clip.noisy && speechSamples > 0)
        addNoise(mix, std::sqrt(speechPower / double(speechSamples)) / 10.0, plan.noiseSeed); // 20 dB below the speech

    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("cannot make a scratch folder");
    const QString wav = scratch.filePath(QStringLiteral("mix.wav"));
    writeWav(wav, mix);
    // As a phone would record it: AAC at 48 kHz beside a (tiny) picture.
    const QString duration = QString::number(plan.clip.durationSeconds, 'f', 3);
    const QString partial = plan.clip.path + QStringLiteral(".partial.mp4");
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
         QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=0x336699:s=64x36:r=10:d=") + duration, QStringLiteral("-i"), wav, QStringLiteral("-map"),
         QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("96k"), QStringLiteral("-ar"),
         QStringLiteral("48000"), QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-t"), duration, partial});
    QFile::remove(plan.clip.path);
    if (!QFile::rename(partial, plan.clip.path))
        throw std::runtime_error(("cannot write " + plan.clip.path).toStdString());
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::command: return QStringLiteral("command");
    case Kind::withoutName: return QStringLiteral("withoutName");
    case Kind::sparseMinute: return QStringLiteral("sparseMinute");
    case Kind::continuousMinute: return QStringLiteral("continuousMinute");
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

QJsonObject toJson(const Clip &clip)
{
    return {{QStringLiteral("file"), QFileInfo(clip.path).fileName()},
            {QStringLiteral("kind"), kindName(clip.kind)},
            {QStringLiteral("voice"), clip.voice},
            {QStringLiteral("noisy"), clip.noisy},
            {QStringLiteral("position"), clip.position},
            {QStringLiteral("command"), clip.command},
            {QStringLiteral("folderWord"), clip.folderWord},
            {QStringLiteral("commandStart"), clip.commandStart},
            {QStringLiteral("commandEnd"), clip.commandEnd},
            {QStringLiteral("duration"), clip.durationSeconds}};
}

Clip fromJson(const QString &dir, const QJsonObject &o)
{
    Clip clip;
    clip.path = QDir(dir).filePath(o.value(QStringLiteral("file")).toString());
    clip.kind = kindOf(o.value(QStringLiteral("kind")).toString());
    clip.voice = o.value(QStringLiteral("voice")).toString();
    clip.noisy = o.value(QStringLiteral("noisy")).toBool();
    clip.position = o.value(QStringLiteral("position")).toString();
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
    QFile file(QDir(dir).filePath(QLatin1String(kManifest)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value(QStringLiteral("recipe")).toInt() != kRecipeVersion)
        return std::nullopt;
    QList<Clip> clips;
    for (const QJsonValue &value : root.value(QStringLiteral("clips")).toArray()) {
        Clip clip = fromJson(dir, value.toObject());
        if (!QFileInfo(clip.path).isFile())
            return std::nullopt;
        clips.append(clip);
    }
    if (clips.isEmpty())
        return std::nullopt;
    return clips;
}

} // namespace

QStringList folderWords()
{
    return {QStringLiteral("travel"),  QStringLiteral("family"),  QStringLiteral("garden"),  QStringLiteral("kitchen"),
            QStringLiteral("birthday"), QStringLiteral("holiday"), QStringLiteral("music"),   QStringLiteral("school"),
            QStringLiteral("work"),    QStringLiteral("sports"),  QStringLiteral("friends"), QStringLiteral("beach"),
            QStringLiteral("cooking"), QStringLiteral("pets")};
}

QList<Clip> ensure(const QString &dir, int parallelJobs)
{
    QDir().mkpath(dir);
    QLockFile lock(QDir(dir).filePath(QStringLiteral(".lock")));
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
            if (!keys.contains(k))
                keys.append(k);
        }
    }
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, parallelJobs));
    // A tool's failure is carried out of the workers as its message.
    QMutex failureMutex;
    QString failure;
    auto guarded = [&failureMutex, &failure](auto work) {
        try {
            work();
        } catch (const std::exception &error) {
            QMutexLocker locker(&failureMutex);
            failure = QString::fromLocal8Bit(error.what());
        }
    };
    const QList<QList<float>> spoken = QtConcurrent::blockingMapped<QList<QList<float>>>(&pool, keys, [&guarded](const QString &k) {
        QList<float> samples;
        guarded([&] {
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
        if (plan.clip.kind == Kind::sparseMinute || plan.clip.kind == Kind::continuousMinute)
            plan.clip.durationSeconds = std::max(plan.clip.durationSeconds, 60.0);
    }

    QtConcurrent::blockingMap(&pool, planned, [&speech, &guarded](const Plan &plan) { guarded([&] { makeClip(plan, speech); }); });
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());

    QJsonArray entries;
    QList<Clip> clips;
    for (const Plan &plan : planned) {
        entries.append(toJson(plan.clip));
        clips.append(plan.clip);
    }
    QFile manifest(QDir(dir).filePath(QLatin1String(kManifest)));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the corpus manifest");
    manifest.write(QJsonDocument(QJsonObject{{QStringLiteral("recipe"), kRecipeVersion}, {QStringLiteral("clips"), entries}})
                       .toJson(QJsonDocument::Indented));
    return clips;
}

} // namespace VoicenoteCorpus
