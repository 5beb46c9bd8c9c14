#pragma once

class QApplication;

// Start-up measurement for bench_start: when QUILLMOOR_START_PROBE_FD names an
// open descriptor, the moment the first top-level window has painted is
// written to it as "first-paint <CLOCK_MONOTONIC nanoseconds>\n" and the
// descriptor is closed. Without the variable nothing is installed.
void installStartProbe(QApplication &app);
