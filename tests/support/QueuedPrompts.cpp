/*
 * Answers an app's questions from a prepared queue, so a test can run without a user. A question
 * is appended to asked and announced with questionAsked, then its answer is taken from the front
 * of answers, so queued answers must be in the order the questions reach that step. Sheets report
 * through callbacks once shown, while the coroutines return the answer to their awaiter. If
 * m_holdNext is set, either kind clears it, counts itself in m_held and waits for released before
 * answering.
 */
#include "QueuedPrompts.h"

#include <QDialog>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace {

// A question shown as a sheet: asked when it is first shown.
class AnsweringSheet final : public QDialog
{
public:
    AnsweringSheet(QWidget *parent, std::function<void(QDialog *)> shown) : QDialog(parent), m_shown(std::move(shown))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(Qt::WindowModal);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        // Emptying m_shown as it is read means that hiding and showing the sheet again does not
        // ask twice.
        if (std::function<void(QDialog *)> shown = std::exchange(m_shown, nullptr))
            shown(this);
    }

private:
    std::function<void(QDialog *)> m_shown;
};

} // namespace

// The dialog is returned unshown, and nothing is recorded or asked until the caller shows it. It
// deletes itself on close, so callers should not keep a bare pointer to it.
QDialog *QueuedPrompts::sheet(QWidget *parent, Request request, std::function<int()> answer,
                              std::function<void()> withdrawn)
{
    // Answered once: from the queue, or as withdrawn when it closes first.
    auto settled = std::make_shared<bool>(false);
    QPointer<QueuedPrompts> self(this);
    // The flag is set before answer() runs, so the finished signal that follows from done() does
    // not report a withdrawal as well. If the queue object is gone, the flag stays false and the
    // rejection does count as withdrawn.
    std::function<int()> answering = [settled, answer, self] {
        if (!self)
            return int(QDialog::Rejected);
        *settled = true;
        return answer();
    };
    auto *dialog = new AnsweringSheet(parent, [self, request, answering](QDialog *shown) {
        if (self)
            self->askedBySheet(shown, request, answering);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [settled, withdrawn] {
        if (!std::exchange(*settled, true) && withdrawn)
            withdrawn();
    });
    return dialog;
}

void QueuedPrompts::askedBySheet(QDialog *sheet, const Request &request, std::function<int()> answer)
{
    asked.append(request);
    emit questionAsked();
    QPointer<QDialog> guard(sheet);
    // A sheet that was closed in the meantime takes nothing from the queue, which leaves the
    // answer for the next question.
    auto give = [guard, answer] {
        if (guard && guard->isVisible())
            guard->done(answer());
    };
    if (!std::exchange(m_holdNext, false)) {
        // The user answers once the sheet is on screen.
        QTimer::singleShot(0, sheet, give);
        return;
    }
    ++m_held;
    // Release and destruction can both end the same hold. The shared flag lets only the first
    // lower m_held, so one held sheet moves it from 1 to 0 and not to -1.
    auto holding = std::make_shared<bool>(true);
    QPointer<QueuedPrompts> self(this);
    auto stopHolding = [self, holding] {
        if (std::exchange(*holding, false) && self)
            --self->m_held;
    };
    connect(this, &QueuedPrompts::released, sheet, [give, stopHolding] {
        stopHolding();
        give();
    }, Qt::SingleShotConnection);
    connect(sheet, &QObject::destroyed, this, stopHolding);
}

AlertAnswer QueuedPrompts::takeAlertAnswer()
{
    // An answer of another type stays queued, unlike in takeBool() and takeURL(). With only true
    // queued, an alert gets button and a later confirmation still gets true.
    if (answers.isEmpty() || !std::holds_alternative<AlertAnswer>(answers.first()))
        return AlertAnswer::button;
    return std::get<AlertAnswer>(answers.takeFirst());
}

QDialog *QueuedPrompts::alertSheet(QWidget *parent, Alert alert, std::function<void(AlertAnswer)> answered)
{
    return sheet(
        parent, Request{std::move(alert)},
        [this, answered] {
            const AlertAnswer answer = takeAlertAnswer();
            if (answered)
                answered(answer);
            // A queued withdrawn rejects the sheet, and answered has already heard of it here, so
            // it is not called a second time on close.
            return answer == AlertAnswer::withdrawn ? int(QDialog::Rejected) : int(QDialog::Accepted);
        },
        [answered] {
            if (answered)
                answered(AlertAnswer::withdrawn);
        });
}

QDialog *QueuedPrompts::confirmationSheet(QWidget *parent, Confirmation confirmation,
                                          std::function<void(bool confirmed)> answered)
{
    return sheet(
        parent, Request{std::move(confirmation)},
        [this, answered] {
            const bool confirmed = takeBool();
            if (answered)
                answered(confirmed);
            return confirmed ? int(QDialog::Accepted) : int(QDialog::Rejected);
        },
        [answered] {
            if (answered)
                answered(false);
        });
}

QDialog *QueuedPrompts::folderSheet(QWidget *parent, FolderRequest request,
                                    std::function<void(std::optional<QUrl>)> answered)
{
    return sheet(
        parent, Request{std::move(request)},
        [this, answered] {
            // An empty result stands for a cancelled choice, whether it was queued or the queue
            // had run out.
            const std::optional<QUrl> folder = takeURL();
            if (answered)
                answered(folder);
            return folder ? int(QDialog::Accepted) : int(QDialog::Rejected);
        },
        [answered] {
            if (answered)
                answered(std::nullopt);
        });
}

// Clearing m_holdNext before suspending limits the hold to this question. The object may be
// destroyed during the wait, hence the check before m_held is touched.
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
    // The front answer is used up even when its type is wrong. With a URL and then true queued,
    // the first call returns false and the second returns true.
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
    // Taken only after the wait, so an answer queued while the question is held still counts.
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

// Takes nothing from answers, so an AlertAnswer queued for it would remain for a later question.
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
