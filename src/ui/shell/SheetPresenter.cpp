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
#include "shell/MainWindowState.h"
#include "shell/QuillmoorApp.h"
#include "shell/ReviewSheetInputs.h"
#include "shell/UpdateManager.h"
#include "ui/controls/MarkdownErrorDialog.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/shell/QueueReviewWindow.h"
#include "ui/shell/ShellAlerts.h"
#include "ui/shell/ShellPlaceholders.h"
#include "ui/shell/TargetFolderNotWritableDialog.h"
#include "ui/shell/UpgradePromptDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace {

constexpr ModalQueue::Slot kAllSlots[] = {
    ModalQueue::Slot::installLocation, ModalQueue::Slot::migrationReset, ModalQueue::Slot::storeReadOnly, ModalQueue::Slot::damagedSettings,
    ModalQueue::Slot::sortedFolderPrompt, ModalQueue::Slot::queueReview,
    ModalQueue::Slot::help,           ModalQueue::Slot::login,              ModalQueue::Slot::onboarding,
    ModalQueue::Slot::reviewSheet,    ModalQueue::Slot::upgradePrompt,      ModalQueue::Slot::packageManagedNotice, ModalQueue::Slot::noSubfolders,
    ModalQueue::Slot::notWritable,    ModalQueue::Slot::startProcessingError, ModalQueue::Slot::preparationError,
    ModalQueue::Slot::intakeRefused,
};

// How long a prompt whose alert was answered waits for its folder step.
constexpr int kFolderStepWaitMs = 2000;

QString text(const char *key)
{
    return LocalizationManager::shared().localizedString(QString::fromLatin1(key));
}

} // namespace

