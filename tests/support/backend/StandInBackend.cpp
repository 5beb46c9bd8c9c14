/*
 * Runs an HTTP or HTTPS server on its own thread and answers a client's requests from scripted
 * replies, test routes or built-in routes. The handler registered in the constructor turns an
 * httplib request into a Request, hands it to dispatch(), and copies the resulting Reply back.
 * Accounts, tokens, routes, scripts and logs live in one State behind a single non-recursive
 * mutex, so code that holds it must not call the public methods, which lock it themselves. Route
 * handlers therefore run unlocked and take the mutex for short stretches. Categorizations are
 * computed when submitted and stored, and the poll route later reveals them. A server has to be
 * started with start() before it answers, and stop() or the destructor joins its thread.
 */
#include "StandInBackend.h"

#include <algorithm>

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

// The 24 random bytes become 48 hex digits after the prefix, so "acc-" gives a token of 52
// characters. Takes no lock, so it may be called with the state mutex held.
QString randomToken(const char *prefix)
{
    // Leaving the bytes uninitialized is fine because the next line overwrites the whole array.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(prefix) + QString::fromLatin1(bytes.toHex());
}

// A fresh P-256 key and a one-day certificate for 127.0.0.1, signed by itself.
std::unique_ptr<httplib::Server> makeUntrustedTlsServer()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("stand-in backend: cannot make a key");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting the validity one minute in the past keeps a slightly slow clock from seeing a
    // certificate that is not valid yet.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers the fields set above; a later change to one
    // of them would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    auto server = std::make_unique<httplib::SSLServer>(cert, key);
    // The server's TLS context holds its own references to the certificate and key, so the local
    // ones are released here.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server->is_valid())
        throw std::runtime_error("stand-in backend: TLS set-up failed");
    return server;
}

// Builds the lookup key shared by queued and sticky replies: ("get", "/a") becomes "GET /a". The
// path keeps its case and has to match exactly, without a query.
QString routeKey(const QString &method, const QString &path)
{
    return method.toUpper() + QLatin1Char(' ') + path;
}

} // namespace

// Members from the mutex downwards are read and written under it. The server, thread, host and
// port stand above it and are handled by construction, start() and stop().
struct StandInBackend::State
{
    std::unique_ptr<httplib::Server> owned;
    // Bound to *owned, so it must stay declared after it: members are initialised in declaration
    // order, not in the order of the initialiser list.
    httplib::Server &server;
    bool tls = false;

    explicit State(StandInBackend::Transport transport)
        : owned(transport == StandInBackend::Transport::http ? std::make_unique<httplib::Server>()
                                                             : makeUntrustedTlsServer())
        , server(*owned)
        , tls(transport != StandInBackend::Transport::http)
    {}

    // Joinable from start() until stop(), which uses exactly that to tell whether there is
    // anything to shut down.
    std::thread thread;
    QString host;
    int port = 0;

    // Not recursive: a thread that already holds it and calls issueAccessToken(), for example,
    // would lock itself out.
    mutable std::mutex mutex;
    QMap<QString, Account> accounts; // by e-mail
    struct Route
    {
        int id = 0;
        QString method;
        std::regex pattern;
        Handler handler;
    };
    // Kept in order of registration and searched from the back by dispatch().
    std::vector<Route> routes;
    int nextRoute = 1;
    // Keyed by routeKey(). A queue that has run out stays in the map as an empty deque, which is
    // why dispatch() also tests for emptiness.
    std::map<QString, std::deque<Reply>> queued;
    std::map<QString, Reply> sticky;
    QList<Request> requests;
    std::map<QString, QString> accessTokens;  // token -> e-mail
    std::map<QString, QString> refreshTokens; // token -> e-mail
    // Grows with each issued token and is not trimmed when tokens expire, are revoked or are used
    // up.
    QStringList issued;
    bool rotatesRefreshTokens = true;

    // Compared at poll time, so a change also affects submissions that are already waiting.
    int categorizationPendingPolls = 0;
    Categorizer categorizer = &StandInBackend::matchCategorizations;
    QList<CategorizationRequest> categorizations;
    int nextCategorization = 1;
};

// The prefix test is case-sensitive and counts the space, hence the 7 characters cut off: "Bearer
// acc-12" gives "acc-12". A value with nothing after the prefix gives an empty string rather than
// nullopt.
std::optional<QString> StandInBackend::Request::bearerToken() const
{
    const QString value = header(QStringLiteral("authorization"));
    if (!value.startsWith(QLatin1String("Bearer ")))
        return std::nullopt;
    return value.mid(7);
}

// A body that does not parse gives a null document, whose object() is empty. Handlers then see
// missing fields, so a broken login body ends in the same 400 as an absent password.
QJsonObject StandInBackend::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

