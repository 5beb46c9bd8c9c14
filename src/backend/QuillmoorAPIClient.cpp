/*
 * Calls the backend's HTTP endpoints for login, resending the verification e-mail, token refresh
 * and a check of the access token. These calls go through send() and turn the reply's status into
 * a result or an AuthError. send() hands back a reply with an HTTP status as it is and throws
 * PlatformError when the exchange failed without one; the callers' last catch block logs such an
 * error and replaces it with networkError. Passwords and tokens are given to SecretMask before
 * they are sent, so that logged excerpts can be masked. Stored tokens are reached through
 * accessTokens().
 */
#include "backend/QuillmoorAPIClient.h"

#include "backend/SecretMask.h"

#include "backend/AccessTokens.h"
#include "foundation/LogActor.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <QScopeGuard>

namespace {

void debug(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::debug);
}

void warn(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::warn);
}

void error(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::error);
}

QByteArray singleMemberObject(const char *key, const QString &value)
{
    JsonWriter json;
    json.add(key, value);
    return json.finish();
}

} // namespace

QuillmoorAPIClient &QuillmoorAPIClient::shared()
{
    // Lives for the whole process, like the GUI thread it belongs to.
    static QuillmoorAPIClient *instance = new QuillmoorAPIClient();
    return *instance;
}

QuillmoorAPIClient::QuillmoorAPIClient(QString baseURL, QObject *parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
{}

QuillmoorAPIClient::~QuillmoorAPIClient() = default;

// Plain joining: no slash is added or removed, so the base URL and the path together must supply
// the one between them.
QUrl QuillmoorAPIClient::endpointURL(const QString &path) const
{
    return QUrl(m_baseURL + path);
}

// Null goes back to the shared instance. The client does not take ownership, so a given object
// must outlive the calls that use it.
void QuillmoorAPIClient::setAccessTokens(AccessTokens *tokens)
{
    m_accessTokens = tokens;
}

AccessTokens &QuillmoorAPIClient::accessTokens() const
{
    return m_accessTokens ? *m_accessTokens : AccessTokens::shared();
}

// Created on first use and owned by the client. Deleting the client deletes the manager and its
// open replies, which is the case send() tests for after its wait.
QNetworkAccessManager *QuillmoorAPIClient::urlSession()
{
    if (!m_session)
        m_session = new QNetworkAccessManager(this);
    return m_session;
}

// The arguments are values, since the coroutine can outlive the expression that started it and
// references could dangle. A reply with a status comes back whatever the status is; judging it is
// left to the caller.
QCoro::Task<QuillmoorAPIClient::HTTPReply> QuillmoorAPIClient::send(QByteArray method, QUrl url,
                                                                    std::optional<QByteArray> body,
                                                                    std::optional<QString> bearerToken)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutSeconds * 1000);
    // Registered before the request goes out, so that an echo of the token in a reply can be
    // masked in the log.
    if (bearerToken)
        SecretMask::remember(*bearerToken);
    if (bearerToken)
        request.setRawHeader("Authorization", "Bearer " + bearerToken->toUtf8());
    request.setRawHeader("Content-Type", "application/json");

    // A POST without a body still states its length, or some servers refuse it.
    const bool sendsBody = body || method == "POST" || method == "PUT" || method == "PATCH";
    // A POST without a body sends an empty byte array and so states a length of 0, while a GET
    // without one takes the call that has no data. The QPointer notices if the reply is deleted
    // during the wait.
    QPointer<QNetworkReply> reply = sendsBody
        ? urlSession()->sendCustomRequest(request, method, body.value_or(QByteArray()))
        : urlSession()->sendCustomRequest(request, method);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    QNetworkReply *pending = reply.data();
    co_await pending;
    if (!reply) // the session went away with the client
        throw PlatformError(QStringLiteral("QNetworkReply"), int(QNetworkReply::OperationCanceledError),
                            QStringLiteral("The request was cancelled"));

    HTTPReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        // 4xx and 5xx replies are reported by Qt as errors, yet they are
        // ordinary HTTP replies here: the status decides.
        result.isHTTP = true;
        result.statusCode = status.toInt();
        result.body = reply->readAll();
        co_return result;
    }
    // Reached only without a status, for instance after a refused connection or a time-out before
    // any answer.
    if (reply->error() != QNetworkReply::NoError)
        throw PlatformError(QStringLiteral("QNetworkReply"), int(reply->error()), reply->errorString());
    // With neither a status nor an error the reply keeps its initial values; the callers test
    // isHTTP for this case and throw invalidResponse.
    co_return result;
}