SheetPresenter::SheetPresenter(QWidget *window, MainWindowState *state, SheetPresenterCollaborators collaborators,
                               QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_state(state)
    , m_collaborators(collaborators)
{
    if (!m_collaborators.queue)
        m_collaborators.queue = &VideoQueueManager::shared();
    if (!m_collaborators.settingsManager)
        m_collaborators.settingsManager = &SettingsManager::shared();
    if (!m_collaborators.authManager)
        m_collaborators.authManager = &QuillmoorAuthManager::shared();
    if (!m_collaborators.client)
        m_collaborators.client = &QuillmoorAPIClient::shared();
    if (!m_collaborators.updateManager)
        m_collaborators.updateManager = &UpdateManager::shared();
    if (!m_collaborators.intakeNotice)
        m_collaborators.intakeNotice = &IntakeNotice::shared();

    connect(&m_modal, &ModalQueue::presentRequested, this, &SheetPresenter::present);
    connect(&m_modal, &ModalQueue::dismissRequested, this, &SheetPresenter::dismiss);

    auto reevaluate = [this] { evaluate(); };
    connect(state, &MainWindowState::showingQueueReviewChanged, this, reevaluate);
    connect(state, &MainWindowState::showingHelpChanged, this, reevaluate);
    connect(state, &MainWindowState::showingLoginChanged, this, reevaluate);
    connect(state, &MainWindowState::showingOnboardingChanged, this, reevaluate);
    VideoQueueManager *queue = m_collaborators.queue;
    connect(queue, &VideoQueueManager::categorizationFlowStateChanged, this, reevaluate);
    connect(queue, &VideoQueueManager::showNoSubfoldersErrorChanged, this, reevaluate);
    connect(queue, &VideoQueueManager::showTargetFolderNotWritableErrorChanged, this, reevaluate);
    connect(queue, &VideoQueueManager::startProcessingErrorChanged, this, reevaluate);
    connect(queue, &VideoQueueManager::preparationErrorChanged, this, reevaluate);
    connect(m_collaborators.intakeNotice, &IntakeNotice::messageChanged, this, [this] {
        // A refusal while its alert is up extends the alert shown.
        const std::optional<QString> message = m_collaborators.intakeNotice->message();
        if (auto *box = qobject_cast<QMessageBox *>(m_current.data());
            box && m_currentSlot == Slot::intakeRefused && message)
            box->setInformativeText(*message);
        evaluate();
    });
    connect(m_collaborators.settingsManager, &SettingsManager::damagedSettingsMessageChanged, this, reevaluate);
    connect(m_collaborators.updateManager, &UpdateManager::showUpgradeDialogChanged, this, reevaluate);
    connect(m_collaborators.updateManager, &UpdateManager::packageManagedVersionChanged, this, reevaluate);
    if (QuillmoorApp *app = m_collaborators.app) {
        connect(app, &QuillmoorApp::readOnlyStoreMessageChanged, this, reevaluate);
        connect(app, &QuillmoorApp::showingHelpChanged, this, reevaluate);
        connect(app, &QuillmoorApp::showMigrationResetAlertChanged, this, reevaluate);
    }
}

SheetPresenter::~SheetPresenter()
{
    // A prompt still waiting gets its answer: nothing was chosen.
    if (m_prompt && m_prompt->answer && !m_prompt->answer->future().isFinished()) {
        m_prompt->answer->addResult(false);
        m_prompt->answer->finish();
    }
    if (m_folderAnswer && !m_folderAnswer->future().isFinished()) {
        m_folderAnswer->addResult(std::nullopt);
        m_folderAnswer->finish();
    }
    m_withdrawing = true;
    delete m_current;
}

bool SheetPresenter::condition(Slot slot) const
{
    const VideoQueueManager &queue = *m_collaborators.queue;
    const QuillmoorApp *app = m_collaborators.app;
    switch (slot) {
    case Slot::installLocation:
        return m_installAlertRequested;
    case Slot::migrationReset:
        return app && app->showMigrationResetAlert();
    case Slot::storeReadOnly:
        return app && app->readOnlyStoreMessage().has_value();
    case Slot::damagedSettings:
        return m_collaborators.settingsManager->damagedSettingsMessage().has_value();
    case Slot::sortedFolderPrompt:
        return m_prompt.has_value();
    case Slot::queueReview:
        return m_state && m_state->showingQueueReview();
    case Slot::help:
        return (m_state && m_state->showingHelp()) || (app && app->showingHelp());
    case Slot::login:
        return m_state && m_state->showingLogin();
    case Slot::onboarding:
        return m_state && m_state->showingOnboarding();
    case Slot::reviewSheet:
        return ReviewSheetInputs::isPresented(queue.categorizationFlowState());
    case Slot::upgradePrompt:
        return m_collaborators.updateManager->showUpgradeDialog();
    case Slot::packageManagedNotice:
        return m_collaborators.updateManager->isPackageManagedNoticeDue();
    case Slot::noSubfolders:
        return queue.showNoSubfoldersError();
    case Slot::notWritable:
        return queue.showTargetFolderNotWritableError();
    case Slot::startProcessingError:
        // While the queue review is in front it shows this alert itself.
        return queue.startProcessingError().has_value() && m_currentSlot != Slot::queueReview;
    case Slot::preparationError:
        return queue.preparationError().has_value();
    case Slot::intakeRefused:
        return m_collaborators.intakeNotice->message().has_value();
    }
    return false;
}

void SheetPresenter::evaluate()
{
    for (const Slot slot : kAllSlots) {
        if (slot == Slot::startProcessingError && m_currentSlot == Slot::queueReview)
            continue; // neither requested nor withdrawn while the queue review answers it
        const bool holds = condition(slot);
        if (holds && !m_modal.isShownOrWaiting(slot))
            m_modal.request(slot);
        else if (!holds && m_modal.isShownOrWaiting(slot))
            m_modal.withdraw(slot);
    }
}

void SheetPresenter::present(Slot slot)
{
    if (!condition(slot) || !m_window) {
        m_modal.finished(slot);
        return;
    }
    QWidget *modal = build(slot);
    if (!modal) {
        m_modal.finished(slot);
        return;
    }
    m_current = modal;
    m_currentSlot = slot;
    watch(modal, slot);
    if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && !dialog->isVisible())
        dialog->open();
    emit presented(slot, modal);
}

void SheetPresenter::watch(QWidget *modal, Slot slot)
{
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!dialog)
        return;
    connect(dialog, &QDialog::finished, this, [this, dialog, slot] {
        if (m_current != dialog)
            return;
        closed(slot);
    });
}

