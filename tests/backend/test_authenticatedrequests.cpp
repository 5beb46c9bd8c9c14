// Requests on behalf of the signed-in user, over real HTTP against the
// stand-in backend: refresh and one retry, status mapping, profile
// preferences and account deletion.
#include "AuthTestFixture.h"

#include "foundation/LogActor.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTcpServer>
#include <qcoro/qcorotask.h>

using namespace AuthTest;
using TestSupport::await;
using TestSupport::errorAs;
using TestSupport::failureOf;

namespace {

// Served only by the routes that initTestCase() adds, so the requests recorded under it come from
// these tests alone.
const QString kEchoPath = QStringLiteral("/api/quillmoor/v1/test/echo/");

// Gives nothing when the call succeeded (a null pointer) or failed with another type. Comparing
// the result with a kind then fails, so callers need no separate check that an error was thrown.
std::optional<AuthError::Kind> authKind(const std::exception_ptr &error)
{
    // The null test comes first because rethrowing a null exception_ptr is undefined behaviour.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AuthError &e) {
        return e.kind();
    } catch (...) {}
    return std::nullopt;
}

} // namespace

// The slots share one fixture: the backend, its accounts and its routes last for the whole run,
// while init() replaces client and manager and clears the recorded requests before each test. A
// test that changes an account or a route has to restore it for those that follow.
class TestAuthenticatedRequests : public QObject
{
    Q_OBJECT

    Fixture f;

    // Built at each call, since the base URL is known only once the backend has started.
    QUrl echoURL() const { return QUrl(f.backend.baseURL() + kEchoPath); }
    // Counts from the last init(), which clears the list, so a test sees only its own requests.
    QList<StandInBackend::Request> echoRequests(const QString &method = QStringLiteral("GET")) const
    {
        return f.backend.requests(method, kEchoPath);
    }
    // Signing in uses another endpoint, so a test that never refreshes sees 0 here.
    qsizetype refreshCount() const
    {
        return f.backend.requests(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kTokenRefreshPath))
            .size();
    }

