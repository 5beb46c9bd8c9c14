#pragma once

// The rules of the sign-in sheet: e-mail and password or Google, the resend
// of a verification e-mail, the error texts, the hand-off to the terms sheet
// when the account lacks an acceptance, and the two web pages.
//
// Work started by a button runs to its end even when the sheet closes
// meanwhile (the tokens of a finished sign-in are always stored); it touches
// the model only while the model lives. Closing the sheet ends a Google
// sign-in still waiting for the browser.

#include "backend/WireRecords.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>
#include <optional>

class LocalizationManager;
class QuillmoorAPIClient;
class QuillmoorAuthManager;
class QuillmoorGoogleAuthCoordinator;

struct LoginInputs
{
    QuillmoorAPIClient *client = nullptr;        // the shared client when null
    QuillmoorAuthManager *auth = nullptr;        // the shared manager when null
    LocalizationManager *localization = nullptr; // the shared manager when null
    // The Google sign-in of this sheet; one with the process's configuration when null.
    std::shared_ptr<QuillmoorGoogleAuthCoordinator> coordinator;
    // Whether Google sign-in is offered; AccountPages::isGoogleSignInConfigured when empty.
    std::function<bool()> googleConfigured;
    // The backend origin the pages are on; apiBaseURL() when empty.
    QString apiBase;
};

class LoginModel : public QObject
{
    Q_OBJECT
public:
    explicit LoginModel(LoginInputs inputs = {}, QObject *parent = nullptr);
    ~LoginModel() override;

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool isPasswordVisible() const { return m_isPasswordVisible; }
    void setPasswordVisible(bool visible);

    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool showingAcceptTerms() const { return m_showingAcceptTerms; }
    std::optional<QString> emailNotVerifiedForEmail() const { return m_emailNotVerifiedForEmail; }
    bool isResendingVerification() const { return m_isResendingVerification; }
    std::optional<QString> resendSuccessMessage() const { return m_resendSuccessMessage; }

    // Neither field empty (blanks count as filled) and nothing running.
    bool canSignIn() const;
    bool isGoogleSignInConfigured() const;

    // Each showing of the sheet: the stored sign-in's e-mail replaces the field.
    QCoro::Task<void> prefillEmail();
    QCoro::Task<void> signIn();
    QCoro::Task<void> signInWithGoogle();
    QCoro::Task<void> resendVerificationEmail(QString address);
    void openPasswordReset();
    void openSignUp();
    // The sheet is going: a Google sign-in waiting for the browser ends.
    void cancelGoogleSignIn();

    // The terms sheet went away: this sheet goes too.
    void acceptTermsClosed();

signals:
    void changed();
    // The sheet should close (a sign-in completed, or the terms sheet went).
    void dismissRequested();

private:
    QString text(const QString &key) const;
    void handOffToTerms(const TokenData &tokens);
    QuillmoorAPIClient &client() const;
    QuillmoorAuthManager &auth() const;
    QString apiBase() const;

    LoginInputs m_inputs;
    QString m_email;
    QString m_password;
    bool m_isPasswordVisible = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_showingAcceptTerms = false;
    std::optional<QString> m_emailNotVerifiedForEmail;
    bool m_isResendingVerification = false;
    std::optional<QString> m_resendSuccessMessage;
};
