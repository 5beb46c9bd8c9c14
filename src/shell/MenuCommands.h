#pragma once

// What the menu commands do, whichever window is in front. Commands for the
// main window reach it through notifications; the About and licence commands
// open their windows; help is a request the main window answers.

#include <QObject>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <functional>

class AppWindows;
class NotificationCenter;
class QuillmoorAuthManager;

struct MenuCommandsCollaborators
{
    QuillmoorAuthManager *authManager = nullptr; // the shared one when null
    NotificationCenter *center = nullptr;        // the default centre when null
    AppWindows *windows = nullptr;               // AppWindows::shared() when null
    std::function<void()> showHelp;              // presents the help sheet
    std::function<void()> openDebugSettings;     // the settings window on its debug tab
    std::function<void()> quit;                  // QCoreApplication::quit when empty
};

class MenuCommands : public QObject
{
    Q_OBJECT
public:
    explicit MenuCommands(MenuCommandsCollaborators collaborators = {}, QObject *parent = nullptr);

    // "menu.settings": posts "openSettings".
    void openSettings();
    // "menu.organize_folder": posts "organizeFolder".
    void organizeFolder();
    // "menu.about": opens the window "about".
    void openAbout();
    // "menu.quillmoor_help": the help sheet over the main window.
    void showHelp();
    // "menu.debug_settings" (builds with the debug tools): the settings
    // window on its debug tab.
    void openDebugSettings();
    // "menu.onboarding_wizard": posts "showOnboarding".
    void showOnboarding();
    // "menu.license": opens the window "license".
    void openLicense();
    // "menu.login": posts "showLogin".
    void login();
    // "menu.logout": signs out in a task of its own; "showLogin" is posted
    // only once the sign-out has returned.
    void logout();
    QCoro::Task<void> performLogout();
    // "menu.quit".
    void quit();

    // Which account command the menu shows: "menu.logout" while signed in,
    // "menu.login" otherwise.
    QString accountCommandKey() const;
    bool isAuthenticated() const;

signals:
    // The sign-in state changed: the account command is to be rebuilt.
    void accountCommandChanged();

private:
    QuillmoorAuthManager &auth() const;
    NotificationCenter &center() const;
    AppWindows &windows() const;

    MenuCommandsCollaborators m_collaborators;
};
