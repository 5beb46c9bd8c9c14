/*
 * Builds the main window's sheets and hands each back unopened, with the given widget as its
 * parent. The help and sign-in sheets are made the same way every time. The onboarding and review
 * factories first test whether there is anything to show and, if not, fall back on a bare dialog
 * from makeSheet, so the caller gets a dialog to present in both cases.
 */
#include "ui/shell/ShellPlaceholders.h"

#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "queue/VideoQueueManager.h"
#include "shell/QuickStart.h"
#include "shell/ReviewSheetInputs.h"
#include "ui/controls/Theme.h"
#include "ui/account/QuillmoorLoginView.h"
#include "ui/help/HelpDialogView.h"
#include "ui/onboarding/OnboardingWizard.h"
#include "ui/review/CategorizeVideosSummaryView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// The bare dialog has no layout or buttons; the object name is what tells one fallback sheet from
// another.
QDialog *makeSheet(QWidget *parent, const char *objectName)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

} // namespace

QDialog *makeHelpSheet(QWidget *parent)
{
    return makeHelpDialog(parent);
}

QDialog *makeOnboardingSheet(Settings *settings, QWidget *parent)
{
    if (!settings)
        return makeSheet(parent, "onboardingSheet");
    // Finishing turns the wizard off itself; the main window has nothing to add.
    auto *wizard = new OnboardingWizard(settings, [] {}, OnboardingWizardModel::kStandardPageCount, parent);
    // Same object name as the fallback above, so a lookup by name finds the sheet with or without
    // settings.
    wizard->setObjectName(QStringLiteral("onboardingSheet"));
    return wizard;
}

QDialog *makeLoginSheet(QuillmoorAPIClient *client, QuillmoorAuthManager *auth, QWidget *parent)
{
    LoginViewInputs inputs;
    inputs.login.client = client;
    inputs.login.auth = auth;
    // The terms part of the view goes through the same client as the login itself.
    inputs.termsClient = client;
    auto *sheet = new QuillmoorLoginView(inputs, parent);
    sheet->setObjectName(QStringLiteral("loginSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    return sheet;
}

QDialog *makeReviewSheet(CategorizeVideosSummaryInputs inputs, bool hasContent, QWidget *parent)
{
    if (!hasContent) {
        QDialog *dialog = makeSheet(parent, "reviewSheet");
        // The empty sheet takes the real view's minimum and ideal sizes, so it opens as large as a
        // filled one.
        dialog->setMinimumSize(CategorizeVideosSummaryView::kMinimumWidth, CategorizeVideosSummaryView::kMinimumHeight);
        dialog->resize(CategorizeVideosSummaryView::kIdealWidth, CategorizeVideosSummaryView::kIdealHeight);
        return dialog;
    }
    CategorizeVideosSummaryViewOptions options;
    // Handed over as a function, so the desktop's motion preference is read when the view asks and
    // not fixed at creation.
    options.reduceMotion = [] { return MotionPreference::desktop()->reduceMotion(); };
    return new CategorizeVideosSummaryView(std::move(inputs), parent, std::move(options));
}
