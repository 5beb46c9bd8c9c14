/*
 * Builds the parts that turn incoming videos into queued work, connects them to one queue, and
 * takes back its shared registrations when destroyed. start begins listening for the quick action,
 * picks up a stored selection and begins the tidy. tidySortedFolder can be entered directly or
 * through the settings manager's signal; m_tidyStarted lets it get through once, and runTidy then
 * awaits the removal and reports the end.
 */
#include "queue/AppEngine.h"

#include "backend/QuillmoorAPIUtil.h"
#include "categorization/SortedFileManager.h"
#include "categorization/ThumbnailCache.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "queue/QuickActionIntake.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

AppEngine::AppEngine(AppEngineOptions options, QObject *parent)
    : QObject(parent)
    , m_queue(options.queue ? options.queue : &VideoQueueManager::shared())
    , m_source(std::make_unique<QuillmoorAPIUtil>())
    , m_debugSource(std::make_unique<QuillmoorAPIUtilDebug>())
    , m_thumbnails(new ThumbnailCache(this))
    , m_intake(new VideoIntake(m_queue, options.center, this))
    , m_center(options.center)
    , m_settingsManager(options.settingsManager ? options.settingsManager : &SettingsManager::shared())
    , m_sortedFiles(options.sortedFiles ? options.sortedFiles : &SortedFileManager::shared())
    , m_currentSettings(options.worker.currentSettings)
    , m_leftoverCutoff(options.leftoverCutoff)
{
    // Moves the collaborators out of the options; m_currentSettings was copied from them earlier,
    // in the initializer list. The centre and queue set next replace whatever the caller put
    // there.
    VideoProcessingWorkerCollaborators worker = std::move(options.worker);
    worker.center = options.center;
    worker.queue = m_queue;
    m_worker = new VideoProcessingWorker(std::move(worker), this);
    m_quickActions = new QuickActionListener(options.center, this);
    m_queue->setCategorizationSources(m_source.get(), m_debugSource.get());
    ThumbnailCache::setShared(m_thumbnails);
}

AppEngine::~AppEngine()
{
    // The sources are freed right after this body, so the queue must not keep pointing at them.
    // The comparison leaves alone the sources that another engine may have installed since.
    if (m_queue->categorizationSource() == m_source.get())
        m_queue->setCategorizationSources(nullptr, nullptr);
    if (&ThumbnailCache::shared() == m_thumbnails)
        ThumbnailCache::setShared(nullptr);
    // Loads still running end now, while the application object is alive.
    m_thumbnails->clear();
}

void AppEngine::start()
{
    // A failure to listen is only logged; the pick-up and the tidy below still run.
    if (!m_quickActions->listen())
        globalLog().logMessage(
            QStringLiteral("No session bus: the file managers' quick action cannot wake the application"),
            LogSeverity::warn);
    fireAndForget(QuickAction::processFilesAndFolders(m_center), QStringLiteral("quick-action pick-up at launch"));
    tidySortedFolder();
}

void AppEngine::tidySortedFolder()
{
    if (m_tidyStarted)
        return;
    Settings *settings = m_currentSettings ? m_currentSettings() : m_settingsManager->currentSettings();
    // A caller's own currentSettings function is taken at its word: null from it means no
    // bookmark, not a wait for the manager. While waiting, the unique connection keeps repeated
    // calls from adding up.
    if (!settings && !m_currentSettings) {
        // The store is still loading: once it is there.
        connect(m_settingsManager, &SettingsManager::currentSettingsChanged, this, &AppEngine::tidySortedFolder,
                Qt::UniqueConnection);
        return;
    }
    disconnect(m_settingsManager, &SettingsManager::currentSettingsChanged, this, &AppEngine::tidySortedFolder);
    // Set before the bookmark is looked at, so an engine that found no sorted folder does not tidy
    // one chosen later.
    m_tidyStarted = true;
    const std::optional<QByteArray> bookmark = settings ? settings->sortedFolder() : std::nullopt;
    if (!bookmark) {
        emit sortedFolderTidied();
        return;
    }
    fireAndForget(runTidy(*bookmark), QStringLiteral("start-up tidy of the sorted folder"));
}

QCoro::Task<void> AppEngine::runTidy(QByteArray bookmark)
{
    // The engine may be destroyed during the await, so nothing of it is used afterwards without
    // this check.
    QPointer<AppEngine> self(this);
    co_await m_sortedFiles->removeAllLeftoverTemporaryFiles(bookmark, m_leftoverCutoff);
    if (self)
        emit self->sortedFolderTidied();
}
