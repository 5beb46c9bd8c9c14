// Start-up of the application beside a bare Qt window, launched in turn in
// the same run so the load of the machine weighs on both alike: time from the
// launch to the first painted window, shared libraries mapped and resident
// memory at that moment, and the CPU an idle application uses after 10 s.
// Goals: first paint <= 150 ms on a quiet machine, RSS <= 45 MB, 0 % CPU idle.

#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A Launcher starts a program with one end of a pipe as a fixed descriptor and waits for a line on
// it that carries the time of the first paint. The launch time is subtracted from that, and
// libraries and memory are read from /proc while the process is still alive. start() therefore
// leaves the program running, and each caller has to pass the result to stop(). One benchmark
// launches the application and the bare window in turn, the other lets the application sit and
// reads its CPU time twice.
extern char **environ;

namespace {

constexpr int kProbeFd = 3;

// CLOCK_MONOTONIC is shared by all processes of the machine, so a reading taken here can be
// subtracted from one that a child took of the same clock.
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The first of the numbers is the average over the last minute.
    return file.readAll().split(' ').value(0).toDouble();
}

// What one launch yielded. A pid above 0 with firstPaintMs still at -1 is a process that started
// but never reported a paint; it still has to be stopped.
struct Started
{
    pid_t pid = -1;
    double firstPaintMs = -1;
    int libraries = 0;
    double rssMB = 0;
};

// The process's mapped shared objects, each file once.
int mappedLibraries(pid_t pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The path is the last column and the only one with a slash; anonymous memory and entries
        // such as [heap] have none and are skipped.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        // Matches versioned names such as libz.so.1 too. A library is mapped in several segments
        // with a line for each, and the set reduces them to one.
        if (path.contains(".so"))
            files.insert(path);
    }
    return int(files.size());
}

double residentMB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives the value in kB after the 6 characters of the label: "VmRSS:   46080
        // kB" becomes 46080 / 1024 = 45 MB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// User and system CPU seconds the process has used.
double cpuSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name may itself contain spaces and parentheses, so the split starts after the
    // last closing one; + 2 also skips the blank behind it.
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Field 3 is at index 0, so field n is at n - 3: utime at 11 and stime at 12, which takes at
    // least 13 entries.
    if (fields.size() < 13)
        return -1;
    // The kernel counts in clock ticks; at 100 ticks a second, 250 of them are 2.5 s.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

class Launcher
{
public:
    Launcher()
    {
        const QString home = m_scratch.path();
        setenv("HOME", home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const QString dir = home + QLatin1Char('/') + QString::fromLatin1(name).toLower();
            QDir().mkpath(dir);
            setenv(name, dir);
        }
        // A platform chosen by the caller is kept; otherwise the windows are painted offscreen,
        // with no display needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
        // Update checks ask a port where nothing listens.
        setenv("QUILLMOOR_UPDATE_FEED_URL", QStringLiteral("http://127.0.0.1:9/feed.xml"));
        setenv("QUILLMOOR_START_PROBE_FD", QString::number(kProbeFd));
    }

