#pragma once

// The sentences of the completion and sorted-folder views: a localized text
// split at the first "{sorted-folder-name}" into a prefix, a link (the sorted
// folder's display name) and a suffix.

#include <QString>

class Settings;

struct LinkedSentence
{
    QString prefix;
    // Empty when the sentence has no placeholder (then it has no suffix either).
    QString link;
    QString suffix;
    bool hasLink = false;
};

namespace CompletionSentence {

inline constexpr const char *placeholder = "{sorted-folder-name}";

LinkedSentence split(const QString &sentence, const QString &linkText);
// "main.videos_sorted_message" or, with at least one error,
// "main.videos_sorted_with_errors_message", with its counts filled in.
LinkedSentence completion(qint64 videoCount, qint64 totalAttempted, qint64 errorCount, const Settings *settings);
// "main.your_videos_will_be_copied_and_organized_in_sorted_folder".
LinkedSentence sortedFolder(const Settings *settings);

} // namespace CompletionSentence
