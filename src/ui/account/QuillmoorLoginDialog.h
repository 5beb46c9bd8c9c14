#pragma once

// The sign-in sheet: Google or e-mail and password, the verification panel
// with its resend button, the error row, and the password-reset and sign-up
// pages. LoginModel holds the rules; this dialog lays them out. Escape closes
// it; Return signs in only while the sign-in button is enabled. An account
// that lacks an acceptance gets the terms sheet over this one, and when that
// goes, this one goes. Closing it ends a Google sign-in still waiting for the
// browser; a sign-in already answered still stores its tokens.

#include "account/LoginModel.h"
#include "ui/account/AcceptTermsDialog.h"

#include <QDialog>
#include <QPointer>

class BusyButton;
class ErrorRow;
class QLabel;
class QLineEdit;
class QPushButton;
class TintedFrame;

struct LoginViewInputs
{
    LoginInputs login;
    // For the terms sheet: the client and the pages (the shared and the
    // build's when empty).
    QuillmoorAPIClient *termsClient = nullptr;
};

class QuillmoorLoginDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    // `inputs.login.localization` is always given (the application's, or a
    // test's own).
    explicit QuillmoorLoginDialog(LoginViewInputs inputs, QWidget *parent = nullptr);
    ~QuillmoorLoginDialog() override;

    LoginModel *model() const { return m_model; }
    QPushButton *googleButton() const { return m_google; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QAction *visibilityAction() const { return m_visibility; }
    BusyButton *signInButton() const { return m_signIn; }
    QPushButton *forgotPasswordButton() const { return m_forgot; }
    QPushButton *signUpButton() const { return m_signUp; }
    QWidget *verificationPanel() const;
    BusyButton *resendButton() const { return m_resend; }
    QLabel *resendSuccessLabel() const { return m_resendSuccess; }
    ErrorRow *errorRow() const { return m_error; }
    AcceptTermsDialog *termsSheet() const { return m_terms; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void retranslate();
    void presentTerms();

    LoginViewInputs m_inputs;
    LoginModel *m_model;
    QPushButton *m_google = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QAction *m_visibility = nullptr;
    BusyButton *m_signIn = nullptr;
    QPushButton *m_forgot = nullptr;
    QPushButton *m_signUp = nullptr;
    TintedFrame *m_panel = nullptr;
    QLabel *m_panelMessage = nullptr;
    BusyButton *m_resend = nullptr;
    QWidget *m_resendSuccessRow = nullptr;
    QLabel *m_resendSuccess = nullptr;
    ErrorRow *m_error = nullptr;
    QPointer<AcceptTermsDialog> m_terms;
    bool m_shown = false;
    QString m_panelAddress;
};