    // Launches `program` and waits for its first paint; nullopt-like pid -1 on failure.
    Started start(const char *program)
    {
        Started started;
        int fds[2];
        if (pipe(fds) != 0)
            return started;
        // Both ends above the descriptors the child gets, closed in it on exec.
        const int readEnd = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
        const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        ::close(fds[0]);
        ::close(fds[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate on descriptor 3 does not inherit close-on-exec, so it alone survives into
        // the program, while the original, numbered 10 or higher, closes itself.
        posix_spawn_file_actions_adddup2(&actions, writeEnd, kProbeFd);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> envStrings;
        std::vector<char *> env;
        for (char **e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        for (const auto &[name, value] : m_env)
            envStrings.push_back(name + '=' + value);
        // Pointers are taken only after the last string has been added; a vector that grows moves
        // its strings and would leave earlier pointers dangling.
        for (auto &s : envStrings)
            env.push_back(s.data());
        env.push_back(nullptr);
        char *argv[] = {const_cast<char *>(program), nullptr};

        // Read before the spawn, so creating the process and loading its libraries count towards
        // the first paint.
        const long long launched = monotonicNs();
        const int rc = posix_spawn(&started.pid, program, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(writeEnd);
        // Our copy of the write end is closed by now. The child holds the only one left, so if it
        // dies early the read below sees the end of the pipe at once instead of waiting out the
        // timeout.
        if (rc != 0) {
            started.pid = -1;
            ::close(readEnd);
            return started;
        }

        std::string line;
        char buffer[64];
        pollfd waitFor{readEnd, POLLIN, 0};
        // A pipe may deliver the line in pieces, so reading goes on until the newline. A timeout
        // of 20 s without data, an error or the end of the pipe leaves the loop early.
        while (line.find('\n') == std::string::npos) {
            const int ready = poll(&waitFor, 1, 20'000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            line.append(buffer, size_t(got));
        }
        ::close(readEnd);
        long long painted = 0;
        // Both times are in nanoseconds: launched at 5,000,000,000 and painted at 5,120,000,000
        // gives 120 ms. Without a match firstPaintMs stays at -1, which the callers take as
        // failure.
        if (std::sscanf(line.c_str(), "first-paint %lld", &painted) == 1) {
            started.firstPaintMs = double(painted - launched) / 1e6;
            started.libraries = mappedLibraries(started.pid);
            started.rssMB = residentMB(started.pid);
        }
        return started;
    }

    // Kills the process and collects it, so no zombie remains and the next launch does not compete
    // with this one. Setting pid to -1 makes a second call harmless. The check at the top is
    // essential, as kill() with -1 would signal every process the user may signal.
    static void stop(Started &started)
    {
        if (started.pid <= 0)
            return;
        kill(started.pid, SIGKILL);
        int status = 0;
        while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {}
        started.pid = -1;
    }

private:
    // Hides the C function of the same name inside the class: it only notes the pair for the
    // children and leaves this process's own environment alone.
    void setenv(const char *name, const QString &value) { m_env.emplace_back(name, value.toStdString()); }

    QTemporaryDir m_scratch{benchScratch() + QStringLiteral("/start-XXXXXX")};
    std::vector<std::pair<std::string, std::string>> m_env;
};

void BM_FirstPaint(benchmark::State &state)
{
    Launcher launcher;
    const double loadBefore = loadAverage();
    // One start first, so the settings store and the caches exist as they do
    // for every start but the very first.
    for (const char *program : {QUILLMOOR_EXECUTABLE, QUILLMOOR_BARE_WINDOW}) {
        Started warm = launcher.start(program);
        Launcher::stop(warm);
    }
    double appMs = 0, bareMs = 0, appRss = 0, bareRss = 0;
    int appLibs = 0, bareLibs = 0, runs = 0;
    for (auto _ : state) {
        // Each program is stopped before the next one starts, so the two never run side by side.
        Started bare = launcher.start(QUILLMOOR_BARE_WINDOW);
        Launcher::stop(bare);
        Started app = launcher.start(QUILLMOOR_EXECUTABLE);
        Launcher::stop(app);
        // Both processes are already stopped here, so returning leaves nothing running.
        if (app.firstPaintMs < 0 || bare.firstPaintMs < 0) {
            state.SkipWithError("a launched window never painted");
            return;
        }
        // Only the application's time becomes the benchmark's result, in seconds as the library
        // expects; the bare window appears in the counters.
        state.SetIterationTime(app.firstPaintMs / 1000.0);
        appMs += app.firstPaintMs;
        bareMs += bare.firstPaintMs;
        appRss += app.rssMB;
        bareRss += bare.rssMB;
        appLibs = app.libraries;
        bareLibs = bare.libraries;
        ++runs;
    }
    if (runs == 0)
        return;
    state.counters["bare_ms"] = bareMs / runs;
    // Both sums cover the same runs, so their ratio equals that of the averages: 1200 ms over 800
    // ms is 1.5.
    state.counters["ratio_to_bare"] = appMs / bareMs;
    state.counters["goal_ms"] = 150;
    state.counters["libs"] = appLibs;
    state.counters["bare_libs"] = bareLibs;
    state.counters["rss_MB"] = appRss / runs;
    state.counters["bare_rss_MB"] = bareRss / runs;
    state.counters["goal_rss_MB"] = 45;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
}
// Manual time makes the library use the value set in the loop, not the length of an iteration,
// which also includes the bare window and both stops.
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// CPU the started application uses while nobody touches it: measured over 5 s
// after it has been idle for 10 s.
void BM_IdleCpu(benchmark::State &state)
{
    Launcher launcher;
    for (auto _ : state) {
        Started app = launcher.start(QUILLMOOR_EXECUTABLE);
        if (app.firstPaintMs < 0) {
            // The process may be running even though it never painted, so it is stopped on this
            // path too.
            Launcher::stop(app);
            state.SkipWithError("the application never painted");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double before = cpuSeconds(app.pid);
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double used = cpuSeconds(app.pid) - before;
        // The divisor is the time that really passed, since a sleep may last longer than asked.
        // 0.05 s of CPU over 5 s is 1 %.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        state.counters["idle_cpu_percent"] = 100.0 * used / seconds;
        // Has to be read before stop(), as the /proc entry goes away with the process.
        state.counters["rss_after_idle_MB"] = residentMB(app.pid);
        state.counters["goal_cpu_percent"] = 0;
        state.counters["load"] = loadAverage();
        Launcher::stop(app);
    }
}
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

// Supplies main, which reads the command line and runs the two benchmarks registered above.
BENCHMARK_MAIN();
