#pragma once

// The application's services for a test: the test's own instances where it
// gives them (TestServiceParts), fresh ones of this object otherwise, so that
// no test reaches a process-wide manager by accident. The fresh ones share one
// notification centre; the queue reads the settings manager's settings, the
// authentication manager a secret-store service of its own, the update manager
// has no updater and keeps its defaults in memory, the user is a QueuedPrompts
// and the windows are a RecordingWindows. The log is the process's (each test
// process has its own folders).
//
//     TestAppServices app({.settings = &manager, .queue = queue.get()});
//     MainWindowView view(dropZone, app.services());

#include "QueuedPrompts.h"
#include "fakes/RecordingWindows.h"

#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "categorization/SortedFileManager.h"
#include "categorization/ThumbnailCache.h"
#include "foundation/AppInfo.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/QAManager.h"
#include "foundation/SettingsManager.h"
#include "foundation/StatusBarManager.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "queue/IntakeNotice.h"
#include "queue/VideoQueueManager.h"
#include "shell/AppServices.h"
#include "shell/UpdateManager.h"
#include "update/Updater.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <memory>

struct TestServiceParts
{
    SettingsManager *settings = nullptr;
    LocalizationManager *localization = nullptr;
    VideoQueueManager *queue = nullptr;
    SortedFileManager *sortedFiles = nullptr;
    ThumbnailCache *thumbnails = nullptr;
    ProcessingStateManager *processing = nullptr;
    QuillmoorAuthManager *auth = nullptr;
    QuillmoorAPIClient *client = nullptr;
    UpdateManager *updates = nullptr;
    StatusBarManager *statusBar = nullptr;
    IntakeNotice *intakeNotice = nullptr;
    PlayVoicenoteAudioManager *audio = nullptr;
    QAManager *testers = nullptr;
    NotificationCenter *center = nullptr;
    AppWindows *windows = nullptr;
    UserPrompts *prompts = nullptr;
};

class TestAppServices
{
public:
    explicit TestAppServices(TestServiceParts parts = {})
    {
        NotificationCenter &center = given(parts.center, m_center);
        UserPrompts &prompts = parts.prompts ? *parts.prompts : static_cast<UserPrompts &>(made(m_prompts));
        AppWindows &windows = parts.windows ? *parts.windows : static_cast<AppWindows &>(made(m_windows));
        LocalizationManager &localization = parts.localization
            ? *parts.localization
            : made(m_localization, LocalizationManager::defaultLocalesRoot(), &center);
        SettingsManager &settings =
            parts.settings ? *parts.settings : made(m_settings, &localization, &center, &prompts);
        ProcessingStateManager &processing = parts.processing ? *parts.processing : made(m_processing, &center);
        SortedFileManager &sortedFiles = given(parts.sortedFiles, m_sortedFiles);
        if (!parts.queue) {
            VideoQueueCollaborators collaborators;
            collaborators.center = &center;
            collaborators.processingState = &processing;
            collaborators.fileManager = &sortedFiles;
            collaborators.currentSettings = [&settings] { return settings.currentSettings(); };
            m_queue = std::make_unique<VideoQueueManager>(collaborators);
        }
        QuillmoorAPIClient &client = given(parts.client, m_client);
        // A manager made over a client links the client to itself: a client
        // the test gave keeps its own manager.
        if (!parts.auth)
            m_auth = std::make_unique<QuillmoorAuthManager>(parts.client ? &made(m_authClient) : &client,
                                                            std::make_shared<KeychainService>(),
                                                            AppInfo::identifier() + QStringLiteral(".test-services-")
                                                                + QString::number(QCoreApplication::applicationPid()));
        if (!parts.updates) {
            UpdateManagerCollaborators collaborators;
            collaborators.makeUpdater = []() -> std::unique_ptr<Updater> { return nullptr; };
            collaborators.readDefault = [this](const QString &key) { return m_defaults.value(key); };
            collaborators.writeDefault = [this](const QString &key, const QVariant &value) {
                m_defaults.insert(key, value);
            };
            collaborators.relaunch = [](const RelaunchRequest &) { return false; };
            collaborators.quit = [] {};
            m_updates = std::make_unique<UpdateManager>(collaborators);
        }
        StatusBarManager &statusBar = parts.statusBar ? *parts.statusBar : made(m_statusBar, nullptr, &windows);
        m_services = std::make_unique<AppServices>(AppServices{
            .settings = settings,
            .localization = localization,
            .queue = parts.queue ? *parts.queue : *m_queue,
            .sortedFiles = sortedFiles,
            .thumbnails = given(parts.thumbnails, m_thumbnails),
            .processing = processing,
            .auth = parts.auth ? *parts.auth : *m_auth,
            .client = client,
            .updates = parts.updates ? *parts.updates : *m_updates,
            .statusBar = statusBar,
            .intakeNotice = given(parts.intakeNotice, m_intakeNotice),
            .audio = given(parts.audio, m_audio),
            .testers = parts.testers ? *parts.testers : made(m_testers, QSet<QString>()),
            .center = center,
            .windows = windows,
            .prompts = prompts,
            .logs = LogActor::shared(),
        });
    }

    AppServices &services() { return *m_services; }
    // The fresh user and window list (null when the test gave its own).
    QueuedPrompts *user() const { return m_prompts.get(); }
    RecordingWindows *windows() const { return m_windows.get(); }

private:
    template<typename T, typename... Args>
    static T &made(std::unique_ptr<T> &slot, Args &&...args)
    {
        slot = std::make_unique<T>(std::forward<Args>(args)...);
        return *slot;
    }
    template<typename T>
    static T &given(T *part, std::unique_ptr<T> &slot)
    {
        return part ? *part : made(slot);
    }

    // Destroyed in the reverse order: the managers before what they hold.
    QVariantMap m_defaults;
    std::unique_ptr<NotificationCenter> m_center;
    std::unique_ptr<QueuedPrompts> m_prompts;
    std::unique_ptr<RecordingWindows> m_windows;
    std::unique_ptr<LocalizationManager> m_localization;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<ProcessingStateManager> m_processing;
    std::unique_ptr<SortedFileManager> m_sortedFiles;
    std::unique_ptr<VideoQueueManager> m_queue;
    std::unique_ptr<QuillmoorAPIClient> m_client;
    std::unique_ptr<QuillmoorAPIClient> m_authClient;
    std::unique_ptr<QuillmoorAuthManager> m_auth;
    std::unique_ptr<UpdateManager> m_updates;
    std::unique_ptr<StatusBarManager> m_statusBar;
    std::unique_ptr<ThumbnailCache> m_thumbnails;
    std::unique_ptr<IntakeNotice> m_intakeNotice;
    std::unique_ptr<PlayVoicenoteAudioManager> m_audio;
    std::unique_ptr<QAManager> m_testers;
    std::unique_ptr<AppServices> m_services;
};
