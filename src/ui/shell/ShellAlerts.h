#pragma once

// The application's own alerts: the warning about a copy that is not
// installed and the notice that the settings store was reset.

#include "shell/AppDelegate.h"

#include <QMessageBox>
#include <QPointer>

class QMainWindow;

class LocalizationManager;
class QuillmoorApp;
class QWidget;

class SheetPresenter;

class ShellAlerts final : public AppDelegatePresenter
{
public:
    // `mainWindow` holds the menu bar; alerts open over it when it is shown.
    ShellAlerts(QMainWindow *mainWindow, const LocalizationManager &texts);

    // With the main window's content: its alerts wait their turn there.
    void setSheetPresenter(SheetPresenter *presenter) { m_presenter = presenter; }

    void showInstallLocationAlert() override;
    void removeViewMenu() override;

    QMessageBox *installLocationAlert() const { return m_installLocationAlert; }

private:
    QPointer<QMainWindow> m_mainWindow;
    const LocalizationManager &m_texts;
    QPointer<SheetPresenter> m_presenter;
    QPointer<QMessageBox> m_installLocationAlert;
};

// The critical alert of a copy that is not installed, not yet opened: Quit
// ends the application, Continue (the default) closes it. Deletes itself.
QMessageBox *makeInstallLocationAlert(QWidget *parent, const LocalizationManager &texts);

// The alert after a store reset, shown over `parent` while the application's
// flag is set; closing it clears the flag. Opened with open(); deletes itself.
QMessageBox *openMigrationResetAlert(QWidget *parent, const LocalizationManager &texts, QuillmoorApp &app);
