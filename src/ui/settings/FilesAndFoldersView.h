#pragma once

// The files-and-folders tab: the sorted folder with its browse button,
// renaming and the file-name template, and what happens to clips without a
// voice note (with the unsorted subfolder's name). The rules live in
// FilesAndFoldersModel; this view lays them out and forwards.
//
// The subfolder name is committed by Return or by the field losing the focus
// to something in the window (Tab, a click elsewhere); a focus loss caused by
// the alert itself or by another window does not commit, or the alert would
// come back at once.

#include "settingswindow/FilesAndFoldersModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

class FilePathControl;
class LocalizedPathText;
class NamingSettingsControls;
class PickerWithHelpTextView;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;

class QPushButton;
class SettingsForm;
class UserPrompts;

class FilesAndFoldersView : public QWidget
{
    Q_OBJECT
public:
    // Runs the check of the stored subfolder name at once: a view is built
    // each time the tab is shown. Its alert is asked through `prompts` (its
    // own Qt dialogs when null).
    explicit FilesAndFoldersView(SettingsWindowContext context, QWidget *parent = nullptr,
                                 UserPrompts *prompts = nullptr);
    ~FilesAndFoldersView() override;

    FilesAndFoldersModel *model() const { return m_model; }

    // The parts a user meets, for tests and the help's pictures.
    QWidget *sortedFolderDisplay() const { return m_folderDisplay; }
    QPushButton *browseButton() const { return m_browse; }
    QCheckBox *renameToggle() const { return m_rename; }
    QWidget *templateRow() const { return m_templateRow; }
    PickerWithHelpTextView *templatePicker() const { return m_templatePicker; }
    PickerWithHelpTextView *policyPicker() const { return m_policyPicker; }
    QWidget *subfolderRow() const { return m_subfolderRow; }
    QLineEdit *subfolderField() const { return m_subfolderField; }
    LocalizedPathText *subfolderHelp() const { return m_subfolderHelp; }
    // The invalid-name alert while it shows.
    QDialog *invalidFolderAlert() const { return m_alert; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFolderSection(SettingsForm *form);
    void buildNamingSection(SettingsForm *form);
    void buildNoVoicenoteSection(SettingsForm *form);
    void refreshFolderDisplay();
    void refreshTexts();
    void refreshVisibility();
    void refreshSubfolder();
    void refreshValidationBorder();
    void showInvalidFolderAlert();

    std::unique_ptr<UserPrompts> m_ownPrompts;
    UserPrompts *m_prompts;
    FilesAndFoldersModel *m_model;
    // The four naming controls, shared with the review sheet's advanced settings.
    NamingSettingsControls *m_naming = nullptr;
    QHBoxLayout *m_folderRow = nullptr;
    QWidget *m_folderDisplay = nullptr;
    QPushButton *m_browse = nullptr;
    QCheckBox *m_rename = nullptr;
    QWidget *m_templateRow = nullptr;
    PickerWithHelpTextView *m_templatePicker = nullptr;
    PickerWithHelpTextView *m_policyPicker = nullptr;
    QWidget *m_subfolderRow = nullptr;
    QLabel *m_subfolderLabel = nullptr;
    QLineEdit *m_subfolderField = nullptr;
    LocalizedPathText *m_subfolderHelp = nullptr;
    QPointer<QDialog> m_alert;
};