StandInBackend::Reply StandInBackend::Reply::json(int status, const QJsonObject &object, int delayMilliseconds)
{
    // The values are matched to Reply's fields by position, so reordering that struct means
    // changing this line and the one in raw().
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", delayMilliseconds, {}};
}

StandInBackend::Reply StandInBackend::Reply::raw(int status, QByteArray body, QByteArray contentType)
{
    return {status, std::move(body), std::move(contentType), 0, {}};
}

StandInBackend::StandInBackend(Transport transport) : d(std::make_unique<State>(transport))
{
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, with
    // which a second stand-in could bind a port already served and share it.
    d->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Installed before a caller can add routes, so the built-in ones sit at the front of the list
    // and lose to later routes for the same path.
    installBuiltInRoutes();
    // Runs on the server's worker threads, several possibly at once. It touches no shared state
    // itself; dispatch() does the locking.
    auto serve = [this](const httplib::Request &req, httplib::Response &res) {
        Request request;
        request.method = QString::fromStdString(req.method);
        request.path = QString::fromStdString(req.path);
        request.target = QString::fromStdString(req.target);
        // Names are lower-cased here because Request::header() lower-cases the name it looks up.
        // Of a header sent more than once, the value visited last remains.
        for (const auto &[name, value] : req.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(req.body);
        const Reply reply = dispatch(std::move(request));
        // The wait happens after dispatch() has released the mutex, so a delayed reply occupies
        // its own worker thread while other requests go on. The request is already recorded by
        // then.
        if (reply.delayMilliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMilliseconds));
        res.status = reply.status;
        for (auto it = reply.headers.cbegin(); it != reply.headers.cend(); ++it)
            res.set_header(it.key().toStdString(), it.value().toStdString());
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    // One pattern takes every path, leaving the choice of route to dispatch(); this is what lets
    // routes be added and removed while the server runs.
    d->server.Get(".*", serve);
    d->server.Post(".*", serve);
    d->server.Put(".*", serve);
    d->server.Patch(".*", serve);
    d->server.Delete(".*", serve);
}

StandInBackend::~StandInBackend()
{
    // The thread has to be joined before State goes away: it still uses the server, and destroying
    // a joinable std::thread terminates the program.
    stop();
}

int StandInBackend::start(const QString &host, int port)
{
    const std::string h = host.toStdString();
    // Stays at -1 when bind_to_port() refuses the port, so the one check below covers a fixed port
    // as well as a picked one.
    int bound = -1;
    if (port == 0)
        bound = d->server.bind_to_any_port(h);
    else if (d->server.bind_to_port(h, port))
        bound = port;
    if (bound <= 0)
        throw std::runtime_error("stand-in backend cannot bind " + h + ":" + std::to_string(port));
    // Host and port are stored before the thread exists, since they are not covered by the mutex.
    d->host = host;
    d->port = bound;
    // listen_after_bind() blocks until the server is stopped, so it needs a thread of its own.
    // Binding was done beforehand on the caller's thread so that a failure can be thrown to the
    // caller.
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Serving before returning, so that an immediate stop() is not missed.
    for (int i = 0; i < 5000 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

// Stopping the server makes the listening call return, and the join then waits for it; the other
// order would wait forever. Before start(), or on a second call, the thread is not joinable and
// nothing happens.
void StandInBackend::stop()
{
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
}

int StandInBackend::port() const
{
    return d->port;
}

// Ends without a slash, so a path constant such as kLoginPath can be appended as it is. The host
// and port are meaningful once start() has returned.
QString StandInBackend::baseURL() const
{
    return (d->tls ? QStringLiteral("https://") : QStringLiteral("http://")) + d->host + QLatin1Char(':')
        + QString::number(d->port);
}

// An account that already has this e-mail is replaced as a whole. Tokens refer to accounts by
// e-mail, so those issued earlier carry over to the new entry.
void StandInBackend::addAccount(const Account &account)
{
    std::lock_guard lock(d->mutex);
    d->accounts.insert(account.email, account);
}

// The pattern uses std::regex's default ECMAScript syntax, and a malformed one throws
// std::regex_error. The built-in path constants hold no special characters, so they can serve as
// patterns unchanged.
int StandInBackend::route(const QString &method, const QString &pathPattern, Handler handler)
{
    std::lock_guard lock(d->mutex);
    // Ids start at 1 and are not reused, so an old id cannot remove a newer route.
    const int id = d->nextRoute++;
    d->routes.push_back({id, method.toUpper(), std::regex(pathPattern.toStdString()), std::move(handler)});
    return id;
}

// An unknown id removes nothing. Removing a test's route brings back an earlier one that it had
// hidden.
void StandInBackend::removeRoute(int routeId)
{
    std::lock_guard lock(d->mutex);
    std::erase_if(d->routes, [routeId](const State::Route &r) { return r.id == routeId; });
}

// A queued reply is used once and goes before a sticky one. The path is compared as text, not as a
// pattern.
void StandInBackend::enqueueReply(const QString &method, const QString &path, const Reply &reply)
{
    std::lock_guard lock(d->mutex);
    d->queued[routeKey(method, path)].push_back(reply);
}

// Passing nullopt removes the sticky reply, after which the routes answer again. Replies queued
// for the same key are left alone.
void StandInBackend::setReply(const QString &method, const QString &path, std::optional<Reply> reply)
{
    std::lock_guard lock(d->mutex);
    if (reply)
        d->sticky[routeKey(method, path)] = *reply;
    else
        d->sticky.erase(routeKey(method, path));
}

// Returns a copy taken under the lock, so a test can go through it while requests keep arriving.
QList<StandInBackend::Request> StandInBackend::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

QList<StandInBackend::Request> StandInBackend::requests(const QString &method, const QString &path) const
{
    std::lock_guard lock(d->mutex);
    QList<Request> out;
    for (const Request &r : d->requests) {
        // The method argument may be in any case. The path is compared with the decoded path
        // without its query, so requests that differ in their query alone are returned together.
        if (r.method == method.toUpper() && r.path == path)
            out.append(r);
    }
    return out;
}

// Empties the log alone; scripted replies, tokens and categorizations stay.
void StandInBackend::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

// The e-mail is not checked against the accounts, so a token can be issued for an address that has
// none. Locks the mutex, so route handlers call it outside their own locked sections.
QString StandInBackend::issueAccessToken(const QString &email)
{
    const QString token = randomToken("acc-");
    std::lock_guard lock(d->mutex);
    d->accessTokens[token] = email;
    d->issued.append(token);
    return token;
}

// Same locking rule as issueAccessToken(). Issuing a new token does not withdraw earlier ones for
// the same e-mail.
QString StandInBackend::issueRefreshToken(const QString &email)
{
    const QString token = randomToken("ref-");
    std::lock_guard lock(d->mutex);
    d->refreshTokens[token] = email;
    d->issued.append(token);
    return token;
}

std::optional<QString> StandInBackend::emailForAccessToken(const QString &token) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->accessTokens.find(token);
    if (it == d->accessTokens.end())
        return std::nullopt;
    return it->second;
}

// Gives nullopt both for a missing bearer header and for an unknown token, so handlers need a
// single check. It locks the mutex through emailForAccessToken(), so a handler calls it before
// taking the lock.
std::optional<QString> StandInBackend::authenticatedEmail(const Request &request) const
{
    const auto token = request.bearerToken();
    return token ? emailForAccessToken(*token) : std::nullopt;
}

// Refresh tokens survive, so a client can be made to meet a 401 and recover through the refresh
// route.
void StandInBackend::expireAccessTokens()
{
    std::lock_guard lock(d->mutex);
    d->accessTokens.clear();
}

// Access tokens already issued go on working; calling expireAccessTokens() as well leaves a client
// with no valid token.
void StandInBackend::revokeRefreshTokens()
{
    std::lock_guard lock(d->mutex);
    d->refreshTokens.clear();
}

// Read at each refresh, so it also applies to refresh tokens issued before the change.
void StandInBackend::setRotatesRefreshTokens(bool rotates)
{
    std::lock_guard lock(d->mutex);
    d->rotatesRefreshTokens = rotates;
}

QStringList StandInBackend::issuedTokens() const
{
    std::lock_guard lock(d->mutex);
    return d->issued;
}

// Each call has an effect: it issues and records a new access and refresh token. Must be called
// without the mutex held, since both issuing methods lock it.
QJsonObject StandInBackend::tokenReplyFor(const Account &account)
{
    const QJsonObject user{
        {QStringLiteral("id"), account.id},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("username"), account.email},
        {QStringLiteral("first_name"), account.firstName},
        {QStringLiteral("last_name"), account.lastName},
        {QStringLiteral("is_staff"), false},
        {QStringLiteral("is_superuser"), false},
        {QStringLiteral("date_joined"), QStringLiteral("2025-01-01T00:00:00Z")},
        {QStringLiteral("last_login"), QJsonValue::Null},
        {QStringLiteral("email_verified"), account.emailVerified},
        {QStringLiteral("accepted_terms_and_conditions"), account.acceptedTermsAndConditions},
        {QStringLiteral("accepted_privacy_policy"), account.acceptedPrivacyPolicy},
        {QStringLiteral("accepted_tracking_analytics"), account.acceptedTrackingAnalytics},
    };
    return {
        {QStringLiteral("access"), issueAccessToken(account.email)},
        {QStringLiteral("refresh"), issueRefreshToken(account.email)},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("user"), user},
    };
}

