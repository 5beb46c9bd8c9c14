#pragma once

// What the idle rule reads of the video queue: whether a batch is being
// processed and whether videos wait for the next one. The video queue manager
// implements it and registers its shared instance here when it is created.
class VideoQueueStatus
{
public:
    virtual ~VideoQueueStatus() = default;
    virtual bool isProcessingBatch() const = 0;
    virtual bool hasPendingVideos() const = 0;

    // The registered queue, or nullptr while there is none (an empty, idle queue).
    static const VideoQueueStatus *shared();
    static void setShared(const VideoQueueStatus *status);
};
