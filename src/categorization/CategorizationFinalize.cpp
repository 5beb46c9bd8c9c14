/*
 * Settles names and folders in one forward pass in which a clip may take over what the clip before
 * it ended up with, so the list must be in batch order. Hand-picked folders are shielded by a set
 * of ids, built from batch indices.
 */
#include "categorization/CategorizationFinalize.h"

QList<CategorizationOperation> finalizeCategorizationOperations(const QList<CategorizationOperation> &operations,
                                                                NoVoicenotePolicyEnum noVoicenotePolicy,
                                                                const QString &unsortedSubfolder,
                                                                bool renameSortedFiles,
                                                                FilenameTemplateEnum filenameTemplate,
                                                                const QSet<QUuid> &manualChoices)
{
    QList<CategorizationOperation> out;
    out.reserve(operations.size());
    for (const CategorizationOperation &raw : operations) {
        CategorizationOperation op = raw;
        op.fileName = renameSortedFiles ? formattedName(filenameTemplate, raw.createDate, raw.fileName)
                                        : baseNameOf(raw.sourceURL);

        // Tested before the voice notes, so a clip without any keeps its hand-picked folder
        // instead of falling to the policy.
        if (manualChoices.contains(raw.id)) {
            op.folderConfidence = 1.0f;
        } else if (raw.voicenotes.isEmpty()) {
            if (noVoicenotePolicy == NoVoicenotePolicyEnum::CopyToUnsortedSubfolder) {
                op.relativePath = splitRelativePath(unsortedSubfolder);
                op.folderConfidence = 1.0f;
            } else if (!out.isEmpty()) {
                // Reads the finished list, not the input, so a folder carries through a run: after
                // a clip in A, two clips without voice notes both end up in A, the second by way
                // of the first.
                op.relativePath = out.last().relativePath;
                op.folderConfidence = out.last().folderConfidence;
            }
        }
        out.append(std::move(op));
    }
    return out;
}

QSet<QUuid> manualChoiceIds(const QList<CategorizationOperation> &operations, const ManualSelections &manualSelections)
{
    QSet<QUuid> ids;
    // Keys outside the list are skipped, since QList must not be indexed out of range: with three
    // operations, -1 and 3 add nothing.
    for (auto it = manualSelections.cbegin(); it != manualSelections.cend(); ++it)
        if (it.key() >= 0 && it.key() < operations.size())
            ids.insert(operations[it.key()].id);
    return ids;
}
