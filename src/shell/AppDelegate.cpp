/*
 * Takes the application from its instance check to its reactions once running. Launch has two
 * steps: the first claims the single instance and either keeps the given paths or hands them to
 * the running instance and queues a quit; the second, skipped after such a hand-over, starts the
 * update checks, the status item and the quick-action pick-up, then posts the kept paths. Paths
 * from this start and from later ones meet in postOrganize, which sorts them in the background
 * before posting. Windows, notification centre and update manager come from the collaborators when
 * given, else from the shared instances.
 */
#include "shell/AppDelegate.h"

#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/DesktopServices.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StatusBarManager.h"
#include "queue/QuickActionIntake.h"
#include "shell/InstallLocation.h"
#include "shell/QuillmoorApp.h"
#include "shell/SingleInstance.h"
#include "shell/UpdateManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace {

// The process id in front keeps the lines of two overlapping starts apart.
void log(const QString &text, LogSeverity severity)
{
    globalLog().logMessage(AppDelegate::pidLine(text), severity);
}

} // namespace

// m_collaborators is declared before m_singleInstance, so it is filled before the instance check
// is moved out of it. From then on the collaborators' own pointer is null, and m_singleInstance is
// the one to use.
AppDelegate::AppDelegate(AppDelegateCollaborators collaborators, QObject *parent)
    : QObject(parent)
    , bundleIdentifier(AppInfo::identifier())
    , appGroupIdentifier(QuickActionStore::groupIdentifier())
    , m_collaborators(std::move(collaborators))
    , m_singleInstance(std::move(m_collaborators.singleInstance))
{}

AppDelegate::~AppDelegate() = default;

QString AppDelegate::pidLine(const QString &text)
{
    return QStringLiteral("[PID ") + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("] ") + text;
}

QString AppDelegate::pidList(const QList<qint64> &pids)
{
    QStringList parts;
    for (qint64 pid : pids)
        parts.append(QString::number(pid));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool AppDelegate::runningTests() const
{
    return m_collaborators.isRunningTests ? m_collaborators.isRunningTests() : ::isRunningTests();
}

AppWindows &AppDelegate::windows() const
{
    return m_collaborators.windows ? *m_collaborators.windows : AppWindows::shared();
}

NotificationCenter &AppDelegate::center() const
{
    return m_collaborators.center ? *m_collaborators.center : NotificationCenter::defaultCenter();
}

void AppDelegate::quit()
{
    if (m_collaborators.quit)
        m_collaborators.quit();
    else
        QCoreApplication::quit();
}

void AppDelegate::applicationWillFinishLaunching(const QStringList &fileArguments)
{
    enforceSingleInstance(fileArguments);
}

void AppDelegate::enforceSingleInstance(const QStringList &fileArguments)
{
    const qint64 pid = QCoreApplication::applicationPid();
    // Test mode returns before the claim: m_singleInstance stays as it was given, possibly null,
    // and the file arguments are not kept.
    if (runningTests()) {
        log(QStringLiteral("Running in test mode, skipping instance checks"), LogSeverity::debug);
        return;
    }
    // Comes before the claim, when it is still unknown whether this start goes on; the delayed
    // alert therefore checks m_terminating when its timer fires.
    checkInstallLocation();

    if (!m_singleInstance)
        m_singleInstance = std::make_unique<SingleInstance>();
    const SingleInstance::Claim claim = m_singleInstance->claim();
    QList<qint64> pids;
    std::optional<qint64> ownerPid;
    // With owner 412 and this process 977 the log line counts 2 and lists "[412, 977]". If the
    // owner's id cannot be had, only this process is counted and listed.
    if (claim == SingleInstance::Claim::another) {
        ownerPid = m_singleInstance->ownerPid();
        if (ownerPid)
            pids.append(*ownerPid);
    }
    pids.append(pid);
    if (claim == SingleInstance::Claim::noBus)
        log(QStringLiteral("No session bus: other instances cannot be found, running as the only one"),
            LogSeverity::warn);
    log(QStringLiteral("Found ") + QString::number(pids.size()) + QStringLiteral(" running instance(s) with PIDs: ")
            + pidList(pids),
        LogSeverity::debug);

    // A start without a session bus goes the same way as one that won the claim: it keeps its
    // paths and runs on.
    if (claim != SingleInstance::Claim::another) {
        log(QStringLiteral("Single instance detected - registering for activation notifications"), LogSeverity::debug);
        // Held back until applicationDidFinishLaunching, which runs once the main window exists.
        m_fileArguments = fileArguments;
        connect(m_singleInstance.get(), &SingleInstance::activationRequested, this,
                &AppDelegate::handleActivationRequest);
        return;
    }

    log(QStringLiteral("Multiple instances detected - terminating this instance"), LogSeverity::warn);
    if (ownerPid)
        log(QStringLiteral("Activating existing instance PID ") + QString::number(*ownerPid), LogSeverity::debug);
    QString error;
    // The answer changes only what is logged: this start quits either way.
    if (!m_singleInstance->activateExistingInstance(fileArguments, &error))
        log(QStringLiteral("The running instance did not answer: ") + error, LogSeverity::error);
    log(QStringLiteral("Terminating this instance due to accidental double-launch"), LogSeverity::info);
    // Set at once, while the quit itself waits for the event loop, so that
    // applicationDidFinishLaunching and the install-location timer already see it in between.
    m_terminating = true;
    QPointer<AppDelegate> self(this);
    // QCoreApplication::quit does nothing while no event loop runs, so the call is queued for the
    // loop's next turn instead of being made during launch.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->quit();
    });
}

