// The categorization round trip (submit, poll, acknowledge) over real HTTP
// against the stand-in backend, with a recording sleeper in place of time,
// and the simulated replies.
#include "AuthTestFixture.h"

#include "backend/QuillmoorAPIUtil.h"
#include "foundation/SettingsData.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorotask.h>

using namespace AuthTest;
using TestSupport::await;
using TestSupport::errorAs;
using TestSupport::failureOf;
using namespace std::chrono_literals;

namespace {

using Categorizations = QList<VoicenoteCategorization>;

// Records every wait and returns at once; `onWait` sees the wait's number
// (from 1) and the token.
struct RecordingSleeper
{
    // Shared, because the function made by sleeper() is handed to the object under test while the
    // test goes on reading the list through its own copy of the pointer.
    std::shared_ptr<QList<qint64>> waits = std::make_shared<QList<qint64>>();
    // Must be set before sleeper() is called, since that call copies it; a later assignment would
    // not reach the function already handed out.
    std::function<void(qsizetype, const CancellationToken &)> onWait;

    // A static coroutine taking its arguments by value, so its frame owns what it uses. It touches
    // neither this object nor the lambda that started it, which is why tests can write
    // RecordingSleeper().sleeper() and let the temporary go.
    static QCoro::Task<void> record(std::shared_ptr<QList<qint64>> waits,
                                    std::function<void(qsizetype, const CancellationToken &)> onWait,
                                    std::chrono::milliseconds duration, CancellationToken token)
    {
        // Appending first makes the list's size the number of the current wait, so onWait sees 1
        // for the first.
        waits->append(duration.count());
        if (onWait)
            onWait(waits->size(), token);
        co_return;
    }

    CategorizationSleeper sleeper() const
    {
        // Copies the shared pointer and the callback into the closure instead of capturing this,
        // for the same lifetime reason.
        return [waits = waits, onWait = onWait](std::chrono::milliseconds duration, CancellationToken token) {
            return record(waits, onWait, duration, std::move(token));
        };
    }
};

// The words in the descriptions decide which folder the backend's matcher picks, for example
// "tomatoes" leads to Garden. The first entry also matters: the simulated replies fall back to it,
// so reordering the list changes their expected folder.
const QList<FolderInfo> kFolders{
    {QStringLiteral("Work"), QStringLiteral("office clips and meetings")},
    {QStringLiteral("Family/Holidays"), QStringLiteral("beach trips with the kids")},
    {QStringLiteral("Garden"), QStringLiteral("plants, tomatoes and the greenhouse")},
};
const QStringList kTags{QStringLiteral("Red"), QStringLiteral("Summer"), QStringLiteral("Draft")};

} // namespace

// All tests share one fixture with one running backend. The counters below read its request log,
// so their results cover just the current test as long as init() clears the log.
class TestCategorization : public QObject
{
    Q_OBJECT

    Fixture f;

