/*
 * Drives a sign-in form: both the password and the Google flow obtain tokens, hand them to the
 * auth manager for storing, and then go through handOffToTerms(), which either asks the sheet to
 * close or raises the terms sheet. The two flows share m_isLoading, so one cannot start while the
 * other runs; resending a verification e-mail has its own flag. Each flow copies what it needs
 * before its first wait and checks a QPointer before touching the model again. Views read the
 * state through the getters whenever changed() fires.
 */
#include "account/LoginModel.h"

#include "account/AccountPages.h"
#include "backend/APIConfig.h"
#include "backend/BackendErrors.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "backend/QuillmoorGoogleAuthCoordinator.h"
#include "controls/Links.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace {

void log(const QString &message, LogSeverity severity)
{
    globalLog().logMessage(message, severity);
}

} // namespace

LoginModel::LoginModel(LoginInputs inputs, QObject *parent) : QObject(parent), m_inputs(std::move(inputs))
{
    // After this the coordinator is not null, which signInWithGoogle() relies on when it calls
    // through its copy without a test.
    if (!m_inputs.coordinator)
        m_inputs.coordinator = std::make_shared<QuillmoorGoogleAuthCoordinator>();
}

LoginModel::~LoginModel() = default;

QuillmoorAPIClient &LoginModel::client() const
{
    return m_inputs.client ? *m_inputs.client : QuillmoorAPIClient::shared();
}

QuillmoorAuthManager &LoginModel::auth() const
{
    return m_inputs.auth ? *m_inputs.auth : QuillmoorAuthManager::shared();
}

QString LoginModel::apiBase() const
{
    return m_inputs.apiBase.isEmpty() ? apiBaseURL() : m_inputs.apiBase;
}

QString LoginModel::text(const QString &key) const
{
    const LocalizationManager &lookup = m_inputs.localization ? *m_inputs.localization : LocalizationManager::shared();
    return lookup.localizedString(key);
}

// An equal value emits nothing, so a view that writes the field back on changed() does not loop.
// The other setters follow the same rule.
void LoginModel::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit changed();
}

void LoginModel::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit changed();
}

void LoginModel::setPasswordVisible(bool visible)
{
    if (visible == m_isPasswordVisible)
        return;
    m_isPasswordVisible = visible;
    emit changed();
}

// Used by signIn() as its own guard as well, so a second trigger during a running sign-in does
// nothing.
bool LoginModel::canSignIn() const
{
    return !m_isLoading && !m_email.isEmpty() && !m_password.isEmpty();
}

bool LoginModel::isGoogleSignInConfigured() const
{
    // The function is tested first because calling an empty std::function throws.
    return m_inputs.googleConfigured ? m_inputs.googleConfigured() : AccountPages::isGoogleSignInConfigured();
}

QCoro::Task<void> LoginModel::prefillEmail()
{
    QPointer<LoginModel> self(this);
    QCoro::Task<std::optional<KeychainTokenData>> reading = auth().readKeychainTokenData();
    const std::optional<KeychainTokenData> stored = co_await std::move(reading);
    // Without a stored record the field keeps what it holds; with one, its e-mail replaces even
    // text typed while the read was pending.
    if (!self || !stored)
        co_return;
    setEmail(stored->email);
}

