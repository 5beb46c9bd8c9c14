// Leaving the preview (submission to the agent or a direct copy) and applying
// the reviewed categorization with the user's edits.

#include "queue/VideoQueueManager.h"

#include "categorization/CategorizationApply.h"
#include "categorization/CategorizationFinalize.h"
#include "categorization/CategorizationPreparation.h"
#include "categorization/FileManagerError.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Errors.h"
#include "foundation/Localization.h"
#include "foundation/LogActor.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "queue/BatchFolderTree.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <utility>

namespace {

// Takes clips from the preview to their folders by one of two routes. submitPreview turns folder
// edits into selections keyed by operation id; if no clip with voice notes is left unplaced the
// clips are copied at once, otherwise the agent is asked and its finalized answer goes to review.
// applyReview later finalizes the kept answer again, lays the review edits over it and copies.
// Each run first moves m_work out of rest, keeps its ticket and gives it back through a scope
// guard, on return and on throw alike. After an await, a QPointer check comes before the manager
// is touched.
const QString kQueueTag = QStringLiteral("[VideoQueueManager] ");
const QString kPreviewTrail = QStringLiteral("[PREVIEW-DEBUG] ");

void logLine(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(message, severity);
}

// Runs `action` when the scope is left, however it is left.
template<typename Action>
class ScopeExit
{
public:
    // The guard owns its own copy of the action, but whatever the action captured by reference
    // must be declared before the guard, because locals are destroyed in reverse order.
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;
    ~ScopeExit() { m_action(); }

private:
    Action m_action;
};

QString uuidText(const QUuid &id)
{
    // QUuid prints lower case digits, so the text is raised to upper case; every id in this log
    // goes through here and can be searched in one spelling.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString joinedPath(const QStringList &components)
{
    return components.join(QLatin1Char('/'));
}

// A text in quotes, escaped as in list notation.
QString quotedText(const QString &text)
{
    // The text is wrapped as a list of one and the first and last characters, the brackets, are
    // cut off again: ["a"] has five characters, and mid(1, 3) leaves "a" with its quotes.
    const QString list = listNotation({text});
    return list.mid(1, list.size() - 2);
}

QString valueText(const QString &value)
{
    return quotedText(value);
}

QString valueText(const QStringList &value)
{
    return listNotation(value);
}

// An edit map as "[ID: value, ...]", "[:]" when empty.
template<typename Value>
QString mapText(const QHash<QUuid, Value> &map)
{
    if (map.isEmpty())
        return QStringLiteral("[:]");
    QStringList entries;
    // QHash has no fixed order, so the same edits may be logged in a different order from one run
    // to the next. The valueText overload is picked by the map's value type.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append(uuidText(it.key()) + QStringLiteral(": ") + valueText(it.value()));
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString operationLine(int index, const CategorizationOperation &op, bool withFolder)
{
    QString line = QStringLiteral("  [") + QString::number(index) + QStringLiteral("] id=") + uuidText(op.id)
        + QStringLiteral(", fileName=") + op.fileName;
    if (withFolder)
        line += QStringLiteral(", relativePath=") + joinedPath(op.relativePath);
    return line + QStringLiteral(", sourceURL=") + op.sourceURL.fileName();
}

PlatformError previewSettingsError()
{
    return PlatformError(QStringLiteral("VideoQueueManager"), 1, QStringLiteral("Settings not available"));
}

PlatformError applyPrerequisiteError(int code, const char *key)
{
    // The code tells the missing prerequisite apart (1 settings, 2 sorted folder, 3 operations)
    // and does not depend on the language, while the text is looked up by key.
    return PlatformError(QStringLiteral("Quillmoor"), code, localizedString(QString::fromLatin1(key)));
}

QList<QUuid> idsOf(const QList<CategorizationOperation> &operations)
{
    // The order of the operations is kept, which matters to submitPreview: it compares two of
    // these lists to see whether the preview is still the same one.
    QList<QUuid> ids;
    ids.reserve(operations.size());
    for (const CategorizationOperation &op : operations)
        ids.append(op.id);
    return ids;
}

// The reviewed apply's opening lines: what it starts from.
void logReviewApplyStart(const QList<CategorizationOperation> &originals, const ReviewEdits &edits,
                         const Settings &settings)
{
    logLine(QStringLiteral("=== applyPendingCategorization START ==="));
    logLine(QStringLiteral("Original operations count: ") + QString::number(originals.size()));
    logLine(QStringLiteral("Pending fileName edits count: ") + QString::number(edits.fileNames.size()));
    logLine(QStringLiteral("Pending fileName edits: ") + mapText(edits.fileNames));
    logLine(QStringLiteral("Pending relativePath edits count: ") + QString::number(edits.relativePaths.size()));
    logLine(QStringLiteral("Pending relativePath edits: ") + mapText(edits.relativePaths));
    logLine(QStringLiteral("Pending tag edits count: ") + QString::number(edits.tags.size()));
    logLine(QStringLiteral("Pending tag edits: ") + mapText(edits.tags));
    logLine(QStringLiteral("Settings: renameSortedFiles=")
            + (settings.renameSortedFiles() ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(", filenameTemplate=") + rawValue(settings.filenameTemplate()));
}

// Each review edit in place of the finalized value it names, by operation id.
QList<CategorizationOperation> withReviewEdits(const QList<CategorizationOperation> &finalized,
                                               const ReviewEdits &edits)
{
    // Lays the edits over the finalized operations without changing their number or order. Being
    // in a map is what counts, so an empty text or list also replaces the finalized value, and an
    // edit whose id matches no operation has no effect.
    QList<CategorizationOperation> edited;
    edited.reserve(finalized.size());
    for (const CategorizationOperation &op : finalized) {
        // Changes go into the copy, so the log lines below can still read the old value from op.
        CategorizationOperation out = op;
        const QString id = uuidText(op.id);
        if (const auto name = edits.fileNames.constFind(op.id); name != edits.fileNames.cend()) {
            logLine(QStringLiteral("Applying fileName edit to operation id=") + id + QStringLiteral(": '") + op.fileName
                    + QStringLiteral("' → '") + *name + QLatin1Char('\''));
            out.fileName = *name;
        }
        if (const auto folder = edits.relativePaths.constFind(op.id); folder != edits.relativePaths.cend()) {
            logLine(QStringLiteral("Applying relativePath edit to operation id=") + id + QStringLiteral(": '")
                    + joinedPath(op.relativePath) + QStringLiteral("' → '") + joinedPath(*folder) + QLatin1Char('\''));
            out.relativePath = *folder;
        }
        if (const auto tags = edits.tags.constFind(op.id); tags != edits.tags.cend()) {
            logLine(QStringLiteral("Applying tag edit to operation id=") + id + QStringLiteral(": '")
                    + op.tags.join(QStringLiteral(", ")) + QStringLiteral("' → '") + tags->join(QStringLiteral(", "))
                    + QLatin1Char('\''));
            out.tags = *tags;
        }
        edited.append(std::move(out));
    }
    logLine(QStringLiteral("After applying edits, first 3 operations:"));
    // A shorter list is logged whole: two operations give two lines and an empty list gives none.
    for (int i = 0; i < qMin(3, int(edited.size())); ++i)
        logLine(operationLine(i, edited[i], true));
    return edited;
}

} // namespace

// Progress of a copy run: index, count and the flow state; the reviewed apply
// also keeps the source and target paths. The apply routine calls it on the
// GUI thread; a manager that is gone hears nothing.
QCoro::Task<void> VideoQueueManager::reportApplyProgress(QPointer<VideoQueueManager> manager, bool withPaths, int index,
                                                         int count, QString source, QString target)
{
    // The coroutine takes its arguments by value, so they live in its own frame and do not depend
    // on the caller's variables. It is reached through the QPointer rather than through this,
    // which lets a late report end here quietly.
    if (!manager)
        co_return;
    manager->setApplyProgressCurrentIndex(index);
    manager->setApplyProgressTotalCount(count);
    // The setters have to come before the flow state below, which moves source and target away and
    // would leave the setters with unspecified text.
    if (withPaths) {
        manager->setApplyProgressSourcePath(source);
        manager->setApplyProgressTargetPath(target);
    }
    manager->setCategorizationFlowState(
        CategorizationFlowState::applying(ApplyProgress{index, count, std::move(source), std::move(target)}));
}

// --- Preview ----------------------------------------------------------------

QHash<QUuid, QStringList> VideoQueueManager::buildManualSelectionsFromPreview(const PreviewEdits &edits) const
{
    // With no preview the result is empty, the same as for a preview in which nothing has a
    // folder; callers that need the difference check m_pendingPreviewOperations themselves.
    if (!m_pendingPreviewOperations) {
        logLine(kPreviewTrail + QStringLiteral("buildManualSelectionsFromPreview: No preview operations!"));
        return {};
    }
    const QList<CategorizationOperation> &operations = *m_pendingPreviewOperations;
    const QHash<QUuid, QStringList> &folderEdits = edits.relativePaths;

    logLine(kPreviewTrail + QStringLiteral("buildManualSelectionsFromPreview called"));
    logLine(kPreviewTrail + QStringLiteral("  pendingPreviewOperations count: ") + QString::number(operations.size()));
    logLine(kPreviewTrail + QStringLiteral("  previewRelativePathEdits count: ") + QString::number(folderEdits.size()));
    for (int i = 0; i < int(operations.size()); ++i) {
        const CategorizationOperation &op = operations[i];
        const auto edit = folderEdits.constFind(op.id);
        const bool hasEdit = edit != folderEdits.cend();
        // Eight characters of the id are enough to tell clips apart in the trail; the full id
        // appears in the review's log lines.
        logLine(kPreviewTrail + QStringLiteral("  [") + QString::number(i) + QStringLiteral("] id=")
                + uuidText(op.id).left(8) + QStringLiteral("... file=") + op.sourceURL.fileName()
                + QStringLiteral(" relativePath=") + joinedPath(op.relativePath) + QStringLiteral(" hasEdit=")
                + (hasEdit ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" edit=")
                + (hasEdit ? joinedPath(*edit) : QStringLiteral("(none)")));
    }

    // Keyed by the preview operation's id, which preparation keeps. An edit
    // counts even when it is empty: the user took the folder away again.
    QHash<QUuid, QStringList> selections;
    for (const CategorizationOperation &op : operations) {
        const auto edit = folderEdits.constFind(op.id);
        const QStringList path = edit != folderEdits.cend() ? *edit : op.relativePath;
        // An empty path is not a selection. With a preview folder of A/B, no edit selects A/B, an
        // edit to C selects C, and an edit to an empty list leaves the clip out, so that
        // needsAICategorization may hand it to the agent if it has voice notes.
        if (!path.isEmpty())
            selections.insert(op.id, path);
    }

    logLine(kPreviewTrail + QStringLiteral("buildManualSelectionsFromPreview result: ")
            + QString::number(selections.size()) + QStringLiteral(" manual selections"));
    // Walks the operations instead of the hash so that the lines follow the preview's order and
    // show each clip's index.
    for (int i = 0; i < int(operations.size()); ++i) {
        if (const auto chosen = selections.constFind(operations[i].id); chosen != selections.cend())
            logLine(kPreviewTrail + QStringLiteral("  index ") + QString::number(i) + QStringLiteral(" -> ")
                    + joinedPath(*chosen));
    }
    return selections;
}

bool VideoQueueManager::needsAICategorization(const QHash<QUuid, QStringList> &manualSelections) const
{
    if (!m_pendingPreviewOperations)
        return false;
    // One clip is enough to require the agent: it must have no selection and at least one voice
    // note. With three clips, one placed by hand, one without voice notes and one unplaced with a
    // note, the third decides. If the third is placed as well, all three are copied directly and
    // the silent one goes through the no-voice-note policy.
    for (const CategorizationOperation &op : *m_pendingPreviewOperations) {
        if (!manualSelections.contains(op.id) && !op.voicenotes.isEmpty())
            return true;
    }
    return false;
}

// The description is made from m_cause, since the parameter has already been moved from. Members
// are initialized in the order of their declaration, so m_cause must stay declared before
// m_description.
AgentRequestError::AgentRequestError(std::exception_ptr cause)
    : m_cause(std::move(cause))
    , m_description(describeCurrentException(m_cause))
{}

// Stops the agent's run as far as the work state goes and leaves the flow state to the caller.
// When the move is refused nothing happens and nothing is logged; the reason is used for the log
// alone.
void VideoQueueManager::cancelSubmission(const char *reason)
{
    // The cancelled run may take a while to notice; it no longer owns its ticket.
    if (m_work.move(QueueWork::Move::stopAgent))
        logLine(kQueueTag + QStringLiteral("Cancelling the running categorization: ") + QString::fromLatin1(reason),
                LogSeverity::info);
}

void VideoQueueManager::endWorkForReset(const char *reason)
{
    // Read before the move, because afterwards the state no longer tells what was running and the
    // log could not name the right kind of work.
    const QueueWork::Kind was = m_work.kind();
    if (!m_work.move(QueueWork::Move::reset))
        return;
    if (was == QueueWork::Kind::askingAgent)
        logLine(kQueueTag + QStringLiteral("Cancelling the running categorization: ") + QString::fromLatin1(reason),
                LogSeverity::info);
    else
        logLine(kQueueTag + QStringLiteral("The running batch stops at its next step: ") + QString::fromLatin1(reason));
}

void VideoQueueManager::stopCategorizing()
{
    // Both the work state and the visible step must agree that the agent is being awaited, so a
    // call that comes too late cannot throw a review or a running copy back to the preview.
    if (!m_work.is<QueueWork::AskingAgent>() || !m_categorizationFlowState
        || m_categorizationFlowState->kind() != CategorizationFlowState::Case::categorizing)
        return;
    cancelSubmission("the user stopped waiting for the agent");
    // The preview can simply be shown again: submitPreview keeps its operations and folder
    // selections until the answer has been accepted, so there is nothing to restore.
    setCategorizationFlowState(CategorizationFlowState::preview());
}

void VideoQueueManager::clearPreviewState()
{
    // No value means that there is no preview at all, which the submit and apply paths test for;
    // an empty list would still count as a preview. The selections go with it because they name
    // clips by their place in that list.
    setPendingPreviewOperations(std::nullopt);
    setPreviewFolderSelections({});
}

// Checks that a submission can start, then either copies directly or asks the agent and prepares
// the review. Ignored means that the call was turned away before any work began, and dropped that
// the run lost its manager, its flow or its preview on the way. Missing settings throw a
// PlatformError and a failed request throws AgentRequestError, so a caller can tell the two apart.
QCoro::Task<SubmitOutcome> VideoQueueManager::submitPreview(PreviewEdits edits)
{
    const SubmitOutcome ignored{SubmitOutcome::Kind::ignored, {}};
    const SubmitOutcome dropped{SubmitOutcome::Kind::dropped, {}};
    // One submission at a time: a second click must neither ask the backend
    // twice nor copy every clip twice.
    if (isSubmittingPreview()) {
        logLine(kQueueTag + QStringLiteral("submitPreview(): Already submitting, ignoring duplicate call"),
                LogSeverity::error);
        co_return ignored;
    }
    if (!m_work.is<QueueWork::Resting>()) {
        logLine(kQueueTag + QStringLiteral("submitPreview(): The queue is ") + m_work.description()
                    + QStringLiteral(", ignoring the call"),
                LogSeverity::error);
        co_return ignored;
    }
    if (!m_pendingPreviewOperations) {
        logLine(kQueueTag + QStringLiteral("No preview operations to submit"), LogSeverity::error);
        co_return ignored;
    }
    Settings *settings = currentSettings();
    // Tested before the work state is moved, so this throw leaves the queue at rest with the
    // preview untouched and the user can submit again.
    if (!settings || !settings->sortedFolder()) {
        logLine(kQueueTag + QStringLiteral("Settings or sortedFolder not available"), LogSeverity::error);
        throw previewSettingsError();
    }

    QPointer<VideoQueueManager> self(this);
    // The bookmark and the preview are copied here because both the settings and the member may
    // change while the coroutine is suspended.
    const QByteArray bookmark = *settings->sortedFolder();
    // The preview's operations carry everything preparation needs (URL,
    // date, voice notes, transcript and what the preview measured).
    const QList<CategorizationOperation> preview = *m_pendingPreviewOperations;
    const QHash<QUuid, QStringList> selections = buildManualSelectionsFromPreview(edits);
    logLine(kQueueTag + QStringLiteral("Submitting preview with ") + QString::number(selections.size())
            + QStringLiteral(" manual selections out of ") + QString::number(preview.size())
            + QStringLiteral(" videos"));

    if (!needsAICategorization(selections)) {
        logLine(kQueueTag + QStringLiteral("No AI needed - applying preview directly"));
        m_work.move(QueueWork::Move::copyPreview);
        // The ticket is read right after the move so that it names this run. Finishing with it
        // keeps a late guard from ending work that another run has started since.
        const quint64 ticket = m_work.ticket();
        const auto release = [self, ticket] {
            if (self)
                self->m_work.move(QueueWork::Move::finish, ticket);
        };
        ScopeExit<decltype(release)> guard(release);
        // runApplyPreviewDirectly takes no work state itself, so the move must come first and the
        // guard must outlast the await. Whatever it throws passes through here, and the guard
        // still finishes the work.
        QCoro::Task<SubmitOutcome> applying = runApplyPreviewDirectly(selections);
        const SubmitOutcome outcome = co_await applying;
        co_return outcome;
    }

    logLine(kQueueTag + QStringLiteral("AI categorization needed - calling API"));
    m_work.move(QueueWork::Move::askAgent);
    const quint64 submission = m_work.ticket();
    // AskingAgent can be read from the state once the move has put it there. The token is copied
    // out because a cancellation replaces that state while this coroutine still needs to ask its
    // token.
    const CancellationToken cancellation = std::get<QueueWork::AskingAgent>(m_work.state()).cancellation;
    // A submission that outlived its flow (cancelled by a dismissal) leaves
    // the state to the one that runs now.
    const auto release = [self, submission] {
        if (self)
            self->m_work.move(QueueWork::Move::finish, submission);
    };
    ScopeExit<decltype(release)> guard(release);
    setCategorizationFlowState(CategorizationFlowState::categorizing());

    CategorizationPreparationSettings preparation;
    preparation.categorizeVoiceNotesAPIPolicy = settings->categorizeVoiceNotesAPIPolicy();
    preparation.categorizeVoiceNotesStaticResponse = settings->categorizeVoiceNotesStaticResponse();
    preparation.unsortedSubfolder = settings->unsortedSubfolder();
    // Remembered for the comparison after the await, when m_pendingPreviewOperations may be gone
    // or belong to another preview.
    const QList<QUuid> previewIds = idsOf(preview);
    // Becomes null if the settings object is destroyed during the wait, which a plain pointer
    // would not show.
    QPointer<Settings> submittedSettings(settings);

    QCoro::Task<QList<CategorizationOperation>> preparing = prepareCategorizationOperations(
        bookmark, preview, selections, settings->tags(), preparation, categorizationSource(),
        categorizationDebugSource(), &fileManager(), m_batchFolderTree.get(), cancellation);
    QList<CategorizationOperation> operations;
    // The exception is kept instead of being handled in the catch block, because two questions
    // come first: whether the manager still exists and whether the run was cancelled. A cancelled
    // run may well end with an exception, and that one must not reach the user as a failed
    // request.
    std::exception_ptr failure;
    try {
        operations = co_await preparing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return dropped;
    // Whatever a cancelled submission ends with belongs to a flow that is
    // gone: it reaches neither the sheet nor the next flow.
    if (cancellation.isCancelled()) {
        logLine(kQueueTag + QStringLiteral("Categorization was cancelled; its outcome is dropped"));
        co_return dropped;
    }
    if (failure) {
        // Nothing waits for the agent any more: the preview, with its
        // choices, is the user's again.
        if (m_work.owns(submission) && m_categorizationFlowState
            && m_categorizationFlowState->kind() == CategorizationFlowState::Case::categorizing) {
            logLine(kQueueTag + QStringLiteral("The request to the agent failed; back to the preview"),
                    LogSeverity::error);
            setCategorizationFlowState(CategorizationFlowState::preview());
        }
        throw AgentRequestError(failure);
    }

    // The answer belongs to the preview it was asked for; when that preview
    // was dismissed meanwhile, the flow it would reopen is gone.
    if (!m_pendingPreviewOperations || idsOf(*m_pendingPreviewOperations) != previewIds) {
        logLine(kQueueTag + QStringLiteral("Preview was dismissed while it was categorized; the answer is dropped"),
                LogSeverity::warn);
        co_return dropped;
    }
    // The names and fallback folders follow the settings as they are now,
    // after the backend has answered.
    Settings *current = submittedSettings ? submittedSettings.data() : currentSettings();
    if (!current) {
        logLine(kQueueTag + QStringLiteral("Settings or sortedFolder not available"), LogSeverity::error);
        throw previewSettingsError();
    }

    // Preparation kept the preview's ids: the clips placed by hand are the
    // ones chosen above.
    setOriginalCategorizationOperations(operations);
    for (auto it = selections.cbegin(); it != selections.cend(); ++it)
        m_handPlacedIds.insert(it.key());
    const QList<CategorizationOperation> finalized =
        finalizeCategorizationOperations(operations, current->noVoicenotePolicy(), current->unsortedSubfolder(),
                                         current->renameSortedFiles(), current->filenameTemplate(), m_handPlacedIds);

    setPendingCategorizationOperations(finalized);
    clearPreviewState();
    setQueueState(VideoQueueState::completed());
    setProcessingProgress(1.0);
    postVideoQueueChanged();
    setCurrentProcessingVideo(std::nullopt);
    // Set after the pending operations, so that whoever reacts to the review step finds the list
    // it is to show.
    setCategorizationFlowState(CategorizationFlowState::review());
    logLine(kQueueTag + QStringLiteral("Preview submitted, ready for review with ")
            + QString::number(m_pendingCategorizationOperations ? m_pendingCategorizationOperations->size() : 0)
            + QStringLiteral(" operations"));
    co_return SubmitOutcome{SubmitOutcome::Kind::review, {}};
}

// Starts the direct copy from selections keyed by index, without asking whether the agent is
// needed. The outcome is not returned: callers learn of failed clips through the stored errors and
// the flow state, and of a failed run through the exception.
QCoro::Task<void> VideoQueueManager::applyPreviewDirectly(ManualSelections manualSelections)
{
    if (isSubmittingPreview()) {
        logLine(kQueueTag + QStringLiteral("applyPreviewDirectly(): Already submitting, ignoring duplicate call"),
                LogSeverity::error);
        co_return;
    }
    if (!m_work.move(QueueWork::Move::copyPreview)) {
        logLine(kQueueTag + QStringLiteral("applyPreviewDirectly(): The queue is ") + m_work.description()
                    + QStringLiteral(", ignoring the call"),
                LogSeverity::error);
        co_return;
    }
    QPointer<VideoQueueManager> self(this);
    const quint64 ticket = m_work.ticket();
    const auto release = [self, ticket] {
        if (self)
            self->m_work.move(QueueWork::Move::finish, ticket);
    };
    ScopeExit<decltype(release)> guard(release);

    // The selections name clips by their place in the preview.
    QHash<QUuid, QStringList> byId;
    // Indexes are turned into ids while the preview still exists, since the run below clears it.
    // Without a preview the map stays empty and the run itself reports the call as ignored.
    if (m_pendingPreviewOperations) {
        const QList<CategorizationOperation> &preview = *m_pendingPreviewOperations;
        for (auto it = manualSelections.cbegin(); it != manualSelections.cend(); ++it) {
            // An index outside the list is skipped: with three clips, 0 to 2 are taken while -1
            // and 3 are passed over.
            if (it.key() >= 0 && it.key() < preview.size())
                byId.insert(preview[it.key()].id, it.value());
        }
    }
    QCoro::Task<SubmitOutcome> applying = runApplyPreviewDirectly(std::move(byId));
    co_await applying;
}

// Copies the preview without an agent's answer. The caller must already hold the work state and
// finish it afterwards. Failures of single clips come back as messages in the outcome, whereas a
// failure of the whole routine gives the preview back and is thrown on.
QCoro::Task<SubmitOutcome> VideoQueueManager::runApplyPreviewDirectly(QHash<QUuid, QStringList> manualSelections)
{
    if (!m_pendingPreviewOperations) {
        logLine(kQueueTag + QStringLiteral("No preview operations to apply directly"), LogSeverity::error);
        co_return SubmitOutcome{SubmitOutcome::Kind::ignored, {}};
    }
    Settings *settings = currentSettings();
    if (!settings || !settings->sortedFolder()) {
        logLine(kQueueTag + QStringLiteral("Settings or sortedFolder not available"), LogSeverity::error);
        throw previewSettingsError();
    }
    const QByteArray bookmark = *settings->sortedFolder();
    // A copy, because the member is cleared before the copying starts and the catch block needs
    // the list to restore the preview.
    const QList<CategorizationOperation> preview = *m_pendingPreviewOperations;
    logLine(kQueueTag + QStringLiteral("Applying preview directly (no AI needed) for ")
            + QString::number(preview.size()) + QStringLiteral(" videos"));

    QList<CategorizationOperation> operations;
    operations.reserve(preview.size());
    QSet<QUuid> handPlaced;
    for (const CategorizationOperation &previewed : preview) {
        CategorizationOperation op = previewed;
        const auto chosen = manualSelections.constFind(op.id);
        if (chosen != manualSelections.cend())
            handPlaced.insert(op.id);
        // A clip without a selection goes to the fallback folder; in a run started by
        // submitPreview such a clip has no voice notes, since one with notes would have gone to
        // the agent.
        op.relativePath =
            chosen != manualSelections.cend() ? *chosen : splitRelativePath(settings->unsortedSubfolder());
        // No agent's answer stands behind this copy, so the clip leaves without tags and with a
        // confidence of 1.0, whatever the preview operation held.
        op.tags.clear();
        op.folderConfidence = 1.0f;
        operations.append(std::move(op));
    }
    // The folders chosen by hand stay chosen, also for clips without voice
    // notes, which finalizing would otherwise send to the fallback folder.
    const QList<CategorizationOperation> finalized =
        finalizeCategorizationOperations(operations, settings->noVoicenotePolicy(), settings->unsortedSubfolder(),
                                         settings->renameSortedFiles(), settings->filenameTemplate(), handPlaced);

    // Kept to be given back when the apply routine fails before copying.
    const ManualSelections folderSelections = m_previewFolderSelections;
    // Cleared before the first suspension. The catch block relies on it: a preview found there
    // must have been set during the copy and is not overwritten.
    clearPreviewState();
    setCategorizationFlowState(CategorizationFlowState::applying(ApplyProgress{0, finalized.size(), {}, {}}));

    QPointer<VideoQueueManager> self(this);
    // Captures the guarded pointer and not this, so a report after the manager's end finds null.
    // The false leaves the separate path fields alone; the paths still reach the flow state.
    ApplyProgressCallback progress = [self](int index, int count, QString source, QString target) {
        return reportApplyProgress(self, false, index, count, std::move(source), std::move(target));
    };
    QCoro::Task<ApplyCategorizationResult> applying =
        applyCategorizationOperations(finalized, bookmark, &fileManager(), std::move(progress));
    ApplyCategorizationResult result;
    try {
        result = co_await applying;
    } catch (...) {
        // Unless the flow was dismissed meanwhile.
        if (self && !m_pendingPreviewOperations && m_categorizationFlowState
            && m_categorizationFlowState->kind() == CategorizationFlowState::Case::applying) {
            logLine(kQueueTag + QStringLiteral("Applying the preview failed; back to the preview"), LogSeverity::error);
            setPendingPreviewOperations(preview);
            setPreviewFolderSelections(folderSelections);
            setCategorizationFlowState(CategorizationFlowState::preview());
        }
        throw;
    }
    if (!self)
        co_return SubmitOutcome{SubmitOutcome::Kind::dropped, {}};
    // Copying may have created folders: a later walk must see them.
    m_batchFolderTree->invalidate();

    const QStringList errors = result.messages;
    setApplyCategorizationErrors(errors);
    setQueueState(VideoQueueState::idle());
    setProcessingProgress(0);
    setProcessingVoicenotes({});
    setTotalVideoCount(0);
    setCurrentVideoIndex(0);
    setCurrentProcessingVideo(std::nullopt);
    processingState().reset();
    postVideoQueueChanged();
    // Messages describe clips that failed in a run that came to its end, so the preview is not
    // given back. No messages close the flow, and otherwise the errors are shown.
    if (errors.isEmpty())
        setCategorizationFlowState(std::nullopt);
    else
        setCategorizationFlowState(CategorizationFlowState::showingErrors(errors));
    logLine(kQueueTag + QStringLiteral("Preview applied directly, ") + QString::number(errors.size())
            + QStringLiteral(" errors"));
    co_return SubmitOutcome{SubmitOutcome::Kind::copied, errors};
}

void VideoQueueManager::resetPreviewState()
{
    // The work is ended before anything is cleared, so a submission that resumes later finds
    // itself cancelled and drops its outcome. Clearing the flow state at the end also keeps a copy
    // that fails later from bringing the preview back.
    endWorkForReset("the preview was cancelled");
    clearPreviewState();
    setProcessingVoicenotes({});
    setQueueState(VideoQueueState::idle());
    setProcessingProgress(0);
    postVideoQueueChanged();
    setTotalVideoCount(0);
    setCurrentVideoIndex(0);
    setCurrentProcessingVideo(std::nullopt);
    processingState().reset();
    setCategorizationFlowState(std::nullopt);
}

// --- Reviewed apply ---------------------------------------------------------

QCoro::Task<ApplyOutcome> VideoQueueManager::applyReview(ReviewEdits edits)
{
    // The move is both test and claim: a second call is refused here and changes nothing.
    // isApplying() merely chooses the wording of the log line.
    if (!m_work.move(QueueWork::Move::applyReview)) {
        logLine(isApplying() ? QStringLiteral("applyPendingCategorization(): Already applying, ignoring duplicate call")
                             : QStringLiteral("applyPendingCategorization(): The queue is ") + m_work.description()
                        + QStringLiteral(", ignoring the call"),
                LogSeverity::error);
        co_return ApplyOutcome{ApplyOutcome::Kind::ignored, {}};
    }
    QPointer<VideoQueueManager> self(this);
    const quint64 ticket = m_work.ticket();
    // Once the copies have started, the progress fields go back to rest
    // after this run's own changes.
    bool copiesStarted = false;
    // Runs on every exit. copiesStarted is captured by reference to see its value at that moment,
    // so it must stay declared before the guard. A run that fails its prerequisites finishes its
    // work and leaves the progress fields as they were.
    const auto finish = [self, ticket, &copiesStarted] {
        if (!self)
            return;
        if (copiesStarted)
            self->resetApplyProgressLater();
        self->m_work.move(QueueWork::Move::finish, ticket);
    };
    ScopeExit<decltype(finish)> guard(finish);

    // Has to come first: it throws unless the settings, the sorted folder and the original
    // operations are all present, which is what allows the two dereferences below.
    Settings &settings = reviewApplySettings();
    const QByteArray bookmark = *settings.sortedFolder();
    const QList<CategorizationOperation> originals = *m_originalCategorizationOperations;
    logReviewApplyStart(originals, edits, settings);

    const QList<CategorizationOperation> edited =
        withReviewEdits(finalizeWithCurrentSettings(originals, settings), edits);
    const int count = int(edited.size());
    showReviewApplyStarting(count);

    copiesStarted = true;
    QCoro::Task<ApplyCategorizationResult> copying = copyReviewedOperations(edited, bookmark);
    const ApplyCategorizationResult result = co_await copying;
    // The copies are done even though the manager is gone, so the outcome still says copied and
    // carries the messages; just the bookkeeping is skipped.
    if (!self)
        co_return ApplyOutcome{ApplyOutcome::Kind::copied, result.messages};
    // Copying may have created folders: a later walk must see them.
    m_batchFolderTree->invalidate();

    recordReviewApplyOutcome(result, count);
    returnQueueToRest();
    const QStringList errors = result.messages;
    co_return ApplyOutcome{ApplyOutcome::Kind::copied, errors};
}

// Checks what an apply needs and changes nothing, so a throw leaves the review as it was. The
// settings are tested before their folder is read, and the caller may rely on all three being
// there when a reference comes back.
Settings &VideoQueueManager::reviewApplySettings() const
{
    Settings *settings = currentSettings();
    if (!settings) {
        logLine(QStringLiteral("applyPendingCategorization(): SettingsManager.shared.currentSettings not available"),
                LogSeverity::error);
        throw applyPrerequisiteError(1, "error.apply_settings_not_available");
    }
    if (!settings->sortedFolder()) {
        logLine(QStringLiteral("applyPendingCategorization(): settings.sortedFolder not available"),
                LogSeverity::error);
        throw applyPrerequisiteError(2, "error.apply_sorted_folder_not_available");
    }
    if (!m_originalCategorizationOperations) {
        logLine(QStringLiteral("applyPendingCategorization(): originalCategorizationOperations not available"),
                LogSeverity::error);
        throw applyPrerequisiteError(3, "error.apply_operations_not_available");
    }
    return *settings;
}

// Returns a new list and leaves the originals alone, so an apply can be repeated after a failure
// with the same starting point. The user's edits are not part of it; applyReview adds them
// afterwards.
QList<CategorizationOperation>
VideoQueueManager::finalizeWithCurrentSettings(const QList<CategorizationOperation> &originals,
                                               const Settings &settings) const
{
    // Rebuilt from the unedited operations, so settings changed since the
    // review was prepared apply to every operation.
    const QList<CategorizationOperation> finalized =
        finalizeCategorizationOperations(originals, settings.noVoicenotePolicy(), settings.unsortedSubfolder(),
                                         settings.renameSortedFiles(), settings.filenameTemplate(), m_handPlacedIds);
    logLine(QStringLiteral("After settings transformation, first 3 operations:"));
    for (int i = 0; i < qMin(3, int(finalized.size())); ++i)
        logLine(operationLine(i, finalized[i], false));
    return finalized;
}

void VideoQueueManager::showReviewApplyStarting(int count)
{
    // Clears what an earlier run may have left in the fields and the error list before the
    // applying step is shown, so it opens at 0 of count with no old paths or messages.
    setApplyProgressCurrentIndex(0);
    setApplyProgressTotalCount(count);
    setApplyProgressSourcePath(QString());
    setApplyProgressTargetPath(QString());
    setApplyCategorizationErrors({});
    setCategorizationFlowState(CategorizationFlowState::applying(ApplyProgress{0, count, {}, {}}));
    logLine(QStringLiteral("Calling applyCategorizationOperations with ") + QString::number(count)
            + QStringLiteral(" operations"));
}

// Both arguments are taken by value and moved on to the apply routine, so the copying does not
// depend on the caller's variables while it is suspended.
QCoro::Task<ApplyCategorizationResult>
VideoQueueManager::copyReviewedOperations(QList<CategorizationOperation> operations, QByteArray bookmark)
{
    QPointer<VideoQueueManager> self(this);
    ApplyProgressCallback progress = [self](int index, int total, QString source, QString target) {
        return reportApplyProgress(self, true, index, total, std::move(source), std::move(target));
    };
    QCoro::Task<ApplyCategorizationResult> applying =
        applyCategorizationOperations(std::move(operations), std::move(bookmark), &fileManager(), std::move(progress));
    try {
        ApplyCategorizationResult result = co_await applying;
        co_return result;
    } catch (...) {
        // Nothing was copied: the review, with its edits, is the user's again.
        if (self && self->m_categorizationFlowState
            && self->m_categorizationFlowState->kind() == CategorizationFlowState::Case::applying) {
            logLine(kQueueTag + QStringLiteral("Applying the review failed; back to the review"), LogSeverity::error);
            self->setCategorizationFlowState(CategorizationFlowState::review());
        }
        throw;
    }
}

void VideoQueueManager::recordReviewApplyOutcome(const ApplyCategorizationResult &result, int count)
{
    // The count is the number of operations handed over, so with 5 of them, 3 copied and 2 failed
    // the log reads 3/5 succeeded, 2 errors.
    setApplyCategorizationErrors(result.messages);
    logLine(kQueueTag + QStringLiteral("Categorization complete: ") + QString::number(result.succeeded)
            + QLatin1Char('/') + QString::number(count) + QStringLiteral(" succeeded, ")
            + QString::number(result.errorCount) + QStringLiteral(" errors"));
    processingState().completeProcessing(result.succeeded, count, result.errorCount);

    // The messages decide, not errorCount. Without any the review is over and both lists go;
    // otherwise both stay while the errors are shown.
    if (result.messages.isEmpty()) {
        setPendingCategorizationOperations(std::nullopt);
        setOriginalCategorizationOperations(std::nullopt);
        setCategorizationFlowState(std::nullopt);
    } else {
        logLine(kQueueTag + QStringLiteral("Keeping pendingCategorizationOperations alive to show error dialog"));
        setCategorizationFlowState(CategorizationFlowState::showingErrors(result.messages));
    }
}

void VideoQueueManager::returnQueueToRest()
{
    // Resets the queue's own fields and leaves the flow state alone, so an error display set just
    // before stays up. processingState() is not reset either, which keeps the totals recorded by
    // completeProcessing.
    setQueueState(VideoQueueState::idle());
    setProcessingProgress(0);
    postVideoQueueChanged();
    setTotalVideoCount(0);
    setCurrentVideoIndex(0);
    setProcessingVoicenotes({});
}

void VideoQueueManager::resetApplyProgressLater()
{
    QPointer<VideoQueueManager> self(this);
    // A zero timer runs once control is back in the event loop, not inside this call, so the
    // fields keep their last values until the finishing run has unwound. With this as its context
    // the timer is dropped if the manager is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->setApplyProgressCurrentIndex(0);
        self->setApplyProgressTotalCount(0);
        self->setApplyProgressSourcePath(QString());
        self->setApplyProgressTargetPath(QString());
    });
}
