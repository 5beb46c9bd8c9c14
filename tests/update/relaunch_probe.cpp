// Writes the time it started (nanoseconds since the epoch) and its arguments,
// one per line, to the file named by QUILLMOOR_RELAUNCH_PROBE_OUTPUT.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char *argv[])
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const char *output = std::getenv("QUILLMOOR_RELAUNCH_PROBE_OUTPUT");
    if (!output)
        return 1;
    const std::string partial = std::string(output) + ".partial";
    FILE *file = std::fopen(partial.c_str(), "w");
    if (!file)
        return 1;
    std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    // Whole or not at all, for the test that waits for it.
    return std::rename(partial.c_str(), output) == 0 ? 0 : 1;
}
