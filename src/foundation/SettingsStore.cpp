/*
 * Keeps settings records in a SQLite database and mirrors them in memory as shared objects that
 * callers edit. createSettingsModelContainer drives start-up: it tries a normal open and,
 * depending on the error, falls back to an in-memory copy without a connection or moves the files
 * aside and opens again. A null m_db marks the in-memory copy, and the methods that touch the
 * database test it first. Edits only set a mark on the record; save() writes the marked ones in
 * one transaction and clears the marks after the commit. Errors travel as PlatformError, whose
 * domain and code decide both the fallback and whether a save counts as locked.
 */
#include "foundation/SettingsStore.h"

#include "foundation/AppInfo.h"
#include "foundation/Errors.h"
#include "foundation/Localization.h"
#include "foundation/LogActor.h"
#include "foundation/SettingsData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>

namespace {

// The category of the store's start-up messages: the application identifier
// and "Setup".
const QLoggingCategory &setupLog()
{
    // QLoggingCategory keeps the pointer it is given and does not copy the text, so the bytes must
    // live as long as the category. Both are static, and the name is built first and destroyed
    // last.
    static const QByteArray name = AppInfo::identifier().toUtf8() + ".Setup";
    static const QLoggingCategory category(name.constData());
    return category;
}

// The connection's message describes its latest failed call, so this must run before another call
// on `db` and before it is closed. Without a connection, as when SQLite could not allocate one,
// the text comes from `rc` alone.
PlatformError sqliteError(sqlite3 *db, int rc, const QString &what)
{
    const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return PlatformError(QString::fromLatin1(SettingsModelContainer::kErrorDomain), rc,
                         what + QStringLiteral(": ") + text);
}

// One prepared statement, finalized on scope exit.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        // When preparing fails SQLite leaves m_stmt null, so nothing leaks although the destructor
        // does not run after a throwing constructor. Only the first statement in `sql` is
        // compiled; scripts with several go through exec().
        const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            throw sqliteError(db, rc, QStringLiteral("Cannot prepare a store query"));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameter indexes start at 1, while the columns read by text() and integer() start at 0.
    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy. Without it the statement would point
        // into `utf8`, which is gone when this method returns.
        const int rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            throw sqliteError(m_db, rc, QStringLiteral("Cannot bind a store value"));
    }
    // True while a row is available.
    bool step(const QString &what)
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Every result other than a row or the end throws, a lock that outlasted the busy timeout
        // included, so false means only that the statement has finished.
        throw sqliteError(m_db, rc, what);
    }
    QString text(int column) const
    {
        // The text must be asked for before its length: the first call may convert the value to
        // UTF-8, and the byte count then refers to that converted form.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    void reset()
    {
        // SQLite refuses new bindings on a statement that was stepped and not reset. Resetting
        // keeps the old values, so they are cleared separately.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Runs one or more statements separated by semicolons and drops any rows they return. It stops at
// the first statement that fails; those before it keep their effect unless a transaction is open.
void exec(sqlite3 *db, const char *sql, const QString &what)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message belongs to SQLite's allocator, so it is copied into a QString before it is
        // freed.
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw PlatformError(QString::fromLatin1(SettingsModelContainer::kErrorDomain), rc,
                            what + QStringLiteral(": ") + text);
    }
}

// The sibling files SQLite keeps beside the store file.
QString walPath(const QString &storePath)
{
    return storePath + QStringLiteral("-wal");
}

QString shmPath(const QString &storePath)
{
    return storePath + QStringLiteral("-shm");
}

QString damagedPath(const QString &path)
{
    return path + QStringLiteral(".damaged");
}

