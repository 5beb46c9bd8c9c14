#pragma once

// The FFmpeg side of VideoFrameGrabber::FrameSession: one video file's
// demuxer and decoder, opened at the first picture asked for.
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace VideoFrameGrabber {

class FrameDecoder
{
public:
    virtual ~FrameDecoder() = default;
    // The picture at `seconds` (the rule of grabFrame), or nothing once
    // `cancelled` says so (asked between packets and frames). Opens the file
    // on the first call and again after a failure. Throws PlatformError
    // (domain "FFmpeg") as grabFrame does.
    virtual std::optional<QImage> pictureAt(double seconds, const std::function<bool()> &cancelled) = 0;
};

std::unique_ptr<FrameDecoder> openFrameDecoder(const QString &path, QSize bounds, std::chrono::milliseconds timeLimit,
                                               int decoderThreads);

} // namespace VideoFrameGrabber
