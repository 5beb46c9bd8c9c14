#pragma once

// The engine the windows drive, made once by the application at start and
// owned by it (in main): the per-video worker the queue's batches await
// clip by clip, the intake that turns drops, chosen folders and the
// organize notifications into clips for the queue, the quick-action
// listener, the categorization sources of the queue and the shared thumbnail
// cache. Views get pointers to these parts and never own one, so a window
// that closes mid-batch stops nothing and a second drop zone doubles nothing.
// Everything here lives on the GUI thread and is destroyed before the
// application object.

#include "queue/VideoProcessingWorker.h"

#include <QDateTime>
#include <QObject>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>

class NotificationCenter;
class QuickActionListener;
class QuillmoorAPIUtil;
class QuillmoorAPIUtilDebug;
class Settings;
class SettingsManager;
class SortedFileManager;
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
    // The start-up tidy of the sorted folder: the settings come from
    // worker.currentSettings when set, else from the settings manager (the
    // shared one when null), once it has them; temporary files changed before
    // `leftoverCutoff` go (this process's start when invalid).
    SettingsManager *settingsManager = nullptr;
    SortedFileManager *sortedFiles = nullptr;
    QDateTime leftoverCutoff;
};

class AppEngine : public QObject
{
    Q_OBJECT
public:
    explicit AppEngine(AppEngineOptions options = AppEngineOptions(), QObject *parent = nullptr);
    ~AppEngine() override;

    VideoQueueManager &queue() const { return *m_queue; }
    SettingsManager &settingsManager() const { return *m_settingsManager; }
    SortedFileManager &sortedFiles() const { return *m_sortedFiles; }
    VideoIntake &intake() const { return *m_intake; }
    VideoProcessingWorker &worker() const { return *m_worker; }
    QuickActionListener &quickActions() const { return *m_quickActions; }
    // Installed as ThumbnailCache::shared() while the engine lives.
    ThumbnailCache &thumbnails() const { return *m_thumbnails; }
    // Installed as the queue's sources while the engine lives.
    QuillmoorAPIUtil &categorizationSource() const { return *m_source; }
    QuillmoorAPIUtilDebug &categorizationDebugSource() const { return *m_debugSource; }

    // Once launch is done: listens for the quick action's wake-up and picks up
    // a selection it stored while the application was not running; removes
    // what copies of earlier runs left in the sorted folder (tidySortedFolder).
    void start();
    // Once per engine, as soon as settings are there: the temporary files that
    // earlier runs left anywhere below the sorted folder go (off the GUI
    // thread, within the manager's bounds). Emits sortedFolderTidied when done.
    void tidySortedFolder();

signals:
    void sortedFolderTidied();

private:
    QCoro::Task<void> runTidy(QByteArray bookmark);

    VideoQueueManager *m_queue;
    std::unique_ptr<QuillmoorAPIUtil> m_source;
    std::unique_ptr<QuillmoorAPIUtilDebug> m_debugSource;
    ThumbnailCache *m_thumbnails;
    VideoIntake *m_intake;
    VideoProcessingWorker *m_worker;
    QuickActionListener *m_quickActions;
    NotificationCenter *m_center;
    SettingsManager *m_settingsManager;
    SortedFileManager *m_sortedFiles;
    std::function<Settings *()> m_currentSettings;
    QDateTime m_leftoverCutoff;
    bool m_tidyStarted = false;
};
