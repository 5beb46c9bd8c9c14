/*
 * Runs a browser sign-in as far as the authorization code. discoverConfiguration reads the
 * provider's endpoints, startListening opens a local port for the redirect, and
 * presentAuthorizationRequest attaches a flow to the handler and opens the browser. The redirect
 * then reaches readRequest, which hands its query to the flow; the flow compares the state and
 * completes the promise that result() waits on. Caller and handler share the flow, and m_finished
 * lets the first outcome stand and drops later ones. startListening has to come before the flow is
 * attached, since it cancels whatever flow the handler still holds.
 */
#include "backend/OIDCClient.h"

#include "backend/Cancellation.h"
#include "foundation/Async.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

QString OIDCError::errorDescription() const
{
    switch (m_kind) {
    case Kind::invalidConfiguration:
        return QStringLiteral("The sign-in service's configuration could not be read");
    case Kind::browserUnavailable:
        return QStringLiteral("The browser could not be opened for signing in");
    case Kind::authorizationRefused:
        return QStringLiteral("The sign-in was not completed at the provider");
    }
    return QString();
}

namespace {

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString randomURLSafeText(int bytes)
{
    // generate overwrites the whole array, so it needs no initial value. Base64url turns 3 bytes
    // into 4 characters: 24 bytes give 32 characters made of letters, digits, "-" and "_".
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QUrl> httpURL(const QJsonValue &value)
{
    // A missing key arrives as an undefined value and fails this test too, so callers need no
    // separate check.
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

} // namespace

QCoro::Task<OIDCConfiguration> discoverConfiguration(QUrl issuer, QNetworkAccessManager *session)
{
    const QUrl documentURL(withoutTrailingSlash(issuer.toString())
                           + QStringLiteral("/.well-known/openid-configuration"));
    QNetworkRequest request(documentURL);
    request.setTransferTimeout(60 * 1000);
    QPointer<QNetworkReply> reply = session->get(request);
    // Runs on return and on throw alike. deleteLater is used because the coroutine may resume
    // inside a signal of the reply, which must not be deleted while it is still emitting.
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    QNetworkReply *pending = reply.data();
    co_await pending;
    // The QPointer turns null if the reply was destroyed during the wait, for instance together
    // with its session; the raw pointer must not be used after that.
    if (!reply)
        throw CancellationError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came, as with a refused connection, and counts as a transport
    // error. A 404 has a status and becomes invalidConfiguration.
    if (!status.isValid())
        throw PlatformError(QStringLiteral("QNetworkReply"), int(reply->error()), reply->errorString());
    if (status.toInt() != 200)
        throw OIDCError(OIDCError::Kind::invalidConfiguration);

    // Text that is not a JSON object gives an empty object here, so both lookups fail and the
    // check below throws invalidConfiguration.
    const QJsonObject document = QJsonDocument::fromJson(reply->readAll()).object();
    const auto declaredIssuer = httpURL(document.value(QStringLiteral("issuer")));
    const auto authorization = httpURL(document.value(QStringLiteral("authorization_endpoint")));
    // The document must speak for the issuer that was asked.
    if (!declaredIssuer || !authorization
        || withoutTrailingSlash(declaredIssuer->toString()) != withoutTrailingSlash(issuer.toString()))
        throw OIDCError(OIDCError::Kind::invalidConfiguration);
    OIDCConfiguration configuration;
    configuration.issuer = *declaredIssuer;
    configuration.authorizationEndpoint = *authorization;
    // The token endpoint is optional: a missing or unusable one leaves an empty QUrl, which users
    // of the configuration must check for.
    configuration.tokenEndpoint = httpURL(document.value(QStringLiteral("token_endpoint"))).value_or(QUrl());
    co_return configuration;
}

AuthorizationRequest AuthorizationRequest::make(OIDCConfiguration configuration, QString clientID, QStringList scopes,
                                                QUrl redirectURL, QString responseType,
                                                QMap<QString, QString> additionalParameters)
{
    AuthorizationRequest request;
    request.configuration = std::move(configuration);
    request.clientID = std::move(clientID);
    request.scopes = std::move(scopes);
    request.redirectURL = std::move(redirectURL);
    request.responseType = std::move(responseType);
    request.additionalParameters = std::move(additionalParameters);
    request.state = randomURLSafeText(24);
    request.nonce = randomURLSafeText(24);
    request.codeVerifier = randomURLSafeText(48); // 64 characters
    // Computed after the verifier it depends on. authorizationURL sends the challenge and leaves
    // the verifier out, so that the verifier can later prove who started the request.
    request.codeChallenge = s256Challenge(request.codeVerifier);
    request.codeChallengeMethod = QStringLiteral("S256");
    return request;
}

// Hashes the verifier's characters, not the random bytes they encode, as PKCE requires. The
// 32-byte digest gives 43 characters once the padding is dropped.
QString AuthorizationRequest::s256Challenge(const QString &codeVerifier)
{
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl AuthorizationRequest::authorizationURL() const
{
    QUrl url = configuration.authorizationEndpoint;
    // Starts from the endpoint's own query, so parameters already there are kept. addQueryItem
    // appends and does not replace, so additionalParameters should not repeat a name added below.
    QUrlQuery query(url);
    const auto add = [&query](const QString &key, const QString &value) {
        // Encode everything but the unreserved characters, so that "+", "&"
        // and "=" inside a value cannot be misread.
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("response_type"), responseType);
    add(QStringLiteral("client_id"), clientID);
    add(QStringLiteral("redirect_uri"), redirectURL.toString(QUrl::FullyEncoded));
    add(QStringLiteral("scope"), scopes.join(QLatin1Char(' ')));
    add(QStringLiteral("state"), state);
    add(QStringLiteral("nonce"), nonce);
    add(QStringLiteral("code_challenge"), codeChallenge);
    add(QStringLiteral("code_challenge_method"), codeChallengeMethod);
    for (auto it = additionalParameters.cbegin(); it != additionalParameters.cend(); ++it)
        add(it.key(), it.value());
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

struct AuthorizationFlow::Pending
{
    std::shared_ptr<QPromise<Outcome<AuthorizationResponse>>> promise =
        std::make_shared<QPromise<Outcome<AuthorizationResponse>>>();
};

AuthorizationFlow::AuthorizationFlow(AuthorizationRequest request)
    : m_request(std::move(request))
    , m_pending(std::make_unique<Pending>())
{
    // Started at once so that finish can complete it before anyone calls result(); the shared
    // state keeps the outcome for a later waiter.
    m_pending->promise->start();
}

// A flow dropped while pending still completes, so whoever waits on result() gets
// CancellationError and does not wait forever.
AuthorizationFlow::~AuthorizationFlow()
{
    if (!m_finished)
        finish(std::nullopt, std::make_exception_ptr(CancellationError()));
}

void AuthorizationFlow::finish(std::optional<AuthorizationResponse> response, std::exception_ptr error)
{
    if (m_finished)
        return;
    // Set before the promise is completed: code woken by it may call back into this flow and must
    // find it finished.
    m_finished = true;
    Outcome<AuthorizationResponse> outcome;
    outcome.value = std::move(response);
    outcome.error = std::move(error);
    m_pending->promise->addResult(std::move(outcome));
    m_pending->promise->finish();
}

bool AuthorizationFlow::resumeWithRedirect(const QUrlQuery &query)
{
    if (m_finished)
        return false;
    const QStringList states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    // Checked before the rest of the query, so a request with a wrong, missing or repeated state
    // cannot end the flow, not even with an error parameter.
    if (states.size() != 1 || states.first() != m_request.state)
        return false;
    if (query.hasQueryItem(QStringLiteral("error"))) {
        finish(std::nullopt, std::make_exception_ptr(OIDCError(OIDCError::Kind::authorizationRefused)));
        return true;
    }
    AuthorizationResponse response;
    const QStringList codes = query.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
    // A missing, empty or repeated code still finishes the flow, but with authorizationCode unset,
    // so the receiver of the response has to test it.
    if (codes.size() == 1 && !codes.first().isEmpty())
        response.authorizationCode = codes.first();
    finish(response, nullptr);
    return true;
}

void AuthorizationFlow::fail(std::exception_ptr error)
{
    finish(std::nullopt, std::move(error));
}

QCoro::Task<AuthorizationResponse> AuthorizationFlow::result()
{
    // The promise is shared so that the wait survives the flow object.
    QFuture<Outcome<AuthorizationResponse>> future = m_pending->promise->future();
    return awaitOutcome(std::move(future));
}

LoopbackRedirectHandler::LoopbackRedirectHandler(std::optional<QUrl> successPage, QObject *parent)
    : QObject(parent)
    , m_successPage(std::move(successPage))
{}

LoopbackRedirectHandler::~LoopbackRedirectHandler()
{
    cancelListening();
}

std::optional<QUrl> LoopbackRedirectHandler::startListening(QString *error)
{
    // Calling startListening again ends the earlier round first, including a flow still attached
    // to it.
    cancelListening();
    m_server = new QTcpServer(this);
    QString host = QStringLiteral("127.0.0.1");
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        // An IPv6 address needs brackets in a URL, or its colons would run into the port.
        host = QStringLiteral("[::1]");
        if (!m_server->listen(QHostAddress::LocalHostIPv6, 0)) {
            if (error)
                *error = m_server->errorString();
            delete m_server;
            m_server = nullptr;
            return std::nullopt;
        }
    }
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirectHandler::acceptConnections);
    m_redirectURL = QUrl(QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(m_server->serverPort())
                         + QLatin1Char('/'));
    return m_redirectURL;
}

void LoopbackRedirectHandler::cancelListening()
{
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    // The member is emptied before fail is called, so code woken by the failure finds no flow
    // attached. A flow that has already finished ignores the call.
    if (auto flow = std::exchange(m_flow, nullptr))
        flow->fail(std::make_exception_ptr(CancellationError()));
}

bool LoopbackRedirectHandler::isListening() const
{
    return m_server && m_server->isListening();
}

void LoopbackRedirectHandler::setCurrentFlow(std::shared_ptr<AuthorizationFlow> flow)
{
    m_flow = std::move(flow);
}

void LoopbackRedirectHandler::acceptConnections()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        // nextPendingConnection returns a child of the server. Moving the socket to the handler
        // lets the final answer go out even after the server is deleted.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // A client that never finishes its request is dropped.
        QTimer::singleShot(kConnectionTimeoutMilliseconds, socket, [socket] { socket->abort(); });
    }
}

