// Google sign-in end to end over real HTTP: the stand-in issuer's discovery
// and authorize endpoint, a stand-in browser that follows the redirect to the
// loopback listener, and the code exchange at the stand-in backend.
#include "BrowserStandIn.h"
#include "StandInBackend.h"
#include "StandInIssuer.h"
#include "TestSupport.h"

#include "backend/BackendErrors.h"
#include "backend/Cancellation.h"
#include "backend/GoogleSignInConfig.h"
#include "backend/OIDCClient.h"
#include "backend/QuillmoorGoogleAuthCoordinator.h"

#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>

// Before its first use in a test's data table.
Q_DECLARE_METATYPE(std::optional<QString>)

using TestSupport::await;
using TestSupport::errorAs;
using TestSupport::failureOf;

namespace {

// Registered with the issuer in initTestCase and handed to each coordinator through the lookup, so
// the client_id seen in the authorization request can be compared with this one value.
const QString kClientID = QStringLiteral("quillmoor-test-client.apps.example.test");
const QString kGoogleEmail = QStringLiteral("google.user@example.test");

// Probes with a real TCP connect and blocks for at most two seconds. A refusal and a timeout both
// give false, which is how the tests see that a listener has really closed its port and not just
// dropped its object.
bool acceptsConnections(const QUrl &url)
{
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(2000);
}

// The listener URL announced in the log since `mark`.
QUrl announcedListener(int mark)
{
    // Ties the helper to the exact wording of the log line: whatever follows the prefix is parsed
    // as the URL, and the first match after the mark wins.
    const QString prefix = QStringLiteral("Started HTTP listener on: ");
    for (const QString &line : TestSupport::sharedLogMessagesSince(mark)) {
        if (line.startsWith(prefix))
            return QUrl(line.mid(prefix.size()));
    }
    // No announcement gives an empty QUrl, which isValid() reports as false.
    return QUrl();
}

} // namespace

// Qt Test runs all slots on one object, so the two servers live for the whole run while the
// browser and client ID are renewed before each test. Each test builds its own coordinator, drives
// it to a result or a failure, then checks three traces: what the servers recorded, what the
// browser saw and what the shared log gained since a mark taken beforehand.
class TestGoogleSignIn : public QObject
{
    Q_OBJECT

    StandInBackend backend;
    StandInIssuer issuer;
    // Shared with the coordinator's configuration, so a test can still ask it about opened URLs
    // and visits once the flow has ended.
    std::shared_ptr<BrowserStandIn> browser;
    std::optional<QString> clientID;

    QString exchangePath() const { return QString::fromLatin1(StandInBackend::kGoogleExchangePath); }
    QString successPage() const
    {
        return backend.baseURL() + QString::fromLatin1(QuillmoorGoogleAuthCoordinator::kSuccessPagePath);
    }
    // Call it after the test has adjusted its fixtures. The browser pointer and server addresses
    // are read here, but the client ID lookup captures this object and reads the member only when
    // it is called.
    std::unique_ptr<QuillmoorGoogleAuthCoordinator> coordinator()
    {
        QuillmoorGoogleAuthCoordinator::Configuration configuration;
        configuration.issuer = QUrl(issuer.issuer());
        configuration.apiBaseURL = backend.baseURL();
        configuration.userAgent = browser;
        configuration.clientIDLookup = [this] { return clientID; };
        return std::make_unique<QuillmoorGoogleAuthCoordinator>(configuration);
    }

private slots:
    void initTestCase()
    {
        backend.start();
        issuer.start();
        issuer.setClientID(kClientID);
        installGoogleSignIn(backend, issuer);
    }
    // Also runs before every data row. It undoes a denied decision, a replaced discovery document
    // or a cleared client ID left by an earlier test, and emptying the request list is what lets
    // tests expect exactly one exchange.
    void init()
    {
        browser = std::make_shared<BrowserStandIn>();
        clientID = kClientID;
        issuer.setDecision(StandInIssuer::Decision::grant);
        issuer.setDiscoveryOverride(std::nullopt);
        backend.clearRequests();
    }
    // Runs after the last test, so the log it searches covers the failed and cancelled sign-ins as
    // well as the successful ones.
    void cleanupTestCase()
    {
        // No code, verifier or token ever reached the log.
        QStringList secrets = issuer.secretsSeen() + backend.issuedTokens();
        // Without enough collected secrets the loops below would pass without having compared
        // anything.
        QVERIFY(secrets.size() > 4);
        for (const LogEntry &entry : TestSupport::sharedLogEntries()) {
            for (const QString &secret : secrets)
                QVERIFY2(!entry.message.contains(secret), qPrintable(entry.message));
        }
    }

