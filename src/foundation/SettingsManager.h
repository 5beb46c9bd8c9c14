#pragma once

#include "foundation/TimerFactory.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class UserPrompts;
class LocalizationManager;
class NotificationCenter;
class Settings;
class SettingsModelContainer;

// A language change staged for the confirmation dialog.
struct PendingLocaleChange
{
    QString identifier;
    QString displayName;
    bool isTranscriptionOnly = false;

    bool operator==(const PendingLocaleChange &) const = default;
};

// The owner of the live settings: loads the one settings record from the
// store (creating it when missing), publishes the Settings built from it,
// saves the store on request, applies language changes and lets the user
// choose the sorted folder.
class SettingsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Settings *currentSettings READ currentSettings NOTIFY currentSettingsChanged)
    Q_PROPERTY(bool showingLocaleChangeDialog READ showingLocaleChangeDialog WRITE setShowingLocaleChangeDialog NOTIFY
                   showingLocaleChangeDialogChanged)
    Q_PROPERTY(std::optional<PendingLocaleChange> pendingLocaleChange READ pendingLocaleChange WRITE
                   setPendingLocaleChange NOTIFY pendingLocaleChangeChanged)
    Q_PROPERTY(std::optional<QString> damagedSettingsMessage READ damagedSettingsMessage WRITE setDamagedSettingsMessage
                   NOTIFY damagedSettingsMessageChanged)

public:
    // A save that finds the store locked by another program (past the
    // store's own lock wait) is tried again at this interval, without
    // waiting for the lock, this many times; then the user is told.
    static constexpr std::chrono::milliseconds kSaveRetryInterval{1000};
    static constexpr int kSaveRetryAttempts = 30;

    static SettingsManager &shared();

    // Collaborators default to the shared ones when none is given.
    explicit SettingsManager(LocalizationManager *localization = nullptr, NotificationCenter *center = nullptr,
                             UserPrompts *prompts = nullptr, QObject *parent = nullptr);
    ~SettingsManager() override;

    // The store context of the main window's container; set before loadSettings.
    std::shared_ptr<SettingsModelContainer> modelContext() const { return m_modelContext; }
    void setModelContext(std::shared_ptr<SettingsModelContainer> context) { m_modelContext = std::move(context); }

    Settings *currentSettings() const;
    bool showingLocaleChangeDialog() const { return m_showingLocaleChangeDialog; }
    void setShowingLocaleChangeDialog(bool showing);
    std::optional<PendingLocaleChange> pendingLocaleChange() const { return m_pendingLocaleChange; }
    void setPendingLocaleChange(std::optional<PendingLocaleChange> change);
    // Set when the stored settings could not be read: the alert (title
    // "settings.damaged_record.title") tells the user once; dismissing it
    // clears the message.
    std::optional<QString> damagedSettingsMessage() const { return m_damagedSettingsMessage; }
    void setDamagedSettingsMessage(std::optional<QString> message);

    // Fetches or creates the settings record and publishes its settings. A
    // record that does not decode is first copied beside the store (named
    // with the time, see keptRecordPath) and the user is told; only then do
    // the defaults replace it. When no copy can be made, nothing is saved
    // over the record in this session.
    void loadSettings();
    // "<store file>.undecodable-<yyyyMMdd-HHmmss>.json" beside the store.
    static QString keptRecordPath(const QString &storePath, const QDateTime &time);
    // Runs the settings' pending delayed save, then saves the store context,
    // so a change made just before is stored.
    void save();
    void requestLocaleChange(const QString &identifier);
    void confirmLocaleChange();
    void cancelLocaleChange();
    void applyLocale(const QString &identifier);
    // Asks for a folder and stores its bookmark as the sorted folder.
    QCoro::Task<void> chooseSortedFolder();

    // True while a save that found the store locked waits to be tried again.
    bool isRetryingSave() const;
    // The retry's timer from now on comes from `makeTimer`, so a test runs
    // the interval out itself.
    void setSaveRetryTimerFactory(const TimerFactory &makeTimer);
    // Run as the application quits: a save still waiting for the store's
    // lock, with any change made since, is tried once more, waiting as long
    // as the store waits for a lock.
    void saveBeforeQuit();

signals:
    void currentSettingsChanged();
    void showingLocaleChangeDialogChanged();
    void pendingLocaleChangeChanged();
    void damagedSettingsMessageChanged();

private:
    void publish(Settings *settings);
    std::function<void()> persistAction(std::shared_ptr<SettingsModelContainer> context);
    // Saves `context`; a save that finds the store locked is tried again
    // (retrySave) and the user is told when it still fails.
    void saveContext(const std::shared_ptr<SettingsModelContainer> &context);
    void retrySave();
    void tellSaveFailed(const QString &reason);
    LocalizationManager &localization() const;
    NotificationCenter &center() const;
    UserPrompts &prompts() const;

    LocalizationManager *m_localization;
    NotificationCenter *m_center;
    UserPrompts *m_prompts;
    std::shared_ptr<SettingsModelContainer> m_modelContext;
    QPointer<Settings> m_currentSettings;
    bool m_showingLocaleChangeDialog = false;
    std::optional<PendingLocaleChange> m_pendingLocaleChange;
    std::optional<QString> m_damagedSettingsMessage;
    TimerFactory m_makeRetryTimer;
    std::unique_ptr<QTimer> m_retryTimer;
    // The store whose save waits to be tried again, and the tries so far.
    std::shared_ptr<SettingsModelContainer> m_retryContext;
    int m_retryAttempts = 0;
};

// Builders for an error alert over a message held by a view: the alert is
// shown while the message is set, and dismissing it clears the message.
struct OptionalTextBinding
{
    std::function<std::optional<QString>()> get;
    std::function<void(std::optional<QString>)> set;
};

struct AlertAction
{
    QString title;
    std::function<void()> action;
};

bool errorAlertIsPresented(const OptionalTextBinding &message);
// Told that the alert is no longer presented, clears the message.
void errorAlertDismiss(const OptionalTextBinding &message, bool presented);
// One "common.ok" button that clears the message.
QList<AlertAction> errorAlertActions(const OptionalTextBinding &message, LocalizationManager *localization = nullptr);
std::optional<QString> errorAlertMessage(const OptionalTextBinding &message);
