#include "ui/shell/SheetPresenter.h"

#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "queue/IntakeNotice.h"
#include "queue/VideoQueueManager.h"
#include "shell/AppServices.h"
#include "shell/MainWindowState.h"
#include "shell/QuillmoorApp.h"
#include "shell/ReviewSheetInputs.h"
#include "shell/UpdateManager.h"
#include "ui/controls/MarkdownErrorDialog.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/shell/MainWindowSheets.h"
#include "ui/shell/QueueReviewWindow.h"
#include "ui/shell/ShellAlerts.h"
#include "ui/shell/TargetFolderNotWritableDialog.h"
#include "ui/shell/UpgradePromptDialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<std::optional<QUrl>> noFolder()
{
    co_return std::nullopt;
}

} // namespace

SheetPresenter::SheetPresenter(QWidget *window, MainWindowState *state, AppServices &services,
                               SheetPresenterCollaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_state(state)
    , m_services(services)
    , m_collaborators(collaborators)
    , m_sheets(new SheetQueue(window))
{
    connect(m_sheets, &SheetQueue::sheetShown, this, &SheetPresenter::presented);
    declareSheets();
}

SheetPresenter::~SheetPresenter()
{
    // A prompt still waiting gets its answer: nothing was chosen.
    answerFolderPrompt(std::nullopt);
    // The sheet on screen goes now, unanswered.
    delete m_sheets.data();
}

void SheetPresenter::declareSheets()
{
    MainWindowState *state = m_state;
    VideoQueueManager *queue = &m_services.queue;
    SettingsManager *settings = &m_services.settings;
    LocalizationManager *localization = &m_services.localization;
    QuillmoorApp *app = m_collaborators.app;
    UpdateManager *updates = &m_services.updates;
    IntakeNotice *notice = &m_services.intakeNotice;
    const auto text = [localization](const char *key) {
        return localization->localizedString(QString::fromLatin1(key));
    };
    QPointer<MainWindowState> stateGuard(state);
    QPointer<QuillmoorApp> appGuard(app);
    SheetQueue &sheets = *m_sheets;

    // An alert over an optional text that clears the text as it closes.
    auto errorAlert = [localization](const char *titleKey, const QString &objectName, OptionalTextBinding binding) {
        return [localization, titleKey, objectName, binding](QWidget *parent) -> QDialog * {
            QMessageBox *box = openErrorAlert(parent, *localization, QString::fromLatin1(titleKey), binding);
            if (box && !objectName.isEmpty())
                box->setObjectName(objectName);
            return box;
        };
    };

    sheets.add(
        {MainSheet::installLocation,
         [this] { return m_installAlertRequested; },
         [localization](QWidget *parent) -> QDialog * { return makeInstallLocationAlert(parent, *localization); },
         [this](bool) { m_installAlertRequested = false; },
         {}});

    sheets.add({MainSheet::migrationReset,
                [appGuard] { return appGuard && appGuard->showMigrationResetAlert(); },
                [appGuard, localization](QWidget *parent) -> QDialog * {
                    return appGuard ? openMigrationResetAlert(parent, *localization, *appGuard) : nullptr;
                },
                {}, // the alert clears its own flag as it closes
                app ? QList<SheetTrigger>{sheetTrigger(app, &QuillmoorApp::showMigrationResetAlertChanged)}
                    : QList<SheetTrigger>{}});

    sheets.add({MainSheet::storeReadOnly,
                [appGuard] { return appGuard && appGuard->readOnlyStoreMessage().has_value(); },
                errorAlert("migration.read_only.title", QString(),
                           OptionalTextBinding{[appGuard]() -> std::optional<QString> {
                                                   return appGuard ? appGuard->readOnlyStoreMessage() : std::nullopt;
                                               },
                                               [appGuard](std::optional<QString> value) {
                                                   if (appGuard)
                                                       appGuard->setReadOnlyStoreMessage(value);
                                               }}),
                {},
                app ? QList<SheetTrigger>{sheetTrigger(app, &QuillmoorApp::readOnlyStoreMessageChanged)}
                    : QList<SheetTrigger>{}});

    QPointer<SettingsManager> settingsGuard(settings);
    sheets.add({MainSheet::damagedSettings,
                [settingsGuard] { return settingsGuard && settingsGuard->damagedSettingsMessage().has_value(); },
                errorAlert("settings.damaged_record.title", QString(),
                           OptionalTextBinding{[settingsGuard]() -> std::optional<QString> {
                                                   return settingsGuard ? settingsGuard->damagedSettingsMessage()
                                                                        : std::nullopt;
                                               },
                                               [settingsGuard](std::optional<QString> value) {
                                                   if (settingsGuard)
                                                       settingsGuard->setDamagedSettingsMessage(value);
                                               }}),
                {},
                {sheetTrigger(settings, &SettingsManager::damagedSettingsMessageChanged)}});

    // One turn from the alert to the end of the folder dialog.
    sheets.add({MainSheet::sortedFolderPrompt,
                [this] { return m_folderPrompt.has_value(); },
                [this](QWidget *parent) -> QDialog * {
                    const SortedFolderQuestion &question = m_folderPrompt->question;
                    // What the folder dialog is for is said here; the dialog is the stock one.
                    QMessageBox *box =
                        makeAlertBox(parent,
                                     Alert{PromptStyle::critical, question.title,
                                           question.message + QStringLiteral("\n\n") + question.panelMessage,
                                           question.button, QStringLiteral("sortedFolderAlert")});
                    m_folderPrompt->alert = box;
                    return box;
                },
                [this](bool byUser) {
                    if (!m_folderPrompt)
                        return;
                    if (QFileDialog *panel = m_folderPrompt->panel) {
                        std::optional<QUrl> chosen;
                        const QList<QUrl> urls = panel->selectedUrls();
                        if (byUser && panel->result() == QDialog::Accepted && !urls.isEmpty())
                            chosen = urls.first();
                        answerFolderPrompt(chosen);
                        return;
                    }
                    QMessageBox *box = m_folderPrompt->alert;
                    const bool chosen = byUser && box && box->clickedButton()
                        && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
                    if (!chosen || !m_window) {
                        answerFolderPrompt(std::nullopt);
                        return;
                    }
                    // The folder step, in the same turn.
                    QFileDialog *dialog = makeFolderDialog(m_window->window(),
                                                           FolderRequest{m_folderPrompt->question.panelTitle, QString(),
                                                                         true, QStringLiteral("sortedFolderDialog")});
                    m_folderPrompt->panel = dialog;
                    m_sheets->continueWith(dialog);
                },
                {}});

    sheets.add({MainSheet::queueReview,
                [stateGuard] { return stateGuard && stateGuard->showingQueueReview(); },
                [queue, localization](QWidget *parent) -> QDialog * {
                    return new QueueReviewWindow(*queue, *localization, parent);
                },
                [stateGuard](bool) {
                    if (stateGuard)
                        stateGuard->setShowingQueueReview(false);
                },
                {sheetTrigger(state, &MainWindowState::showingQueueReviewChanged)}});

    sheets.add({MainSheet::help,
                [stateGuard, appGuard] {
                    return (stateGuard && stateGuard->showingHelp()) || (appGuard && appGuard->showingHelp());
                },
                [this](QWidget *parent) -> QDialog * { return makeHelpSheet(m_services, parent); },
                [stateGuard, appGuard](bool) {
                    if (stateGuard)
                        stateGuard->setShowingHelp(false);
                    if (appGuard)
                        appGuard->setShowingHelp(false);
                },
                app ? QList<SheetTrigger>{sheetTrigger(state, &MainWindowState::showingHelpChanged),
                                          sheetTrigger(app, &QuillmoorApp::showingHelpChanged)}
                    : QList<SheetTrigger>{sheetTrigger(state, &MainWindowState::showingHelpChanged)}});

    sheets.add({MainSheet::login,
                [stateGuard] { return stateGuard && stateGuard->showingLogin(); },
                [this](QWidget *parent) -> QDialog * { return makeLoginSheet(m_services, parent); },
                [this, stateGuard](bool) {
                    if (stateGuard)
                        stateGuard->setShowingLogin(false);
                    // However it went away.
                    if (m_collaborators.launchChecks)
                        m_collaborators.launchChecks->handleLoginSheetDisappear();
                },
                {sheetTrigger(state, &MainWindowState::showingLoginChanged)}});

    sheets.add({MainSheet::onboarding,
                [stateGuard] { return stateGuard && stateGuard->showingOnboarding(); },
                [this](QWidget *parent) -> QDialog * { return makeOnboardingSheet(m_services, parent); },
                [stateGuard](bool) {
                    if (stateGuard)
                        stateGuard->setShowingOnboarding(false);
                },
                {sheetTrigger(state, &MainWindowState::showingOnboardingChanged)}});

    sheets.add({MainSheet::reviewSheet,
                [queue] { return ReviewSheetInputs::isPresented(queue->categorizationFlowState()); },
                [this, queue, settings](QWidget *parent) -> QDialog * {
                    Settings *current = settings->currentSettings();
                    CategorizeVideosSummaryInputs inputs = ReviewSheetInputs::make(*queue, current);
                    return makeReviewSheet(m_services, std::move(inputs), ReviewSheetInputs::hasContent(current),
                                           parent);
                },
                [queue](bool byUser) {
                    if (byUser)
                        ReviewSheetInputs::onDismiss(*queue);
                    globalLog().logMessage(QStringLiteral("[MainWindowView] Categorization sheet disappeared"),
                                           LogSeverity::debug);
                },
                {sheetTrigger(queue, &VideoQueueManager::categorizationFlowStateChanged)}});

    QPointer<UpdateManager> updatesGuard(updates);
    sheets.add({MainSheet::upgradePrompt,
                [updatesGuard] { return updatesGuard && updatesGuard->showUpgradeDialog(); },
                [updatesGuard](QWidget *parent) -> QDialog * {
                    return new UpgradePromptDialog(
                        updatesGuard->isRestartForced(),
                        [updatesGuard] {
                            if (updatesGuard)
                                updatesGuard->handleRestartNow();
                        },
                        [updatesGuard] {
                            if (updatesGuard)
                                updatesGuard->handleRestartLater();
                        },
                        parent);
                },
                [updatesGuard](bool byUser) {
                    // Put away by the window, not by a choice: only the flag goes.
                    if (byUser && updatesGuard)
                        updatesGuard->setShowUpgradeDialog(false);
                },
                {sheetTrigger(updates, &UpdateManager::showUpgradeDialogChanged)}});

    sheets.add({MainSheet::packageManagedNotice,
                [updatesGuard] { return updatesGuard && updatesGuard->isPackageManagedNoticeDue(); },
                [updatesGuard, localization, text](QWidget *parent) -> QDialog * {
                    const QString message = localization->fillPlaceholders(
                        text("update.package_managed.message"),
                        {{QStringLiteral("{version}"), updatesGuard->packageManagedVersion()}});
                    return makeAlertBox(parent,
                                        Alert{PromptStyle::informational, text("update.package_managed.title"), message,
                                              text("common.ok"), QStringLiteral("packageManagedNotice")});
                },
                [updatesGuard](bool) {
                    if (updatesGuard)
                        updatesGuard->markPackageManagedNoticeShown();
                },
                {sheetTrigger(updates, &UpdateManager::packageManagedVersionChanged)}});

    QPointer<VideoQueueManager> queueGuard(queue);
    sheets.add({MainSheet::noSubfolders,
                [queueGuard] { return queueGuard && queueGuard->showNoSubfoldersError(); },
                [queueGuard, settings, localization, text](QWidget *parent) -> QDialog * {
                    const QString message = localization->fillPlaceholders(text("error.no_subfolders.message"));
                    auto *dialog = new MarkdownErrorDialog(
                        text("error.no_subfolders.title"), message, settings->currentSettings(),
                        [queueGuard] {
                            if (queueGuard)
                                queueGuard->setShowNoSubfoldersError(false);
                        },
                        *localization, parent);
                    dialog->setObjectName(QStringLiteral("noSubfoldersDialog"));
                    dialog->setWindowModality(Qt::WindowModal);
                    return dialog;
                },
                [queueGuard](bool) {
                    if (queueGuard)
                        queueGuard->setShowNoSubfoldersError(false);
                },
                {sheetTrigger(queue, &VideoQueueManager::showNoSubfoldersErrorChanged)}});

    sheets.add({MainSheet::notWritable,
                [queueGuard] { return queueGuard && queueGuard->showTargetFolderNotWritableError(); },
                [queueGuard, settingsGuard, localization](QWidget *parent) -> QDialog * {
                    return new TargetFolderNotWritableDialog(
                        *localization,
                        [queueGuard] {
                            if (queueGuard)
                                queueGuard->setShowTargetFolderNotWritableError(false);
                        },
                        [queueGuard, settingsGuard] {
                            if (queueGuard)
                                queueGuard->setShowTargetFolderNotWritableError(false);
                            // The batch is not restarted: the user organizes again.
                            if (settingsGuard)
                                fireAndForget(settingsGuard->chooseSortedFolder(),
                                              QStringLiteral("sorted folder choice"));
                        },
                        parent);
                },
                [queueGuard](bool) {
                    if (queueGuard)
                        queueGuard->setShowTargetFolderNotWritableError(false);
                },
                {sheetTrigger(queue, &VideoQueueManager::showTargetFolderNotWritableErrorChanged)}});

    // While the queue review is in front it shows this alert itself.
    sheets.add({MainSheet::startProcessingError,
                [this, queueGuard] {
                    return queueGuard && queueGuard->startProcessingError().has_value()
                        && m_sheets->currentSlot() != MainSheet::queueReview;
                },
                errorAlert("error.cannot_start_processing.title", QStringLiteral("startProcessingErrorAlert"),
                           OptionalTextBinding{[queueGuard]() -> std::optional<QString> {
                                                   return queueGuard ? queueGuard->startProcessingError()
                                                                     : std::nullopt;
                                               },
                                               [queueGuard](std::optional<QString> value) {
                                                   if (queueGuard)
                                                       queueGuard->setStartProcessingError(value);
                                               }}),
                {},
                {sheetTrigger(queue, &VideoQueueManager::startProcessingErrorChanged)}});

    sheets.add({MainSheet::preparationError,
                [queueGuard] { return queueGuard && queueGuard->preparationError().has_value(); },
                errorAlert("error.preparation_failed.title", QStringLiteral("preparationErrorAlert"),
                           OptionalTextBinding{[queueGuard]() -> std::optional<QString> {
                                                   return queueGuard ? queueGuard->preparationError() : std::nullopt;
                                               },
                                               [queueGuard](std::optional<QString> value) {
                                                   if (queueGuard)
                                                       queueGuard->setPreparationError(value);
                                               }}),
                {},
                {sheetTrigger(queue, &VideoQueueManager::preparationErrorChanged)}});

    QPointer<IntakeNotice> noticeGuard(notice);
    QPointer<SheetQueue> sheetsGuard(m_sheets);
    sheets.add({MainSheet::intakeRefused,
                [noticeGuard] { return noticeGuard && noticeGuard->message().has_value(); },
                errorAlert("error.intake_refused.title", QStringLiteral("intakeRefusedAlert"),
                           OptionalTextBinding{[noticeGuard]() -> std::optional<QString> {
                                                   return noticeGuard ? noticeGuard->message() : std::nullopt;
                                               },
                                               [noticeGuard](std::optional<QString> value) {
                                                   if (noticeGuard)
                                                       noticeGuard->setMessage(value);
                                               }}),
                {},
                {[noticeGuard, sheetsGuard](QObject *context, std::function<void()> reevaluate) {
                    if (!noticeGuard)
                        return;
                    QObject::connect(
                        noticeGuard.data(), &IntakeNotice::messageChanged, context,
                        [noticeGuard, sheetsGuard, reevaluate] {
                            // A refusal while its alert is up extends the alert shown.
                            const std::optional<QString> message = noticeGuard ? noticeGuard->message() : std::nullopt;
                            if (sheetsGuard && sheetsGuard->currentSlot() == MainSheet::intakeRefused && message) {
                                if (auto *box = qobject_cast<QMessageBox *>(sheetsGuard->current()))
                                    setPlainInformativeText(box, *message);
                            }
                            reevaluate();
                        });
                }}});
}

void SheetPresenter::evaluate()
{
    if (m_sheets)
        m_sheets->evaluate();
}

void SheetPresenter::requestInstallLocationAlert()
{
    m_installAlertRequested = true;
    evaluate();
}

void SheetPresenter::answerFolderPrompt(std::optional<QUrl> folder)
{
    if (!m_folderPrompt)
        return;
    std::shared_ptr<QPromise<std::optional<QUrl>>> answer = m_folderPrompt->answer;
    m_folderPrompt.reset();
    if (answer && !answer->future().isFinished()) {
        answer->addResult(folder);
        answer->finish();
    }
}

QCoro::Task<std::optional<QUrl>> SheetPresenter::askForFolder(SortedFolderQuestion question)
{
    if (m_folderPrompt || !m_window || !m_sheets)
        co_return std::nullopt; // one prompt at a time
    auto answer = std::make_shared<QPromise<std::optional<QUrl>>>();
    answer->start();
    m_folderPrompt = FolderPrompt{std::move(question), answer, {}, {}};
    QFuture<std::optional<QUrl>> future = answer->future();
    evaluate();
    const std::optional<QUrl> chosen = co_await future;
    co_return chosen;
}

AskForFolder SheetPresenter::folderAsker()
{
    QPointer<SheetPresenter> self(this);
    return [self](SortedFolderQuestion question) -> QCoro::Task<std::optional<QUrl>> {
        if (!self)
            return noFolder();
        return self->askForFolder(std::move(question));
    };
}
