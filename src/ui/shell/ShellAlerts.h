#pragma once

// What the application delegate asks of the windows: the warning about a
// copy that is not installed, and the launch set-up's removal of the "View"
// menu.

#include "shell/AppDelegate.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QMainWindow;

class LocalizationManager;
class UserPrompts;

class ShellAlerts final : public AppDelegatePresenter
{
public:
    // `mainWindow` holds the menu bar; alerts, asked through `prompts`, open
    // over it when it is shown.
    ShellAlerts(QMainWindow *mainWindow, const LocalizationManager &texts, UserPrompts &prompts);

    // With the main window's content: the install-location alert is asked
    // for through `request` and waits its turn among the window's sheets.
    void setInstallLocationRequest(std::function<void()> request) { m_request = std::move(request); }

    void showInstallLocationAlert() override;
    void removeViewMenu() override;

    QDialog *installLocationAlert() const { return m_installLocationAlert; }

private:
    QPointer<QMainWindow> m_mainWindow;
    const LocalizationManager &m_texts;
    UserPrompts &m_prompts;
    std::function<void()> m_request;
    QPointer<QDialog> m_installLocationAlert;
};