QWidget *SheetPresenter::build(Slot slot)
{
    QWidget *window = m_window;
    VideoQueueManager *queue = m_collaborators.queue;
    SettingsManager *settings = m_collaborators.settingsManager;
    switch (slot) {
    case Slot::installLocation:
        return makeInstallLocationAlert(window);
    case Slot::migrationReset:
        return openMigrationResetAlert(window, *m_collaborators.app);
    case Slot::storeReadOnly: {
        QPointer<QuillmoorApp> app(m_collaborators.app);
        OptionalTextBinding binding{[app]() -> std::optional<QString> {
                                        return app ? app->readOnlyStoreMessage() : std::nullopt;
                                    },
                                    [app](std::optional<QString> value) {
                                        if (app)
                                            app->setReadOnlyStoreMessage(value);
                                    }};
        return openErrorAlert(window, QStringLiteral("migration.read_only.title"), binding);
    }
    case Slot::damagedSettings: {
        QPointer<SettingsManager> manager(settings);
        OptionalTextBinding binding{[manager]() -> std::optional<QString> {
                                        return manager ? manager->damagedSettingsMessage() : std::nullopt;
                                    },
                                    [manager](std::optional<QString> value) {
                                        if (manager)
                                            manager->setDamagedSettingsMessage(value);
                                    }};
        return openErrorAlert(window, QStringLiteral("settings.damaged_record.title"), binding);
    }
    case Slot::sortedFolderPrompt: {
        auto *box = new QMessageBox(window);
        box->setObjectName(QStringLiteral("sortedFolderAlert"));
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Critical);
        box->setTextFormat(Qt::PlainText);
        box->setText(m_prompt->title);
        box->setWindowTitle(box->text());
        box->setInformativeText(m_prompt->message);
        QPushButton *choose = box->addButton(m_prompt->button, QMessageBox::AcceptRole);
        box->setDefaultButton(choose);
        return box;
    }
    case Slot::queueReview: {
        auto *review = new QueueReviewWindow(queue, nullptr, window);
        return review;
    }
    case Slot::help:
        return makeHelpSheet(window);
    case Slot::login:
        return makeLoginSheet(m_collaborators.client, m_collaborators.authManager, window);
    case Slot::onboarding:
        return makeOnboardingSheet(settings->currentSettings(), window);
    case Slot::reviewSheet: {
        Settings *current = settings->currentSettings();
        QPointer<VideoQueueManager> target(queue);
        CategorizeVideosSummaryInputs inputs = ReviewSheetInputs::make(*queue, current);
        inputs.authManager = m_collaborators.authManager;
        inputs.settingsManager = settings;
        return makeReviewSheet(std::move(inputs), ReviewSheetInputs::hasContent(current), window);
    }
    case Slot::upgradePrompt: {
        QPointer<UpdateManager> manager(m_collaborators.updateManager);
        return new UpgradePromptDialog(
            manager->isRestartForced(),
            [manager] {
                if (manager)
                    manager->handleRestartNow();
            },
            [manager] {
                if (manager)
                    manager->handleRestartLater();
            },
            window);
    }
    case Slot::packageManagedNotice: {
        auto *box = new QMessageBox(window);
        box->setObjectName(QStringLiteral("packageManagedNotice"));
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Information);
        box->setTextFormat(Qt::PlainText);
        box->setText(text("update.package_managed.title"));
        box->setWindowTitle(box->text());
        box->setInformativeText(LocalizationManager::shared().fillPlaceholders(
            text("update.package_managed.message"),
            {{QStringLiteral("{version}"), m_collaborators.updateManager->packageManagedVersion()}}));
        box->setDefaultButton(box->addButton(text("common.ok"), QMessageBox::AcceptRole));
        return box;
    }
    case Slot::noSubfolders: {
        const QString message = LocalizationManager::shared().fillPlaceholders(text("error.no_subfolders.message"));
        QPointer<VideoQueueManager> target(queue);
        auto *dialog = new MarkdownErrorDialog(text("error.no_subfolders.title"), message, settings->currentSettings(),
                                               [target] {
                                                   if (target)
                                                       target->setShowNoSubfoldersError(false);
                                               },
                                               window);
        dialog->setObjectName(QStringLiteral("noSubfoldersDialog"));
        dialog->setWindowModality(Qt::WindowModal);
        return dialog;
    }
    case Slot::notWritable: {
        QPointer<VideoQueueManager> target(queue);
        QPointer<SettingsManager> manager(settings);
        return new TargetFolderNotWritableDialog(
            [target] {
                if (target)
                    target->setShowTargetFolderNotWritableError(false);
            },
            [target, manager] {
                if (target)
                    target->setShowTargetFolderNotWritableError(false);
                // The batch is not restarted: the user organizes again.
                if (manager)
                    fireAndForget(manager->chooseSortedFolder(), QStringLiteral("sorted folder choice"));
            },
            window);
    }
    case Slot::startProcessingError:
    case Slot::preparationError: {
        QPointer<VideoQueueManager> target(queue);
        const bool start = slot == Slot::startProcessingError;
        OptionalTextBinding binding{
            [target, start]() -> std::optional<QString> {
                if (!target)
                    return std::nullopt;
                return start ? target->startProcessingError() : target->preparationError();
            },
            [target, start](std::optional<QString> value) {
                if (!target)
                    return;
                if (start)
                    target->setStartProcessingError(value);
                else
                    target->setPreparationError(value);
            }};
        QMessageBox *box = openErrorAlert(window,
                                          start ? QStringLiteral("error.cannot_start_processing.title")
                                                : QStringLiteral("error.preparation_failed.title"),
                                          binding);
        if (box)
            box->setObjectName(start ? QStringLiteral("startProcessingErrorAlert") : QStringLiteral("preparationErrorAlert"));
        return box;
    }
    case Slot::intakeRefused: {
        QPointer<IntakeNotice> notice(m_collaborators.intakeNotice);
        OptionalTextBinding binding{[notice]() -> std::optional<QString> {
                                        return notice ? notice->message() : std::nullopt;
                                    },
                                    [notice](std::optional<QString> value) {
                                        if (notice)
                                            notice->setMessage(value);
                                    }};
        QMessageBox *box = openErrorAlert(window, QStringLiteral("error.intake_refused.title"), binding);
        if (box)
            box->setObjectName(QStringLiteral("intakeRefusedAlert"));
        return box;
    }
    }
    return nullptr;
}

