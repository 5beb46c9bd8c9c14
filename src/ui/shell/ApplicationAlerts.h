#pragma once

// The application's own alerts, each asked through the prompts service and
// shown wherever its turn comes: the warning about a copy that is not
// installed and the notice that the settings store was reset.

class LocalizationManager;
class QDialog;
class QuillmoorApp;
class QWidget;
class UserPrompts;

// The critical alert of a copy that is not installed, as a sheet not yet
// opened: Quit ends the application, Continue (the default) closes it.
QDialog *installLocationSheet(UserPrompts &prompts, QWidget *parent, const LocalizationManager &texts);

// The alert after a store reset, shown over `parent` while the application's
// flag is set; closing it clears the flag. Opened with open().
QDialog *openMigrationResetAlert(UserPrompts &prompts, QWidget *parent, const LocalizationManager &texts,
                                 QuillmoorApp &app);
