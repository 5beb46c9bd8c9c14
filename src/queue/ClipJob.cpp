/*
 * Copies the settings a clip's work reads into a plain value. A field added to ClipSettings has to
 * be copied here too, or it keeps its default.
 */
#include "queue/ClipJob.h"

#include "foundation/Settings.h"

ClipSettings ClipSettings::of(const Settings &settings)
{
    ClipSettings s;
    s.transcriptionPolicy = settings.transcriptionPolicy();
    s.transcriptionLocaleIdentifier = settings.transcriptionLocaleIdentifier();
    s.topicsDiscussed = settings.topicsDiscussed();
    s.termsCommonlyUsed = settings.termsCommonlyUsed();
    s.tags = settings.tags();
    s.createTranscriptionFile = settings.createTranscriptionFile();
    s.transcriptionStaticResponse = settings.transcriptionStaticResponse();
    s.sortedFolder = settings.sortedFolder();
    return s;
}
