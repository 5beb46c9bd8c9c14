#pragma once

#include "backend/Cancellation.h"

#include <QString>
#include <QtGlobal>

#include <variant>

// What the queue manager is doing right now, said once. Each state holds
// what it owns: a ticket that names the run of work that entered it (the
// batch, the submission, the copy), and, while the agent is asked, the
// cancellation of that request. A task keeps its ticket and asks owns()
// after every wait; work whose ticket is no longer current stops there and
// changes nothing.
//
// Every change of state goes through move(), the one place that knows
// which moves each state allows.
class QueueWork
{
public:
    // Nothing runs: a start, a submission or an apply may begin.
    struct Resting
    {};
    // A start has passed its checks and its folder checks run; another start is refused.
    struct Starting
    {
        quint64 ticket = 0;
    };
    // The batch takes its clips one by one, up to its preview.
    struct RunningBatch
    {
        quint64 ticket = 0;
    };
    // The preview is copied without the agent (a submission that needs no
    // agent, or a direct apply).
    struct CopyingPreview
    {
        quint64 ticket = 0;
    };
    // A submission waits for the agent's categorization.
    struct AskingAgent
    {
        quint64 ticket = 0;
        CancellationToken cancellation;
    };
    // The reviewed operations are copied.
    struct ApplyingReview
    {
        quint64 ticket = 0;
    };
    using State = std::variant<Resting, Starting, RunningBatch, CopyingPreview, AskingAgent, ApplyingReview>;

    // In the order of State's alternatives.
    enum class Kind { resting, starting, runningBatch, copyingPreview, askingAgent, applyingReview };

    enum class Move {
        // Resting -> Starting.
        start,
        // Starting -> RunningBatch: the folder checks passed.
        runBatch,
        // Resting -> CopyingPreview.
        copyPreview,
        // Resting -> AskingAgent, with a fresh cancellation.
        askAgent,
        // Resting -> ApplyingReview.
        applyReview,
        // The work of the given ticket ended (a refused start included):
        // its state -> Resting. Work that is no longer current changes nothing.
        finish,
        // The user stopped waiting, or the flow was dismissed:
        // AskingAgent -> Resting, its request cancelled.
        stopAgent,
        // The preview or review state was reset: a batch or a request to the
        // agent is no longer wanted -> Resting (the request cancelled). A
        // start's folder checks and the copies run on to their end.
        reset,
    };

    // Makes `move` when the current state allows it and tells whether it
    // did; a refused move changes nothing. `ticket` is read by finish only.
    bool move(Move move, quint64 ticket = 0);

    Kind kind() const { return Kind(m_state.index()); }
    const State &state() const { return m_state; }
    template<typename S>
    bool is() const
    {
        return std::holds_alternative<S>(m_state);
    }
    // The ticket of the current state (0 while resting): read it right after
    // a move to hand it to the work that the move began.
    quint64 ticket() const;
    // True while the work of `ticket` is the current state.
    bool owns(quint64 ticket) const { return ticket != 0 && this->ticket() == ticket; }

    // "resting", "start pending", "running batch", "copying preview",
    // "asking agent" or "applying review".
    QString description() const;

private:
    State m_state;
    // Tickets are never reused, so a stale run can never be taken for a new one.
    quint64 m_lastTicket = 0;
};
