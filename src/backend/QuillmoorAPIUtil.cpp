/*
 * Turns a batch of voice-note entries into one categorization per entry. The real path submits the
 * batch, polls with growing pauses until the backend reports "done", checks that the answer has as
 * many items as the batch, and then acknowledges it. The simulated paths make up an answer or
 * replay a canned one after a single pause, without any network. Both wait through a replaceable
 * sleeper that falls back to cancellableSleep, and both check for cancellation before and after
 * each pause. Results belong to entries by position.
 */
#include "backend/QuillmoorAPIUtil.h"

#include "backend/QuillmoorAPIClient.h"
#include "backend/SecretMask.h"
#include "foundation/LogActor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <random>

// Waits on a single-shot timer that a cancellation can cut short. It returns normally only when
// the token is not cancelled at the end; otherwise it throws.
QCoro::Task<void> cancellableSleep(std::chrono::milliseconds duration, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(duration);
    QTimer *const wake = &timer;
    // Runs on the cancelling thread: only posts the wake-up to the timer's own.
    // unsubscribe() below waits for a running callback, so the timer outlives it.
    const int subscription = cancellation.subscribe([wake] {
        // Restarting with 0 replaces the remaining time, so a long pause ends on the next pass of
        // the event loop. With the timer as context object, the queued call runs on the timer's
        // thread and is dropped if the timer is gone.
        QMetaObject::invokeMethod(
            wake, [wake] { wake->start(0); }, Qt::QueuedConnection);
    });
    // A cancellation may fall between the first check and the subscription; then the timer stays
    // stopped and the wait ends at once. One that comes after this test finds its queued wake-up
    // acting on the running timer.
    if (!timer.isActive() && !cancellation.isCancelled())
        timer.start();
    // Resumes on the timeout, or at once when the timer never started.
    co_await timer;
    cancellation.unsubscribe(subscription);
    // A timeout and a cancellation resume the wait in the same way; this check tells them apart.
    cancellation.throwIfCancelled();
}

QuillmoorAPIUtil::QuillmoorAPIUtil(QuillmoorAPIClient *client, CategorizationSleeper sleeper)
    : m_client(client)
    , m_sleeper(std::move(sleeper))
{}