    // Submitting posts to this path; polling and acknowledging append the request id to it.
    QString submitPath() const { return QString::fromLatin1(StandInBackend::kCategorizeVoicenotesPath); }
    // Counts GETs below the submit path. The submit itself is a POST and so stays out of the
    // count.
    qsizetype pollCount() const
    {
        qsizetype n = 0;
        for (const auto &r : f.backend.requests())
            n += (r.method == QLatin1String("GET") && r.path.startsWith(submitPath())) ? 1 : 0;
        return n;
    }
    // Tells acknowledgements from the submit and the login, which are POSTs too, by the end of the
    // path.
    qsizetype ackCount() const
    {
        qsizetype n = 0;
        for (const auto &r : f.backend.requests())
            n += (r.method == QLatin1String("POST") && r.path.endsWith(QLatin1String("/ack/"))) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() { f.start(); }
    // Runs before each test and puts back the backend settings that tests change, such as a
    // thousand pending polls or a special categorizer. Signing in comes after the reset, so the
    // request log of every test begins with a login.
    void init()
    {
        f.reset();
        f.backend.setCategorizationPendingPolls(0);
        f.backend.setCategorizer({});
        f.signIn();
    }
    void cleanupTestCase()
    {
        // Done once at the end, so that it covers the log lines of all the tests; the stored
        // keychain entries are removed afterwards.
        f.verifyLogsHoldNoSecrets();
        f.keychain->removeAll(f.service);
    }

    void submitBodyAndDebugLines()
    {
        const int mark = TestSupport::sharedLogCount();
        // The two notes differ on purpose: the first has two voicenotes and the second none, so
        // the body must keep an empty note in its place.
        const QString id = await(f.client->categorizeVoicenotes(
            {{QStringLiteral("a"), QStringLiteral("b")}, {}},
            {{QStringLiteral("Work"), QStringLiteral("office clips")}}, {QStringLiteral("Red")}));
        const auto sent = f.backend.requests(QStringLiteral("POST"), submitPath());
        QCOMPARE(sent.size(), 1);
        const QJsonObject expected = QJsonDocument::fromJson(R"({
            "notes": [{"voicenotes": [{"text": "a"}, {"text": "b"}]}, {"voicenotes": []}],
            "supported_folders": [{"name": "Work", "description": "office clips"}],
            "supported_tags": ["Red"]})")
                                         .object();
        // Compared as parsed objects, so key order and spacing in the sent body do not matter.
        QCOMPARE(sent[0].json(), expected);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        const QStringList debugLines{
            QStringLiteral("[PREVIEW-DEBUG] === QuillmoorAPIClient.categorizeVoicenotes START ==="),
            QStringLiteral("[PREVIEW-DEBUG] Input: voicenotes.count=2"),
            QStringLiteral("[PREVIEW-DEBUG] API request notes array:"),
            QStringLiteral("[PREVIEW-DEBUG]   notes[0].voicenotes.count = 2"),
            QStringLiteral("[PREVIEW-DEBUG]   notes[1].voicenotes.count = 0"),
            QStringLiteral("Categorization request submitted with ID: ") + id,
        };
        // In this order, other lines between them.
        qsizetype at = 0;
        // Walks the log once and moves to the next expected line only when the current one is
        // found. Unrelated lines are passed over, while a missing or misplaced line leaves the
        // index short of the end.
        for (const QString &line : lines)
            at += (at < debugLines.size() && line == debugLines[at]) ? 1 : 0;
        QVERIFY2(at == debugLines.size(), qPrintable(lines.join(QLatin1Char('\n'))));

        // Empty folder and tag lists are sent as empty lists.
        await(f.client->categorizeVoicenotes({{QStringLiteral("x")}}, {}, {}));
        const QJsonObject second = f.backend.requests(QStringLiteral("POST"), submitPath()).last().json();
        QCOMPARE(second.value(QStringLiteral("supported_folders")), QJsonValue(QJsonArray()));
        QCOMPARE(second.value(QStringLiteral("supported_tags")), QJsonValue(QJsonArray()));
    }

    void doneAtOnceAcknowledgesOnceAndKeepsTheOrder()
    {
        RecordingSleeper sleeper;
        QuillmoorAPIUtil util(f.client.get(), sleeper.sleeper());
        // The notes point to Garden, Family/Holidays and Work, an order unlike that of kFolders,
        // so answers returned in folder order would be noticed.
        const Categorizations result =
            await(util.categorizeVoicenotes({{QStringLiteral("tomatoes in the greenhouse")},
                                             {QStringLiteral("beach day with the kids"), QStringLiteral("summer")},
                                             {QStringLiteral("meeting at the office")}},
                                            kFolders, kTags));
        QCOMPARE(result.size(), 3);
        QCOMPARE(result[0].folder, QStringLiteral("Garden"));
        QCOMPARE(result[1].folder, QStringLiteral("Family/Holidays"));
        // The note says "summer", but the tag comes back spelled as it was offered in kTags.
        QCOMPARE(result[1].tags, QStringList{QStringLiteral("Summer")});
        QCOMPARE(result[2].folder, QStringLiteral("Work"));
        // The first poll goes out without a wait before it; waiting starts only after a poll that
        // was not done.
        QVERIFY(sleeper.waits->isEmpty());
        QCOMPARE(pollCount(), 1);
        QCOMPARE(ackCount(), 1);
        QVERIFY(f.backend.categorizationRequests().last().acknowledged);
    }

