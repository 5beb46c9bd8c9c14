#pragma once

#include <QObject>

#include <memory>

class AppWindows;
class StatusBar;
class StatusItem;

// The application's item in the desktop's status area: its icon, and a click
// brings the application and its main window to the front.
class StatusBarManager : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kIconName = "AppIcon";

    static StatusBarManager &shared();

    // Collaborators default to the installed desktop services.
    explicit StatusBarManager(StatusBar *bar = nullptr, AppWindows *windows = nullptr, QObject *parent = nullptr);
    ~StatusBarManager() override;

    // Installs a new item, replacing any installed before. Where the desktop
    // has no status area this is logged and nothing is shown.
    void setupStatusItem();
    // The item's action: the "main" window, when there is one, comes to the front.
    void openQuillmoor();

    StatusItem *statusItem() const { return m_statusItem.get(); }

private:
    StatusBar *m_bar;
    AppWindows *m_windows;
    std::unique_ptr<StatusItem> m_statusItem;
};
