/*
 * Fetches localized sentences and cuts them around the folder-name placeholder, so that part can
 * be shown as a link. completion and sortedFolder choose the text and the link's wording; split
 * does the cutting for both.
 */
#include "queue/CompletionSentence.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"

namespace CompletionSentence {

LinkedSentence split(const QString &sentence, const QString &linkText)
{
    LinkedSentence result;
    const QString mark = QString::fromLatin1(placeholder);
    const qsizetype at = sentence.indexOf(mark);
    if (at < 0) {
        result.prefix = sentence;
        return result;
    }
    // "Saved to {sorted-folder-name}." with the link text "Clips" gives "Saved to ", "Clips" and
    // ".". A second placeholder would stay in the suffix as plain text.
    result.prefix = sentence.left(at);
    result.link = linkText;
    result.suffix = sentence.mid(at + mark.size());
    result.hasLink = true;
    return result;
}

LinkedSentence completion(qint64 videoCount, qint64 totalAttempted, qint64 errorCount, const Settings *settings)
{
    // The folder placeholder is not among the values filled in here, so split can still find it.
    const QString text = localizedString(errorCount < 1 ? QStringLiteral("main.videos_sorted_message")
                                                        : QStringLiteral("main.videos_sorted_with_errors_message"),
                                         {{QStringLiteral("{processed-video-count}"), QString::number(videoCount)},
                                          {QStringLiteral("{total-attempted}"), QString::number(totalAttempted)},
                                          {QStringLiteral("{error-count}"), QString::number(errorCount)}});
    return split(text, settings ? settings->sortedFolderDisplayName() : QStringLiteral("output folder"));
}

LinkedSentence sortedFolder(const Settings *settings)
{
    const QString text =
        localizedString(QStringLiteral("main.your_videos_will_be_copied_and_organized_in_sorted_folder"));
    return split(text, settings ? settings->sortedFolderDisplayName() : QStringLiteral("Unknown folder"));
}

} // namespace CompletionSentence
