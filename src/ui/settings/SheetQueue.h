#pragma once

// Sheets over one window, one at a time. A sheet is a window-modal QDialog
// opened with open(); a sheet asked for while another shows waits until that
// one has closed, and none is dropped. Each request has a name, so its owner
// can take it back (a flag cleared elsewhere) and a name is never queued twice.

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class SheetQueue : public QObject
{
    Q_OBJECT
public:
    // Builds the sheet when its turn comes, parented to the given window.
    using Maker = std::function<QDialog *(QWidget *window)>;

    // Sheets go over `host`'s window.
    explicit SheetQueue(QWidget *host);
    ~SheetQueue() override;

    // Queues the sheet `name` unless it is already on show or waiting.
    // `onClosed` runs once the sheet has closed, however it closed; not for
    // a request taken back before it showed.
    void request(const QString &name, Maker make, std::function<void()> onClosed = {});
    // A waiting request is dropped; the sheet on show is closed as rejected
    // without its buttons' actions.
    void withdraw(const QString &name);

    QDialog *current() const { return m_current; }
    QString currentName() const { return m_currentName; }
    bool isWaiting(const QString &name) const;

signals:
    void sheetShown(const QString &name, QDialog *sheet);
    void sheetClosed(const QString &name);

private:
    struct Request
    {
        QString name;
        Maker make;
        std::function<void()> onClosed;
    };

    void showNext();
    void scheduleNext();

    QPointer<QWidget> m_host;
    QList<Request> m_waiting;
    QPointer<QDialog> m_current;
    QDialog *m_shownSheet = nullptr; // compared only, never dereferenced
    QString m_currentName;
    bool m_nextScheduled = false;
};
