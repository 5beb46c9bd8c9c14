#pragma once

// What the intake refused, said to the user: the main window shows the
// message in an alert while it holds one (its sheet presenter clears it as the
// alert closes). Each refused batch also writes one log line, never one per
// path. Usable from any thread; the message lives on the GUI thread.

#include <QObject>
#include <QString>

#include <optional>

class IntakeNotice : public QObject
{
    Q_OBJECT
public:
    // The most paths one hand-over (a second start, a drop, a folder scan)
    // passes to the queue.
    static constexpr int kHandOverLimit = 10000;

    static IntakeNotice &shared();
    using QObject::QObject;

    std::optional<QString> message() const { return m_message; }
    void setMessage(const std::optional<QString> &message);

    // `refused` items of one batch past `limit` were not taken.
    void refuseOverLimit(qsizetype refused, qsizetype limit);
    // `count` entries of `folder` whose names are not valid UTF-8 (they have
    // no path the application could hold) were not taken.
    void refuseUndecodable(const QString &folder, qsizetype count);

signals:
    void messageChanged();

private:
    void add(const QString &logLine, const QString &text);

    std::optional<QString> m_message;
};