    void pendingPollsBackOffUntilDone()
    {
        // Six pending answers and then a done one make seven polls with six waits between them.
        f.backend.setCategorizationPendingPolls(6);
        RecordingSleeper sleeper;
        QuillmoorAPIUtil util(f.client.get(), sleeper.sleeper());
        const Categorizations result = await(util.categorizeVoicenotes({{QStringLiteral("garden")}}, kFolders, kTags));
        QCOMPARE(result.size(), 1);
        // The wait starts at one second and doubles, with a ceiling of five: 1000, 2000, 4000,
        // then 8000 is held at 5000 from there on.
        QCOMPARE(*sleeper.waits, (QList<qint64>{1000, 2000, 4000, 5000, 5000, 5000}));
        QCOMPARE(pollCount(), 7);
        QCOMPARE(ackCount(), 1);
    }

    void neverDoneTimesOutAfterOneHundredPolls()
    {
        // Far more pending answers than the hundred polls allowed, so the limit is what ends the
        // loop.
        f.backend.setCategorizationPendingPolls(1000);
        RecordingSleeper sleeper;
        QuillmoorAPIUtil util(f.client.get(), sleeper.sleeper());
        const auto error =
            errorAs<PlatformError>(failureOf(util.categorizeVoicenotes({{QStringLiteral("x")}}, kFolders, kTags)));
        QVERIFY(error);
        QCOMPARE(error->domain(), QStringLiteral("QuillmoorAPIUtil"));
        QCOMPARE(error->code(), 1001);
        QCOMPARE(error->errorDescription(), QStringLiteral("Categorization request timed out after 100 attempts"));
        QCOMPARE(pollCount(), 100);
        // A request given up on is not acknowledged, since no answer was received.
        QCOMPARE(ackCount(), 0);
        // A hundred polls have 99 gaps, and there is no wait after the last one. Three growing
        // waits plus 96 of five seconds give that number.
        QList<qint64> expected{1000, 2000, 4000};
        while (expected.size() < 99)
            expected.append(5000);
        QCOMPARE(*sleeper.waits, expected);
    }

    void statusInCapitalsIsNotDone()
    {
        // The first poll of whatever request says "DONE"; the route answers after that.
        const int routeId = f.backend.route(
            QStringLiteral("GET"), submitPath() + QStringLiteral("([^/]+)/"),
            [this, first = std::make_shared<bool>(true)](const StandInBackend::Request &) {
                // exchange returns the old flag and clears it, so the first call takes this branch
                // and later ones do not. The flag sits behind a shared pointer because the
                // lambda's own captures are const, and copies of the handler must see the same
                // flag.
                if (std::exchange(*first, false))
                    return StandInBackend::Reply::json(200, {{QStringLiteral("status"), QStringLiteral("DONE")}});
                // Answers with the categorizations the backend worked out at submit time, so their
                // number fits the one note and the capitals remain the only oddity.
                return StandInBackend::Reply::json(
                    200,
                    {{QStringLiteral("status"), QStringLiteral("done")},
                     {QStringLiteral("categorizations"), f.backend.categorizationRequests().last().categorizations}});
            });
        // A failed QCOMPARE returns early. The guard removes the route even then, so the next test
        // does not meet it.
        const auto unroute = qScopeGuard([&] { f.backend.removeRoute(routeId); });
        RecordingSleeper sleeper;
        QuillmoorAPIUtil util(f.client.get(), sleeper.sleeper());
        QCOMPARE(await(util.categorizeVoicenotes({{QStringLiteral("x")}}, kFolders, kTags)).size(), 1);
        // "DONE" was treated as still pending: a second poll followed after the usual first wait
        // of one second.
        QCOMPARE(pollCount(), 2);
        QCOMPARE(*sleeper.waits, QList<qint64>{1000});
    }

