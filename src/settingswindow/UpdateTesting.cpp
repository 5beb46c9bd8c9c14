/*
 * Keeps one process-wide callback behind an accessor: installing replaces the previous one, and a
 * press runs it or logs that none is there.
 */
#include "settingswindow/UpdateTesting.h"

#include "foundation/LogActor.h"

namespace {

std::function<void(bool)> &hook()
{
    // Created on first use, so it exists however early in the start something is installed.
    static std::function<void(bool)> installed;
    return installed;
}

} // namespace

namespace UpdateTesting {

void setSimulateUpgradeDialog(std::function<void(bool forced)> simulate)
{
    hook() = std::move(simulate);
}

bool simulateUpgradeDialog(bool forced)
{
    if (!hook()) {
        globalLog().logMessage(QStringLiteral("Update testing: no update manager is connected (forced: ")
                                   + QLatin1String(forced ? "true" : "false") + QLatin1Char(')'),
                               LogSeverity::info);
        return false;
    }
    hook()(forced);
    return true;
}

} // namespace UpdateTesting
