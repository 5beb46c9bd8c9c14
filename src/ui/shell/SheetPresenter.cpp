/*
 * Puts the main window's dialogs on screen through one SheetQueue, so that separate parts of the
 * program can ask for one without two opening together. Each declaration pairs a condition with a
 * factory, an optional closing action and the signals that call for a new evaluation. Conditions
 * kept in this object have no such signal, so the methods that set them call evaluate()
 * themselves. The folder question has two steps: askForFolder() stores a prompt with a promise,
 * the alert and then the folder dialog fill it in, and answerFolderPrompt() completes the promise
 * for the waiting coroutine.
 */
#include "ui/shell/SheetPresenter.h"

#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/UserPrompts.h"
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
#include "ui/shell/ApplicationAlerts.h"
#include "ui/shell/MainWindowSheets.h"
#include "ui/shell/QueueReviewWindow.h"
#include "ui/shell/TargetFolderNotWritableDialog.h"
#include "ui/shell/UpgradePromptDialog.h"

#include <QMessageBox>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace {

// Lets the lambda in folderAsker() return a task without being a coroutine itself. A coroutine
// lambda reads its captures from the lambda object, which may be gone by the time it resumes.
QCoro::Task<std::optional<QUrl>> noFolder()
{
    co_return std::nullopt;
}

// An optional text of `owner` read and written through its getter and
// setter; empty and ignored once the owner is gone.
template<typename Owner, typename Setter>
OptionalTextBinding boundText(Owner *owner, std::optional<QString> (Owner::*get)() const, Setter set)
{
    // A null owner is allowed: the guard is then null from the start, so the text reads as empty
    // and writes do nothing.
    QPointer<Owner> guard(owner);
    return OptionalTextBinding{[guard, get]() -> std::optional<QString> {
                                   return guard ? (guard.data()->*get)() : std::nullopt;
                               },
                               [guard, set](std::optional<QString> value) {
                                   if (guard)
                                       (guard.data()->*set)(value);
                               }};
}

// An alert over an optional text that clears the text as it closes.
std::function<QDialog *(QWidget *)> errorAlert(AppServices &services, const char *titleKey, const QString &objectName,
                                                OptionalTextBinding binding)
{
    UserPrompts *prompts = &services.prompts;
    LocalizationManager *texts = &services.localization;
    // The factory runs long after this function returns, so it keeps pointers to the services,
    // which must outlive it. titleKey is kept as a bare pointer too: pass a string literal, not
    // the data of a temporary.
    return [prompts, texts, titleKey, objectName, binding](QWidget *parent) -> QDialog * {
        return openErrorAlert(*prompts, parent, *texts, QString::fromLatin1(titleKey), binding, objectName);
    };
}

// The triggers of the changes of `sender` (none when it is null).
template<typename Sender, typename Signal>
QList<SheetTrigger> triggersOf(Sender *sender, Signal signal)
{
    // Null is checked once, at declaration. Without a QuillmoorApp, for instance, the store-reset
    // notice gets no trigger, which costs nothing because its condition is false as well.
    return sender ? QList<SheetTrigger>{sheetTrigger(sender, signal)} : QList<SheetTrigger>{};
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
    // Connected before the sheets are declared, so that a sheet shown during the declarations
    // would be announced too.
    connect(m_sheets, &SheetQueue::sheetShown, this, &SheetPresenter::presented);
    // Needs m_sheets and m_collaborators in place: the declarations copy the queue pointer and the
    // app pointer into their closures. Only launchChecks is read later, which is why
    // setLaunchChecks() can supply it after construction.
    declareSheets();
}

// The order matters. Answering clears m_folderPrompt, so if deleting the queue reports its sheet
// as closed, folderPromptStepClosed() returns at once instead of opening a folder dialog for an
// object being destroyed.
SheetPresenter::~SheetPresenter()
{
    // A prompt still waiting gets its answer: nothing was chosen.
    answerFolderPrompt(std::nullopt);
    // The sheet on screen goes now, unanswered.
    delete m_sheets.data();
}

