#pragma once

// The application's delegate: one running instance per session, the
// install-location warning, the launch set-up (menu clean-up, status item,
// pick-up of a file-manager selection left while Quillmoor was not running),
// fronting a window when the application becomes active or another start
// asks for it, and quitting when the last window closes.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AppWindows;
class NotificationCenter;
#include "shell/SingleInstance.h"

// What the delegate shows or changes on screen.
class AppDelegatePresenter
{
public:
    virtual ~AppDelegatePresenter() = default;
    // The critical alert of a copy that is not installed; non-blocking, its
    // Quit button ends the application.
    virtual void showInstallLocationAlert() = 0;
    // Removes the first top-level menu titled exactly "View", if any.
    virtual void removeViewMenu() = 0;
};

struct AppDelegateCollaborators
{
    // The test-host check (the process's own when empty).
    std::function<bool()> isRunningTests;
    // The application's windows (AppWindows::shared() when null).
    AppWindows *windows = nullptr;
    // Where the organize requests of other starts are posted (default centre when null).
    NotificationCenter *center = nullptr;
    // The instance check on the session bus (one on the session bus when null; owned).
    std::unique_ptr<SingleInstance> singleInstance;
    // This executable and the prefix an installed copy lies under (the
    // process's own and AppInfo::installPrefix() when empty).
    QString executablePath;
    QString installPrefix;
    // Installs the status item (the shared StatusBarManager's when empty).
    std::function<void()> setupStatusItem;
    // Picks up a selection the file manager's action left (QuickAction's when empty).
    std::function<void()> processQuickAction;

    // Starts the background update checks (the shared UpdateManager's when empty).
    std::function<void()> startUpdateChecks;
    // Shows a due restart prompt when the application becomes active (the
    // shared UpdateManager's when empty).
    std::function<void()> showUpgradePromptIfDue;
    // Ends the application through the event loop (QCoreApplication::quit when empty).
    std::function<void()> quit;
};

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kInstallLocationAlertDelayMs = 150;

    explicit AppDelegate(AppDelegateCollaborators collaborators = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    const QString bundleIdentifier;
    const QString appGroupIdentifier;

    void setPresenter(AppDelegatePresenter *presenter) { m_presenter = presenter; }
    // What the launch set-up runs to listen for the file manager's action and
    // pick up what it left (the application's engine); empty: only the pick-up.
    void setQuickActionStarter(std::function<void()> starter) { m_quickActionStarter = std::move(starter); }

    // Before any window: the instance check (and the install-location
    // check). `fileArguments` are the paths given on the command line.
    void applicationWillFinishLaunching(const QStringList &fileArguments = {});
    // After the main window exists: the launch set-up.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    // The status item's click. With visible windows the first visible one in
    // the window list comes to the front, else the window "main"; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Fronts the first visible window in the window list and lets the update
    // manager show a due restart prompt.
    void applicationDidBecomeActive();

    // Another start asked this one to come forward, with paths to organize:
    // the first visible window in the window list comes to the front (the
    // first window when none is visible).
    void handleActivationRequest(const QStringList &paths);
    // The file manager's action left a selection.
    void handleQuickActionFilesAndFolders();

    void enforceSingleInstance(const QStringList &fileArguments);
    void checkInstallLocation();
    void showInstallLocationAlert();

    bool hasVisibleWindows() const;

    // True once this start has handed over to another instance and quits.
    bool isTerminating() const { return m_terminating; }
    SingleInstance *singleInstance() const { return m_singleInstance.get(); }

    // "[PID <pid>] " followed by `text`.
    static QString pidLine(const QString &text);
    // "[412, 977]".
    static QString pidList(const QList<qint64> &pids);

private:
    bool runningTests() const;
    AppWindows &windows() const;
    // False when no window is visible.
    bool frontFirstVisibleWindow();
    NotificationCenter &center() const;
    // Organizes the paths given to this start or a later one: which are
    // folders is asked on the worker pool, then "organizeFilesAndFolders" is
    // posted.
    void postOrganize(const QStringList &paths);
    void quit();

    AppDelegateCollaborators m_collaborators;
    std::unique_ptr<SingleInstance> m_singleInstance;
    AppDelegatePresenter *m_presenter = nullptr;
    std::function<void()> m_quickActionStarter;
    QStringList m_fileArguments;
    bool m_terminating = false;
};
