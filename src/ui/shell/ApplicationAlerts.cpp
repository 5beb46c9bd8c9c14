/*
 * Builds two alerts through the prompts service and attaches what happens on their answers. The
 * first is returned for the caller to open; the second is opened here, and only while the
 * application's flag is set. Either function can return null, so callers have to check the result.
 */
#include "ui/shell/ApplicationAlerts.h"

#include "foundation/LocalizationManager.h"
#include "foundation/UserPrompts.h"
#include "shell/QuillmoorApp.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace {

QString text(const LocalizationManager &texts, const char *key)
{
    return texts.localizedString(QString::fromLatin1(key));
}

} // namespace

QDialog *installLocationSheet(UserPrompts &prompts, QWidget *parent, const LocalizationManager &texts)
{
    // Going on is the safe answer to a key press (Return and Escape); quitting takes a click.
    Alert alert{PromptStyle::critical,
                text(texts, "installation.location.error.title"),
                text(texts, "installation.location.error.message"),
                text(texts, "installation.location.error.continue"),
                QStringLiteral("installLocationAlert"),
                text(texts, "installation.location.error.quit")};
    QDialog *sheet = prompts.alertSheet(parent, std::move(alert), [](AlertAnswer answer) {
        // The zero timer puts the quit off until control is back in the event loop, so the alert
        // can finish handling its answer first. Any other answer needs no action here.
        if (answer == AlertAnswer::destructive)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    });
    if (sheet)
        sheet->setWindowTitle(standardLocalizedString(QStringLiteral("Quillmoor")));
    return sheet;
}

QDialog *openMigrationResetAlert(UserPrompts &prompts, QWidget *parent, const LocalizationManager &texts,
                                 QuillmoorApp &app)
{
    if (!app.showMigrationResetAlert())
        return nullptr;
    QPointer<QuillmoorApp> target(&app);
    QDialog *sheet = prompts.alertSheet(
        parent,
        Alert{PromptStyle::warning, text(texts, "migration.reset.title"), text(texts, "migration.reset.message"),
              QString(), QStringLiteral("migrationResetAlert")},
        [target](AlertAnswer) {
            // Any answer clears the flag. The guard covers an application object destroyed while
            // the alert is still open.
            if (target)
                target->setShowMigrationResetAlert(false);
        });
    if (sheet)
        sheet->open();
    return sheet;
}