bool exists(const QString &path)
{
    // QFileInfo::exists() follows links and is false for a link whose target is missing. The
    // second test counts such a link as present, so it is treated as a store that is there.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Only what SQLite itself reports as not a database or as corrupt is given
// up; every other failure may pass.
bool isDamagedStoreError(const PlatformError &error)
{
    if (error.domain() != QLatin1String(SettingsModelContainer::kErrorDomain))
        return false;
    // The low byte of an SQLite result is its primary code and the higher bits add detail. The
    // extended code 267, for example, is 11 + 256, and 267 & 0xff gives 11, SQLITE_CORRUPT.
    const int primary = error.code() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Moves the store file and its siblings aside, stopping at the first move that
// fails. The set moved aside replaces the previous one as a whole.
void moveStoreFilesAside(const QString &storePath)
{
    struct File
    {
        QString path;
        const char *message;
    };
    const File files[] = {
        {storePath, "Deleted main store file: "},
        {walPath(storePath), "Deleted WAL file: "},
        {shmPath(storePath), "Deleted SHM file: "},
    };
    // A sibling that is missing now must not leave an older one behind in the set.
    for (const File &file : files) {
        // Say an earlier set holds a store and its "-wal", and now only the store exists. The old
        // "-wal.damaged" would then sit beside a newer "default.store.damaged" it does not belong
        // to, so it is removed before the moves start.
        if (!exists(file.path) && exists(damagedPath(file.path)))
            QFile::remove(damagedPath(file.path));
    }
    for (const File &file : files) {
        if (!exists(file.path))
            continue;
        // The C rename() is used because it replaces an existing target, while QFile::rename()
        // refuses to. Moves already made are not undone when a later one fails.
        if (::rename(QFile::encodeName(file.path).constData(), QFile::encodeName(damagedPath(file.path)).constData())
            != 0)
            throw PlatformError::fromErrno(errno,
                                           QStringLiteral("Cannot move '") + file.path + QStringLiteral("' aside"));
        qCDebug(setupLog, "%s", qUtf8Printable(QLatin1String(file.message) + file.path));
    }
}

} // namespace

// m_changed starts out true, so a new record is written by the first save after it is inserted,
// even if nobody edits it.
SettingsModel::SettingsModel()
    : m_singletonKey(QString::fromLatin1(kSingletonKey))
    , m_settingsJSON(QString::fromUtf8(SettingsData::defaults().encode()))
{}

// Records built from stored rows come through here too and also start as changed; the code that
// reads them clears the mark afterwards.
SettingsModel::SettingsModel(QString singletonKey, QString settingsJSON)
    : m_singletonKey(std::move(singletonKey))
    , m_settingsJSON(std::move(settingsJSON))
{}

void SettingsModel::setSettingsJSON(const QString &json)
{
    // The text is not compared with the old one, so setting equal text also causes a write at the
    // next save.
    m_settingsJSON = json;
    m_changed = true;
}

QString SettingsModelContainer::defaultStoreLocation()
{
    return AppInfo::dataDir() + QStringLiteral("/default.store");
}

std::unique_ptr<SettingsModelContainer> SettingsModelContainer::open(const QString &path)
{
    // The result is not checked: if the folder cannot be made, opening the file below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A file that is no SQLite database is refused before SQLite opens it:
    // SQLite would tidy its "-wal" sibling away on closing, and a store that
    // cannot be opened is kept as it is for the user.
    {
        // The inner block closes this file before SQLite opens it. On POSIX systems closing any
        // descriptor of a file drops the locks the process holds on it, so a later close could
        // take SQLite's locks away.
        QFile file(path);
        // An empty file passes, because SQLite treats it as a new database.
        if (file.exists() && file.size() > 0) {
            if (!file.open(QIODevice::ReadOnly))
                throw PlatformError::fromErrno(EACCES, QStringLiteral("Cannot open the settings store"));
            // The length is given explicitly because the signature ends in a zero byte that
            // belongs to it: 15 characters plus the zero make 16. A file of, say, 5 bytes yields a
            // shorter array, compares unequal and counts as not a database.
            if (file.read(16) != QByteArray("SQLite format 3\0", 16))
                throw PlatformError(QString::fromLatin1(kErrorDomain), SQLITE_NOTADB,
                                    QStringLiteral("Cannot open the settings store: ")
                                        + QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)));
        }
    }
    sqlite3 *db = nullptr;
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so two threads must
    // not use it at the same time.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. Its message is read
        // first, then it is closed, since no container owns it yet.
        PlatformError error = sqliteError(db, rc, QStringLiteral("Cannot open the settings store"));
        sqlite3_close(db);
        throw error;
    }
    // From here the container owns the connection, so every throw below closes it. The statements
    // live in inner blocks and are finalized before that.
    std::unique_ptr<SettingsModelContainer> container(new SettingsModelContainer(path, db));
    sqlite3_busy_timeout(db, int(kLockWait.count()));
    // SQLite falls back to reading alone when the file cannot be written.
    if (sqlite3_db_readonly(db, "main") == 1)
        throw PlatformError(QString::fromLatin1(kErrorDomain), SQLITE_READONLY,
                            QStringLiteral("Cannot open the settings store: ")
                                + QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY)));

    // SQLite reads nothing until the first statement: these statements read the
    // file, so a damaged or foreign file fails here, first with a plain read
    // that changes nothing on disk. A store that is there is only read: a
    // write now could fail on a full disk or a lock held elsewhere, and has
    // nothing to add.
    {
        Statement probe(db, "SELECT count(*) FROM sqlite_master");
        probe.step(QStringLiteral("Cannot read the settings store"));
    }
    bool wal = false;
    {
        Statement journal(db, "PRAGMA journal_mode");
        if (!journal.step(QStringLiteral("Cannot read the settings store's journal mode")))
            throw PlatformError(QString::fromLatin1(kErrorDomain), SQLITE_ERROR,
                                QStringLiteral("Cannot read the settings store's journal mode"));
        wal = journal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    }
    {
        if (!wal) {
            // SQLite can decline the switch without an error and answers with the mode now in
            // force, such as "delete". That is why the returned text is compared and a successful
            // step is not enough.
            Statement change(db, "PRAGMA journal_mode=WAL");
            if (!change.step(QStringLiteral("Cannot switch the settings store to WAL"))
                || change.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                throw PlatformError(QString::fromLatin1(kErrorDomain), SQLITE_ERROR,
                                    QStringLiteral("Cannot switch the settings store to WAL"));
        }
    }
    qint64 version = 0;
    {
        Statement userVersion(db, "PRAGMA user_version");
        if (userVersion.step(QStringLiteral("Cannot read the settings store's schema version")))
            version = userVersion.integer(0);
    }
    // A new database reports 0 and goes on to the schema step. With kSchemaVersion at 1, a store
    // reporting 2 is refused here before anything is written to its tables.
    if (version != 0 && version != kSchemaVersion)
        throw PlatformError(QString::fromLatin1(kErrorDomain), SQLITE_MISMATCH,
                            QStringLiteral("The settings store has the unknown schema version %1").arg(version));
    bool hasTable = false;
    {
        Statement table(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'settings_model'");
        hasTable = table.step(QStringLiteral("Cannot read the settings store")) && table.integer(0) > 0;
    }
    // A table with version 0 also gets here, for instance when setup stopped between the two
    // statements; creating the table is then a no-op and only the version is set. The 1 in the
    // script repeats kSchemaVersion, so the two must change together.
    if (!hasTable || version != kSchemaVersion) {
        exec(db,
             "CREATE TABLE IF NOT EXISTS settings_model ("
             " singleton_key TEXT NOT NULL UNIQUE,"
             " settings_json TEXT NOT NULL);"
             "PRAGMA user_version = 1;",
             QStringLiteral("Cannot create the settings store's schema"));
    }
    {
        // Walks all rows and drops them, so damage met on the way is reported now. A table lacking
        // one of the two columns already fails when the query is prepared.
        Statement check(db, "SELECT singleton_key, settings_json FROM settings_model");
        while (check.step(QStringLiteral("Cannot read the settings store"))) {}
    }
    return container;
}

std::unique_ptr<SettingsModelContainer> SettingsModelContainer::openReadOnly(const QString &path)
{
    std::unique_ptr<SettingsModelContainer> container(new SettingsModelContainer(path, nullptr));
    // First as any reader would; then, when the store is locked or its
    // shared-memory file cannot be made (a full disk, a read-only folder), the
    // file alone as it is on disk.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    // The path is percent-encoded first, so a "?" in a folder name becomes "%3F" and cannot be
    // taken for the start of the parameters. The first form still honours locks; the second takes
    // none.
    const QByteArray attempts[] = {uri + "?mode=ro", uri + "?immutable=1"};
    for (const QByteArray &name : attempts) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            // A failed open can still leave a connection to release; closing null does nothing.
            sqlite3_close(db);
            continue;
        }
        sqlite3_busy_timeout(db, 1000);
        try {
            qint64 version = 0;
            {
                Statement userVersion(db, "PRAGMA user_version");
                if (userVersion.step(QStringLiteral("Cannot read the settings store's schema version")))
                    version = userVersion.integer(0);
            }
            // Records of a schema this build does not know are not guessed at.
            if (version != kSchemaVersion) {
                // Returns an empty container without the second attempt. This also covers version
                // 0, a database whose schema was never completed.
                sqlite3_close(db);
                return container;
            }
            // Rows are gathered here and reach the container only after the whole read succeeded.
            // A failure halfway therefore leaves the container empty for the next attempt, with no
            // mix of two reads.
            QList<std::shared_ptr<SettingsModel>> records;
            Statement select(db, "SELECT singleton_key, settings_json FROM settings_model ORDER BY rowid");
            while (select.step(QStringLiteral("Cannot read the settings store"))) {
                auto model = std::make_shared<SettingsModel>(select.text(0), select.text(1));
                model->m_changed = false;
                records.append(std::move(model));
            }
            for (auto &model : records) {
                const QString key = model->singletonKey();
                if (!container->m_models.contains(key))
                    container->m_order.append(key);
                container->m_models.insert(key, std::move(model));
            }
        } catch (const PlatformError &) {
            // Unwinding has already finalized the statements when this handler runs.
            // sqlite3_close() would refuse to close a connection that still had one.
            sqlite3_close(db);
            continue;
        }
        sqlite3_close(db);
        break;
    }
    return container;
}

