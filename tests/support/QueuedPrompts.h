#pragma once

// The user, for tests: answers every question of UserPrompts from a queue of
// answers given beforehand, in the order asked, and records each question.
// With the queue empty a question is answered as cancelled (no folder, no
// file, not confirmed); alerts take no answer. holdNext() keeps the next
// question open until release(), for tests of what happens meanwhile.

#include "foundation/UserPrompts.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>
#include <variant>

class QueuedPrompts final : public QObject, public UserPrompts
{
    Q_OBJECT
public:
    using Request = std::variant<FolderRequest, SaveFileRequest, Alert, Confirmation>;
    using Answer = std::variant<std::optional<QUrl>, bool>;

    // Every question asked, in order.
    QList<Request> asked;
    // The answers still to give.
    QList<Answer> answers;

    void answerFolder(std::optional<QUrl> folder) { answers.append(Answer{folder}); }
    void answerSaveFile(std::optional<QUrl> file) { answers.append(Answer{file}); }
    void answerConfirm(bool confirmed) { answers.append(Answer{confirmed}); }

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

signals:
    void questionAsked();
    void released();

private:
    QCoro::Task<void> waitIfHeld();
    std::optional<QUrl> takeURL();
    bool takeBool();

    bool m_holdNext = false;
    int m_held = 0;
};
