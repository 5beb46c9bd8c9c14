#pragma once

#include "backend/APIConfig.h"
#include "backend/WireRecords.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

class QNetworkAccessManager;
class QuillmoorAuthManager;

// The application's one client of the backend HTTP API. Every request goes
// through one QNetworkAccessManager (created on first use), with a 60 s
// transfer time-out and "Content-Type: application/json"; certificates are
// checked by Qt's default rules for every host. The client lives on the GUI
// thread and is used there; it keeps no tokens of its own (they belong to the
// authentication manager it is linked to).
class QuillmoorAPIClient : public QObject
{
    Q_OBJECT
public:
    using ProfilePreferencesResponse = ::ProfilePreferencesResponse;
    using CategorizeResponse = ::CategorizeResponse;
    using CategorizationStatusResponse = ::CategorizationStatusResponse;
    using VoicenoteCategorization = ::VoicenoteCategorization;

    static constexpr int kTimeoutSeconds = 60;
    static constexpr const char *kLoginPath = "/api/quillmoor/v1/auth/token/";
    static constexpr const char *kResendVerificationPath = "/api/quillmoor/v1/auth/resend-verification/";
    static constexpr const char *kTokenRefreshPath = "/api/quillmoor/v1/auth/token/refresh/";
    static constexpr const char *kAuthPingPath = "/api/quillmoor/v1/auth-ping/";

    // The process-wide client, talking to apiBaseURL() on behalf of
    // QuillmoorAuthManager::shared().
    static QuillmoorAPIClient &shared();

    // A client of the backend at `baseURL` (an origin, no trailing "/").
    explicit QuillmoorAPIClient(QString baseURL = apiBaseURL(), QObject *parent = nullptr);
    ~QuillmoorAPIClient() override;

    QString baseURL() const { return m_baseURL; }
    QUrl endpointURL(const QString &path) const;

    // The manager whose tokens this client uses; the shared one unless set.
    void setAuthManager(QuillmoorAuthManager *manager);
    QuillmoorAuthManager &authManager() const;

    // The one network session, created on the first read.
    QNetworkAccessManager *urlSession();

    // Sign-in endpoints. Every failure is an AuthError.
    QCoro::Task<TokenData> login(QString email, QString password);
    QCoro::Task<void> resendVerificationEmail(QString email);
    // The new access and refresh tokens. A refused refresh token (401/403)
    // removes the stored sign-in before AuthError::tokenExpired is thrown.
    QCoro::Task<TokenRefreshResponse> requestTokenRefresh(QString refreshToken);
    QCoro::Task<void> authPing();

    // The linked manager's signed-in flag; no network exchange.
    QCoro::Task<bool> isAuthenticated();

    // One exchange's outcome: the HTTP status and the whole body. `isHTTP`
    // is false for a reply that carries no HTTP status.
    struct HTTPReply
    {
        bool isHTTP = false;
        int statusCode = 0;
        QByteArray body;
    };

    // Sends one request by the client's conventions and returns the reply
    // whatever its status. A transport failure (no connection, time-out,
    // refused certificate) throws PlatformError in the "QNetworkReply" domain.
    QCoro::Task<HTTPReply> send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                std::optional<QString> bearerToken);

    // Reads `body` as T. On mismatch logs one error line (without the body for
    // records that carry tokens) and throws AuthError::invalidResponse.
    template<typename T>
    T decodeResponse(const QByteArray &body, const QString &endpoint) const
    {
        try {
            return decodeJson<T>(body);
        } catch (const CodingError &error) {
            logResponseMismatch(endpoint, QString::fromLatin1(T::kTypeName), body, T::kCarriesTokens, error);
        }
        throw AuthError::invalidResponse();
    }

private:
    static void logResponseMismatch(const QString &endpoint, const QString &typeName, const QByteArray &body,
                                    bool omitBody, const CodingError &error);

    QString m_baseURL;
    QNetworkAccessManager *m_session = nullptr;
    QPointer<QuillmoorAuthManager> m_authManager;
};
