#pragma once

// The main window's sheets from the views of other parts of the application,
// one factory each: the onboarding wizard, the sign-in sheet, the review
// sheet and the help window. Every sheet is a window-modal QDialog over
// `parent`, opened and deleted by the presenter.

#include "foundation/FlowRecords.h"
#include "review/CategorizeVideosSummary.h"

#include <optional>

class QDialog;
class QuillmoorAPIClient;
class QuillmoorAuthManager;
class QWidget;
class Settings;

// The help window (makeHelpDialog).
QDialog *makeHelpSheet(QWidget *parent);
// The onboarding wizard over the current settings (an empty sheet without).
QDialog *makeOnboardingSheet(Settings *settings, QWidget *parent);
// The sign-in sheet over `parent`, through the backend client and the
// authentication manager (the shared ones when null); it closes itself once
// signed in.
QDialog *makeLoginSheet(QuillmoorAPIClient *client, QuillmoorAuthManager *auth, QWidget *parent);
// The review sheet of a batch (CategorizeVideosSummaryView). Without content
// (`hasContent` false: no sorted folder) it is an empty sheet.
QDialog *makeReviewSheet(CategorizeVideosSummaryInputs inputs, bool hasContent, QWidget *parent);