void SheetPresenter::declareSheets()
{
    // Taken by value because the elements of a braced list are const: the copy is what can be
    // moved into the queue. A new sheet needs an entry here as well as a name in MainSheet, at the
    // same place in the order.
    for (SheetSpec spec :
         {installLocationSheet(), migrationResetSheet(), storeReadOnlySheet(), damagedSettingsSheet(),
          sortedFolderPromptSheet(), queueReviewSheet(), helpSheet(), loginSheet(), onboardingSheet(), reviewSheet(),
          upgradePromptSheet(), packageManagedNoticeSheet(), noSubfoldersSheet(), notWritableSheet(),
          startProcessingErrorSheet(), preparationErrorSheet(), intakeRefusedSheet()})
        m_sheets->add(std::move(spec));
}

// The fields of a declaration are, in order, the slot name, the condition, the factory, the
// closing action and the triggers. This one has no triggers, since its flag is set only by
// requestInstallLocationAlert(), which evaluates afterwards.
SheetSpec SheetPresenter::installLocationSheet()
{
    UserPrompts *prompts = &m_services.prompts;
    LocalizationManager *localization = &m_services.localization;
    return {MainSheet::installLocation,
            [this] { return m_installAlertRequested; },
            [prompts, localization](QWidget *parent) -> QDialog * {
                // The leading :: picks the free function; without it the name would find this
                // member function.
                return ::installLocationSheet(*prompts, parent, *localization);
            },
            [this](bool) { m_installAlertRequested = false; },
            {}};
}

SheetSpec SheetPresenter::migrationResetSheet()
{
    // The app is optional and is captured once, here. When it is null the condition stays false
    // and the sheet never shows.
    QPointer<QuillmoorApp> app(m_collaborators.app);
    UserPrompts *prompts = &m_services.prompts;
    LocalizationManager *localization = &m_services.localization;
    return {MainSheet::migrationReset,
            [app] { return app && app->showMigrationResetAlert(); },
            [app, prompts, localization](QWidget *parent) -> QDialog * {
                return app ? openMigrationResetAlert(*prompts, parent, *localization, *app) : nullptr;
            },
            {}, // the alert clears its own flag as it closes
            triggersOf(app.data(), &QuillmoorApp::showMigrationResetAlertChanged)};
}

SheetSpec SheetPresenter::storeReadOnlySheet()
{
    QPointer<QuillmoorApp> app(m_collaborators.app);
    // The text is both the condition and the content, so no closing action is needed: the alert
    // clears the text, and with it the condition. A text that is present but empty still counts as
    // a value.
    return {MainSheet::storeReadOnly,
            [app] { return app && app->readOnlyStoreMessage().has_value(); },
            errorAlert(m_services, "migration.read_only.title", QString(),
                       boundText(app.data(), &QuillmoorApp::readOnlyStoreMessage,
                                 &QuillmoorApp::setReadOnlyStoreMessage)),
            {},
            triggersOf(app.data(), &QuillmoorApp::readOnlyStoreMessageChanged)};
}

SheetSpec SheetPresenter::damagedSettingsSheet()
{
    // Guarded although the manager exists now, because the closures stay with the queue and may
    // run after it is gone.
    QPointer<SettingsManager> settings(&m_services.settings);
    return {MainSheet::damagedSettings,
            [settings] { return settings && settings->damagedSettingsMessage().has_value(); },
            errorAlert(m_services, "settings.damaged_record.title", QString(),
                       boundText(settings.data(), &SettingsManager::damagedSettingsMessage,
                                 &SettingsManager::setDamagedSettingsMessage)),
            {},
            triggersOf(settings.data(), &SettingsManager::damagedSettingsMessageChanged)};
}

// One turn from the alert to the end of the folder dialog.
SheetSpec SheetPresenter::sortedFolderPromptSheet()
{
    // Both steps share this slot and its closing action, which tells them apart by inFolderStep.
    // There are no triggers: askForFolder() stores the prompt and evaluates.
    return {MainSheet::sortedFolderPrompt,
            [this] { return m_folderPrompt.has_value(); },
            [this](QWidget *parent) -> QDialog * {
                // Relies on the condition above: the factory may run only while a prompt is
                // stored.
                const SortedFolderQuestion &question = m_folderPrompt->question;
                QPointer<SheetPresenter> self(this);
                // What the folder dialog is for is said here; the dialog is the stock one.
                return m_services.prompts.alertSheet(
                    parent,
                    Alert{PromptStyle::critical, question.title,
                          question.message + QStringLiteral("\n\n") + question.panelMessage, question.button,
                          QStringLiteral("sortedFolderAlert")},
                    [self](AlertAnswer answer) {
                        // The answer is only noted here; the next step waits for the closing
                        // action, which reads this flag, so the answer has to arrive before the
                        // closing is reported. An answer other than the button leaves the prompt
                        // unacknowledged.
                        if (self && self->m_folderPrompt)
                            self->m_folderPrompt->acknowledged = answer == AlertAnswer::button;
                    });
            },
            [this](bool byUser) { folderPromptStepClosed(byUser); },
            {}};
}