private slots:
    void initTestCase()
    {
        f.start();
        // An endpoint that answers the caller's e-mail to a valid bearer token.
        for (const QString &method : {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("DELETE")}) {
            f.backend.route(method, kEchoPath, [this](const StandInBackend::Request &request) {
                // No e-mail comes back for a token the backend does not accept, and the 401 then
                // sets off the client's refresh as a real refusal would.
                const auto email = f.backend.authenticatedEmail(request);
                if (!email)
                    return StandInBackend::unauthorized();
                return StandInBackend::Reply::json(200, {{QStringLiteral("email"), *email}});
            });
        }
    }
    // Leaves each test signed out: stored items are removed and a new manager starts with nothing
    // in memory. Tests that need a user call signIn() themselves.
    void init() { f.reset(); }
    // Runs after the last test, so the search for secrets covers the log lines of them all. A
    // failed check returns only from the helper, and the stored item is still removed.
    void cleanupTestCase()
    {
        f.verifyLogsHoldNoSecrets();
        f.keychain->removeAll(f.service);
    }

    void validTokenIsSentOnceAsBearer()
    {
        f.signIn();
        // The reply holds the e-mail the backend found for the token, so it proves both that the
        // token arrived and whose it was.
        const QByteArray body = await(f.client->makeAuthenticatedRequest(echoURL(), "GET"));
        QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("email")).toString(), kEmail);
        const auto sent = echoRequests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].bearerToken(), f.auth->validAccessToken());
        // A request without a body still says it speaks JSON.
        QCOMPARE(sent[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        QVERIFY(sent[0].body.isEmpty());
        // A valid token goes straight out; refreshing each time would pass the checks above but
        // not this one.
        QCOMPARE(refreshCount(), 0);
    }

    void missingAccessTokenIsRefreshedBeforeSending()
    {
        f.signIn();
        f.restart(); // the stored sign-in only, as after a restart
        QVERIFY(!f.auth->validAccessToken());
        // Remembers the length of the log, so that lines of earlier tests cannot satisfy the
        // checks below.
        const int mark = TestSupport::sharedLogCount();
        await(f.client->makeAuthenticatedRequest(echoURL(), "POST", QByteArrayLiteral("{\"a\":1}")));
        QCOMPARE(refreshCount(), 1);
        const auto sent = echoRequests(QStringLiteral("POST"));
        // One request, not two: the refresh comes before the first send instead of after a
        // refusal.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].bearerToken(), f.auth->validAccessToken());
        QCOMPARE(sent[0].body, QByteArrayLiteral("{\"a\":1}"));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Making authenticated request to: ") + echoURL().toString()));
        QVERIFY(lines.contains(QStringLiteral("No valid access token, attempting refresh")));
    }

    // clang-format off
    void refusedTokenIsRefreshedAndRetriedOnce_data()
    {
        // Both statuses count as a sign of an expired token and must lead to the same retry.
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }
    // clang-format on
    void refusedTokenIsRefreshedAndRetriedOnce()
    {
        QFETCH(int, status);
        f.signIn();
        // Copied now, because the refresh replaces the manager's token and the first request must
        // be compared with the old one.
        const QString oldToken = *f.auth->validAccessToken();
        StandInBackend::Reply refusal = StandInBackend::unauthorized();
        refusal.status = status;
        // The queued reply answers the first DELETE only. The retry reaches the echo route, which
        // checks the new token for real.
        f.backend.enqueueReply(QStringLiteral("DELETE"), kEchoPath, refusal);

        const int mark = TestSupport::sharedLogCount();
        const QByteArray body = await(f.client->makeAuthenticatedRequest(echoURL(), "DELETE"));
        QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("email")).toString(), kEmail);

        const auto sent = echoRequests(QStringLiteral("DELETE"));
        // Refused request, one refresh, then the same request with the new token: two sends in
        // all.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(refreshCount(), 1);
        QCOMPARE(sent[0].bearerToken(), oldToken);
        QCOMPARE(sent[1].bearerToken(), f.auth->validAccessToken());
        QVERIFY(sent[1].bearerToken() != oldToken);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Response status code: ") + QString::number(status)));
        QVERIFY(lines.contains(QStringLiteral("Authentication failed, token may be expired")));
    }

    void secondRefusalIsAuthenticationFailed()
    {
        f.signIn();
        // Two queued refusals, one for the first send and one for the retry, with different
        // statuses to show that either ends the attempt.
        f.backend.enqueueReply(QStringLiteral("GET"), kEchoPath, StandInBackend::unauthorized());
        f.backend.enqueueReply(QStringLiteral("GET"), kEchoPath, StandInBackend::Reply::json(403, {}));
        QCOMPARE(authKind(failureOf(f.client->makeAuthenticatedRequest(echoURL(), "GET"))),
                 AuthError::Kind::authenticationFailed);
        // The retry is not repeated: a third send or a second refresh here would mean the client
        // could loop against a server that keeps refusing.
        QCOMPARE(echoRequests().size(), 2);
        QCOMPARE(refreshCount(), 1);
    }

    void refusedRefreshDuringRetrySignsOut()
    {
        f.signIn();
        // Nothing is queued here. The echo route itself refuses the expired token, and the refresh
        // that follows is refused as well.
        f.backend.expireAccessTokens();
        f.backend.revokeRefreshTokens();
        QCOMPARE(authKind(failureOf(f.client->makeAuthenticatedRequest(echoURL(), "GET"))),
                 AuthError::Kind::tokenExpired);
        // Without a new token there is nothing to retry with, so the request went out once.
        QCOMPARE(echoRequests().size(), 1);
        // A refused refresh ends the sign-in both in memory and in the keychain; a leftover item
        // would bring the dead sign-in back at the next start.
        QVERIFY(!f.auth->isAuthenticated());
        QVERIFY(!TestSupport::await(f.auth->readKeychainTokenData()));
    }

    void signedOutSendsNothing()
    {
        // init() has just removed every stored item, so there is neither an access token nor a
        // refresh token, and the call fails before it touches the network.
        QCOMPARE(authKind(failureOf(f.client->makeAuthenticatedRequest(echoURL(), "GET"))),
                 AuthError::Kind::notAuthenticated);
        QVERIFY(echoRequests().isEmpty());
        QCOMPARE(refreshCount(), 0);
    }

    // clang-format off
    void failedStatusesAreServerErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A body is passed on word for word as the message, including its JSON syntax; no field is
        // picked out of it.
        const QByteArray json = "{\"error\": \"Something broke\", \"code\": 7}";
        QTest::newRow("500 with JSON") << 500 << json << QString::fromUtf8(json);
        // An empty body gives an empty message. The fallback text is only for bytes that cannot be
        // decoded, as in the next row.
        QTest::newRow("404 empty") << 404 << QByteArray() << QString();
        QTest::newRow("502 not UTF-8") << 502 << QByteArray("\xff\xfe\x80", 3) << QStringLiteral("No error details available");
    }
    // clang-format on
    void failedStatusesAreServerErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        f.signIn();
        f.backend.enqueueReply(QStringLiteral("GET"), kEchoPath, StandInBackend::Reply::raw(status, body));
        const int mark = TestSupport::sharedLogCount();
        // Caught here rather than through failureOf(), since several fields of the one error are
        // compared. QFAIL leaves the slot if nothing is thrown.
        try {
            await(f.client->makeAuthenticatedRequest(echoURL(), "GET"));
            QFAIL("expected a server error");
        } catch (const APIError &e) {
            QCOMPARE(e.kind(), APIError::Kind::serverError);
            QCOMPARE(e.statusCode(), status);
            QCOMPARE(e.message(), message);
            QCOMPARE(e.errorDescription(),
                     QStringLiteral("Server error (Status ") + QString::number(status) + QStringLiteral("): ")
                         + message);
        }
        // Sent once: these statuses say nothing about the token, so they cause no retry.
        QCOMPARE(echoRequests().size(), 1);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("`GET ") + echoURL().toString()
                                                                   + QStringLiteral("` failed with status code: ")
                                                                   + QString::number(status)));
    }

    // A server that echoes the request back (a proxy's error page, a backend
    // in debugging mode) sends the bearer token with it: it reaches neither
    // the log nor an error text, and what is shown of a body is cut short.
    void echoedSecretsReachNeitherTheLogNorTheScreen()
    {
        const QString echoHeadersPath = QStringLiteral("/api/quillmoor/v1/test/echo-headers/");
        // Puts all request headers, the Authorization line among them, into a JSON body. The 3000
        // blanks behind it are still valid JSON and make the body far longer than the 512
        // characters an error may show.
        const auto echo = [](const StandInBackend::Request &request, int status) {
            QJsonObject headers;
            for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
                headers.insert(it.key(), it.value());
            QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("detail"), QStringLiteral("echo")},
                                                        {QStringLiteral("headers"), headers}})
                                  .toJson(QJsonDocument::Compact);
            return StandInBackend::Reply::raw(status, body + QByteArray(3000, ' '));
        };
        // A failing status leads the echoed body into the error text.
        const int errorRoute = f.backend.route(QStringLiteral("GET"), echoHeadersPath,
                                               [echo](const StandInBackend::Request &r) { return echo(r, 500); });
        // A success without the expected fields leads it into the log line about a mismatch
        // instead. The route takes the place of the backend's own answer for this path.
        const int mismatchRoute =
            f.backend.route(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kProfilePreferencesPath),
                            [echo](const StandInBackend::Request &r) { return echo(r, 200); });
        // A guard, because a failing QVERIFY returns early: a route left behind would answer the
        // preference requests of later tests.
        const auto removeRoutes = qScopeGuard([&] {
            f.backend.removeRoute(errorRoute);
            f.backend.removeRoute(mismatchRoute);
        });
        f.signIn();
        const QString token = *f.auth->validAccessToken();
        const int mark = TestSupport::sharedLogCount();

        const auto error = errorAs<APIError>(
            failureOf(f.client->makeAuthenticatedRequest(QUrl(f.backend.baseURL() + echoHeadersPath), "GET")));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 500);
        QVERIFY2(!error->errorDescription().contains(token), qPrintable(error->errorDescription()));
        // The marker shows that the header was in the visible part and was masked, not merely cut
        // off with the rest.
        QVERIFY2(error->message().contains(QStringLiteral("Bearer [hidden]")), qPrintable(error->message()));
        QVERIFY(error->message().size() <= 512);

        // The status is 200 and the body parses, but the preference fields are missing, so the
        // reply is an invalid response and not a server error.
        QCOMPARE(authKind(failureOf(f.client->updateProfilePreferences(true, true, false))),
                 AuthError::Kind::invalidResponse);
        const QStringList mismatch =
            TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("API response mismatch"));
        QCOMPARE(mismatch.size(), 1);
        QVERIFY2(mismatch.first().contains(QStringLiteral("[hidden]")), qPrintable(mismatch.first()));

        // Nothing in the log folder holds the token, whatever wrote there.
        globalLog().waitForIdle();
        // Hidden files and subfolders are included, so a copy of the log kept there is searched
        // too.
        QDirIterator files(AppInfo::stateDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!TestSupport::readFile(file).contains(token.toUtf8()), qPrintable(file));
            ++read;
        }
        // Guards against a pass on an empty folder, where the loop would check nothing.
        QVERIFY(read > 0);
    }

    void emptySuccessBodyIsReturnedEmpty()
    {
        f.signIn();
        // A 204 has no body by definition; the caller gets an empty array and no error.
        f.backend.enqueueReply(QStringLiteral("GET"), kEchoPath, StandInBackend::Reply::raw(204, QByteArray()));
        QCOMPARE(await(f.client->makeAuthenticatedRequest(echoURL(), "GET")), QByteArray());
    }

    void transportFailureIsNetworkError()
    {
        f.signIn();
        // Listening briefly lets the system choose a free port; once the probe is closed, a
        // connection to that port is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port is read before close(), since a closed server reports 0.
        const QUrl closed(QStringLiteral("http://127.0.0.1:") + QString::number(probe.serverPort())
                          + QStringLiteral("/x/"));
        probe.close();
        const int mark = TestSupport::sharedLogCount();
        QCOMPARE(authKind(failureOf(f.client->makeAuthenticatedRequest(closed, "GET"))), AuthError::Kind::networkError);
        // Only the start of the line is compared, because the rest depends on the error that the
        // network layer reports.
        bool logged = false;
        for (const QString &line : TestSupport::sharedLogMessagesSince(mark))
            logged = logged || line.startsWith(QStringLiteral("Request failed with error, "));
        QVERIFY(logged);
    }

    void profilePreferencesAreSentAndTheReplyIsReported()
    {
        f.signIn();
        const QString path = QString::fromLatin1(StandInBackend::kProfilePreferencesPath);
        // The arguments are terms, privacy and analytics, in that order. Analytics differs from
        // the other two, so the checks below would show it swapped with either.
        ProfilePreferencesResponse stored = await(f.client->updateProfilePreferences(true, true, false));
        QCOMPARE(stored.acceptedTermsAndConditions, true);
        QCOMPARE(stored.acceptedTrackingAnalytics, false);
        const auto sent = f.backend.requests(QStringLiteral("POST"), path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].json(),
                 (QJsonObject{{QStringLiteral("accepted_terms_and_conditions"), true},
                              {QStringLiteral("accepted_privacy_policy"), true},
                              {QStringLiteral("accepted_tracking_analytics"), false}}));
        // Looks at the backend's own record as well, since the reply alone would not prove that
        // anything was stored.
        QVERIFY(f.backend.account(kEmail)->acceptedTermsAndConditions);

        // The line reports what the backend answered, not what was sent.
        f.backend.enqueueReply(QStringLiteral("POST"), path,
                               StandInBackend::Reply::json(200,
                                                           {{QStringLiteral("accepted_terms_and_conditions"), false},
                                                            {QStringLiteral("accepted_privacy_policy"), true},
                                                            {QStringLiteral("accepted_tracking_analytics"), true}}));
        const int mark = TestSupport::sharedLogCount();
        // Sends true, true, false and is answered false, true, true; a log line built from the
        // arguments would read differently.
        await(f.client->updateProfilePreferences(true, true, false));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Profile preferences updated - terms: false, privacy: true, analytics: true")));

        // A success without the record is an invalid response.
        f.backend.enqueueReply(QStringLiteral("POST"), path, StandInBackend::Reply::raw(204, QByteArray()));
        // An empty body is fine for makeAuthenticatedRequest(), but here the caller is owed a
        // record, so the same 204 is an error.
        QCOMPARE(authKind(failureOf(f.client->updateProfilePreferences(true, true, true))),
                 AuthError::Kind::invalidResponse);
    }

    void deleteAccountRemovesItAtTheBackendOnly()
    {
        f.signIn();
        const int mark = TestSupport::sharedLogCount();
        // Removes the account at the backend and leaves the local sign-in alone, so whoever calls
        // this has to sign the user out afterwards.
        await(f.client->deleteAccount());
        const auto sent =
            f.backend.requests(QStringLiteral("DELETE"), QString::fromLatin1(StandInBackend::kDeleteAccountPath));
        QCOMPARE(sent.size(), 1);
        QVERIFY(!f.backend.account(kEmail));
        QVERIFY(f.auth->isAuthenticated());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("Account deletion successful")));
        // Put the account back for the tests that follow.
        StandInBackend::Account ann;
        // E-mail and password are what signIn() needs to work again in the next test.
        ann.email = kEmail;
        ann.password = kPassword;
        f.backend.addAccount(ann);
    }
};

// Runs on a core application without a display; its event loop still drives the HTTP calls that
// await() waits for.
QTEST_GUILESS_MAIN(TestAuthenticatedRequests)
#include "test_authenticatedrequests.moc"
