#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A stand-in for the Quillmoor backend, served over real HTTP on a loopback
// address. It knows the sign-in endpoints (login, verification resend, token
// refresh with rotation, auth ping), the signed-in user's endpoints (profile
// preferences, categorization submit / poll / acknowledge, account deletion),
// issues and checks tokens for its accounts, records every request, and lets
// a test script replies per route.
// Further endpoints are added with route(); their handlers run on the
// server's threads and may use the token helpers, which are thread-safe.
class StandInBackend
{
public:
    static constexpr const char *kLoginPath = "/api/quillmoor/v1/auth/token/";
    static constexpr const char *kResendVerificationPath = "/api/quillmoor/v1/auth/resend-verification/";
    static constexpr const char *kTokenRefreshPath = "/api/quillmoor/v1/auth/token/refresh/";
    static constexpr const char *kAuthPingPath = "/api/quillmoor/v1/auth-ping/";
    static constexpr const char *kProfilePreferencesPath = "/api/quillmoor/v1/auth/profile/preferences/";
    static constexpr const char *kCategorizeVoicenotesPath = "/api/quillmoor/v1/categorize-voicenotes/";
    static constexpr const char *kDeleteAccountPath = "/api/quillmoor/v1/auth/delete-account/";
    static constexpr const char *kGoogleExchangePath = "/api/quillmoor/v1/auth/google/exchange/";

    struct Account
    {
        QString email;
        QString password;
        bool emailVerified = true;
        qint64 id = 1;
        QString firstName;
        QString lastName;
        bool acceptedTermsAndConditions = true;
        bool acceptedPrivacyPolicy = true;
        bool acceptedTrackingAnalytics = false;
    };

    // One request as the server received it. Header names are lower case.
    struct Request
    {
        QString method;
        // The path with percent-encodings decoded; `target` is the request
        // target as sent (path and query, still encoded).
        QString path;
        QString target;
        QMap<QString, QString> headers;
        QByteArray body;
        // Sub-matches of the route's path pattern (index 0 is the whole path).
        QStringList captures;

        QString header(const QString &name) const { return headers.value(name.toLower()); }
        // The token of an "Authorization: Bearer <token>" header, if any.
        std::optional<QString> bearerToken() const;
        // The body as a JSON object; empty when it is not one.
        QJsonObject json() const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Held back this long before the reply is sent.
        int delayMilliseconds = 0;
        // Further reply headers.
        QMap<QString, QString> headers;

        static Reply json(int status, const QJsonObject &object, int delayMilliseconds = 0);
        static Reply raw(int status, QByteArray body, QByteArray contentType = "application/json");
    };

    using Handler = std::function<Reply(const Request &)>;

    // Plain HTTP, or HTTPS with a certificate made up on the spot that no one
    // trusts (for showing that clients refuse it).
    enum class Transport { http, httpsUntrusted };

    explicit StandInBackend(Transport transport = Transport::http);
    ~StandInBackend();
    StandInBackend(const StandInBackend &) = delete;
    StandInBackend &operator=(const StandInBackend &) = delete;

    // Binds `host` (port 0: a free port the system picks) and serves on a
    // thread of its own. Returns the port; throws std::runtime_error when it
    // cannot bind.
    int start(const QString &host = QStringLiteral("127.0.0.1"), int port = 0);
    void stop();
    int port() const;
    // "http://<host>:<port>" (or https), the origin the client talks to.
    QString baseURL() const;

    void addAccount(const Account &account);

    // Serves `method` requests whose whole path matches the regular expression
    // `pathPattern`. Later routes are tried first, so a test can replace a
    // built-in one. Returns an id for removeRoute().
    int route(const QString &method, const QString &pathPattern, Handler handler);
    void removeRoute(int routeId);
    // The next request to (method, exact path) gets `reply`, whatever the
    // route would answer; several calls queue replies in order.
    void enqueueReply(const QString &method, const QString &path, const Reply &reply);
    // Every request to (method, exact path) gets `reply` until cleared with nothing.
    void setReply(const QString &method, const QString &path, std::optional<Reply> reply);

    QList<Request> requests() const;
    QList<Request> requests(const QString &method, const QString &path) const;
    void clearRequests();

    // Tokens. Access tokens are accepted until expireAccessTokens(); refresh
    // tokens are single-use when rotation is on (the default).
    QString issueAccessToken(const QString &email);
    QString issueRefreshToken(const QString &email);
    // The account e-mail a valid access token was issued for.
    std::optional<QString> emailForAccessToken(const QString &token) const;
    // The account e-mail of a request carrying a valid bearer access token.
    std::optional<QString> authenticatedEmail(const Request &request) const;
    void expireAccessTokens();
    void revokeRefreshTokens();
    void setRotatesRefreshTokens(bool rotates);
    // Every token handed out so far (tests check that none reaches a log).
    QStringList issuedTokens() const;

    // A 401 with a bearer challenge, as the backend refuses an access token.
    static Reply unauthorized();

    // The account with this e-mail, if any.
    std::optional<Account> account(const QString &email) const;

    // Categorization. Each submission gets a request id; its polls answer
    // "pending" this many times (0 by default), then "done" with one
    // categorization per note.
    void setCategorizationPendingPolls(int polls);
    // Makes the categorizations of a submission from its JSON body; the
    // default is matchCategorizations.
    using Categorizer = std::function<QJsonArray(const QJsonObject &submitBody)>;
    void setCategorizer(Categorizer categorizer);
    // A simple matcher: per note, the supported folder whose name or
    // description shares the most words with the voice notes (confidence:
    // the share of the notes' words it matched; 0 with no shared word), the
    // supported tags the notes mention, and a name made of the notes' first
    // words. Words match by their stems.
    static QJsonArray matchCategorizations(const QJsonObject &submitBody);
    // A word's simple stem: plural and verb endings off ("gardening" and
    // "garden", "folders" and "folder", "families" and "family" alike).
    static QString stem(const QString &word);

    struct CategorizationRequest
    {
        QString id;
        QString email;
        QJsonArray categorizations;
        int polls = 0;
        bool acknowledged = false;
    };
    QList<CategorizationRequest> categorizationRequests() const;

    // The login reply body for an account (as the login route sends it).
    QJsonObject tokenReplyFor(const Account &account);

private:
    struct State;
    Reply dispatch(Request request);
    void installBuiltInRoutes();

    std::unique_ptr<State> d;
};
