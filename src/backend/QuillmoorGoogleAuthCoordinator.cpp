/*
 * Signs a user in with Google through the system browser and has the app's backend trade the
 * resulting code for tokens. The flow runs in a fixed order: discover the endpoints, open a
 * loopback listener, build a PKCE request around the listener's URL, show it in the browser, wait
 * for the redirect, and post code and verifier to the backend. The listener and the current flow
 * are kept in members so that a sign-in can be cancelled from outside, while the coroutine holds
 * its own shared pointers to both. The tokens go back to the caller; nothing here stores them.
 */
#include "backend/QuillmoorGoogleAuthCoordinator.h"

#include "backend/APIConfig.h"
#include "backend/BackendErrors.h"
#include "backend/Cancellation.h"
#include "backend/GoogleSignInConfig.h"
#include "backend/OIDCClient.h"
#include "backend/SecretMask.h"
#include "foundation/LogActor.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

namespace {

void debug(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::debug);
}

void error(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::error);
}

// A JSON object whose values are all texts; nothing when the body is not one.
std::optional<QMap<QString, QString>> stringMap(const QByteArray &body)
{
    try {
        const QJsonObject object = parseJsonObject(body);
        QMap<QString, QString> map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // One value of another type rejects the whole object: {"error":"x","code":5} gives
            // nothing, while {"error":"x"} gives a map of one entry.
            if (!it.value().isString())
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        return map;
    } catch (const CodingError &) {
        return std::nullopt;
    }
}

} // namespace

// The client ID is passed as a function, so it is looked up at each sign-in and not when the
// coordinator is built.
QuillmoorGoogleAuthCoordinator::Configuration QuillmoorGoogleAuthCoordinator::defaultConfiguration()
{
    return {GoogleSignInConfig::issuerURL(), apiBaseURL(), std::make_shared<DesktopBrowserUserAgent>(),
            [] { return GoogleSignInConfig::clientID(); }};
}

QuillmoorGoogleAuthCoordinator::QuillmoorGoogleAuthCoordinator(QObject *parent)
    : QuillmoorGoogleAuthCoordinator(defaultConfiguration(), parent)
{}

QuillmoorGoogleAuthCoordinator::QuillmoorGoogleAuthCoordinator(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    // A missing user agent or lookup is filled in here, which is why later code uses both without
    // a null check. Issuer and base URL are taken as given.
    if (!m_configuration.userAgent)
        m_configuration.userAgent = std::make_shared<DesktopBrowserUserAgent>();
    if (!m_configuration.clientIDLookup)
        m_configuration.clientIDLookup = [] { return GoogleSignInConfig::clientID(); };
}

QuillmoorGoogleAuthCoordinator::~QuillmoorGoogleAuthCoordinator()
{
    // A sign-in still waiting ends with a cancellation.
    if (redirectHTTPHandler)
        redirectHTTPHandler->cancelListening();
}

QNetworkAccessManager *QuillmoorGoogleAuthCoordinator::session()
{
    // Created on first use and owned by the coordinator, so destroying the coordinator also ends
    // requests still running on it.
    if (!m_session)
        m_session = new QNetworkAccessManager(this);
    return m_session;
}

std::optional<QString> QuillmoorGoogleAuthCoordinator::googleClientID() const
{
    return m_configuration.clientIDLookup();
}

void QuillmoorGoogleAuthCoordinator::cancelSignIn()
{
    // Acts only while a redirect handler is held; before the listener exists and after the flow
    // has ended there is nothing to cancel and the call does nothing.
    if (redirectHTTPHandler)
        redirectHTTPHandler->cancelListening();
}

