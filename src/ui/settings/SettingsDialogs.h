#pragma once

// The two confirmations the settings window shows as sheets: the reset of the
// settings to their defaults and a pending change of the interface language.
// Each runs the action its presenter gave for the pressed button, then
// closes. Escape and the window's close button count as Cancel; Return
// presses the confirming button, the only default one. The texts are read
// again whenever the language changes while the dialog shows.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class LocalizationManager;
class NotificationCenter;
class QLabel;
class QPushButton;

// The frame both dialogs share: a centred column 20 apart, 30 inside the edge,
// a fixed width and the height of its content.
class SettingsConfirmationDialog : public QDialog
{
    Q_OBJECT
public:
    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    // Escape and the close button: the cancel action, then close.
    void reject() override;

protected:
    // `localization` and `center` default to the shared ones.
    SettingsConfirmationDialog(int width, std::function<void()> onConfirm, std::function<void()> onCancel,
                               LocalizationManager *localization, NotificationCenter *center, QWidget *parent);

    // Builds the column; `icon` (may be null) goes on top.
    void build(QWidget *icon);
    // Fills the texts from the current language.
    virtual void retranslate() = 0;
    QString text(const QString &key) const;
    // Keeps the fixed width and takes the height of the wrapped texts.
    void fitHeight();

private:
    void confirm();
    void refresh();

    int m_width;
    std::function<void()> m_onConfirm;
    std::function<void()> m_onCancel;
    QPointer<LocalizationManager> m_localization;
    QLabel *m_title;
    QLabel *m_body;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    bool m_answered = false;
};

class ResetSettingsDialog : public SettingsConfirmationDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    ResetSettingsDialog(std::function<void()> onReset, std::function<void()> onCancel,
                        LocalizationManager *localization = nullptr, NotificationCenter *center = nullptr,
                        QWidget *parent = nullptr);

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
                       LocalizationManager *localization = nullptr, NotificationCenter *center = nullptr,
                       QWidget *parent = nullptr);

    QString localeName() const { return m_localeName; }

protected:
    void retranslate() override;

private:
    QString m_localeName;
};
