#include "foundation/AppInfo.h"
#include "foundation/FileIOActor.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "queue/AppEngine.h"
#include "shell/AppDelegate.h"
#include "shell/QuillmoorApp.h"
#include "ui/account/AccountViews.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/review/DialogWorkbookExportPresenter.h"
#include "ui/shell/ShellApplication.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppInfo::kDisplayName));
    QApplication::setApplicationVersion(AppInfo::shortVersion());
    QApplication::setOrganizationDomain(QStringLiteral("quillmoor.io"));
    QApplication::setDesktopFileName(AppInfo::identifier());

    // Start the process-wide actors before anything logs.
    ActorManager::shared();
    globalLog().logMessage(QStringLiteral("Quillmoor started"), LogSeverity::info);
    // Loads the interface language and routes every text lookup through it.
    LocalizationManager::shared();
    installDesktopWidgets();
    installReviewWidgets();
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
        // The launch set-up starts its quick-action listener and pick-up.
        delegate.setQuickActionStarter([&engine] { engine.start(); });
        ShellApplication shell(*quillmoor, desktopWindows(), isRunningTests(), &engine);
        shell.start();
        rc = app.exec();
        delegate.setQuickActionStarter({});
    }
    globalLog().waitForIdle();
    return rc;
}
