#include "ui/shell/ShellAlerts.h"

#include "foundation/LocalizationManager.h"
#include "shell/QuillmoorApp.h"
#include "ui/shell/SheetPresenter.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString text(const char *key)
{
    return LocalizationManager::shared().localizedString(QString::fromLatin1(key));
}

} // namespace

ShellAlerts::ShellAlerts(QMainWindow *mainWindow)
    : m_mainWindow(mainWindow)
{
}

void ShellAlerts::showInstallLocationAlert()
{
    if (m_presenter) {
        m_presenter->requestInstallLocationAlert();
        return;
    }
    QWidget *parent = m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.data() : nullptr;
    m_installLocationAlert = makeInstallLocationAlert(parent);
    m_installLocationAlert->open();
}

QMessageBox *makeInstallLocationAlert(QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("installLocationAlert"));
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(standardLocalizedString(QStringLiteral("Quillmoor")));
    box->setText(text("installation.location.error.title"));
    box->setInformativeText(text("installation.location.error.message"));
    QPushButton *quit = box->addButton(text("installation.location.error.quit"), QMessageBox::DestructiveRole);
    QPushButton *goOn = box->addButton(text("installation.location.error.continue"), QMessageBox::AcceptRole);
    // Going on is the safe answer to a key press; quitting takes a click.
    box->setDefaultButton(goOn);
    box->setEscapeButton(goOn);
    QObject::connect(quit, &QPushButton::clicked, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return box;
}

void ShellAlerts::removeViewMenu()
{
    if (!m_mainWindow)
        return;
    QMenuBar *bar = m_mainWindow->menuBar();
    const QList<QAction *> actions = bar->actions();
    for (QAction *action : actions) {
        if (action->text() == QLatin1String("View")) {
            bar->removeAction(action);
            return;
        }
    }
}

QMessageBox *openMigrationResetAlert(QWidget *parent, QuillmoorApp &app)
{
    if (!app.showMigrationResetAlert())
        return nullptr;
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("migrationResetAlert"));
    box->setIcon(QMessageBox::Warning);
    box->setText(text("migration.reset.title"));
    box->setWindowTitle(box->text());
    box->setInformativeText(text("migration.reset.message"));
    box->addButton(standardLocalizedString(QStringLiteral("OK")), QMessageBox::AcceptRole);
    QPointer<QuillmoorApp> target(&app);
    QObject::connect(box, &QDialog::finished, box, [target] {
        if (target)
            target->setShowMigrationResetAlert(false);
    });
    box->open();
    return box;
}
