#pragma once

// Duration and media properties of a local video file. Neither operation
// throws: every failure is logged and leaves the duration, or the affected
// fields, empty.
#include "foundation/LogEntry.h"
#include "media/VideoFileMetadata.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

namespace MediaFacts {
struct Duration;
struct File;
} // namespace MediaFacts

// What a batch reads of each clip once: its duration and its properties.
struct VideoFacts
{
    std::optional<double> duration;
    VideoFileMetadata metadata;
};

// Seconds, or nothing when the duration cannot be read or is not a finite
// number greater than zero.
QCoro::Task<std::optional<double>> getVideoDuration(QUrl url);
// The eighteen properties; fields that were not determined stay empty.
QCoro::Task<VideoFileMetadata> extractVideoMetadata(QUrl url);
// Both from one opening of the file (with the log lines of both).
QCoro::Task<VideoFacts> readVideoFacts(QUrl url);

namespace VideoMetadataLogic {

struct LogLine
{
    QString message;
    LogSeverity severity = LogSeverity::debug;
};

// The duration of `facts`, with the log lines that follow the start line.
std::optional<double> durationFromFacts(const MediaFacts::Duration &facts, const QString &fileName,
                                        QList<LogLine> &log);

// The record built from `facts` for the file `fileName`, with every log line
// after the start line (the summary included).
VideoFileMetadata metadataFromFacts(const MediaFacts::File &facts, const QString &fileName, QList<LogLine> &log);

// Numbers as the log writes them: the shortest decimal text that reads back
// to the same value, whole numbers with ".0", and "nan", "inf", "-inf".
QString numberText(double value);
QString numberText(float value);

} // namespace VideoMetadataLogic
