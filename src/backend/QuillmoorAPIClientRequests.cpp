// The backend client's requests on behalf of the signed-in user: the
// authenticated request core, profile preferences, categorization and
// account deletion.
#include "backend/QuillmoorAPIClient.h"

#include "backend/AccessTokens.h"
#include "backend/SecretMask.h"
#include "foundation/LogActor.h"

#include <QStringDecoder>
#include <qcoro/qcorotask.h>

namespace {

void debug(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::debug);
}

void warn(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::warn);
}

void error(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::error);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isSuccess(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

// A reply body as the error shows it: never verbatim (a server may echo the
// request, bearer token included), masked and cut first.
QString bodyText(const QByteArray &body)
{
    return SecretMask::excerpt(body, QStringLiteral("No error details available"));
}

// A value from a reply, for a log line.
QString fromServer(const QString &text)
{
    return SecretMask::excerpt(text);
}

} // namespace

// Obtains a token, sends, and on a 401 or 403 refreshes and sends once more, so one call makes at
// most two exchanges of its own. The parameters are taken by value because the coroutine frame
// must own them across each suspension; the retry needs the URL, method and body again.
QCoro::Task<QByteArray> QuillmoorAPIClient::makeAuthenticatedRequest(QUrl url, QByteArray method,
                                                                     std::optional<QByteArray> body)
{
    debug(QStringLiteral("Making authenticated request to: ") + url.toString());
    // Both objects may be destroyed while the coroutine is suspended. These pointers turn null
    // when that happens, so each is tested after a wait before it is used again.
    QPointer<AccessTokens> auth(&accessTokens());
    QPointer<QuillmoorAPIClient> self(this);

    std::optional<QString> token = auth->validAccessToken();
    // This refresh stands outside the try block below, so whatever it throws reaches the caller
    // unchanged and no request is sent.
    if (!token) {
        debug(QStringLiteral("No valid access token, attempting refresh"));
        auto refreshing = auth->refreshAccessToken();
        co_await std::move(refreshing);
        // The token is read again, since a completed refresh alone does not prove that one is
        // there. A sign-in state destroyed meanwhile counts as having none.
        token = auth ? auth->validAccessToken() : std::nullopt;
        if (!token) {
            error(QStringLiteral("Failed to obtain valid access token"));
            throw AuthError::notAuthenticated();
        }
    }

    try {
        // Matters after the refresh above, the one suspension so far: send() is a member and needs
        // the client alive.
        if (!self)
            throw AuthError::networkError();
        auto exchange = send(method, url, body, *token);
        const HTTPReply reply = co_await std::move(exchange);
        if (!reply.isHTTP) {
            error(QStringLiteral("Invalid response type"));
            throw AuthError::invalidResponse();
        }
        debug(QStringLiteral("Response status code: ") + QString::number(reply.statusCode));

        if (reply.statusCode == 401 || reply.statusCode == 403) {
            warn(QStringLiteral("Authentication failed, token may be expired"));
            if (!auth)
                throw AuthError::notAuthenticated();
            // Unlike the earlier refresh, this one runs inside the try: an AuthError or APIError
            // still passes through unchanged, but any other exception comes out as networkError.
            auto refreshing = auth->refreshAccessToken();
            co_await std::move(refreshing);
            const std::optional<QString> renewed = auth ? auth->validAccessToken() : std::nullopt;
            if (!renewed)
                throw AuthError::notAuthenticated();
            if (!self)
                throw AuthError::networkError();
            // The same request once more with the new token; its refusal is final.
            auto retry = send(method, url, body, *renewed);
            const HTTPReply second = co_await std::move(retry);
            // Only a 2xx ends the retry well. Nothing loops back to the refresh, so a backend that
            // keeps refusing cannot cause endless requests.
            if (second.isHTTP && isSuccess(second.statusCode))
                co_return second.body;
            throw AuthError::authenticationFailed();
        }

        if (isSuccess(reply.statusCode))
            co_return reply.body;

        error(QStringLiteral("`") + QString::fromLatin1(method) + QLatin1Char(' ') + url.toString()
              + QStringLiteral("` failed with status code: ") + QString::number(reply.statusCode));
        throw APIError::serverError(reply.statusCode, bodyText(reply.body));
    } catch (const AuthError &) {
        // This handler and the next keep the typed errors thrown above out of the catch-all, which
        // would turn them into networkError and lose the status code of a serverError.
        throw;
    } catch (const APIError &) {
        throw;
    } catch (...) {
        // What arrives here includes the PlatformError that send() throws on a transport failure.
        // The details are logged first, because the networkError thrown in its place is given none
        // of them.
        globalLog().logError({QStringLiteral("Request failed with error")}, std::current_exception());
        throw AuthError::networkError();
    }
}