// Chooses the answer in a fixed order: a queued reply, then a sticky one, then the newest matching
// route, then a 404. The mutex is held while choosing and released before a handler runs.
StandInBackend::Reply StandInBackend::dispatch(Request request)
{
    Handler handler;
    {
        std::lock_guard lock(d->mutex);
        // Recorded before an answer is chosen, so scripted replies and 404s appear in the log too.
        // This copy is made before the route is matched, so its captures are empty.
        d->requests.append(request);
        const QString key = routeKey(request.method, request.path);
        if (auto it = d->queued.find(key); it != d->queued.end() && !it->second.empty()) {
            // Copied out first, because pop_front() destroys the element that front() refers to.
            Reply reply = it->second.front();
            it->second.pop_front();
            return reply;
        }
        if (auto it = d->sticky.find(key); it != d->sticky.end())
            return it->second;
        // Needs a name of its own: the match results below point into this string.
        const std::string path = request.path.toStdString();
        // Goes backwards so that the latest registration wins. regex_match() demands the whole
        // path, so the login pattern does not take ".../auth/token/refresh/", which merely begins
        // with it.
        for (auto route = d->routes.rbegin(); route != d->routes.rend(); ++route) {
            std::smatch match;
            if (route->method == request.method && std::regex_match(path, match, route->pattern)) {
                // Index 0 is the whole path, so the first group in a pattern arrives as
                // captures.value(1). A group that took no part in the match is added as an empty
                // string, keeping the indexes aligned.
                for (const auto &m : match)
                    request.captures.append(QString::fromStdString(m.str()));
                // A copy, so the handler stays alive even if removeRoute() drops its route during
                // the call.
                handler = route->handler;
                break;
            }
        }
    }
    if (!handler)
        return Reply::json(404, {{QStringLiteral("detail"), QStringLiteral("Not found.")}});
    // Called without the mutex, because handlers lock it themselves and may use the token helpers.
    return handler(request);
}

