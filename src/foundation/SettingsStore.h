#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

struct sqlite3;

// The one settings record: the whole settings document as JSON text, under
// the unique key "Settings".
class SettingsModel
{
public:
    static constexpr const char *kSingletonKey = "Settings";

    // A new record holding the encoded default settings document.
    SettingsModel();
    SettingsModel(QString singletonKey, QString settingsJSON);

    QString singletonKey() const { return m_singletonKey; }
    QString settingsJSON() const { return m_settingsJSON; }
    // Marks the record changed; the next save of its container writes it.
    void setSettingsJSON(const QString &json);

private:
    friend class SettingsModelContainer;

    QString m_singletonKey;
    QString m_settingsJSON;
    bool m_changed = true;
};

// The opened settings store (SQLite in WAL mode: the store file with its
// "-wal" and "-shm" siblings) and its one context: fetch the records, insert
// new ones, save the changes, delete everything. Used on the GUI thread.
// Store failures are PlatformError in the domain "SQLite" with SQLite's code.
class SettingsModelContainer
{
public:
    static constexpr const char *kErrorDomain = "SQLite";
    static constexpr int kSchemaVersion = 1;
    // How long a statement waits for a lock another connection holds.
    static constexpr std::chrono::milliseconds kLockWait{5000};

    // AppInfo::dataDir() + "/default.store".
    static QString defaultStoreLocation();

    // Opens (creating when missing) the store at `path` and reads it once, so
    // a damaged file fails here and not on first use. Opening a store that is
    // there writes nothing to it. Throws PlatformError.
    static std::unique_ptr<SettingsModelContainer> open(const QString &path);
    // The records of the store at `path` as far as they can be read (none when
    // nothing can be), held in memory: saving and deleting change only them.
    // For a store that is there but cannot be written now.
    static std::unique_ptr<SettingsModelContainer> openReadOnly(const QString &path);

    ~SettingsModelContainer();
    SettingsModelContainer(const SettingsModelContainer &) = delete;
    SettingsModelContainer &operator=(const SettingsModelContainer &) = delete;

    QString storePath() const { return m_path; }
    // True for a container of openReadOnly: nothing reaches the store.
    bool isReadOnly() const { return m_db == nullptr; }

    // Every record: the stored ones (the same object for the same record on
    // every fetch) and those inserted but not yet saved.
    QList<std::shared_ptr<SettingsModel>> fetchAll();
    // Registers a new record; the next save writes it. A record with the same
    // key replaces the one held so far (the key is unique).
    void insert(std::shared_ptr<SettingsModel> model);
    bool hasChanges() const;
    // Writes every inserted or changed record in one transaction (an upsert
    // by key). Throws PlatformError; the records stay marked changed then.
    // Does nothing in a read-only container. Waits up to the lock wait for
    // a write lock another connection holds.
    void save();
    // The same, waiting up to `lockWait` (zero: not at all) for the lock.
    void save(std::chrono::milliseconds lockWait);
    // True when a save failed only because another connection held the
    // store's write lock longer than it waited.
    static bool isLockedError(const std::exception &error);
    // How long statements wait for a lock (kLockWait from the start).
    void setLockWait(std::chrono::milliseconds wait);
    // Removes every record from the store and forgets the ones held.
    void deleteAll();
    // Moves what the write-ahead log holds into the store file and empties
    // the log. Throws PlatformError.
    void checkpoint();
    // While suspended, save() writes nothing: a store that was just erased
    // must not get the live settings back from a delayed or final save.
    void setWritesSuspended(bool suspended) { m_writesSuspended = suspended; }
    bool writesSuspended() const { return m_writesSuspended; }

private:
    SettingsModelContainer(QString path, sqlite3 *db);

    QString m_path;
    sqlite3 *m_db;
    std::chrono::milliseconds m_lockWait = kLockWait;
    QHash<QString, std::shared_ptr<SettingsModel>> m_models;
    QList<QString> m_order;
    bool m_writesSuspended = false;
};

struct SettingsStoreOpenResult
{
    std::unique_ptr<SettingsModelContainer> container;
    // True when the store was damaged, was moved aside and created afresh.
    bool wasReset = false;
    // Set when the store is there but cannot be written now (locked by
    // another process, a read-only file or folder, a full disk, a schema this
    // build does not know): the container is read-only and holds what could
    // be read. The text says why, for the start-up alert.
    std::optional<QString> readOnlyReason;
};

// Opens the settings store at `storeLocation` (the default location when none).
// Only a store that SQLite reports as not a database or as corrupt is moved
// aside: the store file and its "-wal" and "-shm" siblings take a ".damaged"
// name (replacing the previous such set) and the store is opened once more;
// the error of that second attempt is thrown. Any other failure to open a
// store that is there leaves it untouched: it is logged and the result is a
// read-only container (see readOnlyReason). Progress and failures go to the
// logging category "<application identifier>.Setup".
SettingsStoreOpenResult createSettingsModelContainer(const std::optional<QString> &storeLocation = std::nullopt);

// The text of the start-up alert (title "migration.read_only.title") for a
// store opened read-only for `reason`.
QString settingsStoreReadOnlyMessage(const QString &reason);
