/*
 * Builds the dialogs that the main window puts over itself, giving each one the managers it needs
 * from the shared AppServices. The managers are passed by address, so a sheet works on the same
 * settings, queue and account as the rest of the application. Nothing is opened here: the caller
 * gets the dialog and opens it. Where the settings or a batch's content are absent, the caller
 * gets an empty dialog instead of null and can treat it like the others.
 */
#include "ui/shell/MainWindowSheets.h"

#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "queue/VideoQueueManager.h"
#include "shell/AppServices.h"
#include "shell/QuickStart.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/account/QuillmoorLoginDialog.h"
#include "ui/controls/Theme.h"
#include "ui/help/HelpDialog.h"
#include "ui/onboarding/OnboardingWizardDialog.h"
#include "ui/review/CategorizeVideosSummaryDialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// The empty sheet stands in where there is nothing to show. It bears the object name it is given,
// so it can be found under the same name as the sheet it replaces.
QDialog *makeSheet(QWidget *parent, const char *objectName)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

} // namespace

QDialog *makeHelpSheet(AppServices &services, QWidget *parent)
{
    SettingsWindowContext context;
    context.settingsManager = &services.settings;
    context.localization = &services.localization;
    context.center = &services.center;
    context.auth = &services.auth;
    context.client = &services.client;
    context.windows = &services.windows;
    return makeHelpDialog(std::move(context), parent);
}

QDialog *makeOnboardingSheet(AppServices &services, QWidget *parent)
{
    Settings *settings = services.settings.currentSettings();
    // The wizard is built around a Settings object, so without one the empty sheet is returned
    // before anything reads the pointer.
    if (!settings)
        return makeSheet(parent, "onboardingSheet");
    OnboardingServices pageServices;
    pageServices.settingsManager = &services.settings;
    pageServices.localization = &services.localization;
    // Finishing turns the wizard off itself; the main window has nothing to add.
    auto *wizard = new OnboardingWizardDialog(
        settings, [] {}, OnboardingWizardModel::kStandardPageCount, parent, std::move(pageServices));
    wizard->setObjectName(QStringLiteral("onboardingSheet"));
    return wizard;
}

QDialog *makeLoginSheet(AppServices &services, QWidget *parent)
{
    LoginViewInputs inputs;
    inputs.login.client = &services.client;
    inputs.login.auth = &services.auth;
    inputs.login.localization = &services.localization;
    inputs.termsClient = &services.client;
    auto *sheet = new QuillmoorLoginDialog(inputs, parent);
    sheet->setObjectName(QStringLiteral("loginSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    return sheet;
}

QDialog *makeReviewSheet(AppServices &services, CategorizeVideosSummaryInputs inputs, bool hasContent, QWidget *parent)
{
    // Without content `inputs` is not used at all. The empty sheet still takes the review dialog's
    // minimum and ideal sizes, so it takes up the same room.
    if (!hasContent) {
        QDialog *dialog = makeSheet(parent, "reviewSheet");
        dialog->setMinimumSize(CategorizeVideosSummaryDialog::kMinimumWidth,
                               CategorizeVideosSummaryDialog::kMinimumHeight);
        dialog->resize(CategorizeVideosSummaryDialog::kIdealWidth, CategorizeVideosSummaryDialog::kIdealHeight);
        return dialog;
    }
    // The caller fills in what belongs to the batch; these managers are set here and replace
    // whatever `inputs` held in the same fields.
    inputs.localizationManager = &services.localization;
    inputs.queueManager = &services.queue;
    inputs.audioManager = &services.audio;
    inputs.authManager = &services.auth;
    inputs.settingsManager = &services.settings;
    inputs.prompts = &services.prompts;
    CategorizeVideosSummaryDialogOptions options;
    options.qaManager = &services.testers;
    // Passed as a function, so the desktop's preference is read when the dialog asks for it, not
    // fixed at the time the sheet is built.
    options.reduceMotion = [] { return MotionPreference::desktop()->reduceMotion(); };
    return new CategorizeVideosSummaryDialog(std::move(inputs), parent, std::move(options));
}