SettingsModelContainer::SettingsModelContainer(QString path, sqlite3 *db) : m_path(std::move(path)), m_db(db) {}

SettingsModelContainer::~SettingsModelContainer()
{
    // Unlike sqlite3_close(), this variant accepts a connection with unfinished statements and
    // releases it once the last one is finalized.
    if (m_db)
        sqlite3_close_v2(m_db);
}

// Returns stored records in row order, followed by held ones the query did not find. For a key
// already held, the object in memory wins and the row's text is ignored: unsaved edits survive a
// fetch, and changes made by another process to that record are not picked up.
QList<std::shared_ptr<SettingsModel>> SettingsModelContainer::fetchAll()
{
    QList<std::shared_ptr<SettingsModel>> result;
    if (!m_db) {
        for (const QString &key : std::as_const(m_order))
            result.append(m_models.value(key));
        return result;
    }
    QSet<QString> seen;
    Statement select(m_db, "SELECT singleton_key, settings_json FROM settings_model ORDER BY rowid");
    while (select.step(QStringLiteral("Cannot fetch the settings records"))) {
        const QString key = select.text(0);
        std::shared_ptr<SettingsModel> model = m_models.value(key);
        if (!model) {
            model = std::make_shared<SettingsModel>(key, select.text(1));
            // Without this the record would count as edited and the next save would write it back
            // unchanged.
            model->m_changed = false;
            m_models.insert(key, model);
            m_order.append(key);
        }
        result.append(model);
        seen.insert(key);
    }
    // With "A" stored and "B" inserted but not saved, the query yields A and this loop adds B. A
    // held record whose row was deleted through another connection is returned here as well.
    for (const QString &key : std::as_const(m_order))
        if (!seen.contains(key))
            result.append(m_models.value(key));
    return result;
}

