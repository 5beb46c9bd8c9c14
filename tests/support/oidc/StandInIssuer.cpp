/*
 * Runs a small OpenID Connect provider on an httplib server thread. The authorize handler checks a
 * request, stores a grant under a fresh code and redirects back; redeem later takes that grant out
 * and checks the PKCE verifier and redirect URI against it. Handlers run on server threads while
 * tests call the setters and getters, so the settings and records they share are kept under the
 * mutex in State. installGoogleSignIn connects redeem to a backend route as a direct call. start
 * must come before issuer gives a usable address.
 */
#include "StandInIssuer.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Encodes random bytes as unpadded base64url text: 24 bytes give 32 characters, none of which
// needs escaping in a URL.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Takes literal loopback addresses with an explicit port, so "localhost" is refused, and so is a
// URL without a port, for which port() gives -1. A URL with a query is refused too; the authorize
// handler sets the query itself when it builds the redirect.
bool isLoopbackRedirect(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1")) && url.port() > 0
        && !url.hasQuery() && !url.hasFragment();
}

} // namespace

struct StandInIssuer::State
{
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    QString clientID = QStringLiteral("quillmoor-test-client.apps.example.test");
    QString email = QStringLiteral("google.user@example.test");
    Decision decision = Decision::grant;
    std::optional<QByteArray> discoveryOverride;
    QList<QMap<QString, QString>> authorizeRequests;
    struct Grant
    {
        QString challenge;
        QString redirectURI;
        QString email;
    };
    // Open grants by code; redeem removes one at its first use, whatever the outcome.
    std::map<QString, Grant> grants;
    QStringList secrets;
};

