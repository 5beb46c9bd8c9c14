/*
 * Turns a clip description into a media file by running flite for speech and ffmpeg for everything
 * else, and keeps a folder of ready-made clips up to date. makeClip speaks the sentences first,
 * measures the WAV files, then builds one ffmpeg command whose inputs, filters and maps must agree
 * on their numbering. The standard clips go through the same function under a lock file, and a
 * stamp beside each clip holds a hash of its recipe, so an unchanged clip is reused. Asking for a
 * standard clip triggers that check once per process. Failures of the tools surface as
 * std::runtime_error.
 */
#include "MediaClips.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace MediaClips {

namespace {

// Bump when the way clips are made changes, so cached clips are remade.
constexpr int kRecipeVersion = 1;

// Runs a tool to its end and throws unless it started within 10 seconds, finished within 2 minutes
// and exited with code 0. The arguments go to the program as a list with no shell between, so
// sentences with spaces, commas or quotes need no escaping.
void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        throw std::runtime_error(("cannot start " + program).toStdString());
    // The exit status is tested before the exit code, because the code means something only after
    // a normal exit.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        throw std::runtime_error((program + ' ' + arguments.join(' ') + " failed: " + err).toStdString());
    }
}

// Length of the sound in a PCM WAV file.
double wavSeconds(const QString &path)
{
    // Walks the chunks of the file instead of assuming a fixed header, since other chunks may
    // stand between the format and the sound.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    const QByteArray bytes = f.readAll();
    // Reads four bytes, lowest first: 80 3E 00 00 gives 0x3E80, that is 16000. The casts through
    // quint8 stop bytes above 0x7F from being sign-extended. It does not check the range; callers
    // do that.
    auto u32 = [&bytes](qsizetype at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
            | quint32(quint8(bytes[at + 3])) << 24;
    };
    // 44 bytes is the smallest PCM file: 12 for the RIFF header, 24 for the format chunk and 8 for
    // the header of the data chunk.
    if (bytes.size() < 44 || !bytes.startsWith("RIFF"))
        throw std::runtime_error(("not a WAV file: " + path).toStdString());
    quint32 byteRate = 0;
    // Chunks start after the 12-byte RIFF header, and each has a 4-byte name and a 4-byte size
    // before its body.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        // The byte rate lies 8 bytes into the format body, hence 16 from the chunk's start. The
        // length is data bytes over byte rate: 64000 bytes at 32000 a second are 2 seconds. A data
        // size larger than the file is cut to the bytes really there.
        if (id == "fmt ")
            byteRate = u32(at + 16);
        else if (id == "data" && byteRate > 0)
            return double(std::min<qsizetype>(size, bytes.size() - at - 8)) / byteRate;
        // Chunk bodies are padded to an even length, and the size leaves the padding out: a body
        // of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error(("no sound in " + path).toStdString());
}

QString number(double value)
{
    return QString::number(value, 'f', 3);
}

// Channel layout names as ffmpeg's filters spell them; a count without a name here is passed as a
// number, so 3 becomes "3c".
QString layoutName(int channels)
{
    switch (channels) {
    case 1:
        return QStringLiteral("mono");
    case 2:
        return QStringLiteral("stereo");
    case 6:
        return QStringLiteral("5.1");
    case 8:
        return QStringLiteral("7.1");
    default:
        return QString::number(channels) + QStringLiteral("c");
    }
}

// Keeps library version strings out of the output. Both the encode and the rotation remux need
// these flags, as each writes a container of its own.
const QStringList kBitExact = {QStringLiteral("-fflags"),   QStringLiteral("+bitexact"), QStringLiteral("-flags:v"),
                               QStringLiteral("+bitexact"), QStringLiteral("-flags:a"),  QStringLiteral("+bitexact")};

// Flattens a spec into one string to be hashed. A field added to ClipSpec or AudioTrack has to be
// added here as well, or cached clips stay in use after it changes.
QString recipeOf(const ClipSpec &spec)
{
    QStringList parts{QString::number(kRecipeVersion),       number(spec.durationSeconds),  QString::number(spec.video),
                      QString::number(spec.width),           QString::number(spec.height),  QString::number(spec.fps),
                      QString::number(spec.rotationDegrees), QString::number(spec.hevcHlg), spec.voice,
                      QString::number(spec.fastStart)};
    for (const AudioTrack &t : spec.audioTracks) {
        parts << QStringLiteral("track") << QString::number(t.sampleRate) << QString::number(t.channels);
        for (double hz : t.toneHz)
            parts << number(hz);
        for (const SpokenSentence &s : t.sentences)
            parts << s.text << number(s.startSeconds);
    }
    for (const auto &[k, v] : spec.metadata)
        parts << k << v;
    // These two flags add a part only when set, so specs without them produce the same string as
    // if the flags did not exist.
    if (spec.bt709Tags)
        parts << QStringLiteral("bt709");
    if (spec.testPattern)
        parts << QStringLiteral("pattern");
    // The unit separator keeps neighbouring parts apart: "1" and "23" cannot read the same as "12"
    // and "3".
    return parts.join(u'\x1f');
}

} // namespace

