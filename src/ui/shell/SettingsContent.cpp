/*
 * Builds the settings view from pointers to the application's services and picks the tab it opens
 * on.
 */
#include "ui/shell/SettingsContent.h"

#include "settingswindow/SettingsTab.h"
#include "settingswindow/SettingsWindowContext.h"
#include "shell/AppServices.h"
#include "ui/settings/SettingsView.h"

QWidget *makeSettingsContent(Settings *settings, AppServices &services, const QString &tab, QWidget *parent)
{
    // Filled with addresses inside the services struct, which therefore has to outlive the
    // returned view.
    SettingsWindowContext context;
    context.settings = settings;
    context.settingsManager = &services.settings;
    context.localization = &services.localization;
    context.center = &services.center;
    context.auth = &services.auth;
    context.client = &services.client;
    context.windows = &services.windows;
    return new SettingsView(SettingsTabs::fromRawValue(tab).value_or(SettingsTab::filesAndFolders), context, parent);
}