    void requestIdIsOnePathSegment()
    {
        // An id with a slash, a blank and a question mark travels encoded.
        const QString id = QStringLiteral("a/b c?d");
        // Queued replies stand in for the backend's usual handling, which lets the test choose the
        // id. All three steps need one, because the backend did not issue this id itself.
        f.backend.enqueueReply(QStringLiteral("POST"), submitPath(),
                               StandInBackend::Reply::json(202, {{QStringLiteral("request_id"), id}}));
        const QJsonArray one{QJsonObject{{QStringLiteral("tags"), QJsonArray()},
                                         {QStringLiteral("folder"), QStringLiteral("Work")},
                                         {QStringLiteral("folder_confidence"), 0.25},
                                         {QStringLiteral("proposed_name"), QStringLiteral("N")}}};
        // Replies are queued under the decoded path, while the checks on target below look at the
        // raw form that was sent.
        f.backend.enqueueReply(
            QStringLiteral("GET"), submitPath() + id + QLatin1Char('/'),
            StandInBackend::Reply::json(
                200, {{QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("categorizations"), one}}));
        f.backend.enqueueReply(QStringLiteral("POST"), submitPath() + id + QStringLiteral("/ack/"),
                               StandInBackend::Reply::raw(204, QByteArray()));
        QuillmoorAPIUtil util(f.client.get(), RecordingSleeper().sleeper());
        QCOMPARE(await(util.categorizeVoicenotes({{QStringLiteral("x")}}, kFolders, kTags)).size(), 1);
        const auto polls = f.backend.requests(QStringLiteral("GET"), submitPath() + id + QLatin1Char('/'));
        QCOMPARE(polls.size(), 1);
        // The slash becomes %2F, the blank %20 and the question mark %3F. Unencoded, the slash
        // would split the id into two segments and the question mark would begin a query.
        QCOMPARE(polls[0].target, submitPath() + QStringLiteral("a%2Fb%20c%3Fd/"));
        const auto acks = f.backend.requests(QStringLiteral("POST"), submitPath() + id + QStringLiteral("/ack/"));
        QCOMPARE(acks.size(), 1);
        // The acknowledgement builds its own URL from the id and needs the same encoding.
        QCOMPARE(acks[0].target, submitPath() + QStringLiteral("a%2Fb%20c%3Fd/ack/"));
    }

