#include "QueuedPrompts.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

QCoro::Task<void> QueuedPrompts::waitIfHeld()
{
    if (!m_holdNext)
        co_return;
    QPointer<QueuedPrompts> self(this);
    m_holdNext = false;
    ++m_held;
    co_await qCoro(this, &QueuedPrompts::released);
    if (self)
        --m_held;
}

std::optional<QUrl> QueuedPrompts::takeURL()
{
    if (answers.isEmpty())
        return std::nullopt;
    const Answer answer = answers.takeFirst();
    const std::optional<QUrl> *url = std::get_if<std::optional<QUrl>>(&answer);
    return url ? *url : std::nullopt;
}

bool QueuedPrompts::takeBool()
{
    if (answers.isEmpty())
        return false;
    const Answer answer = answers.takeFirst();
    const bool *confirmed = std::get_if<bool>(&answer);
    return confirmed && *confirmed;
}

QCoro::Task<std::optional<QUrl>> QueuedPrompts::chooseFolder(FolderRequest request)
{
    asked.append(Request{std::move(request)});
    emit questionAsked();
    QPointer<QueuedPrompts> self(this);
    QCoro::Task<void> waiting = waitIfHeld();
    co_await std::move(waiting);
    if (!self)
        co_return std::nullopt;
    const std::optional<QUrl> url = takeURL();
    co_return url;
}

QCoro::Task<std::optional<QUrl>> QueuedPrompts::chooseSaveFile(SaveFileRequest request)
{
    asked.append(Request{std::move(request)});
    emit questionAsked();
    QPointer<QueuedPrompts> self(this);
    QCoro::Task<void> waiting = waitIfHeld();
    co_await std::move(waiting);
    if (!self)
        co_return std::nullopt;
    const std::optional<QUrl> url = takeURL();
    co_return url;
}

QCoro::Task<void> QueuedPrompts::alert(Alert alert)
{
    asked.append(Request{std::move(alert)});
    emit questionAsked();
    QCoro::Task<void> waiting = waitIfHeld();
    co_await std::move(waiting);
}

QCoro::Task<bool> QueuedPrompts::confirm(Confirmation confirmation)
{
    asked.append(Request{std::move(confirmation)});
    emit questionAsked();
    QPointer<QueuedPrompts> self(this);
    QCoro::Task<void> waiting = waitIfHeld();
    co_await std::move(waiting);
    if (!self)
        co_return false;
    const bool confirmed = takeBool();
    co_return confirmed;
}
