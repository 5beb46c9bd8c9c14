/*
 * Drives a real settings manager against SQLite stores in a temporary directory and checks each
 * result on disk as well as in memory. A test usually makes a fresh store, loads it through one
 * container, changes or saves settings, then reads the record back through another container, so
 * that unsaved state cannot pass for stored state. Store locks, a dropped table, a damaged record
 * and a full disk produce the failures. Retry timers are fired by hand, and prompts are collected
 * in a queue instead of being shown. The localization manager, its locale and the notification
 * centers are shared by all tests, so tests that depend on a locale or a notification count set it
 * first.
 */
#include "QueuedPrompts.h"
#include "SmallFileSystem.h"
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// Qt on Linux looks up the user's videos folder in user-dirs.dirs under XDG_CONFIG_HOME. Writing
// that file and pointing the variable at it keeps the default sorted folder inside the temporary
// directory, away from the real home. It has to happen before any default settings are built.
void setVideosFolder(const QTemporaryDir &dir, const QString &path)
{
    const QString config = dir.filePath(QStringLiteral("xdgconfig"));
    TestSupport::writeFile(config + QStringLiteral("/user-dirs.dirs"),
                           QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(path).toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

// The one record as stored on disk, read through a second connection.
QJsonObject storedDocument(const QString &path)
{
    // A container of its own sees only what was committed, not what the manager's container still
    // holds in memory. The result is an empty object when there is not exactly one record, and
    // also when the text is not valid JSON.
    auto container = SettingsModelContainer::open(path);
    const auto records = container->fetchAll();
    if (records.size() != 1)
        return {};
    return QJsonDocument::fromJson(records.first()->settingsJSON().toUtf8()).object();
}

int recordCount(const QString &path)
{
    return int(SettingsModelContainer::open(path)->fetchAll().size());
}

// The one record's text as stored.
QString storedText(const QString &path)
{
    const auto records = SettingsModelContainer::open(path)->fetchAll();
    return records.size() == 1 ? records.first()->settingsJSON() : QString();
}

// A settings document in which one byte is changed, so it no longer decodes.
QString damagedDocument()
{
    // The tag differs from the default ones, so a test can tell whether the defaults or the
    // record's own values ended up in the settings.
    SettingsData document = SettingsData::decode("{}");
    document.tags = {QStringLiteral("Mine")};
    QByteArray bytes = document.encode();
    // The first colon follows the first key, so {"a":1} would become {"a";1}: the same length, but
    // no longer JSON.
    bytes[bytes.indexOf(':')] = ';';
    return QString::fromUtf8(bytes);
}

// Another program's write transaction on the store, held until released.
class StoreLock
{
public:
    explicit StoreLock(const QString &path)
    {
        // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. Other
        // connections can still read, which lets the tests inspect the record while the lock is
        // held. If opening or locking fails, m_held stays false, so tests check isHeld() before
        // relying on the lock.
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) == SQLITE_OK)
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Closing the connection also rolls back a transaction still open, so a test that ends early
    // does not leave the store locked.
    ~StoreLock() { sqlite3_close(m_db); }
    // The object owns the connection; a copy would close the same handle a second time.
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool isHeld() const { return m_held; }
    void release()
    {
        // Nothing was written in the transaction, so ending it frees the lock and leaves the
        // record as it was.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

} // namespace

// Qt Test runs initTestCase first and then the other private slots in the order they are declared,
// all on this one object.
class TestSettingsManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The localization manager has a center of its own. The settings managers post to m_center,
    // and that is the one on which localeChanged is counted.
    NotificationCenter m_localizationCenter;
    NotificationCenter m_center;
    // Declared after the centers, so it is destroyed before the center it was given.
    std::unique_ptr<LocalizationManager> m_localization;
    QString m_videos;
    int m_store = 0;
    // Raised by the observer added in initTestCase and never lowered on its own; a test that
    // checks it sets it to zero first.
    int m_localeChanged = 0;

    // The number goes up with each call (store1.store, store2.store), so no test finds a record
    // left by another.
    QString newStorePath() { return m_dir.filePath(QStringLiteral("store%1.store").arg(++m_store)); }

    // Members are destroyed in reverse order, so the manager goes before this struct's hold on the
    // container it works with.
    struct Loaded
    {
        std::shared_ptr<SettingsModelContainer> context;
        std::unique_ptr<SettingsManager> manager;
    };

    // The context must be set before loadSettings(), because without one nothing is loaded. With
    // no prompts given, the manager gets a null pointer.
    Loaded load(const QString &path, UserPrompts *prompts = nullptr)
    {
        Loaded l;
        l.context = SettingsModelContainer::open(path);
        l.manager = std::make_unique<SettingsManager>(m_localization.get(), &m_center, prompts);
        l.manager->setModelContext(l.context);
        l.manager->loadSettings();
        return l;
    }

    // A store whose settings are saved, with the save retry's timer handed
    // to `retry` and a short wait for a lock held elsewhere.
    Loaded loadForLockedSaves(const QString &path, UserPrompts *prompts, QPointer<QTimer> &retry)
    {
        Loaded l = load(path, prompts);
        // Whatever loading left to be saved is written now, so the first save to meet the lock is
        // the one the test makes.
        l.manager->save();
        // The factory keeps a reference to the caller's pointer, so that variable must outlive the
        // manager; the tests declare it before the Loaded. It is null until the manager first asks
        // for a timer, and becomes null again if the timer is deleted.
        l.manager->setSaveRetryTimerFactory([&retry] {
            retry = new QTimer;
            return retry.data();
        });
        // Each save blocks for this long before it gives up on the lock, so a short wait keeps the
        // tests quick.
        l.context->setLockWait(std::chrono::milliseconds(100));
        return l;
    }

    // Runs the retry's interval out once and waits for that try to end.
    static bool runRetry(QTimer *retry, QSignalSpy &fired)
    {
        const int before = int(fired.count());
        // start(0) also replaces the timer's interval with zero. A test that later finds
        // kSaveRetryInterval on the timer therefore knows the manager has armed it again. The
        // condition is checked between rounds of event handling, when the slots called directly by
        // the timeout have returned; false means that no timeout came in time.
        retry->start(0);
        return QTest::qWaitFor([&] { return fired.count() > before; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_videos = m_dir.filePath(QStringLiteral("Videos"));
        // Set before any test loads settings, since the default folder is worked out from it.
        setVideosFolder(m_dir, m_videos);
        const QString root = m_dir.filePath(QStringLiteral("locales"));
        // The damaged-record and save-failed messages exist in English only. The default tags and
        // the unsorted folder's name exist in both languages, with different texts, so a test can
        // see which locale a value came from.
        TestSupport::writeFile(root + QStringLiteral("/en-US/strings.json"),
                               R"({"common.ok": "OK", "settings.default_tags_csv": "Red, Yellow, Green",
                                   "settings.damaged_record.message": "Kept in {file}.",
                                   "settings.damaged_record.not_kept_message": "Not kept.",
                                   "settings.save_failed.title": "Not saved",
                                   "settings.save_failed.message": "Not saved: {reason}",
                                   "settings.files_and_folders.unsorted_subfolder.default": "Unsorted"})");
        TestSupport::writeFile(root + QStringLiteral("/de-DE/strings.json"),
                               R"({"settings.files_and_folders.unsorted_subfolder.default": "Unsortiert",
                                   "settings.default_tags_csv": "Rot, Gelb, Grün"})");
        m_localization = std::make_unique<LocalizationManager>(root, &m_localizationCenter);
        m_localization->installAsResolver();
        m_center.addObserver(QStringLiteral("localeChanged"), this,
                             [this](const Notification &) { ++m_localeChanged; });
    }

    // Saving and changing the locale must also be harmless while there are no settings to act on.
    void withoutContextNothingLoads()
    {
        SettingsManager manager(m_localization.get(), &m_center);
        manager.loadSettings();
        manager.save();
        manager.applyLocale(QStringLiteral("de-DE"));
        QVERIFY(!manager.currentSettings());
    }

    void emptyStoreGetsASavedDefaultRecord()
    {
        const QString path = newStorePath();
        Loaded l = load(path);
        QVERIFY(l.manager->currentSettings());
        QCOMPARE(recordCount(path), 1);
        auto records = SettingsModelContainer::open(path)->fetchAll();
        QCOMPARE(records.first()->singletonKey(), QStringLiteral("Settings"));
        const SettingsData stored = SettingsData::decode(records.first()->settingsJSON().toUtf8());
        QVERIFY(stored.sortedFolderBookmark.has_value());
        // The bookmark is resolved to a path because its bytes say nothing readable; the default
        // is a subfolder of the videos folder set up in initTestCase.
        QCOMPARE(Bookmark::resolve(*stored.sortedFolderBookmark).url.toLocalFile(),
                 m_videos + QStringLiteral("/Quillmoor"));
        QCOMPARE(l.manager->currentSettings()->sortedFolder(), stored.sortedFolderBookmark);
        QCOMPARE(l.manager->currentSettings()->unsortedSubfolder(), QStringLiteral("Unsorted"));
    }

    void recordWithoutFolderGetsTheDefaultFolderAndEnglish()
    {
        const QString path = newStorePath();
        {
            auto context = SettingsModelContainer::open(path);
            // The record is written directly, with a locale other than English and no folder, so
            // that loading has both to correct.
            context->insert(std::make_shared<SettingsModel>(
                QStringLiteral("Settings"),
                QStringLiteral(R"({"userLocaleIdentifier": "fr-FR", "topicsDiscussed": "Birds"})")));
            context->save();
        }
        m_localization->setCurrentLocaleIdentifier(QStringLiteral("en-US"));
        Loaded l = load(path);
        Settings *settings = l.manager->currentSettings();
        QVERIFY(settings);
        QVERIFY(settings->sortedFolder().has_value());
        QCOMPARE(settings->topicsDiscussed(), QStringLiteral("Birds"));
        // Loading fills in the folder in memory only; the record on disk is still the old one when
        // loadSettings() returns.
        QVERIFY(!storedDocument(path).contains(QStringLiteral("sortedFolderBookmark")));

        // The spy starts after loading, so what it counts comes from work done later in the event
        // loop. The locale was already en-US, yet a change signal is still expected.
        QSignalSpy localeSet(m_localization.get(), &LocalizationManager::changed);
        QTRY_VERIFY_WITH_TIMEOUT(storedDocument(path).contains(QStringLiteral("sortedFolderBookmark")), 2000);
        QVERIFY(localeSet.count() >= 1);
        QCOMPARE(m_localization->currentLocaleIdentifier(), QStringLiteral("en-US"));
        const QJsonObject doc = storedDocument(path);
        QCOMPARE(doc.value(QStringLiteral("topicsDiscussed")).toString(), QStringLiteral("Birds"));
        QCOMPARE(doc.value(QStringLiteral("userLocaleIdentifier")).toString(), QStringLiteral("en-US"));
    }

    void reloadingKeepsChangesOfTheReplacedSettings()
    {
        const QString path = newStorePath();
        Loaded l = load(path);
        // Loading again replaces the settings object, so a plain pointer could be left dangling.
        QPointer<Settings> first = l.manager->currentSettings();
        first->setTermsCommonlyUsed(QStringLiteral("gimbal"));
        // The change above has not been saved explicitly. Reloading has to store it before reading
        // the record, or the new object would come up with the old text.
        l.manager->loadSettings();
        QVERIFY(l.manager->currentSettings() != first.data());
        QCOMPARE(l.manager->currentSettings()->termsCommonlyUsed(), QStringLiteral("gimbal"));
        QCOMPARE(storedDocument(path).value(QStringLiteral("termsCommonlyUsed")).toString(), QStringLiteral("gimbal"));
    }

    // An explicit save stores a change made just before it, without waiting
    // for the settings' delayed save; nothing is left pending afterwards.
    void saveStoresAChangeMadeJustBefore()
    {
        const QString path = newStorePath();
        Loaded l = load(path);
        Settings *settings = l.manager->currentSettings();
        // Waits out any save left over from loading, so that the pending state checked below
        // belongs to the change made here.
        QTRY_VERIFY(!settings->hasPendingSave());
        settings->setTermsCommonlyUsed(QStringLiteral("drone, gimbal"));
        QVERIFY(settings->hasPendingSave());
        l.manager->save();
        QVERIFY(!settings->hasPendingSave());
        QCOMPARE(storedDocument(path).value(QStringLiteral("termsCommonlyUsed")).toString(),
                 QStringLiteral("drone, gimbal"));
    }

    // A save that finds the store locked by another program for longer than
    // the store waits is tried again until the lock is freed: then it lands,
    // with a change made meanwhile, and the user is not bothered.
    void aSaveLandsOnceTheStoreLockIsFreed()
    {
        QueuedPrompts user;
        const QString path = newStorePath();
        QPointer<QTimer> retry;
        Loaded l = loadForLockedSaves(path, &user, retry);
        Settings *settings = l.manager->currentSettings();
        // Kept as a JSON value, not a string, so that a missing key and an empty text stay
        // distinct in the comparison below.
        const QJsonValue before = storedDocument(path).value(QStringLiteral("termsCommonlyUsed"));
        StoreLock lock(path);
        QVERIFY(lock.isHeld());

        settings->setTermsCommonlyUsed(QStringLiteral("drone"));
        // Returns once the 100 ms lock wait is over; the save is not lost but handed to the retry
        // timer.
        l.manager->save();
        QVERIFY(l.manager->isRetryingSave());
        QVERIFY(retry && retry->isActive());
        QCOMPARE(retry->intervalAsDuration(), SettingsManager::kSaveRetryInterval);
        // A second change and a second save arrive while the first is still being retried. Both
        // values must be in the record that finally lands.
        settings->setTopicsDiscussed(QStringLiteral("Birds"));
        l.manager->save();

        // The timer exists only after the first failed save, so the spy cannot be made earlier.
        QSignalSpy fired(retry.data(), &QTimer::timeout);
        QVERIFY(runRetry(retry, fired));
        // The lock is still held, so this try fails too, and the timer must be running again at
        // its normal interval, not at the zero set by runRetry.
        QVERIFY(l.manager->isRetryingSave());
        QVERIFY(retry->isActive());
        QCOMPARE(retry->intervalAsDuration(), SettingsManager::kSaveRetryInterval);
        QCOMPARE(storedDocument(path).value(QStringLiteral("termsCommonlyUsed")), before);

        lock.release();
        QVERIFY(runRetry(retry, fired));
        QVERIFY(!l.manager->isRetryingSave());
        QVERIFY(!retry->isActive());
        const QJsonObject stored = storedDocument(path);
        QCOMPARE(stored.value(QStringLiteral("termsCommonlyUsed")).toString(), QStringLiteral("drone"));
        QCOMPARE(stored.value(QStringLiteral("topicsDiscussed")).toString(), QStringLiteral("Birds"));
        // Retries that end in success raise no prompt of any kind.
        QVERIFY(user.asked.isEmpty());
    }

    // A lock that is not freed while the save is tried again: the user is
    // told once, with the reason; the change stays in the settings and is
    // stored by the next save once the lock is gone.
    void aSaveTheLockNeverLetsThroughIsReported()
    {
        QueuedPrompts user;
        const QString path = newStorePath();
        QPointer<QTimer> retry;
        Loaded l = loadForLockedSaves(path, &user, retry);
        Settings *settings = l.manager->currentSettings();
        const QJsonValue before = storedDocument(path).value(QStringLiteral("termsCommonlyUsed"));
        StoreLock lock(path);
        QVERIFY(lock.isHeld());

        settings->setTermsCommonlyUsed(QStringLiteral("gimbal"));
        l.manager->save();
        QVERIFY(retry);
        QSignalSpy fired(retry.data(), &QTimer::timeout);
        // The bound lets through one try more than allowed. With a limit of 3, the loop could
        // reach 4 timeouts, so a manager that never gave up would fail the count below instead of
        // looping forever.
        while (retry->isActive() && fired.count() <= SettingsManager::kSaveRetryAttempts) {
            // Checked before each try: the user must hear nothing while there are tries left.
            QVERIFY(user.asked.isEmpty());
            QVERIFY(runRetry(retry, fired));
        }
        QCOMPARE(fired.count(), SettingsManager::kSaveRetryAttempts);
        QVERIFY(!l.manager->isRetryingSave());
        // The alert may be asked only after control returns to the event loop, so it is waited
        // for.
        QTRY_COMPARE(user.askedOf<Alert>().size(), 1);
        const Alert alert = user.askedOf<Alert>().first();
        QCOMPARE(alert.title, QStringLiteral("Not saved"));
        // The {reason} placeholder is filled with the database's error text, which contains the
        // word "locked".
        QVERIFY2(alert.message.startsWith(QStringLiteral("Not saved: "))
                     && alert.message.contains(QStringLiteral("locked")),
                 qPrintable(alert.message));
        QCOMPARE(alert.style, PromptStyle::warning);
        QCOMPARE(storedDocument(path).value(QStringLiteral("termsCommonlyUsed")), before);
        // Giving up on the save does not undo the change in memory, which is why the later save
        // can still store it.
        QCOMPARE(settings->termsCommonlyUsed(), QStringLiteral("gimbal"));

        lock.release();
        l.manager->save();
        QCOMPARE(storedDocument(path).value(QStringLiteral("termsCommonlyUsed")).toString(), QStringLiteral("gimbal"));
        // Still the one alert from before; the save that succeeds adds no prompt.
        QCOMPARE(user.asked.size(), 1);
    }

    // Quitting while a save waits for the lock: the save, with a change
    // still waiting for its own delay, is tried once more before the end.
    void aSaveWaitingForTheLockIsTriedOnceMoreAtQuit()
    {
        QueuedPrompts user;
        const QString path = newStorePath();
        QPointer<QTimer> retry;
        Loaded l = loadForLockedSaves(path, &user, retry);
        Settings *settings = l.manager->currentSettings();
        StoreLock lock(path);
        QVERIFY(lock.isHeld());
        settings->setTermsCommonlyUsed(QStringLiteral("tripod"));
        l.manager->save();
        QVERIFY(l.manager->isRetryingSave());
        // This change has no save() call of its own and waits only for the settings' delay, so
        // saveBeforeQuit() has to collect it as well.
        settings->setTopicsDiscussed(QStringLiteral("Harbours"));
        QVERIFY(settings->hasPendingSave());

        // The lock is freed but the retry timer is not run, so only saveBeforeQuit() can bring the
        // values to disk.
        lock.release();
        l.manager->saveBeforeQuit();
        QVERIFY(!l.manager->isRetryingSave());
        QVERIFY(!retry->isActive());
        QVERIFY(!settings->hasPendingSave());
        const QJsonObject stored = storedDocument(path);
        QCOMPARE(stored.value(QStringLiteral("termsCommonlyUsed")).toString(), QStringLiteral("tripod"));
        QCOMPARE(stored.value(QStringLiteral("topicsDiscussed")).toString(), QStringLiteral("Harbours"));
    }

    void fetchFailureGivesWorkingFallbackSettings()
    {
        const QString path = newStorePath();
        // Opened before the table is dropped, so the container itself is valid and the failure
        // comes only when the records are fetched.
        auto context = std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(path));
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DROP TABLE settings_model", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        // Marks the current end of the shared log, so that lines from earlier tests are not
        // counted.
        const int mark = TestSupport::sharedLogCount();
        SettingsManager manager(m_localization.get(), &m_center);
        manager.setModelContext(context);
        manager.loadSettings();
        QVERIFY(manager.currentSettings());
        QCOMPARE(manager.currentSettings()->unsortedSubfolder(), QStringLiteral("Unsorted"));
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY2(!lines.filter(QStringLiteral("SettingsManager: Failed to fetch settings model - ")).isEmpty(),
                 qPrintable(lines.join('\n')));
        const QStringList fallback =
            lines.filter(QStringLiteral("SettingsManager: Created fallback settings after fetch failure - Settings{"));
        QCOMPARE(fallback.size(), 1);
        QVERIFY(!fallback.first().startsWith(QLatin1Char('[')));
    }

    void applyLocaleKeepsEnglishAndTakesTheDefaultTexts()
    {
        const QString path = newStorePath();
        Loaded l = load(path);
        Settings *settings = l.manager->currentSettings();
        m_localeChanged = 0;
        // German is asked for, but the locale identifiers stay English; only the default texts,
        // the folder name and the tags, are taken from the German strings.
        l.manager->applyLocale(QStringLiteral("de-DE"));
        QCOMPARE(m_localeChanged, 1);
        QCOMPARE(settings->userLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(settings->transcriptionLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(m_localization->currentLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(settings->unsortedSubfolder(), QStringLiteral("Unsortiert"));
        QCOMPARE(settings->tagsListCSV(), QStringLiteral("Rot, Gelb, Grün"));
        QTRY_COMPARE_WITH_TIMEOUT(storedDocument(path).value(QStringLiteral("unsortedSubfolder")).toString(),
                                  QStringLiteral("Unsortiert"), 2000);
    }

    void localeChangeDialogState()
    {
        Loaded l = load(newStorePath());
        Settings *settings = l.manager->currentSettings();
        m_localeChanged = 0;
        // With no change pending, confirming does nothing and posts no notification.
        l.manager->confirmLocaleChange();
        QCOMPARE(m_localeChanged, 0);

        l.manager->requestLocaleChange(QStringLiteral("de-DE"));
        QVERIFY(l.manager->showingLocaleChangeDialog());
        QCOMPARE(l.manager->pendingLocaleChange()->identifier, QStringLiteral("de-DE"));
        QCOMPARE(l.manager->pendingLocaleChange()->displayName, QStringLiteral("Deutsch (Deutschland)"));
        QVERIFY(!l.manager->pendingLocaleChange()->isTranscriptionOnly);
        l.manager->cancelLocaleChange();
        QVERIFY(!l.manager->pendingLocaleChange());
        // Cancelling posts localeChanged too, so the count rises although no setting was changed.
        QCOMPARE(m_localeChanged, 1);

        l.manager->requestLocaleChange(QStringLiteral("de-DE"));
        l.manager->confirmLocaleChange();
        QVERIFY(!l.manager->pendingLocaleChange());
        QCOMPARE(m_localeChanged, 2);
        QCOMPARE(settings->userLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(settings->tagsListCSV(), QStringLiteral("Rot, Gelb, Grün"));

        // A change of the transcription language alone: the tags in that
        // language, the unsorted folder in the interface language.
        settings->setUnsortedSubfolder(QStringLiteral("Later"));
        settings->setTagsListCSV(QStringLiteral("x"));
        // The last field is isTranscriptionOnly. It is set directly here because
        // requestLocaleChange() produced a change with it false.
        l.manager->setPendingLocaleChange(
            PendingLocaleChange{QStringLiteral("de-DE"), QStringLiteral("Deutsch"), true});
        l.manager->confirmLocaleChange();
        QCOMPARE(m_localeChanged, 3);
        QCOMPARE(settings->unsortedSubfolder(), QStringLiteral("Unsorted"));
        QCOMPARE(settings->tagsListCSV(), QStringLiteral("Rot, Gelb, Grün"));
        QCOMPARE(settings->transcriptionLocaleIdentifier(), QStringLiteral("en-US"));

        // An identifier that is no known locale is shown under its own text instead of an empty
        // name.
        l.manager->requestLocaleChange(QStringLiteral("xx-unknown"));
        QCOMPARE(l.manager->pendingLocaleChange()->displayName, QStringLiteral("xx-unknown"));
    }

    void choosingTheSortedFolder()
    {
        QueuedPrompts user;
        const QString path = newStorePath();
        Loaded l = load(path, &user);
        Settings *settings = l.manager->currentSettings();
        const std::optional<QByteArray> before = settings->sortedFolder();

        const int mark = TestSupport::sharedLogCount();
        // No folder answer has been queued yet, so the request comes back without a choice.
        TestSupport::await(l.manager->chooseSortedFolder()); // cancelled
        QCOMPARE(user.askedOf<FolderRequest>().size(), 1);
        QCOMPARE(settings->sortedFolder(), before);
        // A bookmark cannot be made for a folder that does not exist, so the old choice stays. The
        // log is read across both calls: the single line shows that cancelling is not logged as a
        // failure.
        user.answerFolder(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing"))));
        TestSupport::await(l.manager->chooseSortedFolder());
        QCOMPARE(settings->sortedFolder(), before);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(lines.filter(QStringLiteral("Failed to create bookmark: ")).size(), 1);

        const QString chosen = m_dir.filePath(QStringLiteral("Chosen"));
        QVERIFY(QDir().mkpath(chosen));
        user.answerFolder(QUrl::fromLocalFile(chosen));
        TestSupport::await(l.manager->chooseSortedFolder());
        QCOMPARE(Bookmark::resolve(*settings->sortedFolder()).url.toLocalFile(), chosen);
        QCOMPARE(settings->sortedFolderDisplayName(), QStringLiteral("Chosen"));
        // In the store at once, not only after the settings' own delayed save.
        QVERIFY(!settings->hasPendingSave());
        // The stored document goes through SettingsData so that the bookmark is compared in
        // decoded form with the one in the settings.
        QCOMPARE(SettingsData::decode(QJsonDocument(storedDocument(path)).toJson()).sortedFolderBookmark,
                 settings->sortedFolder());
    }

    // A record that does not decode (one byte is enough) is kept beside the
    // store before the defaults replace it; the log says where, and the user
    // is told once.
    void undecodableRecordIsKeptBeforeTheDefaultsReplaceIt()
    {
        const QString path = newStorePath();
        const QString damaged = damagedDocument();
        {
            auto context = SettingsModelContainer::open(path);
            // Inserted as raw text through the container, because a save through the settings
            // would write a document that decodes.
            context->insert(std::make_shared<SettingsModel>(QStringLiteral("Settings"), damaged));
            context->save();
        }
        const int mark = TestSupport::sharedLogCount();
        Loaded l = load(path);
        QVERIFY(l.manager->currentSettings());
        QCOMPARE(l.manager->currentSettings()->tags(), SettingsData::defaults().tags);

        // The copy's name starts with the store's file name, so files kept for other stores in the
        // same directory do not match.
        const QString pattern = QFileInfo(path).fileName() + QStringLiteral(".undecodable-*.json");
        const QStringList kept = QDir(m_dir.path()).entryList({pattern}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QString keptPath = m_dir.filePath(kept.first());
        // The copy must be identical byte for byte, damage included.
        QCOMPARE(TestSupport::readFile(keptPath), damaged.toUtf8());
        QCOMPARE(l.manager->damagedSettingsMessage(),
                 std::optional<QString>(QStringLiteral("Kept in ") + keptPath + QLatin1Char('.')));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("SettingsManager: The stored settings could not be read and were kept in ") + keptPath
            + QStringLiteral("; the defaults are used.")));

        // Only now do the defaults replace the record, and the next start is quiet.
        QTRY_VERIFY_WITH_TIMEOUT(storedText(path) != damaged, 2000);
        // A document that is not empty shows that the replacement is valid JSON again.
        QVERIFY(!storedDocument(path).isEmpty());
        // The first manager is gone before the second loads, as it would be after a restart.
        l.manager.reset();
        Loaded again = load(path);
        QVERIFY(!again.manager->damagedSettingsMessage());
        // Still the one copy from the first load; the second found a readable record and kept
        // nothing.
        QCOMPARE(QDir(m_dir.path()).entryList({pattern}, QDir::Files).size(), 1);
    }

    // Without room for the copy, the record is the only one there is: the
    // defaults are used, but nothing is saved over it.
    void undecodableRecordThatCannotBeKeptIsNotReplaced()
    {
        SmallFileSystem fs(512 * 1024);
        QUILLMOOR_REQUIRE_SMALL_FS(fs);
        const QString path = fs.filePath(QStringLiteral("default.store"));
        const QString damaged = damagedDocument();
        auto context = std::shared_ptr<SettingsModelContainer>(SettingsModelContainer::open(path));
        context->insert(std::make_shared<SettingsModel>(QStringLiteral("Settings"), damaged));
        context->save();
        // Filled only after the record is committed, since storing it needs room as well.
        QVERIFY(fs.fill());

        SettingsManager manager(m_localization.get(), &m_center);
        manager.setModelContext(context);
        manager.loadSettings();
        QVERIFY(manager.currentSettings());
        QCOMPARE(manager.damagedSettingsMessage(), std::optional<QString>(QStringLiteral("Not kept.")));
        manager.currentSettings()->setTermsCommonlyUsed(QStringLiteral("gimbal"));
        // The delayed save comes due on the full disk, then an explicit one.
        QVERIFY(manager.currentSettings()->hasPendingSave());
        // The pending state has to end even though nothing may be written.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.currentSettings()->hasPendingSave(), 10000);
        manager.save();
        // Room is given back before the store is opened again for the final check.
        fs.unfill();
        QCOMPARE(storedText(path), damaged);
        // A failed copy must not leave a partial file behind either.
        QCOMPARE(QDir(fs.path()).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList());
    }

    void errorAlertBuilders()
    {
        std::optional<QString> message = QStringLiteral("No sorted folder");
        // Both functions work on the local variable by reference, so each change made through the
        // binding shows up in message.
        const OptionalTextBinding binding{[&] { return message; }, [&](std::optional<QString> v) { message = v; }};
        QVERIFY(errorAlertIsPresented(binding));
        QCOMPARE(errorAlertMessage(binding), message);
        // The flag says whether the alert is still presented: true leaves the message alone, false
        // clears it.
        errorAlertDismiss(binding, true);
        QVERIFY(message.has_value());
        errorAlertDismiss(binding, false);
        QVERIFY(!message.has_value());
        QVERIFY(!errorAlertIsPresented(binding));
        QVERIFY(!errorAlertMessage(binding));

        message = QStringLiteral("again");
        const QList<AlertAction> actions = errorAlertActions(binding, m_localization.get());
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first().title, QStringLiteral("OK"));
        // Pressing OK clears the message through the binding, just as dismissing does.
        actions.first().action();
        QVERIFY(!message.has_value());
    }
};

// Runs on a core application without a display, which is enough for the timers and the event loop
// used here.
QTEST_GUILESS_MAIN(TestSettingsManager)
#include "test_settingsmanager.moc"