// A null model is ignored. Replacing a record keeps its place in m_order, but the old object is no
// longer held here, so later edits to it are not saved.
void SettingsModelContainer::insert(std::shared_ptr<SettingsModel> model)
{
    if (!model)
        return;
    // The key is taken before the pointer is moved into the map below.
    const QString key = model->singletonKey();
    model->m_changed = true;
    if (!m_models.contains(key))
        m_order.append(key);
    m_models.insert(key, std::move(model));
}

bool SettingsModelContainer::hasChanges() const
{
    // In a container without a connection this stays true after an edit, because save() returns
    // there before it clears the marks.
    for (const auto &model : m_models)
        if (model->m_changed)
            return true;
    return false;
}

void SettingsModelContainer::setLockWait(std::chrono::milliseconds wait)
{
    // Remembered as well as applied, because save() changes the connection's timeout for a while
    // and restores it from this member.
    m_lockWait = wait;
    if (m_db)
        sqlite3_busy_timeout(m_db, int(wait.count()));
}

bool SettingsModelContainer::isLockedError(const std::exception &error)
{
    const auto *platform = dynamic_cast<const PlatformError *>(&error);
    if (!platform || platform->domain() != QLatin1String(kErrorDomain))
        return false;
    // An extended code such as 261 is 5 + 256 and reduces to 5, SQLITE_BUSY.
    const int primary = platform->code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void SettingsModelContainer::save()
{
    save(m_lockWait);
}

void SettingsModelContainer::save(std::chrono::milliseconds lockWait)
{
    // Marks are kept when writing is suspended, so those changes go out with the first save after
    // the suspension ends.
    if (m_writesSuspended || !m_db || !hasChanges())
        return;
    sqlite3_busy_timeout(m_db, int(lockWait.count()));
    // Runs on every exit, a throw included, so a save with zero wait does not leave later
    // statements without their usual wait.
    const auto restoreWait = qScopeGuard([this] { sqlite3_busy_timeout(m_db, int(m_lockWait.count())); });
    // IMMEDIATE takes the write lock at once, so a lock held elsewhere shows up here, before any
    // row is written. It stands outside the try block because a failed BEGIN leaves no transaction
    // to roll back.
    exec(m_db, "BEGIN IMMEDIATE", QStringLiteral("Cannot save the settings"));
    try {
        // One prepared statement serves all records. Being local to the try block, it is finalized
        // before the handler rolls back.
        Statement upsert(m_db,
                         "INSERT INTO settings_model (singleton_key, settings_json) VALUES (?1, ?2)"
                         " ON CONFLICT(singleton_key) DO UPDATE SET settings_json = excluded.settings_json");
        for (const QString &key : std::as_const(m_order)) {
            const auto &model = m_models.value(key);
            if (!model->m_changed)
                continue;
            upsert.bind(1, model->m_singletonKey);
            upsert.bind(2, model->m_settingsJSON);
            upsert.step(QStringLiteral("Cannot save the settings"));
            upsert.reset();
        }
        exec(m_db, "COMMIT", QStringLiteral("Cannot save the settings"));
    } catch (...) {
        // The result of the rollback is ignored so that the caller gets the error that caused it.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // Reached only after the commit. Clearing a mark inside the loop above would lose that
    // record's change if a later one failed and the transaction was rolled back.
    for (const auto &model : std::as_const(m_models))
        model->m_changed = false;
}

// The rows go first: if that throws, the held records stay as they were. Objects that callers
// still keep are detached afterwards and are not saved again unless inserted anew. The
// writesSuspended() flag has no influence here.
void SettingsModelContainer::deleteAll()
{
    if (m_db)
        exec(m_db, "DELETE FROM settings_model", QStringLiteral("Cannot delete the settings"));
    m_models.clear();
    m_order.clear();
}

void SettingsModelContainer::checkpoint()
{
    if (!m_db)
        return;
    // TRUNCATE cuts the log file to zero length when it completes, where other checkpoint modes
    // can leave it at its old size.
    exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)", QStringLiteral("Cannot write the settings store back"));
}

SettingsStoreOpenResult createSettingsModelContainer(const std::optional<QString> &storeLocation)
{
    qCInfo(setupLog, "Setting up ModelContainer for JSON-based settings");
    qCInfo(setupLog, "Schema created for SettingsModel");
    const QString path = storeLocation.value_or(SettingsModelContainer::defaultStoreLocation());
    qCInfo(setupLog, "ModelConfiguration created");

    // Must be tested before opening, because open() creates a missing file and a store that failed
    // halfway through creation would then look like one that was there before.
    const bool storeIsThere = exists(path);
    std::optional<PlatformError> failure;
    try {
        SettingsStoreOpenResult result{SettingsModelContainer::open(path), false, std::nullopt};
        qCInfo(setupLog, "ModelContainer created successfully");
        return result;
    } catch (const PlatformError &error) {
        failure = error;
    } catch (const std::exception &error) {
        // Gives any other exception a code that does not count as damage, so a store that exists
        // is not moved aside because of it.
        failure = PlatformError(QString::fromLatin1(SettingsModelContainer::kErrorDomain), SQLITE_ERROR,
                                describeError(error));
    }
    qCWarning(setupLog, "Container creation failed: %s", qUtf8Printable(failure->errorDescription()));

    // A passing problem (a lock held elsewhere, a read-only file, a full
    // disk) or a store of a later build is no reason to give up the user's
    // settings: they are read as far as possible and nothing is written.
    if (storeIsThere && !isDamagedStoreError(*failure)) {
        const QString reason = failure->errorDescription();
        qCWarning(setupLog, "Settings store kept as it is and opened read-only: %s", qUtf8Printable(reason));
        globalLog().logMessage(QStringLiteral("Settings store ") + path
                                   + QStringLiteral(" cannot be opened for writing, so changed settings will not be "
                                                    "saved in this session: ")
                                   + reason,
                               LogSeverity::error, QStringList());
        return SettingsStoreOpenResult{SettingsModelContainer::openReadOnly(path), false, reason};
    }

    qCWarning(setupLog, "Attempting to delete corrupt store and create fresh container");
    try {
        // The connection of the failed attempt is already closed, because its container was
        // destroyed while the exception left open().
        moveStoreFilesAside(path);
        qCInfo(setupLog, "Successfully deleted corrupt store files");
    } catch (const std::exception &error) {
        // A failed move is only logged. If the damaged file is still in place, the open below
        // fails on it again and that error reaches the caller.
        qCWarning(setupLog, "Failed to delete store files: %s", qUtf8Printable(describeError(error)));
    }

    try {
        SettingsStoreOpenResult result{SettingsModelContainer::open(path), true, std::nullopt};
        qCInfo(setupLog, "ModelContainer created successfully after reset");
        return result;
    } catch (const std::exception &error) {
        qCCritical(setupLog, "Failed to create ModelContainer even after reset: %s",
                   qUtf8Printable(describeError(error)));
        // No fallback is left, so the caller gets the exception and no container.
        throw;
    }
}

QString settingsStoreReadOnlyMessage(const QString &reason)
{
    // The reason fills the "{reason}" placeholder, which lets each translation decide where it
    // stands in the sentence.
    return localizedString(QStringLiteral("migration.read_only.message"), {{QStringLiteral("{reason}"), reason}});
}