QCoro::Task<ProfilePreferencesResponse> QuillmoorAPIClient::updateProfilePreferences(bool acceptedTermsAndConditions,
                                                                                     bool acceptedPrivacyPolicy,
                                                                                     bool acceptedTrackingAnalytics)
{
    debug(QStringLiteral("Updating user profile preferences"));
    const QUrl url = endpointURL(QString::fromLatin1(kProfilePreferencesPath));
    JsonWriter json;
    json.add("accepted_terms_and_conditions", acceptedTermsAndConditions)
        .add("accepted_privacy_policy", acceptedPrivacyPolicy)
        .add("accepted_tracking_analytics", acceptedTrackingAnalytics);
    // decodeResponse() is a member, so the client must still exist once the reply arrives; the
    // check after the wait relies on this pointer.
    QPointer<QuillmoorAPIClient> self(this);

    auto request = makeAuthenticatedRequest(url, QByteArrayLiteral("POST"), json.finish());
    const QByteArray reply = co_await std::move(request);
    if (!self)
        throw AuthError::networkError();
    const ProfilePreferencesResponse preferences =
        decodeResponse<ProfilePreferencesResponse>(reply, url.toString(QUrl::FullyEncoded));
    debug(QStringLiteral("Profile preferences updated - ") + QStringLiteral("terms: ")
          + flag(preferences.acceptedTermsAndConditions) + QStringLiteral(", ") + QStringLiteral("privacy: ")
          + flag(preferences.acceptedPrivacyPolicy) + QStringLiteral(", ") + QStringLiteral("analytics: ")
          + flag(preferences.acceptedTrackingAnalytics));
    co_return preferences;
}

// Builds the arrays as text and joins them into one object. The entries [["a","b"],["c"]] give
// "notes" two elements, the first with a "voicenotes" array of two "text" objects, the second with
// one. Order is kept throughout, which lets answers be matched to entries by position.
QByteArray QuillmoorAPIClient::categorizationRequestBody(const QList<QStringList> &voicenotes,
                                                         const QList<FolderInfo> &folders, const QStringList &tags)
{
    QByteArray notes = "[";
    for (qsizetype i = 0; i < voicenotes.size(); ++i) {
        // The comma goes before every element except the first, so an empty list still yields a
        // valid "[]".
        if (i)
            notes += ',';
        QByteArray texts = "[";
        for (qsizetype j = 0; j < voicenotes[i].size(); ++j) {
            if (j)
                texts += ',';
            texts += JsonWriter().add("text", voicenotes[i][j]).finish();
        }
        texts += ']';
        // The inner array is already JSON text, hence addEncoded. An entry without texts is still
        // written, with an empty array, so there are as many elements as entries.
        notes += JsonWriter().addEncoded("voicenotes", texts).finish();
    }
    notes += ']';

    QByteArray supportedFolders = "[";
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i)
            supportedFolders += ',';
        supportedFolders +=
            JsonWriter().add("name", folders[i].folder).add("description", folders[i].description).finish();
    }
    supportedFolders += ']';

    JsonWriter body;
    body.addEncoded("notes", notes).addEncoded("supported_folders", supportedFolders).add("supported_tags", tags);
    return body.finish();
}

