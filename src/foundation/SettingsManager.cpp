/*
 * Keeps the application's settings record in step with its store: loads it, publishes it as the
 * current Settings object and writes it back after changes. The published object gets a callback
 * from persistAction() that leads to saveContext(), the same path save() takes, so both share one
 * retry when the store is locked. While m_retryContext is set a save is waiting, and new changes
 * join it until retrySave() or saveBeforeQuit() ends the wait. Language changes are either held as
 * pending until confirmed or cancelled, or applied at once by applyLocale(). The free functions at
 * the end turn an optional message text into the parts of an error alert.
 */
#include "foundation/SettingsManager.h"

#include "foundation/Async.h"

#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsStore.h"
#include "foundation/UserPrompts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <qcoro/qcorotask.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// The manager's lines never carry the log's context prefix.
void logError(const QString &message)
{
    globalLog().logError({message}, nullptr, QStringList());
}

// The language's name in that language ("Deutsch (Deutschland)"), or the
// identifier when the platform knows none.
QString nativeDisplayName(const QString &identifier)
{
    // QLocale falls back to the C locale for a name it doesn't know, so that language stands for
    // "unknown" here and the identifier is shown as it was given.
    const QLocale locale(identifier);
    if (locale.language() == QLocale::C)
        return identifier;
    QString name = locale.nativeLanguageName();
    if (name.isEmpty())
        return identifier;
    if (locale.territory() != QLocale::AnyTerritory && !locale.nativeTerritoryName().isEmpty())
        name += QStringLiteral(" (") + locale.nativeTerritoryName() + QLatin1Char(')');
    return name;
}

