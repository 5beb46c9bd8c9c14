/*
 * Turns the queue manager's categorization state into the inputs of the review sheet. The mode,
 * the operations and the sorted folder are read once, when the inputs are made, so later changes
 * of the flow do not reach them. Control comes back through the dismiss action, the one path here
 * that changes the queue.
 */
#include "shell/ReviewSheetInputs.h"

#include "foundation/Settings.h"
#include "queue/VideoQueueManager.h"

#include <qcoro/qcorotask.h>

namespace ReviewSheetInputs {

bool isPresented(const std::optional<CategorizationFlowState> &state)
{
    return state.has_value();
}

bool hasContent(const Settings *settings)
{
    return settings && settings->sortedFolder().has_value();
}

SummaryViewMode mode(const std::optional<CategorizationFlowState> &state)
{
    if (!state)
        return SummaryViewMode::preview;
    switch (state->kind()) {
    case CategorizationFlowState::Case::review:
    case CategorizationFlowState::Case::applying:
    case CategorizationFlowState::Case::showingErrors:
        return SummaryViewMode::review;
    case CategorizationFlowState::Case::transcribing:
    case CategorizationFlowState::Case::preview:
    case CategorizationFlowState::Case::categorizing:
        return SummaryViewMode::preview;
    }
    return SummaryViewMode::preview;
}

QList<CategorizationOperation> initialOperations(const VideoQueueManager &queue)
{
    // A pending list that is present but empty still wins over the preview: presence decides, not
    // length.
    if (const auto pending = queue.pendingCategorizationOperations())
        return *pending;
    if (const auto preview = queue.pendingPreviewOperations())
        return *preview;
    return {};
}

void onDismiss(VideoQueueManager &queue)
{
    queue.dismissCategorizationFlow();
}

CategorizeVideosSummaryInputs make(VideoQueueManager &queue, Settings *settings)
{
    CategorizeVideosSummaryInputs inputs;
    inputs.queueManager = &queue;
    inputs.mode = mode(queue.categorizationFlowState());
    inputs.initialOperations = initialOperations(queue);
    // Without settings or a sorted folder the field keeps its default; the inputs are still made,
    // so hasContent() has to be asked separately.
    if (settings && settings->sortedFolder())
        inputs.sortedFolder = *settings->sortedFolder();
    inputs.settings = settings;
    // The primary button's hand-overs are the queue's own (the sheet's default).
    QPointer<VideoQueueManager> target(&queue);
    // The action may be called after the queue is gone; the guarded pointer is then null and the
    // call does nothing. Inside the lambda, onDismiss is the function above, not the field being
    // set.
    inputs.onDismiss = [target] {
        if (target)
            onDismiss(*target);
    };
    return inputs;
}

QString flowStateName(const std::optional<CategorizationFlowState> &state)
{
    if (!state)
        return QStringLiteral("none");
    switch (state->kind()) {
    case CategorizationFlowState::Case::transcribing:
        return QStringLiteral("transcribing");
    case CategorizationFlowState::Case::applying:
        return QStringLiteral("applying");
    case CategorizationFlowState::Case::showingErrors:
        return QStringLiteral("showingErrors");
    case CategorizationFlowState::Case::preview:
        return QStringLiteral("preview");
    case CategorizationFlowState::Case::categorizing:
        return QStringLiteral("categorizing");
    case CategorizationFlowState::Case::review:
        return QStringLiteral("review");
    }
    // Reached only by a value outside the enumeration; a flow that is absent gives "none" instead.
    return QString();
}

} // namespace ReviewSheetInputs