QCoro::Task<void> LoginModel::signIn()
{
    if (!canSignIn())
        co_return;
    QPointer<LoginModel> self(this);
    QuillmoorAPIClient *api = &client();
    QuillmoorAuthManager *manager = &auth();
    // Copies, because the fields stay editable through the setters while the request runs.
    const QString email = m_email;
    const QString password = m_password;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    log(QStringLiteral("Attempting email/password login for: ") + email, LogSeverity::debug);

    std::optional<TokenData> tokens;
    std::exception_ptr failure;
    // Only the login request is inside the try. Afterwards either tokens or failure is set, and
    // the code below branches on that.
    try {
        QCoro::Task<TokenData> login = api->login(email, password);
        tokens = co_await std::move(login);
    } catch (...) {
        failure = std::current_exception();
    }
    if (tokens) {
        log(QStringLiteral("Login successful, storing tokens"), LogSeverity::debug);
        // Stored whatever became of the sheet meanwhile.
        QCoro::Task<void> storing = manager->handleLoginSuccess(*tokens);
        co_await std::move(storing);
        log(QStringLiteral("User successfully logged in: ") + tokens->email, LogSeverity::info);
        // Storing comes first, so the terms step starts only after handleLoginSuccess() has
        // finished. handOffToTerms() also ends the loading state on this path.
        if (self)
            handOffToTerms(*tokens);
        co_return;
    }

    log(QStringLiteral("Login failed: ") + describeCurrentException(failure), LogSeverity::warn);
    if (!self)
        co_return;
    // Rethrows the saved exception to recover its type. An AuthError is copied out so it outlives
    // the handler, and anything else gives nullopt, which selects the general text below.
    const std::optional<AuthError> authError = [&]() -> std::optional<AuthError> {
        try {
            std::rethrow_exception(failure);
        } catch (const AuthError &error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }();
    // An unverified address is reported through its own field instead of an error text, so after a
    // failed sign-in exactly one of the two is set. The resend confirmation is cleared either way,
    // as it belonged to an earlier attempt.
    if (authError && authError->kind() == AuthError::Kind::emailNotVerified) {
        m_emailNotVerifiedForEmail = authError->email();
        m_errorMessage.reset();
        m_resendSuccessMessage.reset();
    } else {
        m_emailNotVerifiedForEmail.reset();
        m_resendSuccessMessage.reset();
        m_errorMessage =
            authError ? authError->errorDescription() : text(QStringLiteral("login.error.credentials_failed"));
    }
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> LoginModel::signInWithGoogle()
{
    // The configuration is checked here too, so the flow does not depend on the view hiding its
    // button.
    if (m_isLoading || !isGoogleSignInConfigured())
        co_return;
    QPointer<LoginModel> self(this);
    QuillmoorAuthManager *manager = &auth();
    // Held by this task, so the sign-in can finish (or be cancelled) after the sheet went.
    std::shared_ptr<QuillmoorGoogleAuthCoordinator> coordinator = m_inputs.coordinator;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    log(QStringLiteral("Starting Google OAuth flow"), LogSeverity::debug);

    std::optional<TokenData> tokens;
    std::exception_ptr failure;
    try {
        // This is the same coordinator that cancelGoogleSignIn() addresses, which is how closing
        // the sheet reaches a sign-in started here.
        QCoro::Task<TokenData> signingIn = coordinator->startGoogleSignIn();
        tokens = co_await std::move(signingIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (tokens) {
        log(QStringLiteral("Google OAuth successful, storing tokens"), LogSeverity::debug);
        QCoro::Task<void> storing = manager->handleLoginSuccess(*tokens);
        co_await std::move(storing);
        log(QStringLiteral("User successfully authenticated via Google OAuth: ") + tokens->email, LogSeverity::debug);
        if (self)
            handOffToTerms(*tokens);
        co_return;
    }

    log(QStringLiteral("Google OAuth failed: ") + describeCurrentException(failure), LogSeverity::warn);
    if (!self)
        co_return;
    QString message;
    // An AuthError brings its own description; other exceptions are shown as a general localized
    // message, their details going only to the log.
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        message = error.errorDescription();
    } catch (...) {
        message = text(QStringLiteral("login.error.google_failed"));
    }
    m_errorMessage = message;
    m_isLoading = false;
    emit changed();
}

// The address is taken by value, so the coroutine owns its copy across the wait even if the
// caller's string, perhaps read from this model, changes.
QCoro::Task<void> LoginModel::resendVerificationEmail(QString address)
{
    if (m_isResendingVerification)
        co_return;
    QPointer<LoginModel> self(this);
    QuillmoorAPIClient *api = &client();
    m_isResendingVerification = true;
    m_resendSuccessMessage.reset();
    m_errorMessage.reset();
    emit changed();
    log(QStringLiteral("Resending verification email to: ") + address, LogSeverity::debug);

    QString failure;
    try {
        QCoro::Task<void> resending = api->resendVerificationEmail(address);
        co_await std::move(resending);
    } catch (const std::exception &error) {
        failure = describeError(error);
        // An empty string means success below, so an error without a description needs a
        // placeholder or it would be reported as sent.
        if (failure.isEmpty())
            failure = QStringLiteral("Unknown error");
    }
    if (failure.isEmpty()) {
        log(QStringLiteral("Verification email resent successfully to: ") + address, LogSeverity::info);
        if (self)
            m_resendSuccessMessage = text(QStringLiteral("login.resend_verification_success"));
    } else {
        log(QStringLiteral("Failed to resend verification email: ") + failure, LogSeverity::warn);
        if (self)
            m_errorMessage = text(QStringLiteral("login.resend_verification_error"));
    }
    if (!self)
        co_return;
    m_isResendingVerification = false;
    emit changed();
}

// Both successful sign-in flows end here. The sheet closes directly only if a user record is
// present and shows both acceptances; a missing record, or terms accepted without the privacy
// policy, leads to the terms sheet.
void LoginModel::handOffToTerms(const TokenData &tokens)
{
    if (tokens.user && tokens.user->acceptedTermsAndConditions && tokens.user->acceptedPrivacyPolicy) {
        emit dismissRequested();
        m_isLoading = false;
        emit changed();
        return;
    }
    log(QStringLiteral("User needs to accept terms/privacy policy"), LogSeverity::debug);
    m_showingAcceptTerms = true;
    m_isLoading = false;
    emit changed();
}

// The sheet closes whether or not the terms were accepted, since the tokens were stored before the
// terms sheet was shown.
void LoginModel::acceptTermsClosed()
{
    m_showingAcceptTerms = false;
    emit changed();
    emit dismissRequested();
}

void LoginModel::openPasswordReset()
{
    // Passes on the e-mail currently typed; if it is empty, the address has no query part.
    openExternalLink(AccountPages::passwordResetAddress(apiBase(), m_email));
}

void LoginModel::openSignUp()
{
    openExternalLink(AccountPages::signUpAddress(apiBase()));
}

void LoginModel::cancelGoogleSignIn()
{
    if (m_inputs.coordinator)
        m_inputs.coordinator->cancelSignIn();
}
