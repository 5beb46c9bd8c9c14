// The tests' (and benchmarks') access to the video queue's own writers: a
// test puts the queue straight into a batch, preview or review state instead
// of running a batch to get there. The application never calls these.
#pragma once

#include "queue/VideoQueueManager.h"

#include <optional>

// Each method passes its arguments unchanged to the queue's setter of the same name, so a value
// takes the same way in as one the queue sets itself, with whatever that setter does besides
// storing it. The struct holds no state and checks nothing: a test that needs several values to
// agree, such as a video index below the total count, has to set each of them itself.
struct VideoQueueManagerTestAccess
{
    using Operations = std::optional<QList<CategorizationOperation>>;

    static void setQueueState(VideoQueueManager &queue, const VideoQueueState &state) { queue.setQueueState(state); }
    static void setCategorizationFlowState(VideoQueueManager &queue,
                                           const std::optional<CategorizationFlowState> &state)
    {
        queue.setCategorizationFlowState(state);
    }

    static void setProcessingVoicenotes(VideoQueueManager &queue, const QList<VideoVoicenotes> &videos)
    {
        queue.setProcessingVoicenotes(videos);
    }
    static void setProcessingProgress(VideoQueueManager &queue, double progress)
    {
        queue.setProcessingProgress(progress);
    }
    static void setTotalVideoCount(VideoQueueManager &queue, qint64 count) { queue.setTotalVideoCount(count); }
    static void setCurrentVideoIndex(VideoQueueManager &queue, qint64 index) { queue.setCurrentVideoIndex(index); }
    static void setApplyCategorizationErrors(VideoQueueManager &queue, const QStringList &errors)
    {
        queue.setApplyCategorizationErrors(errors);
    }
    // For the three operation setters std::nullopt and an empty list are different values, and
    // both reach the queue as given: no operations set at all, or a set with nothing in it.
    static void setPendingPreviewOperations(VideoQueueManager &queue, const Operations &operations)
    {
        queue.setPendingPreviewOperations(operations);
    }
    static void setPreviewFolderSelections(VideoQueueManager &queue, const ManualSelections &selections)
    {
        queue.setPreviewFolderSelections(selections);
    }
    static void setPendingCategorizationOperations(VideoQueueManager &queue, const Operations &operations)
    {
        queue.setPendingCategorizationOperations(operations);
    }
    static void setOriginalCategorizationOperations(VideoQueueManager &queue, const Operations &operations)
    {
        queue.setOriginalCategorizationOperations(operations);
    }
};
