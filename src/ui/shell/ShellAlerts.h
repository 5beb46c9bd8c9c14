#pragma once

// The application's own alerts: the warning about a copy that is not
// installed and the notice that the settings store was reset.

#include "shell/AppDelegate.h"

#include <QMessageBox>
#include <QPointer>

class QMainWindow;

class QuillmoorApp;
class QWidget;

class ShellAlerts final : public AppDelegatePresenter
{
public:
    // `mainWindow` holds the menu bar; alerts open over it when it is shown.
    explicit ShellAlerts(QMainWindow *mainWindow);

    void showInstallLocationAlert() override;
    void removeViewMenu() override;

    QMessageBox *installLocationAlert() const { return m_installLocationAlert; }

private:
    QPointer<QMainWindow> m_mainWindow;
    QPointer<QMessageBox> m_installLocationAlert;
};

// The alert after a store reset, shown over `parent` while the application's
// flag is set; closing it clears the flag. Opened with open(); deletes itself.
QMessageBox *openMigrationResetAlert(QWidget *parent, QuillmoorApp &app);
