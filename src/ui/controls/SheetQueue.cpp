#include "ui/controls/SheetQueue.h"

SheetQueue::SheetQueue(QWidget *host) : QObject(host), m_host(host) {}

SheetQueue::~SheetQueue()
{
    // A sheet is parented to the window, which may outlive the queue.
    m_shownSheet = nullptr;
    if (m_current) {
        m_current->disconnect(this);
        delete m_current;
    }
}

SheetQueue::Entry *SheetQueue::find(const QString &slot)
{
    for (Entry &entry : m_entries)
        if (entry.spec.slot == slot)
            return &entry;
    return nullptr;
}

bool SheetQueue::holds(const Entry &entry) const
{
    if (!entry.declared)
        return true;
    return entry.spec.holds && entry.spec.holds();
}

void SheetQueue::add(SheetSpec spec)
{
    Entry *entry = find(spec.slot);
    if (!entry) {
        m_entries.append(Entry{});
        entry = &m_entries.last();
    }
    delete entry->triggers;
    entry->triggers = new QObject(this);
    entry->declared = true;
    entry->spec = std::move(spec);
    QPointer<SheetQueue> self(this);
    for (const SheetTrigger &trigger : std::as_const(entry->spec.triggers)) {
        if (trigger)
            trigger(entry->triggers, [self] {
                if (self)
                    self->evaluate();
            });
    }
}

void SheetQueue::evaluate()
{
    // A sheet shown or closed on the way changes conditions again: once more
    // after this pass, never from inside it.
    if (m_evaluating) {
        m_evaluateAgain = true;
        return;
    }
    m_evaluating = true;
    do {
        m_evaluateAgain = false;
        QStringList declared;
        for (const Entry &entry : std::as_const(m_entries))
            if (entry.declared)
                declared.append(entry.spec.slot);
        for (const QString &slot : std::as_const(declared)) {
            const Entry *entry = find(slot);
            if (!entry)
                continue;
            const bool holding = holds(*entry);
            if (holding && !isShownOrWaiting(slot))
                enqueue(slot);
            else if (!holding && isShownOrWaiting(slot))
                withdraw(slot);
        }
    } while (m_evaluateAgain);
    m_evaluating = false;
}

void SheetQueue::request(SheetSpec spec)
{
    const QString slot = spec.slot;
    if (isShownOrWaiting(slot))
        return;
    if (!find(slot))
        m_entries.append(Entry{std::move(spec), false, nullptr});
    enqueue(slot);
}

void SheetQueue::enqueue(const QString &slot)
{
    m_waiting.append(slot);
    showNext();
}

void SheetQueue::withdraw(const QString &slot)
{
    if (m_waiting.removeAll(slot) > 0) {
        forget(slot);
        return;
    }
    // While one closes, the conditions it writes back ask again: once is enough.
    if (m_currentSlot != slot || !m_current || m_withdrawing)
        return;
    m_withdrawing = true;
    m_current->done(QDialog::Rejected);
    m_withdrawing = false;
}

void SheetQueue::continueWith(QDialog *next)
{
    m_next = next;
}

QStringList SheetQueue::waiting() const
{
    return m_waiting;
}

bool SheetQueue::isWaiting(const QString &slot) const
{
    return m_waiting.contains(slot);
}

bool SheetQueue::isShownOrWaiting(const QString &slot) const
{
    return m_currentSlot == slot || m_waiting.contains(slot);
}

void SheetQueue::forget(const QString &slot)
{
    // A request is forgotten once it is over; a declaration stays.
    m_entries.removeIf([&](const Entry &entry) { return !entry.declared && entry.spec.slot == slot; });
}

void SheetQueue::showNext()
{
    // A sheet that cannot show hands over to the next without recursing.
    if (m_showing)
        return;
    m_showing = true;
    while (m_currentSlot.isEmpty() && !m_waiting.isEmpty() && m_host) {
        const QString slot = m_waiting.takeFirst();
        Entry *entry = find(slot);
        if (!entry || !holds(*entry)) {
            forget(slot);
            continue;
        }
        const std::function<QDialog *(QWidget *)> make = entry->spec.make;
        QDialog *sheet = make ? make(m_host->window()) : nullptr;
        if (!sheet) {
            // Nothing to show: over at once, and not by the user.
            m_currentSlot = slot;
            entry = find(slot);
            const std::function<void(bool)> closed = entry ? entry->spec.closed : nullptr;
            if (closed)
                closed(false);
            m_currentSlot.clear();
            forget(slot);
            continue;
        }
        show(slot, sheet);
    }
    m_showing = false;
}

void SheetQueue::show(const QString &slot, QDialog *sheet)
{
    m_current = sheet;
    m_shownSheet = sheet;
    m_currentSlot = slot;
    // Closed however it closes: its buttons, Escape, withdraw(), or its
    // window going away under it.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheetFinished(sheet);
        sheet->deleteLater();
    });
    connect(sheet, &QObject::destroyed, this, [this, sheet] { sheetFinished(sheet); });
    if (!sheet->isVisible()) {
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    }
    emit sheetShown(slot, sheet);
}

void SheetQueue::sheetFinished(QDialog *sheet)
{
    if (m_shownSheet != sheet)
        return;
    const bool byUser = !m_withdrawing;
    // The slot stays on show while its closing writes its condition back, so
    // no other sheet opens in between and a second close finds nothing.
    m_shownSheet = nullptr;
    m_current = nullptr;
    const QString slot = m_currentSlot;
    const Entry *entry = find(slot);
    const std::function<void(bool)> closed = entry ? entry->spec.closed : nullptr;
    m_next = nullptr;
    if (closed)
        closed(byUser);
    QDialog *next = m_next;
    m_next = nullptr;
    if (next) {
        show(slot, next);
        return;
    }
    m_currentSlot.clear();
    forget(slot);
    emit sheetClosed(slot);
    showNext();
    evaluate();
}