void SheetPresenter::dismiss(Slot slot)
{
    // While one closes, the flags it writes back ask again: once is enough.
    if (m_currentSlot != slot || !m_current || m_withdrawing)
        return;
    m_withdrawing = true;
    if (auto *dialog = qobject_cast<QDialog *>(m_current.data()))
        dialog->done(QDialog::Rejected);
    m_withdrawing = false;
}

void SheetPresenter::closed(Slot slot)
{
    const bool byUser = !m_withdrawing;
    // Off the books first: writing the flags back below re-evaluates, and a
    // second "finished" of the same dialog must find nothing to close.
    QWidget *modal = m_current;
    m_current = nullptr;
    m_currentSlot.reset();
    switch (slot) {
    case Slot::sortedFolderPrompt:
        if (auto *box = qobject_cast<QMessageBox *>(modal); box && m_prompt) {
            const bool chosen = box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
            std::shared_ptr<QPromise<bool>> answer = m_prompt->answer;
            if (chosen && byUser) {
                // The folder step follows in the same turn of the queue.
                m_prompt->wantsFolder = true;
                m_currentSlot = Slot::sortedFolderPrompt;
                modal->deleteLater();
                QTimer::singleShot(kFolderStepWaitMs, this, [this] {
                    if (m_prompt && m_prompt->wantsFolder && m_currentSlot == Slot::sortedFolderPrompt && !m_current) {
                        m_prompt.reset();
                        m_currentSlot.reset();
                        m_modal.finished(Slot::sortedFolderPrompt);
                        evaluate();
                    }
                });
                answer->addResult(true);
                answer->finish();
                return;
            }
            m_prompt.reset();
            answer->addResult(false);
            answer->finish();
        } else {
            m_prompt.reset();
        }
        break;
    case Slot::queueReview:
        if (m_state)
            m_state->setShowingQueueReview(false);
        break;
    case Slot::help:
        if (m_state)
            m_state->setShowingHelp(false);
        if (m_collaborators.app)
            m_collaborators.app->setShowingHelp(false);
        break;
    case Slot::login:
        if (m_state)
            m_state->setShowingLogin(false);
        // However it went away.
        if (m_collaborators.launchChecks)
            m_collaborators.launchChecks->handleLoginSheetDisappear();
        break;
    case Slot::onboarding:
        if (m_state)
            m_state->setShowingOnboarding(false);
        break;
    case Slot::reviewSheet:
        if (byUser)
            ReviewSheetInputs::onDismiss(*m_collaborators.queue);
        globalLog().logMessage(QStringLiteral("[MainWindowView] Categorization sheet disappeared"), LogSeverity::debug);
        break;
    case Slot::noSubfolders:
        m_collaborators.queue->setShowNoSubfoldersError(false);
        break;
    case Slot::notWritable:
        m_collaborators.queue->setShowTargetFolderNotWritableError(false);
        break;
    case Slot::installLocation:
        m_installAlertRequested = false;
        break;
    case Slot::upgradePrompt:
        // Put away by the window, not by a choice: only the flag goes.
        if (byUser)
            m_collaborators.updateManager->setShowUpgradeDialog(false);
        break;
    case Slot::packageManagedNotice:
        m_collaborators.updateManager->markPackageManagedNoticeShown();
        break;
    case Slot::migrationReset:
    case Slot::storeReadOnly:
    case Slot::damagedSettings:
    case Slot::startProcessingError:
    case Slot::preparationError:
    case Slot::intakeRefused:
        // Their alerts clear their own fields as they close.
        break;
    }
    if (modal)
        modal->deleteLater();
    m_modal.finished(slot);
    evaluate();
}

