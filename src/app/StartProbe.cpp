/*
 * Installs an application-wide event filter that waits for the first paint in a visible window,
 * reports its time once through a file descriptor, and then removes itself.
 */
#include "StartProbe.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

class FirstPaintProbe final : public QObject
{
public:
    FirstPaintProbe(int fd, QObject *parent) : QObject(parent), m_fd(fd) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees events of all kinds of objects, so the widget test must precede the
        // cast. m_seen keeps later paints from queuing a second report, and returning false lets
        // each event through.
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        const auto *widget = static_cast<QWidget *>(watched);
        if (!widget->window()->isVisible())
            return false;
        m_seen = true;
        // Report once this paint, and the flush that follows it, are done.
        QTimer::singleShot(0, this, [this] { report(); });
        return false;
    }

private:
    void report()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        char line[64];
        // Seconds are scaled to nanoseconds, so 12 s and 345 ns is written as "first-paint
        // 12000000345".
        const int length = std::snprintf(line, sizeof line, "first-paint %lld\n",
                                         static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
        const char *at = line;
        // A write may take only part of the line, so the loop advances by what was accepted. An
        // interrupted call is retried; other errors end the attempt.
        for (int left = length; left > 0;) {
            const ssize_t written = ::write(m_fd, at, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            at += written;
            left -= int(written);
        }
        ::close(m_fd);
        qApp->removeEventFilter(this);
        deleteLater();
    }

    int m_fd;
    bool m_seen = false;
};

} // namespace

void installStartProbe(QApplication &app)
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("QUILLMOOR_START_PROBE_FD", &ok);
    // An unset or non-numeric variable leaves ok false. Descriptors 0 to 2 are refused because the
    // probe closes its descriptor, which would take away a standard stream.
    if (!ok || fd <= 2)
        return;
    app.installEventFilter(new FirstPaintProbe(fd, &app));
}
