#pragma once

// The sheets of one window, shown one at a time. Each sheet is declared once
// (SheetSpec): its name, the condition it is shown under, how it is built,
// what its closing writes back and the changes that ask the condition again.
// A sheet whose condition holds while another is shown waits, in the order
// asked, and is never dropped; one whose condition stops holding while it
// waits never shows, and a shown one is closed without its buttons' actions.
// A sheet is a window-modal QDialog opened with open().

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Connects a change to `reevaluate`, for as long as `context` lives.
using SheetTrigger = std::function<void(QObject *context, std::function<void()> reevaluate)>;

// The trigger of `signal` of `sender` (its arguments are not used).
template<typename Sender, typename Signal>
SheetTrigger sheetTrigger(Sender *sender, Signal signal)
{
    QPointer<Sender> guard(sender);
    return [guard, signal](QObject *context, std::function<void()> reevaluate) {
        if (guard)
            QObject::connect(guard.data(), signal, context, [reevaluate = std::move(reevaluate)] { reevaluate(); });
    };
}

struct SheetSpec
{
    // The sheet's name in its window; a name is shown or waits once at most.
    QString slot;
    // Shown while this holds. Without one the sheet holds from request()
    // until it has closed.
    std::function<bool()> holds;
    // Builds the sheet over `parent` when its turn comes; nullptr when there
    // is nothing to show (the turn passes to the next).
    std::function<QDialog *(QWidget *parent)> make;
    // The sheet has closed: by the user (its buttons, Escape, its close
    // button, or its window going away) when `byUser`, otherwise because its
    // condition stopped holding. Writes the condition back; may go on in the
    // same turn with SheetQueue::continueWith.
    std::function<void(bool byUser)> closed;
    // The changes after which `holds` is asked again.
    QList<SheetTrigger> triggers;
};

class SheetQueue : public QObject
{
    Q_OBJECT
public:
    // Sheets go over `host`'s window; the queue lives as long as `host`.
    explicit SheetQueue(QWidget *host);
    ~SheetQueue() override;

    // Declares a sheet shown while its condition holds, replacing an earlier
    // one of that name; the condition is asked at the next evaluate().
    void add(SheetSpec spec);
    // Asks every declared condition, in the order declared: requests what
    // holds and withdraws what no longer does.
    void evaluate();

    // Queues a sheet for one showing unless its name is shown or waiting;
    // its `closed` runs once it has closed, not for a request taken back
    // before it showed.
    void request(SheetSpec spec);
    // A waiting request is dropped; the sheet on show is closed as rejected
    // without its buttons' actions (its `closed` is told: not by the user).
    void withdraw(const QString &slot);
    // From the shown sheet's `closed`: its turn goes on with `next` (a second
    // step of the same question), which is opened over the same window.
    void continueWith(QDialog *next);

    QDialog *current() const { return m_current; }
    QString currentSlot() const { return m_currentSlot; }
    QStringList waiting() const;
    bool isWaiting(const QString &slot) const;
    bool isShownOrWaiting(const QString &slot) const;

signals:
    void sheetShown(const QString &slot, QDialog *sheet);
    void sheetClosed(const QString &slot);

private:
    struct Entry
    {
        SheetSpec spec;
        bool declared = false;       // shown while `holds`; else one request
        QObject *triggers = nullptr; // the context of its trigger connections
    };

    Entry *find(const QString &slot);
    bool holds(const Entry &entry) const;
    void enqueue(const QString &slot);
    void showNext();
    void show(const QString &slot, QDialog *sheet);
    void sheetFinished(QDialog *sheet);
    void forget(const QString &slot);

    QPointer<QWidget> m_host;
    QList<Entry> m_entries;
    QStringList m_waiting;
    QPointer<QDialog> m_current;
    QDialog *m_shownSheet = nullptr; // compared only, never dereferenced
    QString m_currentSlot;
    QPointer<QDialog> m_next; // set by continueWith while a sheet closes
    bool m_withdrawing = false;
    bool m_showing = false;
    bool m_evaluating = false;
    bool m_evaluateAgain = false;
};
