/*
 * Plans a timeline of picture, narration and music, and has it rendered to a temporary MP4.
 * createComposition probes the three sources and places their tracks, and exportComposition passes
 * such a plan to CompositionRenderer. Both work through runInBackground, log a failure and return
 * an empty result instead of throwing. Track ids tie each volume in the AudioMix to its track.
 */
#include "media/AudioProcessor.h"

#include "media/CompositionRenderer.h"

#include "foundation/Async.h"
#include "foundation/BundleResources.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"

#include <QDir>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <algorithm>

using namespace CompositionRenderer;

// Tracks overlap, so the latest end counts, not the sum: a picture from 0 to 20 s and a 22 s
// narration starting at 1 s give 23 s. Without tracks the result is 0.
double AudioComposition::duration() const
{
    double end = 0.0;
    for (const CompositionTrack &track : tracks)
        end = std::max(end, track.end());
    return end;
}

std::optional<QUrl> AudioProcessor::localizedAudioURL(const QString &baseName, const QString &locale) const
{
    // "Intro" with the locale "de" looks for "Intro - de.wav".
    const QString path = bundleResourcePath(baseName + QStringLiteral(" - ") + locale, QStringLiteral("wav"));
    if (path.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QCoro::Task<CompositionResult> AudioProcessor::createComposition(QUrl videoAsset, QUrl narrationURL, QUrl musicURL,
                                                                 double maximumLength, bool fullLength) const
{
    auto work = [videoAsset, narrationURL, musicURL, maximumLength, fullLength]() -> CompositionResult {
        AudioComposition composition;
        AudioMix mix;
        int nextTrackId = 1;

        const QString videoPath = videoAsset.toLocalFile();
        const SourceFacts videoFacts = probeSource(videoPath);
        double videoLength = videoFacts.duration;
        // With a maximum of 30 s, a 40 s video is cut to 30 s and a 20 s one stays whole. The
        // result also limits the music below.
        if (!fullLength && maximumLength < videoLength)
            videoLength = maximumLength;
        // An id is used up only when a track is added, so without a picture the narration gets id
        // 1.
        if (videoFacts.hasVideo)
            composition.tracks << CompositionTrack{nextTrackId++, CompositionTrack::MediaType::video, videoPath, 0.0,
                                                   videoLength};

        const QString narrationPath = narrationURL.toLocalFile();
        const QString musicPath = musicURL.toLocalFile();
        const SourceFacts narration = probeSource(narrationPath);
        const SourceFacts music = probeSource(musicPath);

        // The narration is not cut to the picture, so a long one can make the composition outlast
        // the video.
        if (narration.hasAudio) {
            const int id = nextTrackId++;
            composition.tracks << CompositionTrack{id, CompositionTrack::MediaType::audio, narrationPath,
                                                   AudioProcessor::kNarrationStart, narration.duration};
            mix.inputParameters << AudioMixInputParameters{id, AudioProcessor::kNarrationVolume};
        }
        if (music.hasAudio) {
            // Music is shortened but not repeated: under a 30 s video, 60 s of music stops at 30 s
            // and 20 s of music ends at 20 s.
            const double musicLength = videoLength < music.duration ? videoLength : music.duration;
            const int id = nextTrackId++;
            composition.tracks << CompositionTrack{id, CompositionTrack::MediaType::audio, musicPath, 0.0, musicLength};
            mix.inputParameters << AudioMixInputParameters{id, AudioProcessor::kMusicVolume};
        }
        return CompositionResult{composition, mix};
    };
    try {
        auto building = runInBackground(std::move(work));
        co_return co_await building;
    } catch (const std::exception &e) {
        globalLog().logMessage(QStringList{describeError(e), QStringLiteral("Failed to create composition")},
                               LogSeverity::error);
    }
    // Both optionals are empty here, which differs from the present but trackless composition that
    // results when no source has a usable stream.
    co_return CompositionResult{};
}

QCoro::Task<std::optional<QUrl>> AudioProcessor::exportComposition(AudioComposition asset,
                                                                   std::optional<AudioMix> audioMix) const
{
    const QString path =
        QDir(QDir::tempPath())
            .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4"));
    // The namespace has to be spelled out: inside this class the bare name means this method, in
    // spite of the using directive.
    auto work = [asset, audioMix, path]() { return CompositionRenderer::exportComposition(asset, audioMix, path); };
    ExportOutcome outcome;
    try {
        auto exporting = runInBackground(std::move(work));
        outcome = co_await exporting;
    } catch (const std::exception &e) {
        // An exception becomes a failed outcome, so the switch below reports it like a failure the
        // renderer returned.
        outcome = {ExportStatus::failed, describeError(e)};
    }
    switch (outcome.status) {
    case ExportStatus::completed:
        co_return QUrl::fromLocalFile(path);
    case ExportStatus::noSession:
        globalLog().logMessage(QStringLiteral("Failed to create export session"), LogSeverity::error);
        break;
    case ExportStatus::failed:
        globalLog().logMessage(QStringLiteral("Export failed: ")
                                   + outcome.error.value_or(QStringLiteral("Unknown error")),
                               LogSeverity::error);
        break;
    }
    co_return std::nullopt;
}
