/*
 * Keeps a sign-in usable across launches: a short-lived access token in memory, and a record in
 * the secret store from which a new one can be obtained. Secret-store calls run as jobs on
 * m_keychainQueue and are awaited, so the calling thread goes on with other work meanwhile. A
 * login writes the record and then sets the access token; a refresh reads the record, trades its
 * refresh token for a new pair and writes the record back. The manager can be destroyed during
 * such a wait, so coroutines that go on to use its members check a QPointer first.
 */
#include "backend/QuillmoorAuthManager.h"

#include "backend/SecretMask.h"

#include "backend/QuillmoorAPIClient.h"
#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "foundation/SerialExecutor.h"

#include <QPointer>
#include <QPromise>
#include <qcoro/qcorotask.h>

namespace {

void debug(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::debug);
}

void warn(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::warn);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QuillmoorAuthManager &QuillmoorAuthManager::shared()
{
    // Lives for the whole process, like the GUI thread it belongs to.
    static QuillmoorAuthManager *instance = new QuillmoorAuthManager();
    return *instance;
}

AccessTokens &AccessTokens::shared()
{
    return QuillmoorAuthManager::shared();
}

QuillmoorAuthManager::QuillmoorAuthManager(QuillmoorAPIClient *client,
                                           std::shared_ptr<KeychainServiceProtocol> keychainService,
                                           QString serviceName, Clock clock, QObject *parent)
    : AccessTokens(parent)
    , keychainServiceName(serviceName.isEmpty() ? AppInfo::identifier() : std::move(serviceName))
    , m_client(client)
    , m_keychainService(keychainService ? std::move(keychainService) : std::make_shared<KeychainService>())
    , m_clock(std::move(clock))
    , m_keychainQueue(std::make_unique<SerialExecutor>(AppInfo::identifier() + QStringLiteral(".keychain")))
{
    // The link lets the client ask this manager for tokens; when no client is given, the shared
    // one is left as it is.
    if (m_client)
        m_client->setAccessTokens(this);
    // Runs last, once all members are set. No token is held yet, so the state starts as signed out
    // even when the secret store has a record; validateAuthentication() is what picks that up.
    updateAuthenticationState();
}

// Defined here because the header only forward-declares SerialExecutor, and destroying the
// unique_ptr needs the complete type.
QuillmoorAuthManager::~QuillmoorAuthManager() = default;

QuillmoorAPIClient &QuillmoorAuthManager::client() const
{
    // The shared client is looked up at each call and not kept, so constructing a manager without
    // a client does not ask for it.
    return m_client ? *m_client : QuillmoorAPIClient::shared();
}

QString QuillmoorAuthManager::serverURL() const
{
    return client().baseURL();
}

QDateTime QuillmoorAuthManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void QuillmoorAuthManager::updateAuthenticationState()
{
    // The flag is a snapshot taken by this call, while validAccessToken() compares with the clock
    // each time it is asked.
    m_isAuthenticated = validAccessToken().has_value();
    emit isAuthenticatedChanged(m_isAuthenticated);
}

// Has no suspension point, so token, expiry and flag are all in place when the call returns. The
// expiry is counted from this moment, not read from the token.
QCoro::Task<void> QuillmoorAuthManager::setAccessToken(QString token)
{
    SecretMask::remember(token);
    m_accessToken = std::move(token);
    m_accessTokenExpiry = now().addSecs(kAccessTokenLifetimeSeconds);
    updateAuthenticationState();
    co_return;
}

std::optional<QString> QuillmoorAuthManager::validAccessToken() const
{
    if (!m_accessToken || !m_accessTokenExpiry)
        return std::nullopt;
    // With a token set at 12:00:00 the expiry is 12:15:00: at 12:14:59 the token is still
    // returned, at 12:15:00 exactly it is not.
    if (*m_accessTokenExpiry > now())
        return m_accessToken;
    return std::nullopt;
}

QCoro::Task<void> QuillmoorAuthManager::clearAccessToken()
{
    m_accessToken.reset();
    m_accessTokenExpiry.reset();
    updateAuthenticationState();
    co_return;
}

