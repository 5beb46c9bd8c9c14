#pragma once

#include "update/UpdateError.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// One GET of the feed or an archive, within limits.
namespace UpdateTransfer {

struct Limits
{
    qint64 maxBytes = 0;
    // The body must have exactly this many bytes.
    std::optional<qint64> exactLength;
    std::chrono::milliseconds connectTimeout{30'000};
    std::chrono::milliseconds transferTimeout{60'000};
    // The code of a failure of the transport or an HTTP status other than 200.
    UpdateError::Code failureCode = UpdateError::downloadFailed;
    // The failure for an answer that nothing is at the address (404 or
    // 410), where that has a meaning of its own; failureCode otherwise.
    std::optional<UpdateError> notFound;
};

// A request that follows at most five redirects, each to an allowed URL and
// never from https to http, and that skips every cache.
QNetworkRequest makeRequest(const QUrl &url);

// Hands the body to `sink` as it arrives (false from it stops the transfer as
// a failed write). Throws UpdateError: downloadTooLarge past maxBytes,
// downloadLengthMismatch for a body longer or shorter than exactLength,
// downloadTimedOut when no byte came for connectTimeout or the whole transfer
// took longer than transferTimeout, insecureURL for a refused redirect,
// notFound (when set) for a 404 or 410 answer, failureCode for everything
// else.
QCoro::Task<void> fetch(QNetworkAccessManager *network, QNetworkRequest request, Limits limits,
                        std::function<bool(QByteArray)> sink);

} // namespace UpdateTransfer