QCoro::Task<QList<VoicenoteCategorization>> QuillmoorAPIUtil::categorizeVoicenotes(QList<QStringList> voicenotes,
                                                                                   QList<FolderInfo> folders,
                                                                                   QStringList tags,
                                                                                   CancellationToken cancellation)
{
    if (voicenotes.isEmpty())
        co_return QList<VoicenoteCategorization>();

    // Everything the call needs is taken now: the poller may be gone before it ends.
    QPointer<QuillmoorAPIClient> client(m_client ? m_client : &QuillmoorAPIClient::shared());
    const CategorizationSleeper sleep = m_sleeper ? m_sleeper : CategorizationSleeper(cancellableSleep);
    // Counted before the list is moved into the submit, as the size check at the end needs it.
    const qsizetype entryCount = voicenotes.size();
    // The client may be destroyed during any wait, so this runs after a suspension and before the
    // next use of the pointer.
    const auto requireClient = [&client] {
        if (!client)
            throw AuthError::networkError();
    };

    // A cancelled request is left alone from the next step on: no further
    // poll, and never an acknowledgement of an answer nobody waits for.
    cancellation.throwIfCancelled();
    auto submitting = client->categorizeVoicenotes(std::move(voicenotes), std::move(folders), std::move(tags));
    const QString requestId = co_await std::move(submitting);
    cancellation.throwIfCancelled();
    requireClient();
    auto firstPoll = client->pollCategorizationResults(requestId);
    CategorizationStatusResponse last = co_await std::move(firstPoll);
    cancellation.throwIfCancelled();

    std::chrono::milliseconds delay = kFirstDelay;
    int polls = 1;
    // Any status other than "done" counts as still pending. The first poll follows the submit
    // directly, so an answer that is ready at once costs no pause.
    while (last.status != QLatin1String("done")) {
        // The first poll is included in the count, so there are at most kMaximumPolls polls with
        // one pause fewer between them. Testing before the sleep avoids a last pause that no poll
        // would follow.
        if (polls == kMaximumPolls) {
            throw PlatformError(QString::fromLatin1(kErrorDomain), kTimeoutErrorCode,
                                QStringLiteral("Categorization request timed out after ") + QString::number(polls)
                                    + QStringLiteral(" attempts"));
        }
        cancellation.throwIfCancelled();
        auto sleeping = sleep(delay, cancellation);
        co_await std::move(sleeping);
        cancellation.throwIfCancelled();
        // Doubles up to the cap: a first delay of 1 s and a cap of 5 s would give pauses of 1, 2,
        // 4, 5, 5 s.
        const std::chrono::milliseconds next = std::min(delay * 2, kLongestDelay);
        requireClient();
        auto poll = client->pollCategorizationResults(requestId);
        last = co_await std::move(poll);
        cancellation.throwIfCancelled();
        delay = next;
        ++polls;
    }

    // A "done" without a list becomes an empty one. The batch has at least one entry here, so that
    // fails the size check instead of passing as an answer.
    QList<VoicenoteCategorization> categorizations = last.categorizations.value_or(QList<VoicenoteCategorization>());
    if (categorizations.size() != entryCount) {
        // Consumers pair the answers with the entries by position.
        globalLog().logMessage(QStringLiteral("Categorization request ") + SecretMask::excerpt(requestId)
                                   + QStringLiteral(" returned ") + QString::number(categorizations.size())
                                   + QStringLiteral(" categorizations for ") + QString::number(entryCount)
                                   + QStringLiteral(" entries"),
                               LogSeverity::error);
        throw AuthError::invalidResponse();
    }

    requireClient();
    try {
        auto acknowledging = client->acknowledgeCategorization(requestId);
        co_await std::move(acknowledging);
    } catch (const std::exception &error) {
        // The answer is here: losing it over a receipt would waste the batch.
        globalLog().logMessage(QStringLiteral("Acknowledging categorization request ") + SecretMask::excerpt(requestId)
                                   + QStringLiteral(" failed; keeping the categorizations received: ")
                                   + SecretMask::excerpt(describeError(error)),
                               LogSeverity::warn);
    }
    co_return categorizations;
}

QuillmoorAPIUtilDebug &QuillmoorAPIUtilDebug::shared()
{
    static QuillmoorAPIUtilDebug instance;
    return instance;
}

QuillmoorAPIUtilDebug::QuillmoorAPIUtilDebug(CategorizationSleeper sleeper, QRandomGenerator *random)
    : randomNames({QStringLiteral("Meeting notes"), QStringLiteral("Project update"), QStringLiteral("Quick reminder"),
                   QStringLiteral("Important task"), QStringLiteral("Team discussion"),
                   QStringLiteral("Client feedback"), QStringLiteral("Daily standup"),
                   QStringLiteral("Research findings"), QStringLiteral("Action items"), QStringLiteral("Follow up")})
    , m_sleeper(std::move(sleeper))
    , m_random(random)
{}

namespace {

// A uniform draw from [0, highest], without modulo bias.
quint64 uniformUpTo(QRandomGenerator &random, quint64 highest)
{
    // Both bounds are inclusive, so callers that pick an index pass size - 1 and must rule out an
    // empty list first.
    std::uniform_int_distribution<quint64> distribution(0, highest);
    return distribution(random);
}

QString firstFolderOrPersonal(const QList<FolderInfo> &folders)
{
    return folders.isEmpty() ? QStringLiteral("personal") : folders.first().folder;
}

QList<VoicenoteCategorization> decodeCategorizationList(const QString &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw CodingError(parseError.errorString() + QStringLiteral(" at offset ")
                          + QString::number(parseError.offset));
    if (!document.isArray())
        throw CodingError(QStringLiteral("Expected an array at the top level"));
    QList<VoicenoteCategorization> list;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The element's position, such as "[2]", goes into the error text and the reader. One bad
        // element throws, so no partial list is returned.
        const QString path = QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        if (!array.at(i).isObject())
            throw CodingError(QStringLiteral("Expected an object at \"") + path + QStringLiteral("\""));
        list.append(VoicenoteCategorization::decode(JsonReader(array.at(i).toObject(), path)));
    }
    return list;
}

} // namespace