// More than a read: a record of another backend makes it delete the stored items and drop the
// access token as well.
QCoro::Task<std::optional<KeychainTokenData>> QuillmoorAuthManager::readKeychainTokenData()
{
    QPointer<QuillmoorAuthManager> self(this);
    // The job captures copies of the service pointer and the names, so it does not reach into the
    // manager while it runs.
    auto read = [keychain = m_keychainService, service = keychainServiceName, account = keychainAccountName] {
        return keychain->read(service, account);
    };
    const std::optional<QByteArray> data = co_await runOn(*m_keychainQueue, std::move(read));
    if (!self)
        co_return std::nullopt;
    if (!data) {
        debug(QStringLiteral("Keychain read: no data found"));
        co_return std::nullopt;
    }
    debug(QStringLiteral("Keychain read successful, ") + QString::number(data->size()) + QStringLiteral(" bytes"));

    KeychainTokenData stored;
    try {
        stored = KeychainTokenData::fromJson(*data);
    } catch (const CodingError &) {
        // An unreadable record is left in the store and merely counts as absent, unlike one of
        // another backend; the next successful login or refresh writes over it.
        warn(QStringLiteral("Failed to decode keychain token data"));
        co_return std::nullopt;
    }
    const QString current = serverURL();
    // Compared as exact text. A refresh token means something only to the backend that issued it,
    // so it must not be sent to a different one.
    if (stored.serverURL == current)
        co_return stored;

    warn(QStringLiteral("Keychain tokens are for different backend, clearing. Stored: ") + stored.serverURL
         + QStringLiteral(", Current: ") + current);
    co_await clearStoredTokens();
    co_return std::nullopt;
}

QCoro::Task<void> QuillmoorAuthManager::storeKeychainTokenData(QString refreshToken, QString email)
{
    // The origin is fixed before the wait, so the record names the backend in use when the store
    // was requested.
    const KeychainTokenData record{std::move(refreshToken), std::move(email), serverURL()};
    auto store = [keychain = m_keychainService, data = record.toJson(), service = keychainServiceName,
                  account = keychainAccountName] { keychain->store(data, service, account); };
    try {
        co_await runOn(*m_keychainQueue, std::move(store));
        debug(QStringLiteral("Keychain store successful"));
    } catch (const std::exception &error) {
        warn(QStringLiteral("Keychain store failed: ") + describeError(error));
        // Nothing else keeps the refresh token: the sign-in lasts while the
        // access token does, and the next launch starts signed out.
        warn(QStringLiteral("The secret store did not take the sign-in; it lasts for this session only"));
    }
}

QCoro::Task<std::optional<QString>> QuillmoorAuthManager::storedRefreshToken()
{
    const auto stored = co_await readKeychainTokenData();
    co_return stored ? std::optional<QString>(stored->token) : std::nullopt;
}

QCoro::Task<std::optional<QString>> QuillmoorAuthManager::storedEmail()
{
    const auto stored = co_await readKeychainTokenData();
    co_return stored ? std::optional<QString>(stored->email) : std::nullopt;
}

// The secret store goes first and the access token second, so observers hear of the sign-out after
// the items are gone.
QCoro::Task<void> QuillmoorAuthManager::clearStoredTokens()
{
    QPointer<QuillmoorAuthManager> self(this);
    auto remove = [keychain = m_keychainService, service = keychainServiceName] { keychain->removeAll(service); };
    co_await runOn(*m_keychainQueue, std::move(remove));
    if (!self)
        co_return;
    co_await clearAccessToken();
}

// The record is written before the access token is set, so observers are told of the sign-in once
// the store attempt is over. A failed store is only logged, and the login continues.
QCoro::Task<void> QuillmoorAuthManager::handleLoginSuccess(TokenData tokenData)
{
    QPointer<QuillmoorAuthManager> self(this);
    auto storing = storeKeychainTokenData(tokenData.refresh, tokenData.email);
    co_await std::move(storing);
    if (!self)
        co_return;
    auto setting = setAccessToken(tokenData.access);
    co_await std::move(setting);
    updateAuthenticationState();
    if (tokenData.user) {
        debug(QStringLiteral("User profile received - ") + QStringLiteral("acceptedTermsAndConditions: ")
              + flag(tokenData.user->acceptedTermsAndConditions) + QStringLiteral(", ")
              + QStringLiteral("acceptedPrivacyPolicy: ") + flag(tokenData.user->acceptedPrivacyPolicy));
    }
}

