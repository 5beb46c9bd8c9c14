#pragma once

// The user, for tests: answers every question of UserPrompts from a queue of
// answers given beforehand, in the order asked, and records each question.
// With the queue empty a question is answered as cancelled (no folder, no
// file, not confirmed); alerts take no answer, except an alert shown as a
// sheet, which takes an AlertAnswer when one is next (its button otherwise).
// A sheet is asked when it is shown and answered on the next turn of the
// event loop. holdNext() keeps the next question open until release(), for
// tests of what happens meanwhile.

#include "foundation/UserPrompts.h"

#include <QList>
#include <QObject>
#include <QUrl>

class QDialog;
class QWidget;

#include <functional>
#include <optional>
#include <variant>

class QueuedPrompts final : public QObject, public UserPrompts
{
    Q_OBJECT
public:
    using Request = std::variant<FolderRequest, SaveFileRequest, Alert, Confirmation>;
    using Answer = std::variant<std::optional<QUrl>, bool, AlertAnswer>;

    // Every question asked, in order.
    QList<Request> asked;
    // The answers still to give.
    QList<Answer> answers;

    void answerFolder(std::optional<QUrl> folder) { answers.append(Answer{folder}); }
    void answerSaveFile(std::optional<QUrl> file) { answers.append(Answer{file}); }
    void answerConfirm(bool confirmed) { answers.append(Answer{confirmed}); }
    void answerAlert(AlertAnswer answer) { answers.append(Answer{answer}); }

    void holdNext() { m_holdNext = true; }
    // Answers the held question (with the answer queued by then).
    void release() { emit released(); }
    bool isHolding() const { return m_held > 0; }

    // The questions of one kind, in order.
    template<typename T>
    QList<T> askedOf() const
    {
        QList<T> out;
        for (const Request &request : asked)
            if (const T *one = std::get_if<T>(&request))
                out.append(*one);
        return out;
    }

    QCoro::Task<std::optional<QUrl>> chooseFolder(FolderRequest request) override;
    QCoro::Task<std::optional<QUrl>> chooseSaveFile(SaveFileRequest request) override;
    QCoro::Task<void> alert(Alert alert) override;
    QCoro::Task<bool> confirm(Confirmation confirmation) override;

    QDialog *alertSheet(QWidget *parent, Alert alert, std::function<void(AlertAnswer)> answered) override;
    QDialog *confirmationSheet(QWidget *parent, Confirmation confirmation,
                               std::function<void(bool confirmed)> answered) override;
    QDialog *folderSheet(QWidget *parent, FolderRequest request,
                         std::function<void(std::optional<QUrl>)> answered) override;

signals:
    void questionAsked();
    void released();

private:
    QCoro::Task<void> waitIfHeld();
    std::optional<QUrl> takeURL();
    bool takeBool();
    AlertAnswer takeAlertAnswer();
    // A sheet asking `request`: `answer` takes its answer, hands it to the
    // asker and returns the dialog's result; `withdrawn` answers a sheet
    // closed before that.
    QDialog *sheet(QWidget *parent, Request request, std::function<int()> answer, std::function<void()> withdrawn);
    // The sheet has been shown: the question is asked.
    void askedBySheet(QDialog *sheet, const Request &request, std::function<int()> answer);

    bool m_holdNext = false;
    int m_held = 0;
};
