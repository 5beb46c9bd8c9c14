// Generates the standard test clips once per build (a CTest fixture), so the
// tests that use them do not race to make them.
#include "MediaClips.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        std::printf("%s\n", qPrintable(MediaClips::standardClipsDir()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
