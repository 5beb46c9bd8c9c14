#pragma once

// What the main window does when it is shown: it connects the settings
// manager to the settings store and loads the settings, asks for a sorted
// folder when none is set, checks the sign-in and asks for it (or, signed
// in, shows the onboarding wizard while it is pending). While it lives it
// also answers "openSettings", "showLogin" and "showOnboarding".

#include "foundation/TimerFactory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>
#include <optional>

struct AppServices;
class AppWindows;
class LocalizationManager;
class MainWindowState;
class NotificationCenter;
class QuillmoorAuthManager;
class Settings;
class SettingsManager;
class SettingsModelContainer;

// The texts of the sorted-folder prompt: its critical alert, with one
// button, and the folder dialog that follows it.
struct SortedFolderQuestion
{
    QString title;
    QString message;
    QString button;
    QString panelTitle;
    QString panelMessage;
};

// Asks for the sorted folder on screen: the folder chosen, none when the
// alert or the folder dialog was cancelled.
using AskForFolder = std::function<QCoro::Task<std::optional<QUrl>>(SortedFolderQuestion)>;

struct LaunchCheckCollaborators
{
    // The settings store the window hands to the settings manager.
    std::shared_ptr<SettingsModelContainer> modelContext;
    AskForFolder askForFolder; // no prompt when empty
    // The timers of the prompt's and the wizard's delays (plain QTimers when
    // empty); a test holds them and fires them itself.
    TimerFactory makeTimer;
};

class LaunchChecks : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPromptDelayMs = 500;
    static constexpr int kOnboardingDelayMs = 500;

    // Raises the flags of `state`; the observers live as long as this object.
    // Works with the settings and authentication managers, the localization,
    // the centre and the windows of `services`.
    LaunchChecks(MainWindowState *state, AppServices &services, LaunchCheckCollaborators collaborators,
                 QObject *parent = nullptr);

    // Loads the settings, logs them, schedules the sorted-folder prompt when
    // no folder is set and starts the sign-in check.
    void handleAppear();
    QCoro::Task<void> promptForSortedFolder();
    QCoro::Task<void> checkAuthenticationOnLaunch(QPointer<Settings> settings);
    // The login sheet went away (however it was closed).
    void handleLoginSheetDisappear();

signals:
    // A step finished (tests wait on these).
    void sortedFolderPromptFinished();
    void authenticationChecked(bool signedIn);

private:
    SettingsManager &settingsManager() const;
    QuillmoorAuthManager &auth() const;
    NotificationCenter &center() const;
    AppWindows &windows() const;
    QString text(const char *key) const;
    void scheduleOnboarding();
    // Runs `step` once, `delayMs` from now, while this object lives.
    void after(int delayMs, std::function<void()> step);

    QPointer<MainWindowState> m_state;
    AppServices &m_services;
    LaunchCheckCollaborators m_collaborators;
};
