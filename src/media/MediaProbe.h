#pragma once

// Reads the raw facts of a media file with FFmpeg. Blocking: call it off the
// GUI thread. Never throws; what cannot be read stays empty in the facts.
#include "media/MediaFacts.h"

#include <QString>

namespace MediaProbe {

MediaFacts::Duration probeDuration(const QString &path);
MediaFacts::File probeFile(const QString &path);

// The common metadata key of a container's metadata key (QuickTime keys such
// as "com.apple.quicktime.make" and plain ones such as "make" alike, in any
// letter case), or nothing for keys without one.
std::optional<QString> commonKeyFor(const QString &containerKey);

} // namespace MediaProbe
