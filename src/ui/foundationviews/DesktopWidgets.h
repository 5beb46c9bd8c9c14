#pragma once

#include "foundation/DesktopServices.h"
#include "foundation/SettingsManager.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class UserPrompts;
class QSystemTrayIcon;
class QWidget;

// The application's top-level widgets as windows; a window's id is its object
// name. Windows registered with a factory are made on their first opening;
// there is never more than one window of an id.
class WidgetAppWindows final : public AppWindows
{
public:
    using WindowFactory = std::function<QWidget *()>;

    WidgetAppWindows();
    ~WidgetAppWindows() override;

    QList<AppWindowInfo> windows() const override;
    bool activateWindow(const QString &identifier) override;
    bool openWindow(const QString &identifier) override;
    bool activateWindowAt(qsizetype index) override;
    bool activateApplication() override;
    // Closes the open windows of that id (not one already closing).
    bool closeWindow(const QString &identifier) override;

    // `factory` makes the top-level widget of `identifier` (its object name
    // is set here); replaces an earlier one.
    void registerWindow(const QString &identifier, WindowFactory factory);
    // The open window of that id (hidden windows that are closing excluded).
    static QWidget *findWindow(const QString &identifier);
    // Starts following the order in which windows are first shown (needs
    // the application); windows shown before come after those, as Qt lists them.
    void startTracking();

private:
    QHash<QString, WindowFactory> m_factories;
    // The application windows in windows() order.
    QList<QWidget *> orderedWindows() const;

    mutable QList<QPointer<QWidget>> m_shownOrder; // first shown first
    std::unique_ptr<QObject> m_showOrderFilter;
    bool m_tracking = false;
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

// The file of the application image `name` among the installed resources,
// "<resources>/icons/<name>.svg"; the disk is not asked whether it is there
// (loading a missing one gives a null image).
QString applicationImagePath(const QString &name);

// Installs the widget-based desktop services as the process-wide ones.
void installDesktopWidgets();
// The window list installDesktopWidgets() installs (for registering windows).
WidgetAppWindows &desktopWindows();

// An alert for the error message bound to `message`, asked through
// `prompts` and titled by the text of `titleKey`; the message is shown as
// plain text, and closing the alert in any way clears the message. Opened
// with open(); deletes itself when closed. Null while no message is bound,
// or when the prompts show nothing (headless).
QDialog *openErrorAlert(UserPrompts &prompts, QWidget *parent, LocalizationManager &texts, const QString &titleKey,
                        OptionalTextBinding message, const QString &objectName = QString());
