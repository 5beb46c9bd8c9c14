#pragma once

// What the onboarding tests share: live settings over a real settings store
// in a temporary folder (read back through a second connection), a sorted
// folder with real subfolders and a folder chooser that answers as told.
// Folder scans are counted and held by CountingFolderScan (support/fakes).

#include "TestSupport.h"
#include "fakes/CountingFolderScan.h"

#include "QueuedPrompts.h"
#include "categorization/OutputFolderUtils.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#if __has_include("GuiThreadFileCheck.h")
#include "GuiThreadFileCheck.h"
#endif

#include <memory>
#include <optional>

namespace OnboardingTest {

// The test's own work with the settings store, which the GUI-thread file
// check of the view tests lets pass; elsewhere nothing is checked.
#if __has_include("GuiThreadFileCheck.h")
using OwnFileWork = GuiThreadFileCheck::Allowed;
#else
struct OwnFileWork
{
    OwnFileWork() {}
    ~OwnFileWork() {}
};
#endif

// Tells whether another connection wrote the store since the last look.
class StoreWatch
{
public:
    explicit StoreWatch(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        m_version = dataVersion();
    }
    ~StoreWatch() { sqlite3_close(m_db); }
    StoreWatch(const StoreWatch &) = delete;
    StoreWatch &operator=(const StoreWatch &) = delete;

    bool writtenSinceLastLook()
    {
        const qint64 now = dataVersion();
        const bool written = now != m_version;
        m_version = now;
        return written;
    }

private:
    qint64 dataVersion() const
    {
        sqlite3_stmt *statement = nullptr;
        qint64 version = -1;
        if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return version;
    }

    sqlite3 *m_db = nullptr;
    qint64 m_version = -1;
};

// Live settings over a settings store of their own, through a manager of
// their own (with the chooser above), and a sorted folder "Sorted".
struct Store
{
    QTemporaryDir dir;
    QString storePath = dir.filePath(QStringLiteral("settings.store"));
    NotificationCenter center;
    LocalizationManager texts{LocalizationManager::defaultLocalesRoot(), &center};
    QueuedPrompts user;
    std::shared_ptr<SettingsModelContainer> context;
    std::unique_ptr<SettingsManager> manager;
    Settings *settings = nullptr;

    Store()
    {
        OwnFileWork settingUp;
        context = SettingsModelContainer::open(storePath);
        manager = std::make_unique<SettingsManager>(&texts, &center, &user);
        manager->setModelContext(context);
        manager->loadSettings();
        settings = manager->currentSettings();
        settings->setSortedFolder(std::nullopt);
        settings->flushPendingSave();
    }

    // The settings document as the store holds it, read through a second connection.
    SettingsData stored() const
    {
        OwnFileWork reading;
        auto second = SettingsModelContainer::open(storePath);
        const auto records = second->fetchAll();
        return records.size() == 1 ? SettingsData::decode(records.first()->settingsJSON().toUtf8()) : SettingsData();
    }

    QString sortedFolder() const { return dir.filePath(QStringLiteral("Sorted")); }

    // Makes the sorted folder with `subfolders` ("a/b" for nested ones) and
    // chooses it.
    void useSortedFolder(const QStringList &subfolders)
    {
        QDir().mkpath(sortedFolder());
        for (const QString &folder : subfolders)
            QDir(sortedFolder()).mkpath(folder);
        settings->setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sortedFolder())));
        settings->flushPendingSave();
    }
};

} // namespace OnboardingTest
