/*
 * Switches the queue between resting and one kind of work at a time. Each state entered from
 * move() other than resting gets a ticket one higher than the last, starting at 1. The caller
 * reads ticket() after its move and passes it back with finish, which is refused once another
 * state has taken over.
 */
#include "queue/QueueWork.h"

#include <type_traits>

bool QueueWork::move(Move move, quint64 ticket)
{
    const Kind from = kind();
    switch (move) {
    case Move::start:
        if (from != Kind::resting)
            return false;
        m_state = Starting{++m_lastTicket};
        return true;
    case Move::runBatch:
        if (from != Kind::starting)
            return false;
        // The batch gets a ticket of its own, so the start's ticket ends here: when start gave 1
        // and runBatch gives 2, finish with 1 is refused.
        m_state = RunningBatch{++m_lastTicket};
        return true;
    case Move::copyPreview:
        if (from != Kind::resting)
            return false;
        m_state = CopyingPreview{++m_lastTicket};
        return true;
    case Move::askAgent:
        if (from != Kind::resting)
            return false;
        m_state = AskingAgent{++m_lastTicket, CancellationToken()};
        return true;
    case Move::applyReview:
        if (from != Kind::resting)
            return false;
        m_state = ApplyingReview{++m_lastTicket};
        return true;
    case Move::finish:
        if (!owns(ticket))
            return false;
        m_state = Resting{};
        return true;
    case Move::stopAgent:
    case Move::reset:
        if (from == Kind::askingAgent) {
            // The request is left unacknowledged; its late answer is dropped.
            std::get<AskingAgent>(m_state).cancellation.cancel();
            // Must follow the cancel: the assignment destroys the AskingAgent state together with
            // its token.
            m_state = Resting{};
            return true;
        }
        if (move == Move::reset && from == Kind::runningBatch) {
            m_state = Resting{};
            return true;
        }
        return false;
    }
    return false;
}

quint64 QueueWork::ticket() const
{
    return std::visit(
        [](const auto &state) -> quint64 {
            // Resting has no ticket member, so this branch has to be chosen at compile time; a
            // plain if would not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(state)>, Resting>)
                return 0;
            else
                return state.ticket;
        },
        m_state);
}

QString QueueWork::description() const
{
    switch (kind()) {
    case Kind::resting:
        return QStringLiteral("resting");
    case Kind::starting:
        return QStringLiteral("start pending");
    case Kind::runningBatch:
        return QStringLiteral("running batch");
    case Kind::copyingPreview:
        return QStringLiteral("copying preview");
    case Kind::askingAgent:
        return QStringLiteral("asking agent");
    case Kind::applyingReview:
        return QStringLiteral("applying review");
    }
    return QString();
}
