// The help tutorial's media: five short clips, each from an ffmpeg test source
// with a quiet tone of its own as sound; the English narration of the four
// narrated clips, read by flite from the string table; background music as
// long as each clip; the narration lengths the clip player and the
// spoken-command demo read; and the tutorial's looping animation.
//
// The shared helpers come first, then one function per file.

#include "AppMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kClipSeconds = 8.0;
constexpr const char *kLocale = "en-US";

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "make_app_media: %s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool ffmpeg(const QStringList &arguments)
{
    return run(QStringLiteral("ffmpeg"), QStringList{"-y", "-hide_banner", "-nostdin", "-loglevel", "error"} + arguments);
}

// A text of the English string table, with the placeholders a narration
// holds filled in as the help fills them.
QString narrationText(const char *key)
{
    static const QJsonObject table = [] {
        QFile file(QStringLiteral(QUILLMOOR_EN_STRINGS));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    auto text = [](const QString &k) { return table.value(k).toString(k); };
    QString spoken = text(QString::fromLatin1(key));
    spoken.replace(QStringLiteral("{agent-name}"), text(QStringLiteral("Zuli")));
    spoken.replace(QStringLiteral("{red}"), text(QStringLiteral("tutorial.keyword.red")));
    return spoken;
}

// 640 × 360 H.264 picture from an ffmpeg test source (its name and options),
// with a quiet tone as its own sound.
bool makeTutorialClip(const QString &path, const QString &source, double toneHz)
{
    const QString seconds = QString::number(kClipSeconds);
    const QString picture = source + (source.contains(QLatin1Char('=')) ? QStringLiteral(":") : QStringLiteral("="));
    return ffmpeg({"-f", "lavfi", "-t", seconds, "-i", picture + QStringLiteral("size=640x360:rate=30"), "-f", "lavfi",
                   "-t", seconds, "-i", QStringLiteral("sine=frequency=%1:sample_rate=44100,volume=0.15").arg(toneHz),
                   "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                   "30", "-c:a", "aac", "-b:a", "96k", "-shortest", "-movflags", "+faststart", "-f", "mp4", path});
}

bool makeNarration(const QString &path, const char *key)
{
    const QString text = narrationText(key);
    if (text == QString::fromLatin1(key)) {
        std::fprintf(stderr, "make_app_media: no English text for %s\n", key);
        return false;
    }
    return run(QStringLiteral("flite"), {"-voice", "slt", "-t", text, "-o", path});
}

// A quiet chord, slowly swelling, as long as the clip.
bool makeBackgroundMusic(const QString &path, double rootHz)
{
    const QString expression =
        QStringLiteral("(0.05*sin(2*PI*%1*t)+0.035*sin(2*PI*%2*t)+0.03*sin(2*PI*%3*t))*(0.75+0.25*sin(2*PI*0.5*t))")
            .arg(rootHz)
            .arg(rootHz * 1.25)
            .arg(rootHz * 1.5);
    return ffmpeg({"-f", "lavfi", "-i",
                   QStringLiteral("aevalsrc=%1:s=44100:d=%2").arg(expression, QString::number(kClipSeconds)), "-c:a",
                   "pcm_s16le", "-f", "wav", path});
}

// Seconds of sound in a PCM WAV file, from its header; negative when unreadable.
double wavSeconds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    auto u32 = [&bytes](qsizetype at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16 |
               quint32(quint8(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return -1;
    quint32 byteRate = 0;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        if (id == "fmt " && at + 20 <= bytes.size())
            byteRate = u32(at + 16);
        if (id == "data" && byteRate > 0)
            return double(std::min<qsizetype>(size, bytes.size() - at - 8)) / double(byteRate);
        at += 8 + qsizetype(size) + (size & 1);
    }
    return -1;
}

// {"wavDuration": seconds} of the narration made before it in the same folder.
bool makeNarrationLength(const QString &path, const QString &clip)
{
    const QString narration =
        QFileInfo(path).dir().filePath(clip + QStringLiteral(" - ") + QLatin1String(kLocale) + QStringLiteral(".wav"));
    const double seconds = wavSeconds(narration);
    if (seconds <= 0) {
        std::fprintf(stderr, "make_app_media: no narration at %s\n", qPrintable(narration));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const double rounded = std::round(seconds * 1000.0) / 1000.0;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("wavDuration"), rounded}}).toJson());
    return file.commit();
}

} // namespace

// ---- the clips ----

bool makeClipOfVenue(const QString &path)
{
    return makeTutorialClip(path, QStringLiteral("smptehdbars"), 440);
}

bool makeClipOfDrink(const QString &path)
{
    return makeTutorialClip(path, QStringLiteral("testsrc2"), 523);
}

bool makeClipOfDancing(const QString &path)
{
    return makeTutorialClip(path, QStringLiteral("gradients=speed=0.02"), 587);
}

bool makeClipOfCity(const QString &path)
{
    return makeTutorialClip(path, QStringLiteral("cellauto=rule=110"), 659);
}

bool makeClipOfDragAndDrop(const QString &path)
{
    return makeTutorialClip(path, QStringLiteral("testsrc"), 392);
}

// ---- narration ----

bool makeNarrationOfVenue(const QString &path)
{
    return makeNarration(path, "tutorial.clip_of_venue.audio");
}

bool makeNarrationOfDrink(const QString &path)
{
    return makeNarration(path, "tutorial.clip_of_drink.audio");
}

bool makeNarrationOfDancing(const QString &path)
{
    return makeNarration(path, "tutorial.clip_of_dancing.audio");
}

bool makeNarrationOfCity(const QString &path)
{
    return makeNarration(path, "tutorial.clip_of_city.audio");
}

bool makeNarrationLengthOfVenue(const QString &path)
{
    return makeNarrationLength(path, QStringLiteral("clip-of-venue"));
}

bool makeNarrationLengthOfDrink(const QString &path)
{
    return makeNarrationLength(path, QStringLiteral("clip-of-drink"));
}

bool makeNarrationLengthOfDancing(const QString &path)
{
    return makeNarrationLength(path, QStringLiteral("clip-of-dancing"));
}

bool makeNarrationLengthOfCity(const QString &path)
{
    return makeNarrationLength(path, QStringLiteral("clip-of-city"));
}

// ---- the animation ----

// Two seconds of an ffmpeg test source as a GIF that loops for ever.
bool makeClapperboardAnimation(const QString &path)
{
    return ffmpeg({"-f", "lavfi", "-t", "2", "-i", "testsrc2=size=320x240:rate=12", "-filter_complex",
                   "[0:v]split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse=dither=bayer", "-loop", "0",
                   "-f", "gif", path});
}

// ---- background music ----

bool makeMusicOfVenue(const QString &path)
{
    return makeBackgroundMusic(path, 196);
}

bool makeMusicOfDrink(const QString &path)
{
    return makeBackgroundMusic(path, 220);
}

bool makeMusicOfDancing(const QString &path)
{
    return makeBackgroundMusic(path, 247);
}

bool makeMusicOfCity(const QString &path)
{
    return makeBackgroundMusic(path, 175);
}

bool makeMusicOfDragAndDrop(const QString &path)
{
    return makeBackgroundMusic(path, 165);
}
