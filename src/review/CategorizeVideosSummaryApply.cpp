// The sheet's two endings (cancel, and the apply hand-off to the queue) and
// the testers' workbook export.

#include "review/CategorizeVideosSummary.h"

#include "categorization/WorkbookExport.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/UserPrompts.h"
#include "queue/VideoQueueManager.h"
#include "review/ReviewDescriptions.h"

#include <QSaveFile>
#include <qcoro/qcorotask.h>

#include <cerrno>

using namespace ReviewText;

namespace {

void logLine(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(message, severity);
}

// Writes the whole file or nothing: a failed write leaves an existing file as it was.
void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // The system's reason is clearer than the file device's when there is one.
    const auto fail = [&file](int systemError) {
        if (systemError != 0)
            throw PlatformError::fromErrno(systemError);
        throw PlatformError(QStringLiteral("QSaveFile"), int(file.error()), file.errorString());
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        fail(errno);
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        file.cancelWriting();
        fail(error);
    }
    errno = 0;
    if (!file.commit())
        fail(errno);
}

bool isAgentRequestFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AgentRequestError &) {
        return true;
    } catch (...) {}
    return false;
}

} // namespace

void CategorizeVideosSummary::handleCancel()
{
    if (effectiveMode() == SummaryViewMode::review)
        queueManager().resetCategorizationState();
    else
        queueManager().resetPreviewState();
    if (m_inputs.onDismiss)
        m_inputs.onDismiss();
}

void CategorizeVideosSummary::stopWaitingForAgent()
{
    const std::optional<CategorizationFlowState> state = queueManager().categorizationFlowState();
    if (!state || state->kind() != CategorizationFlowState::Case::categorizing)
        return;
    logLine(QStringLiteral("Stopped waiting for the agent; back to the preview"), LogSeverity::info);
    // The running hand-off's outcome is dropped when it comes.
    ++m_applyRun;
    queueManager().stopCategorizing();
    setApplyStage(ApplyStage::idle);
    setIsApplying(false);
}

void CategorizeVideosSummary::handleApply()
{
    // The primary button is disabled meanwhile; a second press that gets
    // through anyway must not route the first run's outcome twice.
    if (m_isApplying)
        return;
    if (!commitPendingEdit())
        return;
    setIsApplying(true);
    setApplyStage(ApplyStage::applying);
    // The hand-off runs once this action has returned, as a task of its own.
    QMetaObject::invokeMethod(
        this, [this] { fireAndForget(runApply(), QStringLiteral("CategorizeVideosSummary.handleApply")); },
        Qt::QueuedConnection);
}