// Builds one log line for a reply that could not be decoded. With omitBody the received text is
// left out, which suits replies that carry tokens; the decoding error is logged in both cases,
// masked like the body.
void QuillmoorAPIClient::logResponseMismatch(const QString &endpoint, const QString &typeName, const QByteArray &body,
                                             bool omitBody, const CodingError &decodingError)
{
    QString line = QStringLiteral("API response mismatch: Endpoint ") + endpoint
        + QStringLiteral(" returned data that doesn't match expected format. ") + QStringLiteral("Expected: ")
        + typeName + QStringLiteral(". ");
    if (!omitBody) {
        // Masked and cut before anything is built from it: a server may echo
        // the request, bearer token included.
        line += QStringLiteral("Received: ")
            + SecretMask::excerpt(body, QStringLiteral("Unable to convert data to string")) + QStringLiteral(". ");
    }
    line += QStringLiteral("Decoding error: ") + SecretMask::excerpt(decodingError.errorDescription());
    error(line);
}

QCoro::Task<TokenData> QuillmoorAPIClient::login(QString email, QString password)
{
    debug(QStringLiteral("Attempting login for email: ") + email);
    const QUrl url = endpointURL(QString::fromLatin1(kLoginPath));
    debug(QStringLiteral("Login API endpoint: ") + url.toString());
    // Must come before the request: from here on the password can be masked if the server's answer
    // repeats it.
    SecretMask::remember(password);
    const QByteArray body = encodeJson(LoginRequest{email, password});

    try {
        auto exchange = send(QByteArrayLiteral("POST"), url, body, std::nullopt);
        const HTTPReply reply = co_await std::move(exchange);
        if (!reply.isHTTP) {
            error(QStringLiteral("Invalid response type from login endpoint"));
            throw AuthError::invalidResponse();
        }
        debug(QStringLiteral("Login response status code: ") + QString::number(reply.statusCode));

        // Success means exactly 200; a 201 without error details ends in the default case below.
        // The new tokens are remembered before the next log line is written.
        if (reply.statusCode == 200) {
            TokenData tokens = decodeResponse<TokenData>(reply.body, url.toString(QUrl::FullyEncoded));
            SecretMask::remember(tokens.access);
            SecretMask::remember(tokens.refresh);
            debug(QStringLiteral("User successfully logged in via API: ") + tokens.email);
            co_return tokens;
        }

        std::optional<BackendErrorResponse> details;
        // The inner try keeps an undecodable body, such as an HTML error page, from reaching the
        // outer catch, which would report networkError even for a 401.
        try {
            details = decodeJson<BackendErrorResponse>(reply.body);
        } catch (const CodingError &) {
            // A body without details: the status alone decides.
        }
        // Tested before the status, so it takes precedence: a 403 with this code becomes
        // emailNotVerified, a 403 without it invalidCredentials.
        if (details && details->errorCode == QStringLiteral("EMAIL_NOT_VERIFIED")) {
            warn(QStringLiteral("Login failed: Email not verified for ") + email);
            throw AuthError::emailNotVerified(email);
        }

        switch (reply.statusCode) {
        case 400:
        case 403:
            warn(QStringLiteral("Login failed with status code: ") + QString::number(reply.statusCode));
            throw AuthError::invalidCredentials();
        case 401:
            warn(QStringLiteral("Login failed: Invalid credentials for ") + email);
            throw AuthError::invalidCredentials();
        case 404:
            // A wrong server address, not a wrong password.
            error(QStringLiteral("Login endpoint not found (404). Server URL may be incorrect: ") + m_baseURL);
            throw AuthError::networkError();
        default:
            // Only a refusal of the credentials reads as one; any other
            // status (5xx, an unexpected success code) is a failed exchange.
            warn(QStringLiteral("Login failed with status code: ") + QString::number(reply.statusCode));
            throw AuthError::networkError();
        }
    } catch (const AuthError &) {
        // Without this clause the catch-all below would turn invalidCredentials and the other
        // AuthErrors into networkError.
        throw;
    } catch (...) {
        globalLog().logError({QStringLiteral("Login failed with error")}, std::current_exception());
        throw AuthError::networkError();
    }
}

QCoro::Task<void> QuillmoorAPIClient::resendVerificationEmail(QString email)
{
    debug(QStringLiteral("Requesting verification email resend for: ") + email);
    const QUrl url = endpointURL(QString::fromLatin1(kResendVerificationPath));
    const QByteArray body = singleMemberObject("email", email);

    try {
        auto exchange = send(QByteArrayLiteral("POST"), url, body, std::nullopt);
        const HTTPReply reply = co_await std::move(exchange);
        if (!reply.isHTTP) {
            error(QStringLiteral("Invalid response type from resend verification endpoint"));
            throw AuthError::invalidResponse();
        }
        debug(QStringLiteral("Resend verification response status code: ") + QString::number(reply.statusCode));
        // Only 200 counts as success. For other statuses the body can add a debug line, but the
        // caller gets networkError either way.
        if (reply.statusCode == 200) {
            debug(QStringLiteral("Verification email resend request successful for ") + email);
            co_return;
        }
        try {
            const auto details = decodeJson<BackendErrorResponse>(reply.body);
            if (details.error && details.error->contains(QStringLiteral("already verified"), Qt::CaseSensitive))
                debug(QStringLiteral("Email already verified for ") + email);
        } catch (const CodingError &) {}
        warn(QStringLiteral("Resend verification failed with status code: ") + QString::number(reply.statusCode));
        throw AuthError::networkError();
    } catch (const AuthError &) {
        throw;
    } catch (...) {
        globalLog().logError({QStringLiteral("Resend verification failed with error")}, std::current_exception());
        throw AuthError::networkError();
    }
}

