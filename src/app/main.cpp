#include "foundation/AppInfo.h"
#include "foundation/FileIOActor.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/StatusBarManager.h"
#include "queue/AppEngine.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/review/DialogWorkbookExportPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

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

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QString::fromLatin1(AppInfo::kDisplayName));
    window.resize(900, 600);
    window.show();
    StatusBarManager::shared().setupStatusItem();
    engine.start();

    const int rc = app.exec();
    globalLog().waitForIdle();
    return rc;
}
