#pragma once

#include "categorization/CategorizationSource.h"
#include "foundation/FlowRecords.h"
#include "media/VideoMetadata.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// One transcribed clip of a batch: its voice notes, its full transcript (empty
// when none was made) and its file. A clip's index is its position in the
// batch's list. What the batch has already read of the file rides along, so
// that nothing reads it again: the creation date taken when the clip was
// queued, and its duration and properties once the preview measured them.
struct VideoVoicenotes
{
    QList<VoicenoteData> voicenotes;
    QString transcription;
    QUrl url;
    std::optional<QDateTime> creationDate = std::nullopt;
    std::optional<VideoFacts> facts = std::nullopt;
};

// Folders the user chose by hand: clip index -> path components below the
// sorted folder. A manual choice wins over voice notes and over the agent.
using ManualSelections = QMap<int, QStringList>;
using ManualSelectionList = QList<QPair<int, QStringList>>;

// The clips whose voice notes go to the agent, ascending: those with voice
// notes and no manual choice. Answer k belongs to clip sentIndices[k].
QList<int> clipsForAgent(const QList<VideoVoicenotes> &videoVoicenotes, const ManualSelections &manualSelections);

// Puts the agent's answers back into clip order: one entry per clip among the
// first `videoCount`, from its manual choice (confidence 1), from the answer
// given for it when it was sent to the agent (`sentIndices`, in the order of
// the request), or from the unsorted subfolder when it has no voice notes
// (confidence 1). A clip that was sent but got no answer gets the unsorted
// subfolder with confidence 0; surplus answers are dropped. Only logs.
QList<VoicenoteCategorization> mergeCategorizationResults(const QList<VoicenoteCategorization> &apiResults,
                                                          const QList<int> &sentIndices, int videoCount,
                                                          const ManualSelections &manualSelections,
                                                          const QList<VideoVoicenotes> &videoVoicenotes,
                                                          const QString &unsortedSubfolder);

// Sorts the list ascending by clip index.
void sortManualSelectionsByIndex(ManualSelectionList &selections);
// The map's entries as pairs, ascending by index.
ManualSelectionList sortedManualSelections(const ManualSelections &manualSelections);
