#include "shell/ModalQueue.h"

void ModalQueue::request(Slot slot)
{
    if (isShownOrWaiting(slot))
        return;
    m_waiting.append(slot);
    showNext();
}

void ModalQueue::withdraw(Slot slot)
{
    if (m_waiting.removeAll(slot) > 0)
        return;
    if (m_current == slot)
        emit dismissRequested(slot);
}

void ModalQueue::finished(Slot slot)
{
    if (m_current != slot)
        return;
    m_current.reset();
    showNext();
}

void ModalQueue::showNext()
{
    // A presentation that finishes at once (a view that cannot show) must
    // not recurse into the next one from inside the signal.
    if (m_presenting)
        return;
    m_presenting = true;
    while (!m_current && !m_waiting.isEmpty()) {
        const Slot next = m_waiting.takeFirst();
        m_current = next;
        emit presentRequested(next);
    }
    m_presenting = false;
}
