#include "ui/shell/ApplicationAlerts.h"

#include "foundation/LocalizationManager.h"
#include "shell/QuillmoorApp.h"
#include "ui/foundationviews/QtUserPrompts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QString text(const LocalizationManager &texts, const char *key)
{
    return texts.localizedString(QString::fromLatin1(key));
}

} // namespace

QMessageBox *makeInstallLocationAlert(QWidget *parent, const LocalizationManager &texts)
{
    // Going on is the safe answer to a key press (Return and Escape); quitting takes a click.
    QMessageBox *box = makeAlertBox(parent,
                                    Alert{PromptStyle::critical, text(texts, "installation.location.error.title"),
                                          text(texts, "installation.location.error.message"),
                                          text(texts, "installation.location.error.continue"),
                                          QStringLiteral("installLocationAlert")});
    box->setWindowTitle(standardLocalizedString(QStringLiteral("Quillmoor")));
    QPushButton *quit = box->addButton(text(texts, "installation.location.error.quit"), QMessageBox::DestructiveRole);
    QObject::connect(
        quit, &QPushButton::clicked, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return box;
}

QMessageBox *openMigrationResetAlert(QWidget *parent, const LocalizationManager &texts, QuillmoorApp &app)
{
    if (!app.showMigrationResetAlert())
        return nullptr;
    QMessageBox *box =
        makeAlertBox(parent,
                     Alert{PromptStyle::warning, text(texts, "migration.reset.title"),
                           text(texts, "migration.reset.message"), QString(), QStringLiteral("migrationResetAlert")});
    QPointer<QuillmoorApp> target(&app);
    QObject::connect(box, &QDialog::finished, box, [target] {
        if (target)
            target->setShowMigrationResetAlert(false);
    });
    box->open();
    return box;
}