QList<SpokenSegment> makeClip(const QString &path, const ClipSpec &spec)
{
    // Holds the WAV files and the unfinished clip; the folder is deleted on return and also when a
    // tool throws.
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("cannot make a scratch folder");
    QDir().mkpath(QFileInfo(path).absolutePath());

    // Speech first: its length decides the clip's length.
    QList<SpokenSegment> segments;
    // Indexed by track, then sentence. Tracks without sentences get an empty list, so the indexes
    // still match spec.audioTracks in the loop that builds the filters.
    QList<QList<QString>> wavsPerTrack;
    double duration = spec.durationSeconds;
    for (int t = 0; t < spec.audioTracks.size(); ++t) {
        QList<QString> wavs;
        for (int s = 0; s < spec.audioTracks[t].sentences.size(); ++s) {
            const SpokenSentence &sentence = spec.audioTracks[t].sentences[s];
            const QString wav = work.filePath(QStringLiteral("t%1s%2.wav").arg(t).arg(s));
            run(QStringLiteral("flite"),
                {QStringLiteral("-voice"), spec.voice, QStringLiteral("-t"), sentence.text, QStringLiteral("-o"), wav});
            const double length = wavSeconds(wav);
            segments.append(SpokenSegment{sentence.text, sentence.startSeconds, length});
            // A sentence starting at 8.0 that takes 1.8 seconds asks for 10.3 seconds. A longer
            // duration in the spec stands, as the maximum only ever grows.
            duration = std::max(duration, sentence.startSeconds + length + 0.5);
            wavs << wav;
        }
        wavsPerTrack << wavs;
    }
    const QString d = number(duration);

    // -nostdin stops ffmpeg from listening for key presses, and the error log level leaves only
    // real errors for run() to quote.
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"), QStringLiteral("error")};
    QStringList filters;
    QStringList maps;
    // Number of the next ffmpeg input. It must go up once for every -i added, in the same order,
    // because the filters and maps refer to inputs by this number.
    int input = 0;
    if (spec.video) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << (spec.testPattern ? QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4")
                                  : QStringLiteral("color=c=0x336699:s=%1x%2:r=%3:d=%4"))
                    .arg(spec.width)
                    .arg(spec.height)
                    .arg(spec.fps)
                    .arg(d);
        maps << QStringLiteral("-map") << QStringLiteral("%1:v").arg(input++);
    }
    // Sentences win over tones when a track has both. Whichever branch runs, it ends in the label
    // [aN] for track N, which the map below picks up.
    for (int t = 0; t < spec.audioTracks.size(); ++t) {
        const AudioTrack &track = spec.audioTracks[t];
        const QString format = QStringLiteral("aformat=sample_fmts=fltp:sample_rates=%1:channel_layouts=%2")
                                   .arg(track.sampleRate)
                                   .arg(layoutName(track.channels));
        const QString out = QStringLiteral("[a%1]").arg(t);
        if (!track.sentences.isEmpty()) {
            // Silence of the full clip length is the first input of the mix and sets how long the
            // mixed track lasts.
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("anullsrc=r=%1:cl=mono:d=%2").arg(track.sampleRate).arg(d);
            const int base = input++;
            QString mix = QStringLiteral("[%1:a]").arg(base);
            for (int s = 0; s < track.sentences.size(); ++s) {
                args << QStringLiteral("-i") << wavsPerTrack[t][s];
                const int in = input++;
                // adelay takes whole milliseconds, so a start of 0.5 seconds becomes 500; all=1
                // applies the delay to every channel of the input.
                const qint64 delayMs = qRound64(track.sentences[s].startSeconds * 1000);
                filters << QStringLiteral("[%1:a]aresample=%2,adelay=%3:all=1[t%4s%5]")
                               .arg(in)
                               .arg(track.sampleRate)
                               .arg(delayMs)
                               .arg(t)
                               .arg(s);
                mix += QStringLiteral("[t%1s%2]").arg(t).arg(s);
            }
            // The count includes the silent base, so three sentences make four inputs. normalize=0
            // keeps amix from turning the speech down as inputs are added. Overlapping sentences
            // would sound together.
            filters << mix
                    + QStringLiteral("amix=inputs=%1:duration=first:normalize=0,%2%3")
                          .arg(track.sentences.size() + 1)
                          .arg(format, out);
        } else if (!track.toneHz.isEmpty()) {
            // With two channels, 440 and 660 Hz become two sine inputs joined as left and right.
            // When the counts differ, only the first tone is used and aformat spreads it over the
            // track's channels.
            const bool perChannel = track.toneHz.size() == track.channels && track.channels > 1;
            const int tones = perChannel ? track.channels : 1;
            QString joined;
            for (int c = 0; c < tones; ++c) {
                args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                     << QStringLiteral("sine=f=%1:r=%2:d=%3").arg(number(track.toneHz[c])).arg(track.sampleRate).arg(d);
                joined += QStringLiteral("[%1:a]").arg(input++);
            }
            if (perChannel)
                filters << joined
                        + QStringLiteral("join=inputs=%1:channel_layout=%2,%3%4")
                              .arg(tones)
                              .arg(layoutName(track.channels), format, out);
            else
                filters << joined + format + out;
        } else {
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("anullsrc=r=%1:cl=%2:d=%3").arg(track.sampleRate).arg(layoutName(track.channels), d);
            filters << QStringLiteral("[%1:a]").arg(input++) + format + out;
        }
        // Maps are added in track order after the video, which fixes the stream order in the file.
        maps << QStringLiteral("-map") << out;
    }
    if (!filters.isEmpty())
        args << QStringLiteral("-filter_complex") << filters.join(u';');
    args << maps;

    const QString suffix = QFileInfo(path).suffix().toLower();
    if (spec.video) {
        if (spec.hevcHlg) {
            args << QStringLiteral("-c:v") << QStringLiteral("libx265") << QStringLiteral("-preset")
                 << QStringLiteral("ultrafast") << QStringLiteral("-x265-params") << QStringLiteral("log-level=error")
                 << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p10le") << QStringLiteral("-color_primaries")
                 << QStringLiteral("bt2020") << QStringLiteral("-color_trc") << QStringLiteral("arib-std-b67")
                 << QStringLiteral("-colorspace") << QStringLiteral("bt2020nc");
            // Apple players accept HEVC in mp4 and mov under the hvc1 tag, not under ffmpeg's
            // default one; Matroska has no such tag.
            if (suffix != QLatin1String("mkv"))
                args << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
        } else {
            // The BT.709 tags are considered only in this branch, so hevcHlg takes precedence when
            // both are set.
            args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
                 << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
            if (spec.bt709Tags)
                args << QStringLiteral("-color_primaries") << QStringLiteral("bt709") << QStringLiteral("-color_trc")
                     << QStringLiteral("bt709") << QStringLiteral("-colorspace") << QStringLiteral("bt709");
        }
    }
    if (!spec.audioTracks.isEmpty())
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("64k");
    // One thread keeps the encoder's output repeatable, and -t ends all streams at the same
    // length. Metadata from the inputs is dropped, leaving the keys added below.
    args << QStringLiteral("-threads") << QStringLiteral("1") << QStringLiteral("-map_metadata") << QStringLiteral("-1")
         << kBitExact << QStringLiteral("-t") << d;
    // Without use_metadata_tags the mov writer drops keys it does not know. The flags are joined
    // into a single option, for example "+use_metadata_tags+faststart".
    QStringList movFlags;
    if (suffix == QLatin1String("mov") && !spec.metadata.isEmpty())
        movFlags << QStringLiteral("use_metadata_tags");
    if (spec.fastStart)
        movFlags << QStringLiteral("faststart");
    if (!movFlags.isEmpty())
        args << QStringLiteral("-movflags") << QStringLiteral("+") + movFlags.join(QStringLiteral("+"));
    for (const auto &[key, value] : spec.metadata)
        args << QStringLiteral("-metadata") << key + u'=' + value;

    // Written under a scratch name and renamed, so a reader never sees half a clip.
    const QString encoded = work.filePath(QStringLiteral("encoded.") + suffix);
    // The output name has to come last, since ffmpeg applies the options before it to that file
    // and picks the container from its extension.
    run(QStringLiteral("ffmpeg"), args << encoded);
    QString finished = encoded;
    if (spec.rotationDegrees != 0) {
        // The command stores a rotation only when it copies a stream.
        finished = work.filePath(QStringLiteral("rotated.") + suffix);
        QStringList remux{QStringLiteral("-y"),
                          QStringLiteral("-hide_banner"),
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"),
                          QStringLiteral("error"),
                          QStringLiteral("-i"),
                          encoded,
                          QStringLiteral("-map"),
                          QStringLiteral("0"),
                          QStringLiteral("-c"),
                          QStringLiteral("copy"),
                          QStringLiteral("-metadata:s:v:0"),
                          QStringLiteral("rotate=%1").arg(spec.rotationDegrees)};
        // The copy writes new headers, so the container flags have to be given again; those from
        // the encode do not carry over.
        if (!movFlags.isEmpty())
            remux << QStringLiteral("-movflags") << QStringLiteral("+") + movFlags.join(QStringLiteral("+"));
        run(QStringLiteral("ffmpeg"), remux << kBitExact << finished);
    }
    // Neither rename nor copy replaces an existing file, so the old clip has to go first. The copy
    // is the fallback when the rename fails.
    QFile::remove(path);
    if (!QFile::rename(finished, path) && !QFile::copy(finished, path))
        throw std::runtime_error(("cannot write " + path).toStdString());
    return segments;
}