// Returns a snapshot: changes to it do not reach the stored account, but changes made earlier
// through the preferences route show in it. The e-mail has to match exactly, including its case.
std::optional<StandInBackend::Account> StandInBackend::account(const QString &email) const
{
    std::lock_guard lock(d->mutex);
    if (!d->accounts.contains(email))
        return std::nullopt;
    return d->accounts.value(email);
}

void StandInBackend::setCategorizationPendingPolls(int polls)
{
    std::lock_guard lock(d->mutex);
    d->categorizationPendingPolls = polls;
}

// An empty function restores the default matcher, so the stored one can be called without a check.
// Submissions already stored keep their results.
void StandInBackend::setCategorizer(Categorizer categorizer)
{
    std::lock_guard lock(d->mutex);
    d->categorizer = categorizer ? std::move(categorizer) : Categorizer(&StandInBackend::matchCategorizations);
}

QList<StandInBackend::CategorizationRequest> StandInBackend::categorizationRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->categorizations;
}

namespace {

// Applied by wordsOf() to notes, folders and tags alike, so a word added here stops counting in
// all three. The set is built once, on first use.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words{
        QStringLiteral("the"),
        QStringLiteral("and"),
        QStringLiteral("for"),
        QStringLiteral("this"),
        QStringLiteral("that"),
        QStringLiteral("with"),
        QStringLiteral("from"),
        QStringLiteral("into"),
        QStringLiteral("are"),
        QStringLiteral("was"),
        QStringLiteral("our"),
        QStringLiteral("your"),
        QStringLiteral("zuli"),
        QStringLiteral("put"),
        QStringLiteral("file"),
        QStringLiteral("folder"),
        // Every command names the clip; none of these says where it belongs.
        QStringLiteral("clip"),
        QStringLiteral("video"),
        QStringLiteral("please"),
    };
    return words;
}

// Knows lower-case letters alone, which suits stem(), since that lower-cases its word first. The
// letter y counts as a consonant.
bool isVowel(QChar c)
{
    return QStringLiteral("aeiou").contains(c);
}

bool hasVowel(const QString &word)
{
    return std::any_of(word.cbegin(), word.cend(), isVowel);
}

// Stems of the stop words, so that "folders" is as common as "folder".
const QSet<QString> &stopStems()
{
    // Built once by the lambda, from the stems of the exact stop words. This also drops forms that
    // are not listed: "putting" stems to "put" and is left out with it.
    static const QSet<QString> stems = [] {
        QSet<QString> out;
        for (const QString &word : stopWords())
            out.insert(StandInBackend::stem(word));
        return out;
    }();
    return stems;
}

// Lower-case words of three letters or more, stop words left out, in order.
QStringList wordsOf(const QString &text)
{
    // Anything but letters and digits separates words, in any script. "It's" falls into "it" and
    // "s", both too short to be kept.
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QStringList words;
    for (const QString &word : text.toLower().split(separators, Qt::SkipEmptyParts)) {
        // Words are kept unstemmed, because the proposed name is made from them. "Put this in the
        // garden folders" leaves just "garden": "in" is too short, and "folders" shares the stem
        // of a stop word.
        if (word.size() >= 3 && !stopWords().contains(word) && !stopStems().contains(StandInBackend::stem(word)))
            words.append(word);
    }
    return words;
}

