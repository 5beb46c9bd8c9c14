#pragma once

// What the settings window hands to each of its panes: the one live settings
// object and the managers the panes hold but never own. The settings manager
// and the localization are always given (the application's services, or a
// test's own).

#include "foundation/Settings.h"

#include <QPointer>
#include <QString>

#include <functional>

class AppWindows;
class LocalizationManager;
class NotificationCenter;
class QuillmoorAPIClient;
class QuillmoorAuthManager;
class SettingsManager;

struct SettingsWindowContext
{
    QPointer<Settings> settings;
    SettingsManager *settingsManager = nullptr;  // required
    LocalizationManager *localization = nullptr; // required
    NotificationCenter *center = nullptr;        // the default centre when null
    // Runs in place of the manager's save when set: tests count the explicit
    // saves of a tab apart from the settings object's own delayed one.
    std::function<void()> saveOverride;
    // The sign-in state, backend client and window list of the account pane
    // and the login sheet (the application's services; left to the account
    // models when null).
    QuillmoorAuthManager *auth = nullptr;
    QuillmoorAPIClient *client = nullptr;
    AppWindows *windows = nullptr;

    SettingsManager &manager() const;
    LocalizationManager &texts() const;
    NotificationCenter &notifications() const;

    // The explicit save a tab asks for after a change it watches.
    void save() const;
    // The text of `key` in the current interface language (the key itself
    // when there is none), "{agent-name}" filled.
    QString text(const QString &key) const;
};