// Replaces any audio tracks the given spec had; the rest of the spec, such as voice and picture
// size, is kept.
QList<SpokenSegment> makeSpokenClip(const QString &path, const QList<SpokenSentence> &sentences, ClipSpec spec)
{
    AudioTrack track;
    track.sentences = sentences;
    spec.audioTracks = {track};
    return makeClip(path, spec);
}

void makeTruncatedCopy(const QString &source, const QString &target, double keepFraction)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + source).toStdString());
    const QByteArray bytes = in.readAll();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + target).toStdString());
    // Rounds down to whole bytes: half of 1001 bytes is 500.
    out.write(bytes.left(qsizetype(std::floor(double(bytes.size()) * keepFraction))));
}

QList<SpokenSentence> standardVoiceNoteSentences()
{
    // The starts must leave room for the sentence before, as makeClip places speech where it is
    // told. Changing a text or time also changes the recipes of the clips built on it.
    return {{QStringLiteral("Zuli, put this clip in travel."), 0.5},
            {QStringLiteral("We walked along the river this morning."), 4.0},
            {QStringLiteral("Zuli, tag this clip as family."), 8.0}};
}

namespace {

// One entry of the standard set. For a damaged copy the spec is not encoded; it only feeds the
// fingerprint.
struct StandardClip
{
    QString name;
    ClipSpec spec;
    QString truncateFrom; // damaged copies: the clip they are cut from
};

// The order matters: a damaged copy has to follow the clip it is cut from, because the clips are
// made one after another in this order.
QList<StandardClip> standardClips()
{
    auto tone = [](double hz, int rate = 44100, int channels = 1) {
        AudioTrack t;
        t.toneHz = {hz};
        t.sampleRate = rate;
        t.channels = channels;
        return t;
    };
    QList<StandardClip> clips;

    ClipSpec notes;
    notes.audioTracks = {AudioTrack{standardVoiceNoteSentences(), {}, 44100, 1}};
    clips.append({QStringLiteral("speech_with_notes.mp4"), notes, {}});

    ClipSpec plain;
    plain.audioTracks = {AudioTrack{{{QStringLiteral("We walked along the river this morning."), 0.5},
                                     {QStringLiteral("The weather was bright and warm."), 4.0}},
                                    {},
                                    44100,
                                    1}};
    clips.append({QStringLiteral("speech_without_name.mp4"), plain, {}});

    ClipSpec silence;
    silence.durationSeconds = 3;
    // A default track has neither sentences nor tones, which leads makeClip to generate silence;
    // an empty track list would leave out the audio stream altogether.
    silence.audioTracks = {AudioTrack{}};
    clips.append({QStringLiteral("silence.mp4"), silence, {}});

    ClipSpec noAudio;
    clips.append({QStringLiteral("no_audio.mp4"), noAudio, {}});

    ClipSpec audioOnly;
    audioOnly.video = false;
    audioOnly.audioTracks = {tone(440)};
    clips.append({QStringLiteral("audio_only.m4a"), audioOnly, {}});

    ClipSpec twoTracks;
    twoTracks.audioTracks = {tone(440), tone(1000)};
    clips.append({QStringLiteral("two_audio_tracks.mp4"), twoTracks, {}});

    ClipSpec stereo;
    stereo.durationSeconds = 3;
    AudioTrack stereoTrack = tone(440, 48000, 2);
    // Two frequencies for two channels, so left and right can be told apart; the single tone set
    // by the helper would sound the same in both.
    stereoTrack.toneHz = {440, 660};
    stereo.audioTracks = {stereoTrack};
    clips.append({QStringLiteral("stereo_48k.mp4"), stereo, {}});

    ClipSpec rotated;
    rotated.rotationDegrees = 90;
    rotated.audioTracks = {tone(440)};
    clips.append({QStringLiteral("rotated.mp4"), rotated, {}});

    ClipSpec hlg;
    hlg.hevcHlg = true;
    hlg.audioTracks = {tone(440, 48000, 2)};
    clips.append({QStringLiteral("hevc_hlg.mov"), hlg, {}});

    ClipSpec qtTags;
    qtTags.audioTracks = {tone(440, 48000, 1)};
    qtTags.metadata = {
        {QStringLiteral("com.apple.quicktime.location.ISO6709"), QStringLiteral("+48.8584+002.2945+035.000/")},
        {QStringLiteral("com.apple.quicktime.make"), QStringLiteral("Apple")},
        {QStringLiteral("com.apple.quicktime.model"), QStringLiteral("iPhone 15 Pro")},
        {QStringLiteral("com.apple.quicktime.software"), QStringLiteral("17.1")}};
    clips.append({QStringLiteral("quicktime_tags.mov"), qtTags, {}});

    ClipSpec plainTags;
    plainTags.audioTracks = {tone(440)};
    plainTags.metadata = {{QStringLiteral("model"), QStringLiteral("Model 7")},
                          {QStringLiteral("make"), QStringLiteral("Maker")},
                          {QStringLiteral("author"), QStringLiteral("Ada")}};
    clips.append({QStringLiteral("plain_tags.mkv"), plainTags, {}});

    // Carries the spec of its source so that it is remade when the source changes. Without
    // fastStart, ffmpeg writes the mp4 index at the end, so the first half of the file lacks it.
    clips.append({QStringLiteral("damaged.mp4"), notes, QStringLiteral("speech_with_notes.mp4")});
    return clips;
}

// The source name is part of the hash, so a damaged copy and the clip it is cut from differ even
// with equal specs.
QString fingerprint(const StandardClip &clip)
{
    const QString recipe = recipeOf(clip.spec) + u'\x1e' + clip.truncateFrom;
    return QString::fromLatin1(QCryptographicHash::hash(recipe.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

void ensureStandardClips(const QString &dir)
{
    QDir().mkpath(dir);
    // One generator at a time; the others wait and then find the clips made.
    QLockFile lock(QDir(dir).filePath(QStringLiteral(".lock")));
    // A lock file older than five minutes counts as left over, so making the whole set has to stay
    // within that time.
    lock.setStaleLockTime(300'000);
    if (!lock.lock())
        throw std::runtime_error(("cannot lock " + dir).toStdString());
    for (const StandardClip &clip : standardClips()) {
        const QString path = QDir(dir).filePath(clip.name);
        const QString stamp = path + QStringLiteral(".recipe");
        const QString wanted = fingerprint(clip);
        QFile stampFile(stamp);
        // A clip is kept only if both the file and a matching stamp exist; a missing or unreadable
        // stamp means it is made again.
        if (QFileInfo::exists(path) && stampFile.open(QIODevice::ReadOnly)
            && QString::fromLatin1(stampFile.readAll()) == wanted)
            continue;
        stampFile.close();
        if (clip.truncateFrom.isEmpty()) {
            makeClip(path, clip.spec);
        } else {
            // The scratch file lies in the same folder, so the cut copy appears under its final
            // name through a plain rename.
            const QString scratch = path + QStringLiteral(".partial");
            makeTruncatedCopy(QDir(dir).filePath(clip.truncateFrom), scratch, 0.5);
            QFile::remove(path);
            QFile::rename(scratch, path);
        }
        // Written only once the clip is in place, so a new recipe is not recorded when making the
        // clip throws.
        QFile out(stamp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(("cannot write " + stamp).toStdString());
        out.write(wanted.toLatin1());
    }
}

QString standardClipsDir()
{
    // The static runs the check on the first call only, and other threads wait for it. If it
    // throws, the next call tries again. With neither variable set, the clips go to a folder under
    // the system's temporary path.
    static const QString dir = [] {
        QString d = qEnvironmentVariable("QUILLMOOR_MEDIA_CLIPS_DIR");
        if (d.isEmpty()) {
            const QString build = qEnvironmentVariable("QUILLMOOR_BUILD_DIR");
            d = build.isEmpty() ? QDir::tempPath() + QStringLiteral("/quillmoor-test-media")
                                : build + QStringLiteral("/test-media");
        }
        ensureStandardClips(d);
        return d;
    }();
    return dir;
}

QString standardClip(const QString &name)
{
    // The name is not checked against the standard set: an unknown one gives a path to a file that
    // was not generated.
    return QDir(standardClipsDir()).filePath(name);
}

} // namespace MediaClips
