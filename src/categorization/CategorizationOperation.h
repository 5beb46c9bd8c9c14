#pragma once

#include "foundation/FlowRecords.h"
#include "media/VideoFileMetadata.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// One clip's planned copy into the sorted folder: where (relativePath below
// the sorted folder), under which name (fileName + "." + ext), with which tags
// and transcript, and what is known about the clip. A plain value; every stage
// of the pipeline returns new records and keeps `id`, by which edits find
// their record.
struct CategorizationOperation
{
    QUuid id;
    QUrl sourceURL;
    QDateTime createDate;
    QList<VoicenoteData> voicenotes;
    QString transcription;
    QStringList relativePath;
    QString fileName;
    QString ext;
    QStringList tags;
    // −1 for a preview, 1 for a folder chosen by hand or by rule, else the
    // agent's confidence.
    float folderConfidence = 0;
    std::optional<double> duration;
    std::optional<float> frameRate;
    std::optional<float> bitRate;
    std::optional<QString> aspectRatio;
    std::optional<QString> resolution;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<QString> fileFormat;
    std::optional<QString> camera;
    std::optional<QString> author;
    std::optional<float> fileSizeMB;
    std::optional<QString> audioSampleRate;
    std::optional<QString> audioChannels;
    std::optional<QString> colorSpace;
    std::optional<QString> hdrFormat;
    std::optional<QString> gpsLocation;
    std::optional<QString> software;

    static constexpr float kPreviewConfidence = -1.0f;

    // Every field equal; texts compare by canonical equivalence, numbers
    // numerically (so a NaN never equals itself).
    bool operator==(const CategorizationOperation &other) const;

    // Copies the eighteen media properties; absent ones become absent.
    void setMetadata(const VideoFileMetadata &metadata);
    // The eighteen media properties as a record.
    VideoFileMetadata metadata() const;

    // A clip before any categorization: fresh id, no folder, no tags,
    // confidence −1, the source's own base name and extension.
    static CategorizationOperation preview(const QUrl &sourceURL, const QDateTime &createDate,
                                           const QList<VoicenoteData> &voicenotes, const QString &transcription,
                                           std::optional<double> duration,
                                           const std::optional<VideoFileMetadata> &metadata);
};

// The file name of `url` without its last extension ("clip.final.mov" gives
// "clip.final"; a name without a dot stays whole).
QString baseNameOf(const QUrl &url);
// The last extension of `url`'s file name without the dot; empty when none.
QString extensionOf(const QUrl &url);
// A folder path from a setting or an answer as components: split at every
// "/", empty pieces dropped ("a//b/" gives a and b; "" gives none).
QStringList splitRelativePath(const QString &folder);
