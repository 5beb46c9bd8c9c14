#pragma once

#include <QDir>
#include <QString>

// The folder benchmarks keep their generated inputs in: QUILLMOOR_BENCH_SCRATCH
// (set by scripts/bench), else a folder under the temporary folder.
inline QString benchScratch()
{
    QString dir = qEnvironmentVariable("QUILLMOOR_BENCH_SCRATCH");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/quillmoor-bench");
    QDir().mkpath(dir);
    return dir;
}