// Keeps order and duplicates, which the search for tags of several words relies on.
QStringList stemsOf(const QStringList &words)
{
    QStringList stems;
    for (const QString &word : words)
        stems.append(StandInBackend::stem(word));
    return stems;
}

} // namespace

// Strips a plural, then one verb ending, then evens out a final y or e. The result need not be a
// word ("famili"); it serves for comparison, so both sides must go through this method.
QString StandInBackend::stem(const QString &word)
{
    QString w = word.toLower();
    // Plurals: "families" -> "famili", "beaches" -> "beach", "folders" -> "folder".
    if (w.size() > 4 && w.endsWith(QLatin1String("ies"))) {
        // The length test leaves "ties" to the plain -s rule below, which gives "tie", the same as
        // the singular.
        w.chop(2);
    } else if (w.endsWith(QLatin1String("sses"))) {
        // "classes" becomes "class". Being a chain of else-ifs, the rules stop there and the
        // remaining double s is not cut again.
        w.chop(2);
    } else if (w.size() > 4 && w.endsWith(QLatin1String("es"))
               && (w.endsWith(QLatin1String("ses")) || w.endsWith(QLatin1String("xes"))
                   || w.endsWith(QLatin1String("zes")) || w.endsWith(QLatin1String("ches"))
                   || w.endsWith(QLatin1String("shes")))) {
        // Covers "boxes" to "box" and "dishes" to "dish". Other words in -es, such as "cakes",
        // lose the s in the next branch and the e at the end, meeting "cake" at "cak".
        w.chop(2);
    } else if (w.size() > 3 && w.endsWith(QLatin1Char('s')) && !w.endsWith(QLatin1String("ss"))
               && !w.endsWith(QLatin1String("us")) && !w.endsWith(QLatin1String("is"))) {
        // The exceptions keep words whose final s is no plural: "glass", "virus" and "tennis" stay
        // whole.
        w.chop(1);
    }
    // Verb endings: "gardening" -> "garden", "cooked" -> "cook", "running" -> "run".
    for (const QLatin1String ending : {QLatin1String("ing"), QLatin1String("ed")}) {
        // At least three letters with a vowel among them must remain, so "bring" (leaving "br")
        // and "string" (leaving "str") are not taken for verb forms.
        if (w.endsWith(ending) && w.size() - ending.size() >= 3 && hasVowel(w.left(w.size() - ending.size()))) {
            w.chop(ending.size());
            const QChar last = w.back();
            // A doubled final consonant is usually there because of the ending: "runn" becomes
            // "run". After l, s or z it is kept in short words, so "fall" stays, while "travell"
            // with seven letters becomes "travel".
            const bool doubled = w.size() >= 2 && w.at(w.size() - 2) == last && !isVowel(last);
            const bool keepsDouble = QStringLiteral("lsz").contains(last) && w.size() <= 5; // "falling" -> "fall"
            if (doubled && !keepsDouble)
                w.chop(1);
            // At most one ending comes off, and this also leaves the loop once the word has been
            // changed.
            break;
        }
    }
    // "family" and "families" alike; a final silent e ("movie", "movies").
    if (w.size() > 3 && w.endsWith(QLatin1Char('y')) && !isVowel(w.at(w.size() - 2)))
        w.back() = QLatin1Char('i');
    else if (w.size() > 3 && w.endsWith(QLatin1Char('e')))
        w.chop(1);
    // The dropped final e also joins verb forms: "making" and "make" both arrive at "mak". A y
    // after a vowel stays, as in "holiday".
    return w;
}