QCoro::Task<QList<VoicenoteCategorization>>
QuillmoorAPIUtilDebug::simulateResponseAutoGen(QList<QStringList> voicenotes, QList<FolderInfo> folders,
                                               QStringList tags, CancellationToken cancellation)
{
    const CategorizationSleeper sleep = m_sleeper ? m_sleeper : CategorizationSleeper(cancellableSleep);
    QRandomGenerator &random = m_random ? *m_random : *QRandomGenerator::system();
    // Copied before the pause, like the sleeper and the generator reference, so the loop below
    // reads no members after resuming.
    const QStringList names = randomNames;

    cancellation.throwIfCancelled();
    auto sleeping = sleep(kSimulatedDelay, cancellation);
    co_await std::move(sleeping);
    cancellation.throwIfCancelled();

    QList<VoicenoteCategorization> results;
    for (qsizetype i = 0; i < voicenotes.size(); ++i) {
        VoicenoteCategorization c;
        c.folder = folders.isEmpty() ? QStringLiteral("personal")
                                     : folders.at(qsizetype(uniformUpTo(random, quint64(folders.size() - 1)))).folder;
        // Draws how many tags to assign, from 0 to at most 3: five tags allow 0 to 3, two allow 0
        // to 2, none gives 0.
        const quint64 k = uniformUpTo(random, quint64(std::min<qsizetype>(tags.size(), 3)));
        if (!tags.isEmpty() && k > 0) {
            QStringList shuffled = tags;
            // Taking the first k of a shuffled copy picks no list position twice.
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            c.tags = shuffled.mid(0, qsizetype(k));
        }
        // A float holds every multiple of 1/2^24 from 0 to 1 exactly, so the cast does not round.
        // Both ends can occur; a draw of 4194304 gives 0.25.
        constexpr quint64 steps = quint64(1) << 24;
        c.folderConfidence = float(double(uniformUpTo(random, steps)) / double(steps));
        c.proposedName = names.isEmpty() ? QStringLiteral("Untitled")
                                         : names.at(qsizetype(uniformUpTo(random, quint64(names.size() - 1))));
        results.append(std::move(c));
    }
    co_return results;
}

QCoro::Task<QList<VoicenoteCategorization>>
QuillmoorAPIUtilDebug::simulateResponseStatic(QList<QStringList> voicenotes, QList<FolderInfo> folders,
                                              QString staticResponseJSON, CancellationToken cancellation)
{
    const CategorizationSleeper sleep = m_sleeper ? m_sleeper : CategorizationSleeper(cancellableSleep);

    cancellation.throwIfCancelled();
    auto sleeping = sleep(kSimulatedDelay, cancellation);
    co_await std::move(sleeping);
    cancellation.throwIfCancelled();

    QList<VoicenoteCategorization> canned;
    // Used when there is nothing to replay. The name shows which case it was: "Untitled" for a
    // valid but empty array, "Parse Error" for text that could not be decoded.
    QString fallbackName = QStringLiteral("Untitled");
    try {
        canned = decodeCategorizationList(staticResponseJSON);
    } catch (const CodingError &error) {
        globalLog().logMessage(QStringLiteral("Failed to parse static response JSON: ") + error.errorDescription(),
                               LogSeverity::error);
        fallbackName = QStringLiteral("Parse Error");
    }

    QList<VoicenoteCategorization> results;
    for (qsizetype i = 0; i < voicenotes.size(); ++i) {
        if (!canned.isEmpty()) {
            // Canned items repeat in turn when there are more entries than items: two items over
            // five entries give 0, 1, 0, 1, 0. Surplus items are left out.
            results.append(canned.at(i % canned.size()));
        } else {
            results.append(VoicenoteCategorization{QStringList(), firstFolderOrPersonal(folders), 0.5f, fallbackName});
        }
    }
    co_return results;
}
