#pragma once

#include "foundation/DesktopServices.h"
#include "foundation/SettingsManager.h"

#include <QString>

class QMessageBox;
class QSystemTrayIcon;
class QWidget;

// The application's top-level widgets as windows; a window's id is its object name.
class WidgetAppWindows final : public AppWindows
{
public:
    QList<AppWindowInfo> windows() const override;
    bool activateWindow(const QString &identifier) override;
    bool closeWindow(const QString &identifier) override;
};

// The open panel for one folder, application-modal over the active window.
class DialogFolderChooser final : public FolderChooser
{
public:
    QCoro::Task<std::optional<QUrl>> chooseFolder() override;
};

// The system tray; where the desktop has none no item is made.
class TrayStatusBar final : public StatusBar
{
public:
    std::unique_ptr<StatusItem> makeStatusItem() override;
};

class TrayStatusItem final : public StatusItem
{
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    bool setImage(const QString &name) override;
    void setAction(std::function<void()> action) override;

    QSystemTrayIcon *trayIcon() const { return m_icon; }

private:
    QSystemTrayIcon *m_icon;
    std::function<void()> m_action;
};

// The file of the application image `name` among the installed resources
// ("<resources>/icons/<name>.png" or ".svg"), or empty when there is none.
QString applicationImagePath(const QString &name);

// Installs the widget-based desktop services as the process-wide ones.
void installDesktopWidgets();

// An alert for the error message bound to `message`, titled by the text of
// `titleKey`; the message is shown as plain text, and closing the alert in
// any way clears the message. Opened with open(); deletes itself when closed.
QMessageBox *openErrorAlert(QWidget *parent, const QString &titleKey, OptionalTextBinding message);