// Writes `text` to a new file (never replacing one) and flushes it and its
// folder; the name actually used, or nothing when it could not be written.
std::optional<QString> writeNewFile(const QString &wanted, const QByteArray &text)
{
    const QFileInfo info(wanted);
    // The folder stays open for the whole function: the file is created and removed relative to
    // it, and flushing it is what makes the new directory entry itself durable.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    const auto closeDir = qScopeGuard([dir] { ::close(dir); });
    // The wanted name is tried first, then the numbers 1 to 99 before the last suffix:
    // "a.undecodable-x.json" becomes "a.undecodable-x-1.json". When all 100 names are taken the
    // result is nothing.
    for (int counter = 0; counter < 100; ++counter) {
        const QString name = counter == 0
            ? info.fileName()
            : info.completeBaseName() + QLatin1Char('-') + QString::number(counter) + QLatin1Char('.') + info.suffix();
        const QByteArray encoded = QFile::encodeName(name);
        // O_EXCL makes the check and the creation one step, so an existing file or symbolic link
        // gives EEXIST and the next name is tried; other errors end the attempt. Mode 0600 keeps
        // the copied settings readable by their owner only.
        const int fd = ::openat(dir, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        bool ok = true;
        const char *p = text.constData();
        qsizetype left = text.size();
        // write() may take fewer bytes than offered, so the loop moves on by what was taken: with
        // 10 bytes left and 4 written, 6 remain. An interrupted call is repeated; a result of 0 or
        // another error ends the loop as a failure. An empty text skips the loop and leaves an
        // empty file.
        while (ok && left > 0) {
            const ssize_t w = ::write(fd, p, std::size_t(left));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            p += std::max<ssize_t>(w, 0);
            left -= std::max<ssize_t>(w, 0);
        }
        ok = ok && ::fdatasync(fd) == 0;
        // close() stands before the && so that the descriptor is closed even after an earlier
        // failure; its own error counts as a failed write too.
        ok = ::close(fd) == 0 && ok;
        // A partial file is removed, so that a returned path stands for a completely written copy.
        if (!ok) {
            ::unlinkat(dir, encoded.constData(), 0);
            return std::nullopt;
        }
        ::fsync(dir);
        return info.absolutePath() + QLatin1Char('/') + name;
    }
    return std::nullopt;
}

// Since decode() gives missing or unreadable keys their fallbacks, a record counts as damaged here
// only when decode() throws, as for a text that holds no JSON object.
bool decodes(const QString &json)
{
    try {
        (void)SettingsData::decode(json.toUtf8());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

// The instance is never deleted, so nothing may rely on its destructor at exit; the last waiting
// save hangs on aboutToQuit. The first call should come after the QCoreApplication exists, because
// the constructor connects that signal only then.
SettingsManager &SettingsManager::shared()
{
    static SettingsManager *instance = new SettingsManager();
    return *instance;
}

// Each of the three collaborators may be null: the accessors below then use the shared object,
// looked up at each call.
SettingsManager::SettingsManager(LocalizationManager *localization, NotificationCenter *center, UserPrompts *prompts,
                                 QObject *parent)
    : QObject(parent)
    , m_localization(localization)
    , m_center(center)
    , m_prompts(prompts)
{
    // Before the settings' own last save, which would find the retry waiting.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SettingsManager::saveBeforeQuit);
}

SettingsManager::~SettingsManager() = default;

Settings *SettingsManager::currentSettings() const
{
    return m_currentSettings;
}

LocalizationManager &SettingsManager::localization() const
{
    return m_localization ? *m_localization : LocalizationManager::shared();
}

NotificationCenter &SettingsManager::center() const
{
    return m_center ? *m_center : NotificationCenter::defaultCenter();
}

UserPrompts &SettingsManager::prompts() const
{
    return m_prompts ? *m_prompts : UserPrompts::shared();
}

// Returns without a signal when the value is unchanged, and stores the new value before emitting,
// so that handlers read the new state.
void SettingsManager::setShowingLocaleChangeDialog(bool showing)
{
    if (m_showingLocaleChangeDialog == showing)
        return;
    m_showingLocaleChangeDialog = showing;
    emit showingLocaleChangeDialogChanged();
}

void SettingsManager::setDamagedSettingsMessage(std::optional<QString> message)
{
    if (m_damagedSettingsMessage == message)
        return;
    m_damagedSettingsMessage = std::move(message);
    emit damagedSettingsMessageChanged();
}

// The time has whole seconds, 09:05:07 ending the name in "-090507.json". Two copies made in the
// same second get the same path here; writeNewFile() tells them apart with its counter.
QString SettingsManager::keptRecordPath(const QString &storePath, const QDateTime &time)
{
    return storePath + QStringLiteral(".undecodable-") + time.toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".json");
}

void SettingsManager::setPendingLocaleChange(std::optional<PendingLocaleChange> change)
{
    if (m_pendingLocaleChange == change)
        return;
    m_pendingLocaleChange = std::move(change);
    emit pendingLocaleChangeChanged();
}

// The callback shares ownership of the context but only watches the manager. While the manager
// lives, a save goes through saveContext() and its retry; afterwards the callback saves directly,
// once, and only logs a failure.
std::function<void()> SettingsManager::persistAction(std::shared_ptr<SettingsModelContainer> context)
{
    QPointer<SettingsManager> self(this);
    return [self, context] {
        if (self) {
            self->saveContext(context);
            return;
        }
        try {
            context->save();
        } catch (const std::exception &error) {
            logError(QStringLiteral("SettingsManager: Failed to save settings - ") + describeError(error));
        }
    };
}

bool SettingsManager::isRetryingSave() const
{
    return m_retryContext != nullptr;
}

// An idle timer is dropped so that the next wait makes one with the new factory. A running timer
// is kept, as a waiting save depends on it to be tried again.
void SettingsManager::setSaveRetryTimerFactory(const TimerFactory &makeTimer)
{
    m_makeRetryTimer = makeTimer;
    if (m_retryTimer && !m_retryTimer->isActive())
        m_retryTimer.reset();
}

void SettingsManager::saveContext(const std::shared_ptr<SettingsModelContainer> &context)
{
    // The retry that waits writes this change with the earlier ones: the
    // records stay marked changed until a save has written them.
    if (m_retryContext == context)
        return;
    try {
        context->save();
    } catch (const std::exception &error) {
        logError(QStringLiteral("SettingsManager: Failed to save settings - ") + describeError(error));
        // Only a lock is worth waiting for; any other failure is logged and ends here, without a
        // retry or an alert.
        if (!SettingsModelContainer::isLockedError(error))
            return;
        globalLog().logMessage(QStringLiteral("SettingsManager: The settings store is locked by another program; "
                                              "the settings are saved as soon as it is free"),
                               LogSeverity::warn, QStringList());
        // Setting the context is what starts the waiting state, and the count begins at 0 so that
        // each new wait has its full number of attempts. The timer fires once per start, so
        // retrySave() must start it again for a further attempt.
        m_retryContext = context;
        m_retryAttempts = 0;
        if (!m_retryTimer) {
            m_retryTimer.reset(timerFrom(m_makeRetryTimer));
            m_retryTimer->setSingleShot(true);
            connect(m_retryTimer.get(), &QTimer::timeout, this, &SettingsManager::retrySave);
        }
        m_retryTimer->start(kSaveRetryInterval);
    }
}

void SettingsManager::retrySave()
{
    if (!m_retryContext)
        return;
    ++m_retryAttempts;
    try {
        // The lock is only looked at, not waited for: the GUI thread goes on.
        m_retryContext->save(std::chrono::milliseconds(0));
    } catch (const std::exception &error) {
        // With a limit of 3, a lock still held on attempts 1 and 2 starts the timer again, and
        // attempt 3 gives up. An error other than a lock gives up at once, whatever the count.
        if (SettingsModelContainer::isLockedError(error) && m_retryAttempts < kSaveRetryAttempts) {
            m_retryTimer->start(kSaveRetryInterval);
            return;
        }
        // The wait ends before the user is told, so that a later change tries a save of its own
        // instead of joining a retry that no longer runs.
        m_retryContext.reset();
        const QString reason = describeError(error);
        logError(QStringLiteral("SettingsManager: Failed to save settings - ") + reason);
        tellSaveFailed(reason);
        return;
    }
    m_retryContext.reset();
    globalLog().logMessage(QStringLiteral("SettingsManager: Settings saved once the settings store was free"),
                           LogSeverity::info, QStringList());
}

void SettingsManager::saveBeforeQuit()
{
    if (!m_retryContext)
        return;
    // Flushed while m_retryContext is still set: a save callback triggered by this returns early
    // in saveContext(), and the one save below writes everything.
    if (m_currentSettings)
        m_currentSettings->flushPendingSave();
    // Taking the context out ends the waiting state before the last attempt. A failure now is only
    // logged, since no further retry can follow.
    const std::shared_ptr<SettingsModelContainer> context = std::exchange(m_retryContext, nullptr);
    m_retryTimer->stop();
    try {
        context->save();
    } catch (const std::exception &error) {
        logError(QStringLiteral("SettingsManager: Failed to save settings - ") + describeError(error));
    }
}

void SettingsManager::tellSaveFailed(const QString &reason)
{
    Alert alert;
    alert.style = PromptStyle::warning;
    alert.title = localization().localizedString(QStringLiteral("settings.save_failed.title"));
    alert.message = localization().localizedText(QStringLiteral("settings.save_failed.message"),
                                                 {{QStringLiteral("{reason}"), reason}});
    alert.objectName = QStringLiteral("settingsSaveFailedAlert");
    // The alert is not waited for, so the caller goes on while it is open.
    fireAndForget(prompts().alert(alert), QStringLiteral("Settings save failure alert"));
}

// The new object is in place before the signal, so handlers that call currentSettings() get it.
// The old one is then flushed, as it may hold changes waiting for its delayed save, and deleted
// later.
void SettingsManager::publish(Settings *settings)
{
    Settings *previous = m_currentSettings;
    m_currentSettings = settings;
    emit currentSettingsChanged();
    if (previous) {
        // Views may still hold the old object for the rest of this event.
        previous->flushPendingSave();
        previous->deleteLater();
    }
}

// Has three outcomes: a failed fetch publishes a new record that is inserted but not yet saved, an
// existing record is published after a check that it decodes, and an empty store gets a new record
// that must be saved first. A repeated call replaces the published object, so callers should not
// keep the old pointer.
void SettingsManager::loadSettings()
{
    if (!m_modelContext)
        return;
    std::shared_ptr<SettingsModelContainer> context = m_modelContext;
    // Changes still waiting in the published settings reach their record first.
    if (m_currentSettings)
        m_currentSettings->flushPendingSave();

    QList<std::shared_ptr<SettingsModel>> models;
    try {
        models = context->fetchAll();
    } catch (const std::exception &error) {
        logError(QStringLiteral("SettingsManager: Failed to fetch settings model - ") + describeError(error));
        auto model = std::make_shared<SettingsModel>();
        context->insert(model);
        publish(new Settings(model, persistAction(context), m_localization, this));
        if (m_currentSettings) {
            globalLog().logMessage(QStringLiteral("SettingsManager: Created fallback settings after fetch failure - ")
                                       + m_currentSettings->description(),
                                   LogSeverity::debug, QStringList());
        }
        return;
    }

    if (!models.isEmpty()) {
        // Only the first record is used; further ones are left as they are.
        std::shared_ptr<SettingsModel> record = models.first();
        std::function<void()> persist = persistAction(context);
        // The defaults are written over a record that does not decode: keep
        // the user's record first (one changed byte is enough to get here).
        if (!decodes(record->settingsJSON())) {
            const std::optional<QString> kept = writeNewFile(
                keptRecordPath(context->storePath(), QDateTime::currentDateTime()), record->settingsJSON().toUtf8());
            QString text = localization().localizedString(QStringLiteral("settings.damaged_record.message"));
            if (kept) {
                logError(QStringLiteral("SettingsManager: The stored settings could not be read and were kept in ")
                         + *kept + QStringLiteral("; the defaults are used."));
                text = localization().fillPlaceholders(text, {{QStringLiteral("{file}"), *kept}});
            } else {
                // Without a copy the record is the only one: nothing replaces it now.
                logError(QStringLiteral("SettingsManager: The stored settings could not be read nor kept in a copy; "
                                        "the defaults are used and not saved in this session."));
                // This copy has the same key and text but is not inserted into the context, and
                // the empty callback gives the settings object nothing to save with. Changes
                // therefore live in memory only, and even save() leaves the stored record alone.
                record = std::make_shared<SettingsModel>(record->singletonKey(), record->settingsJSON());
                persist = {};
                text = localization().localizedString(QStringLiteral("settings.damaged_record.not_kept_message"));
            }
            setDamagedSettingsMessage(text);
        }
        publish(new Settings(record, persist, m_localization, this));
        // A record without a folder gets the default one, which is created on disk when missing.
        // If that fails the folder stays absent, and the next load tries again.
        if (!m_currentSettings->sortedFolder())
            m_currentSettings->setSortedFolder(defaultSortedFolderBookmark());
        // Queued, so the language is switched only after control returns to the event loop. The
        // settings are read at that time, not captured, because another load may have replaced
        // them by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_currentSettings)
                    localization().setCurrentLocaleIdentifier(m_currentSettings->userLocaleIdentifier());
            },
            Qt::QueuedConnection);
        return;
    }

    auto model = std::make_shared<SettingsModel>();
    context->insert(model);
    // Unlike after a failed fetch, a failure here returns before publish(), and the current
    // settings stay as they were.
    try {
        context->save();
    } catch (const std::exception &error) {
        logError(QStringLiteral("SettingsManager: Failed to save new settings model - ") + describeError(error));
        return;
    }
    publish(new Settings(model, persistAction(context), m_localization, this));
}

