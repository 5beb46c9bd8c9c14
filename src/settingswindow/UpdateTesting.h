#pragma once

// Where the debug tab's update-testing buttons reach the update manager. The
// update manager connects its simulation of a downloaded update (the restart
// prompt, normal or forced) once at start; until then a press is only logged.

#include <functional>

namespace UpdateTesting {

// Installs (or, empty, removes) what a press of either button runs.
void setSimulateUpgradeDialog(std::function<void(bool forced)> simulate);
// Runs it; false, and a log line, when nothing is connected.
bool simulateUpgradeDialog(bool forced);

} // namespace UpdateTesting
