/*
 * Divides a batch between the agent and fixed rules, then joins the answers to their clips again
 * by position. The index list chosen before the request is what ties an answer to its clip, so the
 * same list in the same order has to come back for the merge. The merge yields one entry per clip
 * within the clamped count, however many answers arrived. A mismatch is logged, not raised.
 */
#include "categorization/CategorizationMerge.h"

#include "categorization/CategorizationOperation.h"
#include "foundation/LogActor.h"
#include "media/VideoMetadata.h"

#include <QHash>

#include <algorithm>

namespace {

const QString kTrail = QStringLiteral("[PREVIEW-DEBUG] ");
const QString kTag = QStringLiteral("[mergeCategorizationResults] Video ");

void debug(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::debug);
}

QString slashJoined(const QStringList &components)
{
    return components.join(QLatin1Char('/'));
}

// Builds an entry the agent did not supply; the first member stays value-initialized.
VoicenoteCategorization ruleAnswer(const QString &folder, float confidence, const QString &name)
{
    return VoicenoteCategorization{{}, folder, confidence, name};
}

} // namespace

void sortManualSelectionsByIndex(ManualSelectionList &selections)
{
    // Compares the index alone, and std::sort is not stable, so pairs that share an index may end
    // up in either order.
    std::sort(selections.begin(), selections.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

ManualSelectionList sortedManualSelections(const ManualSelections &manualSelections)
{
    ManualSelectionList list;
    // QMap iterates by ascending key, so the list holds each index once.
    for (auto it = manualSelections.cbegin(); it != manualSelections.cend(); ++it)
        list.append({it.key(), it.value()});
    sortManualSelectionsByIndex(list);
    return list;
}

QList<int> clipsForAgent(const QList<VideoVoicenotes> &videoVoicenotes, const ManualSelections &manualSelections)
{
    QList<int> indices;
    // With four clips, clip 1 placed by hand and clip 2 without voice notes, the result is 0 and
    // 3: the second answer then belongs to clip 3.
    for (int i = 0; i < int(videoVoicenotes.size()); ++i) {
        if (!manualSelections.contains(i) && !videoVoicenotes[i].voicenotes.isEmpty())
            indices.append(i);
    }
    return indices;
}

QList<VoicenoteCategorization> mergeCategorizationResults(const QList<VoicenoteCategorization> &apiResults,
                                                          const QList<int> &sentIndices, int videoCount,
                                                          const ManualSelections &manualSelections,
                                                          const QList<VideoVoicenotes> &videoVoicenotes,
                                                          const QString &unsortedSubfolder)
{
    debug(kTrail + QStringLiteral("=== mergeCategorizationResults START ==="));
    debug(kTrail + QStringLiteral("Input: apiResults.count=") + QString::number(apiResults.size())
          + QStringLiteral(", videoCount=") + QString::number(videoCount) + QStringLiteral(", manualSelections.count=")
          + QString::number(manualSelections.size()) + QStringLiteral(", unsortedSubfolder='") + unsortedSubfolder
          + QLatin1Char('\''));
    debug(kTrail + QStringLiteral("Manual selections by index:"));
    for (const auto &[index, path] : sortedManualSelections(manualSelections))
        debug(kTrail + QStringLiteral("  index ") + QString::number(index) + QStringLiteral(" -> ")
              + slashJoined(path));
    debug(kTrail + QStringLiteral("Video voicenotes (files):"));
    // Walks the whole list, not just the clips within videoCount, so the trace can show more clips
    // than the merge returns.
    for (qsizetype i = 0; i < videoVoicenotes.size(); ++i)
        debug(kTrail + QStringLiteral("  [") + QString::number(i) + QStringLiteral("] ")
              + videoVoicenotes[i].url.fileName() + QStringLiteral(" hasVoicenotes=")
              + (videoVoicenotes[i].voicenotes.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
    debug(kTrail + QStringLiteral("API results:"));
    for (qsizetype k = 0; k < apiResults.size(); ++k)
        debug(kTrail + QStringLiteral("  API[") + QString::number(k) + QStringLiteral("] folder=")
              + apiResults[k].folder + QStringLiteral(", name=") + apiResults[k].proposedName);

    // Never more clips than the batch holds.
    const int count = std::clamp(videoCount, 0, int(videoVoicenotes.size()));
    // Position of each sent clip in the request, which is where its answer is.
    QHash<int, qsizetype> answerOf;
    // Turns the list around: 0 and 3 become 0 -> 0 and 3 -> 1. Should an index occur twice, the
    // later position replaces the earlier one, whose answer then stays unconsumed.
    for (qsizetype k = 0; k < sentIndices.size(); ++k)
        answerOf.insert(sentIndices[k], k);

    QList<VoicenoteCategorization> merged;
    merged.reserve(count);
    // Counts the answers placed so far; it serves the closing check and is the number logged when
    // an answer is missing.
    qsizetype consumed = 0;
    for (int i = 0; i < count; ++i) {
        const VideoVoicenotes &video = videoVoicenotes[i];
        const QString name = baseNameOf(video.url);
        const QString index = QString::number(i);
        const auto sent = answerOf.constFind(i);
        // Comes first so that a manual choice also wins for a clip that was sent; its answer then
        // goes unused and counts as surplus below.
        if (const auto manual = manualSelections.constFind(i); manual != manualSelections.cend()) {
            const QString folder = slashJoined(*manual);
            merged.append(ruleAnswer(folder, 1.0f, name));
            debug(kTag + index + QStringLiteral(": Manual selection -> ") + folder);
        } else if (sent == answerOf.cend()) {
            // Decided by the clip's absence from the request; the voice notes are not looked at
            // again here.
            merged.append(ruleAnswer(unsortedSubfolder, 1.0f, name));
            debug(kTag + index + QStringLiteral(": No voicenotes -> ") + unsortedSubfolder);
        } else if (*sent < apiResults.size()) {
            // Taken over whole, with the agent's own name and confidence, while the other branches
            // use the source's base name.
            merged.append(apiResults[*sent]);
            debug(kTag + index + QStringLiteral(": AI result -> ") + apiResults[*sent].folder);
            ++consumed;
        } else {
            // Reached when the answers stop short: with clips 0, 3 and 5 sent and two answers
            // received, clip 5 has position 2, past the end. Confidence 0 sets this fallback apart
            // from a clip that was never sent, which gets the same folder with 1.
            globalLog().logMessage(kTag + index
                                       + QStringLiteral(": API returned fewer results than expected (expected index ")
                                       + QString::number(consumed) + QLatin1Char(')'),
                                   LogSeverity::error);
            merged.append(ruleAnswer(unsortedSubfolder, 0.0f, name));
        }
    }
    // Each position is used at most once, so a difference means surplus answers: five answers for
    // three sent clips leave 5 against 3. Too few answers do not show here, as all of them were
    // consumed.
    if (consumed != apiResults.size())
        globalLog().logMessage(QStringLiteral("[mergeCategorizationResults] API returned ")
                                   + QString::number(apiResults.size()) + QStringLiteral(" results but only ")
                                   + QString::number(consumed) + QStringLiteral(" were consumed"),
                               LogSeverity::warn);

    debug(kTrail + QStringLiteral("=== mergeCategorizationResults RESULT ==="));
    for (qsizetype i = 0; i < merged.size(); ++i)
        debug(kTrail + QStringLiteral("  merged[") + QString::number(i) + QStringLiteral("] folder=") + merged[i].folder
              + QStringLiteral(", name=") + merged[i].proposedName + QStringLiteral(", conf=")
              + VideoMetadataLogic::numberText(merged[i].folderConfidence));
    return merged;
}
