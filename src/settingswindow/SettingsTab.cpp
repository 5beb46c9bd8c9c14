/*
 * Answers questions about a settings tab from one constant table, whose rows follow the order of
 * the enum so that a tab's number is also its row index. Lookups by tab index the table, the
 * lookup by text scans it, and a title goes through its key to the localization. The sidebar's
 * list is written out by hand, apart from the table.
 */
#include "settingswindow/SettingsTab.h"

#include "foundation/LocalizationManager.h"

#include <array>

namespace {

struct TabFacts
{
    SettingsTab tab;
    const char *raw;
    const char *titleKey; // null: the fixed title below
    const char *icon;
};

// One row per tab, in case order.
constexpr std::array<TabFacts, 5> kTabs{{
    {SettingsTab::filesAndFolders, "filesAndFolders", "settings.files_and_folders.tab_title", "folder"},
    {SettingsTab::transcription, "transcription", "settings.transcription.tab_title", "doc.text"},
    {SettingsTab::logs, "logs", "settings.logs.tab_title", "list.bullet.rectangle"},
    {SettingsTab::account, "account", "settings.account.tab_title", "person.circle"},
    {SettingsTab::debug, "debug", nullptr, "wrench.and.screwdriver"},
}};

constexpr const char *kDebugTitle = "Debug";

// There is no bounds check, so a row must stand at the position of its enumerator:
// SettingsTab::logs is 2 and reads the third row. Inserting a tab in only one of the two places
// shifts the later answers.
const TabFacts &facts(SettingsTab tab)
{
    return kTabs[size_t(tab)];
}

} // namespace

namespace SettingsTabs {

const QList<SettingsTab> &allCases()
{
    static const QList<SettingsTab> tabs = [] {
        QList<SettingsTab> out;
        for (const TabFacts &row : kTabs)
            out << row.tab;
        return out;
    }();
    return tabs;
}

const QList<SettingsTab> &sidebar()
{
    static const QList<SettingsTab> tabs{SettingsTab::filesAndFolders, SettingsTab::transcription, SettingsTab::logs,
                                         SettingsTab::account};
    return tabs;
}

QString rawValue(SettingsTab tab)
{
    return QString::fromLatin1(facts(tab).raw);
}

std::optional<SettingsTab> fromRawValue(const QString &raw)
{
    for (const TabFacts &row : kTabs)
        if (raw == QLatin1String(row.raw))
            return row.tab;
    return std::nullopt;
}

std::optional<QString> titleKey(SettingsTab tab)
{
    if (!facts(tab).titleKey)
        return std::nullopt;
    return QString::fromLatin1(facts(tab).titleKey);
}

QString title(SettingsTab tab, const LocalizationManager *localization)
{
    // Debug has no key and returns here, before any localization manager, even the shared one, is
    // asked for.
    const std::optional<QString> key = titleKey(tab);
    if (!key)
        return QString::fromLatin1(kDebugTitle);
    const LocalizationManager &lookup = localization ? *localization : LocalizationManager::shared();
    return lookup.localizedString(*key);
}

QString iconName(SettingsTab tab)
{
    return QString::fromLatin1(facts(tab).icon);
}

} // namespace SettingsTabs
