#pragma once

// What the hover-scrub thumbnail needs of the media layer, behind interfaces
// that tests replace: the thumbnail service that makes a file's poster, and
// the frame generator that serves the pictures of a scrub pass. The real ones
// decode with FFmpeg on the shared worker pool (media/VideoFrameGrabber.h).

#include "media/VideoFrameGrabber.h"

#include <QImage>
#include <QSize>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <memory>

using FrameOutcome = VideoFrameGrabber::FrameOutcome;

// Makes the poster of a video file: the picture at 0 s fitted into `size`
// times `scale` pixels.
class ThumbnailService
{
public:
    virtual ~ThumbnailService() = default;
    virtual QCoro::Task<FrameOutcome> thumbnail(QUrl url, QSize size, qreal scale) = 0;
};

// The pictures of one file at requested times, one request at a time.
// `cancelAll` ends the request in flight, which then gives no picture and no
// error. A request keeps whatever it decodes with alive until it ends, so
// the generator may be let go of at any time.
class FrameGenerator
{
public:
    virtual ~FrameGenerator() = default;
    virtual QCoro::Task<FrameOutcome> generateFrame(double seconds) = 0;
    virtual void cancelAll() = 0;
};

// Opens files for scrubbing: a generator whose pictures fit into
// `maximumSize`, and the file's duration in seconds (throws when it cannot
// be read; the value may be anything a file states, NaN included).
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    virtual std::shared_ptr<FrameGenerator> makeGenerator(QUrl url, QSize maximumSize) = 0;
    virtual QCoro::Task<double> loadDuration(QUrl url) = 0;
};

// The FFmpeg ones.
std::shared_ptr<ThumbnailService> makeFFmpegThumbnailService();
std::shared_ptr<FrameSource> makeFFmpegFrameSource();
