/*
 * Waits for the file a relaunched probe program leaves behind and turns it into a start time and
 * arguments, with a clock reading to compare that time against.
 */
#pragma once

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <ctime>

namespace UpdateTest {

// What the probe program recorded: its start time and its arguments.
struct ProbeRecord
{
    qint64 startedNs = 0;
    QStringList arguments;
};

// Waits (running events) for the probe's file; nothing after `milliseconds`.
inline std::optional<ProbeRecord> waitForProbe(const QString &path, int milliseconds = 10'000)
{
    QDeadlineTimer deadline(milliseconds);
    // The probe renames its finished file into place, so a file that exists is complete and can be
    // read at once.
    while (!QFile::exists(path)) {
        if (deadline.hasExpired())
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    QStringList lines = QString::fromUtf8(TestSupport::readFile(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;
    ProbeRecord record;
    record.startedNs = lines.takeFirst().toLongLong();
    record.arguments = lines;
    return record;
}

// Reads the same clock as the probe, so the result can be compared directly with
// ProbeRecord::startedNs.
inline qint64 realtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

} // namespace UpdateTest
