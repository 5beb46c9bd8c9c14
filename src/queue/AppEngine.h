#pragma once

// The engine the windows drive, made once by the application at start and
// owned by it (in main): the per-video worker that answers
// "processQueuedVideo", the intake that turns drops, chosen folders and the
// organize notifications into clips for the queue, the quick-action
// listener, the categorization sources of the queue and the shared thumbnail
// cache. Views get pointers to these parts and never own one, so a window
// that closes mid-batch stops nothing and a second drop zone doubles nothing.
// Everything here lives on the GUI thread and is destroyed before the
// application object.

#include "queue/VideoProcessingWorker.h"

#include <QObject>

#include <memory>

class NotificationCenter;
class QuickActionListener;
class QuillmoorAPIUtil;
class QuillmoorAPIUtilDebug;
class ThumbnailCache;
class VideoIntake;
class VideoQueueManager;

struct AppEngineOptions
{
    // The default centre and the shared queue when null.
    NotificationCenter *center = nullptr;
    VideoQueueManager *queue = nullptr;
    // What the worker uses besides the centre and the queue above.
    VideoProcessingWorkerCollaborators worker;
};

class AppEngine : public QObject
{
    Q_OBJECT
public:
    explicit AppEngine(AppEngineOptions options = AppEngineOptions(), QObject *parent = nullptr);
    ~AppEngine() override;

    VideoQueueManager &queue() const { return *m_queue; }
    VideoIntake &intake() const { return *m_intake; }
    VideoProcessingWorker &worker() const { return *m_worker; }
    QuickActionListener &quickActions() const { return *m_quickActions; }
    // Installed as ThumbnailCache::shared() while the engine lives.
    ThumbnailCache &thumbnails() const { return *m_thumbnails; }
    // Installed as the queue's sources while the engine lives.
    QuillmoorAPIUtil &categorizationSource() const { return *m_source; }
    QuillmoorAPIUtilDebug &categorizationDebugSource() const { return *m_debugSource; }

    // Once launch is done: listens for the quick action's wake-up and picks up
    // a selection it stored while the application was not running.
    void start();

private:
    VideoQueueManager *m_queue;
    std::unique_ptr<QuillmoorAPIUtil> m_source;
    std::unique_ptr<QuillmoorAPIUtilDebug> m_debugSource;
    ThumbnailCache *m_thumbnails;
    VideoIntake *m_intake;
    VideoProcessingWorker *m_worker;
    QuickActionListener *m_quickActions;
    NotificationCenter *m_center;
};
