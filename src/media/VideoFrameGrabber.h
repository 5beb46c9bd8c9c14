#pragma once

// Single pictures taken out of video files with FFmpeg, for thumbnails.
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>

namespace VideoFrameGrabber {

// `frame` fitted into `bounds`: unchanged when it fits already, otherwise
// scaled by the smaller of bounds.width / width and bounds.height / height,
// so the aspect ratio is kept; rounded to whole pixels, at least one.
QSize fittedSize(QSize frame, QSize bounds);

// The picture of the video track of `path` shown `seconds` after the track's
// start: the last frame starting at or before that time (the first frame when
// none does, the last one of a shorter clip). It is turned upright by the
// track's display rotation and scaled down with libswscale to fit `bounds`.
// Blocking, at most about `timeLimit` for opening, reading and decoding
// together. Throws PlatformError (domain "FFmpeg", the library's error code;
// AVERROR_EXIT when the time is up) when the file cannot be opened, has no
// video track, gives no frame or takes too long.
QImage grabFrame(const QString &path, double seconds, QSize bounds,
                 std::chrono::milliseconds timeLimit = std::chrono::milliseconds(10'000));

} // namespace VideoFrameGrabber
