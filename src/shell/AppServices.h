#pragma once

// The application's long-lived services, gathered once where the application
// starts (applicationServices) and handed by reference to the windows, which
// hand each view the few it needs. Views hold these and never own one; tests
// build one over instances of their own.

class AppEngine;
class AppWindows;
class IntakeNotice;
class LocalizationManager;
class LogActor;
class NotificationCenter;
class PlayVoicenoteAudioManager;
class QuillmoorApp;
class ProcessingStateManager;
class QAManager;
class QuillmoorAPIClient;
class QuillmoorAuthManager;
class SettingsManager;
class SortedFileManager;
class StatusBarManager;
class ThumbnailCache;
class UpdateManager;
class UserPrompts;
class VideoQueueManager;

struct AppServices
{
    SettingsManager &settings;
    LocalizationManager &localization;
    VideoQueueManager &queue;
    SortedFileManager &sortedFiles;
    ThumbnailCache &thumbnails;
    ProcessingStateManager &processing;
    QuillmoorAuthManager &auth;
    QuillmoorAPIClient &client;
    UpdateManager &updates;
    StatusBarManager &statusBar;
    // What the intake refused, shown by the main window.
    IntakeNotice &intakeNotice;
    PlayVoicenoteAudioManager &audio;
    QAManager &testers;
    NotificationCenter &center;
    AppWindows &windows;
    UserPrompts &prompts;
    LogActor &logs;
};

// The process's services: the engine's queue, settings manager, sorted-file
// manager and thumbnail cache, the application's authentication manager, and
// the process-wide managers beside them.
AppServices applicationServices(AppEngine &engine, QuillmoorApp &app);
