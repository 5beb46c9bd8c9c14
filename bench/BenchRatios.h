#pragma once

#include <benchmark/benchmark.h>

#include <QFile>
#include <QMap>
#include <QString>

#include <cstdio>
#include <vector>

// Wall time per iteration of the benchmarks that ran (over all their
// repetitions), so that main() can print ours beside its peers as a ratio
// with its goal. The machine may be shared: the load average is printed with
// the figures, and repetitions run interleaved at random (see
// withInterleaving) so that a change of load falls on every side alike.
struct BenchTotal
{
    double seconds = 0;
    qint64 iterations = 0;
};

inline QMap<QString, BenchTotal> &benchTotals()
{
    static QMap<QString, BenchTotal> totals;
    return totals;
}

// Call at the end of a benchmark with the wall time its timed part took.
inline void recordBenchSeconds(const benchmark::State &state, const QString &name, double totalSeconds)
{
    BenchTotal &total = benchTotals()[name];
    total.seconds += totalSeconds;
    total.iterations += qint64(state.iterations());
}

// The arguments with random interleaving of repetitions turned on, unless
// the caller chose.
inline std::vector<char *> withInterleaving(int argc, char **argv)
{
    static char flag[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> args(argv, argv + argc);
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen = chosen || QByteArray(argv[i]).startsWith("--benchmark_enable_random_interleaving");
    if (!chosen)
        args.push_back(flag);
    args.push_back(nullptr);
    return args;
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
    const auto &t = benchTotals();
    if (!t.contains(ours) || !t.contains(peer) || t[ours].iterations == 0 || t[peer].iterations == 0)
        return;
    const double ratio =
        (t[ours].seconds / double(t[ours].iterations)) / (t[peer].seconds / double(t[peer].iterations));
    if (goal > 0)
        std::printf("%s / %s = %.2f (goal <= %.2f)\n", qPrintable(ours), qPrintable(peer), ratio, goal);
    else
        std::printf("%s / %s = %.2f\n", qPrintable(ours), qPrintable(peer), ratio);
}
