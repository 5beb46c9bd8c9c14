#pragma once

// The reset of the settings to their defaults, as the settings window runs it
// once the user has confirmed: the user-facing settings go back to their
// defaults and are saved, the interface language is applied again (which
// takes the language's default subfolder name and tags and posts
// "localeChanged"), and only then "settingsReset" is posted. The interface
// language, the help flags and the debug policies stay as they are.

class NotificationCenter;
class Settings;
class SettingsManager;

void resetSettingsToDefaults(Settings &settings, SettingsManager &manager, NotificationCenter &center);
