#pragma once

// What the main window hands the review sheet of a batch: whether it is
// shown, whether it has content, its mode, its first operations and its
// dismiss action, all read from the queue manager.

#include "categorization/CategorizationOperation.h"
#include "foundation/FlowRecords.h"
#include "review/CategorizeVideosSummary.h"
#include "review/ReviewTypes.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <optional>

class Settings;
class VideoQueueManager;

namespace ReviewSheetInputs {

// Shown while the flow state has a value.
bool isPresented(const std::optional<CategorizationFlowState> &state);
// Content only with settings whose sorted folder holds a bookmark.
bool hasContent(const Settings *settings);
// review while the flow is in review, applying or showing errors; preview otherwise.
SummaryViewMode mode(const std::optional<CategorizationFlowState> &state);
// The pending categorization operations, else the preview operations, else none.
QList<CategorizationOperation> initialOperations(const VideoQueueManager &queue);
// Closing the sheet ends the flow.
void onDismiss(VideoQueueManager &queue);
// The sheet's inputs as the main window builds them when it presents the
// sheet: the shared managers, the mode and first operations of the moment,
// the settings with their sorted folder, and the dismissal above (the
// primary button hands its edits to the queue itself).
CategorizeVideosSummaryInputs make(VideoQueueManager &queue, Settings *settings);
// The name of the flow state for the placeholder ("transcribing", "review", …).
QString flowStateName(const std::optional<CategorizationFlowState> &state);

} // namespace ReviewSheetInputs
