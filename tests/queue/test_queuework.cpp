// The queue's work state: every move from every state, allowed and refused,
// and what the states own (tickets, the agent's cancellation).

#include "queue/QueueWork.h"

#include <QTest>

#include <optional>

// Drives one QueueWork object through its moves and checks, after each step, the kind, the ticket
// and, for the agent, the cancellation token. The table test brings a fresh object to the row's
// starting state through reach, tries one move and compares the outcome with the row. The other
// two tests run longer sequences on a single object, where a ticket or token kept from an earlier
// run is held against the present state. The declarations here let QtTest carry the enum values
// and the optional result through its data columns.
Q_DECLARE_METATYPE(QueueWork::Kind)
Q_DECLARE_METATYPE(QueueWork::Move)
Q_DECLARE_METATYPE(std::optional<QueueWork::Kind>)

namespace {

using Kind = QueueWork::Kind;
using Move = QueueWork::Move;

// The work in state `kind`, reached from rest by the moves the queue makes.
QueueWork reach(Kind kind)
{
    QueueWork work;
    // qFatal ends the whole test program. QVERIFY does not fit here, since on failure it returns
    // without a value and reach has to return a QueueWork.
    const auto step = [&work](Move move) {
        if (!work.move(move))
            qFatal("cannot reach the state under test");
    };
    switch (kind) {
    case Kind::resting:
        break;
    case Kind::starting:
        step(Move::start);
        break;
    // A batch cannot begin from rest, so this state takes two moves, and the ticket the caller
    // then reads is the one from runBatch, not from start.
    case Kind::runningBatch:
        step(Move::start);
        step(Move::runBatch);
        break;
    case Kind::copyingPreview:
        step(Move::copyPreview);
        break;
    case Kind::askingAgent:
        step(Move::askAgent);
        break;
    case Kind::applyingReview:
        step(Move::applyReview);
        break;
    }
    // An accepted move may still lead to another state than the case label says. Without this
    // check the rows would test the wrong starting state.
    if (work.kind() != kind)
        qFatal("reached the wrong state");
    return work;
}

// Gives the table rows readable names, so a failure reads like "starting, finish".
const char *nameOf(Kind kind)
{
    switch (kind) {
    case Kind::resting:
        return "resting";
    case Kind::starting:
        return "starting";
    case Kind::runningBatch:
        return "runningBatch";
    case Kind::copyingPreview:
        return "copyingPreview";
    case Kind::askingAgent:
        return "askingAgent";
    case Kind::applyingReview:
        return "applyingReview";
    }
    // Reached only by a value that matches no enumerator. With no default label, compilers can
    // warn when a new one lacks its case.
    return "?";
}

const char *nameOf(Move move)
{
    switch (move) {
    case Move::start:
        return "start";
    case Move::runBatch:
        return "runBatch";
    case Move::copyPreview:
        return "copyPreview";
    case Move::askAgent:
        return "askAgent";
    case Move::applyReview:
        return "applyReview";
    case Move::finish:
        return "finish";
    case Move::stopAgent:
        return "stopAgent";
    case Move::reset:
        return "reset";
    }
    return "?";
}

} // namespace

class TestQueueWork : public QObject
{
    Q_OBJECT

private slots:
    // Every state against every move: where the move leads, or nothing when
    // it is refused. finish carries the current state's own ticket.
    void everyMoveFromEveryState_data()
    {
        QTest::addColumn<Kind>("from");
        QTest::addColumn<Move>("move");
        QTest::addColumn<std::optional<Kind>>("to");
        // An empty optional stands for a refused move, which keeps it apart from a move that leads
        // to resting.
        const std::optional<Kind> refused;
        // clang-format off
        const struct Row { Kind from; Move move; std::optional<Kind> to; } rows[] = {
            {Kind::resting, Move::start, Kind::starting},
            {Kind::resting, Move::runBatch, refused},
            {Kind::resting, Move::copyPreview, Kind::copyingPreview},
            {Kind::resting, Move::askAgent, Kind::askingAgent},
            {Kind::resting, Move::applyReview, Kind::applyingReview},
            {Kind::resting, Move::finish, refused},
            {Kind::resting, Move::stopAgent, refused},
            {Kind::resting, Move::reset, refused},

            {Kind::starting, Move::start, refused},
            {Kind::starting, Move::runBatch, Kind::runningBatch},
            {Kind::starting, Move::copyPreview, refused},
            {Kind::starting, Move::askAgent, refused},
            {Kind::starting, Move::applyReview, refused},
            {Kind::starting, Move::finish, Kind::resting},
            {Kind::starting, Move::stopAgent, refused},
            {Kind::starting, Move::reset, refused},

            {Kind::runningBatch, Move::start, refused},
            {Kind::runningBatch, Move::runBatch, refused},
            {Kind::runningBatch, Move::copyPreview, refused},
            {Kind::runningBatch, Move::askAgent, refused},
            {Kind::runningBatch, Move::applyReview, refused},
            {Kind::runningBatch, Move::finish, Kind::resting},
            {Kind::runningBatch, Move::stopAgent, refused},
            {Kind::runningBatch, Move::reset, Kind::resting},

            {Kind::copyingPreview, Move::start, refused},
            {Kind::copyingPreview, Move::runBatch, refused},
            {Kind::copyingPreview, Move::copyPreview, refused},
            {Kind::copyingPreview, Move::askAgent, refused},
            {Kind::copyingPreview, Move::applyReview, refused},
            {Kind::copyingPreview, Move::finish, Kind::resting},
            {Kind::copyingPreview, Move::stopAgent, refused},
            {Kind::copyingPreview, Move::reset, refused},

            {Kind::askingAgent, Move::start, refused},
            {Kind::askingAgent, Move::runBatch, refused},
            {Kind::askingAgent, Move::copyPreview, refused},
            {Kind::askingAgent, Move::askAgent, refused},
            {Kind::askingAgent, Move::applyReview, refused},
            {Kind::askingAgent, Move::finish, Kind::resting},
            {Kind::askingAgent, Move::stopAgent, Kind::resting},
            {Kind::askingAgent, Move::reset, Kind::resting},

            {Kind::applyingReview, Move::start, refused},
            {Kind::applyingReview, Move::runBatch, refused},
            {Kind::applyingReview, Move::copyPreview, refused},
            {Kind::applyingReview, Move::askAgent, refused},
            {Kind::applyingReview, Move::applyReview, refused},
            {Kind::applyingReview, Move::finish, Kind::resting},
            {Kind::applyingReview, Move::stopAgent, refused},
            {Kind::applyingReview, Move::reset, refused},
        };
        // clang-format on
        for (const Row &row : rows)
            QTest::addRow("%s, %s", nameOf(row.from), nameOf(row.move)) << row.from << row.move << row.to;
    }

