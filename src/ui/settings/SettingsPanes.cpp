/*
 * Keeps one process-wide table of pane factories keyed by tab, plus a single login sheet factory,
 * behind free functions that store factories and hand back copies.
 */
#include "ui/settings/SettingsPanes.h"

#include <QHash>

namespace {

struct Registry
{
    QHash<int, SettingsPaneFactory> panes;
    SettingsLoginSheetFactory login;
};

Registry &registry()
{
    // Created on first use, so even a registration made during static initialisation finds it
    // ready.
    static Registry instance;
    return instance;
}

} // namespace

namespace SettingsPanes {

void registerPane(SettingsTab tab, SettingsPaneFactory factory)
{
    if (factory)
        registry().panes.insert(int(tab), std::move(factory));
    else
        registry().panes.remove(int(tab));
}

SettingsPaneFactory pane(SettingsTab tab)
{
    return registry().panes.value(int(tab));
}

void registerLoginSheet(SettingsLoginSheetFactory factory)
{
    registry().login = std::move(factory);
}

SettingsLoginSheetFactory loginSheet()
{
    return registry().login;
}

} // namespace SettingsPanes