QCoro::Task<TokenData> QuillmoorGoogleAuthCoordinator::startGoogleSignIn()
{
    QPointer<QuillmoorGoogleAuthCoordinator> self(this);
    debug(QStringLiteral("Starting Google OAuth flow with server-side token exchange"));

    // Comes first because the authorization request is built from the discovered configuration; a
    // discovery error leaves before any listener is open.
    auto discovering = discoverConfiguration(m_configuration.issuer, session());
    const OIDCConfiguration configuration = co_await std::move(discovering);
    if (!self)
        throw CancellationError();
    debug(QStringLiteral("OAuth configuration discovered"));

    const QUrl successPage(m_configuration.apiBaseURL + QString::fromLatin1(kSuccessPagePath));
    auto handler = std::make_shared<LoopbackRedirectHandler>(successPage.isValid() ? std::optional<QUrl>(successPage)
                                                                                   : std::nullopt);
    redirectHTTPHandler = handler;
    QString listenerError;
    // Listening has to start before the request is built: the redirect URL is known only now, and
    // it goes into both the browser request and the later code exchange.
    const std::optional<QUrl> redirectURL = handler->startListening(&listenerError);
    if (!redirectURL) {
        const PlatformError cause(QStringLiteral("QTcpServer"), 0, listenerError);
        globalLog().logError({QStringLiteral("Failed to start HTTP listener for OAuth redirect")},
                             listenerError.isEmpty() ? nullptr : &cause);
        throw AuthError::failedToStartListener();
    }
    debug(QStringLiteral("Started HTTP listener on: ") + redirectURL->toString());

    const std::optional<QString> clientID = googleClientID();
    if (!clientID) {
        error(QStringLiteral("GOOGLE_OAUTH_CLIENT_ID not found in Info.plist or environment variables"));
        // The listener is already open at this point, so leaving early has to close it and drop
        // the member.
        handler->cancelListening();
        redirectHTTPHandler.reset();
        throw AuthError::missingConfiguration();
    }

    // "offline" access asks Google for a refresh token along with the access token; the three
    // scopes cover the user's identity, e-mail and basic profile.
    AuthorizationRequest request = AuthorizationRequest::make(
        configuration, *clientID, {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")},
        *redirectURL, QStringLiteral("code"), {{QStringLiteral("access_type"), QStringLiteral("offline")}});
    // The verifier ties the code to this sign-in: the browser request carries a challenge derived
    // from it, and the exchange must present the verifier itself. Without one the flow stops
    // before the browser opens.
    if (request.codeVerifier.isEmpty()) {
        error(QStringLiteral("No PKCE code verifier generated"));
        handler->cancelListening();
        redirectHTTPHandler.reset();
        throw AuthError::authenticationFailed();
    }
    // Copied out now because the request is moved into the flow below, and the verifier is needed
    // again for the exchange.
    const QString codeVerifier = request.codeVerifier;
    debug(QStringLiteral("Created OAuth authorization request with PKCE (verifier length: ")
          + QString::number(codeVerifier.size()) + QStringLiteral(")"));

    std::shared_ptr<AuthorizationFlow> flow =
        presentAuthorizationRequest(std::move(request), *m_configuration.userAgent, *handler);
    currentFlow = flow;
    debug(QStringLiteral("Authorization flow configured, browser should open now"));

    std::optional<AuthorizationResponse> response;
    std::exception_ptr failure;
    try {
        auto waiting = flow->result();
        response = co_await std::move(waiting);
    } catch (...) {
        // Held back and not rethrown at once, so the listener is closed and the members are
        // cleared on success and failure alike.
        failure = std::current_exception();
    }
    debug(QStringLiteral("OAuth callback received - response: ")
          + (response ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", error: ")
          + (failure ? describeCurrentException(failure) : QStringLiteral("none")));
    // Goes through the local pointer, so the listener is closed even if the coordinator was
    // destroyed during the wait.
    handler->cancelListening();
    if (self) {
        // A second sign-in may have put its own handler and flow into the members meanwhile; the
        // comparisons leave those alone.
        if (redirectHTTPHandler == handler)
            redirectHTTPHandler.reset();
        if (currentFlow == flow)
            currentFlow.reset();
    }
    // Checked before the response, so a cancellation or browser error reaches the caller as it was
    // thrown and not as a general authentication failure.
    if (failure)
        std::rethrow_exception(failure);
    if (!response)
        throw AuthError::authenticationFailed();
    if (!response->authorizationCode) {
        error(QStringLiteral("No authorization code in OAuth response"));
        throw AuthError::authenticationFailed();
    }
    // The exchange uses the session and the configuration of the coordinator, so it cannot start
    // once that is gone.
    if (!self)
        throw CancellationError();

    debug(QStringLiteral("Authorization code received, exchanging via backend server"));
    // OAuth requires the redirect URI of the exchange to equal the one in the authorization
    // request, hence the same redirectURL again.
    auto exchanging = exchangeAuthorizationCode(*response->authorizationCode, codeVerifier, redirectURL->toString());
    TokenData tokens = co_await std::move(exchanging);
    co_return tokens;
}

// Makes one POST without a retry. The result is a token record or an exception; why the backend
// refused is found in the log, not in the exception.
QCoro::Task<TokenData> QuillmoorGoogleAuthCoordinator::exchangeAuthorizationCode(QString code, QString codeVerifier,
                                                                                 QString redirectURI)
{
    const QUrl url(m_configuration.apiBaseURL + QString::fromLatin1(kExchangePath));
    // Code and verifier are registered before the request is sent, ahead of the excerpt of the
    // backend's error text that may be logged below.
    SecretMask::remember(code);
    SecretMask::remember(codeVerifier);
    const QByteArray body = encodeJson(GoogleAuthCodeExchangeRequest{code, codeVerifier, redirectURI});
    QNetworkRequest request(url);
    // Qt expects milliseconds. The limit applies to a stalled transfer, not to the total time,
    // since it starts again whenever bytes move.
    request.setTransferTimeout(kTimeoutSeconds * 1000);
    request.setRawHeader("Content-Type", "application/json");
    debug(QStringLiteral("Sending authorization code to backend for exchange") + QStringLiteral(", ")
          + QStringLiteral("url=") + url.toString());

    QPointer<QNetworkReply> reply = session()->post(request, body);
    // Releases the reply on each way out, exceptions included. The QPointer makes this a no-op
    // when the reply has already been deleted.
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    QNetworkReply *pending = reply.data();
    co_await pending;
    // The reply can disappear during the wait, for instance together with the coordinator that
    // owns the session; that counts as a cancellation.
    if (!reply)
        throw CancellationError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status decides, not error(): Qt also reports an error for a 401, but that reply has a
    // status and is handled as a backend answer below. A refused connection has no status and
    // becomes a PlatformError here.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw PlatformError(QStringLiteral("QNetworkReply"), int(reply->error()), reply->errorString());
        error(QStringLiteral("Invalid response type from backend"));
        throw AuthError::tokenExchangeFailed();
    }
    const int statusCode = status.toInt();
    const QByteArray replyBody = reply->readAll();
    debug(QStringLiteral("Backend response status: ") + QString::number(statusCode));

    // Only 200 counts as success; another 2xx status such as 201 is treated as a refusal.
    if (statusCode == 200) {
        std::optional<TokenData> tokens;
        try {
            tokens = decodeJson<TokenData>(replyBody);
        } catch (const CodingError &) {
            // A reply that is no token record fails the sign-in like any refusal;
            // its body (which may carry tokens) is not logged.
            error(QStringLiteral("Backend token exchange returned no token record"));
            throw AuthError::tokenExchangeFailed();
        }
        SecretMask::remember(tokens->access);
        SecretMask::remember(tokens->refresh);
        debug(QStringLiteral("Successfully received JWT tokens from backend") + QStringLiteral(", email=")
              + tokens->email);
        co_return *tokens;
    }
    // The backend's own "error" text is logged when the body is a flat object of texts; for an
    // HTML page or mixed values the status number has to do. Both cases end in the same exception.
    const auto details = stringMap(replyBody);
    if (details && details->contains(QStringLiteral("error")))
        error(QStringLiteral("Backend token exchange failed: ")
              + SecretMask::excerpt(details->value(QStringLiteral("error"))));
    else
        error(QStringLiteral("Backend token exchange failed with status ") + QString::number(statusCode));
    throw AuthError::tokenExchangeFailed();
}
