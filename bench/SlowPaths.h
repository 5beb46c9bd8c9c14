#pragma once

// A disk that answers slowly, for the benchmark that links SlowPaths.cpp: the
// C library's stat, lstat, fstatat, statx, open, openat, access, faccessat and
// opendir (taken over by tests/support/fscheck/Interpose.cpp) wait `delay`
// before going on when their path lies under the slow folder, as on a hung
// network mount, on whatever thread calls them. Calls on the GUI thread (the
// thread the process started on) are counted apart; with
// QUILLMOOR_SLOW_PATHS_TRACE=1 every slow call prints its way in to stderr.

#include <QByteArray>
#include <QString>

#include <chrono>

namespace SlowPaths {

// Every path under `folder` (an absolute path, no trailing slash) waits
// `delay`; an empty folder makes none wait.
void setSlowFolder(const QString &folder, std::chrono::milliseconds delay);
void clear();

// Calls that waited, on any thread and on the GUI thread, since the start.
int slowCalls();
int slowGuiThreadCalls();
// Calls waiting at this moment.
int callsInFlight();

} // namespace SlowPaths