// Runs once for each step. Pressing the button gives byUser and acknowledged, so the folder dialog
// opens; when that closes, inFolderStep is set and the chosen folder becomes the answer.
// Cancelling the alert answers none at once, and cancelling the dialog answers none because
// nothing was chosen.
void SheetPresenter::folderPromptStepClosed(bool byUser)
{
    // The prompt may already be answered, as it is during destruction, and then there is nothing
    // left to continue.
    if (!m_folderPrompt)
        return;
    if (m_folderPrompt->inFolderStep) {
        // A folder counts only if the user closed the dialog; a dialog taken down some other way
        // answers none, even if a folder had been noted.
        answerFolderPrompt(byUser ? m_folderPrompt->chosen : std::nullopt);
        return;
    }
    // All three are needed to go on: a closing by the user, the alert's own button, and a window
    // to open the dialog over.
    if (!byUser || !m_folderPrompt->acknowledged || !m_window) {
        answerFolderPrompt(std::nullopt);
        return;
    }
    // The folder step, in the same turn.
    QPointer<SheetPresenter> self(this);
    // Opened over the top-level window that contains m_window, which may itself be a child widget.
    // The callback only stores the choice; the answer is given when the dialog's closing is
    // reported.
    QDialog *dialog = m_services.prompts.folderSheet(
        m_window->window(),
        FolderRequest{m_folderPrompt->question.panelTitle, QString(), true, QStringLiteral("sortedFolderDialog")},
        [self](std::optional<QUrl> folder) {
            if (self && self->m_folderPrompt)
                self->m_folderPrompt->chosen = folder;
        });
    // Without a dialog no further closing would come, and the coroutine in askForFolder() would
    // wait forever.
    if (!dialog) {
        answerFolderPrompt(std::nullopt);
        return;
    }
    // Set before the dialog is handed over, so that its closing is taken as the end of the second
    // step. Otherwise it would look like the alert closing again and open another folder dialog.
    m_folderPrompt->inFolderStep = true;
    m_sheets->continueWith(dialog);
}

SheetSpec SheetPresenter::queueReviewSheet()
{
    QPointer<MainWindowState> state(m_state);
    return {MainSheet::queueReview,
            [state] { return state && state->showingQueueReview(); },
            [this](QWidget *parent) -> QDialog * {
                return new QueueReviewWindow(m_services.queue, m_services.localization, m_services.prompts, parent);
            },
            [state](bool) {
                // Cleared however the sheet closed. If the flag stayed set, the condition would
                // still hold with no sheet on screen.
                if (state)
                    state->setShowingQueueReview(false);
            },
            triggersOf(state.data(), &MainWindowState::showingQueueReviewChanged)};
}

SheetSpec SheetPresenter::helpSheet()
{
    QPointer<MainWindowState> state(m_state);
    QPointer<QuillmoorApp> app(m_collaborators.app);
    return {MainSheet::help,
            [state, app] { return (state && state->showingHelp()) || (app && app->showingHelp()); },
            [this](QWidget *parent) -> QDialog * { return makeHelpSheet(m_services, parent); },
            [state, app](bool) {
                // Either flag can open this sheet, so both are cleared. If both were set and only
                // the window's went, the condition would still be true through the app's.
                if (state)
                    state->setShowingHelp(false);
                if (app)
                    app->setShowingHelp(false);
            },
            triggersOf(state.data(), &MainWindowState::showingHelpChanged)
                + triggersOf(app.data(), &QuillmoorApp::showingHelpChanged)};
}

SheetSpec SheetPresenter::loginSheet()
{
    QPointer<MainWindowState> state(m_state);
    return {MainSheet::login,
            [state] { return state && state->showingLogin(); },
            [this](QWidget *parent) -> QDialog * { return makeLoginSheet(m_services, parent); },
            [this, state](bool) {
                // The flag goes first, so the launch checks already find the sign-in sheet marked
                // as closed. The checks are read through this object at that moment, which picks
                // up a pointer set after the declaration.
                if (state)
                    state->setShowingLogin(false);
                // However it went away.
                if (m_collaborators.launchChecks)
                    m_collaborators.launchChecks->handleLoginSheetDisappear();
            },
            triggersOf(state.data(), &MainWindowState::showingLoginChanged)};
}

