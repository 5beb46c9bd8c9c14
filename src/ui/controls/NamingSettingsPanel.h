#pragma once

// The naming settings as one panel, as the review sheet's advanced settings
// show them: the policy for clips without a voice note, the unsorted
// subfolder (while that policy is chosen), a divider, renaming and the
// template (while renaming is on). Labels left, controls right; rows 15 apart
// on the control background, clipped to a rounded rectangle of radius 6,
// 150 in from each side where the rows fit.
//
// The controls are NamingSettingsControls', shared with the settings window.

#include "ui/controls/NamingSettingsControls.h"

#include <QFrame>

class QLabel;
class ToggleSwitch;

class NamingSettingsPanel : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kPickerWidth = 390;
    static constexpr int kPolicyListWidth = 780;
    static constexpr int kTemplateListWidth = 400;
    static constexpr int kUnsortedFieldWidth = 250;

    NamingSettingsPanel(Settings *settings, LocalizationManager &texts, QWidget *parent = nullptr);

    NamingSettingsControls *controls() const { return m_controls; }
    PickerWithHelpTextView *policyPicker() const { return m_controls->policyPicker(); }
    QWidget *unsortedRow() const { return m_unsortedRow; }
    QLineEdit *unsortedField() const { return m_controls->unsortedField(); }
    ToggleSwitch *renameSwitch() const;
    QWidget *templateRow() const { return m_templateRow; }
    PickerWithHelpTextView *templatePicker() const { return m_controls->templatePicker(); }

    // The labels in the current language.
    void refreshTexts();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshRows();

    LocalizationManager *m_texts;
    NamingSettingsControls *m_controls;
    QLabel *m_policyLabel = nullptr;
    QWidget *m_unsortedRow = nullptr;
    QLabel *m_unsortedLabel = nullptr;
    QLabel *m_renameLabel = nullptr;
    QWidget *m_templateRow = nullptr;
    QLabel *m_templateLabel = nullptr;
};
