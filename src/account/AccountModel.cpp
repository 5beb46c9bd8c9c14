/*
 * Keeps the state behind an account view, namely the stored e-mail, a connection status and a
 * delete dialog, and announces changes through changed(). The constructor subscribes to the auth
 * manager, so a change of sign-in reloads the e-mail, and a fresh sign-in also starts a connection
 * check; appear() runs the same two steps one after the other. The asynchronous methods hold a
 * QPointer to the model and test it after waiting, before they touch members, because the model
 * can be destroyed while a request is pending.
 */
#include "account/AccountModel.h"

#include "backend/APIConfig.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/DesktopServices.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

AccountModel::AccountModel(AccountInputs inputs, QObject *parent) : QObject(parent), m_inputs(inputs)
{
    // Read before connecting, as the baseline that tells a new sign-in from a repeated signal. If
    // the model starts signed in and then receives true, the test is true && !true, so only the
    // e-mail reloads; false followed by true starts a check.
    m_wasSignedIn = isSignedIn();
    connect(&auth(), &QuillmoorAuthManager::isAuthenticatedChanged, this, [this](bool signedIn) {
        const bool signedInNow = signedIn && !m_wasSignedIn;
        m_wasSignedIn = signedIn;
        emit changed();
        fireAndForget(loadUserEmail(), QStringLiteral("AccountView.loadUserEmail"));
        // A sign-in made while the tab shows (through its own login sheet) is
        // checked at once, or the tab would keep its earlier "failed".
        if (signedInNow)
            refreshConnectionStatus();
    });
}

QuillmoorAuthManager &AccountModel::auth() const
{
    return m_inputs.auth ? *m_inputs.auth : QuillmoorAuthManager::shared();
}

QuillmoorAPIClient &AccountModel::client() const
{
    return m_inputs.client ? *m_inputs.client : QuillmoorAPIClient::shared();
}

QString AccountModel::text(const QString &key) const
{
    const LocalizationManager &lookup = m_inputs.localization ? *m_inputs.localization : LocalizationManager::shared();
    return lookup.localizedString(key);
}

bool AccountModel::isSignedIn() const
{
    return auth().isAuthenticated();
}

QString AccountModel::serverText() const
{
    return client().baseURL();
}

void AccountModel::setShowingDeleteAccountDialog(bool showing)
{
    if (m_showingDeleteAccountDialog == showing)
        return;
    m_showingDeleteAccountDialog = showing;
    // Cleared on opening and before changed(), so listeners never redraw a reopened dialog with
    // the previous failure. Closing leaves the text in place.
    if (showing)
        m_deleteErrorMessage.reset();
    emit changed();
}

// Emits only on a real transition: a recheck going failed, checking, failed emits twice, while
// failed to failed when signed out stays silent.
void AccountModel::setConnectionStatus(ConnectionStatus status)
{
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    emit changed();
}

void AccountModel::appear()
{
    QPointer<AccountModel> self(this);
    // The lambda captures nothing and takes the pointer as a parameter. Its closure is gone once
    // appear() returns, while parameters are copied into the coroutine frame and survive the
    // waits.
    auto load = [](QPointer<AccountModel> model) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<void> loading = model->loadUserEmail();
        co_await std::move(loading);
        if (model)
            model->refreshConnectionStatus();
    };
    fireAndForget(load(self), QStringLiteral("AccountView.appear"));
}

QCoro::Task<void> AccountModel::loadUserEmail()
{
    QPointer<AccountModel> self(this);
    QCoro::Task<std::optional<KeychainTokenData>> reading = auth().readKeychainTokenData();
    const std::optional<KeychainTokenData> stored = co_await std::move(reading);
    if (!self)
        co_return;
    // No stored record counts as an empty e-mail, so an address shown earlier disappears once its
    // record is gone.
    const QString email = stored ? stored->email : QString();
    if (email == m_userEmail)
        co_return;
    m_userEmail = email;
    emit changed();
}

void AccountModel::refreshConnectionStatus()
{
    if (!isSignedIn()) {
        setConnectionStatus(ConnectionStatus::failed);
        return;
    }
    // Set before the task starts, so a check that finishes without suspending cannot have its
    // result overwritten by "checking".
    setConnectionStatus(ConnectionStatus::checking);
    fireAndForget(checkConnection(), QStringLiteral("AccountView.checkConnection"));
}

// A ping that returns normally means success, and a std::exception means failed. The error text is
// kept in a local, so it is logged even when the model has gone.
QCoro::Task<void> AccountModel::checkConnection()
{
    QPointer<AccountModel> self(this);
    QString failure;
    bool failed = false;
    try {
        QCoro::Task<void> ping = client().authPing();
        co_await std::move(ping);
    } catch (const std::exception &error) {
        failed = true;
        failure = describeError(error);
    }
    if (self)
        setConnectionStatus(failed ? ConnectionStatus::failed : ConnectionStatus::success);
    if (failed)
        globalLog().logMessage(QStringLiteral("Auth ping failed: ") + failure, LogSeverity::debug);
}

void AccountModel::login()
{
    emit loginRequested();
}

QCoro::Task<void> AccountModel::logout()
{
    QPointer<AccountModel> self(this);
    QCoro::Task<void> signingOut = auth().logout();
    co_await std::move(signingOut);
    // Emitted only after the manager's sign-out has finished; if that throws, no login sheet is
    // requested.
    if (self)
        emit loginRequested();
}

QCoro::Task<void> AccountModel::deleteAccount()
{
    QPointer<AccountModel> self(this);
    // Taken now: the flow goes on to its end when the tab closes meanwhile.
    QuillmoorAPIClient *api = &client();
    QuillmoorAuthManager *manager = &auth();
    NotificationCenter *center = m_inputs.center ? m_inputs.center : &NotificationCenter::defaultCenter();
    AppWindows *windows = m_inputs.windows ? m_inputs.windows : &AppWindows::shared();
    const QString errorTitle = text(QStringLiteral("settings.account.delete_account.dialog.error"));

    globalLog().logMessage(QStringLiteral("Starting account deletion..."), LogSeverity::info);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> deleting = api->deleteAccount();
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed deletion ends here: the user stays signed in, the windows stay open, and the dialog
    // keeps showing with the reason.
    if (failure) {
        globalLog().logError({QStringLiteral("Account deletion failed")}, failure);
        if (self) {
            // Shown in the dialog too: a deletion that only failed in the log
            // looked to the user as if nothing had happened.
            m_deleteErrorMessage = errorTitle + QLatin1Char(' ') + describeCurrentException(failure);
            emit changed();
        }
        co_return;
    }
    globalLog().logMessage(QStringLiteral("Server account deleted successfully"), LogSeverity::info);
    // Reached only after the server call succeeded. From here on the flow relies on the pointers
    // taken at the start and on static names, so it needs the model only for the guarded dialog
    // update.
    QCoro::Task<void> signingOut = manager->logout();
    co_await std::move(signingOut);
    globalLog().logMessage(QStringLiteral("Local logout completed"), LogSeverity::info);
    if (self)
        setShowingDeleteAccountDialog(false);
    windows->closeWindow(QString::fromLatin1(kSettingsWindow));
    center->post(QString::fromLatin1(NotificationName::showLogin));
    globalLog().logMessage(QStringLiteral("Account deletion flow completed"), LogSeverity::info);
}