SheetSpec SheetPresenter::onboardingSheet()
{
    // Follows a single flag of the window; without a window state the condition is never true and
    // there is no trigger.
    QPointer<MainWindowState> state(m_state);
    return {MainSheet::onboarding,
            [state] { return state && state->showingOnboarding(); },
            [this](QWidget *parent) -> QDialog * { return makeOnboardingSheet(m_services, parent); },
            [state](bool) {
                if (state)
                    state->setShowingOnboarding(false);
            },
            triggersOf(state.data(), &MainWindowState::showingOnboardingChanged)};
}

SheetSpec SheetPresenter::reviewSheet()
{
    VideoQueueManager *queue = &m_services.queue;
    SettingsManager *settings = &m_services.settings;
    return {MainSheet::reviewSheet,
            [queue] { return ReviewSheetInputs::isPresented(queue->categorizationFlowState()); },
            [this, queue, settings](QWidget *parent) -> QDialog * {
                // The settings and the summary inputs are fetched as the sheet opens, so they show
                // the batch and settings of that moment and not those of start-up.
                Settings *current = settings->currentSettings();
                CategorizeVideosSummaryInputs inputs = ReviewSheetInputs::make(*queue, current);
                return makeReviewSheet(m_services, std::move(inputs), ReviewSheetInputs::hasContent(current), parent);
            },
            [queue](bool byUser) {
                // The condition is worked out from the queue's flow state, so there is no flag to
                // clear here. Only a closing by the user is passed on to the queue; any other
                // closing leaves its flow state alone and is just logged.
                if (byUser)
                    ReviewSheetInputs::onDismiss(*queue);
                globalLog().logMessage(QStringLiteral("[MainWindowView] Categorization sheet disappeared"),
                                       LogSeverity::debug);
            },
            triggersOf(queue, &VideoQueueManager::categorizationFlowStateChanged)};
}

SheetSpec SheetPresenter::upgradePromptSheet()
{
    QPointer<UpdateManager> updates(&m_services.updates);
    return {MainSheet::upgradePrompt,
            [updates] { return updates && updates->showUpgradeDialog(); },
            [updates](QWidget *parent) -> QDialog * {
                // Used without a check because the condition has just found the manager alive. The
                // two button callbacks run later, while the dialog is open, so they check again.
                return new UpgradePromptDialog(
                    updates->isRestartForced(),
                    [updates] {
                        if (updates)
                            updates->handleRestartNow();
                    },
                    [updates] {
                        if (updates)
                            updates->handleRestartLater();
                    },
                    parent);
            },
            [updates](bool byUser) {
                // Put away by the window, not by a choice: only the flag goes.
                if (byUser && updates)
                    updates->setShowUpgradeDialog(false);
            },
            triggersOf(updates.data(), &UpdateManager::showUpgradeDialogChanged)};
}

SheetSpec SheetPresenter::packageManagedNoticeSheet()
{
    QPointer<UpdateManager> updates(&m_services.updates);
    UserPrompts *prompts = &m_services.prompts;
    LocalizationManager *localization = &m_services.localization;
    return {MainSheet::packageManagedNotice,
            [updates] { return updates && updates->isPackageManagedNoticeDue(); },
            [updates, prompts, localization](QWidget *parent) -> QDialog * {
                // The placeholder is filled in when the notice opens: with version 1.4.0, a text
                // containing {version} shows 1.4.0 in its place.
                const QString message =
                    localization->localizedText(QStringLiteral("update.package_managed.message"),
                                                {{QStringLiteral("{version}"), updates->packageManagedVersion()}});
                return prompts->alertSheet(
                    parent,
                    Alert{PromptStyle::informational,
                          localization->localizedString(QStringLiteral("update.package_managed.title")), message,
                          localization->localizedString(QStringLiteral("common.ok")),
                          QStringLiteral("packageManagedNotice")},
                    {});
            },
            [updates](bool) {
                // Any closing counts as having shown the notice, whether by its button or not, so
                // the alert above needs no answer callback.
                if (updates)
                    updates->markPackageManagedNoticeShown();
            },
            triggersOf(updates.data(), &UpdateManager::packageManagedVersionChanged)};
}

