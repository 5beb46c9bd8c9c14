#pragma once

// The main window's sheets from the views of other parts of the application,
// one factory each: the onboarding wizard, the sign-in sheet, the review
// sheet and the help window. Every sheet is a window-modal QDialog over
// `parent`, opened and deleted by the presenter.

#include "foundation/FlowRecords.h"
#include "review/CategorizeVideosSummary.h"

#include <optional>

struct AppServices;
class QDialog;
class QWidget;

// The help window (makeHelpDialog) over the services' settings and
// localization managers.
QDialog *makeHelpSheet(AppServices &services, QWidget *parent);
// The onboarding wizard over the services' current settings (an empty sheet
// without).
QDialog *makeOnboardingSheet(AppServices &services, QWidget *parent);
// The sign-in sheet over `parent`, through the services' backend client and
// authentication manager; it closes itself once signed in.
QDialog *makeLoginSheet(AppServices &services, QWidget *parent);
// The review sheet of a batch (CategorizeVideosSummaryDialog) over the
// services' managers. Without content (`hasContent` false: no sorted folder)
// it is an empty sheet.
QDialog *makeReviewSheet(AppServices &services, CategorizeVideosSummaryInputs inputs, bool hasContent, QWidget *parent);