// Works from the body alone, without state or lock, and returns one entry per note in the order of
// the notes. Missing lists read as empty arrays, so they lead to fallbacks rather than errors.
QJsonArray StandInBackend::matchCategorizations(const QJsonObject &submitBody)
{
    const QJsonArray folders = submitBody.value(QStringLiteral("supported_folders")).toArray();
    const QJsonArray tags = submitBody.value(QStringLiteral("supported_tags")).toArray();
    QJsonArray out;
    for (const QJsonValue &note : submitBody.value(QStringLiteral("notes")).toArray()) {
        // The trailing space added after each text keeps the last word of one voice note from
        // running into the first word of the next.
        QString text;
        for (const QJsonValue &voicenote : note.toObject().value(QStringLiteral("voicenotes")).toArray())
            text += voicenote.toObject().value(QStringLiteral("text")).toString() + QLatin1Char(' ');
        const QStringList noteWords = wordsOf(text);
        const QStringList noteStems = stemsOf(noteWords);
        // As a set, a word repeated in the note counts once, in the folder score and in the
        // confidence alike.
        const QSet<QString> noteSet(noteStems.cbegin(), noteStems.cend());

        // The first supported folder is the fallback when no folder shares a word; without folders
        // the name stays empty.
        QString folder =
            folders.isEmpty() ? QString() : folders.first().toObject().value(QStringLiteral("name")).toString();
        qsizetype best = 0;
        for (const QJsonValue &value : folders) {
            const QJsonObject f = value.toObject();
            const QStringList folderWords =
                stemsOf(wordsOf(f.value(QStringLiteral("name")).toString().replace(QLatin1Char('/'), QLatin1Char(' '))
                                + QLatin1Char(' ') + f.value(QStringLiteral("description")).toString()));
            const QSet<QString> shared = QSet<QString>(folderWords.cbegin(), folderWords.cend()).intersect(noteSet);
            // Strictly greater, starting from 0: a folder with no shared word cannot replace the
            // fallback, and of two equal scores the earlier folder stays.
            if (shared.size() > best) {
                best = shared.size();
                folder = f.value(QStringLiteral("name")).toString();
            }
        }

        QJsonArray mentioned;
        // The spaces at both ends make the search match whole stems, so the tag "art" is not found
        // inside "party".
        const QString lowered = QLatin1Char(' ') + noteStems.join(QLatin1Char(' ')) + QLatin1Char(' ');
        for (const QJsonValue &tag : tags) {
            // A tag of several words has to appear as neighbouring stems in the same order:
            // "Summer Trip" is found in a note about "summer trips".
            const QString tagWords = stemsOf(wordsOf(tag.toString())).join(QLatin1Char(' '));
            // A tag made of stop words or very short words comes out empty and is passed over,
            // since it has nothing to search for.
            if (!tagWords.isEmpty() && lowered.contains(QLatin1Char(' ') + tagWords + QLatin1Char(' ')))
                mentioned.append(tag.toString());
        }

        // Up to four words in their original form. Taking word[0] below is valid because wordsOf()
        // returns nothing shorter than three characters.
        QStringList nameWords = noteWords.mid(0, 4);
        for (QString &word : nameWords)
            word[0] = word[0].toUpper();
        const QString name = nameWords.isEmpty() ? QStringLiteral("Untitled") : nameWords.join(QLatin1Char(' '));
        // With "watering the garden roses" the note has 3 stems; a folder "Garden" described as
        // "Plants and roses" shares 2 of them, giving 2 / 3, about 0.67. The test avoids dividing
        // by zero for a note without usable words.
        const double confidence = noteSet.isEmpty() ? 0.0 : double(best) / double(noteSet.size());

        out.append(QJsonObject{{QStringLiteral("tags"), mentioned},
                               {QStringLiteral("folder"), folder},
                               {QStringLiteral("folder_confidence"), confidence},
                               {QStringLiteral("proposed_name"), name}});
    }
    return out;
}

StandInBackend::Reply StandInBackend::unauthorized()
{
    // As a token-authenticating backend answers: with a bearer challenge.
    Reply reply = Reply::json(401,
                              {{QStringLiteral("detail"), QStringLiteral("Given token not valid for any token type")},
                               {QStringLiteral("code"), QStringLiteral("token_not_valid")}});
    reply.headers.insert(QStringLiteral("WWW-Authenticate"), QStringLiteral("Bearer realm=\"api\""));
    return reply;
}

