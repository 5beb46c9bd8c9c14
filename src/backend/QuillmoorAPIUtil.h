#pragma once

#include "backend/Cancellation.h"
#include "backend/WireRecords.h"
#include "backend/FolderInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorofwd.h>

#include <chrono>
#include <functional>

class QRandomGenerator;
class QuillmoorAPIClient;

// Waits for the given time; may return early when the token is cancelled.
// The callers check the token before and after every wait.
using CategorizationSleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

// The real wait: a timer on the calling thread that a cancellation cuts short.
// Throws CancellationError when the token is cancelled before or during it.
QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, CancellationToken cancellation);

// What the categorization pipeline needs: one categorization per entry of
// voice-note texts, in entry order.
class QuillmoorAPIUtilProtocol
{
public:
    virtual ~QuillmoorAPIUtilProtocol() = default;
    virtual QCoro::Task<QList<VoicenoteCategorization>> categorizeVoicenotes(QList<QStringList> voicenotes,
                                                                             QList<FolderInfo> folders,
                                                                             QStringList tags,
                                                                             CancellationToken cancellation = {}) = 0;
};

// Asks the backend: submits the batch, polls until the request is "done"
// (at once, then after 1, 2, 4 and then every 5 seconds, at most 100 polls),
// acknowledges it and returns the categorizations in the backend's order.
class QuillmoorAPIUtil : public QuillmoorAPIUtilProtocol
{
public:
    static constexpr const char *kErrorDomain = "QuillmoorAPIUtil";
    static constexpr int kTimeoutErrorCode = 1001;
    static constexpr int kMaximumPolls = 100;
    static constexpr std::chrono::milliseconds kFirstDelay{1000};
    static constexpr std::chrono::milliseconds kLongestDelay{5000};

    // `client` null means the shared client; an empty `sleeper` means
    // cancellableSleep.
    explicit QuillmoorAPIUtil(QuillmoorAPIClient *client = nullptr, CategorizationSleeper sleeper = {});

    // Errors of the submit and of every poll reach the caller unchanged; a
    // request that is not done after the last poll fails with PlatformError
    // (kErrorDomain, kTimeoutErrorCode); a "done" reply with another number
    // of categorizations than entries is AuthError::invalidResponse; a
    // cancellation, checked after every exchange and around every wait, is
    // CancellationError and sends nothing more (no acknowledgement). A failed
    // acknowledgement is logged and the categorizations are still returned.
    QCoro::Task<QList<VoicenoteCategorization>> categorizeVoicenotes(QList<QStringList> voicenotes,
                                                                     QList<FolderInfo> folders, QStringList tags,
                                                                     CancellationToken cancellation = {}) override;

private:
    QuillmoorAPIClient *m_client;
    CategorizationSleeper m_sleeper;
};

// The simulated answers the debug policies choose in place of the backend.
class QuillmoorAPIUtilDebugProtocol
{
public:
    virtual ~QuillmoorAPIUtilDebugProtocol() = default;
    virtual QCoro::Task<QList<VoicenoteCategorization>>
    simulateResponseAutoGen(QList<QStringList> voicenotes, QList<FolderInfo> folders, QStringList tags,
                            CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<QList<VoicenoteCategorization>> simulateResponseStatic(QList<QStringList> voicenotes,
                                                                               QList<FolderInfo> folders,
                                                                               QString staticResponseJSON,
                                                                               CancellationToken cancellation = {}) = 0;
};

// Made-up and canned categorizations for trying the pipeline without the
// backend; each waits half a second first, like a short round trip.
class QuillmoorAPIUtilDebug : public QuillmoorAPIUtilDebugProtocol
{
public:
    static constexpr std::chrono::milliseconds kSimulatedDelay{500};

    static QuillmoorAPIUtilDebug &shared();

    // An empty `sleeper` means cancellableSleep; a null `random` means the
    // system's random source.
    explicit QuillmoorAPIUtilDebug(CategorizationSleeper sleeper = {}, QRandomGenerator *random = nullptr);

    const QStringList randomNames;

    // One random categorization per entry: a folder of the list (or
    // "personal"), up to three distinct tags, a confidence in [0, 1] and a
    // name of randomNames.
    QCoro::Task<QList<VoicenoteCategorization>> simulateResponseAutoGen(QList<QStringList> voicenotes,
                                                                        QList<FolderInfo> folders, QStringList tags,
                                                                        CancellationToken cancellation = {}) override;
    // The canned replies of `staticResponseJSON` (a JSON list of
    // categorizations) handed out in turn; fallbacks when the list is empty
    // ("Untitled") or does not read ("Parse Error", with one error line).
    QCoro::Task<QList<VoicenoteCategorization>> simulateResponseStatic(QList<QStringList> voicenotes,
                                                                       QList<FolderInfo> folders,
                                                                       QString staticResponseJSON,
                                                                       CancellationToken cancellation = {}) override;

private:
    CategorizationSleeper m_sleeper;
    QRandomGenerator *m_random;
};
