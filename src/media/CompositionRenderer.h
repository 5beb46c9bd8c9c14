#pragma once

// The FFmpeg side of AudioProcessor: what a composition needs to know of its
// sources, and rendering a composition into a file.
#include "media/AudioProcessor.h"

#include <QString>

#include <optional>

namespace CompositionRenderer {

// The facts of a source that a composition needs.
struct SourceFacts
{
    double duration = 0.0;
    bool hasVideo = false;
    bool hasAudio = false;
};

// Throws PlatformError when the file cannot be read.
SourceFacts probeSource(const QString &path);

enum class ExportStatus { completed, failed, noSession };

struct ExportOutcome
{
    ExportStatus status = ExportStatus::failed;
    std::optional<QString> error;
};

// Creates `path` (never an existing file) and renders the composition into
// it; removes it again unless the export completed. Never throws.
ExportOutcome exportComposition(const AudioComposition &composition, const std::optional<AudioMix> &mix,
                                const QString &path);

} // namespace CompositionRenderer