// Registers the handlers through route(), so tests can override them like any other route. They
// capture this and are kept in its State, which is why the object must not be copied or moved.
void StandInBackend::installBuiltInRoutes()
{
    // The error_code field is left out altogether when no code is given, rather than sent empty.
    const auto error = [](int status, const QString &text, const QString &code = QString()) {
        QJsonObject body{{QStringLiteral("error"), text}};
        if (!code.isEmpty())
            body.insert(QStringLiteral("error_code"), code);
        return Reply::json(status, body);
    };

    // Missing fields give 400, an unknown account or a wrong password the same 401, and an
    // unverified address 403. The last is checked after the password, so it is told only to
    // someone who knows it.
    route(QStringLiteral("POST"), QString::fromLatin1(kLoginPath), [this, error](const Request &request) {
        const QJsonObject body = request.json();
        const QString email = body.value(QStringLiteral("email")).toString();
        const QString password = body.value(QStringLiteral("password")).toString();
        if (email.isEmpty() || password.isEmpty())
            return error(400, QStringLiteral("Email and password are required"));
        std::optional<Account> account;
        {
            // Copies the account in a short locked scope. The lock must be gone before
            // tokenReplyFor(), which locks the same mutex to issue tokens.
            std::lock_guard lock(d->mutex);
            if (d->accounts.contains(email))
                account = d->accounts.value(email);
        }
        if (!account || account->password != password)
            return error(401, QStringLiteral("Invalid email or password"), QStringLiteral("INVALID_CREDENTIALS"));
        if (!account->emailVerified) {
            QJsonObject reply{{QStringLiteral("error"), QStringLiteral("Email address is not verified")},
                              {QStringLiteral("error_code"), QStringLiteral("EMAIL_NOT_VERIFIED")},
                              {QStringLiteral("resend_available"), true}};
            return Reply::json(403, reply);
        }
        return Reply::json(200, tokenReplyFor(*account));
    });

    route(QStringLiteral("POST"), QString::fromLatin1(kResendVerificationPath), [this, error](const Request &request) {
        const QString email = request.json().value(QStringLiteral("email")).toString();
        if (email.isEmpty())
            return error(400, QStringLiteral("Email is required"));
        // Can be held to the end, since building a reply does not lock. The route changes nothing:
        // the account stays unverified.
        std::lock_guard lock(d->mutex);
        if (d->accounts.contains(email) && d->accounts.value(email).emailVerified)
            return error(400, QStringLiteral("This email address is already verified"));
        // Unknown addresses get the same answer as known ones.
        return Reply::json(200, {{QStringLiteral("message"), QStringLiteral("Verification email sent")}});
    });

    route(QStringLiteral("POST"), QString::fromLatin1(kTokenRefreshPath), [this](const Request &request) {
        const QString refresh = request.json().value(QStringLiteral("refresh")).toString();
        QString email;
        bool rotates = false;
        {
            // Lookup and removal share one locked section, so two simultaneous refreshes with the
            // same single-use token cannot both succeed.
            std::lock_guard lock(d->mutex);
            const auto it = d->refreshTokens.find(refresh);
            if (refresh.isEmpty() || it == d->refreshTokens.end()) {
                Reply refused = Reply::json(401,
                                            {{QStringLiteral("detail"), QStringLiteral("Token is invalid or expired")},
                                             {QStringLiteral("code"), QStringLiteral("token_not_valid")}});
                refused.headers.insert(QStringLiteral("WWW-Authenticate"), QStringLiteral("Bearer realm=\"api\""));
                return refused;
            }
            // Copied before the erase below, which invalidates the iterator.
            email = it->second;
            rotates = d->rotatesRefreshTokens;
            if (rotates)
                d->refreshTokens.erase(it);
        }
        // Issued after the locked scope has ended, because both issuing methods take the mutex.
        const QString access = issueAccessToken(email);
        // Without rotation the client gets the same refresh token back and can use it again.
        const QString next = rotates ? issueRefreshToken(email) : refresh;
        return Reply::json(200, {{QStringLiteral("access"), access}, {QStringLiteral("refresh"), next}});
    });

    route(QStringLiteral("GET"), QString::fromLatin1(kAuthPingPath), [this](const Request &request) {
        if (!authenticatedEmail(request))
            return unauthorized();
        return Reply::json(200, {{QStringLiteral("status"), QStringLiteral("ok")}});
    });

    route(QStringLiteral("POST"), QString::fromLatin1(kProfilePreferencesPath), [this, error](const Request &request) {
        const auto email = authenticatedEmail(request);
        if (!email)
            return unauthorized();
        const QJsonObject body = request.json();
        const char *keys[] = {"accepted_terms_and_conditions", "accepted_privacy_policy",
                              "accepted_tracking_analytics"};
        // All three flags are checked before one is stored, so a refused request changes nothing.
        // The value must be a real JSON boolean; the text "true" is refused.
        for (const char *key : keys) {
            if (!body.value(QLatin1String(key)).isBool())
                return error(400, QStringLiteral("Missing or invalid ") + QLatin1String(key));
        }
        std::lock_guard lock(d->mutex);
        // A reference into the map, so the assignments below change the stored account itself.
        Account &account = d->accounts[*email];
        account.acceptedTermsAndConditions = body.value(QLatin1String(keys[0])).toBool();
        account.acceptedPrivacyPolicy = body.value(QLatin1String(keys[1])).toBool();
        account.acceptedTrackingAnalytics = body.value(QLatin1String(keys[2])).toBool();
        return Reply::json(200,
                           {{QLatin1String(keys[0]), account.acceptedTermsAndConditions},
                            {QLatin1String(keys[1]), account.acceptedPrivacyPolicy},
                            {QLatin1String(keys[2]), account.acceptedTrackingAnalytics}});
    });

    route(QStringLiteral("DELETE"), QString::fromLatin1(kDeleteAccountPath), [this](const Request &request) {
        const auto email = authenticatedEmail(request);
        if (!email)
            return unauthorized();
        std::lock_guard lock(d->mutex);
        d->accounts.remove(*email);
        // Both token maps are cleared of this e-mail, so the token that authorised the deletion
        // gets a 401 on its next use. erase() returns the following element, which keeps the loop
        // valid while it removes.
        for (auto *tokens : {&d->accessTokens, &d->refreshTokens}) {
            for (auto it = tokens->begin(); it != tokens->end();)
                it = it->second == *email ? tokens->erase(it) : std::next(it);
        }
        return Reply::raw(204, QByteArray());
    });

    // Checks the token, then the shape of the whole body, and only then computes and stores the
    // result. The client gets an id with 202 and has to poll for the outcome.
    route(QStringLiteral("POST"), QString::fromLatin1(kCategorizeVoicenotesPath),
          [this, error](const Request &request) {
              const auto email = authenticatedEmail(request);
              if (!email)
                  return unauthorized();
              const QJsonObject body = request.json();
              const QJsonValue notes = body.value(QStringLiteral("notes"));
              const QJsonValue folders = body.value(QStringLiteral("supported_folders"));
              const QJsonValue tags = body.value(QStringLiteral("supported_tags"));
              if (!notes.isArray() || !folders.isArray() || !tags.isArray())
                  return error(400, QStringLiteral("notes, supported_folders and supported_tags are required"));
              // An empty notes list passes, as the loop has nothing to refuse; the default matcher
              // then returns an empty list.
              for (const QJsonValue &note : notes.toArray()) {
                  const QJsonValue voicenotes = note.toObject().value(QStringLiteral("voicenotes"));
                  if (!voicenotes.isArray())
                      return error(400, QStringLiteral("Each note needs a voicenotes list"));
                  for (const QJsonValue &v : voicenotes.toArray()) {
                      if (!v.toObject().value(QStringLiteral("text")).isString())
                          return error(400, QStringLiteral("Each voice note needs a text"));
                  }
              }
              for (const QJsonValue &folder : folders.toArray()) {
                  if (!folder.toObject().value(QStringLiteral("name")).isString()
                      || !folder.toObject().value(QStringLiteral("description")).isString())
                      return error(400, QStringLiteral("Each folder needs a name and a description"));
              }
              for (const QJsonValue &tag : tags.toArray()) {
                  if (!tag.isString())
                      return error(400, QStringLiteral("Tags are texts"));
              }
              // Copied out under the lock and called without it, so a test's categorizer may take
              // its time or use this object's own methods.
              Categorizer categorizer;
              {
                  std::lock_guard lock(d->mutex);
                  categorizer = d->categorizer;
              }
              CategorizationRequest record;
              record.email = *email;
              record.categorizations = categorizer(body);
              // Taken again so that drawing the number and adding the record happen together.
              std::lock_guard lock(d->mutex);
              // Gives ids such as "cat-1-" followed by 12 hex digits. They contain no slash, which
              // the poll pattern below depends on.
              record.id = QStringLiteral("cat-") + QString::number(d->nextCategorization++) + QLatin1Char('-')
                  + randomToken("").left(12);
              record.polls = 0;
              d->categorizations.append(record);
              return Reply::json(
                  202,
                  {{QStringLiteral("request_id"), record.id}, {QStringLiteral("status"), QStringLiteral("pending")}});
          });

    // The group takes exactly one path segment, so the poll route does not match the longer path
    // ending in "ack/".
    const QString requestPath = QString::fromLatin1(kCategorizeVoicenotesPath) + QStringLiteral("([^/]+)/");
    route(QStringLiteral("GET"), requestPath, [this](const Request &request) {
        const auto email = authenticatedEmail(request);
        if (!email)
            return unauthorized();
        std::lock_guard lock(d->mutex);
        for (CategorizationRequest &record : d->categorizations) {
            // An id that belongs to another account is passed over and ends in the same 404 as an
            // unknown one.
            if (record.id != request.captures.value(1) || record.email != *email)
                continue;
            // Counted before the comparison: with 2 pending polls, the first and second answer
            // "pending" and the third "done". With 0 the first poll is already done, and later
            // polls repeat the result.
            ++record.polls;
            if (record.polls <= d->categorizationPendingPolls)
                return Reply::json(200, {{QStringLiteral("status"), QStringLiteral("pending")}});
            return Reply::json(200,
                               {{QStringLiteral("status"), QStringLiteral("done")},
                                {QStringLiteral("categorizations"), record.categorizations}});
        }
        return Reply::json(404, {{QStringLiteral("detail"), QStringLiteral("Not found.")}});
    });

    // Only sets a flag for tests to read through categorizationRequests(). The record stays, so
    // further polls and repeated acknowledgements are still answered, and no earlier poll is
    // required.
    route(QStringLiteral("POST"), requestPath + QStringLiteral("ack/"), [this](const Request &request) {
        const auto email = authenticatedEmail(request);
        if (!email)
            return unauthorized();
        std::lock_guard lock(d->mutex);
        for (CategorizationRequest &record : d->categorizations) {
            if (record.id == request.captures.value(1) && record.email == *email) {
                record.acknowledged = true;
                return Reply::json(200, {{QStringLiteral("status"), QStringLiteral("acknowledged")}});
            }
        }
        return Reply::json(404, {{QStringLiteral("detail"), QStringLiteral("Not found.")}});
    });
}
