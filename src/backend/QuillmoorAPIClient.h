#pragma once

#include "backend/APIConfig.h"
#include "backend/WireRecords.h"
#include "backend/FolderInfo.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

class QNetworkAccessManager;
class AccessTokens;

// The application's one client of the backend HTTP API. Every request goes
// through one QNetworkAccessManager (created on first use), with a 60 s
// transfer time-out and "Content-Type: application/json"; certificates are
// checked by Qt's default rules for every host. The client lives on the GUI
// thread and is used there; it keeps no tokens of its own (they belong to the
// sign-in state it is linked to, AccessTokens).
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
    static constexpr const char *kProfilePreferencesPath = "/api/quillmoor/v1/auth/profile/preferences/";
    static constexpr const char *kCategorizeVoicenotesPath = "/api/quillmoor/v1/categorize-voicenotes/";
    static constexpr const char *kDeleteAccountPath = "/api/quillmoor/v1/auth/delete-account/";

    // The process-wide client, talking to apiBaseURL() on behalf of
    // AccessTokens::shared().
    static QuillmoorAPIClient &shared();

    // A client of the backend at `baseURL` (an origin, no trailing "/").
    explicit QuillmoorAPIClient(QString baseURL = apiBaseURL(), QObject *parent = nullptr);
    ~QuillmoorAPIClient() override;

    QString baseURL() const { return m_baseURL; }
    QUrl endpointURL(const QString &path) const;

    // The sign-in state whose tokens this client uses; the shared one unless set.
    void setAccessTokens(AccessTokens *tokens);
    AccessTokens &accessTokens() const;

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

    // Sends a request on behalf of the signed-in user and returns the body of
    // its 2xx reply. Without a valid access token it refreshes first (a failed
    // refresh is thrown as it is, and nothing is sent). A 401 or 403 reply is
    // answered by one refresh and one retry; a refused retry is
    // AuthError::authenticationFailed. Any other status outside 2xx is
    // APIError::serverError with the reply text; a transport failure is
    // AuthError::networkError.
    QCoro::Task<QByteArray> makeAuthenticatedRequest(QUrl url, QByteArray method,
                                                     std::optional<QByteArray> body = std::nullopt);

    // Records the user's three consent choices; returns them as the backend
    // now holds them.
    QCoro::Task<ProfilePreferencesResponse> updateProfilePreferences(bool acceptedTermsAndConditions,
                                                                     bool acceptedPrivacyPolicy,
                                                                     bool acceptedTrackingAnalytics);

    // Submits one entry of voice-note texts per video, with the sorted
    // folder's subfolders and the tag names; returns the request id.
    QCoro::Task<QString> categorizeVoicenotes(QList<QStringList> voicenotes, QList<FolderInfo> folders,
                                              QStringList tags);
    QCoro::Task<CategorizationStatusResponse> pollCategorizationResults(QString requestId);
    QCoro::Task<void> acknowledgeCategorization(QString requestId);
    // Deletes the account at the backend; nothing local changes.
    QCoro::Task<void> deleteAccount();

    // The URL of one categorization request (`suffix` "" for its state,
    // "ack/" for its acknowledgement). The id is percent-encoded as one path
    // segment; "", "." and ".." are refused with AuthError::invalidResponse.
    QUrl categorizationRequestURL(const QString &requestId, const QString &suffix) const;
    // The submit's JSON body.
    static QByteArray categorizationRequestBody(const QList<QStringList> &voicenotes, const QList<FolderInfo> &folders,
                                                const QStringList &tags);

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
    QPointer<AccessTokens> m_accessTokens;
};
