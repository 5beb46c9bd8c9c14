#pragma once

// The four controls of the naming settings, bound to the live settings: the
// policy for clips without a voice note, the unsorted subfolder's name, the
// renaming toggle and the file-name template. Each writes its setting on
// every change (each keystroke of the field); each follows its setting when
// someone else changes it. The option texts are NamingOptionTexts'.
//
// The settings window's files-and-folders tab places them in its sections,
// the review sheet in its advanced-settings panel (NamingSettingsPanel); the
// host decides sizes and which rows show.

#include "foundation/SettingEnums.h"

#include <QObject>
#include <QPointer>

class LocalizationManager;
class PickerWithHelpTextView;
class QAbstractButton;
class QLineEdit;
class QWidget;
class Settings;

struct NamingSettingsStyle
{
    // The widths of the pickers' option lists.
    int policyListWidth = 500;
    int templateListWidth = 400;
    // A switch without a text of its own (its row's label names it), else a
    // check box that carries the label.
    bool renameAsSwitch = false;
};

class NamingSettingsControls : public QObject
{
    Q_OBJECT
public:
    // The controls are made as children of `parent`; the host may move them.
    NamingSettingsControls(Settings *settings, LocalizationManager &texts, NamingSettingsStyle style, QWidget *parent);

    Settings *settings() const;
    PickerWithHelpTextView *policyPicker() const { return m_policyPicker; }
    QLineEdit *unsortedField() const { return m_unsortedField; }
    QAbstractButton *renameToggle() const { return m_renameToggle; }
    PickerWithHelpTextView *templatePicker() const { return m_templatePicker; }

    // Whether the host shows the subfolder row and the template row.
    bool showsUnsortedSubfolder() const;
    bool showsTemplate() const;

    // The option texts again (the policy's quote the subfolder's name).
    void refreshOptions();

signals:
    // One of the four settings changed: the host may show or hide its rows.
    void settingsChanged();

private:
    QPointer<Settings> m_settings;
    LocalizationManager *m_texts;
    PickerWithHelpTextView *m_policyPicker = nullptr;
    QLineEdit *m_unsortedField = nullptr;
    QAbstractButton *m_renameToggle = nullptr;
    PickerWithHelpTextView *m_templatePicker = nullptr;
};
