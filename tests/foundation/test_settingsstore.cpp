/*
 * Runs createSettingsModelContainer and the container it returns against real store files, from a
 * first start through damage, foreign schemas and locks to locations that cannot be opened. The
 * program has three roles: main either runs the tests or, given a helper flag and a path, acts as
 * a second process that prints a store or holds a lock on it. Tests start their own executable for
 * that role. A message handler collects the log lines of the setup category in one list, which is
 * emptied before each test, so tests can compare those lines by position.
 */
#include "SmallFileSystem.h"
#include "TestSupport.h"

#include "foundation/AppInfo.h"
#include "foundation/Errors.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include <sqlite3.h>

namespace {

struct SetupLine
{
    QtMsgType type;
    QString text;
};

// A function-local static is built on first use, so the handler can append to it whenever a
// message arrives.
QList<SetupLine> &setupLines()
{
    static QList<SetupLine> lines;
    return lines;
}

// Receives the messages captureSetup does not keep. It stays null until initTestCase has installed
// the handler.
QtMessageHandler previousHandler = nullptr;

// Keeps the lines of exactly one logging category and hands the rest on, so warnings from Qt and
// from the tests still reach the handler that was there before. The category pointer can be null
// and is tested before it is compared.
void captureSetup(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("io.quillmoor.Quillmoor.Setup"))
        setupLines().append({type, text});
    else if (previousHandler)
        previousHandler(type, context, text);
}

QStringList setupTexts()
{
    QStringList out;
    for (const SetupLine &line : setupLines())
        out << line.text;
    return out;
}

// Gives each name a folder of its own, because a store brings side files (-wal, -shm, .damaged)
// that must not meet those of another test. Only the folder is made here; the store file itself is
// left to the code under test.
QString storeIn(const QTemporaryDir &dir, const QString &name)
{
    const QString folder = dir.filePath(name);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/default.store");
}

// Run as a child process: prints the one record's JSON of the store at `path`.
int printStoredDocument(const QString &path)
{
    // The exit code carries the verdict to the parent: 0 for one record in an intact store, 2 for
    // any other number of records, 3 if opening replaced the store. The JSON goes out without a
    // line end, so the parent can compare it as it is.
    auto result = createSettingsModelContainer(path);
    const auto records = result.container->fetchAll();
    if (records.size() != 1)
        return 2;
    std::fputs(records.first()->settingsJSON().toUtf8().constData(), stdout);
    return result.wasReset ? 3 : 0;
}

