#include "ui/shell/SettingsContent.h"

#include "settingswindow/SettingsTab.h"
#include "settingswindow/SettingsWindowContext.h"
#include "ui/settings/SettingsView.h"

QWidget *makeSettingsContent(Settings *settings, SettingsManager *manager, const QString &tab, QWidget *parent)
{
    SettingsWindowContext context;
    context.settings = settings;
    context.settingsManager = manager;
    return new SettingsView(SettingsTabs::fromRawValue(tab).value_or(SettingsTab::filesAndFolders), context, parent);
}