// Returning does not mean that the change is on disk: failures are handled inside saveContext(),
// and while a retry is waiting the change is left to it.
void SettingsManager::save()
{
    if (!m_modelContext || !m_currentSettings)
        return;
    // A change made just before this call is still waiting for the settings'
    // delayed save; callers mean to store it now.
    m_currentSettings->flushPendingSave();
    saveContext(m_modelContext);
}

// Changes no setting yet. The pending change is stored before the dialog flag is raised, so the
// dialog finds its data; a second request replaces the first.
void SettingsManager::requestLocaleChange(const QString &identifier)
{
    if (!m_currentSettings)
        return;
    setPendingLocaleChange(PendingLocaleChange{identifier, nativeDisplayName(identifier), false});
    setShowingLocaleChangeDialog(true);
}

void SettingsManager::confirmLocaleChange()
{
    if (!m_currentSettings || !m_pendingLocaleChange)
        return;
    // A copy, so that the identifier stays valid even if a handler of the signals sent below
    // clears the pending change.
    const PendingLocaleChange change = *m_pendingLocaleChange;
    Settings *settings = m_currentSettings;
    if (change.isTranscriptionOnly) {
        settings->setTranscriptionLocaleIdentifier(change.identifier);
        settings->applyLocalizedDefaults(std::nullopt, change.identifier);
    } else {
        settings->setUserLocaleIdentifier(change.identifier);
        settings->setTranscriptionLocaleIdentifier(change.identifier);
        localization().setCurrentLocaleIdentifier(change.identifier);
        // The texts are looked up in the new language by its identifier. Of the four default texts
        // only the subfolder and the tags are written here, and they replace what the user had
        // entered.
        const SettingsData::DefaultTexts texts = SettingsData::defaultTexts(
            [&](const QString &key) { return localization().localizedString(key, change.identifier); });
        settings->setUnsortedSubfolder(texts.unsortedSubfolder);
        settings->setTagsListCSV(texts.tagsCSV);
    }
    // Saved before the notification goes out, so that observers react to settings that are already
    // complete.
    save();
    center().post(QString::fromLatin1(LocalizationManager::kLocaleChangedNotification));
    setPendingLocaleChange(std::nullopt);
}

