/*
 * Holds the state behind the sheet where proposed video operations are previewed, searched,
 * renamed and re-filed. The queue manager's flow state, when there is one, decides mode and route
 * and helps choose the source list, which updateOperations finalizes with the current settings
 * into the rows shown. User edits to names, folders and tags sit in separate maps keyed by
 * operation id, so rebuilding the rows does not touch them. Mode, busy flag and effective columns
 * are derived; refreshDerived compares them with the last announced values and signals the
 * differences. The constructor makes the connections, and appear then loads the columns and builds
 * the rows.
 */
#include "review/CategorizeVideosSummary.h"

#include "backend/QuillmoorAuthManager.h"
#include "categorization/CategorizationFinalize.h"
#include "categorization/FileManagerError.h"
#include "categorization/ThumbnailCache.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/QAManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/UserPrompts.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "queue/VideoQueueManager.h"
#include "review/ReviewCells.h"
#include "review/ReviewColumns.h"
#include "review/ReviewDescriptions.h"
#include "review/ReviewSearch.h"

#include <QSet>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <variant>

using namespace ReviewText;

namespace {

const QString kTag = QStringLiteral("[CategorizeVideosSummary] ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Shared by both alert texts. The sentence is written by hand while the check itself is
// isValidPathComponent, so a change to that rule has to be repeated here.
const QString kValidNamesSentence =
    QStringLiteral("Valid file names cannot contain: / \\ : \" ' ` and cannot be \".\" or \"..\"");

// The rule of the name cell's commit: empty, or one acceptable path component.
bool isAcceptableName(const QString &trimmed)
{
    // Empty text passes so that leaving the field blank raises no alert; settleEdit then stores
    // nothing for it.
    return trimmed.isEmpty() || isValidPathComponent(trimmed);
}

// Stores the value and tells whether it differed, so that setters emit on a real change only. This
// also ends the loop that would arise when a listener writes the same value back. T needs an
// equality operator.
template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// The tester check and the stop of playback may end after the sheet is
// gone: they hold only what they need, by value.
QCoro::Task<void> checkQAUser(QPointer<CategorizeVideosSummary> summary, QuillmoorAuthManager *auth,
                              const QAManager *testers)
{
    QCoro::Task<std::optional<KeychainTokenData>> reading = auth->readKeychainTokenData();
    const std::optional<KeychainTokenData> record = co_await std::move(reading);
    // The sheet may have been destroyed during the wait, so the pointer is tested after resuming.
    // Without a record the flag keeps the value it had.
    if (!summary || !record)
        co_return;
    // The testers object is a plain pointer read after the suspension, so it has to outlive the
    // keychain read.
    summary->setIsQAUser(testers->isQAUser(record->email));
}

QCoro::Task<void> stopPlayback(PlayVoicenoteAudioManager *audio)
{
    QCoro::Task<void> stopping = audio->stopVoicenote();
    co_await std::move(stopping);
}

} // namespace

// Builds the alert text from the name as typed, without checking it. For "a/b" it reads "The file
// name 'a/b' contains invalid characters or is not allowed.", a blank line, then the list of
// forbidden characters.
QString CategorizeVideosSummary::invalidNameMessageForCommit(const QString &trimmedName)
{
    return QStringLiteral("The file name '") + trimmedName
        + QStringLiteral("' contains invalid characters or is not allowed.\n\n") + kValidNamesSentence;
}

QString CategorizeVideosSummary::invalidNameMessageForSwitch(const QString &trimmedName)
{
    // Extends the commit text with a third paragraph, so the two alerts share their wording and
    // differ only in what the user is told to do next.
    return invalidNameMessageForCommit(trimmedName)
        + QStringLiteral("\n\nPlease correct the current edit before editing another field.");
}

// The parameter is moved into m_inputs first and the settings pointer is then read from m_inputs,
// not from the emptied parameter. Members are initialized in declaration order, so m_inputs has to
// stay declared before m_settings.
CategorizeVideosSummary::CategorizeVideosSummary(CategorizeVideosSummaryInputs inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_settings(m_inputs.settings)
{
    // Starting values are taken before any connection exists. The first refreshDerived then
    // reports differences from this point and does not announce the initial state as a change.
    m_announcedMode = effectiveMode();
    m_announcedBusy = isBusy();
    m_announcedColumns = effectiveColumnVisibility();
    m_lastFlowState = flowState();
    // The settings handlers take their old value from here, so it has to be filled before
    // observeSettings connects them.
    m_lastSettings = settingsValues();
    m_searchTimer.setSingleShot(true);
    // The filter follows the field after two seconds without typing. With keystrokes at 0 s and
    // 1.5 s the text takes effect at about 3.5 s, because each edit restarts the timer.
    m_searchTimer.setInterval(std::chrono::milliseconds(2000));
    // The text is read when the timer fires, so the latest edit is applied and not the one that
    // started the wait.
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { setActiveSearchText(m_searchText); });
    connect(&queueManager(), &VideoQueueManager::categorizationFlowStateChanged, this,
            &CategorizeVideosSummary::handleFlowStateChange);
    // Without a flow state the route comes from the apply stage. The error list is connected as
    // well, so a new list under an unchanged stage still reaches those who listen for the route.
    connect(this, &CategorizeVideosSummary::applyStageChanged, this, &CategorizeVideosSummary::routeChanged);
    connect(this, &CategorizeVideosSummary::applyErrorsChanged, this, &CategorizeVideosSummary::routeChanged);
    // Every change is saved, the one made by loading included: a stored list
    // that reads as something else than the columns held is written back in
    // its clean form (flag names only, in their order, legacy keys gone).
    connect(this, &CategorizeVideosSummary::columnVisibilityChanged, this,
            &CategorizeVideosSummary::saveColumnVisibility);
    observeSettings();
}

CategorizeVideosSummary::~CategorizeVideosSummary() = default;

// --- Inputs -------------------------------------------------------------------

LocalizationManager &CategorizeVideosSummary::localizationManager() const
{
    // An instance given in the inputs wins; otherwise the shared one is looked up on each call.
    // The accessors for the queue, audio, auth, settings manager and prompts follow the same rule.
    return m_inputs.localizationManager ? *m_inputs.localizationManager : LocalizationManager::shared();
}

VideoQueueManager &CategorizeVideosSummary::queueManager() const
{
    return m_inputs.queueManager ? *m_inputs.queueManager : VideoQueueManager::shared();
}

PlayVoicenoteAudioManager &CategorizeVideosSummary::audioManager() const
{
    return m_inputs.audioManager ? *m_inputs.audioManager : PlayVoicenoteAudioManager::shared();
}

QuillmoorAuthManager &CategorizeVideosSummary::authManager() const
{
    return m_inputs.authManager ? *m_inputs.authManager : QuillmoorAuthManager::shared();
}

// Unlike the managers, this has no shared fallback and can return null, so callers have to test
// it.
Settings *CategorizeVideosSummary::settings() const
{
    return m_settings.data();
}

SettingsManager &CategorizeVideosSummary::settingsManager() const
{
    return m_inputs.settingsManager ? *m_inputs.settingsManager : SettingsManager::shared();
}

UserPrompts &CategorizeVideosSummary::prompts() const
{
    return m_inputs.prompts ? *m_inputs.prompts : UserPrompts::shared();
}

// Copies the four settings that finalizing depends on into one snapshot, so a caller works with
// values read at the same moment.
CategorizeVideosSummary::SettingsValues CategorizeVideosSummary::settingsValues() const
{
    if (const Settings *s = m_settings.data())
        return {s->noVoicenotePolicy(), s->unsortedSubfolder(), s->renameSortedFiles(), s->filenameTemplate()};
    // The sheet is only built with settings; should they go away meanwhile,
    // the document's defaults stand in.
    return {NoVoicenotePolicyEnum::ReusePrecedingCategorization, QString(), true,
            FilenameTemplateEnum::YYMMDD_HHMMSS_F};
}

// --- View state ---------------------------------------------------------------

void CategorizeVideosSummary::setOperations(const QList<CategorizationOperation> &operations)
{
    // Stored and announced without a comparison, unlike the simple setters: each rebuild signals,
    // even if the new list equals the old one.
    m_operations = operations;
    emit operationsChanged();
    emit filteredOperationsChanged();
}

void CategorizeVideosSummary::setIsQAUser(bool value)
{
    if (assign(m_isQAUser, value))
        emit isQAUserChanged();
}

void CategorizeVideosSummary::setColumnVisibility(const ColumnVisibility &value)
{
    if (!assign(m_columnVisibility, value))
        return;
    // Also triggers the save connected in the constructor, so any change of the choice that passes
    // through here is stored.
    emit columnVisibilityChanged();
    // The row text used by the search is built from the visible columns, so the set of matching
    // rows may change with them.
    emit filteredOperationsChanged();
    refreshDerived();
}

// Changes only the text in the field. The rows are filtered by m_activeSearchText, which follows
// later through the timer.
void CategorizeVideosSummary::setSearchText(const QString &value)
{
    if (assign(m_searchText, value))
        emit searchTextChanged();
}

void CategorizeVideosSummary::editSearchText(const QString &value)
{
    setSearchText(value);
    // Every edit restarts the wait, emptying the field included.
    m_searchTimer.start();
}

// Puts a search text into force at once, without the wait that editSearchText imposes.
void CategorizeVideosSummary::setActiveSearchText(const QString &value)
{
    if (!assign(m_activeSearchText, value))
        return;
    emit activeSearchTextChanged();
    emit filteredOperationsChanged();
}

void CategorizeVideosSummary::setShowAdvancedSettings(bool value)
{
    if (assign(m_showAdvancedSettings, value))
        emit showAdvancedSettingsChanged();
}

void CategorizeVideosSummary::setHasAnyTranscription(bool value)
{
    if (!assign(m_hasAnyTranscription, value))
        return;
    emit hasAnyTranscriptionChanged();
    emit filteredOperationsChanged();
    // The flag is an input of the effective column rule, so the derived columns have to be
    // compared again after it changes.
    refreshDerived();
}

void CategorizeVideosSummary::setFileNameEdits(const FileNameEdits &value)
{
    if (assign(m_fileNameEdits, value))
        emit fileNameEditsChanged();
}

void CategorizeVideosSummary::setEditingOperationId(const std::optional<QUuid> &value)
{
    if (assign(m_editingOperationId, value))
        emit editingOperationIdChanged();
}

void CategorizeVideosSummary::setEditingText(const QString &value)
{
    if (assign(m_editingText, value))
        emit editingTextChanged();
}

void CategorizeVideosSummary::setHoveredOperationId(const std::optional<QUuid> &value)
{
    if (assign(m_hoveredOperationId, value))
        emit hoveredOperationIdChanged();
}

void CategorizeVideosSummary::setRefocusTrigger(int value)
{
    if (assign(m_refocusTrigger, value))
        emit refocusTriggerChanged();
}

void CategorizeVideosSummary::setRelativePathEdits(const PathEdits &value)
{
    if (assign(m_relativePathEdits, value))
        emit relativePathEditsChanged();
}

void CategorizeVideosSummary::setTagEdits(const PathEdits &value)
{
    if (!assign(m_tagEdits, value))
        return;
    emit tagEditsChanged();
    // The search looks at edited tags through operationMatchesSearch, so a tag edit can add or
    // remove a matching row. Folder edits are not passed to the search, and their setter sends no
    // such signal.
    emit filteredOperationsChanged();
}

void CategorizeVideosSummary::setIsApplying(bool value)
{
    if (assign(m_isApplying, value))
        emit isApplyingChanged();
}

void CategorizeVideosSummary::setApplyStage(ApplyStage stage)
{
    const ApplyStage previous = m_applyStage;
    m_applyStage = stage;
    // The old stage is captured, while the new one is read when the line is written. Going idle,
    // applying, showingErrors within one turn of the event loop logs "idle -> showingErrors" and
    // then "applying -> showingErrors".
    logLater([this, previous] {
        return QStringList{kTag + QStringLiteral("applyStage changed: ") + applyStageName(previous)
                           + QStringLiteral(" -> ") + applyStageName(m_applyStage)};
    });
    if (previous != stage)
        emit applyStageChanged();
}

void CategorizeVideosSummary::setApplyErrors(const QStringList &errors)
{
    // Compared before the assignment, because each call is logged but only a different list is
    // signalled.
    const bool changed = m_applyErrors != errors;
    m_applyErrors = errors;
    // Writes the count and then one line per entry, such as "count=2" followed by [0] and [1]. The
    // member is read when the lines are written, so they show the list held at that time.
    logLater([this] {
        QStringList lines{kTag + QStringLiteral("applyErrors changed: count=") + QString::number(m_applyErrors.size())};
        for (qsizetype i = 0; i < m_applyErrors.size(); ++i)
            lines.append(kTag + QStringLiteral("  [") + QString::number(i) + QStringLiteral("] ") + m_applyErrors[i]);
        return lines;
    });
    if (changed)
        emit applyErrorsChanged();
}

void CategorizeVideosSummary::setShowFatalApplyError(const std::optional<QString> &value)
{
    if (assign(m_showFatalApplyError, value))
        emit showFatalApplyErrorChanged();
}

void CategorizeVideosSummary::setShowInvalidNameError(bool value)
{
    if (assign(m_showInvalidNameError, value))
        emit showInvalidNameErrorChanged();
}

void CategorizeVideosSummary::acknowledgeInvalidName()
{
    const int n = m_refocusTrigger;
    logLater([n] {
        return QStringList{kTag + QStringLiteral("Alert OK button pressed, incrementing refocusTrigger from ")
                           + QString::number(n) + QStringLiteral(" to ") + QString::number(n + 1)};
    });
    // A counter and not a flag: each confirmed alert gives a new value, for example 4 to 5, and
    // therefore a signal. A flag that was already true would produce none.
    setRefocusTrigger(n + 1);
}

void CategorizeVideosSummary::toggleAdvancedSettings()
{
    setShowAdvancedSettings(!m_showAdvancedSettings);
    // Read after the flip, so the log shows the new state.
    const bool state = m_showAdvancedSettings;
    logLater([state] {
        return QStringList{kTag + QStringLiteral("Advanced Settings button tapped, current state: ") + boolText(state)};
    });
}

// The mode picks the text key and {count} is replaced by the number of rows held. With 12
// operations of which 3 match the search, the title still says 12.
QString CategorizeVideosSummary::title() const
{
    // The whole list, whatever the search shows.
    return localizationManager().localizedText(effectiveMode() == SummaryViewMode::preview
                                                   ? QStringLiteral("categorize_summary.preview_title")
                                                   : QStringLiteral("categorize_summary.title"),
                                               {{QStringLiteral("{count}"), QString::number(m_operations.size())}});
}

QString CategorizeVideosSummary::fatalApplyErrorTitle() const
{
    // Named after the step that failed: the request to the agent, or the copy.
    const QString key = m_fatalApplyErrorTitleKey.isEmpty() ? QStringLiteral("copy_videos_error.fatal_title")
                                                            : m_fatalApplyErrorTitleKey;
    return localizationManager().localizedText(key);
}

MarkdownLinkOutcome
CategorizeVideosSummary::openDestinationLink(const QString &href,
                                             const std::function<void(QByteArray)> &openSortedFolder)
{
    // The live settings' folder: the user may have chosen another since the sheet opened.
    const Settings *s = m_settings.data();
    // With the settings gone, the handler is told that there is no sorted folder.
    return handleMarkdownLink(href, s ? s->sortedFolder() : std::nullopt, openSortedFolder);
}

void CategorizeVideosSummary::setInvalidNameMessage(const QString &value)
{
    if (assign(m_invalidNameMessage, value))
        emit invalidNameMessageChanged();
}

void CategorizeVideosSummary::setShowToast(bool value)
{
    if (assign(m_showToast, value))
        emit showToastChanged();
}

void CategorizeVideosSummary::setToastMessage(const QString &value)
{
    if (assign(m_toastMessage, value))
        emit toastMessageChanged();
}

// Defers both the composing and the writing of log lines to a later turn of the event loop. The
// call is queued on this object, so it is dropped if the object is destroyed first, which lets the
// lambdas capture this. Values that have to appear as they were at the call must be captured by
// copy; members read inside show their later state.
void CategorizeVideosSummary::logLater(std::function<QStringList()> compose, LogSeverity severity)
{
    QMetaObject::invokeMethod(
        this,
        [compose = std::move(compose), severity] {
            for (const QString &line : compose())
                globalLog().logMessage(line, severity);
        },
        Qt::QueuedConnection);
}

// --- Observed values ------------------------------------------------------------

void CategorizeVideosSummary::handleFlowStateChange()
{
    const std::optional<CategorizationFlowState> state = flowState();
    // The handler receives no old state, so the change is found by comparing with the one stored
    // last time.
    const bool changed = state != m_lastFlowState;
    m_lastFlowState = state;
    // Runs on each signal, even when the state compares equal, and before the rows are rebuilt.
    refreshDerived();
    // Only entering preview or review rebuilds the rows. Going from preview to categorizing keeps
    // the preview rows on screen, and the later step to review loads that mode's source.
    if (changed && state) {
        const CategorizationFlowState::Case kind = state->kind();
        if (kind == CategorizationFlowState::Case::preview || kind == CategorizationFlowState::Case::review) {
            const QString to =
                kind == CategorizationFlowState::Case::preview ? QStringLiteral("preview") : QStringLiteral("review");
            logLater([to] {
                return QStringList{QStringLiteral(">>> onChange categorizationFlowState: transitioning to ") + to};
            });
            updateOperations();
        }
    }
    // Sent after the rebuild, so a listener that reads the rows on this signal finds those of the
    // new state. Both signals go out even if the state did not differ.
    emit flowStateChanged();
    emit routeChanged();
}

void CategorizeVideosSummary::observeSettings()
{
    Settings *s = m_settings.data();
    if (!s)
        return;
    // The line is composed when written, so `settings.read` is the value then.
    const QPointer<Settings> live(s);
    // The four handlers share one pattern: read the live value, swap it with the remembered one,
    // stop if they are equal, then log and rebuild. The null test covers settings that are already
    // gone when the handler runs.
    connect(s, &Settings::noVoicenotePolicyChanged, this, [this, live] {
        if (!live)
            return;
        const NoVoicenotePolicyEnum value = live->noVoicenotePolicy();
        const NoVoicenotePolicyEnum old = std::exchange(m_lastSettings.noVoicenotePolicy, value);
        if (old == value)
            return;
        logLater([old, value, live] {
            return QStringList{QStringLiteral(">>> onChange noVoicenotePolicy: old=") + rawValue(old)
                               + QStringLiteral(", new=") + rawValue(value) + QStringLiteral(", settings.read=")
                               + (live ? rawValue(live->noVoicenotePolicy()) : QStringLiteral("nil"))};
        });
        // Passes the value that was just compared and logged as an override; the three other
        // settings are read afresh by updateOperations.
        updateOperations({.noVoicenotePolicy = value});
    });
    connect(s, &Settings::unsortedSubfolderChanged, this, [this, live] {
        if (!live)
            return;
        const QString value = live->unsortedSubfolder();
        const QString old = std::exchange(m_lastSettings.unsortedSubfolder, value);
        // A repeated signal with the same text ends here, which spares a full rebuild of the rows.
        if (old == value)
            return;
        logLater([old, value, live] {
            return QStringList{QStringLiteral(">>> onChange unsortedSubfolder: old='") + old
                               + QStringLiteral("', new='") + value + QStringLiteral("', settings.read='")
                               + (live ? live->unsortedSubfolder() : QStringLiteral("nil")) + QStringLiteral("'")};
        });
        updateOperations({.unsortedSubfolder = value});
    });
    connect(s, &Settings::renameSortedFilesChanged, this, [this, live] {
        if (!live)
            return;
        const bool value = live->renameSortedFiles();
        // The swap yields the old value and stores the new one in a single step. Going from true
        // to false gives old = true and remembers false; a second signal with false then finds
        // both equal and stops.
        const bool old = std::exchange(m_lastSettings.renameSortedFiles, value);
        if (old == value)
            return;
        logLater([old, value, live] {
            return QStringList{QStringLiteral(">>> onChange renameSortedFiles: old=") + boolText(old)
                               + QStringLiteral(", new=") + boolText(value) + QStringLiteral(", settings.read=")
                               + (live ? boolText(live->renameSortedFiles()) : QStringLiteral("nil"))};
        });
        updateOperations({.renameSortedFiles = value});
    });
    connect(s, &Settings::filenameTemplateChanged, this, [this, live] {
        if (!live)
            return;
        const FilenameTemplateEnum value = live->filenameTemplate();
        const FilenameTemplateEnum old = std::exchange(m_lastSettings.filenameTemplate, value);
        if (old == value)
            return;
        logLater([old, value, live] {
            return QStringList{QStringLiteral(">>> onChange filenameTemplate: old=") + rawValue(old)
                               + QStringLiteral(", new=") + rawValue(value) + QStringLiteral(", settings.read=")
                               + (live ? rawValue(live->filenameTemplate()) : QStringLiteral("nil"))};
        });
        updateOperations({.filenameTemplate = value});
    });
}

// --- Derived values -------------------------------------------------------------

std::optional<CategorizationFlowState> CategorizeVideosSummary::flowState() const
{
    return queueManager().categorizationFlowState();
}

QString CategorizeVideosSummary::flowStateDescription() const
{
    return flowStateText(flowState());
}

SummaryRoute CategorizeVideosSummary::route() const
{
    // A running flow outranks the sheet's own stage: while clips are being transcribed the route
    // is flowProgress, even if the apply stage is showingErrors.
    if (const std::optional<CategorizationFlowState> state = flowState()) {
        switch (state->kind()) {
        case CategorizationFlowState::Case::transcribing:
        case CategorizationFlowState::Case::applying:
        case CategorizationFlowState::Case::categorizing:
            return SummaryRoute::flowProgress;
        case CategorizationFlowState::Case::showingErrors:
            return SummaryRoute::flowErrors;
        case CategorizationFlowState::Case::preview:
        case CategorizationFlowState::Case::review:
            return SummaryRoute::review;
        }
    }
    // Reached when the flow state did not settle the route, as when there is no flow; the sheet's
    // own applying and its errors then decide.
    switch (m_applyStage) {
    case ApplyStage::idle:
        return SummaryRoute::review;
    case ApplyStage::applying:
        return SummaryRoute::progress;
    case ApplyStage::showingErrors:
        return SummaryRoute::sheetErrors;
    }
    // Catches a stage value outside the listed cases, so that the function returns on each path.
    return SummaryRoute::review;
}

bool CategorizeVideosSummary::isAskingAgent() const
{
    const std::optional<CategorizationFlowState> state = flowState();
    return state && state->kind() == CategorizationFlowState::Case::categorizing;
}

qsizetype CategorizeVideosSummary::agentClipCount() const
{
    // Counts over the whole list and not the filtered one, so a search does not change the number.
    // Folder edits are taken into account through operationNeedsAICategorization.
    return std::count_if(m_operations.cbegin(), m_operations.cend(),
                         [this](const CategorizationOperation &op) { return operationNeedsAICategorization(op); });
}

// True for the same three flow cases that route sends to flowProgress, so the two lists have to be
// kept in step. The sheet's own apply stage and m_isApplying do not count here.
bool CategorizeVideosSummary::isBusy() const
{
    const std::optional<CategorizationFlowState> state = queueManager().categorizationFlowState();
    if (!state)
        return false;
    using Case = CategorizationFlowState::Case;
    const Case kind = state->kind();
    return kind == Case::transcribing || kind == Case::categorizing || kind == Case::applying;
}

// The flow state overrides the mode the sheet was opened with, which applies only while there is
// no flow. A sheet opened for review thus turns to preview while clips are transcribed, and errors
// of the flow count as review.
SummaryViewMode CategorizeVideosSummary::effectiveMode() const
{
    const std::optional<CategorizationFlowState> state = queueManager().categorizationFlowState();
    if (!state)
        return m_inputs.mode;
    switch (state->kind()) {
    case CategorizationFlowState::Case::transcribing:
    case CategorizationFlowState::Case::preview:
    case CategorizationFlowState::Case::categorizing:
        return SummaryViewMode::preview;
    case CategorizationFlowState::Case::applying:
    case CategorizationFlowState::Case::showingErrors:
    case CategorizationFlowState::Case::review:
        return SummaryViewMode::review;
    }
    return m_inputs.mode;
}

// Derived values have no setters of their own, so whatever changes one of their inputs has to call
// this afterwards. A missed call leaves listeners with an outdated mode, busy flag or column set.
void CategorizeVideosSummary::refreshDerived()
{
    // All three are computed before the first signal goes out, so they describe one and the same
    // state.
    const SummaryViewMode mode = effectiveMode();
    const bool busy = isBusy();
    const ColumnVisibility columns = effectiveColumnVisibility();
    // The effective columns depend on the mode and the search reads those columns, so a new mode
    // also announces the filtered rows.
    if (assign(m_announcedMode, mode)) {
        emit effectiveModeChanged();
        emit filteredOperationsChanged();
    }
    if (assign(m_announcedBusy, busy))
        emit isBusyChanged();
    if (assign(m_announcedColumns, columns))
        emit effectiveColumnVisibilityChanged();
}

ColumnVisibility CategorizeVideosSummary::effectiveColumnVisibility(const ColumnVisibility &visibility) const
{
    // The leading :: is needed: inside the class the plain name finds the member functions and
    // hides the free function with three arguments.
    return ::effectiveColumnVisibility(visibility, effectiveMode(), m_hasAnyTranscription);
}

bool CategorizeVideosSummary::operationMatchesSearch(const CategorizationOperation &operation,
                                                     const ColumnVisibility &visibility) const
{
    const auto tagEdit = m_tagEdits.constFind(operation.id);
    // An edit that removed all tags is passed as an empty list, while nullopt means that there is
    // no edit. Merging the two would bring the proposed tags back into the search.
    const std::optional<QStringList> tags =
        tagEdit != m_tagEdits.cend() ? std::optional<QStringList>(*tagEdit) : std::nullopt;
    return rowMatchesWords(reviewRowText(operation, visibility, tags), searchWords(m_activeSearchText));
}

QList<CategorizationOperation> CategorizeVideosSummary::filteredOperations() const
{
    // Without an active search text the full list is returned and no row text is built.
    if (m_activeSearchText.isEmpty())
        return m_operations;
    // Worked out once for the whole loop, since it asks the queue for its flow state. Matching
    // rows keep their order.
    const ColumnVisibility visibility = effectiveColumnVisibility();
    QList<CategorizationOperation> shown;
    for (const CategorizationOperation &op : m_operations)
        if (operationMatchesSearch(op, visibility))
            shown.append(op);
    return shown;
}

bool CategorizeVideosSummary::operationNeedsAICategorization(const CategorizationOperation &operation) const
{
    // A clip without voicenotes is not counted for the agent, even if it has no folder.
    if (operation.voicenotes.isEmpty())
        return false;
    const auto edit = m_relativePathEdits.constFind(operation.id);
    // The user's folder outranks the proposed one in both directions. An empty proposal edited to
    // ["Trips"] no longer needs the agent, while ["Trips"] edited to an empty path does.
    const QStringList &folder = edit != m_relativePathEdits.cend() ? *edit : operation.relativePath;
    return folder.isEmpty();
}

// --- Appearance ----------------------------------------------------------------------

void CategorizeVideosSummary::appear(const QAManager *testers)
{
    // Runs on each appearance: the stored columns are read again and the rows are rebuilt from the
    // queue and the current settings.
    loadColumnVisibility();
    updateOperations();
    // The keychain is read without holding up the sheet, so the tester flag may change some time
    // after the rows are there.
    fireAndForget(
        checkQAUser(QPointer<CategorizeVideosSummary>(this), &authManager(), testers ? testers : &QAManager::shared()),
        QStringLiteral("CategorizeVideosSummary.checkQAUser"));
}

void CategorizeVideosSummary::disappear()
{
    ThumbnailCache::shared().clear();
    // Only the audio manager is handed over, so the stop can finish without this object.
    fireAndForget(stopPlayback(&audioManager()), QStringLiteral("CategorizeVideosSummary.stopVoicenote"));
}

void CategorizeVideosSummary::closeFlowErrors()
{
    logLater([] { return QStringList{kTag + QStringLiteral("ErrorListDialog onDismiss called from flow state")}; });
    // Ends the flow in the queue and leaves the sheet's own stage and errors alone. Any resulting
    // change of state comes back through handleFlowStateChange.
    queueManager().dismissCategorizationFlow();
}

void CategorizeVideosSummary::closeSheetErrors()
{
    logLater([] { return QStringList{kTag + QStringLiteral("ErrorListDialog onDismiss called")}; });
    const QPointer<CategorizeVideosSummary> self(this);
    setApplyStage(ApplyStage::idle);
    setApplyErrors({});
    // By now the stage is idle and the error list empty, so the callback finds the sheet reset. No
    // member is used after it returns.
    if (self && m_inputs.onDismiss)
        m_inputs.onDismiss();
}

// --- Column choice ----------------------------------------------------------------

void CategorizeVideosSummary::loadColumnVisibility()
{
    const Settings *s = m_settings.data();
    // Missing settings and a value that was never stored are treated alike: both lead to the
    // fallback list.
    const std::optional<QString> stored = s ? s->categorizeVideoSummaryTableColumnsJSON() : std::nullopt;
    const QString text = stored.value_or(fallbackColumnsJSON());

    // Yields either the list of keys or an error text, and the type held by the variant tells
    // which.
    const std::variant<QStringList, QString> decoded = decodeColumnKeys(text.toUtf8());
    if (const QString *error = std::get_if<QString>(&decoded)) {
        const QString line = QStringLiteral("Failed to parse column visibility JSON: ") + *error;
        logLater([line] { return QStringList{line}; }, LogSeverity::error);
        // Unreadable text gives the default columns. If they differ from those held, the setter's
        // signal also writes them back over the stored text; if they are equal, nothing is saved.
        setColumnVisibility(ColumnVisibility());
        return;
    }
    // The transcription flag is taken as stored: the effective rule hides
    // the column while no operation has a transcription, and reading it as
    // "off" here would erase the user's choice at the next save.
    const ColumnKeysReading reading = columnVisibilityFromKeys(std::get<QStringList>(decoded));
    // Unknown keys do not fail the load: each one is logged on its own line and the known ones
    // still apply.
    if (!reading.unknownKeys.isEmpty()) {
        const QStringList unknown = reading.unknownKeys;
        logLater([unknown] {
            QStringList lines;
            for (const QString &key : unknown)
                lines.append(QStringLiteral("Unknown column name in settings: ") + key);
            return lines;
        });
    }
    setColumnVisibility(reading.visibility);
}

void CategorizeVideosSummary::saveColumnVisibility()
{
    Settings *s = m_settings.data();
    if (!s)
        return;
    // The user's choice is stored and not the effective columns. Otherwise a column hidden by the
    // mode or by missing transcriptions would be lost from the settings. The settings object has
    // the value at once, while the manager's save waits for a later turn of the event loop.
    s->setCategorizeVideoSummaryTableColumnsJSON(encodeColumnKeys(m_columnVisibility.shownKeys()));
    // Held as a QPointer because the manager could be gone by the time the queued call runs.
    QPointer<SettingsManager> manager(&settingsManager());
    QMetaObject::invokeMethod(
        this,
        [manager] {
            if (manager)
                manager->save();
        },
        Qt::QueuedConnection);
}

// --- Proposals ----------------------------------------------------------------------

void CategorizeVideosSummary::updateOperations(OperationsOverrides overrides)
{
    const SettingsValues current = settingsValues();
    const NoVoicenotePolicyEnum policy = overrides.noVoicenotePolicy.value_or(current.noVoicenotePolicy);
    // An override counts as soon as it is present, even when empty: passing "" makes the subfolder
    // empty, while leaving it out takes the current setting.
    const QString subfolder = overrides.unsortedSubfolder.value_or(current.unsortedSubfolder);
    const bool rename = overrides.renameSortedFiles.value_or(current.renameSortedFiles);
    const FilenameTemplateEnum fileTemplate = overrides.filenameTemplate.value_or(current.filenameTemplate);

    // The unfinished lists: finalizing a finalized name would stack a second date.
    const VideoQueueManager &queue = queueManager();
    // Used when the queue holds no list for the current mode.
    QList<CategorizationOperation> source = m_inputs.initialOperations;
    // Folders the user chose in the preview stay chosen, as they will when
    // the queue applies the review.
    QSet<QUuid> handPlaced;
    // In preview the set of hand-placed ids stays empty; only the lists of the review branch bring
    // one along.
    if (effectiveMode() == SummaryViewMode::preview) {
        if (const auto preview = queue.pendingPreviewOperations())
            source = *preview;
    } else if (const auto original = queue.originalCategorizationOperations()) {
        // The original list is preferred. The pending one is used only if the queue has no
        // original, and the initial list only if it has neither.
        source = *original;
        handPlaced = queue.handPlacedOperationIds();
    } else if (const auto pending = queue.pendingCategorizationOperations()) {
        source = *pending;
        handPlaced = queue.handPlacedOperationIds();
    }

    const qsizetype sourceCount = source.size();
    // The final values and the source count are captured as used for this rebuild, while mode and
    // settings are read again when the lines are written. A difference between the two blocks
    // shows that a setting changed in between.
    logLater([this, overrides, sourceCount, policy, subfolder, rename, fileTemplate] {
        const SettingsValues now = settingsValues();
        const QString nil = QStringLiteral("nil");
        return QStringList{
            QStringLiteral("=== updateOperations DEBUG ==="),
            QStringLiteral("effectiveMode: ") + summaryViewModeName(effectiveMode()),
            QStringLiteral("source count: ") + QString::number(sourceCount),
            QStringLiteral("Parameters passed:"),
            QStringLiteral("  noVoicenotePolicy: ")
                + (overrides.noVoicenotePolicy ? rawValue(*overrides.noVoicenotePolicy) : nil),
            QStringLiteral("  unsortedSubfolder: ") + overrides.unsortedSubfolder.value_or(nil),
            QStringLiteral("  renameSortedFiles: ")
                + (overrides.renameSortedFiles ? boolText(*overrides.renameSortedFiles) : nil),
            QStringLiteral("  filenameTemplate: ")
                + (overrides.filenameTemplate ? rawValue(*overrides.filenameTemplate) : nil),
            QStringLiteral("Settings model current values:"),
            QStringLiteral("  settings.noVoicenotePolicy: ") + rawValue(now.noVoicenotePolicy),
            QStringLiteral("  settings.unsortedSubfolder: '") + now.unsortedSubfolder + QLatin1Char('\''),
            QStringLiteral("  settings.renameSortedFiles: ") + boolText(now.renameSortedFiles),
            QStringLiteral("  settings.filenameTemplate: ") + rawValue(now.filenameTemplate),
            QStringLiteral("Final computed values:"),
            QStringLiteral("  finalPolicy: ") + rawValue(policy),
            QStringLiteral("  finalSubfolder: '") + subfolder + QLatin1Char('\''),
            QStringLiteral("  finalRename: ") + boolText(rename),
            QStringLiteral("  finalTemplate: ") + rawValue(fileTemplate),
        };
    });

    // Each rebuild starts again from the source list and not from m_operations, so switching the
    // filename template several times gives the same names as choosing the last one directly.
    const QList<CategorizationOperation> finalized =
        finalizeCategorizationOperations(source, policy, subfolder, rename, fileTemplate, handPlaced);
    setOperations(finalized);
    // Taken from the rows just stored, whether or not a search hides them. One row with a
    // transcription is enough to set the flag.
    setHasAnyTranscription(std::any_of(finalized.cbegin(), finalized.cend(),
                                       [](const CategorizationOperation &op) { return !op.transcription.isEmpty(); }));
}

// --- Name editing ---------------------------------------------------------------------

void CategorizeVideosSummary::settleEdit(const QUuid &id, const QString &trimmed, const QString &savedPrefix,
                                         const QString &removedPrefix)
{
    const auto op = std::find_if(m_operations.cbegin(), m_operations.cend(),
                                 [&id](const CategorizationOperation &o) { return o.id == id; });
    // A rebuild may have removed the row during the edit; the typed text is then not stored.
    if (op == m_operations.cend())
        return;
    const QString idText = uuidText(id);
    // The comparison is with the proposed name, not with an earlier edit. With a proposal of
    // "a.mp4" and a stored edit "b.mp4", typing "a.mp4" removes the entry, and the row follows the
    // proposals again.
    if (trimmed == op->fileName) {
        // A copy is changed and passed to the setter, which can then compare it with the old map
        // and signal. Changing the member directly would leave listeners uninformed.
        FileNameEdits edits = m_fileNameEdits;
        edits.remove(id);
        setFileNameEdits(edits);
        logLater([removedPrefix, idText] { return QStringList{removedPrefix + idText}; });
    } else if (!trimmed.isEmpty()) {
        FileNameEdits edits = m_fileNameEdits;
        edits.insert(id, trimmed);
        setFileNameEdits(edits);
        logLater([savedPrefix, trimmed, idText] {
            return QStringList{savedPrefix + trimmed + QStringLiteral("' for operationId=") + idText};
        });
    }
    // An empty text leaves the name shown before the edit.
}

bool CategorizeVideosSummary::commitPendingEdit()
{
    // True means that no edit stands in the way, so having nothing to commit counts as success.
    // False is returned only for an invalid name.
    if (!m_editingOperationId)
        return true;
    const QUuid id = *m_editingOperationId;
    const QString trimmed = m_editingText.trimmed();
    const QString idText = uuidText(id);
    logLater([idText, trimmed] {
        return QStringList{QStringLiteral("commitPendingEdit: editingId=") + idText + QStringLiteral(", editingText='")
                           + trimmed + QLatin1Char('\'')};
    });
    if (!isAcceptableName(trimmed)) {
        logLater([trimmed] {
            return QStringList{QStringLiteral("Invalid file name in commitPendingEdit: '") + trimmed
                               + QLatin1Char('\'')};
        });
        // The message is set before the flag, so an alert that opens on the flag's signal already
        // has its text.
        setInvalidNameMessage(invalidNameMessageForCommit(trimmed));
        setShowInvalidNameError(true);
        // The edited id and the text are left as they are, so the user can correct the name in the
        // same cell.
        return false;
    }
    settleEdit(id, trimmed, QStringLiteral("Auto-saved edit in commitPendingEdit: '"),
               QStringLiteral("Removed edit in commitPendingEdit (reverted to original) for operationId="));
    // Ends the edit after its text has been settled. An empty text ends it too, without storing a
    // name.
    setEditingOperationId(std::nullopt);
    return true;
}

bool CategorizeVideosSummary::canStartEditing(const QUuid &newOperationId)
{
    // Returning to the cell already being edited is allowed without a check, even if its text is
    // invalid at the moment; otherwise the user could not get back to correct it.
    if (!m_editingOperationId || *m_editingOperationId == newOperationId)
        return true;
    const QUuid id = *m_editingOperationId;
    const QString trimmed = m_editingText.trimmed();
    const QString idText = uuidText(id);
    const QString newText = uuidText(newOperationId);
    logLater([idText, newText, trimmed] {
        return QStringList{QStringLiteral("canStartEditing: validating currentEdit=") + idText
                           + QStringLiteral(", newCell=") + newText + QStringLiteral(", text='") + trimmed
                           + QLatin1Char('\'')};
    });
    if (!isAcceptableName(trimmed)) {
        logLater([trimmed] {
            return QStringList{QStringLiteral("Blocking new edit - current edit is invalid: '") + trimmed
                               + QLatin1Char('\'')};
        });
        setInvalidNameMessage(invalidNameMessageForSwitch(trimmed));
        setShowInvalidNameError(true);
        return false;
    }
    settleEdit(id, trimmed, QStringLiteral("Auto-saved edit when switching cells: '"),
               QStringLiteral("Removed edit when switching cells (reverted to original) for operationId="));
    // The old cell's text is settled, but m_editingOperationId still names that cell. Unlike
    // commitPendingEdit, this only clears the way and neither ends the edit nor starts the new
    // one.
    return true;
}

QString CategorizeVideosSummary::shownFileName(const CategorizationOperation &operation) const
{
    // Shows settled edits only; the text still being typed is in m_editingText until it is
    // committed.
    return m_fileNameEdits.value(operation.id, operation.fileName);
}

// --- The table's bindings ----------------------------------------------------------

QStringList CategorizeVideosSummary::relativePathFor(const CategorizationOperation &operation) const
{
    const auto edit = m_relativePathEdits.constFind(operation.id);
    return edit != m_relativePathEdits.cend() ? *edit : operation.relativePath;
}

void CategorizeVideosSummary::setRelativePathFor(const CategorizationOperation &operation, const QStringList &path)
{
    PathEdits edits = m_relativePathEdits;
    // Choosing the proposed folder again removes the entry instead of storing a copy. With a
    // proposal of ["Trips", "Rome"], picking ["Trips"] adds an edit and picking ["Trips", "Rome"]
    // afterwards drops it.
    if (path == operation.relativePath)
        edits.remove(operation.id);
    else
        edits.insert(operation.id, path);
    setRelativePathEdits(edits);
}

void CategorizeVideosSummary::folderChanged(const CategorizationOperation &operation, const QStringList &newPath)
{
    // Only logs; storing the folder is the work of setRelativePathFor. The line is composed at
    // once because the operation is a reference that may be gone when the log is written. The left
    // side is the proposed folder, as in "Trips/Rome -> Trips", even if an earlier edit had
    // replaced it.
    const QString line = kTag + QStringLiteral("Folder changed for operation ") + uuidText(operation.id)
        + QStringLiteral(": ") + operation.relativePath.join(QLatin1Char('/')) + QStringLiteral(" -> ")
        + newPath.join(QLatin1Char('/'));
    logLater([line] { return QStringList{line}; });
}

QStringList CategorizeVideosSummary::tagsFor(const CategorizationOperation &operation) const
{
    const auto edit = m_tagEdits.constFind(operation.id);
    return edit != m_tagEdits.cend() ? *edit : operation.tags;
}

void CategorizeVideosSummary::setTagsFor(const CategorizationOperation &operation, const QStringList &tags)
{
    PathEdits edits = m_tagEdits;
    // The order of tags counts: ["a", "b"] against a proposal of ["b", "a"] is kept as an edit.
    if (tags == operation.tags)
        edits.remove(operation.id);
    else
        edits.insert(operation.id, tags);
    setTagEdits(edits);
}

void CategorizeVideosSummary::tagsChanged(const CategorizationOperation &operation, const QStringList &newTags)
{
    // Composed at once for the same reason as in folderChanged, and again with the proposed tags
    // on the left. The tags themselves are stored by setTagsFor.
    const QString line = kTag + QStringLiteral("Tags changed for operation ") + uuidText(operation.id)
        + QStringLiteral(": ") + listNotation(operation.tags) + QStringLiteral(" -> ") + listNotation(newTags);
    logLater([line] { return QStringList{line}; });
}

void CategorizeVideosSummary::showCopiedToast()
{
    // The text comes before the flag, so a toast that appears on the flag's signal has its words.
    // While the flag is still true, another call sends no new signal for it.
    setToastMessage(QString::fromLatin1(kCopiedToastText));
    setShowToast(true);
}

double CategorizeVideosSummary::calculateTotalMinWidth(const ColumnVisibility &visibility)
{
    // Without the leading :: this function would find its own name and call itself without end.
    return ::calculateTotalMinWidth(visibility);
}

void CategorizeVideosSummary::handleTableBackgroundTap(const std::function<bool()> &resignFocus)
{
    logLater([] { return QStringList{kTag + QStringLiteral("Table background tap - dismissing edit")}; });
    // Calling an empty std::function throws, so it is tested first and a missing one counts as not
    // resigned. The edit is not committed here; this only asks the view to give up focus and logs
    // the answer.
    const bool resigned = resignFocus && resignFocus();
    logLater([resigned] {
        return QStringList{kTag + QStringLiteral("makeFirstResponder(nil) returned: ") + boolText(resigned)};
    });
}
