#include "review/CategorizeVideosSummary.h"

#include "backend/QuillmoorAuthManager.h"
#include "categorization/CategorizationFinalize.h"
#include "categorization/FileManagerError.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "queue/VideoQueueManager.h"
#include "review/ReviewColumns.h"
#include "review/ReviewCells.h"
#include "review/ReviewDescriptions.h"
#include "review/ReviewSearch.h"
#include "foundation/UserPrompts.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <variant>

using namespace ReviewText;

namespace {

const QString kTag = QStringLiteral("[CategorizeVideosSummary] ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

const QString kValidNamesSentence =
    QStringLiteral("Valid file names cannot contain: / \\ : \" ' ` and cannot be \".\" or \"..\"");

// The rule of the name cell's commit: empty, or one acceptable path component.
bool isAcceptableName(const QString &trimmed)
{
    return trimmed.isEmpty() || isValidPathComponent(trimmed);
}

template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

QString CategorizeVideosSummary::invalidNameMessageForCommit(const QString &trimmedName)
{
    return QStringLiteral("The file name '") + trimmedName
        + QStringLiteral("' contains invalid characters or is not allowed.\n\n") + kValidNamesSentence;
}

QString CategorizeVideosSummary::invalidNameMessageForSwitch(const QString &trimmedName)
{
    return invalidNameMessageForCommit(trimmedName)
        + QStringLiteral("\n\nPlease correct the current edit before editing another field.");
}

CategorizeVideosSummary::CategorizeVideosSummary(CategorizeVideosSummaryInputs inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_settings(m_inputs.settings)
{
    m_announcedMode = effectiveMode();
    m_announcedBusy = isBusy();
    m_announcedColumns = effectiveColumnVisibility();
    connect(&queueManager(), &VideoQueueManager::categorizationFlowStateChanged, this,
            &CategorizeVideosSummary::refreshDerived);
}

CategorizeVideosSummary::~CategorizeVideosSummary() = default;

// --- Inputs -------------------------------------------------------------------

LocalizationManager &CategorizeVideosSummary::localizationManager() const
{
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
    emit columnVisibilityChanged();
    emit filteredOperationsChanged();
    refreshDerived();
}

void CategorizeVideosSummary::setSearchText(const QString &value)
{
    if (assign(m_searchText, value))
        emit searchTextChanged();
}

void CategorizeVideosSummary::setSearchTimer(QTimer *timer)
{
    if (timer == m_searchTimer)
        return;
    delete m_searchTimer;
    m_searchTimer = timer;
    if (m_searchTimer)
        m_searchTimer->setParent(this);
    emit searchTimerChanged();
}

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
    logLater([this, previous] {
        return QStringList{kTag + QStringLiteral("applyStage changed: ") + applyStageName(previous)
                           + QStringLiteral(" -> ") + applyStageName(m_applyStage)};
    });
    if (previous != stage)
        emit applyStageChanged();
}

void CategorizeVideosSummary::setApplyErrors(const QStringList &errors)
{
    const bool changed = m_applyErrors != errors;
    m_applyErrors = errors;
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

// --- Derived values -------------------------------------------------------------

bool CategorizeVideosSummary::isBusy() const
{
    const std::optional<CategorizationFlowState> state = queueManager().categorizationFlowState();
    if (!state)
        return false;
    using Case = CategorizationFlowState::Case;
    const Case kind = state->kind();
    return kind == Case::transcribing || kind == Case::categorizing || kind == Case::applying;
}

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

void CategorizeVideosSummary::refreshDerived()
{
    const SummaryViewMode mode = effectiveMode();
    const bool busy = isBusy();
    const ColumnVisibility columns = effectiveColumnVisibility();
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
    return ::effectiveColumnVisibility(visibility, effectiveMode(), m_hasAnyTranscription);
}

bool CategorizeVideosSummary::operationMatchesSearch(const CategorizationOperation &operation,
                                                     const ColumnVisibility &visibility) const
{
    const auto tagEdit = m_tagEdits.constFind(operation.id);
    const std::optional<QStringList> tags =
        tagEdit != m_tagEdits.cend() ? std::optional<QStringList>(*tagEdit) : std::nullopt;
    return rowMatchesWords(reviewRowText(operation, visibility, tags), searchWords(m_activeSearchText));
}

QList<CategorizationOperation> CategorizeVideosSummary::filteredOperations() const
{
    if (m_activeSearchText.isEmpty())
        return m_operations;
    const ColumnVisibility visibility = effectiveColumnVisibility();
    QList<CategorizationOperation> shown;
    for (const CategorizationOperation &op : m_operations)
        if (operationMatchesSearch(op, visibility))
            shown.append(op);
    return shown;
}

bool CategorizeVideosSummary::operationNeedsAICategorization(const CategorizationOperation &operation) const
{
    if (operation.voicenotes.isEmpty())
        return false;
    const auto edit = m_relativePathEdits.constFind(operation.id);
    const QStringList &folder = edit != m_relativePathEdits.cend() ? *edit : operation.relativePath;
    return folder.isEmpty();
}

// --- Column choice ----------------------------------------------------------------

void CategorizeVideosSummary::loadColumnVisibility()
{
    const Settings *s = m_settings.data();
    const std::optional<QString> stored = s ? s->categorizeVideoSummaryTableColumnsJSON() : std::nullopt;
    const QString text = stored.value_or(fallbackColumnsJSON());

    const std::variant<QStringList, QString> decoded = decodeColumnKeys(text.toUtf8());
    if (const QString *error = std::get_if<QString>(&decoded)) {
        const QString line = QStringLiteral("Failed to parse column visibility JSON: ") + *error;
        logLater([line] { return QStringList{line}; }, LogSeverity::error);
        setColumnVisibility(ColumnVisibility());
        return;
    }
    // The transcription flag is taken as stored: the effective rule hides
    // the column while no operation has a transcription, and reading it as
    // "off" here would erase the user's choice at the next save.
    const ColumnKeysReading reading = columnVisibilityFromKeys(std::get<QStringList>(decoded));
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
    s->setCategorizeVideoSummaryTableColumnsJSON(encodeColumnKeys(m_columnVisibility.shownKeys()));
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
    const QString subfolder = overrides.unsortedSubfolder.value_or(current.unsortedSubfolder);
    const bool rename = overrides.renameSortedFiles.value_or(current.renameSortedFiles);
    const FilenameTemplateEnum fileTemplate = overrides.filenameTemplate.value_or(current.filenameTemplate);

    // The unfinished lists: finalizing a finalized name would stack a second date.
    const VideoQueueManager &queue = queueManager();
    QList<CategorizationOperation> source = m_inputs.initialOperations;
    // Folders the user chose in the preview stay chosen, as they will when
    // the queue applies the review.
    QSet<QUuid> handPlaced;
    if (effectiveMode() == SummaryViewMode::preview) {
        if (const auto preview = queue.pendingPreviewOperations())
            source = *preview;
    } else if (const auto original = queue.originalCategorizationOperations()) {
        source = *original;
        handPlaced = queue.handPlacedOperationIds();
    } else if (const auto pending = queue.pendingCategorizationOperations()) {
        source = *pending;
        handPlaced = queue.handPlacedOperationIds();
    }

    const qsizetype sourceCount = source.size();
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

    const QList<CategorizationOperation> finalized =
        finalizeCategorizationOperations(source, policy, subfolder, rename, fileTemplate, handPlaced);
    setOperations(finalized);
    setHasAnyTranscription(std::any_of(finalized.cbegin(), finalized.cend(), [](const CategorizationOperation &op) {
        return !op.transcription.isEmpty();
    }));
}

// --- Name editing ---------------------------------------------------------------------

void CategorizeVideosSummary::settleEdit(const QUuid &id, const QString &trimmed, const QString &savedPrefix,
                                         const QString &removedPrefix)
{
    const auto op = std::find_if(m_operations.cbegin(), m_operations.cend(),
                                 [&id](const CategorizationOperation &o) { return o.id == id; });
    if (op == m_operations.cend())
        return;
    const QString idText = uuidText(id);
    if (trimmed == op->fileName) {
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
            return QStringList{QStringLiteral("Invalid file name in commitPendingEdit: '") + trimmed + QLatin1Char('\'')};
        });
        setInvalidNameMessage(invalidNameMessageForCommit(trimmed));
        setShowInvalidNameError(true);
        return false;
    }
    settleEdit(id, trimmed, QStringLiteral("Auto-saved edit in commitPendingEdit: '"),
               QStringLiteral("Removed edit in commitPendingEdit (reverted to original) for operationId="));
    setEditingOperationId(std::nullopt);
    return true;
}

bool CategorizeVideosSummary::canStartEditing(const QUuid &newOperationId)
{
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
    return true;
}

QString CategorizeVideosSummary::shownFileName(const CategorizationOperation &operation) const
{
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
    if (path == operation.relativePath)
        edits.remove(operation.id);
    else
        edits.insert(operation.id, path);
    setRelativePathEdits(edits);
}

void CategorizeVideosSummary::folderChanged(const CategorizationOperation &operation, const QStringList &newPath)
{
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
    if (tags == operation.tags)
        edits.remove(operation.id);
    else
        edits.insert(operation.id, tags);
    setTagEdits(edits);
}

void CategorizeVideosSummary::tagsChanged(const CategorizationOperation &operation, const QStringList &newTags)
{
    const QString line = kTag + QStringLiteral("Tags changed for operation ") + uuidText(operation.id)
        + QStringLiteral(": ") + listNotation(operation.tags) + QStringLiteral(" -> ") + listNotation(newTags);
    logLater([line] { return QStringList{line}; });
}

void CategorizeVideosSummary::showCopiedToast()
{
    setToastMessage(QString::fromLatin1(kCopiedToastText));
    setShowToast(true);
}

double CategorizeVideosSummary::calculateTotalMinWidth(const ColumnVisibility &visibility)
{
    return ::calculateTotalMinWidth(visibility);
}

void CategorizeVideosSummary::handleTableBackgroundTap(const std::function<bool()> &resignFocus)
{
    logLater([] { return QStringList{kTag + QStringLiteral("Table background tap - dismissing edit")}; });
    const bool resigned = resignFocus && resignFocus();
    logLater([resigned] {
        return QStringList{kTag + QStringLiteral("makeFirstResponder(nil) returned: ") + boolText(resigned)};
    });
}
