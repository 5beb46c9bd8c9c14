#pragma once

// The application's own alerts, each built once here and shown wherever its
// turn comes: the warning about a copy that is not installed and the notice
// that the settings store was reset.

class LocalizationManager;
class QMessageBox;
class QuillmoorApp;
class QWidget;

// The critical alert of a copy that is not installed, not yet opened: Quit
// ends the application, Continue (the default) closes it. Deletes itself.
QMessageBox *makeInstallLocationAlert(QWidget *parent, const LocalizationManager &texts);

// The alert after a store reset, shown over `parent` while the application's
// flag is set; closing it clears the flag. Opened with open(); deletes itself.
QMessageBox *openMigrationResetAlert(QWidget *parent, const LocalizationManager &texts, QuillmoorApp &app);