    void signsInThroughTheBrowserAndTheBackend()
    {
        auto google = coordinator();
        // The log is shared by all tests, so the position is taken before the flow starts;
        // otherwise a matching line from an earlier test could satisfy the checks.
        const int mark = TestSupport::sharedLogCount();
        const TokenData tokens = await(google->startGoogleSignIn());
        QCOMPARE(tokens.email, kGoogleEmail);
        // Looks the access token up at the backend, which shows that it belongs to this user there
        // and not merely that the returned record names the right email.
        QVERIFY(backend.emailForAccessToken(tokens.access) == kGoogleEmail);

        // The authorization request as the provider saw it.
        const auto authorize = issuer.authorizeRequests().last();
        QCOMPARE(authorize.value(QStringLiteral("client_id")), kClientID);
        QCOMPARE(authorize.value(QStringLiteral("response_type")), QStringLiteral("code"));
        QCOMPARE(authorize.value(QStringLiteral("scope")), QStringLiteral("openid email profile"));
        // Google's parameter for asking for a refresh token along with the access token.
        QCOMPARE(authorize.value(QStringLiteral("access_type")), QStringLiteral("offline"));
        QCOMPARE(authorize.value(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QVERIFY(!authorize.value(QStringLiteral("nonce")).isEmpty());
        const QUrl listener(authorize.value(QStringLiteral("redirect_uri")));
        QCOMPARE(listener.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(listener.path(), QStringLiteral("/"));
        // QUrl::port() gives -1 when the URL names no port, so this proves that the redirect URI
        // carries an explicit one.
        QVERIFY(listener.port() > 0);

        // The exchange carried the same redirect URI, port and "/" included.
        const auto exchanges = backend.requests(QStringLiteral("POST"), exchangePath());
        QCOMPARE(exchanges.size(), 1);
        // OAuth compares the two redirect URIs as text, so even a lost trailing slash would make a
        // real provider reject the code.
        QCOMPARE(exchanges[0].json().value(QStringLiteral("redirect_uri")).toString(),
                 authorize.value(QStringLiteral("redirect_uri")));
        // The user has no session yet at this point, so the exchange must go out without an
        // Authorization token.
        QVERIFY(exchanges[0].bearerToken() == std::nullopt);
        QCOMPARE(exchanges[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));

        // The browser was sent on to the backend's page, and the listener is gone.
        const BrowserStandIn::Visit visit = browser->lastVisit();
        QCOMPARE(visit.listenerStatus, 302);
        QCOMPARE(visit.listenerLocation, successPage());
        // The coordinator must have let go of both the listener and the flow by the time the
        // awaited call returns; the connect attempt then confirms that the port itself is closed.
        QVERIFY(!google->redirectHTTPHandler);
        QVERIFY(!google->currentFlow);
        QVERIFY(!acceptsConnections(listener));

        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // PKCE allows verifiers of 43 to 128 characters; the log gives the length and never the
        // verifier.
        QVERIFY(lines.contains(QStringLiteral("Created OAuth authorization request with PKCE (verifier length: 64)")));
        QVERIFY(lines.contains(QStringLiteral("OAuth callback received - response: true, error: none")));
        QVERIFY(lines.contains(QStringLiteral("Successfully received JWT tokens from backend, email=") + kGoogleEmail));
    }

    void withoutClientIDNoBrowserOpens()
    {
        clientID.reset();
        auto google = coordinator();
        const int mark = TestSupport::sharedLogCount();
        const auto error = errorAs<AuthError>(failureOf(google->startGoogleSignIn()));
        QVERIFY(error && error->kind() == AuthError::Kind::missingConfiguration);
        QVERIFY(browser->openedURLs().isEmpty());
        QVERIFY(!google->redirectHTTPHandler);
        // The listener starts before the missing client ID is noticed, so this early failure has
        // to close it too. Checking validity first matters: an empty URL would also refuse
        // connections and prove nothing.
        const QUrl listener = announcedListener(mark);
        QVERIFY(listener.isValid());
        QVERIFY(!acceptsConnections(listener));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("GOOGLE_OAUTH_CLIENT_ID not found in Info.plist or environment variables")));
    }

    void strayRequestsAreRefusedAndTheRedirectStillWorks()
    {
        // Each request breaks one rule: wrong state, no state, wrong method, wrong path, and a
        // state given twice. The last three use the {state} placeholder, so a matching state alone
        // must not be enough to get a code accepted.
        browser->setStrayRequests({
            {"GET", QStringLiteral("/?code=forged&state=wrong")},
            {"GET", QStringLiteral("/?code=forged")},
            {"POST", QStringLiteral("/?code=forged&state={state}")},
            {"GET", QStringLiteral("/elsewhere?code=forged&state={state}")},
            {"GET", QStringLiteral("/?code=forged&state={state}&state=other")},
        });
        auto google = coordinator();
        const int mark = TestSupport::sharedLogCount();
        const TokenData tokens = await(google->startGoogleSignIn());
        QCOMPARE(tokens.email, kGoogleEmail);
        const BrowserStandIn::Visit visit = browser->lastVisit();
        // One 400 for each stray request; none of them may end the flow, because the genuine
        // redirect still has to get its 302 afterwards.
        QCOMPARE(visit.strayStatuses, (QList<int>{400, 400, 400, 400, 400}));
        QCOMPARE(visit.listenerStatus, 302);
        const auto exchanges = backend.requests(QStringLiteral("POST"), exchangePath());
        QCOMPARE(exchanges.size(), 1);
        QVERIFY(exchanges[0].json().value(QStringLiteral("authorization_code")).toString() != QLatin1String("forged"));
        // Queries are never written down.
        for (const QString &line : TestSupport::sharedLogMessagesSince(mark))
            QVERIFY2(!line.contains(QStringLiteral("forged")), qPrintable(line));
    }

    void refusedExchangeFailsTheSignIn()
    {
        // The queued reply answers the exchange in place of the normal handler, so the browser
        // part succeeds and only the last step fails.
        backend.enqueueReply(
            QStringLiteral("POST"), exchangePath(),
            StandInBackend::Reply::json(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")}}));
        auto google = coordinator();
        const int mark = TestSupport::sharedLogCount();
        const auto error = errorAs<AuthError>(failureOf(google->startGoogleSignIn()));
        QVERIFY(error && error->kind() == AuthError::Kind::tokenExchangeFailed);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Backend token exchange failed: invalid_grant")));
        QVERIFY(!google->redirectHTTPHandler);
        QVERIFY(!acceptsConnections(announcedListener(mark)));
    }

    // clang-format off
    void exchangeReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        const QByteArray tokens = "{\"access\":\"a\",\"refresh\":\"r\",\"email\":\"x@example.test\"}";
        // Only 200 counts as success: even a complete token record is turned down under 201, and
        // as its body holds no error text the log line falls back to the status.
        QTest::newRow("201 with tokens") << 201 << tokens << QStringLiteral("Backend token exchange failed with status 201");
        QTest::newRow("400 with a reason") << 400 << QByteArray("{\"error\":\"expired\",\"detail\":\"old\"}")
                                           << QStringLiteral("Backend token exchange failed: expired");
        // Differs from the row above by a member that is not a string. That is enough for the
        // reason "expired" to be ignored and the status logged instead.
        QTest::newRow("400 with a number") << 400 << QByteArray("{\"error\":\"expired\",\"code\":4}")
                                           << QStringLiteral("Backend token exchange failed with status 400");
        QTest::newRow("502 not JSON") << 502 << QByteArray("Bad gateway")
                                      << QStringLiteral("Backend token exchange failed with status 502");
        // Under status 200 the error text is not reported; what counts is that no token record
        // could be read.
        QTest::newRow("200 without tokens") << 200 << QByteArray("{\"error\":\"none for you\"}")
                                            << QStringLiteral("Backend token exchange returned no token record");
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>Signed in</html>")
                                      << QStringLiteral("Backend token exchange returned no token record");
    }
    // clang-format on
    void exchangeReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        backend.enqueueReply(QStringLiteral("POST"), exchangePath(), StandInBackend::Reply::raw(status, body));
        auto google = coordinator();
        const int mark = TestSupport::sharedLogCount();
        // Calls the exchange step directly, with no browser or listener involved, so the redirect
        // URI is only a value to be passed on and nothing needs to listen on port 1.
        const auto error = errorAs<AuthError>(failureOf(google->exchangeAuthorizationCode(
            QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("http://127.0.0.1:1/"))));
        QVERIFY(error && error->kind() == AuthError::Kind::tokenExchangeFailed);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(line));
        const QJsonObject sent = backend.requests(QStringLiteral("POST"), exchangePath()).last().json();
        // Comparing the whole object also catches an extra member, not just a missing or altered
        // one.
        QCOMPARE(sent,
                 (QJsonObject{{QStringLiteral("authorization_code"), QStringLiteral("c")},
                              {QStringLiteral("code_verifier"), QStringLiteral("v")},
                              {QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:1/")}}));
    }

    void providerRefusalEndsTheSignIn()
    {
        issuer.setDecision(StandInIssuer::Decision::deny);
        auto google = coordinator();
        const int mark = TestSupport::sharedLogCount();
        // A refusal surfaces as an OIDCError, unlike a failed exchange, which is an AuthError: the
        // flow ends before the backend is contacted, as the empty request list confirms.
        const auto error = errorAs<OIDCError>(failureOf(google->startGoogleSignIn()));
        QVERIFY(error && error->kind() == OIDCError::Kind::authorizationRefused);
        QVERIFY(backend.requests(QStringLiteral("POST"), exchangePath()).isEmpty());
        QVERIFY(!acceptsConnections(announcedListener(mark)));
    }

    void waitingForTheBrowserCanBeCancelled()
    {
        // The browser records the URL but never visits it, which leaves the flow waiting for a
        // redirect.
        browser->setFollows(false);
        auto google = coordinator();
        const int mark = TestSupport::sharedLogCount();
        // Fires while the sign-in is being awaited. The delay has to outlast discovery and the
        // opening of the browser, or the count of one opened URL below would fail. With the
        // coordinator as context object, the timer cannot call into it after its destruction.
        QTimer::singleShot(200, google.get(), [&google] { google->cancelSignIn(); });
        QVERIFY(errorAs<CancellationError>(failureOf(google->startGoogleSignIn())));
        QCOMPARE(browser->openedURLs().size(), 1);
        QVERIFY(!google->redirectHTTPHandler && !google->currentFlow);
        QVERIFY(!acceptsConnections(announcedListener(mark)));
    }

    void browserThatCannotOpenEndsTheSignIn()
    {
        browser->setOpens(false);
        auto google = coordinator();
        const int mark = TestSupport::sharedLogCount();
        const auto error = errorAs<OIDCError>(failureOf(google->startGoogleSignIn()));
        QVERIFY(error && error->kind() == OIDCError::Kind::browserUnavailable);
        QVERIFY(!acceptsConnections(announcedListener(mark)));
    }

    void discoveryOfAnotherIssuerIsRefused()
    {
        // OpenID Connect requires the discovery document to name the very issuer it was fetched
        // for. The mismatch must be caught before its authorization endpoint is used, hence no
        // opened URL.
        issuer.setDiscoveryOverride(
            QByteArray("{\"issuer\":\"https://elsewhere.example.test\",\"authorization_endpoint\":\"https://"
                       "elsewhere.example.test/auth\"}"));
        auto google = coordinator();
        const auto error = errorAs<OIDCError>(failureOf(google->startGoogleSignIn()));
        QVERIFY(error && error->kind() == OIDCError::Kind::invalidConfiguration);
        QVERIFY(browser->openedURLs().isEmpty());
        QVERIFY(!google->redirectHTTPHandler);
    }

    // clang-format off
    void clientIDLookup_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<std::optional<QString>>("environment");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        QTest::newRow("build value") << "build-id" << std::optional<QString>("env-id") << std::optional<QString>("build-id");
        // A build setting still in its "$(NAME)" form was never substituted, so it counts as
        // absent and the environment decides.
        QTest::newRow("unexpanded build value") << "$(GOOGLE_OAUTH_CLIENT_ID)" << std::optional<QString>("env-id")
                                                << std::optional<QString>("env-id");
        QTest::newRow("empty build value") << "" << std::optional<QString>("env-id") << std::optional<QString>("env-id");
        // The two sources treat empty differently: an empty build value is skipped, but an empty
        // environment value is returned as it is. The optional keeps that apart from the "nothing"
        // row.
        QTest::newRow("empty environment value") << "" << std::optional<QString>("") << std::optional<QString>("");
        QTest::newRow("nothing") << "$(X)" << none << none;
    }
    // clang-format on
    void clientIDLookup()
    {
        QFETCH(QString, build);
        QFETCH(std::optional<QString>, environment);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(GoogleSignInConfig::resolveClientID(build, environment), expected);
    }

    // clang-format off
    void issuerOverride_data()
    {
        QTest::addColumn<QString>("overrideText");
        QTest::addColumn<QString>("expected");
        const QString fallback = QStringLiteral("https://accounts.google.com");
        QTest::newRow("none") << QString() << fallback;
        QTest::newRow("loopback http") << "http://127.0.0.1:9" << "http://127.0.0.1:9";
        QTest::newRow("https") << "https://issuer.example.test" << "https://issuer.example.test";
        // Plain http is accepted for loopback only, so this override is dropped for the default,
        // while the same host over https in the row above is kept.
        QTest::newRow("remote http") << "http://issuer.example.test" << fallback;
        // An issuer identifier may not contain a query, so the whole override is discarded and not
        // just trimmed.
        QTest::newRow("with query") << "https://issuer.example.test/?x=1" << fallback;
    }
    // clang-format on
    void issuerOverride()
    {
        QFETCH(QString, overrideText);
        QFETCH(QString, expected);
        QCOMPARE(GoogleSignInConfig::resolveIssuer(overrideText, QUrl(QStringLiteral("https://accounts.google.com")))
                     .toString(),
                 expected);
    }

    // The challenge is the unpadded base64url form of the SHA-256 of the verifier's ASCII text,
    // not of its decoded bytes. The 32-byte digest gives 43 characters; padding or the standard
    // alphabet would break the match.
    void pkceChallengeIsS256()
    {
        // The example pair of the PKCE standard.
        QCOMPARE(AuthorizationRequest::s256Challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }
};

// Creates a QCoreApplication without a GUI, which supplies the event loop that the sockets, timers
// and awaited tasks need.
QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "test_googlesignin.moc"
