#include "StartProbe.h"
#include "foundation/AppInfo.h"
#include "foundation/FileIOActor.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "queue/AppEngine.h"
#include "settingswindow/UpdateTesting.h"
#include "shell/AppDelegate.h"
#include "shell/AppServices.h"
#include "shell/QuillmoorApp.h"
#include "shell/UpdateManager.h"
#include "ui/account/AccountViews.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/shell/ShellApplication.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installStartProbe(app);
    // The application id names the window class (X11's WM_CLASS, Wayland's
    // app id), the desktop entry and the themed icon alike, so that desktops
    // match the windows to the entry; people see the display name.
    QApplication::setApplicationName(AppInfo::identifier());
    QApplication::setApplicationDisplayName(QString::fromLatin1(AppInfo::kDisplayName));
    QApplication::setApplicationVersion(AppInfo::shortVersion());
    QApplication::setOrganizationDomain(QStringLiteral("quillmoor.io"));
    QApplication::setDesktopFileName(AppInfo::identifier());
    const QString bundledIcon = applicationImagePath(QStringLiteral("AppIcon"));
    QApplication::setWindowIcon(QIcon::fromTheme(AppInfo::identifier(), QIcon(bundledIcon)));

    // Start the process-wide actors before anything logs.
    ActorManager::shared();
    globalLog().logMessage(QStringLiteral("Quillmoor started"), LogSeverity::info);
    // Loads the interface language and routes every text lookup through it.
    LocalizationManager::shared();
    installDesktopWidgets();
    // The account pane and the login sheet of the settings window.
    installAccountViews();

    QString fatal;
    std::unique_ptr<QuillmoorApp> quillmoor = QuillmoorApp::create({}, &fatal);
    if (!quillmoor) {
        std::fprintf(stderr, "%s\n", qPrintable(fatal));
        globalLog().logMessage(fatal, LogSeverity::error);
        globalLog().waitForIdle();
        return 1;
    }

    AppDelegate &delegate = quillmoor->appDelegate();
    delegate.applicationWillFinishLaunching(ShellApplication::fileArguments(QApplication::arguments()));
    int rc = 0;
    if (delegate.isTerminating()) {
        // Another instance runs: no window, just the queued quit.
        rc = app.exec();
    } else {
        // The one engine of the process; the windows get pointers to its
        // parts. Made after the application object, so it is destroyed first.
        AppEngine engine;
        // The services every window reaches, gathered once here.
        AppServices services = applicationServices(engine, *quillmoor);
        // The launch set-up starts its quick-action listener and pick-up.
        delegate.setQuickActionStarter([&engine] { engine.start(); });
        // The debug tab's update-testing buttons show the restart prompt.
        UpdateTesting::setSimulateUpgradeDialog(
            [&services](bool forced) { services.updates.simulateUpgradeDialog(forced); });
        ShellApplication shell(*quillmoor, desktopWindows(), services, isRunningTests(), &engine);
        shell.start();
        rc = app.exec();
        delegate.setQuickActionStarter({});
        UpdateTesting::setSimulateUpgradeDialog({});
    }
    globalLog().waitForIdle();
    return rc;
}
