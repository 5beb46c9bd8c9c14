#pragma once

#include "categorization/CategorizationSource.h"
#include "foundation/FlowRecords.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// One transcribed clip of a batch: its voice notes, its full transcript (empty
// when none was made) and its file. A clip's index is its position in the
// batch's list.
struct VideoVoicenotes
{
    QList<VoicenoteData> voicenotes;
    QString transcription;
    QUrl url;
};

// Folders the user chose by hand: clip index -> path components below the
// sorted folder. A manual choice wins over voice notes and over the agent.
using ManualSelections = QMap<int, QStringList>;
using ManualSelectionList = QList<QPair<int, QStringList>>;

// Puts the agent's answers back into clip order: one entry per clip among the
// first `videoCount`, from its manual choice (confidence 1), from the unsorted
// subfolder when it has no voice notes (confidence 1), or from the next unused
// answer. When the answers run out, a clip that needed one gets the unsorted
// subfolder with confidence 0; surplus answers are dropped. Only logs.
QList<VoicenoteCategorization> mergeCategorizationResults(const QList<VoicenoteCategorization> &apiResults,
                                                          int videoCount, const ManualSelections &manualSelections,
                                                          const QList<VideoVoicenotes> &videoVoicenotes,
                                                          const QString &unsortedSubfolder);

// Sorts the list ascending by clip index.
void sortManualSelectionsByIndex(ManualSelectionList &selections);
// The map's entries as pairs, ascending by index.
ManualSelectionList sortedManualSelections(const ManualSelections &manualSelections);
