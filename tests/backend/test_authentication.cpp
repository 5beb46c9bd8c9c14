#include "AuthTestFixture.h"

#include <QSignalSpy>
#include <qcoro/qcorotask.h>

using namespace AuthTest;
using TestSupport::await;

namespace {

// Runs the task to its end and gives back the kind of the AuthError it threw. A task that finishes
// normally reaches qFatal, which aborts the whole test program instead of failing one case, so use
// this where success is impossible to continue from. Exceptions of other types pass through to the
// caller.
AuthError::Kind authErrorOf(QCoro::Task<void> &&task)
{
    try {
        await(std::move(task));
    } catch (const AuthError &e) {
        return e.kind();
    }
    qFatal("expected an AuthError");
}

// Turns the outcome into a value: the thrown AuthError, or nullopt when the task succeeded. Unlike
// authErrorOf it keeps the whole error, so a caller can also look at email(). The task's own
// result is discarded.
template<typename T>
std::optional<AuthError> failure(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const AuthError &e) {
        return e;
    }
    return std::nullopt;
}

// Prefix match for log lines whose tail varies, such as a decoder or socket message. An empty list
// gives false.
bool anyLineStartsWith(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in declaration order, with init() before each test function and
// again before each data row. State kept in the fixture member therefore has to be restored by
// init(), or one case would see the stored item and requests of another.
class TestAuthentication : public QObject
{
    Q_OBJECT

    Fixture f;

private slots:
    void initTestCase()
    {
        f.start();
        QCOMPARE(apiBaseURL(), f.backend.baseURL());
    }
    void init() { f.reset(); }
    void cleanupTestCase() { f.keychain->removeAll(f.service); }

    void loginStoresTheSignInAndAFreshManagerValidatesFromIt()
    {
        // The spy has to exist before handleLoginSuccess, since it records only emissions that
        // come after its construction.
        QSignalSpy changes(f.auth.get(), &QuillmoorAuthManager::isAuthenticatedChanged);
        const TokenData tokens = await(f.client->login(kEmail, kPassword));
        QCOMPARE(tokens.email, kEmail);
        QVERIFY(tokens.user && tokens.user->acceptedTermsAndConditions);

        const auto sent = f.backend.requests(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kLoginPath));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        QCOMPARE(sent[0].json().value(QStringLiteral("password")).toString(), kPassword);

        // The log is shared and keeps growing across cases. Taking the count first and asking for
        // the messages since then limits the check to lines written by the step in between.
        const int mark = TestSupport::sharedLogCount();
        await(f.auth->handleLoginSuccess(tokens));
        QVERIFY(f.auth->isAuthenticated());
        QCOMPARE(f.auth->validAccessToken(), tokens.access);
        // The number of emissions is left open; what counts is that the last one reported true.
        QVERIFY(changes.size() >= 1 && changes.last().first().toBool());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("User profile received - acceptedTermsAndConditions: true, acceptedPrivacyPolicy: true")));

        // Another Secret Service client finds the compact record.
        const KeychainTokenData stored = KeychainTokenData::fromJson(f.storedSecret());
        // The expected record is made of the refresh token, the address and the server it belongs
        // to. The access token is not part of it, which is why a restarted manager has to refresh
        // before it can make authorised calls.
        QCOMPARE(stored, (KeychainTokenData{tokens.refresh, kEmail, f.backend.baseURL()}));
        QCOMPARE(f.storedItemCount(), 1);

        // A restart: signed out in memory until validated, then one refresh.
        f.restart();
        QVERIFY(!f.auth->isAuthenticated());
        QVERIFY(!await(f.client->isAuthenticated()));
        QVERIFY(!f.auth->validAccessToken());
        // Cleared after the signed-out checks, so the count below covers validation alone.
        f.backend.clearRequests();
        QVERIFY(await(f.auth->validateAuthentication()));
        QVERIFY(f.auth->isAuthenticated());
        // Counted over all paths, so validation may send its refresh and nothing besides.
        QCOMPARE(f.backend.requests().size(), 1);
        // The backend rotated the refresh token; the new one is what is stored.
        const KeychainTokenData rotated = KeychainTokenData::fromJson(f.storedSecret());
        QVERIFY(rotated.token != tokens.refresh);
        QCOMPARE(rotated.email, kEmail);
        QCOMPARE(f.storedItemCount(), 1);

        await(f.client->authPing());
        const auto ping = f.backend.requests(QStringLiteral("GET"), QString::fromLatin1(StandInBackend::kAuthPingPath));
        QCOMPARE(ping.size(), 1);
        // The ping goes through the client, yet it must carry the token the manager holds after
        // the refresh, not the one from the first login.
        QCOMPARE(ping[0].bearerToken(), f.auth->validAccessToken());
    }

    // clang-format off
    void refusedLogins_data()
    {
        // The column types must match the QFETCH types in refusedLogins exactly, as Qt Test aborts
        // on a mismatch. The error kind travels as an int and is compared as one.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status"); // 0: the stand-in's own answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        // Matched as a prefix, so a row may stop before a variable part. The 404 row is also
        // compared as a complete line.
        QTest::addColumn<QString>("logLine");

        const QByteArray notVerified = R"({"error":"x","error_code":"EMAIL_NOT_VERIFIED"})";
        QTest::newRow("wrong password 401") << kEmail << QStringLiteral("wrong") << 0 << QByteArray()
                                            << int(AuthError::Kind::invalidCredentials)
                                            << QStringLiteral("Login failed: Invalid credentials for ") + kEmail;
        // An unknown account gives the same kind as a wrong password, so the caller cannot tell
        // the two apart.
        QTest::newRow("unknown account 401") << QStringLiteral("nobody@example.test") << QStringLiteral("x") << 0 << QByteArray()
                                             << int(AuthError::Kind::invalidCredentials) << QStringLiteral("Login failed: Invalid credentials for ");
        QTest::newRow("unverified 403") << kUnverifiedEmail << kUnverifiedPassword << 0 << QByteArray()
                                        << int(AuthError::Kind::emailNotVerified)
                                        << QStringLiteral("Login failed: Email not verified for ") + kUnverifiedEmail;
        // The error code in the body outranks the status: EMAIL_NOT_VERIFIED sent with 401 still
        // gives emailNotVerified.
        QTest::newRow("not verified with 401") << kEmail << kPassword << 401 << notVerified
                                               << int(AuthError::Kind::emailNotVerified) << QStringLiteral("Login failed: Email not verified for ");
        QTest::newRow("400") << kEmail << kPassword << 400 << QByteArray("{}") << int(AuthError::Kind::invalidCredentials)
                             << QStringLiteral("Login failed with status code: 400");
        // The counterpart to the row above: a 403 with a different error code counts as refused
        // credentials.
        QTest::newRow("403 plain") << kEmail << kPassword << 403 << QByteArray(R"({"error_code":"ACCOUNT_LOCKED"})")
                                   << int(AuthError::Kind::invalidCredentials) << QStringLiteral("Login failed with status code: 403");
        // The backend was started in initTestCase, which runs before this data function, so its
        // address is already known here.
        QTest::newRow("404") << kEmail << kPassword << 404 << QByteArray() << int(AuthError::Kind::networkError)
                             << QStringLiteral("Login endpoint not found (404). Server URL may be incorrect: ") + f.backend.baseURL();
        QTest::newRow("500 not json") << kEmail << kPassword << 500 << QByteArray("<html>oops</html>")
                                      << int(AuthError::Kind::networkError) << QStringLiteral("Login failed with status code: 500");
        QTest::newRow("503 empty") << kEmail << kPassword << 503 << QByteArray() << int(AuthError::Kind::networkError)
                                   << QStringLiteral("Login failed with status code: 503");
        // The body holds a full set of tokens, yet the login is refused because the status is 201
        // and not 200.
        QTest::newRow("201 with tokens") << kEmail << kPassword << 201
                                         << QByteArray(R"({"access":"a","refresh":"r","email":"e"})")
                                         << int(AuthError::Kind::networkError) << QStringLiteral("Login failed with status code: 201");
        QTest::newRow("429") << kEmail << kPassword << 429 << QByteArray(R"({"detail":"slow down"})")
                             << int(AuthError::Kind::networkError) << QStringLiteral("Login failed with status code: 429");
        // The status is right but the user object has nothing except an id, so decoding fails with
        // invalidResponse. The token values contain "leaky" so that refusedLogins can notice if
        // the reply's contents reach the log.
        QTest::newRow("200 bad profile") << kEmail << kPassword << 200
                                         << QByteArray(R"({"access":"leaky-access","refresh":"leaky-refresh","email":"e","user":{"id":1}})")
                                         << int(AuthError::Kind::invalidResponse)
                                         << QStringLiteral("API response mismatch: Endpoint ") + f.backend.baseURL()
                                                + QStringLiteral("/api/quillmoor/v1/auth/token/ returned data that doesn't match expected format. Expected: TokenData. Decoding error: ");
    }
    // clang-format on
    void refusedLogins()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        QFETCH(QString, logLine);
        if (status)
            f.backend.enqueueReply(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kLoginPath),
                                   StandInBackend::Reply::raw(status, body));
        const int mark = TestSupport::sharedLogCount();
        const auto error = failure(f.client->login(email, password));
        QVERIFY(error);
        QCOMPARE(int(error->kind()), expected);
        if (error->kind() == AuthError::Kind::emailNotVerified)
            QCOMPARE(error->email(), email); // the address typed, not one from the reply
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY2(anyLineStartsWith(lines, logLine), qPrintable(lines.join(QLatin1Char('\n'))));
        // The prefix check would also pass with a path appended to the address; contains() on the
        // list needs the entire line to be equal.
        if (status == 404)
            QVERIFY(lines.contains(logLine)); // the origin alone, no path
        for (const QString &line : lines) {
            QVERIFY(!line.contains(QStringLiteral("leaky")));
            // Short passwords are exempt because they can occur in ordinary text: the "x" of the
            // unknown account row is also in "Expected", and "wrong" has five characters, just
            // under the limit of six.
            QVERIFY(!line.contains(password) || password.size() < 6);
        }
        QCOMPARE(f.storedItemCount(), 0);
    }

    void transportFailures()
    {
        // A port nothing listens on: the connection is refused.
        StandInBackend closed;
        const int port = closed.start();
        closed.stop();
        QuillmoorAPIClient client(QStringLiteral("http://127.0.0.1:") + QString::number(port));
        // Declared after the client it points to, so it is destroyed first. The lambda reads f.now
        // at the time of the call, which puts this manager on the same settable clock as the
        // fixture.
        QuillmoorAuthManager auth(&client, f.keychain, f.service, [this] { return f.now; });

        const int mark = TestSupport::sharedLogCount();
        // Login, resend and refresh each report a lost connection as networkError. For the refresh
        // this matters most: being offline must not look like tokenExpired, the kind that goes
        // with losing the stored sign-in.
        QCOMPARE(failure(client.login(kEmail, kPassword))->kind(), AuthError::Kind::networkError);
        QCOMPARE(failure(client.resendVerificationEmail(kEmail))->kind(), AuthError::Kind::networkError);
        QCOMPARE(failure(client.requestTokenRefresh(QStringLiteral("some-refresh")))->kind(),
                 AuthError::Kind::networkError);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(anyLineStartsWith(lines, QStringLiteral("Login failed with error, ")));
        QVERIFY(anyLineStartsWith(lines, QStringLiteral("Resend verification failed with error, ")));
        QVERIFY(anyLineStartsWith(lines, QStringLiteral("Token refresh failed with error, ")));
    }

    void untrustedCertificateIsRefused()
    {
        StandInBackend tls(StandInBackend::Transport::httpsUntrusted);
        tls.start();
        QVERIFY(tls.baseURL().startsWith(QLatin1String("https://127.0.0.1:")));
        QuillmoorAPIClient client(tls.baseURL());
        QuillmoorAuthManager auth(&client, f.keychain, f.service, [this] { return f.now; });
        const int mark = TestSupport::sharedLogCount();
        QCOMPARE(failure(client.login(kEmail, kPassword))->kind(), AuthError::Kind::networkError);
        // Refused during the handshake: the password never left the client.
        QVERIFY(tls.requests().isEmpty());
        QVERIFY(
            anyLineStartsWith(TestSupport::sharedLogMessagesSince(mark), QStringLiteral("Login failed with error, ")));
    }

    void resendVerification()
    {
        // An unverified account is the successful case: the await would throw if the resend were
        // refused.
        await(f.client->resendVerificationEmail(kUnverifiedEmail));
        const auto sent =
            f.backend.requests(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kResendVerificationPath));
        QCOMPARE(sent.size(), 1);
        // Compared byte for byte, which fixes compact JSON with the address as its single field.
        QCOMPARE(sent[0].body, QByteArray(R"({"email":"new@example.test"})"));

        int mark = TestSupport::sharedLogCount();
        QCOMPARE(failure(f.client->resendVerificationEmail(kEmail))->kind(), AuthError::Kind::networkError);
        QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Email already verified for ") + kEmail));
        QVERIFY(lines.contains(QStringLiteral("Resend verification failed with status code: 400")));

        // Other capitals: only the status line.
        f.backend.enqueueReply(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kResendVerificationPath),
                               StandInBackend::Reply::raw(400, R"({"error":"Already Verified"})"));
        // A new mark is needed here, because the first half of this case has already logged the
        // line that must now be absent. The phrase in the reply is matched with its case, so
        // "Already Verified" does not count.
        mark = TestSupport::sharedLogCount();
        QCOMPARE(failure(f.client->resendVerificationEmail(kEmail))->kind(), AuthError::Kind::networkError);
        lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(!anyLineStartsWith(lines, QStringLiteral("Email already verified for ")));
    }

    void refusedRefreshRemovesTheStoredSignIn()
    {
        f.signIn();
        QCOMPARE(f.storedItemCount(), 1);

        // A failure that is not a refusal keeps everything.
        f.backend.enqueueReply(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kTokenRefreshPath),
                               StandInBackend::Reply::raw(500, "{}"));
        // A 500 says nothing about whether the refresh token is still good, so both the stored
        // item and the access token in memory must survive it.
        QCOMPARE(authErrorOf(f.auth->refreshAccessToken()), AuthError::Kind::networkError);
        QCOMPARE(f.storedItemCount(), 1);
        QVERIFY(f.auth->validAccessToken());

        f.backend.revokeRefreshTokens();
        // Created after signIn(), so the signals of the sign-in itself are not recorded and the
        // last entry belongs to the refused refresh.
        QSignalSpy changes(f.auth.get(), &QuillmoorAuthManager::isAuthenticatedChanged);
        const int mark = TestSupport::sharedLogCount();
        // A refusal by the server ends the sign-in everywhere: the stored item goes, the access
        // token in memory goes, and listeners are told false. The access token is dropped even
        // though its own lifetime has not run out.
        QCOMPARE(authErrorOf(f.auth->refreshAccessToken()), AuthError::Kind::tokenExpired);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Refresh token expired or invalid, re-authentication required")));
        QCOMPARE(f.storedItemCount(), 0);
        QVERIFY(f.storedSecret().isEmpty());
        QVERIFY(!f.auth->accessToken());
        QVERIFY(!f.auth->isAuthenticated());
        QVERIFY(!changes.isEmpty() && !changes.last().first().toBool());

        // Nothing stored any more: the next refresh sends nothing.
        f.backend.clearRequests();
        // The kind changes from tokenExpired to notAuthenticated, since there is no longer a
        // refresh token to offer.
        QCOMPARE(authErrorOf(f.auth->refreshAccessToken()), AuthError::Kind::notAuthenticated);
        QVERIFY(f.backend.requests().isEmpty());
        QVERIFY(!await(f.auth->validateAuthentication()));
    }

    void storedItemOfAnotherServerIsRemoved()
    {
        const QString other = QStringLiteral("https://api.other.example.test");
        // Written under the account name "default", where the manager looks; the record itself is
        // well formed and differs from a usable one in its server address.
        f.keychain->store(KeychainTokenData{QStringLiteral("foreign-refresh"), kEmail, other}.toJson(), f.service,
                          QStringLiteral("default"));
        QCOMPARE(f.storedItemCount(), 1);
        const int mark = TestSupport::sharedLogCount();
        QVERIFY(!await(f.auth->validateAuthentication()));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Keychain tokens are for different backend, clearing. Stored: ") + other
                               + QStringLiteral(", Current: ") + f.backend.baseURL()));
        QVERIFY(lines.contains(QStringLiteral("validateAuthentication: not authenticated")));
        QCOMPARE(f.storedItemCount(), 0);
        // The foreign refresh token must be dropped before anything is sent, or it would be handed
        // to a server it was not issued by.
        QVERIFY(f.backend.requests().isEmpty());
    }

    void undecodableItemReadsAsNothingAndStays()
    {
        f.keychain->store("not json at all", f.service, QStringLiteral("default"));
        const int mark = TestSupport::sharedLogCount();
        // Unreadable content reads as empty instead of throwing, and the item is left in place.
        // This differs from a readable record for another server, which is removed.
        QVERIFY(!await(f.auth->readKeychainTokenData()));
        QVERIFY(
            TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("Failed to decode keychain token data")));
        QCOMPARE(f.storedItemCount(), 1);
        // The next sign-in replaces it.
        f.signIn();
        // Still one item: the sign-in overwrote the unreadable entry and did not add a second
        // beside it.
        QCOMPARE(f.storedItemCount(), 1);
        QVERIFY(await(f.auth->readKeychainTokenData()));
    }

    void accessTokenLastsNineHundredSeconds()
    {
        f.signIn();
        const QString token = *f.auth->validAccessToken();
        QCOMPARE(*f.auth->accessTokenExpiry(), f.now.addSecs(900));

        // Checks both sides of the limit. At 899 seconds one second is left and the token is
        // returned; one second later the clock equals the expiry and the token is already invalid.
        f.now = f.now.addSecs(899);
        QCOMPARE(f.auth->validAccessToken(), token);
        f.now = f.now.addSecs(1);
        QVERIFY(!f.auth->validAccessToken());
        // isAuthenticated() returns a remembered state that the clock alone does not change, while
        // validAccessToken() compares with the current time. Between expiry and
        // updateAuthenticationState() the two can disagree, so use the token when validity
        // matters.
        QVERIFY(f.auth->isAuthenticated()); // until the next recomputation

        // The ping sends nothing without a valid token.
        f.backend.clearRequests();
        QCOMPARE(authErrorOf(f.client->authPing()), AuthError::Kind::notAuthenticated);
        QVERIFY(f.backend.requests().isEmpty());

        f.auth->updateAuthenticationState();
        QVERIFY(!f.auth->isAuthenticated());

        // validateAuthentication renews it with the stored refresh token.
        QVERIFY(await(f.auth->validateAuthentication()));
        QVERIFY(f.auth->validAccessToken() && *f.auth->validAccessToken() != token);
        // Counted from the moved clock: the sign-in's token ended at 900 seconds, and the renewed
        // one ends at 1800 seconds after the sign-in.
        QCOMPARE(*f.auth->accessTokenExpiry(), f.now.addSecs(900));
    }

    void validationWithAValidTokenStillReadsTheStore()
    {
        f.signIn();
        f.backend.clearRequests();
        const int mark = TestSupport::sharedLogCount();
        QVERIFY(await(f.auth->validateAuthentication()));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // The byte count is that of the stored secret, which is unchanged because no refresh took
        // place. The line proves the store was read even though the token in memory would have
        // been enough.
        QVERIFY(lines.contains(QStringLiteral("Keychain read successful, ") + QString::number(f.storedSecret().size())
                               + QStringLiteral(" bytes")));
        QVERIFY(lines.contains(QStringLiteral("validateAuthentication: accessToken=true, refreshToken=true")));
        QVERIFY(f.backend.requests().isEmpty());

        await(f.auth->logout());
        QVERIFY(!f.auth->isAuthenticated());
        QCOMPARE(f.storedItemCount(), 0);
        // Logging out again finds nothing and stays signed out.
        await(f.auth->logout());
        QVERIFY(!f.auth->isAuthenticated());
        const int mark2 = TestSupport::sharedLogCount();
        QVERIFY(!await(f.auth->validateAuthentication()));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark2).contains(
            QStringLiteral("validateAuthentication: accessToken=false, refreshToken=false")));
    }

    void pingRefusedKeepsTheSignIn()
    {
        f.signIn();
        // Expires the tokens on the backend while f.now stands still, so the manager goes on
        // regarding its token as valid.
        f.backend.expireAccessTokens();
        QCOMPARE(authErrorOf(f.client->authPing()), AuthError::Kind::notAuthenticated);
        QCOMPARE(f.storedItemCount(), 1);
        // A refused ping is reported to the caller and changes nothing locally. Dropping the
        // sign-in is left to a refused refresh.
        QVERIFY(f.auth->validAccessToken());
    }

    void concurrentRefreshesShareOneRequest()
    {
        f.signIn();
        // 1000 seconds is past the 900 second lifetime, so the valid token found after the refresh
        // cannot be the one from signIn().
        f.now = f.now.addSecs(1000);
        f.backend.clearRequests();
        // Slow enough that both callers wait on the same exchange.
        auto twoCallers = [](QuillmoorAuthManager *auth) -> QCoro::Task<int> {
            auto first = auth->refreshAccessToken();
            auto second = auth->refreshAccessToken();
            co_await first;
            co_await second;
            co_return 2;
        };
        QCOMPARE(await(twoCallers(f.auth.get())), 2);
        const QString refreshPath = QString::fromLatin1(StandInBackend::kTokenRefreshPath);
        QCOMPARE(f.backend.requests(QStringLiteral("POST"), refreshPath).size(), 1);
        QVERIFY(f.auth->validAccessToken());
        // The rotated token is stored and still good for the next start.
        f.restart();
        QVERIFY(await(f.auth->validateAuthentication()));

        // A shared refusal reaches both callers.
        f.backend.revokeRefreshTokens();
        f.backend.clearRequests();
        // Each co_await has its own try block, so the exception from the first does not skip the
        // second. A tokenExpired adds 1 and another kind adds 0, which makes 2 the proof that both
        // callers got the refusal.
        auto twoRefused = [](QuillmoorAuthManager *auth) -> QCoro::Task<int> {
            int refused = 0;
            auto first = auth->refreshAccessToken();
            auto second = auth->refreshAccessToken();
            try {
                co_await first;
            } catch (const AuthError &e) {
                refused += e.kind() == AuthError::Kind::tokenExpired;
            }
            try {
                co_await second;
            } catch (const AuthError &e) {
                refused += e.kind() == AuthError::Kind::tokenExpired;
            }
            co_return refused;
        };
        QCOMPARE(await(twoRefused(f.auth.get())), 2);
        // The single refusal came from one request; a second one would mean the callers did not
        // share the exchange.
        QCOMPARE(f.backend.requests(QStringLiteral("POST"), refreshPath).size(), 1);
        QCOMPARE(f.storedItemCount(), 0);
    }

    void storingTwiceKeepsOneItem()
    {
        // Writes to the store directly, without a login, so replacement is tested on its own. The
        // second call changes both token and address, and both must read back as the later values.
        await(f.auth->storeKeychainTokenData(QStringLiteral("first-refresh"), kEmail));
        await(f.auth->storeKeychainTokenData(QStringLiteral("second-refresh"), QStringLiteral("b@example.test")));
        QCOMPARE(f.storedItemCount(), 1);
        QCOMPARE(await(f.auth->storedRefreshToken()), QStringLiteral("second-refresh"));
        QCOMPARE(await(f.auth->storedEmail()), QStringLiteral("b@example.test"));
        await(f.auth->clearStoredTokens());
        QCOMPARE(f.storedItemCount(), 0);
        await(f.auth->clearStoredTokens()); // nothing there: no complaint
    }

    // Runs last: everything above has logged by now.
    void logsHoldNoPasswordOrToken()
    {
        // These three refresh tokens were made up inside the cases above, so they are passed in by
        // hand. A new case that invents a token should add it here and be placed above this slot,
        // since slots run in declaration order.
        f.verifyLogsHoldNoSecrets(
            {QStringLiteral("first-refresh"), QStringLiteral("second-refresh"), QStringLiteral("foreign-refresh")});
    }
};

// Runs with a QCoreApplication, which gives the network code and coroutines an event loop without
// needing a display. The moc include that follows is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAuthentication)
#include "test_authentication.moc"
