#pragma once

#include <benchmark/benchmark.h>

#include <QFile>
#include <QMap>
#include <QString>

#include <cstdio>

// Wall time per iteration of the benchmarks that ran, so that main() can
// print ours beside its peers as a ratio with its goal. The machine may be
// shared: the load average is printed with the figures.
inline QMap<QString, double> &benchSeconds()
{
    static QMap<QString, double> seconds;
    return seconds;
}

// Call at the end of a benchmark with the wall time its timed part took.
inline void recordBenchSeconds(const benchmark::State &state, const QString &name, double totalSeconds)
{
    if (state.iterations() > 0)
        benchSeconds()[name] = totalSeconds / double(state.iterations());
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).trimmed();
}

// "ours / peer = r" when both ran, with "(goal <= g)" when there is one.
inline void printRatio(const QString &ours, const QString &peer, double goal = 0)
{
    const auto &s = benchSeconds();
    if (!s.contains(ours) || !s.contains(peer) || s[peer] <= 0)
        return;
    if (goal > 0)
        std::printf("%s / %s = %.2f (goal <= %.2f)\n", qPrintable(ours), qPrintable(peer), s[ours] / s[peer], goal);
    else
        std::printf("%s / %s = %.2f\n", qPrintable(ours), qPrintable(peer), s[ours] / s[peer]);
}
