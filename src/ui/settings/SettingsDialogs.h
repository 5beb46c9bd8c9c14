#pragma once

// The two confirmations the settings window shows as sheets: the reset of the
// settings to their defaults and a pending change of the interface language.
// Each runs the action its presenter gave for the pressed button, then
// closes. Escape and the window's close button count as Cancel; Return
// presses the confirming button, the only default one. The texts are read
// again whenever the language changes while the dialog shows.

#include "ui/controls/ConfirmationSheet.h"

#include <QPointer>
#include <QString>

#include <functional>

class LocalizationManager;

// Both dialogs: a confirmation sheet whose texts come from the interface
// language and are read again when its manager says it changed.
class SettingsConfirmationDialog : public ConfirmationSheet
{
    Q_OBJECT
protected:
    // `localization` defaults to the shared one.
    SettingsConfirmationDialog(int width, Role role, std::function<void()> onConfirm, std::function<void()> onCancel,
                               LocalizationManager &localization, QWidget *parent);

    // Lays the sheet out and fills its texts.
    void buildSheet();
    // Fills the texts from the current language.
    virtual void retranslate() = 0;
    QString text(const QString &key) const;

private:
    void refresh();

    QPointer<LocalizationManager> m_localization;
};

class ResetSettingsDialog : public SettingsConfirmationDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    ResetSettingsDialog(std::function<void()> onReset, std::function<void()> onCancel,
                        LocalizationManager &localization, QWidget *parent = nullptr);

protected:
    void retranslate() override;
};

class LocaleChangeDialog : public SettingsConfirmationDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 450;

    // `localeName` goes into the title wherever it has "{locale_name}".
    LocaleChangeDialog(QString localeName, std::function<void()> onApply, std::function<void()> onCancel,
                       LocalizationManager &localization, QWidget *parent = nullptr);

    QString localeName() const { return m_localeName; }

protected:
    void retranslate() override;

private:
    QString m_localeName;
};
