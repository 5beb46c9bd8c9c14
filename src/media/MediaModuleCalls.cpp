// The program's side of the media functions the module holds
// (mediamodule/MediaModule.h): each opens the module at its first use and
// calls the module's definition. A module that cannot be opened fails the
// call as the function fails otherwise.
#include "media/AudioExtraction.h"
#include "media/CompositionRenderer.h"
#include "media/FrameDecoder.h"
#include "media/MediaProbe.h"
#include "mediamodule/MediaModule.h"
#include "mediamodule/MediaModuleLoader.h"

#include "foundation/Errors.h"

namespace MediaProbe {

MediaFacts::Probe probe(const QString &path, Analysis analysis)
{
    try {
        return mediaModule().probe(path, analysis);
    } catch (const PlatformError &error) {
        // Never throws: the file's facts cannot be read.
        MediaFacts::Probe facts;
        facts.duration.loadError = error.errorDescription();
        return facts;
    }
}

MediaFacts::Duration probeDuration(const QString &path)
{
    return probe(path).duration;
}

MediaFacts::File probeFile(const QString &path)
{
    return probe(path).file;
}

std::optional<QString> commonKeyFor(const QString &containerKey)
{
    return mediaModule().commonKeyFor(containerKey);
}

} // namespace MediaProbe

namespace VideoFrameGrabber {

std::unique_ptr<FrameDecoder> openFrameDecoder(const QString &path, QSize bounds, std::chrono::milliseconds timeLimit,
                                               int decoderThreads)
{
    return mediaModule().openFrameDecoder(path, bounds, timeLimit, decoderThreads);
}

} // namespace VideoFrameGrabber

AudioPCMBuffer extractAudioSamples(const QString &path, const AudioReadLog &log)
{
    const MediaModule *module = nullptr;
    try {
        module = &mediaModule();
    } catch (const PlatformError &error) {
        throw AudioLoaderError(AudioLoaderError::Kind::readFailed, error.errorDescription());
    }
    return module->extractAudioSamples(path, log);
}

namespace CompositionRenderer {

SourceFacts probeSource(const QString &path)
{
    return mediaModule().probeSource(path);
}

ExportOutcome exportComposition(const AudioComposition &composition, const std::optional<AudioMix> &mix,
                                const QString &path)
{
    try {
        return mediaModule().exportComposition(composition, mix, path);
    } catch (const PlatformError &error) {
        return {ExportStatus::failed, error.errorDescription()};
    }
}

} // namespace CompositionRenderer
