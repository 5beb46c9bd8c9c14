/*
 * Runs the start-up steps from handleAppear(): it loads the settings and, if there are any, starts
 * a log line, the delayed folder prompt and the sign-in check, which run independently. The check
 * ends with the login flag raised or, through scheduleOnboarding(), with the wizard pending;
 * handleLoginSheetDisappear() takes the same wizard path after a sign-in on the sheet. Sheets are
 * requested through flags on MainWindowState, not opened here. This object can be destroyed while
 * a member coroutine is suspended, so each one tests a QPointer to it before using members again.
 */
#include "shell/LaunchChecks.h"

#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/DesktopServices.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "shell/AppServices.h"
#include "shell/MainWindowState.h"
#include "shell/QuillmoorApp.h"

#include <QTimer>
#include <qcoro/qcorotask.h>

namespace {

void log(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(message, severity);
}

} // namespace

LaunchChecks::LaunchChecks(MainWindowState *state, AppServices &services, LaunchCheckCollaborators collaborators,
                           QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_services(services)
    , m_collaborators(std::move(collaborators))
{
    center().addObserver(QString::fromLatin1(NotificationName::openSettings), this, [this](const Notification &) {
        windows().openWindow(QString::fromLatin1(WindowId::settings));
    });
    center().addObserver(QString::fromLatin1(NotificationName::showLogin), this, [this](const Notification &) {
        // m_state is a QPointer, so a notification that arrives after the state object was
        // destroyed does nothing.
        if (m_state)
            m_state->setShowingLogin(true);
    });
    center().addObserver(QString::fromLatin1(NotificationName::showOnboarding), this, [this](const Notification &) {
        if (m_state)
            m_state->setShowingOnboarding(true);
    });
}

SettingsManager &LaunchChecks::settingsManager() const
{
    return m_services.settings;
}

QuillmoorAuthManager &LaunchChecks::auth() const
{
    return m_services.auth;
}

NotificationCenter &LaunchChecks::center() const
{
    return m_services.center;
}

AppWindows &LaunchChecks::windows() const
{
    return m_services.windows;
}

QString LaunchChecks::text(const char *key) const
{
    return m_services.localization.localizedString(QString::fromLatin1(key));
}

void LaunchChecks::handleAppear()
{
    SettingsManager &manager = settingsManager();
    manager.setModelContext(m_collaborators.modelContext);
    manager.loadSettings();
    Settings *settings = manager.currentSettings();
    // Without settings the whole sequence stops here: no folder prompt is scheduled and no sign-in
    // check is started.
    if (!settings) {
        log(QStringLiteral("Application started, no settings data?"), LogSeverity::warn);
        return;
    }
    // The description resolves the sorted folder's bookmark: on the worker pool.
    auto describeFolder = [bookmark = settings->sortedFolder()] { return Settings::sortedFolderDescription(bookmark); };
    // The coroutine takes what it needs as parameters, which are copied or moved into its frame.
    // Captures would stay in this local closure, which is gone once handleAppear() returns, while
    // the coroutine may still be suspended.
    auto logDescription = [](QPointer<Settings> described, QCoro::Task<QString> folderPart) -> QCoro::Task<void> {
        const QString folder = co_await std::move(folderPart);
        if (described)
            log(QStringLiteral("Application started, settings data: ") + described->description(folder));
    };
    fireAndForget(logDescription(QPointer<Settings>(settings), runInBackground(std::move(describeFolder))),
                  QStringLiteral("settings description at launch"));
    if (!settings->sortedFolder()) {
        after(kPromptDelayMs,
              [this] { fireAndForget(promptForSortedFolder(), QStringLiteral("sorted-folder prompt")); });
    }
    // Independent of the prompt: neither waits for the other.
    fireAndForget(checkAuthenticationOnLaunch(QPointer<Settings>(settings)), QStringLiteral("sign-in check at launch"));
}

QCoro::Task<void> LaunchChecks::promptForSortedFolder()
{
    QPointer<LaunchChecks> self(this);
    // The local copy keeps the callable and its captures alive across the wait, even if this
    // object and its collaborators are destroyed meanwhile.
    const AskForFolder ask = m_collaborators.askForFolder;
    if (!ask) {
        emit sortedFolderPromptFinished();
        co_return;
    }
    SortedFolderQuestion question;
    question.title = text("main.critical_issue_title");
    question.message = text("main.critical_issue_message");
    question.button = text("main.select_folder_button");
    question.panelTitle = text("main.select_output_folder_title");
    question.panelMessage = text("main.select_output_folder_message");
    QCoro::Task<std::optional<QUrl>> asking = ask(std::move(question));
    const std::optional<QUrl> url = co_await std::move(asking);
    if (!self)
        co_return;
    if (url && !url->isEmpty() && settingsManager().currentSettings()) {
        // The bookmark records the folder's identity: made on the worker pool.
        QByteArray bookmark;
        // The failure is only noted in the handler, because this object may have gone during the
        // wait; members are used again after the check that follows.
        std::optional<QString> failure;
        try {
            auto create = [folder = *url]() { return Bookmark::create(folder); };
            bookmark = co_await runInBackground(std::move(create));
        } catch (const std::exception &error) {
            failure = describeError(error);
        }
        if (!self)
            co_return;
        // Fetched anew after the wait, since the current settings may have been replaced or
        // removed while the bookmark was being made.
        Settings *settings = settingsManager().currentSettings();
        if (failure) {
            log(QStringLiteral("Failed to create bookmark for sorted folder: ") + *failure, LogSeverity::error);
        } else if (settings) {
            settings->setSortedFolder(bookmark);
            settingsManager().save();
            log(QStringLiteral("User selected sorted folder on app launch: ") + url->toLocalFile());
        }
    }
    // Reached after a choice, a cancel and a failed bookmark alike, so the signal says that the
    // prompt is over, not that a folder was set.
    emit sortedFolderPromptFinished();
}

QCoro::Task<void> LaunchChecks::checkAuthenticationOnLaunch(QPointer<Settings> settings)
{
    QPointer<LaunchChecks> self(this);
    log(QStringLiteral("Checking Quillmoor authentication status"));
    QCoro::Task<bool> validation = auth().validateAuthentication();
    const bool valid = co_await std::move(validation);
    if (!self)
        co_return;
    if (!valid) {
        log(QStringLiteral("Not authenticated, showing login dialog"));
        if (m_state)
            m_state->setShowingLogin(true);
        // Emitted after the flag is raised, so a listener already finds the login sheet requested.
        emit authenticationChecked(false);
        co_return;
    }
    log(QStringLiteral("Quillmoor authentication valid"));
    // The pointer is null if the settings were destroyed during validation; the wizard is then
    // skipped, but the check still counts as passed. The signal below goes out while the wizard is
    // still waiting for its 500 ms timer.
    if (settings && settings->showOnboardingWizardOnLogin())
        scheduleOnboarding();
    emit authenticationChecked(true);
}

void LaunchChecks::handleLoginSheetDisappear()
{
    // On the next turn, as a task of its own: the sheet is still closing.
    QTimer::singleShot(0, this, [this] {
        // The sheet can also be closed without signing in; the wizard is then not scheduled.
        if (!auth().isAuthenticated())
            return;
        Settings *settings = settingsManager().currentSettings();
        if (settings && settings->showOnboardingWizardOnLogin())
            scheduleOnboarding();
    });
}

void LaunchChecks::scheduleOnboarding()
{
    after(kOnboardingDelayMs, [this] {
        if (m_state)
            m_state->setShowingOnboarding(true);
    });
}

void LaunchChecks::after(int delayMs, std::function<void()> step)
{
    QTimer *timer = timerFrom(m_collaborators.makeTimer);
    // As a child, the timer is deleted with this object, so a step still pending at that point is
    // dropped rather than run on a dead object.
    timer->setParent(this);
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    connect(timer, &QTimer::timeout, this, [timer, step = std::move(step)] {
        // Deletion is deferred to the event loop because the timer's connection owns the running
        // lambda and its step; deleting the timer directly would destroy them in mid-call.
        timer->deleteLater();
        step();
    });
    timer->start();
}