SheetSpec SheetPresenter::noSubfoldersSheet()
{
    QPointer<VideoQueueManager> queue(&m_services.queue);
    SettingsManager *settings = &m_services.settings;
    LocalizationManager *localization = &m_services.localization;
    return {MainSheet::noSubfolders,
            [queue] { return queue && queue->showNoSubfoldersError(); },
            [queue, settings, localization](QWidget *parent) -> QDialog * {
                // The dialog's own callback and the closing action below both clear the flag.
                // Doing it twice does no harm, and the closing action covers the ways out that
                // bypass the callback.
                auto *dialog = new MarkdownErrorDialog(
                    localization->localizedString(QStringLiteral("error.no_subfolders.title")),
                    localization->localizedText(QStringLiteral("error.no_subfolders.message")),
                    settings->currentSettings(),
                    [queue] {
                        if (queue)
                            queue->setShowNoSubfoldersError(false);
                    },
                    *localization, parent);
                dialog->setObjectName(QStringLiteral("noSubfoldersDialog"));
                // This dialog is not made through UserPrompts, so its name and modality are set
                // here. Window modality blocks the window it belongs to, not the whole
                // application.
                dialog->setWindowModality(Qt::WindowModal);
                return dialog;
            },
            [queue](bool) {
                if (queue)
                    queue->setShowNoSubfoldersError(false);
            },
            triggersOf(queue.data(), &VideoQueueManager::showNoSubfoldersErrorChanged)};
}

SheetSpec SheetPresenter::notWritableSheet()
{
    QPointer<VideoQueueManager> queue(&m_services.queue);
    QPointer<SettingsManager> settings(&m_services.settings);
    LocalizationManager *localization = &m_services.localization;
    return {MainSheet::notWritable,
            [queue] { return queue && queue->showTargetFolderNotWritableError(); },
            [queue, settings, localization](QWidget *parent) -> QDialog * {
                return new TargetFolderNotWritableDialog(
                    *localization,
                    [queue] {
                        if (queue)
                            queue->setShowTargetFolderNotWritableError(false);
                    },
                    [queue, settings] {
                        // The flag is cleared before the folder choice starts, so this sheet's
                        // condition is already false if that choice asks for a prompt of its own.
                        // The callback cannot wait for the task, so it is started and left to run.
                        if (queue)
                            queue->setShowTargetFolderNotWritableError(false);
                        // The batch is not restarted: the user organizes again.
                        if (settings)
                            fireAndForget(settings->chooseSortedFolder(), QStringLiteral("sorted folder choice"));
                    },
                    parent);
            },
            [queue](bool) {
                if (queue)
                    queue->setShowTargetFolderNotWritableError(false);
            },
            triggersOf(queue.data(), &VideoQueueManager::showTargetFolderNotWritableErrorChanged)};
}

// While the queue review is in front it shows this alert itself.
SheetSpec SheetPresenter::startProcessingErrorSheet()
{
    QPointer<VideoQueueManager> queue(&m_services.queue);
    return {MainSheet::startProcessingError,
            [this, queue] {
                // The error stays set while the review is in front; only this condition ignores
                // it. With an error present, the result is false while queueReview is the current
                // slot and true under any other slot or none.
                return queue && queue->startProcessingError().has_value()
                    && m_sheets->currentSlot() != MainSheet::queueReview;
            },
            errorAlert(m_services, "error.cannot_start_processing.title",
                       QStringLiteral("startProcessingErrorAlert"),
                       boundText(queue.data(), &VideoQueueManager::startProcessingError,
                                 &VideoQueueManager::setStartProcessingError)),
            {},
            triggersOf(queue.data(), &VideoQueueManager::startProcessingErrorChanged)};
}

SheetSpec SheetPresenter::preparationErrorSheet()
{
    // Unlike the start error, this one makes no exception for the queue review: it has to wait its
    // turn behind that sheet.
    QPointer<VideoQueueManager> queue(&m_services.queue);
    return {MainSheet::preparationError,
            [queue] { return queue && queue->preparationError().has_value(); },
            errorAlert(m_services, "error.preparation_failed.title",
                       QStringLiteral("preparationErrorAlert"),
                       boundText(queue.data(), &VideoQueueManager::preparationError,
                                 &VideoQueueManager::setPreparationError)),
            {},
            triggersOf(queue.data(), &VideoQueueManager::preparationErrorChanged)};
}