void SettingsManager::cancelLocaleChange()
{
    setPendingLocaleChange(std::nullopt);
    // The same notification as after a confirmed change, although no setting was touched:
    // observers must read the current language and not take it as proof of a new one.
    center().post(QString::fromLatin1(LocalizationManager::kLocaleChangedNotification));
}

// Takes the same steps as confirming a full language change, but without a dialog, and leaves any
// pending change as it is.
void SettingsManager::applyLocale(const QString &identifier)
{
    if (!m_currentSettings)
        return;
    Settings *settings = m_currentSettings;
    settings->setUserLocaleIdentifier(identifier);
    settings->setTranscriptionLocaleIdentifier(identifier);
    localization().setCurrentLocaleIdentifier(identifier);
    const SettingsData::DefaultTexts texts =
        SettingsData::defaultTexts([&](const QString &key) { return localization().localizedString(key, identifier); });
    settings->setUnsortedSubfolder(texts.unsortedSubfolder);
    settings->setTagsListCSV(texts.tagsCSV);
    save();
    center().post(QString::fromLatin1(LocalizationManager::kLocaleChangedNotification));
}

// The manager may be destroyed during either wait, so `self` is checked after each co_await before
// a member is touched. The current settings are read again too, since a load may have replaced or
// removed them meanwhile. Cancelling the dialog changes nothing.
QCoro::Task<void> SettingsManager::chooseSortedFolder()
{
    if (!m_currentSettings)
        co_return;
    QPointer<SettingsManager> self(this);
    QCoro::Task<std::optional<QUrl>> choosing = prompts().chooseFolder(FolderRequest{});
    const std::optional<QUrl> url = co_await std::move(choosing);
    if (!self || !url || url->isEmpty())
        co_return;
    // Made on the worker pool: the chosen folder may be on a slow mount.
    auto create = [chosen = *url]() -> std::pair<QByteArray, QString> {
        // An error travels back as text in the second element instead of an exception, so an empty
        // text there stands for success.
        try {
            return {Bookmark::create(chosen), QString()};
        } catch (const std::exception &error) {
            return {QByteArray(), describeError(error)};
        }
    };
    QCoro::Task<std::pair<QByteArray, QString>> creating = runInBackground(std::move(create));
    const std::pair<QByteArray, QString> created = co_await std::move(creating);
    if (!self)
        co_return;
    if (!created.second.isEmpty()) {
        logError(QStringLiteral("Failed to create bookmark: ") + created.second);
        co_return;
    }
    const QByteArray bookmark = created.first;
    if (!m_currentSettings)
        co_return;
    m_currentSettings->setSortedFolder(bookmark);
    // save() writes the record as the settings' delayed save last left it:
    // bring that save forward so the store holds the new folder at once.
    m_currentSettings->flushPendingSave();
    save();
}

// The message is the alert's only state: a present text, even an empty one, means that it is
// shown.
bool errorAlertIsPresented(const OptionalTextBinding &message)
{
    return message.get().has_value();
}

// Only a dismissal has an effect. A request to present is ignored, because it brings no text to
// show.
void errorAlertDismiss(const OptionalTextBinding &message, bool presented)
{
    if (!presented)
        message.set(std::nullopt);
}

// The action captures the binding by value, so it can still clear the message after this function
// has returned. The button's label is looked up now and does not follow a later change of
// language.
QList<AlertAction> errorAlertActions(const OptionalTextBinding &message, LocalizationManager *localization)
{
    LocalizationManager &lookup = localization ? *localization : LocalizationManager::shared();
    return {AlertAction{lookup.localizedString(QStringLiteral("common.ok")), [message] { message.set(std::nullopt); }}};
}

std::optional<QString> errorAlertMessage(const OptionalTextBinding &message)
{
    return message.get();
}
