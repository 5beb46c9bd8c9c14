#pragma once

// The raw facts a media file yields, before any naming or formatting. The
// prober (MediaProbe.h) fills them from a file; the metadata logic
// (VideoMetadata.h) turns them into a VideoFileMetadata. Every optional is
// empty when that fact could not be loaded.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace MediaFacts {

// Keys of the format extensions that carry the colour description, and the
// values they take (e.g. "ITU_R_709_2", "ITU_R_2020", "P3_D65",
// "ITU_R_2100_HLG", "SMPTE_ST_2084_PQ").
inline constexpr const char *kColorPrimariesKey = "CVImageBufferColorPrimaries";
inline constexpr const char *kTransferFunctionKey = "CVImageBufferTransferFunction";

// Common metadata keys the metadata logic understands.
inline constexpr const char *kCommonKeyCreator = "creator";
inline constexpr const char *kCommonKeyAuthor = "author";
inline constexpr const char *kCommonKeyMake = "make";
inline constexpr const char *kCommonKeyModel = "model";
inline constexpr const char *kCommonKeySoftware = "software";
inline constexpr const char *kCommonKeyLocation = "location";

struct Duration
{
    // The error text when the duration could not be loaded.
    std::optional<QString> loadError;
    // Seconds; NaN when the file states no duration.
    double seconds = 0;
};

struct MetadataItem
{
    std::optional<QString> commonKey;
    QVariant value; // invalid when the item has no value
};

struct Size
{
    double width = 0;
    double height = 0;
};

// An affine transform [a b; c d] with translation (tx, ty), applied to a size
// as (a·w + c·h, b·w + d·h).
struct AffineTransform
{
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
};

struct AudioStreamDescription
{
    double sampleRate = 0;
    std::uint32_t channelsPerFrame = 0;
};

struct FormatDescription
{
    std::uint32_t mediaSubtype = 0; // four-character code
    std::optional<QVariantMap> extensions;
    std::optional<AudioStreamDescription> audioStream;
};

enum class TrackType { video, audio, other };

struct Track
{
    TrackType type = TrackType::other;
    std::optional<float> nominalFrameRate;
    std::optional<float> estimatedDataRate; // bytes per second
    std::optional<Size> naturalSize;
    std::optional<AffineTransform> preferredTransform;
    std::optional<QList<FormatDescription>> formatDescriptions;
};

struct File
{
    std::optional<std::uint64_t> fileSize; // bytes
    std::optional<QList<MetadataItem>> metadata;
    std::optional<QList<Track>> tracks;
};

// Everything one opening of a file yields.
struct Probe
{
    Duration duration;
    File file;
    // The headers lacked a fact, so the first frames of the streams were
    // decoded to find it.
    bool decodedFrames = false;
};

} // namespace MediaFacts