// Run as a child process: holds an exclusive lock on the store at `path` (no
// reader gets in) until its input is closed.
int holdLock(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return 2;
    // In WAL mode BEGIN EXCLUSIVE alone still lets readers in. With the exclusive locking mode set
    // first, the connection locks the whole database file, and the SELECT makes sure the store has
    // really been read under that lock.
    if (sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM settings_model;",
                     nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return 3;
    // The parent waits for this line before it opens the store. Output to a pipe is buffered, so
    // without the flush the line would stay here while both processes wait.
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char buffer[64];
    // Blocks until the parent closes its end of the pipe; fread then returns 0 and the lock is
    // given up. What is read is ignored.
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {}
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The handler stays installed for the whole run. Installing it returns the one it
        // replaces, which captureSetup needs for passing messages on.
        previousHandler = qInstallMessageHandler(captureSetup);
    }

    // Runs before every test function and every data row, so an index such as 3 in setupTexts()
    // counts from the start of that row.
    void init() { setupLines().clear(); }

    void firstStartOpensAnEmptyStore()
    {
        const QString path = storeIn(m_dir, QStringLiteral("first"));
        auto result = createSettingsModelContainer(path);
        QVERIFY(result.container);
        QVERIFY(!result.wasReset);
        QCOMPARE(result.container->storePath(), path);
        QVERIFY(result.container->fetchAll().isEmpty());
        QVERIFY(QFileInfo::exists(path));
        // The WAL file is looked for while result still holds the container, since SQLite normally
        // removes it when the last connection closes.
        QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));
        // These four lines in this order are what a setup without trouble logs. When opening
        // fails, the failure takes the fourth place, index 3, which later tests rely on.
        QCOMPARE(setupTexts(),
                 (QStringList{"Setting up ModelContainer for JSON-based settings", "Schema created for SettingsModel",
                              "ModelConfiguration created", "ModelContainer created successfully"}));
    }

    void defaultLocationIsInTheDataFolder()
    {
        QCOMPARE(SettingsModelContainer::defaultStoreLocation(), AppInfo::dataDir() + QStringLiteral("/default.store"));
        // Called without a path, so this creates a store in the data folder itself and not in
        // m_dir.
        auto result = createSettingsModelContainer();
        QVERIFY(!result.wasReset);
        QVERIFY(QFileInfo::exists(AppInfo::dataDir() + QStringLiteral("/default.store")));
    }

    void newRecordHoldsTheDefaultDocument()
    {
        const SettingsModel model;
        QCOMPARE(model.singletonKey(), QStringLiteral("Settings"));
        // Decoding the model's own JSON shows that the default text is a full document: it has a
        // valid update time and the default filename template.
        const SettingsData d = SettingsData::decode(model.settingsJSON().toUtf8());
        QVERIFY(d.metadata.lastUpdated.isValid());
        QCOMPARE(d.filenameTemplate, FilenameTemplateEnum::YYMMDD_HHMMSS_F);
    }

    // Follows one key through insert, change, replacement and deletion. hasChanges() must turn
    // true on an insert and on an edit of a saved record, and false again after save().
    void savingIsAnUpsertOfOneRecord()
    {
        const QString path = storeIn(m_dir, QStringLiteral("upsert"));
        auto store = createSettingsModelContainer(path).container;
        auto record = std::make_shared<SettingsModel>();
        store->insert(record);
        QVERIFY(store->hasChanges());
        // Pending inserts are fetched too, as the same object.
        QCOMPARE(store->fetchAll(), (QList<std::shared_ptr<SettingsModel>>{record}));
        store->save();
        QVERIFY(!store->hasChanges());

        // The record was handed over as a shared pointer, so editing it here changes the object
        // the container tracks. No second insert is needed for the edit to count as a change.
        record->setSettingsJSON(QStringLiteral("{\"tags\": [\"one\"]}"));
        QVERIFY(store->hasChanges());
        store->save();
        // A second record under the same key replaces the first.
        store->insert(
            std::make_shared<SettingsModel>(QStringLiteral("Settings"), QStringLiteral("{\"tags\": [\"two\"]}")));
        store->save();
        // Lets go of the first container, so that the records below come from the file and not
        // from objects still in memory.
        store.reset();

        auto reopened = createSettingsModelContainer(path).container;
        const auto records = reopened->fetchAll();
        // Two records were inserted under the key "Settings" and one row is left. Its tags went
        // from "one" to "two", so the later insert won.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first()->settingsJSON(), QStringLiteral("{\"tags\": [\"two\"]}"));
        // Shared pointers compare by address: fetching twice must give the same object, or edits
        // made through one fetch would be missing from the next.
        QCOMPARE(reopened->fetchAll().first(), records.first());

        // The deletion shows in fetchAll() at once, with no save() in between.
        reopened->deleteAll();
        QVERIFY(reopened->fetchAll().isEmpty());
    }

    void recordSurvivesARestart()
    {
        const QString path = storeIn(m_dir, QStringLiteral("restart"));
        SettingsData document = SettingsData::decode("{}");
        document.metadata.lastUpdated = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // The umlaut shows that text outside ASCII survives the encoding, the database and the
        // child's output pipe.
        document.tags = {QStringLiteral("Ferien"), QStringLiteral("Büro")};
        // Differs from the template a new record starts with, so a store that fell back to
        // defaults would not pass.
        document.filenameTemplate = FilenameTemplateEnum::F;
        const QString json = QString::fromUtf8(document.encode());
        {
            // The inner block closes the store before the child opens it.
            auto store = createSettingsModelContainer(path).container;
            store->insert(std::make_shared<SettingsModel>(QStringLiteral("Settings"), json));
            store->save();
        }
        // A separate process shares no memory with this one, so what it prints can only come from
        // the file.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-store"), path});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Exit code 0 stands for exactly one record and no reset; see printStoredDocument.
        QCOMPARE(child.exitCode(), 0);
        const QByteArray printed = child.readAllStandardOutput();
        QCOMPARE(QString::fromUtf8(printed), json);
        QCOMPARE(SettingsData::decode(printed), document);
    }

    // clang-format off
    void damagedStoreIsMovedAsideAndReplaced_data()
    {
        QTest::addColumn<bool>("withWal");
        QTest::newRow("store, WAL and SHM files") << true;
        // Without a new WAL file, the older "-wal.damaged" must go as well. If it stayed, it would
        // lie beside a damaged store from a different reset and look like part of it.
        QTest::newRow("no WAL file, an older one moved aside") << false;
    }
    // clang-format on

    void damagedStoreIsMovedAsideAndReplaced()
    {
        QFETCH(bool, withWal);
        // The row's name becomes its folder name, with underscores for spaces, as in
        // "store,_WAL_and_SHM_files". Both rows therefore start without each other's files.
        const QString path =
            storeIn(m_dir, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        const QString wal = path + QStringLiteral("-wal");
        const QString shm = path + QStringLiteral("-shm");
        // The set moved aside at an earlier reset.
        TestSupport::writeFile(path + QStringLiteral(".damaged"), "older");
        TestSupport::writeFile(wal + QStringLiteral(".damaged"), "older wal");
        // 4096 bytes of 'g' have no SQLite header, so the file cannot be taken for a database.
        TestSupport::writeFile(path, QByteArray(4096, 'g'));
        if (withWal)
            TestSupport::writeFile(wal, "garbage wal");
        TestSupport::writeFile(shm, "garbage shm");

        auto result = createSettingsModelContainer(path);
        QVERIFY(result.wasReset);
        QVERIFY(result.container->fetchAll().isEmpty());
        // The moved file has replaced "older": only the latest damaged set is kept, with its bytes
        // unchanged.
        QCOMPARE(TestSupport::readFile(path + QStringLiteral(".damaged")), QByteArray(4096, 'g'));
        QCOMPARE(TestSupport::readFile(shm + QStringLiteral(".damaged")), QByteArray("garbage shm"));
        if (withWal)
            QCOMPARE(TestSupport::readFile(wal + QStringLiteral(".damaged")), QByteArray("garbage wal"));
        else
            QVERIFY(!QFileInfo::exists(wal + QStringLiteral(".damaged")));

        // The fresh store works.
        result.container->insert(std::make_shared<SettingsModel>());
        result.container->save();
        QCOMPARE(result.container->fetchAll().size(), 1);

        QStringList expected = {"Setting up ModelContainer for JSON-based settings", "Schema created for SettingsModel",
                                "ModelConfiguration created"};
        const QStringList texts = setupTexts();
        // Guards the at(3) calls below, which need at least four lines.
        QVERIFY(texts.size() > 3);
        // The text at index 3 is copied from the actual log because its ending comes from the
        // failure itself. The list comparison thus checks number and order, and the prefix is
        // checked separately.
        expected << texts.at(3) << "Attempting to delete corrupt store and create fresh container"
                 << "Deleted main store file: " + path;
        if (withWal)
            expected << "Deleted WAL file: " + wal;
        expected << "Deleted SHM file: " + shm << "Successfully deleted corrupt store files"
                 << "ModelContainer created successfully after reset";
        QCOMPARE(texts, expected);
        QVERIFY(texts.at(3).startsWith(QLatin1String("Container creation failed: ")));
        // Index 3 is the failure, logged as a warning. Index 4 announces the attempt and index 5
        // reports the main store file, which is mere debug output.
        QCOMPARE(setupLines().at(3).type, QtWarningMsg);
        QCOMPARE(setupLines().at(5).type, QtDebugMsg);
    }

    // A later build's store is not this build's to replace: it stays as it is
    // and nothing is saved over it.
    void storeOfAnotherSchemaIsKeptReadOnly()
    {
        const QString path = storeIn(m_dir, QStringLiteral("schema"));
        {
            auto store = createSettingsModelContainer(path).container;
            store->insert(std::make_shared<SettingsModel>());
            store->save();
        }
        // A later build's store that this one cannot read.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
        // Closing the last connection moves what is still in the WAL into the main file, so the
        // bytes read next include the new version number.
        sqlite3_close(db);
        const QByteArray before = TestSupport::readFile(path);

        // The first opening logged its own four lines. Without clearing them, index 3 would be
        // "ModelContainer created successfully" from that run.
        setupLines().clear();
        auto result = createSettingsModelContainer(path);
        QVERIFY(!result.wasReset);
        QVERIFY(result.readOnlyReason && result.readOnlyReason->contains(QLatin1String("unknown schema version 7")));
        QVERIFY(result.container->isReadOnly());
        QVERIFY(result.container->fetchAll().isEmpty());
        // Insert and save are accepted on a read-only container but must not reach the file. The
        // container is released before the comparison, so a write on closing would show up too.
        result.container->insert(std::make_shared<SettingsModel>());
        result.container->save();
        result.container.reset();
        QCOMPARE(TestSupport::readFile(path), before);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".damaged")));
        QVERIFY(setupTexts().at(3).contains(QLatin1String("unknown schema version 7")));
    }

    // Opening a store that is there only reads it.
    void openingAnExistingStoreWritesNothing()
    {
        const QString path = storeIn(m_dir, QStringLiteral("untouched"));
        {
            auto store = createSettingsModelContainer(path).container;
            store->insert(
                std::make_shared<SettingsModel>(QStringLiteral("Settings"), QStringLiteral("{\"tags\": [\"Mine\"]}")));
            store->save();
        }
        // Access and modification time are set to a fixed moment long past. The file was written
        // just now, so a write in the same second could otherwise go unnoticed.
        const struct timespec past[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);
        const QByteArray before = TestSupport::readFile(path);
        {
            // The container goes out of scope before the checks, so they cover opening, fetching
            // and closing.
            auto result = createSettingsModelContainer(path);
            QVERIFY(!result.wasReset);
            QVERIFY(!result.readOnlyReason);
            QCOMPARE(result.container->fetchAll().size(), 1);
        }
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), 1'500'000'000);
        QCOMPARE(TestSupport::readFile(path), before);
    }

    // A passing problem is no damage: the store stays as it is, the settings
    // in it are read, nothing is saved over them, the user is told; once the
    // problem has passed, the same settings are back, writable.
    // clang-format off
    void passingProblemsKeepTheSettings_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("locked by another process for longer than the wait") << QStringLiteral("locked");
        QTest::newRow("a read-only file system") << QStringLiteral("read-only");
        QTest::newRow("a full disk") << QStringLiteral("full");
    }
    // clang-format on

    void passingProblemsKeepTheSettings()
    {
        QFETCH(QString, problem);
        // Stays null for the lock case, which needs only another process. The other two problems
        // affect a whole file system, so they get a small one of their own.
        std::unique_ptr<SmallFileSystem> fs;
        QString path;
        if (problem == QLatin1String("locked")) {
            path = storeIn(m_dir, QStringLiteral("locked"));
        } else {
            fs = std::make_unique<SmallFileSystem>(512 * 1024);
            QUILLMOOR_REQUIRE_SMALL_FS(*fs);
            path = fs->filePath(QStringLiteral("default.store"));
        }
        const QString json = QStringLiteral("{\"tags\": [\"Kept\"]}");
        {
            // The settings are written and the store closed before the problem begins; it has to
            // meet a complete store.
            auto store = createSettingsModelContainer(path).container;
            store->insert(std::make_shared<SettingsModel>(QStringLiteral("Settings"), json));
            store->save();
        }
        const QByteArray before = TestSupport::readFile(path);

        QProcess holder;
        if (problem == QLatin1String("locked")) {
            holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), path});
            // Opening must wait until the helper reports its lock. Otherwise this process could
            // get to the store first and find it writable. A helper that fails exits without the
            // line, and the checks here stop the test.
            QVERIFY(holder.waitForReadyRead(60000));
            QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        } else if (problem == QLatin1String("read-only")) {
            QVERIFY(fs->makeReadOnly());
        } else {
            QVERIFY(fs->fill());
        }

        // Remembers how long the log is now, so that only messages from the opening below are
        // searched.
        const int mark = TestSupport::sharedLogCount();
        {
            auto result = createSettingsModelContainer(path);
            QVERIFY(!result.wasReset);
            QVERIFY(result.readOnlyReason);
            QVERIFY(result.container->isReadOnly());
            const auto records = result.container->fetchAll();
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first()->settingsJSON(), json);
            // Changes stay in memory.
            records.first()->setSettingsJSON(QStringLiteral("{}"));
            result.container->save();
            // The container now shows "{}" while the file, compared further down, still has the
            // bytes from before. save() on a read-only container drops nothing from memory and
            // writes nothing to disk.
            QCOMPARE(result.container->fetchAll().first()->settingsJSON(), QStringLiteral("{}"));
        }
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY2(!lines.filter(QStringLiteral("cannot be opened for writing, so changed settings will not be saved"))
                      .isEmpty(),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".damaged")));
        QCOMPARE(TestSupport::readFile(path), before);

        if (problem == QLatin1String("locked")) {
            // Ends the helper's read loop, which rolls back and closes its connection. Waiting for
            // its exit makes sure the lock is gone before the store is opened again.
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(30000));
        } else if (problem == QLatin1String("read-only")) {
            fs.reset();
            return; // nothing more to show once the file system is gone
        } else {
            fs->unfill();
        }
        auto again = createSettingsModelContainer(path);
        QVERIFY(!again.wasReset);
        QVERIFY(!again.readOnlyReason);
        // The tag "Kept" is back and not the "{}" set while read-only, so that edit ended with its
        // container.
        QCOMPARE(again.container->fetchAll().first()->settingsJSON(), json);
    }

    // SQLite accepts a file with a valid header until it reads a page.
    void damagedPagesBehindAValidHeader()
    {
        const QString path = storeIn(m_dir, QStringLiteral("pages"));
        // The length is given because the header ends in a zero byte: 15 characters and the zero
        // make 16. Without it the array would stop before the zero.
        QByteArray bytes("SQLite format 3\0", 16);
        // 8192 - 16 = 8176 filler bytes bring the file to 8192 in all.
        bytes.append(QByteArray(8192 - 16, '\x5a'));
        TestSupport::writeFile(path, bytes);
        auto result = createSettingsModelContainer(path);
        QVERIFY(result.wasReset);
        QCOMPARE(TestSupport::readFile(path + QStringLiteral(".damaged")), bytes);
        QVERIFY(result.container->fetchAll().isEmpty());
    }

    void moveFailureStillTriesAgainAndThrows()
    {
        const QString path = storeIn(m_dir, QStringLiteral("stuck"));
        TestSupport::writeFile(path, "garbage");
        TestSupport::writeFile(path + QStringLiteral("-wal"), "garbage wal");
        // A non-empty folder where the moved-aside file would go.
        TestSupport::writeFile(path + QStringLiteral(".damaged/keep"), "x");

        QVERIFY_THROWS_EXCEPTION(PlatformError, createSettingsModelContainer(path));
        // When the main file cannot be moved, the WAL file has to stay beside it, since the two
        // belong together. Both still have their contents under their old names.
        QCOMPARE(TestSupport::readFile(path), QByteArray("garbage"));
        QCOMPARE(TestSupport::readFile(path + QStringLiteral("-wal")), QByteArray("garbage wal"));
        const QStringList texts = setupTexts();
        QVERIFY(texts.contains(QStringLiteral("Attempting to delete corrupt store and create fresh container")));
        // Only the beginning is compared, as the rest of the line depends on the error.
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString &t) {
            return t.startsWith(QLatin1String("Failed to delete store files: "));
        }));
        QVERIFY(!texts.contains(QStringLiteral("Successfully deleted corrupt store files")));
        QVERIFY(!texts.contains(QStringLiteral("Deleted WAL file: ") + path + QStringLiteral("-wal")));
        QCOMPARE(setupLines().last().type, QtCriticalMsg);
        QVERIFY(texts.last().startsWith(QLatin1String("Failed to create ModelContainer even after reset: ")));
    }

    void unopenableLocationFailsTwice()
    {
        // A plain file stands where the store's folder would be, so neither the first attempt nor
        // the one after a reset can create anything below it.
        const QString blocker = m_dir.filePath(QStringLiteral("plainfile"));
        TestSupport::writeFile(blocker, "x");
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 createSettingsModelContainer(blocker + QStringLiteral("/default.store")));
        QCOMPARE(setupLines().last().type, QtCriticalMsg);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The helper roles need exactly a flag and a path. Any other arguments go on to Qt Test, so
    // single test functions can still be chosen on the command line.
    if (argc == 3 && QByteArray(argv[1]) == "--print-store")
        return printStoredDocument(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--hold-lock")
        return holdLock(QString::fromLocal8Bit(argv[2]));
    TestSettingsStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settingsstore.moc"