// Returns the new tokens without storing them; keeping them is the caller's part.
QCoro::Task<TokenRefreshResponse> QuillmoorAPIClient::requestTokenRefresh(QString refreshToken)
{
    debug(QStringLiteral("Attempting to refresh access token"));
    const QUrl url = endpointURL(QString::fromLatin1(kTokenRefreshPath));
    debug(QStringLiteral("Token refresh endpoint: ") + url.toString());
    SecretMask::remember(refreshToken);
    const QByteArray body = singleMemberObject("refresh", refreshToken);

    try {
        auto exchange = send(QByteArrayLiteral("POST"), url, body, std::nullopt);
        const HTTPReply reply = co_await std::move(exchange);
        if (!reply.isHTTP) {
            error(QStringLiteral("Invalid response type from token refresh endpoint"));
            throw AuthError::invalidResponse();
        }
        debug(QStringLiteral("Token refresh response status code: ") + QString::number(reply.statusCode));
        if (reply.statusCode == 200) {
            TokenRefreshResponse tokens =
                decodeResponse<TokenRefreshResponse>(reply.body, url.toString(QUrl::FullyEncoded));
            SecretMask::remember(tokens.access);
            SecretMask::remember(tokens.refresh);
            debug(QStringLiteral("Successfully refreshed access token"));
            co_return tokens;
        }
        // Here the server has refused the refresh token itself, so the stored tokens are cleared
        // and the user must sign in again. A 500 or a lost connection says nothing about the
        // token: nothing is cleared and the error is networkError.
        if (reply.statusCode == 401 || reply.statusCode == 403) {
            warn(QStringLiteral("Refresh token expired or invalid, re-authentication required"));
            auto clearing = accessTokens().clearStoredTokens();
            // Awaited before throwing, so a caller that sees tokenExpired finds the clearing
            // already done.
            co_await std::move(clearing);
            throw AuthError::tokenExpired();
        }
        warn(QStringLiteral("Token refresh failed with status code: ") + QString::number(reply.statusCode));
        throw AuthError::networkError();
    } catch (const AuthError &) {
        throw;
    } catch (...) {
        globalLog().logError({QStringLiteral("Token refresh failed with error")}, std::current_exception());
        throw AuthError::networkError();
    }
}

QCoro::Task<void> QuillmoorAPIClient::authPing()
{
    debug(QStringLiteral("Performing auth ping check"));
    const QUrl url = endpointURL(QString::fromLatin1(kAuthPingPath));
    debug(QStringLiteral("Auth ping endpoint: ") + url.toString());
    const std::optional<QString> token = accessTokens().validAccessToken();
    // Without a usable token no request is made. The ping tests the token held at this moment,
    // since that copy is the one sent.
    if (!token) {
        debug(QStringLiteral("No valid access token for auth ping"));
        throw AuthError::notAuthenticated();
    }

    try {
        auto exchange = send(QByteArrayLiteral("GET"), url, std::nullopt, *token);
        const HTTPReply reply = co_await std::move(exchange);
        if (!reply.isHTTP) {
            error(QStringLiteral("Invalid response type from auth ping endpoint"));
            throw AuthError::invalidResponse();
        }
        debug(QStringLiteral("Auth ping response status code: ") + QString::number(reply.statusCode));
        if (reply.statusCode == 200) {
            debug(QStringLiteral("Auth ping successful - authentication valid"));
            co_return;
        }
        // The server refused the access token. Unlike requestTokenRefresh, this leaves the stored
        // tokens alone, so a refresh can still be tried.
        if (reply.statusCode == 401 || reply.statusCode == 403) {
            warn(QStringLiteral("Auth ping failed - authentication invalid"));
            throw AuthError::notAuthenticated();
        }
        // Any other status leaves open whether the token is valid, so it is reported as
        // networkError and not as notAuthenticated.
        warn(QStringLiteral("Auth ping failed with status code: ") + QString::number(reply.statusCode));
        throw AuthError::networkError();
    } catch (const AuthError &) {
        throw;
    } catch (...) {
        globalLog().logError({QStringLiteral("Auth ping failed with error")}, std::current_exception());
        throw AuthError::networkError();
    }
}

QCoro::Task<bool> QuillmoorAPIClient::isAuthenticated()
{
    // Sends no request here: the answer comes from accessTokens() alone. authPing is the call that
    // asks the server.
    co_return accessTokens().isAuthenticated();
}
