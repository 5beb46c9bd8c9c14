/*
 * Turns the updater's delegate events into the state behind the restart prompt and the manual
 * check, and carries out the restart. An update passes through the found, downloaded and extracted
 * events to willInstallUpdateOnQuit, which stores the install handler and opens the prompt;
 * didAbortUpdate clears the pending state and the handler. Restart Now calls the stored handler,
 * or without one starts a relauncher and quits. Restart Later stores a time that
 * showUpgradePromptIfDue waits for. Time, defaults, relaunch and quit go through the
 * collaborators, with the process's own services as fallbacks.
 */
#include "shell/UpdateManager.h"

#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>

namespace {

void log(const QString &message, LogSeverity severity)
{
    globalLog().logMessage(message, severity);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The restart path writes each line before its next step, so the last one is
// on file before the application quits.
QCoro::Task<void> logWritten()
{
    return globalLog().barrier();
}

bool isLocalFeed(const QUrl &url)
{
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// The updater of this build: its feed, its key, the install prefix it was
// configured with, and the relauncher installed beside the executable.
std::unique_ptr<Updater> makeDefaultUpdater()
{
    UpdaterConfiguration configuration;
    configuration.feedURL = UpdateSettings::feedURL();
    configuration.publicKey = UpdateSettings::publicKey();
    configuration.installRoot = AppInfo::installPrefix();
    configuration.installedBuild = AppInfo::shortVersion();
    configuration.relauncherProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/quillmoor-relaunch");
    // Test programs never reach a feed outside this machine: without a feed
    // the updater's checks end at once (and say so).
    if (AppInfo::isRunningTests() && !isLocalFeed(configuration.feedURL)) {
        log(QStringLiteral("Update checks under the test harness use no feed outside this machine: ")
                + configuration.feedURL.toString(),
            LogSeverity::debug);
        configuration.feedURL = QUrl();
    }
    return std::make_unique<Updater>(configuration);
}

bool isTracedBySomeone()
{
    // Linux reports the pid of an attached tracer in this file, and 0 when there is none. A file
    // that cannot be opened, or one without the line, counts as not traced.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // For "TracerPid:\t4242" the ten characters of the label are cut off, trimming removes the
        // tab, and 4242 differs from 0, so the process is traced.
        if (line.startsWith("TracerPid:"))
            return line.mid(int(qstrlen("TracerPid:"))).trimmed().toLongLong() != 0;
    }
    return false;
}

} // namespace

QStringList RelaunchRequest::arguments() const
{
    // The bare "--" ends the options by the usual convention, so an executable path that begins
    // with a dash is still read as a path. With pid 4242 the list is --wait-pid, 4242, --, and the
    // path as one argument, spaces included.
    return {QStringLiteral("--wait-pid"), QString::number(pid), QStringLiteral("--"), executable};
}

UpdateManager::UpdateManager(UpdateManagerCollaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
{
    // Single shot: "up to date" falls back to idle once, and scheduleUpToDateReset has to arm the
    // timer again for the next result.
    m_upToDateResetTimer.setSingleShot(true);
    connect(&m_upToDateResetTimer, &QTimer::timeout, this, [this] {
        m_isManualCheckInProgress = false;
        setManualCheckState(ManualUpdateCheckStateEnum::Case::idle);
    });
    // Both calls are virtual, but during construction they run this class's versions, so a
    // subclass's overrides take no part here.
    setupUpdater();
    loadPersistedUpdateState();
}

UpdateManager::~UpdateManager()
{
    // The updater is a member and is destroyed after this body has run. Detaching first keeps it
    // from calling back into a manager that is already being torn down.
    if (m_updater)
        m_updater->setDelegate(nullptr);
}

UpdateManager &UpdateManager::shared()
{
    // Never deleted, so no destructor runs during static teardown, when the QCoreApplication may
    // already be gone. The local static makes the first use create exactly one.
    static UpdateManager *instance = new UpdateManager();
    return *instance;
}

QDateTime UpdateManager::now() const
{
    // Download age, snooze and elapsed time all take the time from here, so a supplied clock
    // shifts them together. The up-to-date reset is a QTimer and does not follow that clock.
    return m_collaborators.clock ? m_collaborators.clock() : QDateTime::currentDateTimeUtc();
}

QVariant UpdateManager::readDefault(const QString &key) const
{
    return m_collaborators.readDefault ? m_collaborators.readDefault(key) : UserDefaults::value(key);
}

void UpdateManager::writeDefault(const QString &key, const QVariant &value)
{
    if (m_collaborators.writeDefault)
        m_collaborators.writeDefault(key, value);
    else
        UserDefaults::setValue(key, value);
}

QStringList UpdateManager::launchArguments() const
{
    return m_collaborators.arguments ? m_collaborators.arguments() : QCoreApplication::arguments();
}

// --- published state

void UpdateManager::setUpdatePending(bool pending)
{
    // The setters of published state share this shape: an equal value returns without a signal,
    // and the member is assigned before the signal goes out, so a slot that reads the property
    // sees the new value.
    if (m_updatePending == pending)
        return;
    m_updatePending = pending;
    emit updatePendingChanged();
}

void UpdateManager::setDownloadedVersion(std::optional<QString> version)
{
    if (m_downloadedVersion == version)
        return;
    m_downloadedVersion = std::move(version);
    emit downloadedVersionChanged();
}

void UpdateManager::setDownloadTimestamp(std::optional<QDateTime> timestamp)
{
    if (m_downloadTimestamp == timestamp)
        return;
    m_downloadTimestamp = std::move(timestamp);
    emit downloadTimestampChanged();
}

void UpdateManager::setShowUpgradeDialog(bool show)
{
    if (m_showUpgradeDialog == show)
        return;
    // Closing the prompt through this setter changes neither the pending update nor the next
    // prompt time; only handleRestartLater sets a snooze.
    m_showUpgradeDialog = show;
    emit showUpgradeDialogChanged();
}

void UpdateManager::setRestartForced(bool forced)
{
    if (m_isRestartForced == forced)
        return;
    m_isRestartForced = forced;
    emit isRestartForcedChanged();
}

void UpdateManager::setExtractionComplete(bool complete)
{
    if (m_extractionComplete == complete)
        return;
    m_extractionComplete = complete;
    emit extractionCompleteChanged();
}

void UpdateManager::setManualCheckState(ManualUpdateCheckStateEnum state)
{
    if (m_manualCheckState == state)
        return;
    m_manualCheckState = std::move(state);
    emit manualCheckStateChanged();
}

bool UpdateManager::isPackageManagedNoticeDue() const
{
    // The test is for a different version, not a newer one. With "2.1.0" stored and "2.2.0" known
    // the notice is due; once markPackageManagedNoticeShown has stored "2.2.0" it is not. With
    // nothing stored the comparison is against an empty string, so the first known version is due.
    if (m_packageManagedVersion.isEmpty())
        return false;
    return readDefault(QString::fromLatin1(packageManagedNoticeVersionKey)).toString() != m_packageManagedVersion;
}

void UpdateManager::markPackageManagedNoticeShown()
{
    if (!m_packageManagedVersion.isEmpty())
        writeDefault(QString::fromLatin1(packageManagedNoticeVersionKey), m_packageManagedVersion);
}

// --- logging

QString UpdateManager::elapsedText() const
{
    // The start time is set by didFindValidUpdate and stays set afterwards, so "N/A" appears only
    // before the first valid update of this run. A difference of 12340 ms prints as "12.34s".
    if (!m_updateSequenceStartTime)
        return QStringLiteral("N/A");
    const double seconds = double(m_updateSequenceStartTime->msecsTo(now())) / 1000.0;
    return QString::asprintf("%.2fs", seconds);
}

QString UpdateManager::debugLogText(const QString &message) const
{
    // A message logged 1.5 seconds after the update was found, with no handler stored, reads
    // "[UPDATE-DEBUG] [T+1.50s] [handler=false] message".
    return QLatin1String(debugPrefix) + QStringLiteral(" [T+") + elapsedText() + QStringLiteral("] [handler=")
        + boolText(bool(m_immediateInstallHandler)) + QStringLiteral("] ") + message;
}

QString UpdateManager::logStateText(const QString &label) const
{
    const QString prefix = QLatin1String(debugPrefix);
    // Joined into one text and logged by one call, so the lines of a snapshot stay together. Each
    // line repeats the prefix so that a search for it finds the whole snapshot.
    const QStringList lines{
        prefix + QStringLiteral(" [T+") + elapsedText() + QStringLiteral("] STATE @ ") + label + QLatin1Char(':'),
        prefix + QStringLiteral("   updatePending=") + boolText(m_updatePending),
        prefix + QStringLiteral("   extractionComplete=") + boolText(m_extractionComplete),
        prefix + QStringLiteral("   immediateInstallHandler=")
            + (m_immediateInstallHandler ? QStringLiteral("SET") : QStringLiteral("NIL")),
        prefix + QStringLiteral("   showUpgradeDialog=") + boolText(m_showUpgradeDialog),
        prefix + QStringLiteral("   downloadedVersion=") + m_downloadedVersion.value_or(QStringLiteral("nil")),
    };
    return lines.join(QLatin1Char('\n'));
}

void UpdateManager::debugLog(const QString &message)
{
    log(debugLogText(message), LogSeverity::info);
}

void UpdateManager::logState(const QString &label)
{
    log(logStateText(label), LogSeverity::info);
}

QString UpdateManager::pidLine(const QString &text)
{
    // The caller's text supplies the closing bracket: with pid 4242, "] User chose Restart Now"
    // becomes "[PID 4242] User chose Restart Now".
    return QStringLiteral("[PID ") + QString::number(QCoreApplication::applicationPid()) + text;
}

QString UpdateManager::errorText(const UpdateError &error)
{
    return error.errorDescription() + QStringLiteral(" (Domain: ") + error.domain() + QStringLiteral(", Code: ")
        + QString::number(error.code()) + QLatin1Char(')');
}

// --- set-up, persistence and the prompt

void UpdateManager::setupUpdater()
{
    log(QStringLiteral("Initializing the updater"), LogSeverity::debug);
    m_updater = m_collaborators.makeUpdater ? m_collaborators.makeUpdater() : makeDefaultUpdater();
    // A factory may return null. The manager then lives on without an updater, which is why
    // startUpdateChecks, checkForUpdatesManually and relaunchRequest each test m_updater.
    if (!m_updater) {
        log(QStringLiteral("No updater: update checks are off"), LogSeverity::warn);
        return;
    }
    // The unique_ptr is the sole owner; a QObject parent given by the factory would delete the
    // updater a second time.
    m_updater->setParent(nullptr);
    // The delegate is set before start(), so an event raised while starting already has a
    // receiver.
    m_updater->setDelegate(this);
    m_updater->start();
    m_updater->setAutomaticallyChecksForUpdates(true);
    m_updater->setAutomaticallyDownloadsUpdates(true);
    const QUrl feed = m_updater->feedURL();
    log(QStringLiteral("Updater initialized successfully"), LogSeverity::debug);
    log(QStringLiteral("Automatic updates enabled: ") + boolText(m_updater->automaticallyChecksForUpdates()),
        LogSeverity::debug);
    log(QStringLiteral("Automatic downloads enabled: ") + boolText(m_updater->automaticallyDownloadsUpdates()),
        LogSeverity::debug);
    log(QStringLiteral("Feed URL: ") + (feed.isEmpty() ? QStringLiteral("none") : feed.toString()), LogSeverity::debug);
}

void UpdateManager::loadPersistedUpdateState()
{
    // A value of another type, even a string that could be parsed as a date, counts as absent, as
    // does an invalid date.
    auto storedDate = [this](const char *key) -> std::optional<QDateTime> {
        const QVariant value = readDefault(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
            return std::nullopt;
        return value.toDateTime();
    };
    // Only the two dates come back. updatePending stays false after a launch, so
    // showUpgradePromptIfDue does nothing until an update is downloaded again, while the restored
    // download time lets shouldForceRestart count days across launches.
    m_nextPromptTime = storedDate(nextPromptTimeKey);
    setDownloadTimestamp(storedDate(updateDownloadedTimestampKey));
}

void UpdateManager::persistUpdateState()
{
    // A date that is unset is skipped, not removed, so the stored value stays as it was.
    if (m_nextPromptTime)
        writeDefault(QString::fromLatin1(nextPromptTimeKey), *m_nextPromptTime);
    if (m_downloadTimestamp)
        writeDefault(QString::fromLatin1(updateDownloadedTimestampKey), *m_downloadTimestamp);
}

void UpdateManager::startUpdateChecks()
{
    if (!m_updater) {
        log(QStringLiteral("Cannot start update checks - updater not initialized"), LogSeverity::warn);
        return;
    }
    log(QStringLiteral("Starting background update checks"), LogSeverity::debug);
    // The manual flag is left alone, so what this check finds, or fails to find, does not move the
    // manual-check state unless a manual check is under way.
    m_updater->checkForUpdatesInBackground();
}

void UpdateManager::showUpgradePromptIfDue()
{
    // A prompt needs a pending update and an expired snooze. The comparison is strict, so at
    // exactly the stored time the prompt is due; with no stored time it is due at once. A forced
    // restart does not cut a running snooze short.
    if (!m_updatePending)
        return;
    if (m_nextPromptTime && now() < *m_nextPromptTime)
        return;
    // Decided again at each prompt, and before the dialog is shown, so that the dialog opens with
    // the current value: an update that was optional yesterday may have turned seven days old
    // since.
    setRestartForced(shouldForceRestart());
    setShowUpgradeDialog(true);
    log(pidLine(QStringLiteral("] Showing upgrade prompt dialog (forced: ") + boolText(m_isRestartForced)
                + QLatin1Char(')')),
        LogSeverity::info);
}

bool UpdateManager::shouldForceRestart() const
{
    if (!m_downloadTimestamp)
        return false;
    // Fractions of a day are kept. A download 6 days and 12 hours old gives 6.5 and is not forced;
    // exactly 7 days gives 7.0 and is. Without a download time nothing is forced.
    const double days = double(m_downloadTimestamp->msecsTo(now())) / 1000.0 / 86'400.0;
    return days >= 7.0;
}

void UpdateManager::handleRestartLater()
{
    setShowUpgradeDialog(false);
    // kSnoozeSeconds is one day: a click at 10:00 UTC sets 10:00 UTC on the next day. Persisting
    // it at once makes the snooze hold across a restart of the application.
    m_nextPromptTime = now().addSecs(kSnoozeSeconds);
    persistUpdateState();
    log(pidLine(QStringLiteral("] User chose Restart Later, next prompt at ")
                + m_nextPromptTime->toString(Qt::ISODate)),
        LogSeverity::info);
}

void UpdateManager::handleRestartNow()
{
    // Logged before the dialog closes, so the snapshot shows the state the user acted on. The work
    // is then queued with this object as context, so it is dropped if the manager is destroyed
    // before the event loop gets to it.
    debugLog(QStringLiteral(">>> handleRestartNow called - USER CLICKED RESTART NOW"));
    logState(QStringLiteral("handleRestartNow (entry)"));
    setShowUpgradeDialog(false);
    // The restart runs once the button's handling is over and the prompt has gone.
    QTimer::singleShot(0, this, [this] { fireAndForget(restartNow(), QStringLiteral("UpdateManager.restartNow")); });
}

QCoro::Task<void> UpdateManager::restartNow()
{
    // The manager may be destroyed while this coroutine is suspended. The QPointer lives in the
    // coroutine frame and turns null in that case, so it is tested after each wait before a member
    // is touched. A new co_await here needs the same test after it.
    QPointer<UpdateManager> self(this);
    log(pidLine(QStringLiteral("] User chose Restart Now")), LogSeverity::info);
    co_await logWritten();
    if (!self)
        co_return;
    // A stored handler means the updater has a staged update and can install it itself. Otherwise
    // performRestart relaunches the executable.
    if (m_immediateInstallHandler) {
        debugLog(QStringLiteral("immediateInstallHandler IS AVAILABLE - calling it now"));
        co_await logWritten();
        if (!self)
            co_return;
        log(pidLine(QStringLiteral("] Calling the updater's install handler")), LogSeverity::info);
        co_await logWritten();
        if (!self)
            co_return;
        // Called through a copy, because the call can lead to didAbortUpdate, which clears the
        // member, or to the end of the manager; either would destroy the function object while it
        // runs.
        const std::function<void()> handler = m_immediateInstallHandler;
        handler();
        if (!self)
            co_return;
        debugLog(QStringLiteral("immediateInstallHandler() returned - app should be restarting"));
        co_await logWritten();
    } else {
        debugLog(QStringLiteral("WARNING: immediateInstallHandler IS NIL - falling back to legacy restart"));
        co_await logWritten();
        if (!self)
            co_return;
        log(pidLine(QStringLiteral("] No immediateInstallHandler available, using legacy restart")), LogSeverity::warn);
        co_await logWritten();
        if (!self)
            co_return;
        QCoro::Task<void> restart = performRestart();
        co_await std::move(restart);
    }
    // Emitted on both routes, also when performRestart gave up, so the signal means that the work
    // ended and not that a restart happened.
    if (self)
        emit self->restartWorkFinished();
}

RelaunchRequest UpdateManager::relaunchRequest() const
{
    RelaunchRequest request;
    request.pid = QCoreApplication::applicationPid();
    // The updater's configuration comes first, and each field falls back on its own: an empty
    // relauncher path becomes the program beside this executable, an empty executable becomes the
    // running one.
    if (m_updater) {
        request.relauncherProgram = m_updater->configuration().relauncherProgram;
        request.executable = m_updater->configuration().runningExecutable;
    }
    if (request.relauncherProgram.isEmpty())
        request.relauncherProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/quillmoor-relaunch");
    if (request.executable.isEmpty())
        request.executable = QCoreApplication::applicationFilePath();
    return request;
}

QCoro::Task<void> UpdateManager::performRestart()
{
    // Same rule as in restartNow: after each wait the pointer is tested before a member is used.
    QPointer<UpdateManager> self(this);
    debugLog(QStringLiteral(">>> performRestart (LEGACY) called"));
    co_await logWritten();
    if (!self)
        co_return;
    logState(QStringLiteral("performRestart (entry)"));
    co_await logWritten();
    if (!self)
        co_return;
    // Without a pending update there is nothing to restart for, so the application keeps running.
    // The rest of this branch uses no member, so it needs no test of the pointer between its
    // waits.
    if (!m_updatePending) {
        debugLog(QStringLiteral("performRestart: updatePending is FALSE, aborting"));
        co_await logWritten();
        log(pidLine(QStringLiteral("] Restart triggered but no update pending")), LogSeverity::warn);
        co_await logWritten();
        co_return;
    }
    debugLog(QStringLiteral("performRestart: updatePending is TRUE, relaunching"));
    co_await logWritten();
    if (!self)
        co_return;
    log(pidLine(QStringLiteral("] Performing restart to apply update")), LogSeverity::info);
    co_await logWritten();
    if (!self)
        co_return;
    // A debugger only adds a warning to the log; the restart goes on.
    if (isRunningUnderDebugger()) {
        log(pidLine(QStringLiteral("] WARNING: Running under a debugger - restart may not work correctly. For testing, "
                                   "run the installed application directly.")),
            LogSeverity::warn);
        co_await logWritten();
        if (!self)
            co_return;
    }

    // The relauncher is started before this process quits, and it is given this process's pid to
    // wait for. In the other order nobody would be left to start it.
    const RelaunchRequest request = relaunchRequest();
    const bool started = m_collaborators.relaunch
        ? m_collaborators.relaunch(request)
        : QProcess::startDetached(request.relauncherProgram, request.arguments());
    if (!started) {
        // Quitting without a relauncher would leave the user with no
        // application; a staged update still installs at the next quit.
        log(pidLine(QStringLiteral("] The relauncher could not be started: ") + request.relauncherProgram),
            LogSeverity::error);
        co_await logWritten();
        co_return;
    }
    // Waited for before quitting, since the quit may leave no later chance to write the line.
    log(pidLine(QStringLiteral("] Relauncher started; this instance terminates")), LogSeverity::info);
    co_await logWritten();
    if (!self)
        co_return;
    if (m_collaborators.quit)
        m_collaborators.quit();
    else
        QCoreApplication::quit();
}

bool UpdateManager::isRunningUnderDebugger() const
{
    // Probes launch arguments first, then the environment, then the kernel's tracer entry; the
    // first hit decides. Arguments match by substring, so "-NSDocumentRevisionsDebugMode" counts
    // as well.
    const QStringList arguments = launchArguments();
    for (const QString &argument : arguments) {
        if (argument.contains(QLatin1String("NSDocumentRevisionsDebugMode"))
            || argument.contains(QLatin1String("CoreData.SQLDebug")))
            return true;
    }
    auto hasVariable = [this](const char *name) {
        return m_collaborators.hasEnvironmentVariable ? m_collaborators.hasEnvironmentVariable(name)
                                                      : qEnvironmentVariableIsSet(name);
    };
    // Only the presence of a variable matters, not its value: LD_PRELOAD set for any purpose gives
    // true even when no debugger is attached.
    if (hasVariable("LD_PRELOAD") || hasVariable("QUILLMOOR_TESTING"))
        return true;
    return isTracedBySomeone();
}

// --- the manual check and the debug tab

bool UpdateManager::checkForUpdatesManually()
{
    // False means that no check was started by this call: one is already running or downloading,
    // or there is no updater. True is also returned when an update is ready to install and no
    // check is needed.
    const auto state = m_manualCheckState.kind();
    if (state == ManualUpdateCheckStateEnum::Case::checking || state == ManualUpdateCheckStateEnum::Case::downloading)
        return false;
    if (m_updatePending && m_extractionComplete && m_immediateInstallHandler) {
        setManualCheckState(ManualUpdateCheckStateEnum::Case::readyToInstall);
        return true;
    }
    // A timer left from an earlier "up to date" would otherwise fire during the new check, clear
    // the manual flag and put the state back to idle.
    m_upToDateResetTimer.stop();
    if (!m_updater) {
        setManualCheckState(ManualUpdateCheckStateEnum::error(QString::fromLatin1(notInitializedMessage)));
        return false;
    }
    // The flag and the state are set before the updater is called, so an event raised during that
    // call already counts as part of the manual check.
    m_isManualCheckInProgress = true;
    setManualCheckState(ManualUpdateCheckStateEnum::Case::checking);
    log(QStringLiteral("Manual update check initiated from AboutView"), LogSeverity::info);
    m_updater->checkForUpdatesInBackground();
    return true;
}

void UpdateManager::resetManualCheckState()
{
    // The updater's check is not cancelled. With the flag cleared, a later found, not-found or
    // abort event is handled like one of a background check and leaves the state idle.
    m_isManualCheckInProgress = false;
    setManualCheckState(ManualUpdateCheckStateEnum::Case::idle);
    m_upToDateResetTimer.stop();
}

void UpdateManager::scheduleUpToDateReset(double seconds)
{
    // Stopping first makes a second call restart the full delay. Seconds become whole
    // milliseconds, with any fraction cut off: 5.0 gives 5000.
    m_upToDateResetTimer.stop();
    m_upToDateResetTimer.setInterval(int(seconds * 1000.0));
    m_upToDateResetTimer.start();
}

void UpdateManager::simulateUpgradeDialog(bool forced)
{
    // The clock is read once, so both cases derive from one instant. The forced case dates the
    // download 8 days back, past the 7-day limit, so a later shouldForceRestart agrees with the
    // flag set here. No install handler is stored: if none was there before, Restart Now takes the
    // performRestart route.
    const QDateTime current = now();
    setDownloadedVersion(QStringLiteral("99.0.0 (Test)"));
    setDownloadTimestamp(forced ? current.addSecs(-kSimulatedForcedAgeSeconds) : current);
    setUpdatePending(true);
    setExtractionComplete(true);
    setRestartForced(forced);
    setShowUpgradeDialog(true);
    log(pidLine(QStringLiteral("] Simulating upgrade dialog (forced: ") + boolText(forced) + QLatin1Char(')')),
        LogSeverity::info);
}

// --- the updater's events

bool UpdateManager::mayCheckForUpdates(Updater &)
{
    // No check is ever vetoed here, whether manual or in the background.
    return true;
}

void UpdateManager::didFinishLoadingFeed(Updater &, const UpdateFeed &feed)
{
    log(QStringLiteral("Update feed loaded"), LogSeverity::debug);
    log(QStringLiteral("Items in the feed: ") + QString::number(feed.items.size()), LogSeverity::debug);
}

void UpdateManager::didFindValidUpdate(Updater &, const UpdateItem &item)
{
    // Set before the first log line, so that line's elapsed time counts from this update and not
    // from an earlier one.
    m_updateSequenceStartTime = now();
    debugLog(QStringLiteral(">>> didFindValidUpdate: ") + item.displayVersionString);
    logState(QStringLiteral("didFindValidUpdate"));
    log(QStringLiteral("Found a valid update: version ") + item.displayVersionString, LogSeverity::info);
    log(QStringLiteral("Update version string: ") + item.versionString + QStringLiteral(", minimum system version: ")
            + item.minimumSystemVersion.value_or(QStringLiteral("none")),
        LogSeverity::debug);
    // The flag stays set while the state is downloading, so that an abort during the download
    // still reaches the manual check. willInstallUpdateOnQuit or didAbortUpdate clears it.
    if (m_isManualCheckInProgress)
        setManualCheckState(ManualUpdateCheckStateEnum::Case::downloading);
}

void UpdateManager::didNotFindUpdate(Updater &, const UpdateError &error)
{
    // "No update" arrives as an error value but is a normal result. It gives a manual check the
    // state upToDate, which the timer later takes back to idle; a real failure gives an error
    // state, and no timer is started for it.
    if (error.isNoUpdate()) {
        log(QStringLiteral("No updates available - app is up to date (Domain: ") + error.domain()
                + QStringLiteral(", Code: ") + QString::number(error.code()) + QLatin1Char(')'),
            LogSeverity::debug);
        if (m_isManualCheckInProgress) {
            setManualCheckState(ManualUpdateCheckStateEnum::Case::upToDate);
            m_isManualCheckInProgress = false;
            // The delay is kept in milliseconds and passed in seconds: the default 5000 becomes
            // 5.0.
            scheduleUpToDateReset(double(m_collaborators.upToDateResetDelay.count()) / 1000.0);
        }
        return;
    }
    log(QStringLiteral("Update check failed: ") + errorText(error), LogSeverity::error);
    if (m_isManualCheckInProgress) {
        setManualCheckState(ManualUpdateCheckStateEnum::error(error.errorDescription()));
        m_isManualCheckInProgress = false;
    }
}

void UpdateManager::willDownloadUpdate(Updater &, const UpdateItem &item, const QNetworkRequest &)
{
    debugLog(QStringLiteral(">>> willDownloadUpdate: ") + item.displayVersionString);
    log(QStringLiteral("Starting download of update version ") + item.displayVersionString, LogSeverity::info);
}

void UpdateManager::didDownloadUpdate(Updater &, const UpdateItem &item)
{
    debugLog(QStringLiteral(">>> didDownloadUpdate: ") + item.displayVersionString);
    log(QStringLiteral("Successfully downloaded update version ") + item.displayVersionString, LogSeverity::info);
    // The time is set before persistUpdateState, which writes it, and the seven days to a forced
    // restart count from it. Extraction is marked incomplete because an earlier update may have
    // left it true. The dialog is not opened yet: that waits for the install handler.
    setDownloadedVersion(item.displayVersionString);
    setDownloadTimestamp(now());
    setUpdatePending(true);
    setExtractionComplete(false);
    persistUpdateState();
    logState(QStringLiteral("didDownloadUpdate (after state update)"));
    log(pidLine(QStringLiteral("] Update downloaded, waiting for extraction before showing dialog")),
        LogSeverity::info);
}

void UpdateManager::failedToDownloadUpdate(Updater &, const UpdateItem &item, const UpdateError &error)
{
    // Only logs. The pending state and the manual check are not touched here; didAbortUpdate is
    // what resets them.
    log(QStringLiteral("Failed to download update version ") + item.displayVersionString + QStringLiteral(": ")
            + errorText(error),
        LogSeverity::error);
}

void UpdateManager::willExtractUpdate(Updater &, const UpdateItem &item)
{
    debugLog(QStringLiteral(">>> willExtractUpdate: ") + item.displayVersionString);
    log(QStringLiteral("Extracting update: ") + item.displayVersionString, LogSeverity::debug);
}

void UpdateManager::didExtractUpdate(Updater &, const UpdateItem &item)
{
    debugLog(QStringLiteral(">>> didExtractUpdate: ") + item.displayVersionString);
    log(QStringLiteral("Successfully extracted update: ") + item.displayVersionString, LogSeverity::info);
    // Extraction alone does not open the prompt. checkForUpdatesManually reports an update as
    // ready only with this flag, a pending update and a stored handler together.
    setExtractionComplete(true);
    logState(QStringLiteral("didExtractUpdate (waiting for handler)"));
    log(pidLine(QStringLiteral("] Extraction complete, waiting for install handler before showing dialog")),
        LogSeverity::info);
}

bool UpdateManager::willInstallUpdateOnQuit(Updater &, const UpdateItem &item, std::function<void()> installNow)
{
    debugLog(QStringLiteral(">>> willInstallUpdateOnQuit: ") + item.displayVersionString
             + QStringLiteral(" - HANDLER NOW AVAILABLE"));
    log(QStringLiteral("Update will be installed on restart: ") + item.displayVersionString, LogSeverity::info);
    // Stored before the dialog is shown, so a Restart Now that follows finds the handler and does
    // not fall back to the relauncher.
    m_immediateInstallHandler = std::move(installNow);
    // The prompt opens here without a look at m_nextPromptTime: a snooze delays only
    // showUpgradePromptIfDue.
    setRestartForced(shouldForceRestart());
    setShowUpgradeDialog(true);
    m_isManualCheckInProgress = false;
    // Set for background checks too, so the manual check shows an update that is ready however it
    // was found.
    setManualCheckState(ManualUpdateCheckStateEnum::Case::readyToInstall);
    logState(QStringLiteral("willInstallUpdateOnQuit (handler stored, dialog shown)"));
    log(pidLine(QStringLiteral("] Install handler ready, showing upgrade dialog")), LogSeverity::info);
    // Launched with the restored-from-update argument, the process installs at once without
    // waiting for a click. The handler runs through a copy for the same reason as in restartNow.
    // False tells the updater that the handler was already called; true that it is kept for later.
    if (launchArguments().contains(QLatin1String(restoredFromUpdateArgument))) {
        debugLog(QStringLiteral("Auto-restart scenario detected, calling immediateInstallHandler"));
        const std::function<void()> handler = m_immediateInstallHandler;
        handler();
        return false;
    }
    return true;
}

void UpdateManager::didAbortUpdate(Updater &, const UpdateError &error)
{
    debugLog(QStringLiteral(">>> didAbortWithError: ") + error.domain() + QStringLiteral(" code ")
             + QString::number(error.code()));
    // A "no update" abort is logged quietly and leaves the manual check alone, since
    // didNotFindUpdate handles that result. Other errors end a manual check with the error's
    // description.
    if (error.isNoUpdate()) {
        log(QStringLiteral("No updates available - app is up to date (Domain: ") + error.domain()
                + QStringLiteral(", Code: ") + QString::number(error.code()) + QLatin1Char(')'),
            LogSeverity::debug);
    } else {
        log(QStringLiteral("Update aborted: ") + errorText(error), LogSeverity::error);
        if (m_isManualCheckInProgress) {
            setManualCheckState(ManualUpdateCheckStateEnum::error(error.errorDescription()));
            m_isManualCheckInProgress = false;
        }
    }
    // Runs for both kinds of abort. The handler belongs to the update that was given up, so it is
    // dropped with the rest, and a later Restart Now cannot call it. The stored dates in the user
    // defaults are not touched.
    setUpdatePending(false);
    setDownloadedVersion(std::nullopt);
    setDownloadTimestamp(std::nullopt);
    setExtractionComplete(false);
    m_immediateInstallHandler = nullptr;
    logState(QStringLiteral("didAbortWithError (after reset)"));
}

void UpdateManager::didFindPackageManagedUpdate(Updater &, const UpdateItem &item)
{
    log(QStringLiteral("Version ") + item.displayVersionString
            + QStringLiteral(" is available; the package manager installs it"),
        LogSeverity::info);
    // Repeated checks that find the same version emit no signal, so listeners hear of each change
    // once.
    if (m_packageManagedVersion != item.displayVersionString) {
        m_packageManagedVersion = item.displayVersionString;
        emit packageManagedVersionChanged();
    }
    // This application has nothing to download or install in this case, so a manual check ends in
    // idle and the version is published through packageManagedVersion instead.
    if (m_isManualCheckInProgress) {
        m_isManualCheckInProgress = false;
        setManualCheckState(ManualUpdateCheckStateEnum::Case::idle);
    }
}
