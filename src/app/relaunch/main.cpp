// quillmoor-relaunch --wait-pid N -- PROGRAM [ARGS...]
//
// Started by the updater just before the application quits to install an
// update. Waits until process N has exited (the new instance would otherwise
// meet the old one and quit as a second instance) and at least one second
// since its own start, then replaces itself with PROGRAM, given its arguments
// as they are: no shell ever sees them.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kMinimumDelay{1000};
// An application that takes longer than this to quit is not waited for: the
// new instance would only find it still running.
constexpr std::chrono::milliseconds kLongestWait{60'000};

int usage()
{
    std::fprintf(stderr, "usage: quillmoor-relaunch --wait-pid PID -- PROGRAM [ARGS...]\n");
    return 2;
}

bool parsePid(const char *text, pid_t *pid)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || *end || value <= 0 || value > INT_MAX)
        return false;
    *pid = pid_t(value);
    return true;
}

bool stillRunning(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// True once `pid` has exited, false when it still runs at `deadline`.
bool waitForExit(pid_t pid, Clock::time_point deadline)
{
    // A pidfd names this very process, even if its number is reused later.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno == ESRCH)
        return true;
    if (fd >= 0) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ::close(fd);
                return false;
            }
            pollfd item{fd, POLLIN, 0};
            const int ready = ::poll(&item, 1, int(left.count()));
            if (ready > 0) {
                ::close(fd);
                return true;
            }
            if (ready < 0 && errno != EINTR) {
                ::close(fd);
                break;
            }
        }
    }
    // Kernels without pidfds: ask now and then.
    while (stillRunning(pid)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const auto started = Clock::now();
    pid_t pid = 0;
    if (argc < 5 || std::strcmp(argv[1], "--wait-pid") != 0 || !parsePid(argv[2], &pid)
        || std::strcmp(argv[3], "--") != 0 || !*argv[4])
        return usage();

    if (!waitForExit(pid, started + kLongestWait)) {
        std::fprintf(stderr, "quillmoor-relaunch: process %d did not exit; not starting %s\n", int(pid), argv[4]);
        return 1;
    }
    const auto earliest = started + kMinimumDelay;
    if (Clock::now() < earliest)
        std::this_thread::sleep_until(earliest);

    ::execv(argv[4], argv + 4);
    std::fprintf(stderr, "quillmoor-relaunch: cannot start %s: %s\n", argv[4], std::strerror(errno));
    return 127;
}
