#pragma once

#include <QString>

#include <optional>

// The video and audio properties read from one file, for the review table and
// the workbook. Every field is empty when it could not be determined.
struct VideoFileMetadata
{
    std::optional<float> frameRate;     // frames per second
    std::optional<float> bitRate;       // Mbps (bytes per second × 8 / 1,048,576)
    std::optional<QString> aspectRatio; // "16:9"
    std::optional<QString> resolution;  // "1920×1080"
    std::optional<int> width;           // pixels, displayed orientation
    std::optional<int> height;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<QString> fileFormat; // extension in upper case, e.g. "MOV"
    std::optional<QString> camera;     // make and model
    std::optional<QString> author;
    std::optional<float> fileSizeMB; // megabytes of 1,048,576 bytes
    std::optional<QString> audioSampleRate;
    std::optional<QString> audioChannels;
    std::optional<QString> colorSpace;
    std::optional<QString> hdrFormat;
    std::optional<QString> gpsLocation; // as stored, usually ISO 6709
    std::optional<QString> software;
};
