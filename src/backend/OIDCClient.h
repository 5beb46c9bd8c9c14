#pragma once

// A small OAuth 2.0 / OpenID Connect client for a desktop application:
// issuer discovery, authorization requests with PKCE (S256), state and nonce,
// a loopback redirect listener, and an external user agent (the browser).

#include "foundation/Errors.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTcpServer;
class QTcpSocket;
class QUrlQuery;

// A failure of the sign-in flow that is neither a transport error nor a
// cancellation. Descriptions are fixed: nothing from a redirect or from the
// provider's pages reaches them.
class OIDCError : public QuillmoorError
{
public:
    enum class Kind { invalidConfiguration, browserUnavailable, authorizationRefused };

    explicit OIDCError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString errorDescription() const override;

private:
    Kind m_kind;
};

// What discovery tells about the provider.
struct OIDCConfiguration
{
    QUrl issuer;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
};

// Fetches "<issuer>/.well-known/openid-configuration" through `session`
// (60 s time-out). Transport failures are PlatformError; a reply that is not
// a usable configuration for this issuer is OIDCError::invalidConfiguration.
QCoro::Task<OIDCConfiguration> discoverConfiguration(QUrl issuer, QNetworkAccessManager *session);

// One authorization request. make() draws a fresh PKCE code verifier (and
// its S256 challenge), state and nonce.
struct AuthorizationRequest
{
    OIDCConfiguration configuration;
    QString clientID;
    QStringList scopes;
    QUrl redirectURL;
    QString responseType;
    QMap<QString, QString> additionalParameters;
    QString state;
    QString nonce;
    QString codeVerifier;
    QString codeChallenge;
    QString codeChallengeMethod;

    static AuthorizationRequest make(OIDCConfiguration configuration, QString clientID, QStringList scopes,
                                     QUrl redirectURL, QString responseType,
                                     QMap<QString, QString> additionalParameters);
    // The authorization endpoint with every parameter in its query.
    QUrl authorizationURL() const;
    // base64url(SHA-256(verifier)), without padding.
    static QString s256Challenge(const QString &codeVerifier);
};

// The provider's answer as the redirect brought it.
struct AuthorizationResponse
{
    std::optional<QString> authorizationCode;
};

// A pending authorization: finishes once, with a response or an error.
class AuthorizationFlow
{
public:
    explicit AuthorizationFlow(AuthorizationRequest request);
    ~AuthorizationFlow();
    AuthorizationFlow(const AuthorizationFlow &) = delete;
    AuthorizationFlow &operator=(const AuthorizationFlow &) = delete;

    const AuthorizationRequest &request() const { return m_request; }
    bool isFinished() const { return m_finished; }

    // Takes a redirect whose query carries this flow's state exactly once:
    // finishes with the code, or with OIDCError::authorizationRefused when the
    // provider sent an error. Returns false (and stays pending) otherwise.
    bool resumeWithRedirect(const QUrlQuery &query);
    void fail(std::exception_ptr error);

    // Waits for the outcome (awaitable once).
    QCoro::Task<AuthorizationResponse> result();

private:
    struct Pending;
    void finish(std::optional<AuthorizationResponse> response, std::exception_ptr error);

    AuthorizationRequest m_request;
    std::unique_ptr<Pending> m_pending;
    bool m_finished = false;
};

// An HTTP listener on the loopback interface that receives the browser's
// redirect. It takes only "GET <redirect path>?..." with the state of the
// attached flow; anything else gets 400 and the listener goes on waiting. An
// accepted redirect is answered with a 302 to the success page (or a short
// page of its own) and ends the listening. Queries never reach the log.
class LoopbackRedirectHandler : public QObject
{
public:
    static constexpr int kMaximumRequestBytes = 16 * 1024;
    static constexpr int kConnectionTimeoutMilliseconds = 15000;

    explicit LoopbackRedirectHandler(std::optional<QUrl> successPage, QObject *parent = nullptr);
    ~LoopbackRedirectHandler() override;

    // Binds 127.0.0.1 (else ::1) on a port the system picks and returns
    // "http://127.0.0.1:<port>/", or nothing with the reason in `error`.
    std::optional<QUrl> startListening(QString *error = nullptr);
    // Stops listening; an attached flow that has not finished fails with
    // CancellationError.
    void cancelListening();
    bool isListening() const;
    void setCurrentFlow(std::shared_ptr<AuthorizationFlow> flow);

private:
    void acceptConnections();
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &headers, const QByteArray &body);

    std::optional<QUrl> m_successPage;
    QTcpServer *m_server = nullptr;
    QUrl m_redirectURL;
    std::shared_ptr<AuthorizationFlow> m_flow;
};

// Opens an authorization URL for the user. Tests put a stand-in browser here.
class ExternalUserAgent
{
public:
    virtual ~ExternalUserAgent() = default;
    // False when no browser could be asked to open it.
    virtual bool openURL(const QUrl &url) = 0;
};

// The user's default browser, through the desktop's URL handler.
class DesktopBrowserUserAgent : public ExternalUserAgent
{
public:
    bool openURL(const QUrl &url) override;
};

// Creates the flow, attaches it to `handler` and opens the request in
// `userAgent`. A browser that cannot be opened fails the flow with
// OIDCError::browserUnavailable.
std::shared_ptr<AuthorizationFlow> presentAuthorizationRequest(AuthorizationRequest request,
                                                               ExternalUserAgent &userAgent,
                                                               LoopbackRedirectHandler &handler);
