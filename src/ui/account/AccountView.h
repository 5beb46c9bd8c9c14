#pragma once

// The account tab: the stored sign-in's e-mail with the connection status,
// the server, and sign-in, sign-out or deletion of the account (confirmed in
// DeleteAccountDialog). AccountModel holds the rules.

#include "account/AccountModel.h"
#include "ui/controls/ConfirmationSheet.h"
#include "ui/settings/SettingsPanes.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class BusyIndicator;
class QLabel;
class QPushButton;
class SheetQueue;

class AccountView : public QWidget
{
    Q_OBJECT
public:
    AccountView(SettingsPaneContext context, AccountInputs inputs = {}, QWidget *parent = nullptr);

    AccountModel *model() const { return m_model; }
    QLabel *emailLabel() const { return m_email; }
    QWidget *statusIndicator() const;
    QLabel *serverLabel() const { return m_server; }
    QWidget *notSignedInNote() const { return m_note; }
    QPushButton *loginButton() const { return m_login; }
    QPushButton *logoutButton() const { return m_logout; }
    QPushButton *deleteButton() const { return m_delete; }
    SheetQueue *sheets() const { return m_sheets; }

private:
    void refresh();
    void retranslate();
    void presentDeleteDialog();

    SettingsPaneContext m_context;
    AccountModel *m_model;
    SheetQueue *m_sheets;
    QLabel *m_email = nullptr;
    BusyIndicator *m_checking = nullptr;
    QLabel *m_success = nullptr;
    QLabel *m_failed = nullptr;
    QLabel *m_server = nullptr;
    QWidget *m_note = nullptr;
    QPushButton *m_login = nullptr;
    QPushButton *m_logout = nullptr;
    QPushButton *m_delete = nullptr;
};

// Asks before the account is deleted. Cancel (and Escape) runs its action and
// closes; the confirmation (and Return) runs its action only: the dialog
// stays until the deletion succeeds, and shows why when it fails.
class DeleteAccountDialog : public ConfirmationSheet
{
    Q_OBJECT
public:
    static constexpr int kWidth = 450;

    // `email` goes into the body where it says "{email}".
    DeleteAccountDialog(QString email, std::function<void()> onDelete, std::function<void()> onCancel,
                        LocalizationManager &localization, QWidget *parent = nullptr);

    QLabel *errorLabel() const { return m_error; }
    void setErrorMessage(const std::optional<QString> &message);
    // The stored sign-in's address may arrive after the dialog opened.
    void setEmail(const QString &email);

private:
    void retranslate();

    QString m_email;
    QPointer<LocalizationManager> m_localization;
    QLabel *m_error;
};
