#include "foundation/AppInfo.h"
#include "foundation/FileIOActor.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/StatusBarManager.h"
#include "queue/AppEngine.h"
#include "ui/account/AccountViews.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/review/DialogWorkbookExportPresenter.h"
#include "ui/settings/SettingsWindowHost.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppInfo::kDisplayName));
    QApplication::setOrganizationDomain(QStringLiteral("quillmoor.io"));
    QApplication::setDesktopFileName(AppInfo::identifier());

    // Start the process-wide actors before anything logs.
    ActorManager::shared();
    globalLog().logMessage(QStringLiteral("Quillmoor started"), LogSeverity::info);
    // Loads the interface language and routes every text lookup through it.
    LocalizationManager::shared();
    installDesktopWidgets();
    installReviewWidgets();
    // The one engine of the process; the windows get pointers to its parts
    // (e.g. FolderDroppableView(&engine.intake())). Declared after the
    // application object, so it is destroyed first.
    AppEngine engine;
    installAccountViews();

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QString::fromLatin1(AppInfo::kDisplayName));
    window.resize(900, 600);
    // "showLogin" (after an account deletion) brings up the login sheet here.
    new ShowLoginPresenter(&window);
    QMenu *appMenu = window.menuBar()->addMenu(QString::fromLatin1(AppInfo::kDisplayName));
    auto *settingsCommand = new LocalizedMenuButton(QStringLiteral("menu.settings"), [] { openSettingsWindow(); }, appMenu);
    settingsCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settingsCommand->setShortcutContext(Qt::ApplicationShortcut);
    appMenu->addAction(settingsCommand);
    window.show();
    StatusBarManager::shared().setupStatusItem();
    engine.start();
#ifdef QUILLMOOR_DEBUG_TOOLS
    // Testers reach the debug tab by starting with this option.
    if (QApplication::arguments().contains(QStringLiteral("--debug-settings")))
        openSettingsWindow(SettingsTab::debug);
#endif

    const int rc = app.exec();
    globalLog().waitForIdle();
    return rc;
}
