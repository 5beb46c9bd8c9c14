#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

// One track of a composition: a stretch of one source file's video or sound,
// taken from the source's start for `duration` seconds and placed at
// `insertAt` seconds on the composition's timeline.
struct CompositionTrack
{
    enum class MediaType { video, audio };

    int trackId = 0;
    MediaType mediaType = MediaType::audio;
    QString sourcePath;
    double insertAt = 0.0;
    double duration = 0.0;

    double end() const { return insertAt + duration; }
};

// Picture and sound tracks laid together; nothing is rendered until export.
struct AudioComposition
{
    QList<CompositionTrack> tracks;

    // The end of the last track.
    double duration() const;
};

// The volume of one sound track of a composition.
struct AudioMixInputParameters
{
    int trackId = 0;
    double volume = 1.0;
};

// The volumes of a composition's sound tracks; a track without parameters
// plays at 1.0.
struct AudioMix
{
    QList<AudioMixInputParameters> inputParameters;
};

struct CompositionResult
{
    std::optional<AudioComposition> composition;
    std::optional<AudioMix> audioMix;
};

// Lays the picture of a tutorial clip under its localized narration and
// background music, and renders such a composition into a temporary MPEG-4
// file (video copied as it is, sound mixed and encoded as AAC). No operation
// throws: failures are logged and give absent results.
class AudioProcessor
{
public:
    static constexpr double kNarrationVolume = 1.0;
    static constexpr double kMusicVolume = 0.3;
    static constexpr double kNarrationStart = 1.0;

    // The resource `baseName` + " - " + `locale` + ".wav" (bundleResourcePath),
    // or nothing when there is none.
    std::optional<QUrl> localizedAudioURL(const QString &baseName, const QString &locale) const;

    // The picture of `videoAsset` from zero (cut to `maximumLength` unless
    // `fullLength`), the whole narration from 1 s at volume 1.0 and the music
    // from zero at 0.3, cut to the video's length.
    QCoro::Task<CompositionResult> createComposition(QUrl videoAsset, QUrl narrationURL, QUrl musicURL,
                                                     double maximumLength, bool fullLength) const;

    // Renders `asset` into a new file in the temporary folder (a fresh UUID
    // and ".mp4") and returns its URL. The file is never removed here once
    // the export has succeeded.
    QCoro::Task<std::optional<QUrl>> exportComposition(AudioComposition asset, std::optional<AudioMix> audioMix) const;
};