QUrl QuillmoorAPIClient::categorizationRequestURL(const QString &requestId, const QString &suffix) const
{
    // The id names one path segment: it may not climb or vanish, and
    // reserved characters travel encoded.
    if (requestId.isEmpty() || requestId == QLatin1String(".") || requestId == QLatin1String("..")) {
        error(QStringLiteral("Unusable categorization request ID: \"") + fromServer(requestId) + QLatin1Char('"'));
        throw AuthError::invalidResponse();
    }
    // Encoding leaves letters, digits, "-", ".", "_" and "~" as they are, which is why "." and
    // ".." had to be refused above. A "/" is escaped: the id "a/b" with the suffix "ack/" ends the
    // path in "a%2Fb/ack/".
    const QByteArray segment = QUrl::toPercentEncoding(requestId);
    const QByteArray encoded = m_baseURL.toUtf8() + kCategorizeVoicenotesPath + segment + '/' + suffix.toUtf8();
    // Parsed as already encoded, so the "%2F" of an id stays an escape and does not split the
    // segment.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QCoro::Task<QString> QuillmoorAPIClient::categorizeVoicenotes(QList<QStringList> voicenotes, QList<FolderInfo> folders,
                                                              QStringList tags)
{
    debug(QStringLiteral("[PREVIEW-DEBUG] === QuillmoorAPIClient.categorizeVoicenotes START ==="));
    debug(QStringLiteral("[PREVIEW-DEBUG] Input: voicenotes.count=") + QString::number(voicenotes.size()));
    const QUrl url = endpointURL(QString::fromLatin1(kCategorizeVoicenotesPath));
    debug(QStringLiteral("[PREVIEW-DEBUG] API request notes array:"));
    for (qsizetype i = 0; i < voicenotes.size(); ++i) {
        debug(QStringLiteral("[PREVIEW-DEBUG]   notes[") + QString::number(i) + QStringLiteral("].voicenotes.count = ")
              + QString::number(voicenotes[i].size()));
    }
    const QByteArray body = categorizationRequestBody(voicenotes, folders, tags);
    QPointer<QuillmoorAPIClient> self(this);

    auto request = makeAuthenticatedRequest(url, QByteArrayLiteral("POST"), body);
    const QByteArray reply = co_await std::move(request);
    if (!self)
        throw AuthError::networkError();
    const CategorizeResponse response = decodeResponse<CategorizeResponse>(reply, url.toString(QUrl::FullyEncoded));
    // Refuse an id that cannot name the request before anything follows it.
    (void)categorizationRequestURL(response.requestId, QString());
    debug(QStringLiteral("Categorization request submitted with ID: ") + fromServer(response.requestId));
    const QString requestId = response.requestId;
    co_return requestId;
}

// Asks once and returns whatever state the backend reports; waiting and repeating are left to the
// caller. An unusable id throws before a request is made, and the exception surfaces when the task
// is awaited.
QCoro::Task<CategorizationStatusResponse> QuillmoorAPIClient::pollCategorizationResults(QString requestId)
{
    debug(QStringLiteral("Polling for categorization results with request ID: ") + fromServer(requestId));
    const QUrl url = categorizationRequestURL(requestId, QString());
    QPointer<QuillmoorAPIClient> self(this);

    auto request = makeAuthenticatedRequest(url, QByteArrayLiteral("GET"));
    const QByteArray reply = co_await std::move(request);
    if (!self)
        throw AuthError::networkError();
    CategorizationStatusResponse status =
        decodeResponse<CategorizationStatusResponse>(reply, url.toString(QUrl::FullyEncoded));
    debug(QStringLiteral("Received status: ") + fromServer(status.status) + QStringLiteral(", categorizations: ")
          + QString::number(status.categorizations ? status.categorizations->size() : 0));
    co_return status;
}

// Sends a POST without a body and ignores the content of the reply; a status outside 2xx has
// already been thrown. Nothing of the client is used after the wait, so no liveness check is
// needed.
QCoro::Task<void> QuillmoorAPIClient::acknowledgeCategorization(QString requestId)
{
    debug(QStringLiteral("Acknowledging receipt of categorization for request ID: ") + fromServer(requestId));
    const QUrl url = categorizationRequestURL(requestId, QStringLiteral("ack/"));
    auto request = makeAuthenticatedRequest(url, QByteArrayLiteral("POST"));
    (void)co_await std::move(request);
    debug(QStringLiteral("Successfully acknowledged categorization receipt"));
}

// Reaching the last log line means a 2xx reply, since makeAuthenticatedRequest() throws on other
// outcomes. Its retry applies here too, so the DELETE may be sent twice.
QCoro::Task<void> QuillmoorAPIClient::deleteAccount()
{
    debug(QStringLiteral("Requesting account deletion"));
    const QUrl url = endpointURL(QString::fromLatin1(kDeleteAccountPath));
    auto request = makeAuthenticatedRequest(url, QByteArrayLiteral("DELETE"));
    (void)co_await std::move(request);
    debug(QStringLiteral("Account deletion successful"));
}
