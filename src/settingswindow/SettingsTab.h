#pragma once

// The tabs of the settings window. Whoever opens the window names the tab it
// starts on; the sidebar lists four of them. The debug tab is reached only by
// opening the window on it, and its title is never translated.

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

class LocalizationManager;

enum class SettingsTab { filesAndFolders, transcription, logs, account, debug };

namespace SettingsTabs {

// Every tab, in the order above.
const QList<SettingsTab> &allCases();
// The tabs the sidebar lists, top to bottom: all but debug.
const QList<SettingsTab> &sidebar();

// The raw value is the case name ("filesAndFolders"), used wherever a tab is
// named in text (links, start options).
QString rawValue(SettingsTab tab);
// Exactly one of the five raw values, letter case included; nothing otherwise.
std::optional<SettingsTab> fromRawValue(const QString &raw);

// The key of the tab's title; nothing for debug, whose title is fixed.
std::optional<QString> titleKey(SettingsTab tab);
// The title in the current interface language (`localization`, the shared
// manager when null); the key itself when there is no text for it.
QString title(SettingsTab tab, const LocalizationManager *localization = nullptr);
// The symbol drawn beside the title (a name of the symbol table).
QString iconName(SettingsTab tab);

} // namespace SettingsTabs

Q_DECLARE_METATYPE(SettingsTab)
