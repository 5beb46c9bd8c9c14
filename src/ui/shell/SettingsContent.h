#pragma once

// What the settings window shows for loaded settings: the settings view,
// opened on the tab named by its raw value (files and folders when the name
// is empty or unknown).

#include <QString>

class QWidget;
class Settings;
struct AppServices;

// The panes hold the services' settings manager, localization and centre.
QWidget *makeSettingsContent(Settings *settings, AppServices &services, const QString &tab, QWidget *parent);
