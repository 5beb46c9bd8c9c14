// The help tutorial's media: four short clips, each an animated scene drawn
// frame by frame (TutorialScenes.cpp) with a quiet tone of its own as sound
// (the fifth, the drag and drop, is filmed from the real main window by
// make_window_clip, WindowClip.cpp);
// the English narration of the four narrated clips, read by flite from the
// string table; a soft tune as background music, as long as each clip; the
// narration lengths the clip player and the spoken-command demo read; and the
// tutorial's looping animation.
//
// The shared helpers come first, then one function per file.

#include "AppMedia.h"
#include "SceneEncoder.h"
#include "TutorialScenes.h"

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

constexpr double kClipSeconds = kTutorialClipSeconds;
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

// An English text of the string table; the key itself when missing.
QString englishText(const QString &key)
{
    static const QJsonObject table = [] {
        QFile file(QStringLiteral(QUILLMOOR_EN_STRINGS));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return table.value(key).toString(key);
}

// A narration's text, with the placeholders it holds filled in as the help
// fills them.
QString narrationText(const char *key)
{
    auto text = [](const QString &k) { return englishText(k); };
    QString spoken = text(QString::fromLatin1(key));
    spoken.replace(QStringLiteral("{agent-name}"), text(QStringLiteral("Zuli")));
    spoken.replace(QStringLiteral("{red}"), text(QStringLiteral("tutorial.keyword.red")));
    return spoken;
}

// A scene filmed by the phone in the corner.
bool makeFilmedClip(const QString &path, void (*scene)(QPainter &, QSizeF, double), double toneHz)
{
    return encodeTutorialClip(
        path,
        [scene](QPainter &p, QSizeF size, double seconds) {
            scene(p, size, seconds);
            drawFilmingPhone(p, size, seconds, scene);
        },
        toneHz);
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

// A soft tune as long as the clip: four chords of two seconds, each a few sine
// voices that swell in and fade, over a gentle arpeggio; `rootHz` sets the key.
bool makeBackgroundMusic(const QString &path, double rootHz)
{
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kChordSeconds = 2.0;
    // I, V, vi, IV as frequency ratios of the root.
    const double chords[4][3] = {{1.0, 1.25, 1.5}, {1.5, 1.875, 2.25}, {1.6667, 2.0, 2.5}, {1.3333, 1.6667, 2.0}};
    std::vector<float> samples(size_t(kClipSeconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        const int chord = int(t / kChordSeconds) % 4;
        const double local = std::fmod(t, kChordSeconds);
        // Soft attack and release on each chord, so the changes never click.
        const double envelope = std::min(1.0, local / 0.35) * std::min(1.0, (kChordSeconds - local) / 0.5);
        double v = 0;
        for (const double ratio : chords[chord])
            v += 0.045 * std::sin(2 * kPi * rootHz * ratio * t);
        // The arpeggio: one chord tone an eighth of the chord, plucked.
        const double step = std::fmod(local, kChordSeconds / 8);
        const double pluck = std::exp(-step * 9.0);
        const double note = chords[chord][int(local / (kChordSeconds / 8)) % 3] * 2;
        v += 0.03 * pluck * std::sin(2 * kPi * rootHz * note * t);
        // The tune fades in at the start and out at the end.
        const double edges = std::min(1.0, t / 0.5) * std::min(1.0, (kClipSeconds - t) / 0.8);
        samples[i] = float(v * envelope * edges);
    }
    return writeWav(path, samples, kRate);
}

// Seconds of sound in a PCM WAV file, from its header; negative when unreadable.
double wavSeconds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    auto u32 = [&bytes](qsizetype at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
            | quint32(quint8(bytes[at + 3])) << 24;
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
    return makeFilmedClip(path, &drawVenueScene, 440);
}

bool makeClipOfDrink(const QString &path)
{
    return makeFilmedClip(path, &drawDrinkScene, 523);
}

bool makeClipOfDancing(const QString &path)
{
    return makeFilmedClip(path, &drawDancingScene, 587);
}

bool makeClipOfCity(const QString &path)
{
    return makeFilmedClip(path, &drawCityScene, 659);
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

// Two seconds of a creator snapping a clapperboard, as a GIF that loops for ever.
bool makeClapperboardAnimation(const QString &path)
{
    constexpr double kLoopSeconds = 2.0;
    const SceneFormat format{320, 240, 12, kLoopSeconds};
    return encodeScene(
        path, format,
        [](QPainter &p, QSizeF size, double seconds) { drawClapperboardScene(p, size, seconds, kLoopSeconds); }, {},
        {"-filter_complex", "[0:v]split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse=dither=bayer", "-loop",
         "0", "-f", "gif"});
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
