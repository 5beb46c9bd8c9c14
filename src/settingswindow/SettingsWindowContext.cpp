/*
 * Turns the context's pointers into references for the panes: the required ones are asserted, the
 * centre falls back to the default one, and a save goes to the override when set.
 */
#include "settingswindow/SettingsWindowContext.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsManager.h"

SettingsManager &SettingsWindowContext::manager() const
{
    // Checked in debug builds only, so the pointer must be set before use.
    Q_ASSERT(settingsManager);
    return *settingsManager;
}

LocalizationManager &SettingsWindowContext::texts() const
{
    Q_ASSERT(localization);
    return *localization;
}

NotificationCenter &SettingsWindowContext::notifications() const
{
    return center ? *center : NotificationCenter::defaultCenter();
}

void SettingsWindowContext::save() const
{
    if (saveOverride)
        saveOverride();
    else
        manager().save();
}

QString SettingsWindowContext::text(const QString &key) const
{
    return texts().localizedText(key);
}