QCoro::Task<void> CategorizeVideosSummary::runApply()
{
    QPointer<CategorizeVideosSummary> self(this);
    const quint64 run = ++m_applyRun;
    logLine(QStringLiteral("=== CategorizeVideosSummary Apply Button ==="));
    logLine(QStringLiteral("fileNameEdits count: ") + QString::number(m_fileNameEdits.size()));
    logLine(QStringLiteral("fileNameEdits: ") + editMapText(m_fileNameEdits));
    logLine(QStringLiteral("relativePathEdits count: ") + QString::number(m_relativePathEdits.size()));
    logLine(QStringLiteral("relativePathEdits: ") + editMapText(m_relativePathEdits));
    logLine(QStringLiteral("tagEdits count: ") + QString::number(m_tagEdits.size()));
    logLine(QStringLiteral("tagEdits: ") + editMapText(m_tagEdits));

    // The hand-over runs on values: the sheet's edits go with the call, the
    // outcome comes back with it. Held in this frame: the sheet (and its
    // inputs) may go away while the call runs.
    VideoQueueManager *queue = &queueManager();
    const bool review = effectiveMode() == SummaryViewMode::review;
    std::function<QCoro::Task<SubmitOutcome>(PreviewEdits)> submit = m_inputs.submitPreview;
    std::function<QCoro::Task<ApplyOutcome>(ReviewEdits)> apply = m_inputs.applyReview;
    if (!submit)
        submit = [queue](PreviewEdits edits) { return queue->submitPreview(std::move(edits)); };
    if (!apply)
        apply = [queue](ReviewEdits edits) { return queue->applyReview(std::move(edits)); };
    // The preview offers folders only.
    PreviewEdits previewEdits{m_relativePathEdits};
    ReviewEdits reviewEdits{m_fileNameEdits, m_relativePathEdits, m_tagEdits};
    if (!review)
        logLine(QStringLiteral("Stored preview relative path edits: ") + editMapText(m_relativePathEdits));
    logLine(QStringLiteral("Stored edits in queue manager, calling onApply()"));

    std::optional<SubmitOutcome> submitted;
    std::optional<ApplyOutcome> applied;
    std::exception_ptr failure;
    try {
        if (review) {
            QCoro::Task<ApplyOutcome> applying = apply(std::move(reviewEdits));
            applied = co_await applying;
        } else {
            QCoro::Task<SubmitOutcome> submitting = submit(std::move(previewEdits));
            submitted = co_await submitting;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (m_applyRun != run) {
        logLine(QStringLiteral("An apply the user stopped waiting for has ended; its outcome is dropped"));
        co_return;
    }

    if (failure) {
        const QString description = describeCurrentException(failure);
        logLine(QStringLiteral("Failed to apply categorization: ") + description, LogSeverity::error);
        setApplyStage(ApplyStage::idle);
        m_fatalApplyErrorTitleKey = isAgentRequestFailure(failure)
            ? QStringLiteral("categorize_videos_error.agent_request_failed_title")
            : QStringLiteral("copy_videos_error.fatal_title");
        setShowFatalApplyError(description);
        setIsApplying(false);
        co_return;
    }

    // Routed on the outcome alone.
    const bool inReview = submitted && submitted->kind == SubmitOutcome::Kind::review;
    const bool copied = (submitted && submitted->kind == SubmitOutcome::Kind::copied)
        || (applied && applied->kind == ApplyOutcome::Kind::copied);
    const QStringList errors = submitted ? submitted->errors : applied->errors;
    logLine(QStringLiteral("Apply completed. Flow state: ") + flowStateText(queueManager().categorizationFlowState())
            + QStringLiteral(", Error count: ") + QString::number(errors.size()));
    if (inReview) {
        logLine(QStringLiteral("Flow state is .review - AI categorization completed, keeping dialog open for review"));
        setApplyStage(ApplyStage::idle);
    } else if (!copied) {
        // Another run holds the queue, or the flow this run belonged to is gone.
        setApplyStage(ApplyStage::idle);
    } else if (!errors.isEmpty()) {
        const std::optional<CategorizationFlowState> state = queueManager().categorizationFlowState();
        if (state && state->kind() == CategorizationFlowState::Case::showingErrors) {
            logLine(QStringLiteral("Flow state is ") + flowStateText(state)
                    + QStringLiteral(" - handled by flow state UI"));
            setApplyStage(ApplyStage::idle);
        } else {
            logLine(QStringLiteral("Showing error overlay with ") + QString::number(errors.size())
                    + QStringLiteral(" errors"));
            logLine(QStringLiteral("Setting applyErrors to queueManager.applyCategorizationErrors"));
            setApplyErrors(errors);
            logLine(QStringLiteral("Setting applyStage to .showingErrors"));
            setApplyStage(ApplyStage::showingErrors);
            logLine(QStringLiteral("After setting applyStage, current value: ") + applyStageName(m_applyStage));
        }
    } else {
        logLine(QStringLiteral("No errors, setting applyStage to .idle and calling onDismiss()"));
        setApplyStage(ApplyStage::idle);
        // Dismissing may close (and delete) the sheet.
        const std::function<void()> onDismiss = m_inputs.onDismiss;
        if (onDismiss)
            onDismiss();
        if (!self)
            co_return;
    }
    setIsApplying(false);
}

void CategorizeVideosSummary::exportWorkbook()
{
    fireAndForget(runExport(), QStringLiteral("CategorizeVideosSummary.exportWorkbook"));
}

QCoro::Task<void> CategorizeVideosSummary::runExport()
{
    QPointer<CategorizeVideosSummary> self(this);
    UserPrompts *user = &prompts();
    SaveFileRequest request;
    request.title = QStringLiteral("Save Categorization Workbook");
    request.proposedFileName = QStringLiteral("Quillmoor.xlsx");
    request.fileExtension = QStringLiteral("xlsx");
    QCoro::Task<std::optional<QUrl>> choosing = user->chooseSaveFile(std::move(request));
    const std::optional<QUrl> chosen = co_await choosing;
    if (!self || !chosen || !chosen->isLocalFile())
        co_return;

    // From here on the export needs nothing of the sheet: it finishes, and
    // reports, also when the sheet closes meanwhile. The workbook holds the
    // proposals as they stand, without the table's edits.
    const QList<CategorizationOperation> operations = m_operations;
    const QString path = chosen->toLocalFile();
    try {
        // Frames are decoded for the thumbnails: off the GUI thread.
        auto build = [operations] { return exportCategorizationOperationsToXLSX(operations); };
        QCoro::Task<QByteArray> building = runInBackground(std::move(build));
        const QByteArray bytes = co_await building;
        writeFileAtomically(path, bytes);
    } catch (...) {
        const QString description = describeCurrentException(std::current_exception());
        // Shown, not waited for.
        fireAndForget(
            user->alert(Alert{PromptStyle::warning, QStringLiteral("Export Failed"),
                              QStringLiteral("Could not save the workbook: ") + description, QString(), QString()}),
            QStringLiteral("CategorizeVideosSummary.exportAlert"));
        co_return;
    }
    fireAndForget(user->alert(Alert{PromptStyle::informational, QStringLiteral("Workbook Saved"),
                                    QStringLiteral("The categorization workbook has been saved successfully."),
                                    QString(), QString()}),
                  QStringLiteral("CategorizeVideosSummary.exportAlert"));
}
