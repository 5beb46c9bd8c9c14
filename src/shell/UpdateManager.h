#pragma once

// The one owner of software-update state: it runs the updater's background
// checks, remembers across launches when an update was downloaded and when
// the restart prompt may come back, decides when that prompt is due and
// whether it is forced, restarts into the new version, and drives the manual
// check of the About window. It is the updater's delegate; every event
// arrives on the GUI thread, where the manager lives.

#include "foundation/FlowRecords.h"
#include "update/Updater.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What the manager asks of the relauncher: wait for `pid` to exit, then
// start `executable`. Both travel as arguments, never as command text.
struct RelaunchRequest
{
    QString relauncherProgram;
    qint64 pid = 0;
    QString executable;

    // The relauncher's own arguments: "--wait-pid", pid, "--", executable.
    QStringList arguments() const;
};

struct UpdateManagerCollaborators
{
    // Makes the updater (not yet started). Empty: the one of this build
    // (its feed, key and install prefix); a factory that returns null leaves
    // the manager without an updater.
    std::function<std::unique_ptr<Updater>()> makeUpdater;
    // Now (the system clock when empty).
    std::function<QDateTime()> clock;
    // The user defaults (UserDefaults when empty).
    std::function<QVariant(const QString &key)> readDefault;
    std::function<void(const QString &key, const QVariant &value)> writeDefault;
    // Starts the relauncher; false when it could not be started
    // (QProcess::startDetached when empty).
    std::function<bool(const RelaunchRequest &)> relaunch;
    // Ends the application normally (QCoreApplication::quit when empty).
    std::function<void()> quit;
    // The launch arguments and the environment's variable names the debugger
    // probe reads (the process's own when empty).
    std::function<QStringList()> arguments;
    std::function<bool(const char *name)> hasEnvironmentVariable;
    // How long "up to date" stays before the manual check returns to idle.
    std::chrono::milliseconds upToDateResetDelay{5000};
};

class UpdateManager : public QObject, public UpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool updatePending READ updatePending NOTIFY updatePendingChanged)
    Q_PROPERTY(QString downloadedVersion READ downloadedVersionText NOTIFY downloadedVersionChanged)
    Q_PROPERTY(QDateTime downloadTimestamp READ downloadTimestampValue NOTIFY downloadTimestampChanged)
    Q_PROPERTY(bool showUpgradeDialog READ showUpgradeDialog WRITE setShowUpgradeDialog NOTIFY showUpgradeDialogChanged)
    Q_PROPERTY(bool isRestartForced READ isRestartForced NOTIFY isRestartForcedChanged)
    Q_PROPERTY(bool extractionComplete READ extractionComplete NOTIFY extractionCompleteChanged)
    Q_PROPERTY(ManualUpdateCheckStateEnum manualCheckState READ manualCheckState NOTIFY manualCheckStateChanged)
    Q_PROPERTY(QString packageManagedVersion READ packageManagedVersion NOTIFY packageManagedVersionChanged)

