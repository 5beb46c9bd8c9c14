/*
 * Checks the layer between backend bytes and typed records: what the decoder accepts, what the
 * encoder writes, how errors read as text and which server origin is chosen. No request is sent;
 * each test hands literal bytes or strings straight to the function it examines. The two
 * table-driven tests pair a slot that fills columns with one that fetches them by the same names
 * and types. The log checks read a log shared by the whole process, so they note its length first
 * and look only at later lines. The origin check at the end of the chain relies on initTestCase
 * having cleared the environment variable.
 */
#include "TestSupport.h"

#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/WireRecords.h"

#include <QTest>

namespace {

// A complete, valid user in the wire form. The pieces join without separators, so each must end
// where the next begins. Tests derive broken users by replacing exact text such as "id":42, so
// spacing matters here: a replacement that finds nothing leaves a valid user behind.
const QByteArray kUser = R"({"id":42,"email":"u@x.test","username":"u","first_name":"Ann","last_name":"Lee",)"
                         R"("is_staff":false,"is_superuser":false,"date_joined":"2025-01-02T03:04:05Z",)"
                         R"("last_login":null,"email_verified":true,"accepted_terms_and_conditions":true,)"
                         R"("accepted_privacy_policy":false,"accepted_tracking_analytics":false})";

// Builds a token reply with the user in one of three forms: a null array leaves the key out,
// "null" writes a JSON null, and other bytes are inserted as they are, valid or not.
QByteArray tokenBody(const QByteArray &userMember)
{
    // The closing brace is left off until the optional member has been added.
    QByteArray body = R"({"access":"A","refresh":"R","email":"top@x.test")";
    // A default-built QByteArray is null, while one made from text is not, which is what separates
    // an absent key from a supplied value.
    if (!userMember.isNull())
        body += ",\"user\":" + userMember;
    return body + "}";
}

// Turns the decoder's throw into a bool so that a table row can expect either outcome. Only
// CodingError counts as a refusal; an exception of another type passes through and fails the test.
template<typename T>
bool decodes(const QByteArray &bytes)
{
    try {
        (void)decodeJson<T>(bytes);
        return true;
    } catch (const CodingError &) {
        return false;
    }
}

} // namespace