    // clang-format off
    void unusableRequestIdsAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        // These ids cannot be made to work by encoding: an empty one leaves the segment blank, and
        // dots need no encoding, so "." and ".." keep their meaning of current and parent
        // directory in a path.
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
    }
    // clang-format on
    void unusableRequestIdsAreRefused()
    {
        QFETCH(QString, id);
        // The reply is well formed and decodes, so the refusal must come from a look at the id's
        // value.
        f.backend.enqueueReply(QStringLiteral("POST"), submitPath(),
                               StandInBackend::Reply::json(202, {{QStringLiteral("request_id"), id}}));
        QuillmoorAPIUtil util(f.client.get(), RecordingSleeper().sleeper());
        const auto error =
            errorAs<AuthError>(failureOf(util.categorizeVoicenotes({{QStringLiteral("x")}}, kFolders, kTags)));
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::invalidResponse);
        QCOMPARE(f.backend.requests().size(), 2); // login, submit; nothing after it
        QCOMPARE(pollCount(), 0);
        // Calling the client's poll directly fails in the same way, so the rule also holds for
        // callers that do not go through QuillmoorAPIUtil.
        QCOMPARE(errorAs<AuthError>(failureOf(f.client->pollCategorizationResults(id)))->kind(),
                 AuthError::Kind::invalidResponse);
    }

    void failedAcknowledgementKeepsTheAnswer()
    {
        // Only the acknowledgement route fails; submitting and polling still go to the backend's
        // normal handling.
        const int routeId =
            f.backend.route(QStringLiteral("POST"), submitPath() + QStringLiteral("([^/]+)/ack/"),
                            [](const StandInBackend::Request &) { return StandInBackend::Reply::json(500, {}); });
        const auto unroute = qScopeGuard([&] { f.backend.removeRoute(routeId); });
        const int mark = TestSupport::sharedLogCount();
        QuillmoorAPIUtil util(f.client.get(), RecordingSleeper().sleeper());
        const Categorizations result =
            await(util.categorizeVoicenotes({{QStringLiteral("garden")}, {QStringLiteral("office")}}, kFolders, kTags));
        QCOMPARE(result.size(), 2);
        // One attempt is made and not repeated, and its failure does not cost the caller the two
        // results.
        QCOMPARE(ackCount(), 1);
        const QList<LogEntry> entries = TestSupport::sharedLogEntries();
        bool warned = false;
        // Full entries are read here, not just messages, because the severity has to be checked
        // too. The mark was the entry count before the call, so it is the index of the first new
        // entry.
        for (qsizetype i = mark; i < entries.size(); ++i) {
            warned = warned
                || (entries[i].severity == LogSeverity::warn
                    && entries[i].message.contains(QStringLiteral("keeping the categorizations received")));
        }
        QVERIFY(warned);
    }

    // clang-format off
    void doneWithAnotherCountIsInvalid_data()
    {
        QTest::addColumn<int>("returned");
        // Two notes are submitted, so 0, 1 and 3 are the nearest wrong counts on either side,
        // including the empty list.
        QTest::newRow("none") << 0;
        QTest::newRow("fewer") << 1;
        QTest::newRow("more") << 3;
    }
    // clang-format on
    void doneWithAnotherCountIsInvalid()
    {
        QFETCH(int, returned);
        // The row's number is captured by value because the backend keeps this function after the
        // test has returned, until init() replaces it.
        f.backend.setCategorizer([returned](const QJsonObject &body) {
            QJsonArray all = StandInBackend::matchCategorizations(body);
            // Starts from the normal two answers and trims or pads them. For 1 the last is
            // dropped; for 3 a copy of the first is added, so each entry is valid by itself and
            // only the count is wrong.
            while (all.size() > returned)
                all.removeLast();
            while (all.size() < returned)
                all.append(all.isEmpty() ? QJsonValue() : all.first());
            return all;
        });
        QuillmoorAPIUtil util(f.client.get(), RecordingSleeper().sleeper());
        const auto error = errorAs<AuthError>(
            failureOf(util.categorizeVoicenotes({{QStringLiteral("a")}, {QStringLiteral("b")}}, kFolders, kTags)));
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::invalidResponse);
        // An answer that could not be used is not acknowledged.
        QCOMPARE(ackCount(), 0);
    }

    void submitErrorEndsBeforeAnyPoll()
    {
        // A server failure surfaces as an APIError that carries the status and the body word for
        // word, unlike an undecodable reply, which becomes an AuthError further down.
        f.backend.enqueueReply(QStringLiteral("POST"), submitPath(),
                               StandInBackend::Reply::raw(500, "{\"error\":\"down\"}"));
        QuillmoorAPIUtil util(f.client.get(), RecordingSleeper().sleeper());
        const auto error =
            errorAs<APIError>(failureOf(util.categorizeVoicenotes({{QStringLiteral("a")}}, kFolders, kTags)));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 500);
        QCOMPARE(error->message(), QStringLiteral("{\"error\":\"down\"}"));
        QCOMPARE(pollCount(), 0);

        // A submit reply without its id does not decode.
        f.backend.enqueueReply(QStringLiteral("POST"), submitPath(), StandInBackend::Reply::json(202, {}));
        QCOMPARE(
            errorAs<AuthError>(failureOf(util.categorizeVoicenotes({{QStringLiteral("a")}}, kFolders, kTags)))->kind(),
            AuthError::Kind::invalidResponse);
    }

    void emptyInputSendsNothing()
    {
        // Needed because init() has already logged a login, and the check below wants an entirely
        // empty log.
        f.backend.clearRequests();
        RecordingSleeper sleeper;
        QuillmoorAPIUtil util(f.client.get(), sleeper.sleeper());
        // With no notes there is nothing to ask, so the call finishes with an empty list and
        // without an error.
        QVERIFY(await(util.categorizeVoicenotes({}, kFolders, kTags)).isEmpty());
        QVERIFY(f.backend.requests().isEmpty());
        QVERIFY(sleeper.waits->isEmpty());
    }

    void cancellationAroundAWaitStopsPolling()
    {
        f.backend.setCategorizationPendingPolls(1000);
        RecordingSleeper sleeper;
        // Cancels during the second wait. The recording sleeper itself returns normally, so the
        // CancellationError has to come from the polling code looking at the token again after the
        // wait.
        sleeper.onWait = [](qsizetype wait, const CancellationToken &token) {
            if (wait == 2)
                token.cancel();
        };
        CancellationToken token;
        QuillmoorAPIUtil util(f.client.get(), sleeper.sleeper());
        // The token is passed by copy, and copies share one state: cancelling the copy that the
        // sleeper receives cancels the whole call.
        const std::exception_ptr error =
            failureOf(util.categorizeVoicenotes({{QStringLiteral("x")}}, kFolders, kTags, token));
        // The error pointer is null when the call succeeded, so the message checks it before
        // describing it.
        QVERIFY2(errorAs<CancellationError>(error), error ? qPrintable(describeCurrentException(error)) : "no error");
        // The second wait follows the second poll, so a count of 2 shows that no third request
        // went out after the cancellation.
        QCOMPARE(pollCount(), 2);
        QCOMPARE(ackCount(), 0);
    }

    void realSleepEndsEarlyWhenCancelled()
    {
        // Cancelled by the timer for the first sleep and then used again in the last check, where
        // it serves as a token cancelled from the start.
        CancellationToken token;
        QTimer::singleShot(50, [token] { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(errorAs<CancellationError>(failureOf(cancellableSleep(10s, token))));
        // The bound lies far above the 50 ms of the timer and far below the 10 s of the sleep, so
        // a slow machine does not fail the test while an ignored cancellation does.
        QVERIFY(clock.elapsed() < 5000);
        // An uncancelled sleep runs its course.
        clock.restart();
        await(cancellableSleep(30ms, CancellationToken()));
        // Five milliseconds of slack below the requested 30 allow for timer granularity.
        QVERIFY(clock.elapsed() >= 25);
        // A token cancelled beforehand fails at once.
        QVERIFY(errorAs<CancellationError>(failureOf(cancellableSleep(10s, token))));
    }

    // clang-format off
    void staticReplies_data()
    {
        // An empty expectedFolder marks the row whose canned replies are used as they are. In the
        // other rows it names the folder that every fallback entry must carry.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QList<FolderInfo>>("folders");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<QString>("expectedFolder");
        const QString three = QStringLiteral(R"([
            {"tags": ["A"], "folder": "F1", "folder_confidence": 0.1, "proposed_name": "one"},
            {"tags": [], "folder": "F2", "folder_confidence": 0.2, "proposed_name": "two"},
            {"tags": ["B", "C"], "folder": "F3", "folder_confidence": 0.3, "proposed_name": "three"}])");
        // Three replies serve five notes by starting over, so the fourth and fifth notes get "one"
        // and "two" again.
        QTest::newRow("three for five cycle") << three << kFolders
                                              << QStringList{"one", "two", "three", "one", "two"} << QString();
        // Without replies, each note still gets an entry: named "Untitled", in the first folder
        // offered, or in "personal" when none is offered, as in the next row.
        QTest::newRow("empty list") << QStringLiteral("[]") << kFolders << QStringList(5, QStringLiteral("Untitled"))
                                    << QStringLiteral("Work");
        QTest::newRow("empty list, no folders") << QStringLiteral("[]") << QList<FolderInfo>()
                                                << QStringList(5, QStringLiteral("Untitled")) << QStringLiteral("personal");
        QTest::newRow("not JSON") << QStringLiteral("{nope") << kFolders << QStringList(5, QStringLiteral("Parse Error"))
                                  << QStringLiteral("Work");
        // The entry lacks folder_confidence. One faulty entry makes the whole text count as
        // unreadable, just like text that is not JSON.
        QTest::newRow("entry missing a key")
            << QStringLiteral(R"([{"tags": [], "folder": "F", "proposed_name": "x"}])") << QList<FolderInfo>()
            << QStringList(5, QStringLiteral("Parse Error")) << QStringLiteral("personal");
    }
    // clang-format on
    void staticReplies()
    {
        QFETCH(QString, json);
        QFETCH(QList<FolderInfo>, folders);
        QFETCH(QStringList, expectedNames);
        QFETCH(QString, expectedFolder);
        RecordingSleeper sleeper;
        QuillmoorAPIUtilDebug debug(sleeper.sleeper());
        const int mark = TestSupport::sharedLogCount();
        // Five empty notes are enough, since the simulated reply depends on their number and not
        // on what they say.
        const Categorizations result = await(debug.simulateResponseStatic(QList<QStringList>(5), folders, json));
        // One wait of half a second for the whole call, not one for each note.
        QCOMPARE(*sleeper.waits, QList<qint64>{500});
        QStringList names;
        for (const auto &c : result) {
            names.append(c.proposedName);
            if (!expectedFolder.isEmpty()) {
                // Fallback entries are recognisable by more than their name: first folder or
                // "personal", no tags, and a confidence of exactly 0.5.
                QCOMPARE(c.folder, expectedFolder);
                QVERIFY(c.tags.isEmpty());
                QCOMPARE(c.folderConfidence, 0.5f);
            }
        }
        QCOMPARE(names, expectedNames);
        if (expectedFolder.isEmpty()) {
            // Index 3 wraps round to 0, so the whole entry must be equal and not only its name.
            QCOMPARE(result[3], result[0]);
            QCOMPARE(result[2].tags, (QStringList{"B", "C"}));
        }
        const bool parseError = expectedNames.first() == QLatin1String("Parse Error");
        bool logged = false;
        for (const QString &line : TestSupport::sharedLogMessagesSince(mark))
            logged = logged || line.startsWith(QStringLiteral("Failed to parse static response JSON: "));
        // Compared in both directions: unreadable text must be logged, and an empty but valid list
        // must not be reported as a parse failure.
        QCOMPARE(logged, parseError);
    }

    void staticRepliesReadTheSettingsCannedReplies()
    {
        const QList<CategorizationStub> stubs = SettingsData::defaultCategorizationStubs();
        // With an empty list the loop below would check nothing and pass.
        QVERIFY(!stubs.isEmpty());
        // Takes the settings' own way of writing the stubs to JSON, so a change to their keys that
        // the simulated replies cannot read shows up here.
        const QString json = QString::fromUtf8(QJsonDocument(listToJson(stubs)).toJson(QJsonDocument::Compact));
        QuillmoorAPIUtilDebug debug(RecordingSleeper().sleeper());
        // As many notes as stubs, so each stub is used once and the indexes line up without
        // wrapping.
        const Categorizations result =
            await(debug.simulateResponseStatic(QList<QStringList>(stubs.size()), kFolders, json));
        QCOMPARE(result.size(), stubs.size());
        for (qsizetype i = 0; i < stubs.size(); ++i) {
            QCOMPARE(result[i].folder, stubs[i].folder);
            QCOMPARE(result[i].proposedName, stubs[i].proposedName);
            QCOMPARE(result[i].tags, stubs[i].tags);
        }
        // An empty input still waits, then returns nothing.
        RecordingSleeper sleeper;
        QuillmoorAPIUtilDebug again(sleeper.sleeper());
        QVERIFY(await(again.simulateResponseStatic({}, kFolders, json)).isEmpty());
        QCOMPARE(sleeper.waits->size(), 1);
    }

    // clang-format off
    void randomReplies_data()
    {
        // mostTags is the expected upper limit: three, or the number of tags offered if that is
        // smaller. Two tags give 2, five give 3 and none give 0.
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QList<FolderInfo>>("folders");
        QTest::addColumn<int>("mostTags");
        QTest::newRow("two tags") << QStringList{"A", "B"} << kFolders << 2;
        QTest::newRow("five tags") << QStringList{"A", "B", "C", "D", "E"} << kFolders << 3;
        QTest::newRow("no tags, no folders") << QStringList() << QList<FolderInfo>() << 0;
    }
    // clang-format on
    void randomReplies()
    {
        QFETCH(QStringList, tags);
        QFETCH(QList<FolderInfo>, folders);
        QFETCH(int, mostTags);
        // A fixed seed makes each run draw the same values, so the test does not fail by chance.
        // The generator is passed by pointer and declared before its user, so it outlives it.
        QRandomGenerator random(20260316);
        RecordingSleeper sleeper;
        QuillmoorAPIUtilDebug debug(sleeper.sleeper(), &random);
        // Enough draws for each tag count and each folder to turn up, which the checks after the
        // loop depend on.
        const Categorizations result = await(debug.simulateResponseAutoGen(QList<QStringList>(400), folders, tags));
        QCOMPARE(result.size(), 400);
        QCOMPARE(*sleeper.waits, QList<qint64>{500});
        QSet<qsizetype> counts;
        QSet<QString> foldersSeen;
        for (const auto &c : result) {
            QVERIFY(c.tags.size() <= mostTags);
            // A set drops duplicates, so equal sizes mean that no tag was given twice to the same
            // note.
            QCOMPARE(QSet<QString>(c.tags.cbegin(), c.tags.cend()).size(), c.tags.size());
            for (const QString &tag : c.tags)
                QVERIFY(tags.contains(tag));
            counts.insert(c.tags.size());
            foldersSeen.insert(c.folder);
            QVERIFY(c.folderConfidence >= 0.0f && c.folderConfidence <= 1.0f);
            QVERIFY(debug.randomNames.contains(c.proposedName));
        }
        // Every count from none to the most is drawn, and every folder.
        QCOMPARE(counts.size(), mostTags + 1);
        // Without folders each entry must fall back to "personal". Otherwise the number of
        // different folders seen must reach the number offered.
        if (folders.isEmpty())
            QCOMPARE(foldersSeen, QSet<QString>{QStringLiteral("personal")});
        else
            QCOMPARE(foldersSeen.size(), folders.size());
    }

    // The stand-in's matcher (what scripts/run serves as the local categorizer)
    // compares words by their stems.
    // clang-format off
    void matcherStems_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("stem");
        // A stem need not be a word; it only has to be the same for related forms, as "famili" is
        // for family and families. The table also holds the near misses: "running" loses its
        // doubled n but "falling" keeps both l's, and "class", "bus" and "thing" keep endings that
        // only look like suffixes. "Birthdays" shows that case is folded.
        const QList<std::pair<const char *, const char *>> table{
            {"garden", "garden"},   {"gardening", "garden"}, {"gardens", "garden"},  {"folder", "folder"},
            {"folders", "folder"},  {"beaches", "beach"},    {"family", "famili"},  {"families", "famili"},
            {"travel", "travel"},   {"travels", "travel"},   {"traveling", "travel"}, {"travelling", "travel"},
            {"cook", "cook"},       {"cooked", "cook"},      {"cooking", "cook"},   {"running", "run"},
            {"movie", "movi"},      {"movies", "movi"},      {"holidays", "holiday"}, {"boxes", "box"},
            {"glasses", "glass"},   {"falling", "fall"},     {"class", "class"},    {"bus", "bus"},
            {"thing", "thing"},     {"Birthdays", "birthday"}};
        // The word doubles as the row's name, so a failure names the word concerned.
        for (const auto &[word, stem] : table)
            QTest::newRow(word) << QString::fromLatin1(word) << QString::fromLatin1(stem);
    }
    // clang-format on
    void matcherStems()
    {
        QFETCH(QString, word);
        QFETCH(QString, stem);
        QCOMPARE(StandInBackend::stem(word), stem);
    }

    void matcherMatchesThroughStems()
    {
        // Puts kFolders into the form of a request body, because the matcher reads the same JSON
        // that a submit sends.
        QJsonArray folders;
        for (const FolderInfo &folder : kFolders)
            folders.append(QJsonObject{{QStringLiteral("name"), folder.folder},
                                       {QStringLiteral("description"), folder.description}});
        auto note = [](const QString &text) {
            return QJsonObject{{QStringLiteral("voicenotes"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
        };
        // The words are inflected differently from the folder texts, so a plain comparison would
        // miss them: "gardening" has to meet Garden, "beaches" the word beach, and "meeting" the
        // word meetings.
        const QJsonObject body{
            {QStringLiteral("notes"),
             QJsonArray{note(QStringLiteral("put this in the gardening folders")),
                        note(QStringLiteral("holiday at the beaches, summers")),
                        note(QStringLiteral("a meeting with the office")),
                        note(QStringLiteral("zuli put this clip somewhere"))}},
            {QStringLiteral("supported_folders"), folders},
            {QStringLiteral("supported_tags"), QJsonArray{QStringLiteral("Summer"), QStringLiteral("Red")}}};
        const QJsonArray answers = StandInBackend::matchCategorizations(body);
        QCOMPARE(answers.size(), 4);
        const QStringList folderNames{QStringLiteral("Garden"), QStringLiteral("Family/Holidays"),
                                      QStringLiteral("Work")};
        // Checks the first three answers, in the order of their notes. A confidence above zero
        // shows that the folder was matched and not merely assigned.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(answers[i].toObject().value(QStringLiteral("folder")).toString(), folderNames[i]);
            QVERIFY(answers[i].toObject().value(QStringLiteral("folder_confidence")).toDouble() > 0.0);
        }
        // "summers" in the note meets the tag Summer through its stem, and the answer uses the
        // tag's own spelling.
        QCOMPARE(answers[1].toObject().value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("Summer")});
        // No word in common: the first folder, with no confidence at all.
        QCOMPARE(answers[3].toObject().value(QStringLiteral("folder_confidence")).toDouble(), 0.0);
        QCOMPARE(answers[3].toObject().value(QStringLiteral("tags")).toArray(), QJsonArray());
    }
};

// The tests need a running event loop for HTTP and timers but no window, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestCategorization)
#include "test_categorization.moc"
