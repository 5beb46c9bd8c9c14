#pragma once

// The application's windows put together: the main window with its menus,
// the window factories of "settings" and "license", the delegate's alerts,
// and the launch steps that need the windows.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "ui/shell/MainWindow.h"
#include "ui/shell/MainWindowView.h"
struct AppServices;
class AppEngine;
class MenuCommands;
class QuillmoorApp;
class ShellAlerts;
class WidgetAppWindows;

class ShellApplication : public QObject
{
    Q_OBJECT
public:
    // The windows reach the application's services through `services`.
    // `testHost`: the main window stays empty, without its sheets. Otherwise
    // its drop zone hands clips to `engine`'s intake (required then).
    ShellApplication(QuillmoorApp &app, WidgetAppWindows &windows, AppServices &services, bool testHost,
                     AppEngine *engine = nullptr, QObject *parent = nullptr);
    ~ShellApplication() override;

    // Shows the main window and, on the next turn of the event loop, runs
    // the delegate's launch set-up; follows the application becoming active.
    void start();

    MainWindow *mainWindow() const { return m_mainWindow; }
    // The main window's content; null under a test host.
    MainWindowView *mainView() const { return m_mainView; }
    MenuCommands &commands() const { return *m_commands; }
    // Opens the settings window on the tab with that raw value; an open one
    // is fronted and switched to it.
    void openSettings(const QString &tab);
    ShellAlerts &alerts() const { return *m_alerts; }

    // The paths among command-line arguments (the program name and options
    // left out), made absolute; file: URLs count as their paths, other URLs
    // are left out.
    static QStringList fileArguments(const QStringList &arguments);

private:
    QuillmoorApp &m_app;
    WidgetAppWindows &m_windows;
    AppServices &m_services;
    bool m_testHost;
    std::unique_ptr<MenuCommands> m_commands;
    QPointer<MainWindow> m_mainWindow;
    QPointer<MainWindowView> m_mainView;
    std::unique_ptr<ShellAlerts> m_alerts;
    // The tab the next settings window opens on (files and folders when empty).
    QString m_nextSettingsTab;
};