void AppDelegate::checkInstallLocation()
{
    const QString executable = m_collaborators.executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                        : m_collaborators.executablePath;
    const QString prefix =
        m_collaborators.installPrefix.isEmpty() ? AppInfo::installPrefix() : m_collaborators.installPrefix;
    if (!InstallLocation::needsWarning(executable, prefix))
        return;
    // Shown a moment later, so launch goes on; a start that hands over to
    // another instance quits before it and keeps the warning for later.
    QTimer::singleShot(kInstallLocationAlertDelayMs, this, [this, executable] {
        if (m_terminating)
            return;
        InstallLocation::rememberWarning(executable);
        // The alert belongs in front of whatever the user is doing.
        windows().activateApplication();
        showInstallLocationAlert();
    });
}

void AppDelegate::showInstallLocationAlert()
{
    // The presenter is looked up only when the alert is due, so one set after checkInstallLocation
    // still counts. It is not owned, and without one nothing is shown.
    if (m_presenter)
        m_presenter->showInstallLocationAlert();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A start that has handed over can still get here before its queued quit runs; it must not set
    // up a second status item or post anything.
    if (runningTests() || m_terminating)
        return;
    if (m_presenter)
        m_presenter->removeViewMenu();
    globalLog().logMessage(QStringLiteral("validateSecurityGroup() called - validation skipped"), LogSeverity::debug);
    if (m_collaborators.startUpdateChecks)
        m_collaborators.startUpdateChecks();
    else
        UpdateManager::shared().startUpdateChecks();
    // A given function replaces the whole block below, including the click action, so it has to
    // connect a click itself if one is wanted.
    if (m_collaborators.setupStatusItem) {
        m_collaborators.setupStatusItem();
    } else {
        StatusBarManager &statusBar = StatusBarManager::shared();
        statusBar.setupStatusItem();
        // A click on the item is this desktop's way of reopening the application.
        if (StatusItem *item = statusBar.statusItem()) {
            // The action is stored in an item this delegate does not own, hence the guarded
            // pointer instead of a plain this.
            QPointer<AppDelegate> self(this);
            item->setAction([self] {
                if (self)
                    self->applicationShouldHandleReopen(self->hasVisibleWindows());
            });
        }
    }
    // One or the other runs, never both, so a starter has to do the first pick-up as well.
    if (m_quickActionStarter)
        m_quickActionStarter();
    else
        handleQuickActionFilesAndFolders();
    // Paths given to the first start are organized like those of a later one.
    if (!m_fileArguments.isEmpty())
        postOrganize(SingleInstance::acceptedPaths(std::exchange(m_fileArguments, {})));
}

