#pragma once

// The main window shows one sheet or alert at a time. A request made while
// another is shown waits, in the order of the requests, and is never dropped;
// a request whose condition turns false while it waits is withdrawn, and a
// shown one whose condition turns false is closed.

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class ModalQueue : public QObject
{
    Q_OBJECT
public:
    // The main window's presentations, in the order they are attached.
    enum class Slot {
        installLocation,
        migrationReset,
        storeReadOnly,
        damagedSettings,
        sortedFolderPrompt,
        queueReview,
        help,
        login,
        onboarding,
        reviewSheet,
        upgradePrompt,
        packageManagedNotice,
        noSubfolders,
        notWritable,
        startProcessingError,
        preparationError,
        intakeRefused,
    };
    Q_ENUM(Slot)

    using QObject::QObject;

    // Shows `slot` now when nothing is shown, else queues it. A slot already
    // shown or waiting is not queued twice.
    void request(Slot slot);
    // The slot's condition turned false: a waiting request leaves the queue;
    // a shown one is asked to close (dismissRequested).
    void withdraw(Slot slot);
    // The shown slot has closed: the next waiting one is shown.
    void finished(Slot slot);

    std::optional<Slot> current() const { return m_current; }
    QList<Slot> waiting() const { return m_waiting; }
    bool isShownOrWaiting(Slot slot) const { return m_current == slot || m_waiting.contains(slot); }

signals:
    // Put `slot` on screen; call finished(slot) once it has closed.
    void presentRequested(ModalQueue::Slot slot);
    // Take `slot` off the screen (its condition no longer holds).
    void dismissRequested(ModalQueue::Slot slot);

private:
    void showNext();

    std::optional<Slot> m_current;
    QList<Slot> m_waiting;
    bool m_presenting = false;
};
