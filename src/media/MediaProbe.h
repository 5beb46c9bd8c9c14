#pragma once

// Reads the raw facts of a media file with FFmpeg. Blocking: call it off the
// GUI thread. Never throws; what cannot be read stays empty in the facts.
#include "media/MediaFacts.h"

#include <QString>

namespace MediaProbe {

enum class Analysis {
    // The container's headers, and the first frames decoded only when the
    // headers lack one of the facts (as many files do for their colours).
    whenHeadersIncomplete,
    // The first frames decoded whatever the headers say.
    always,
};

// The duration and the file facts from one opening of the file.
MediaFacts::Probe probe(const QString &path, Analysis analysis = Analysis::whenHeadersIncomplete);
MediaFacts::Duration probeDuration(const QString &path);
MediaFacts::File probeFile(const QString &path);

// The common metadata key of a container's metadata key (QuickTime keys such
// as "com.apple.quicktime.make" and plain ones such as "make" alike, in any
// letter case), or nothing for keys without one.
std::optional<QString> commonKeyFor(const QString &containerKey);

} // namespace MediaProbe