public:
    static constexpr const char *updateDownloadedTimestampKey = "UpdateManager.UpdateDownloadedTimestamp";
    static constexpr const char *nextPromptTimeKey = "UpdateManager.NextPromptTime";
    static constexpr const char *packageManagedNoticeVersionKey = "UpdateManager.PackageManagedNoticeVersion";
    static constexpr const char *debugPrefix = "[UPDATE-DEBUG]";
    static constexpr const char *restoredFromUpdateArgument = "--restored-from-update";
    static constexpr const char *notInitializedMessage = "Updater not initialized";
    static constexpr qint64 kSnoozeSeconds = 86'400;
    static constexpr qint64 kForcedAfterSeconds = 7 * 86'400;
    static constexpr qint64 kSimulatedForcedAgeSeconds = 8 * 86'400;

    // Sets up the updater, then reads the stored dates.
    explicit UpdateManager(UpdateManagerCollaborators collaborators = {}, QObject *parent = nullptr);
    ~UpdateManager() override;

    // The process's manager, made on first use.
    static UpdateManager &shared();

    // --- state
    Updater *updater() const { return m_updater.get(); }
    bool updatePending() const { return m_updatePending; }
    std::optional<QString> downloadedVersion() const { return m_downloadedVersion; }
    std::optional<QDateTime> downloadTimestamp() const { return m_downloadTimestamp; }
    bool showUpgradeDialog() const { return m_showUpgradeDialog; }
    // The main window's sheet writes false here when it closes.
    void setShowUpgradeDialog(bool show);
    bool isRestartForced() const { return m_isRestartForced; }
    bool extractionComplete() const { return m_extractionComplete; }
    ManualUpdateCheckStateEnum manualCheckState() const { return m_manualCheckState; }
    bool isManualCheckInProgress() const { return m_isManualCheckInProgress; }
    std::optional<QDateTime> nextPromptTime() const { return m_nextPromptTime; }
    std::optional<QDateTime> updateSequenceStartTime() const { return m_updateSequenceStartTime; }
    bool hasImmediateInstallHandler() const { return bool(m_immediateInstallHandler); }
    bool isUpToDateResetScheduled() const { return m_upToDateResetTimer.isActive(); }
    int upToDateResetIntervalMs() const { return m_upToDateResetTimer.interval(); }
    // A newer release the package manager installs; empty while none is known.
    QString packageManagedVersion() const { return m_packageManagedVersion; }
    // Whether the notice of packageManagedVersion has yet to be shown (once per version).
    bool isPackageManagedNoticeDue() const;
    // Remembers that the notice of packageManagedVersion was shown.
    void markPackageManagedNoticeShown();

    // --- logging
    virtual void debugLog(const QString &message);
    virtual void logState(const QString &label);
    // The texts of the two (tests read them).
    QString debugLogText(const QString &message) const;
    QString logStateText(const QString &label) const;
    // "T+" time: seconds since the last valid update ("12.34s"), or "N/A".
    QString elapsedText() const;
    // "[PID <pid>" followed by `text`, which begins with "]".
    static QString pidLine(const QString &text);

    // --- the update work
    virtual void setupUpdater();
    virtual void startUpdateChecks();
    virtual void showUpgradePromptIfDue();
    virtual bool shouldForceRestart() const;
    virtual void handleRestartLater();
    // Closes the prompt; the restart work runs in a task after this returns.
    virtual void handleRestartNow();
    virtual void persistUpdateState();
    virtual void loadPersistedUpdateState();
    virtual QCoro::Task<void> performRestart();
    virtual bool isRunningUnderDebugger() const;

    // --- the manual check and the debug tab
    virtual bool checkForUpdatesManually();
    virtual void resetManualCheckState();
    virtual void scheduleUpToDateReset(double seconds);
    virtual void simulateUpgradeDialog(bool forced);

    // --- the updater's events
    bool mayCheckForUpdates(Updater &updater) override;
    void didFinishLoadingFeed(Updater &updater, const UpdateFeed &feed) override;
    void didFindValidUpdate(Updater &updater, const UpdateItem &item) override;
    void didNotFindUpdate(Updater &updater, const UpdateError &error) override;
    void willDownloadUpdate(Updater &updater, const UpdateItem &item, const QNetworkRequest &request) override;
    void didDownloadUpdate(Updater &updater, const UpdateItem &item) override;
    void failedToDownloadUpdate(Updater &updater, const UpdateItem &item, const UpdateError &error) override;
    void willExtractUpdate(Updater &updater, const UpdateItem &item) override;
    void didExtractUpdate(Updater &updater, const UpdateItem &item) override;
    bool willInstallUpdateOnQuit(Updater &updater, const UpdateItem &item, std::function<void()> installNow) override;
    void didAbortUpdate(Updater &updater, const UpdateError &error) override;
    void didFindPackageManagedUpdate(Updater &updater, const UpdateItem &item) override;

    // The error's description, " (Domain: ", its domain, ", Code: ", its code, ")".
    static QString errorText(const UpdateError &error);

signals:
    void updatePendingChanged();
    void downloadedVersionChanged();
    void downloadTimestampChanged();
    void showUpgradeDialogChanged();
    void isRestartForcedChanged();
    void extractionCompleteChanged();
    void manualCheckStateChanged();
    void packageManagedVersionChanged();
    // The restart task ran to its end (tests).
    void restartWorkFinished();

private:
    QDateTime now() const;
    QString downloadedVersionText() const { return m_downloadedVersion.value_or(QString()); }
    QDateTime downloadTimestampValue() const { return m_downloadTimestamp.value_or(QDateTime()); }
    void setUpdatePending(bool pending);
    void setDownloadedVersion(std::optional<QString> version);
    void setDownloadTimestamp(std::optional<QDateTime> timestamp);
    void setRestartForced(bool forced);
    void setExtractionComplete(bool complete);
    void setManualCheckState(ManualUpdateCheckStateEnum state);
    QVariant readDefault(const QString &key) const;
    void writeDefault(const QString &key, const QVariant &value);
    QStringList launchArguments() const;
    RelaunchRequest relaunchRequest() const;
    QCoro::Task<void> restartNow();

    UpdateManagerCollaborators m_collaborators;
    std::unique_ptr<Updater> m_updater;
    bool m_updatePending = false;
    std::optional<QString> m_downloadedVersion;
    std::optional<QDateTime> m_downloadTimestamp;
    bool m_showUpgradeDialog = false;
    bool m_isRestartForced = false;
    bool m_extractionComplete = false;
    ManualUpdateCheckStateEnum m_manualCheckState;
    bool m_isManualCheckInProgress = false;
    QTimer m_upToDateResetTimer;
    std::optional<QDateTime> m_nextPromptTime;
    std::function<void()> m_immediateInstallHandler;
    std::optional<QDateTime> m_updateSequenceStartTime;
    QString m_packageManagedVersion;
};
