#pragma once

// What the settings window shows for loaded settings. For now the least form
// of it: the sorted folder's name with a button that changes it. The full
// settings view, with its tabs, takes this place.

#include <QString>

class QWidget;
class Settings;
class SettingsManager;

QWidget *makeSettingsContent(Settings *settings, SettingsManager *manager, const QString &tab, QWidget *parent);