bool AppDelegate::hasVisibleWindows() const
{
    const QList<AppWindowInfo> list = windows().windows();
    return std::any_of(list.begin(), list.end(), [](const AppWindowInfo &window) { return window.isVisible; });
}

// The position in the list doubles as the index for activateWindowAt. With three windows of which
// only the first is hidden, index 1 is activated and its result returned; the later visible one is
// left alone.
bool AppDelegate::frontFirstVisibleWindow()
{
    const QList<AppWindowInfo> list = windows().windows();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).isVisible)
            return windows().activateWindowAt(i);
    }
    return false;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        frontFirstVisibleWindow();
    else
        windows().activateWindow(QString::fromLatin1(WindowId::main));
    return true;
}

void AppDelegate::applicationDidBecomeActive()
{
    // The result is ignored: with no visible window nothing is fronted, and a due prompt is still
    // asked for.
    frontFirstVisibleWindow();
    if (m_collaborators.showUpgradePromptIfDue)
        m_collaborators.showUpgradePromptIfDue();
    else
        UpdateManager::shared().showUpgradePromptIfDue();
}

void AppDelegate::handleActivationRequest(const QStringList &paths)
{
    log(QStringLiteral("Activation request from another start with ") + QString::number(paths.size())
            + QStringLiteral(" path(s)"),
        LogSeverity::debug);
    QPointer<AppDelegate> self(this);
    // Put off to the next turn of the event loop, so the handler returns to the emitting
    // SingleInstance before windows move. The delegate may be gone by then, which the guarded
    // pointer catches.
    QTimer::singleShot(0, this, [self, paths] {
        if (!self)
            return;
        if (!self->frontFirstVisibleWindow())
            self->windows().activateWindowAt(0);
        self->postOrganize(paths);
    });
}

namespace {

// The result of one pass over the paths, each list keeping the order in which they were given.
struct SortedPaths
{
    QList<QUrl> files;
    QList<QUrl> folders;
};

// Blocking: looks at each path.
SortedPaths sortedPaths(const QStringList &paths)
{
    SortedPaths sorted;
    for (const QString &path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        // isDir follows symbolic links, so a link to a folder counts as a folder. A path that does
        // not exist is no directory and lands among the files.
        if (QFileInfo(path).isDir())
            sorted.folders.append(url);
        else
            sorted.files.append(url);
    }
    return sorted;
}

} // namespace

void AppDelegate::postOrganize(const QStringList &paths)
{
    // A later start without paths ends here, having only brought a window forward.
    if (paths.isEmpty())
        return;
    QPointer<AppDelegate> self(this);
    // The coroutine takes its values as parameters, not captures: parameters are copied into its
    // frame, while captures would live in this local lambda, which is gone once postOrganize
    // returns and the coroutine is still waiting.
    auto post = [](QPointer<AppDelegate> self, QStringList paths) -> QCoro::Task<void> {
        // The paths may lie on a slow or hung mount: looked at on the worker pool.
        auto sort = [paths]() { return sortedPaths(paths); };
        const SortedPaths sorted = co_await runInBackground(std::move(sort));
        // The delegate can be destroyed while the paths are being sorted; then nothing is logged
        // or posted.
        if (!self)
            co_return;
        globalLog().logMessage(QStringLiteral("Posting organizeFilesAndFolders with ")
                                   + QString::number(sorted.files.size()) + QStringLiteral(" file(s) and ")
                                   + QString::number(sorted.folders.size()) + QStringLiteral(" folder(s)"),
                               LogSeverity::debug);
        // Folders come before files in this call, the reverse of the log line above.
        QuickAction::postOrganizeFilesAndFolders(sorted.folders, sorted.files, &self->center());
    };
    fireAndForget(post(self, paths), QStringLiteral("organize given paths"));
}

void AppDelegate::handleQuickActionFilesAndFolders()
{
    // The fallback passes the collaborators' centre pointer on as it is, null included, rather
    // than resolving it through center().
    if (m_collaborators.processQuickAction)
        m_collaborators.processQuickAction();
    else
        fireAndForget(QuickAction::processFilesAndFolders(m_collaborators.center),
                      QStringLiteral("quick-action pick-up"));
}