StandInIssuer::StandInIssuer() : d(std::make_unique<State>())
{
    d->server.Get("/.well-known/openid-configuration", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(d->mutex);
        if (d->discoveryOverride) {
            res.set_content(d->discoveryOverride->toStdString(), "application/json");
            return;
        }
        // The same text as issuer() gives, built here because issuer() would lock the mutex this
        // handler already holds.
        const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(d->port);
        const QJsonObject document{
            {QStringLiteral("issuer"), base},
            {QStringLiteral("authorization_endpoint"), base + QString::fromLatin1(kAuthorizePath)},
            {QStringLiteral("token_endpoint"), base + QString::fromLatin1(kTokenPath)},
            {QStringLiteral("response_types_supported"), QJsonArray{QStringLiteral("code")}},
            {QStringLiteral("code_challenge_methods_supported"), QJsonArray{QStringLiteral("S256")}},
            {QStringLiteral("scopes_supported"),
             QJsonArray{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")}},
        };
        res.set_content(QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });

    d->server.Get(kAuthorizePath, [this](const httplib::Request &req, httplib::Response &res) {
        QMap<QString, QString> query;
        for (const auto &[key, value] : req.params)
            query.insert(QString::fromStdString(key), QString::fromStdString(value));
        std::lock_guard lock(d->mutex);
        // Recorded before the checks, so refused requests are listed too.
        d->authorizeRequests.append(query);

        const QUrl redirect(query.value(QStringLiteral("redirect_uri")), QUrl::StrictMode);
        if (query.value(QStringLiteral("client_id")) != d->clientID || !isLoopbackRedirect(redirect)) {
            // Never redirect to an unknown place: the user sees an error page.
            res.status = 400;
            res.set_content("invalid_client or redirect_uri", "text/plain");
            return;
        }
        QUrlQuery back;
        const QString state = query.value(QStringLiteral("state"));
        // A SHA-256 digest is 32 bytes, which unpadded base64url writes as 43 characters, so any
        // other challenge length is refused. The scope is split at spaces so that openid must be a
        // whole word in it.
        const bool wellFormed = query.value(QStringLiteral("response_type")) == QLatin1String("code")
            && query.value(QStringLiteral("code_challenge_method")) == QLatin1String("S256")
            && query.value(QStringLiteral("code_challenge")).size() == 43 && !state.isEmpty()
            && !query.value(QStringLiteral("nonce")).isEmpty()
            && query.value(QStringLiteral("scope")).split(QLatin1Char(' ')).contains(QStringLiteral("openid"));
        if (!wellFormed) {
            back.addQueryItem(QStringLiteral("error"), QStringLiteral("invalid_request"));
        } else if (d->decision == Decision::deny) {
            back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else {
            // Codes hold a "/", as real ones do, so they travel encoded.
            const QString code = QStringLiteral("4/") + randomText(24);
            // Ties the code to the challenge, redirect URI and e-mail of this moment; a later
            // setUserEmail does not change codes already issued.
            d->grants[code] = {query.value(QStringLiteral("code_challenge")), redirect.toString(), d->email};
            d->secrets.append(code);
            back.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        }
        // Errors carry the state back too, so the client can match them to its request.
        // Percent-encoding keeps an & or = in the state from splitting the query.
        if (!state.isEmpty())
            back.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        QUrl location = redirect;
        location.setQuery(back.query(QUrl::FullyEncoded), QUrl::StrictMode);
        res.status = 302;
        res.set_header("Location", location.toString(QUrl::FullyEncoded).toStdString());
    });
}

StandInIssuer::~StandInIssuer()
{
    // The handlers reach d through this object, so the server thread has to end before d is
    // destroyed.
    stop();
}

int StandInIssuer::start()
{
    const int port = d->server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("stand-in issuer cannot bind");
    {
        std::lock_guard lock(d->mutex);
        d->port = port;
    }
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Polls about once a millisecond, at most 5000 times, for the accept loop to come up.
    for (int i = 0; i < 5000 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

void StandInIssuer::stop()
{
    // The joinable check makes a second call, or one without start, do nothing; the destructor
    // relies on this after an explicit stop.
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
}

QString StandInIssuer::issuer() const
{
    std::lock_guard lock(d->mutex);
    return QStringLiteral("http://127.0.0.1:") + QString::number(d->port);
}

void StandInIssuer::setClientID(const QString &clientID)
{
    std::lock_guard lock(d->mutex);
    d->clientID = clientID;
}

QString StandInIssuer::clientID() const
{
    std::lock_guard lock(d->mutex);
    return d->clientID;
}

void StandInIssuer::setUserEmail(const QString &email)
{
    std::lock_guard lock(d->mutex);
    d->email = email;
}

void StandInIssuer::setDecision(Decision decision)
{
    std::lock_guard lock(d->mutex);
    d->decision = decision;
}

void StandInIssuer::setDiscoveryOverride(std::optional<QByteArray> body)
{
    std::lock_guard lock(d->mutex);
    d->discoveryOverride = std::move(body);
}

QList<QMap<QString, QString>> StandInIssuer::authorizeRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->authorizeRequests;
}

// Looks the grant up by code, removes it, then rebuilds the S256 challenge from the verifier and
// compares it with the stored one. The redirect URI is compared as text with the form QUrl gave
// it, so an equivalent URL spelled otherwise fails.
std::optional<QString> StandInIssuer::redeem(const QString &code, const QString &codeVerifier,
                                             const QString &redirectURI)
{
    std::lock_guard lock(d->mutex);
    d->secrets.append(codeVerifier);
    const auto it = d->grants.find(code);
    if (it == d->grants.end())
        return std::nullopt;
    // A copy, since erasing the entry invalidates what the iterator refers to.
    const State::Grant grant = it->second;
    d->grants.erase(it); // one use, right or wrong
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256);
    const QString challenge =
        QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (challenge != grant.challenge || redirectURI != grant.redirectURI)
        return std::nullopt;
    return grant.email;
}

QStringList StandInIssuer::secretsSeen() const
{
    std::lock_guard lock(d->mutex);
    return d->secrets;
}

// The route keeps references to both arguments, so they must outlive the requests it serves.
// Missing JSON fields read as empty strings; an empty code matches no grant, because issued codes
// start with "4/", and so ends as a 400.
void installGoogleSignIn(StandInBackend &backend, StandInIssuer &issuer)
{
    backend.route(
        QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kGoogleExchangePath),
        [&backend, &issuer](const StandInBackend::Request &request) {
            const QJsonObject body = request.json();
            const auto email = issuer.redeem(body.value(QStringLiteral("authorization_code")).toString(),
                                             body.value(QStringLiteral("code_verifier")).toString(),
                                             body.value(QStringLiteral("redirect_uri")).toString());
            if (!email)
                return StandInBackend::Reply::json(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")}});
            std::optional<StandInBackend::Account> account = backend.account(*email);
            if (!account) {
                // A first sign-in makes the account with a random password and neither agreement
                // accepted, so a test gets a user who has yet to accept them.
                StandInBackend::Account created;
                created.email = *email;
                created.password =
                    QStringLiteral("google-") + QString::number(QRandomGenerator::system()->generate64());
                created.acceptedTermsAndConditions = false;
                created.acceptedPrivacyPolicy = false;
                backend.addAccount(created);
                account = created;
            }
            return StandInBackend::Reply::json(200, backend.tokenReplyFor(*account));
        });
    backend.route(QStringLiteral("GET"), QStringLiteral("/api/quillmoor/v1/auth/quillmoor-app-google-auth-success/"),
                  [](const StandInBackend::Request &) {
                      return StandInBackend::Reply::raw(200, "<html><body>Signed in to Quillmoor.</body></html>",
                                                        "text/html; charset=utf-8");
                  });
}
