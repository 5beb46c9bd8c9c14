/*
 * Turns drawn frames and computed samples into media files. Video goes through an ffmpeg child
 * process: each frame is painted into one reused image and its raw bytes are piped to ffmpeg's
 * standard input, while sound comes from further ffmpeg inputs. Tutorial clips are a preset on top
 * of that path. WAV files are assembled in memory without ffmpeg.
 */
#include "SceneEncoder.h"

#include <QPainter>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

bool encodeScene(const QString &path, const SceneFormat &format, const SceneDrawer &draw, const QStringList &inputs,
                 const QStringList &outputArguments)
{
    // Raw video has no header, so pixel format, size and rate must stand before "-i pipe:0" and
    // match the image below.
    QStringList arguments{"-y",
                          "-hide_banner",
                          "-nostdin",
                          "-loglevel",
                          "error",
                          "-f",
                          "rawvideo",
                          "-pix_fmt",
                          "bgra",
                          "-s",
                          QStringLiteral("%1x%2").arg(format.width).arg(format.height),
                          "-r",
                          QString::number(format.framesPerSecond),
                          "-i",
                          "pipe:0"};
    arguments += inputs;
    arguments += outputArguments;
    arguments += path;

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForStarted(30000)) {
        std::fprintf(stderr, "make_app_media: ffmpeg did not start\n");
        return false;
    }
    // QImage's 32-bit format is B, G, R, A in memory on little-endian machines.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "frames are handed over as BGRA");
    // The fill with opaque black makes premultiplied and plain colour values equal, so ffmpeg can
    // read the bytes as ordinary BGRA.
    QImage frame(format.width, format.height, QImage::Format_ARGB32_Premultiplied);
    const int frames = int(std::lround(format.seconds * format.framesPerSecond));
    bool written = true;
    for (int i = 0; i < frames && written; ++i) {
        frame.fill(Qt::black);
        {
            // The inner scope ends the painter before the frame's bytes are read.
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            draw(painter, QSizeF(format.width, format.height), double(i) / format.framesPerSecond);
        }
        const char *bytes = reinterpret_cast<const char *>(frame.constBits());
        // Rows of 32-bit pixels need no padding, so this is exactly one raw frame: 712 x 400 x 4 =
        // 1139200 bytes for a tutorial clip.
        qint64 left = frame.sizeInBytes();
        while (left > 0) {
            // write() may accept only part of the frame, so the pointer and the remainder advance
            // by what it took.
            const qint64 n = ffmpeg.write(bytes, left);
            if (n <= 0 || !ffmpeg.waitForBytesWritten(60000)) {
                written = false;
                break;
            }
            bytes += n;
            left -= n;
        }
    }
    // End of input tells ffmpeg that no frame follows; without it ffmpeg would keep waiting and
    // waitForFinished would run into its limit.
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0
        || !written) {
        std::fprintf(stderr, "make_app_media: ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool writeWav(const QString &path, const std::vector<float> &samples, int sampleRate)
{
    QByteArray data;
    data.reserve(qsizetype(samples.size() * 2));
    for (const float s : samples) {
        // Clamping first keeps the product within 16 bits: 1.0 gives 32767, -1.0 gives -32767 and
        // 2.0 also gives 32767.
        const auto v = qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        data.append(char(v & 0xff));
        data.append(char((v >> 8) & 0xff));
    }
    QByteArray header;
    auto u32 = [&header](quint32 v) {
        for (int i = 0; i < 4; ++i)
            header.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&header](quint16 v) {
        header.append(char(v & 0xff));
        header.append(char((v >> 8) & 0xff));
    };
    header.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. One second at 44100 Hz holds 88200 data bytes, so 88236
    // is stored.
    u32(quint32(36 + data.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(quint32(sampleRate));
    // Bytes per second: one channel of two bytes per sample.
    u32(quint32(sampleRate * 2));
    u16(2);
    u16(16);
    header.append("data");
    u32(quint32(data.size()));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(header);
    file.write(data);
    // commit() fails if an earlier write failed, which is why those results are not checked; the
    // target is replaced only on success.
    return file.commit();
}

bool encodeTutorialClip(const QString &path, const SceneDrawer &draw, double toneHz)
{
    const QString seconds = QString::number(kTutorialClipSeconds);
    const SceneFormat format{kTutorialClipWidth, kTutorialClipHeight, 30, kTutorialClipSeconds};
    // The tone is input 1, hence "1:a". The sine source has no end of its own, so "-t" limits it
    // to the clip's length. "-g 30" at 30 frames per second puts key frames at most a second
    // apart, and "-f mp4" makes the format independent of the path's suffix.
    return encodeScene(path, format, draw,
                       {"-f", "lavfi", "-t", seconds, "-i",
                        QStringLiteral("sine=frequency=%1:sample_rate=44100,volume=0.15").arg(toneHz)},
                       {"-map", "0:v", "-map",      "1:a",       "-c:v",       "libx264", "-preset", "veryfast",
                        "-crf", "30",  "-pix_fmt",  "yuv420p",   "-g",         "30",      "-c:a",    "aac",
                        "-b:a", "64k", "-shortest", "-movflags", "+faststart", "-f",      "mp4"});
}
