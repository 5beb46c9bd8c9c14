// Runs the stand-in backend for local runs of the application:
//   quillmoor-standin-backend [--port N]      (default 8000)
// then start Quillmoor with QUILLMOOR_API_ORIGIN=http://127.0.0.1:8000 and sign
// in with the demo account printed below.
#include "StandInBackend.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {
// The handler does nothing but set this flag, because little else is allowed inside a signal
// handler; main() polls it and does the real shutdown.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int)
{
    stopRequested = 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int port = 8000;
    const QStringList args = app.arguments();
    const qsizetype portIndex = args.indexOf(QStringLiteral("--port"));
    // With "--port 9000" the index is 1 and the size 3, so 9000 is taken; a missing option gives
    // -1 and a trailing "--port" has no value, so both keep 8000.
    if (portIndex > 0 && portIndex + 1 < args.size())
        port = args.at(portIndex + 1).toInt();

    StandInBackend backend;
    StandInBackend::Account demo;
    demo.email = QStringLiteral("demo@quillmoor.test");
    demo.password = QStringLiteral("quillmoor-demo");
    demo.firstName = QStringLiteral("Demo");
    demo.lastName = QStringLiteral("User");
    backend.addAccount(demo);

    try {
        backend.start(QStringLiteral("127.0.0.1"), port);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("Stand-in backend on %s\n", qPrintable(backend.baseURL()));
    std::printf("Demo account: %s / %s\n", qPrintable(demo.email), qPrintable(demo.password));
    std::printf("Run Quillmoor with QUILLMOOR_API_ORIGIN=%s\n", qPrintable(backend.baseURL()));
    // Piped output is block-buffered, so without this flush a waiting script would not see these
    // lines while the loop runs.
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A handled signal interrupts sleep(), so stopping rarely waits out the full second.
    while (!stopRequested)
        ::sleep(1);
    backend.stop();
    return 0;
}
