/*
 * Holds up file calls whose path lies under one folder. A caller names the folder and delay
 * through setSlowFolder; quillmoor_file_call then runs on the calling thread, makes the path
 * absolute, compares it with the folder and sleeps when it matches. The folder is shared under a
 * mutex, while the switch, delay and counters are atomics, so threads can wait side by side.
 */
#include "SlowPaths.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

const pthread_t g_mainThread = pthread_self();

// The folder as bytes, swapped whole under the lock; the calls read a copy.
std::mutex g_mutex;
QByteArray g_folder;
std::atomic<long long> g_delayMs{0};
std::atomic<bool> g_active{false};
std::atomic<int> g_slowCalls{0};
std::atomic<int> g_slowGuiCalls{0};
std::atomic<int> g_inFlight{0};
const bool g_trace = [] {
    const char *value = std::getenv("QUILLMOOR_SLOW_PATHS_TRACE");
    return value && std::strcmp(value, "1") == 0;
}();
// Set while this thread is inside the hook, so a file call made by the hook's own work, such as
// the trace, returns at once instead of recursing.
thread_local bool t_inside = false;

// Compares text alone, without resolving links or "..". With folder "/a/b", "/a/b" and "/a/b/c"
// match but "/a/bc" does not, because the character after the prefix must end the name.
bool under(const char *path, const QByteArray &folder)
{
    const size_t length = size_t(folder.size());
    return std::strncmp(path, folder.constData(), length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// The absolute form of a path given relative to `dirfd` (the current
// folder for AT_FDCWD); empty when it cannot be told.
bool absolute(int dirfd, const char *path, char *out, size_t size)
{
    if (path[0] == '/') {
        std::snprintf(out, size, "%s", path);
        return true;
    }
    char base[4096];
    if (dirfd == AT_FDCWD) {
        if (!::getcwd(base, sizeof base))
            return false;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = ::readlink(link, base, sizeof base - 1);
        if (n <= 0)
            return false;
        base[n] = '\0';
    }
    std::snprintf(out, size, "%s/%s", base, path);
    return true;
}

} // namespace

extern "C" void quillmoor_file_call(const char *function, int dirfd, const char *path, void *)
{
    if (!g_active.load(std::memory_order_acquire) || !path || t_inside)
        return;
    t_inside = true;
    // The sleep, the path lookup and the trace may change errno, which the caller must find as it
    // was.
    const int savedErrno = errno;
    QByteArray folder;
    {
        // The lock covers just the copy; sleeping under it would make the waiting calls queue.
        std::lock_guard lock(g_mutex);
        folder = g_folder;
    }
    char full[8192];
    if (!folder.isEmpty() && absolute(dirfd, path, full, sizeof full) && under(full, folder)) {
        ++g_slowCalls;
        const bool onGuiThread = pthread_equal(pthread_self(), g_mainThread);
        if (onGuiThread)
            ++g_slowGuiCalls;
        if (g_trace) {
            std::fprintf(stderr, "slow %s(\"%s\") on the %s thread:\n", function, full,
                         onGuiThread ? "GUI" : "a background");
            void *frames[32];
            backtrace_symbols_fd(frames, backtrace(frames, 32), STDERR_FILENO);
        }
        ++g_inFlight;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs.load()));
        --g_inFlight;
    }
    errno = savedErrno;
    t_inside = false;
}

namespace SlowPaths {

void setSlowFolder(const QString &folder, std::chrono::milliseconds delay)
{
    {
        std::lock_guard lock(g_mutex);
        g_folder = QFile::encodeName(folder);
    }
    g_delayMs = delay.count();
    // Stored last, so a thread that sees the switch on also sees the folder and delay set before
    // it.
    g_active.store(!folder.isEmpty(), std::memory_order_release);
}

void clear()
{
    setSlowFolder(QString(), std::chrono::milliseconds(0));
}

int slowCalls()
{
    return g_slowCalls;
}

int slowGuiThreadCalls()
{
    return g_slowGuiCalls;
}

int callsInFlight()
{
    return g_inFlight;
}

} // namespace SlowPaths