void LoopbackRedirectHandler::answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &headers,
                                     const QByteArray &body)
{
    socket->disconnect(this); // one request per connection
    socket->write("HTTP/1.1 " + status + "\r\n" + headers
                  + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void LoopbackRedirectHandler::readRequest(QTcpSocket *socket)
{
    // A request may arrive in pieces. What came so far is kept in a property of the socket, so it
    // goes away with the connection and two connections cannot mix.
    QByteArray buffer = socket->property("quillmoorRequest").toByteArray() + socket->readAll();
    if (buffer.size() > kMaximumRequestBytes) {
        answer(socket, "400 Bad Request", QByteArray(), "Bad request\n");
        return;
    }
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        socket->setProperty("quillmoorRequest", buffer);
        return;
    }
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const auto refuse = [this, socket] { answer(socket, "400 Bad Request", QByteArray(), "Bad request\n"); };
    if (requestLine.size() != 3 || requestLine[0] != "GET" || !requestLine[2].startsWith("HTTP/1.")) {
        refuse();
        return;
    }
    const QByteArray target = requestLine[1];
    const qsizetype queryStart = target.indexOf('?');
    const QByteArray path = queryStart < 0 ? target : target.left(queryStart);
    // A browser's own request for "/favicon.ico" ends here: it gets 400 and leaves the flow
    // pending.
    if (path != m_redirectURL.path(QUrl::FullyEncoded).toLatin1() || queryStart < 0 || !m_flow) {
        refuse();
        return;
    }
    const QUrlQuery query(QString::fromLatin1(target.mid(queryStart + 1)));
    // A second reference keeps the flow alive through the call, even if code woken by the result
    // makes the handler drop m_flow.
    std::shared_ptr<AuthorizationFlow> flow = m_flow;
    if (!flow->resumeWithRedirect(query)) {
        refuse();
        return;
    }

    // The redirect was taken: send the browser on and stop listening.
    m_flow.reset();
    if (m_successPage) {
        answer(socket, "302 Found", "Location: " + m_successPage->toString(QUrl::FullyEncoded).toLatin1() + "\r\n",
               "Signed in. You can close this window.\n");
    } else {
        answer(socket, "200 OK", QByteArray(), "Signed in. You can close this window.\n");
    }
    // Closing the server leaves the accepted socket open, so the answer is still delivered. The
    // pointer may already be null if code woken by the flow called cancelListening.
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

bool DesktopBrowserUserAgent::openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

std::shared_ptr<AuthorizationFlow> presentAuthorizationRequest(AuthorizationRequest request,
                                                               ExternalUserAgent &userAgent,
                                                               LoopbackRedirectHandler &handler)
{
    auto flow = std::make_shared<AuthorizationFlow>(std::move(request));
    // Attached before the browser opens, so even an immediate redirect finds its flow. If opening
    // fails, the flow is returned already failed and the handler keeps listening until
    // cancelListening is called.
    handler.setCurrentFlow(flow);
    if (!userAgent.openURL(flow->request().authorizationURL()))
        flow->fail(std::make_exception_ptr(OIDCError(OIDCError::Kind::browserUnavailable)));
    return flow;
}
