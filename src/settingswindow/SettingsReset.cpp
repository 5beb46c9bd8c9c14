/*
 * Runs the reset as four calls in a fixed order, so that "settingsReset" goes out only after the
 * save and the locale have been dealt with.
 */
#include "settingswindow/SettingsReset.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"

void resetSettingsToDefaults(Settings &settings, SettingsManager &manager, NotificationCenter &center)
{
    settings.resetToDefaults();
    manager.save();
    manager.applyLocale(settings.userLocaleIdentifier());
    center.post(QString::fromLatin1(NotificationName::settingsReset));
}