void SheetPresenter::requestInstallLocationAlert()
{
    m_installAlertRequested = true;
    evaluate();
}

QCoro::Task<bool> SheetPresenter::showCriticalAlert(QString title, QString message, QString button)
{
    if (m_prompt) {
        co_return false; // one prompt at a time
    }
    auto answer = std::make_shared<QPromise<bool>>();
    answer->start();
    m_prompt = Prompt{title, message, button, answer, false};
    QFuture<bool> future = answer->future();
    evaluate();
    const bool chosen = co_await future;
    co_return chosen;
}

QCoro::Task<std::optional<QUrl>> SheetPresenter::chooseFolder(QString title, QString message)
{
    QPointer<SheetPresenter> self(this);
    const bool inPrompt = m_prompt && m_prompt->wantsFolder && m_currentSlot == Slot::sortedFolderPrompt;
    if (!inPrompt || !m_window)
        co_return std::nullopt;
    m_prompt->wantsFolder = false;

    auto *dialog = new QFileDialog(m_window, title);
    dialog->setObjectName(QStringLiteral("sortedFolderDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    // The message line above the folder list.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        auto *line = new QLabel(message, dialog);
        line->setObjectName(QStringLiteral("messageLine"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        // Move every row one down, then put the message in the first.
        QList<std::tuple<QLayoutItem *, int, int, int, int>> cells;
        while (grid->count() > 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
            cells.append({grid->takeAt(0), row, column, rowSpan, columnSpan});
        }
        grid->addWidget(line, 0, 0, 1, -1);
        for (const auto &[item, row, column, rowSpan, columnSpan] : cells)
            grid->addItem(item, row + 1, column, rowSpan, columnSpan);
    }

    m_folderAnswer = std::make_shared<QPromise<std::optional<QUrl>>>();
    m_folderAnswer->start();
    std::shared_ptr<QPromise<std::optional<QUrl>>> answer = m_folderAnswer;
    connect(dialog, &QDialog::finished, this, [this, dialog, answer](int result) {
        std::optional<QUrl> chosen;
        const QList<QUrl> urls = dialog->selectedUrls();
        if (result == QDialog::Accepted && !urls.isEmpty())
            chosen = urls.first();
        if (!answer->future().isFinished()) {
            answer->addResult(chosen);
            answer->finish();
        }
        if (m_current == dialog) {
            m_prompt.reset();
            m_current = nullptr;
            m_currentSlot.reset();
            dialog->deleteLater();
            m_modal.finished(Slot::sortedFolderPrompt);
            evaluate();
        }
    });
    m_current = dialog;
    dialog->open();
    emit presented(Slot::sortedFolderPrompt, dialog);
    QFuture<std::optional<QUrl>> future = answer->future();
    const std::optional<QUrl> chosen = co_await future;
    co_return chosen;
}