SheetSpec SheetPresenter::intakeRefusedSheet()
{
    QPointer<IntakeNotice> notice(&m_services.intakeNotice);
    // Copied from m_sheets, so the queue must exist before this declaration is made.
    QPointer<SheetQueue> sheets(m_sheets);
    // A refusal while its alert is up extends the alert shown.
    SheetTrigger extendShownAlert = [notice, sheets](QObject *context, std::function<void()> reevaluate) {
        if (!notice)
            return;
        // A plain trigger would only evaluate again, and the condition would still be true,
        // leaving the old text on screen. This one updates the open alert first. The connection
        // ends with `context`.
        QObject::connect(notice.data(), &IntakeNotice::messageChanged, context, [notice, sheets, reevaluate] {
            const std::optional<QString> message = notice ? notice->message() : std::nullopt;
            // Only this slot's alert may be changed, since another sheet can be on screen when a
            // refusal arrives. A cleared message is left to the evaluation below, which finds the
            // condition false.
            if (sheets && sheets->currentSlot() == MainSheet::intakeRefused && message) {
                // Dialogs that are not message boxes have no informative text to replace and are
                // left as they are.
                if (auto *box = qobject_cast<QMessageBox *>(sheets->current()))
                    setPlainInformativeText(box, *message);
            }
            // Runs for every change, because the first refusal has to open the alert and a cleared
            // one has to end it.
            reevaluate();
        });
    };
    return {MainSheet::intakeRefused,
            [notice] { return notice && notice->message().has_value(); },
            errorAlert(m_services, "error.intake_refused.title", QStringLiteral("intakeRefusedAlert"),
                       boundText(notice.data(), &IntakeNotice::message, &IntakeNotice::setMessage)),
            {},
            {extendShownAlert}};
}

void SheetPresenter::evaluate()
{
    if (m_sheets)
        m_sheets->evaluate();
}

void SheetPresenter::requestInstallLocationAlert()
{
    // Set before evaluating, since no signal announces it. If another sheet is in front, the
    // request stays set until this alert has had its turn and closed.
    m_installAlertRequested = true;
    evaluate();
}

// Every end of a prompt comes through here, and only the first call has an effect: later ones find
// no prompt.
void SheetPresenter::answerFolderPrompt(std::optional<QUrl> folder)
{
    if (!m_folderPrompt)
        return;
    std::shared_ptr<QPromise<std::optional<QUrl>>> answer = m_folderPrompt->answer;
    // Cleared before the promise finishes, so that whoever receives the answer can ask again
    // without being turned away by askForFolder(). The local shared pointer keeps the promise
    // alive meanwhile.
    m_folderPrompt.reset();
    if (answer && !answer->future().isFinished()) {
        answer->addResult(folder);
        answer->finish();
    }
}

QCoro::Task<std::optional<QUrl>> SheetPresenter::askForFolder(SortedFolderQuestion question)
{
    // A second request is answered with none rather than queued, because there is room for one
    // promise only. Without a window or queue no sheet could ever answer.
    if (m_folderPrompt || !m_window || !m_sheets)
        co_return std::nullopt; // one prompt at a time
    auto answer = std::make_shared<QPromise<std::optional<QUrl>>>();
    answer->start();
    m_folderPrompt = FolderPrompt{std::move(question), answer, false, false, std::nullopt};
    // Taken before evaluating, since the prompt may be answered and cleared before evaluate()
    // returns. The future keeps the result either way.
    QFuture<std::optional<QUrl>> future = answer->future();
    evaluate();
    // From here on only locals are used. If the presenter is destroyed during the wait, its
    // destructor answers none and the coroutine can still end properly.
    const std::optional<QUrl> chosen = co_await future;
    co_return chosen;
}

AskForFolder SheetPresenter::folderAsker()
{
    // The returned function may be kept longer than the presenter, so it holds a guarded pointer
    // and checks it at each call.
    QPointer<SheetPresenter> self(this);
    return [self](SortedFolderQuestion question) -> QCoro::Task<std::optional<QUrl>> {
        if (!self)
            return noFolder();
        return self->askForFolder(std::move(question));
    };
}