// The first caller does the work and publishes its outcome through a shared promise. If three
// callers arrive together, one runs performRefresh() and two wait on the future.
QCoro::Task<void> QuillmoorAuthManager::refreshAccessToken()
{
    if (m_refreshInFlight) {
        // Join the refresh under way instead of spending the refresh token twice.
        QFuture<Outcome<void>> pending = m_refreshInFlight->future();
        auto joined = awaitOutcome(std::move(pending));
        co_await std::move(joined);
        co_return;
    }

    auto promise = std::make_shared<QPromise<Outcome<void>>>();
    promise->start();
    // Set before the first co_await: there is no suspension between the check above and this line,
    // so a second caller on the same thread cannot start its own refresh.
    m_refreshInFlight = promise;
    QPointer<QuillmoorAuthManager> self(this);

    Outcome<void> outcome;
    try {
        co_await performRefresh();
    } catch (...) {
        // The exception is kept as a value, because the waiting callers must be given the failure
        // too before it leaves this coroutine.
        outcome.error = std::current_exception();
    }
    // Cleared before the promise finishes, so a waiter that resumes and calls again starts a new
    // refresh and does not join the finished one.
    if (self && m_refreshInFlight == promise)
        m_refreshInFlight.reset();
    // The local shared_ptr keeps the promise alive here even when the manager is gone, so the
    // waiters still get an answer.
    promise->addResult(outcome);
    promise->finish();
    outcome.take();
}

QCoro::Task<void> QuillmoorAuthManager::performRefresh()
{
    QPointer<QuillmoorAuthManager> self(this);
    const std::optional<QString> refreshToken = co_await storedRefreshToken();
    if (!refreshToken)
        throw AuthError::notAuthenticated();
    if (!self)
        throw AuthError::notAuthenticated();
    // The refresh reply is used for its two tokens only, and the record is rewritten as a whole,
    // so the e-mail has to be carried over from the old one.
    const std::optional<QString> email = co_await storedEmail();
    if (!email || !self)
        throw AuthError::notAuthenticated();

    auto exchange = client().requestTokenRefresh(*refreshToken);
    const TokenRefreshResponse tokens = co_await std::move(exchange);
    if (!self)
        co_return;
    // Set before the record is stored, so the new access token is usable during the write and also
    // when the write fails.
    auto setting = setAccessToken(tokens.access);
    co_await std::move(setting);
    auto storing = storeKeychainTokenData(tokens.refresh, *email);
    co_await std::move(storing);
}

QCoro::Task<bool> QuillmoorAuthManager::validateAuthentication()
{
    QPointer<QuillmoorAuthManager> self(this);
    const bool hasAccessToken = validAccessToken().has_value();
    const bool hasRefreshToken = (co_await readKeychainTokenData()).has_value();
    if (!self)
        co_return false;
    debug(QStringLiteral("validateAuthentication: accessToken=") + flag(hasAccessToken)
          + QStringLiteral(", refreshToken=") + flag(hasRefreshToken));
    // A live access token is enough without a stored record, which is the situation after a failed
    // store.
    if (hasAccessToken)
        co_return true;
    if (!hasRefreshToken) {
        debug(QStringLiteral("validateAuthentication: not authenticated"));
        co_return false;
    }
    // Each failure of the refresh, whatever its type, is logged and becomes a plain "not signed
    // in".
    try {
        co_await refreshAccessToken();
        debug(QStringLiteral("validateAuthentication: refresh succeeded"));
        co_return true;
    } catch (const std::exception &error) {
        warn(QStringLiteral("validateAuthentication: refresh failed - ") + describeError(error));
    } catch (...) {
        warn(QStringLiteral("validateAuthentication: refresh failed - ")
             + describeCurrentException(std::current_exception()));
    }
    debug(QStringLiteral("validateAuthentication: not authenticated"));
    co_return false;
}

// Signing out is local: stored items and access token are removed, and no request goes to the
// backend.
QCoro::Task<void> QuillmoorAuthManager::logout()
{
    QPointer<QuillmoorAuthManager> self(this);
    co_await clearStoredTokens();
    if (self)
        updateAuthenticationState();
}
