#pragma once

#include "categorization/CategorizationMerge.h"
#include "categorization/CategorizationOperation.h"
#include "foundation/SettingEnums.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

// The final names and fallback folders of raw operations, from the file
// settings. Returns a list of the same length and order; only fileName,
// relativePath and folderConfidence change (ids stay, so edits keyed by id
// still find their operation). Pure: no log, no file access.
//
// - fileName: the template applied to createDate and the current fileName
//   when renaming, else the source's base name. Finalize the unfinalized list
//   each time: a finalized name would get a second date.
// - An operation whose id is in `manualChoices` keeps the folder the user
//   picked, with confidence 1.
// - Otherwise an operation with voice notes keeps its folder; one without
//   gets the unsorted subfolder (split at "/") with confidence 1 under
//   CopyToUnsortedSubfolder, or the folder and confidence the operation
//   before it ended up with under ReusePrecedingCategorization (the first
//   keeps its own).
QList<CategorizationOperation> finalizeCategorizationOperations(const QList<CategorizationOperation> &operations,
                                                                NoVoicenotePolicyEnum noVoicenotePolicy,
                                                                const QString &unsortedSubfolder,
                                                                bool renameSortedFiles,
                                                                FilenameTemplateEnum filenameTemplate,
                                                                const QSet<QUuid> &manualChoices = {});

// The ids of the operations at the indices the user placed by hand
// (`operations` in batch order, as preparation returns them).
QSet<QUuid> manualChoiceIds(const QList<CategorizationOperation> &operations, const ManualSelections &manualSelections);