    void everyMoveFromEveryState()
    {
        // The names and types fetched here must match the columns added in the _data function, or
        // the fetch fails at run time.
        QFETCH(Kind, from);
        QFETCH(Move, move);
        QFETCH(std::optional<Kind>, to);
        QueueWork work = reach(from);
        // Read before the move, because an accepted move replaces the ticket or clears it to 0.
        const quint64 before = work.ticket();

        const bool moved = work.move(move, before);

        QCOMPARE(moved, to.has_value());
        // A refused move must leave the kind as it was. For resting with runBatch, `to` is empty,
        // so value_or gives resting; for starting with runBatch it gives runningBatch.
        QCOMPARE(work.kind(), to.value_or(from));
        if (!moved) {
            QCOMPARE(work.ticket(), before);
        } else if (*to == Kind::resting) {
            QCOMPARE(work.ticket(), quint64(0));
            // No row leads from rest to rest, so `before` is the ticket of the work that has just
            // ended.
            QVERIFY(!work.owns(before));
        } else {
            // Work that begins gets a ticket of its own.
            QVERIFY(work.ticket() != 0);
            // This also covers starting to runningBatch: the batch does not inherit the ticket of
            // the start that led to it.
            QVERIFY(work.ticket() != before);
            QVERIFY(work.owns(work.ticket()));
        }
    }

    // A run that outlived its state (the agent's request stopped, a batch
    // reset, then the next run begun) no longer owns its ticket, and its
    // late finish leaves the running work alone.
    void staleWorkChangesNothing()
    {
        QueueWork work;
        QVERIFY(work.move(Move::askAgent));
        const quint64 stopped = work.ticket();
        QVERIFY(work.move(Move::stopAgent));
        QVERIFY(work.move(Move::askAgent));
        // The kind is askingAgent again, as it was when the old ticket was issued, so only the
        // ticket can tell the two requests apart.
        QVERIFY(!work.owns(stopped));
        QVERIFY(!work.move(Move::finish, stopped));
        QCOMPARE(work.kind(), Kind::askingAgent);
        // The live ticket does finish the work, and the return to rest is needed because start is
        // refused from any other state.
        QVERIFY(work.move(Move::finish, work.ticket()));

        QVERIFY(work.move(Move::start));
        QVERIFY(work.move(Move::runBatch));
        // Taken after runBatch, since the ticket from start has already been replaced by then.
        const quint64 resetBatch = work.ticket();
        QVERIFY(work.move(Move::reset));
        QVERIFY(work.move(Move::start));
        QVERIFY(work.move(Move::runBatch));
        QVERIFY(!work.owns(resetBatch));
        QVERIFY(!work.move(Move::finish, resetBatch));
        QCOMPARE(work.kind(), Kind::runningBatch);
        // 0 is the ticket of work that has come to rest, so it must not be able to end a running
        // batch.
        QVERIFY(!work.move(Move::finish, 0));
    }

    // Leaving the agent's state, however it is left, cancels its request
    // only when the request was given up.
    void theAgentsRequestIsCancelledWhenGivenUp_data()
    {
        QTest::addColumn<Move>("leaving");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("stopAgent") << Move::stopAgent << true;
        QTest::newRow("reset") << Move::reset << true;
        // A finished request has run to its end, so its token stays uncancelled.
        QTest::newRow("finish") << Move::finish << false;
    }

    void theAgentsRequestIsCancelledWhenGivenUp()
    {
        QFETCH(Move, leaving);
        QFETCH(bool, cancelled);
        QueueWork work;
        QVERIFY(work.move(Move::askAgent));
        // The token is copied out because the move below replaces the state that holds it. The
        // test relies on the copy still seeing a cancellation made through the state. std::get
        // throws if the state is not AskingAgent, hence the checked askAgent before it.
        const CancellationToken request = std::get<QueueWork::AskingAgent>(work.state()).cancellation;
        QVERIFY(!request.isCancelled());

        // finish needs the current ticket; the same call serves the stopAgent and reset rows.
        QVERIFY(work.move(leaving, work.ticket()));

        QCOMPARE(request.isCancelled(), cancelled);
        // The next request has a cancellation of its own.
        QVERIFY(work.move(Move::askAgent));
        // In the stopAgent and reset rows this shows that the earlier cancellation does not carry
        // over to the new request.
        QVERIFY(!std::get<QueueWork::AskingAgent>(work.state()).cancellation.isCancelled());
    }
};

// Supplies a main with a QCoreApplication, so the test needs no display. The moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestQueueWork)
#include "test_queuework.moc"
