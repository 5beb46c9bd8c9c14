/*
 * Runs one HTTP GET as a coroutine that streams the body into a caller's callback and turns what
 * goes wrong into an UpdateError. Signal handlers on the reply and two timers work during the
 * wait; the first of them to object records its error in a shared state and aborts the reply,
 * which ends the wait. The coroutine then reads that state before the reply's own error, so the
 * specific reason wins over a generic cancellation.
 */
#include "update/UpdateTransfer.h"

#include "update/UpdaterConfiguration.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace UpdateTransfer {

namespace {

struct TransferState
{
    std::optional<UpdateError> failure;
    qint64 received = 0;
};

// The failure for an answer with an HTTP status other than 200.
UpdateError statusFailure(const Limits &limits, int status)
{
    if (limits.notFound && (status == 404 || status == 410))
        return *limits.notFound;
    return UpdateError(limits.failureCode,
                       QStringLiteral("The update server answered with status ") + QString::number(status)
                           + QLatin1Char('.'));
}

} // namespace

QNetworkRequest makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // With this policy Qt holds each redirect until redirectAllowed() is emitted, so the request
    // depends on the handler that fetch() connects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillmoor updater"));
    return request;
}

QCoro::Task<void> fetch(QNetworkAccessManager *network, QNetworkRequest request, Limits limits,
                        std::function<bool(QByteArray)> sink)
{
    QNetworkReply *reply = network->get(request);
    auto state = std::make_shared<TransferState>();
    // Keeps the first error: abort() makes the reply finish with an error of its own, and a later
    // call must not replace the cause. The error is stored before abort(), because finishing can
    // resume the coroutine at once.
    auto fail = [reply, state](UpdateError error) {
        if (!state->failure)
            state->failure = std::move(error);
        reply->abort();
    };

    // Restarted by readyRead and downloadProgress, so connectTimeout limits every silent stretch,
    // not just the connection. With 30 s, data every 20 s keeps it from firing, and the deadline
    // below ends such a transfer after transferTimeout.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(limits.connectTimeout);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setInterval(limits.transferTimeout);
    QObject::connect(idle, &QTimer::timeout, reply, [fail] {
        fail(UpdateError(UpdateError::downloadTimedOut, QStringLiteral("The update server stopped answering.")));
    });
    QObject::connect(deadline, &QTimer::timeout, reply, [fail] {
        fail(UpdateError(UpdateError::downloadTimedOut, QStringLiteral("The update transfer took too long.")));
    });

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, fail](const QUrl &target) {
        const bool weaker = reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (weaker || !UpdateSettings::isAllowedTransportURL(target)) {
            fail(UpdateError(UpdateError::insecureURL,
                             QStringLiteral("The update server redirected to an address that is not secure.")));
            return;
        }
        emit reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle, qOverload<>(&QTimer::start));
    // Takes what has arrived; also run once more after the end, for bytes no
    // readyRead announced.
    auto consume = [reply, state, limits, fail, sink] {
        if (state->failure)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect's own body is not part of the update, so it is left unread; a 3xx that is
        // also the final answer fails the status test after the wait.
        if (status >= 300 && status < 400)
            return;
        if (status != 200) {
            fail(statusFailure(limits, status));
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        state->received += chunk.size();
        // Tested before the sink is called, so no chunk that crosses a limit is written: with
        // exactLength 1000 and 990 received, a chunk of 20 makes 1010 and is dropped whole.
        if (state->received > limits.maxBytes) {
            fail(UpdateError(UpdateError::downloadTooLarge,
                             QStringLiteral("The update server sent more than allowed.")));
            return;
        }
        if (limits.exactLength && state->received > *limits.exactLength) {
            fail(UpdateError(UpdateError::downloadLengthMismatch,
                             QStringLiteral("The update is longer than the feed says.")));
            return;
        }
        if (!sink(chunk))
            fail(UpdateError(UpdateError::downloadFailed, QStringLiteral("The update cannot be written to disk.")));
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, [idle, consume] {
        idle->start();
        consume();
    });

    idle->start();
    deadline->start();
    QPointer<QNetworkReply> guard(reply);
    QNetworkReply *pending = reply;
    co_await pending;
    // Must come before any use of reply, idle or deadline: the timers are the reply's children and
    // were deleted with it.
    if (!guard) // the network manager went away with its updater
        throw UpdateError(limits.failureCode, QStringLiteral("The update transfer was cancelled."));
    reply->deleteLater();
    idle->stop();
    deadline->stop();
    if (reply->error() == QNetworkReply::NoError)
        consume();

    if (state->failure) {
        const UpdateError failure = *state->failure;
        throw failure;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The attribute is absent, and toInt() gives 0, when no HTTP answer came; that case falls
    // through to the transport error below.
    if (status != 0 && status != 200)
        throw statusFailure(limits, status);
    if (reply->error() != QNetworkReply::NoError || status != 200)
        throw UpdateError(limits.failureCode,
                          QStringLiteral("The update server could not be reached: ") + reply->errorString());
    if (limits.exactLength && state->received != *limits.exactLength)
        throw UpdateError(UpdateError::downloadLengthMismatch,
                          QStringLiteral("The update is shorter than the feed says."));
}

} // namespace UpdateTransfer
