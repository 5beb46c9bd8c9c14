/*
 * Runs named requests in the order they came and keeps at most one dialog open. request() queues
 * and, if nothing shows, schedules showNext() through a zero timer; that makes and opens the
 * dialog and ties its end to one handler, which frees the place, tells the requester and schedules
 * the next.
 */
#include "ui/settings/SheetQueue.h"

#include <QTimer>

SheetQueue::SheetQueue(QWidget *host)
    : QObject(host)
    , m_host(host)
{
}

SheetQueue::~SheetQueue()
{
    // A sheet is parented to the window, which may outlive the view that asked.
    m_shownSheet = nullptr;
    if (m_current) {
        // Disconnected first, so deleting the sheet does not call back into a queue being
        // destroyed; onClosed is not run.
        m_current->disconnect(this);
        delete m_current;
    }
}

void SheetQueue::request(const QString &name, Maker make, std::function<void()> onClosed)
{
    if (m_currentName == name && m_current)
        return;
    if (isWaiting(name))
        return;
    m_waiting.append({name, std::move(make), std::move(onClosed)});
    if (!m_current)
        scheduleNext();
}

void SheetQueue::withdraw(const QString &name)
{
    m_waiting.removeIf([&](const Request &r) { return r.name == name; });
    if (m_current && m_currentName == name)
        m_current->done(QDialog::Rejected);
}

bool SheetQueue::isWaiting(const QString &name) const
{
    for (const Request &r : m_waiting)
        if (r.name == name)
            return true;
    return false;
}

void SheetQueue::scheduleNext()
{
    // After the closing sheet's own handlers, so two sheets never overlap.
    if (m_nextScheduled)
        return;
    m_nextScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_nextScheduled = false;
        showNext();
    });
}

void SheetQueue::showNext()
{
    if (m_current || m_waiting.isEmpty() || !m_host)
        return;
    Request next = m_waiting.takeFirst();
    QDialog *sheet = next.make ? next.make(m_host->window()) : nullptr;
    // A maker without a sheet counts as closed at once, so the requester can clear its flag and
    // the queue moves on.
    if (!sheet) {
        if (next.onClosed)
            next.onClosed();
        scheduleNext();
        return;
    }
    m_current = sheet;
    m_currentName = next.name;
    sheet->setWindowModality(Qt::WindowModal);
    // Closed however it closes: its buttons, Escape, withdraw(), or its window
    // going away under it.
    auto closed = [this, sheet, name = next.name, onClosed = next.onClosed] {
        // Both finished and destroyed lead here. The first clears m_shownSheet, so the second no
        // longer matches and onClosed runs once.
        if (m_shownSheet != sheet)
            return;
        m_shownSheet = nullptr;
        m_current = nullptr;
        m_currentName.clear();
        if (onClosed)
            onClosed();
        emit sheetClosed(name);
        scheduleNext();
    };
    m_shownSheet = sheet;
    connect(sheet, &QDialog::finished, this, [sheet, closed](int) {
        closed();
        sheet->deleteLater();
    });
    connect(sheet, &QObject::destroyed, this, closed);
    sheet->open();
    emit sheetShown(next.name, sheet);
}
