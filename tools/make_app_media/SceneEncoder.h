#pragma once

// Frames drawn with QPainter, encoded by ffmpeg into a file: an H.264 MP4
// with a sound track, or a looping GIF.

#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

#include <functional>

// Draws the frame at `seconds` from the start into a painter whose device is
// the frame, already cleared.
using SceneDrawer = std::function<void(QPainter &painter, QSizeF size, double seconds)>;

struct SceneFormat
{
    int width = 0;
    int height = 0;
    int framesPerSecond = 30;
    double seconds = 0;
};

// Feeds the frames of `draw` to ffmpeg, which writes `path` with the given
// output arguments; `inputs` are ffmpeg inputs placed after the frames (the
// frames are input 0).
bool encodeScene(const QString &path, const SceneFormat &format, const SceneDrawer &draw, const QStringList &inputs,
                 const QStringList &outputArguments);

// The tutorial clips: the player's largest picture, 16:9 and 400 pixels high,
// eight seconds long.
inline constexpr int kTutorialClipWidth = 712;
inline constexpr int kTutorialClipHeight = 400;
inline constexpr double kTutorialClipSeconds = 8.0;

// An H.264 MP4 of a drawn scene at the tutorial clips' size, with a quiet
// tone of `toneHz` as its own sound.
bool encodeTutorialClip(const QString &path, const SceneDrawer &draw, double toneHz);

// A 16-bit mono PCM WAV of the samples in [-1, 1].
bool writeWav(const QString &path, const std::vector<float> &samples, int sampleRate);