// Holds no state between tests, so apart from initTestCase the slots do not depend on their order.
class TestBackendRecords : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the test functions, so the variable is gone before
    // buildOriginsAndEndpointURLs first asks for the origin.
    void initTestCase()
    {
        // The origin is computed once per process: no override from the caller's environment.
        qunsetenv(BackendConfig::kOriginEnvironmentVariable);
    }

    // clang-format off
    void strictAndOptionalDecoding_data()
    {
        // The column names and types must match the QFETCH calls in strictAndOptionalDecoding,
        // since Qt looks them up at run time.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");

        // Each variant starts from a copy of the valid user and changes one thing, so a refusal
        // can only come from that change. The comma goes with the removed key to keep the JSON
        // well formed.
        QByteArray userWithout = kUser;
        userWithout.replace("\"email_verified\":true,", "");
        // 4.5 must be refused, not cut down to 4.
        QByteArray userFractionalId = kUser;
        userFractionalId.replace("\"id\":42", "\"id\":4.5");
        // 9223372036854775808 is two to the power 63, one more than a signed 64-bit integer can
        // hold, so it must be refused and not wrapped or rounded.
        QByteArray userHugeId = kUser;
        userHugeId.replace("\"id\":42", "\"id\":9223372036854775808");
        QByteArray userTextId = kUser;
        userTextId.replace("\"id\":42", "\"id\":\"42\"");

        // The user is optional: absent, null and complete all decode.
        QTest::newRow("token without user") << "TokenData" << tokenBody(QByteArray()) << true;
        QTest::newRow("token with null user") << "TokenData" << tokenBody("null") << true;
        QTest::newRow("token with user") << "TokenData" << tokenBody(kUser) << true;
        // Optional does not mean lenient. A user that is present but broken fails the whole token
        // instead of being read as no user.
        QTest::newRow("user lacks email_verified") << "TokenData" << tokenBody(userWithout) << false;
        QTest::newRow("user id fractional") << "TokenData" << tokenBody(userFractionalId) << false;
        QTest::newRow("user id out of range") << "TokenData" << tokenBody(userHugeId) << false;
        QTest::newRow("user id as text") << "TokenData" << tokenBody(userTextId) << false;
        QTest::newRow("user not an object") << "TokenData" << tokenBody("[]") << false;
        // Null stands for absence only where a member is optional; for the required access value
        // it is an error.
        QTest::newRow("token access null") << "TokenData" << QByteArray(R"({"access":null,"refresh":"R","email":"e"})") << false;
        QTest::newRow("token not json") << "TokenData" << QByteArray("<html>") << false;
        QTest::newRow("token top-level array") << "TokenData" << QByteArray("[]") << false;
        // An error body may lack all of its members, yet a member that is present must still have
        // the right type, as the next two rows show.
        QTest::newRow("error body empty") << "BackendErrorResponse" << QByteArray("{}") << true;
        QTest::newRow("error_code a number") << "BackendErrorResponse" << QByteArray(R"({"error_code":5})") << false;
        QTest::newRow("resend_available text") << "BackendErrorResponse" << QByteArray(R"({"resend_available":"yes"})") << false;
        QTest::newRow("unknown keys ignored") << "TokenRefreshResponse" << QByteArray(R"({"access":"a","refresh":"r","x":1})") << true;
        QTest::newRow("refresh missing") << "TokenRefreshResponse" << QByteArray(R"({"access":"a"})") << false;
        QTest::newRow("status only") << "CategorizationStatusResponse" << QByteArray(R"({"status":"pending"})") << true;
        // Text holding a number is not converted, and one bad entry inside the list fails the
        // outer record.
        QTest::newRow("confidence as text") << "CategorizationStatusResponse"
                                            << QByteArray(R"({"status":"done","categorizations":[{"tags":[],"folder":"a","folder_confidence":"1","proposed_name":"n"}]})")
                                            << false;
        QTest::newRow("tag not text") << "CategorizationStatusResponse"
                                      << QByteArray(R"({"status":"done","categorizations":[{"tags":[1],"folder":"a","folder_confidence":1,"proposed_name":"n"}]})")
                                      << false;
        QTest::newRow("request id missing") << "CategorizeResponse" << QByteArray("{}") << false;
        QTest::newRow("preferences") << "ProfilePreferencesResponse"
                                     << QByteArray(R"({"accepted_terms_and_conditions":true,"accepted_privacy_policy":false,"accepted_tracking_analytics":true})")
                                     << true;
    }
    // clang-format on
    void strictAndOptionalDecoding()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        bool result = false;
        // The record type is a template argument and must be known when compiling, so the row's
        // name is mapped to it by hand. A name without a branch leaves the result false, so a new
        // record in the table needs a branch here.
        if (record == QLatin1String("TokenData"))
            result = decodes<TokenData>(json);
        else if (record == QLatin1String("BackendErrorResponse"))
            result = decodes<BackendErrorResponse>(json);
        else if (record == QLatin1String("TokenRefreshResponse"))
            result = decodes<TokenRefreshResponse>(json);
        else if (record == QLatin1String("CategorizationStatusResponse"))
            result = decodes<CategorizationStatusResponse>(json);
        else if (record == QLatin1String("CategorizeResponse"))
            result = decodes<CategorizeResponse>(json);
        else if (record == QLatin1String("ProfilePreferencesResponse"))
            result = decodes<ProfilePreferencesResponse>(json);
        QCOMPARE(result, ok);
    }

    void decodedValuesAndRoundTrip()
    {
        const TokenData t = decodeJson<TokenData>(tokenBody(kUser));
        // QVERIFY leaves the test on failure, so this check has to stand before the dereferences
        // below.
        QVERIFY(t.user);
        QCOMPARE(t.user->id, 42);
        QCOMPARE(t.user->firstName, QStringLiteral("Ann"));
        QVERIFY(!t.user->lastLogin);
        QVERIFY(!t.user->acceptedPrivacyPolicy);
        // An absent optional writes no key, and reading back gives the same value.
        const QByteArray userJson = encodeJson(*t.user);
        QVERIFY(!userJson.contains("last_login"));
        QCOMPARE(decodeJson<UserData>(userJson), *t.user);

        QVERIFY(!decodeJson<TokenData>(tokenBody("null")).user);

        // The confidence is written as the integer 1 here and must still arrive as the float 1.0.
        const auto status = decodeJson<CategorizationStatusResponse>(
            R"({"status":"done","categorizations":[{"tags":["Red"],"folder":"Work","folder_confidence":1,"proposed_name":"n"}]})");
        QCOMPARE(status.categorizations->size(), 1);
        QCOMPARE(status.categorizations->first().folderConfidence, 1.0f);
        QVERIFY(!decodeJson<CategorizationStatusResponse>(R"({"status":"pending"})").categorizations);
        // An empty list is not the same as a missing one: here the optional holds a list of size
        // 0, while the pending reply above holds nothing.
        QCOMPARE(
            decodeJson<CategorizationStatusResponse>(R"({"status":"x","categorizations":[]})").categorizations->size(),
            0);

        // After C++ unescaping, the expected bytes contain a backslash before the quote, two
        // backslashes, and a backslash followed by the letter n. The encoder must escape all three
        // characters.
        const QByteArray escaped = "{\"email\":\"a\\\"b@x\",\"password\":\"p\\\\w\\n\"}";
        QCOMPARE(encodeJson(LoginRequest{QStringLiteral("a\"b@x"), QStringLiteral("p\\w\n")}), escaped);
        // The float nearest to 0.8 becomes about 0.800000012 when widened to double. Expecting
        // plain 0.8 pins the encoder to the short form that belongs to the float.
        QCOMPARE(
            encodeJson(VoicenoteCategorization{{QStringLiteral("t")}, QStringLiteral("f"), 0.8f, QStringLiteral("n")}),
            QByteArray(R"({"tags":["t"],"folder":"f","folder_confidence":0.8,"proposed_name":"n"})"));
        // JSON has no notation for NaN, so encoding must throw instead of writing bytes that no
        // reader accepts.
        VoicenoteCategorization bad{
            {}, QStringLiteral("f"), std::numeric_limits<float>::quiet_NaN(), QStringLiteral("n")};
        QVERIFY_THROWS_EXCEPTION(CodingError, encodeJson(bad));
    }

    void errorTexts()
    {
        // With an empty message the colon and the blank after it remain.
        QCOMPARE(APIError::serverError(500, QString()).errorDescription(),
                 QStringLiteral("Server error (Status 500): "));
        QCOMPARE(APIError::unknownError().errorDescription(), QStringLiteral("An unknown error occurred"));
        const AuthError a = AuthError::emailNotVerified(QStringLiteral("a@x"));
        const AuthError b = AuthError::emailNotVerified(QStringLiteral("b@x"));
        // The address takes part in equality but not in the text, so two errors can differ and
        // still read alike, and the address does not reach whoever sees the description.
        QVERIFY(!(a == b));
        QVERIFY(a == AuthError::emailNotVerified(QStringLiteral("a@x")));
        QCOMPARE(a.errorDescription(), b.errorDescription());
        QVERIFY(!a.errorDescription().contains(QStringLiteral("a@x")));
        QVERIFY(AuthError::networkError() == AuthError::networkError());
        QCOMPARE(AuthError::invalidCredentials().errorDescription(), QStringLiteral("Invalid email or password"));
        // The text has two forms: code and message when there is a message, and a bare status when
        // the message is empty, as in the next check.
        QCOMPARE(KeychainError::storeFailed(2, QStringLiteral("No such secret collection")).errorDescription(),
                 QStringLiteral("Keychain store failed: 2 - No such secret collection"));
        QCOMPARE(KeychainError::storeFailed(-7, QString()).errorDescription(),
                 QStringLiteral("Keychain store failed with status: -7"));
    }

    void keychainRecord()
    {
        const KeychainTokenData data{QStringLiteral("r/1"), QStringLiteral("e@x"),
                                     QStringLiteral("http://127.0.0.1:9")};
        // Compact, in the order token, email, serverURL.
        QVERIFY(data.toJson().startsWith(R"({"token":"r/1","email":"e@x","serverURL":)"));
        // The slash in r/1 must survive the round trip, and the check above also expects it
        // unescaped in the stored text.
        QCOMPARE(KeychainTokenData::fromJson(data.toJson()), data);
        // Reading goes by key, so a different order and an unknown key do no harm.
        QCOMPARE(KeychainTokenData::fromJson(R"({"serverURL":"s","extra":1,"email":"e","token":"t"})").token,
                 QStringLiteral("t"));
        // All three members are required; a record without serverURL is refused instead of getting
        // a default.
        QVERIFY_THROWS_EXCEPTION(CodingError, KeychainTokenData::fromJson(R"({"token":"t","email":"e"})"));
    }

    // clang-format off
    void originResolution_data()
    {
        // An empty override means that none was given. The testing flag then picks the default,
        // and a refused override falls back to that same default.
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("testing");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("warns");
        const QString prod = QStringLiteral("https://api.example.test");
        const QString dev = QStringLiteral("https://dev.example.test:8000");
        QTest::newRow("production") << QString() << false << prod << false;
        QTest::newRow("under tests") << QString() << true << dev << false;
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:4711") << true << QStringLiteral("http://127.0.0.1:4711") << false;
        // The trailing slash is dropped, so appending a path that begins with a slash gives no
        // double slash.
        QTest::newRow("localhost http, trailing slash") << QStringLiteral("http://localhost:8000/") << false << QStringLiteral("http://localhost:8000") << false;
        QTest::newRow("ipv6 loopback") << QStringLiteral("http://[::1]:8000") << false << QStringLiteral("http://[::1]:8000") << false;
        QTest::newRow("https any host") << QStringLiteral("https://staging.example.test") << false << QStringLiteral("https://staging.example.test") << false;
        // The override is ignored with a warning. With testing false the result is the production
        // origin; the path row below has testing true and so ends at the development one.
        QTest::newRow("remote http refused") << QStringLiteral("http://example.test:8000") << false << prod << true;
        QTest::newRow("path refused") << QStringLiteral("https://example.test/api") << true << dev << true;
        QTest::newRow("user info refused") << QStringLiteral("https://u:p@example.test") << false << prod << true;
        QTest::newRow("other scheme refused") << QStringLiteral("ftp://127.0.0.1") << false << prod << true;
        QTest::newRow("garbage refused") << QStringLiteral("not a url") << false << prod << true;
    }
    // clang-format on
    void originResolution()
    {
        QFETCH(QString, override);
        QFETCH(bool, testing);
        QFETCH(QString, expected);
        QFETCH(bool, warns);
        QString warning;
        // Both default origins are passed in, so this table does not depend on the origins built
        // into the program.
        QCOMPARE(BackendConfig::resolveApiBaseURL(override, testing, QStringLiteral("https://api.example.test"),
                                                  QStringLiteral("https://dev.example.test:8000"), &warning),
                 expected);
        // A warning must appear exactly when an override was refused, not when a default was used
        // for lack of one.
        QCOMPARE(!warning.isEmpty(), warns);
    }

    void buildOriginsAndEndpointURLs()
    {
        QVERIFY(BackendConfig::productionOrigin().startsWith(QLatin1String("https://")));
        QVERIFY(BackendConfig::developmentOrigin().startsWith(QLatin1String("https://")));
        QVERIFY(BackendConfig::developmentOrigin().endsWith(QLatin1String(":8000")));
        // No override in this process: the test harness gets the development origin.
        QCOMPARE(apiBaseURL(), BackendConfig::developmentOrigin());
        // Built without an origin, the client takes the one from apiBaseURL().
        QuillmoorAPIClient client;
        QCOMPARE(client.endpointURL(QString::fromLatin1(QuillmoorAPIClient::kLoginPath)).toString(),
                 BackendConfig::developmentOrigin() + QStringLiteral("/api/quillmoor/v1/auth/token/"));
    }

    void responseMismatchLines()
    {
        // decodeResponse works on bytes it is given, so nothing has to listen at this address.
        QuillmoorAPIClient client(QStringLiteral("http://127.0.0.1:9"));
        const QString endpoint = QStringLiteral("http://127.0.0.1:9/api/quillmoor/v1/categorize-voicenotes/");

        struct Case
        {
            QByteArray body;
            QString received;
        };
        // The bodies are valid JSON without the required id, bytes that cannot occur in UTF-8, and
        // nothing at all. The last is quoted as empty text and not reported as unconvertible.
        const QList<Case> cases = {
            {QByteArray(R"({"id":"x"})"), QStringLiteral(R"(Received: {"id":"x"}. )")},
            {QByteArray("\xff\xfe"), QStringLiteral("Received: Unable to convert data to string. ")},
            {QByteArray(), QStringLiteral("Received: . ")},
        };
        for (const Case &c : cases) {
            // The log is shared and keeps growing, so the mark must be taken before the call for
            // the count of one line to hold.
            const int mark = TestSupport::sharedLogCount();
            try {
                client.decodeResponse<CategorizeResponse>(c.body, endpoint);
                QFAIL("decoded");
            } catch (const AuthError &e) {
                // Callers see an AuthError of this kind; the decoder's own CodingError must not
                // escape.
                QCOMPARE(e.kind(), AuthError::Kind::invalidResponse);
            }
            const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
            QCOMPARE(lines.size(), 1);
            // Only the start of the line is fixed. The decoder's wording after "Decoding error: "
            // is left free to change.
            QVERIFY2(lines[0].startsWith(
                         QStringLiteral("API response mismatch: Endpoint ") + endpoint
                         + QStringLiteral(
                             " returned data that doesn't match expected format. Expected: CategorizeResponse. ")
                         + c.received + QStringLiteral("Decoding error: ")),
                     qPrintable(lines[0]));
        }

        // Token-carrying records never quote the body.
        const int mark = TestSupport::sharedLogCount();
        // The body lacks refresh, so decoding fails while a secret value is at hand to leak.
        QVERIFY_THROWS_EXCEPTION(
            AuthError, client.decodeResponse<TokenRefreshResponse>(R"({"access":"secret-access-value"})", endpoint));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(lines.size(), 1);
        // Here "Decoding error" follows the record name directly, which shows that the "Received"
        // part is left out, not just emptied.
        QVERIFY(lines[0].contains(QStringLiteral("Expected: TokenRefreshResponse. Decoding error: ")));
        QVERIFY(!lines[0].contains(QStringLiteral("secret-access-value")));
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBackendRecords)
#include "test_backendrecords.moc"
