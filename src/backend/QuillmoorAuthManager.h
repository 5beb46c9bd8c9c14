#pragma once

#include "backend/AccessTokens.h"
#include "backend/KeychainService.h"
#include "backend/WireRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>
#include <optional>

class QuillmoorAPIClient;
class SerialExecutor;
template<typename T>
class QPromise;
template<typename T>
struct Outcome;

// The one sign-in state of the application, living on the GUI thread. The
// access token is kept in memory for 900 s from the moment it is set; the
// refresh token, the user's e-mail and the backend origin are kept in one
// secret-store item (service = keychainServiceName, account "default").
// Tokens are never written to the log: lines say only whether one is present.
class QuillmoorAuthManager : public AccessTokens
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kAccessTokenLifetimeSeconds = 900;
    static constexpr const char *kKeychainAccountName = "default";

    // The process-wide manager: the application's identifier as service, the
    // Secret Service, the system clock and QuillmoorAPIClient::shared().
    static QuillmoorAuthManager &shared();

    // A manager with its collaborators given. `client` null means the shared
    // client; a given client is linked back to this manager (its bearer tokens
    // and refused refreshes go here). Empty `keychainServiceName` means the
    // application's identifier; empty `clock` means the system clock. The
    // secret store is not read.
    explicit QuillmoorAuthManager(QuillmoorAPIClient *client = nullptr,
                                  std::shared_ptr<KeychainServiceProtocol> keychainService = nullptr,
                                  QString keychainServiceName = QString(), Clock clock = Clock(),
                                  QObject *parent = nullptr);
    ~QuillmoorAuthManager() override;

    const QString keychainServiceName;
    const QString keychainAccountName = QString::fromLatin1(kKeychainAccountName);

    std::optional<QString> accessToken() const { return m_accessToken; }
    std::optional<QDateTime> accessTokenExpiry() const { return m_accessTokenExpiry; }
    bool isAuthenticated() const override { return m_isAuthenticated; }
    // The backend origin the stored item is tied to (the client's).
    QString serverURL() const;

    // isAuthenticated = whether validAccessToken() has a token; observers are
    // told on every call, changed or not.
    void updateAuthenticationState();
    QCoro::Task<void> setAccessToken(QString token);
    // The access token while its expiry is strictly later than now.
    std::optional<QString> validAccessToken() const override;
    QCoro::Task<void> clearAccessToken();

    // The stored item when it exists, decodes and belongs to the current
    // backend; an item of another backend is removed.
    QCoro::Task<std::optional<KeychainTokenData>> readKeychainTokenData();
    // Writes the item; failures are logged, never thrown.
    QCoro::Task<void> storeKeychainTokenData(QString refreshToken, QString email);
    QCoro::Task<std::optional<QString>> storedRefreshToken();
    QCoro::Task<std::optional<QString>> storedEmail();
    // Removes every item of the service, then the access token.
    QCoro::Task<void> clearStoredTokens() override;

    QCoro::Task<void> handleLoginSuccess(TokenData tokenData);
    // Renews the access token with the stored refresh token. Callers that
    // arrive while a refresh is under way wait for that one and share its
    // outcome, so a backend that rotates refresh tokens sees one request.
    QCoro::Task<void> refreshAccessToken() override;
    // Whether the user is signed in, refreshing when needed. Never throws.
    QCoro::Task<bool> validateAuthentication();
    QCoro::Task<void> logout();

signals:
    void isAuthenticatedChanged(bool isAuthenticated);

private:
    QuillmoorAPIClient &client() const;
    QDateTime now() const;
    QCoro::Task<void> performRefresh();

    QuillmoorAPIClient *m_client;
    std::shared_ptr<KeychainServiceProtocol> m_keychainService;
    Clock m_clock;
    std::unique_ptr<SerialExecutor> m_keychainQueue;
    std::optional<QString> m_accessToken;
    std::optional<QDateTime> m_accessTokenExpiry;
    bool m_isAuthenticated = false;
    std::shared_ptr<QPromise<Outcome<void>>> m_refreshInFlight;
};
