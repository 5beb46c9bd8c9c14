#pragma once

// The review sheet's state: everything the sheet, its table, its cells and
// its panels read and write for one presentation, and the rules over it
// (search, column choice, recompute of the proposals, name-edit commit,
// cancel, apply hand-off, workbook export). No widgets: the views observe the
// NOTIFY signals and call the setters; tests drive it without a screen.
//
// One object per presentation of the sheet: the builder sets the inputs,
// every other member starts at its initial value, and the object is deleted
// when the sheet closes. Work it starts (log lines, the apply and export
// tasks) checks that the object still exists after every wait and does
// nothing when it is gone. GUI thread only.

#include "categorization/CategorizationOperation.h"
#include "controls/Links.h"
#include "foundation/FlowRecords.h"
#include "foundation/LogEntry.h"
#include "foundation/SettingEnums.h"
#include "queue/HandOvers.h"
#include "review/ColumnVisibility.h"
#include "review/ReviewTypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <optional>

class LocalizationManager;
class PlayVoicenoteAudioManager;
class QAManager;
class QuillmoorAuthManager;
class Settings;
class SettingsManager;
class VideoQueueManager;
class UserPrompts;

// Edits by operation id; they hold only changes.
using FileNameEdits = QHash<QUuid, QString>;
using PathEdits = QHash<QUuid, QStringList>;

// What the builder hands the sheet. A null manager means the shared one.
struct CategorizeVideosSummaryInputs
{
    LocalizationManager *localizationManager = nullptr;
    VideoQueueManager *queueManager = nullptr;
    PlayVoicenoteAudioManager *audioManager = nullptr;
    QuillmoorAuthManager *authManager = nullptr;
    // What the sheet shows while the queue holds no flow state.
    SummaryViewMode mode = SummaryViewMode::preview;
    // The last fallback of the recompute.
    QList<CategorizationOperation> initialOperations;
    // The sorted folder's bookmark at build time.
    QByteArray sortedFolder;
    // The live settings (policies, template, column list); not owned.
    Settings *settings = nullptr;
    // The hand-overs of the primary button, by the sheet's mode: submit the
    // preview with its folder choices, or apply the review with its edits.
    // Empty ones call the queue manager's own; either may throw.
    std::function<QCoro::Task<SubmitOutcome>(PreviewEdits)> submitPreview;
    std::function<QCoro::Task<ApplyOutcome>(ReviewEdits)> applyReview;
    // Ends the flow (closes the sheet).
    std::function<void()> onDismiss;

    // Saves the settings store after a column change (the shared manager when null).
    SettingsManager *settingsManager = nullptr;
    // The save panel and alerts of the workbook export (the installed one when null).
    UserPrompts *prompts = nullptr;
};

// The overrides of a recompute; an absent one is read from the settings.
struct ReviewOperationsOverrides
{
    std::optional<NoVoicenotePolicyEnum> noVoicenotePolicy = std::nullopt;
    std::optional<QString> unsortedSubfolder = std::nullopt;
    std::optional<bool> renameSortedFiles = std::nullopt;
    std::optional<FilenameTemplateEnum> filenameTemplate = std::nullopt;
};

class CategorizeVideosSummary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SummaryViewMode mode READ mode CONSTANT)
    Q_PROPERTY(QList<CategorizationOperation> operations READ operations NOTIFY operationsChanged)
    Q_PROPERTY(bool isQAUser READ isQAUser WRITE setIsQAUser NOTIFY isQAUserChanged)
    Q_PROPERTY(ColumnVisibility columnVisibility READ columnVisibility WRITE setColumnVisibility NOTIFY
                   columnVisibilityChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString activeSearchText READ activeSearchText WRITE setActiveSearchText NOTIFY activeSearchTextChanged)
    Q_PROPERTY(bool showAdvancedSettings READ showAdvancedSettings WRITE setShowAdvancedSettings NOTIFY
                   showAdvancedSettingsChanged)
    Q_PROPERTY(bool hasAnyTranscription READ hasAnyTranscription NOTIFY hasAnyTranscriptionChanged)
    Q_PROPERTY(FileNameEdits fileNameEdits READ fileNameEdits WRITE setFileNameEdits NOTIFY fileNameEditsChanged)
    Q_PROPERTY(std::optional<QUuid> editingOperationId READ editingOperationId WRITE setEditingOperationId NOTIFY
                   editingOperationIdChanged)
    Q_PROPERTY(QString editingText READ editingText WRITE setEditingText NOTIFY editingTextChanged)
    Q_PROPERTY(std::optional<QUuid> hoveredOperationId READ hoveredOperationId WRITE setHoveredOperationId NOTIFY
                   hoveredOperationIdChanged)
    Q_PROPERTY(int refocusTrigger READ refocusTrigger WRITE setRefocusTrigger NOTIFY refocusTriggerChanged)
    Q_PROPERTY(
        PathEdits relativePathEdits READ relativePathEdits WRITE setRelativePathEdits NOTIFY relativePathEditsChanged)
    Q_PROPERTY(PathEdits tagEdits READ tagEdits WRITE setTagEdits NOTIFY tagEditsChanged)
    Q_PROPERTY(bool isApplying READ isApplying NOTIFY isApplyingChanged)
    Q_PROPERTY(ApplyStage applyStage READ applyStage WRITE setApplyStage NOTIFY applyStageChanged)
    Q_PROPERTY(QStringList applyErrors READ applyErrors WRITE setApplyErrors NOTIFY applyErrorsChanged)
    Q_PROPERTY(std::optional<QString> showFatalApplyError READ showFatalApplyError WRITE setShowFatalApplyError NOTIFY
                   showFatalApplyErrorChanged)
    Q_PROPERTY(bool showInvalidNameError READ showInvalidNameError WRITE setShowInvalidNameError NOTIFY
                   showInvalidNameErrorChanged)
    Q_PROPERTY(
        QString invalidNameMessage READ invalidNameMessage WRITE setInvalidNameMessage NOTIFY invalidNameMessageChanged)
    Q_PROPERTY(bool showToast READ showToast WRITE setShowToast NOTIFY showToastChanged)
    Q_PROPERTY(QString toastMessage READ toastMessage WRITE setToastMessage NOTIFY toastMessageChanged)
    // Derived from the queue's flow state and the state above.
    Q_PROPERTY(SummaryViewMode effectiveMode READ effectiveMode NOTIFY effectiveModeChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    using ColumnVisibility = ::ColumnVisibility;

    using OperationsOverrides = ReviewOperationsOverrides;

    // The texts of the name check's alert.
    static QString invalidNameMessageForCommit(const QString &trimmedName);
    static QString invalidNameMessageForSwitch(const QString &trimmedName);

    explicit CategorizeVideosSummary(CategorizeVideosSummaryInputs inputs, QObject *parent = nullptr);
    ~CategorizeVideosSummary() override;

    // --- Inputs --------------------------------------------------------------

    LocalizationManager &localizationManager() const;
    VideoQueueManager &queueManager() const;
    PlayVoicenoteAudioManager &audioManager() const;
    QuillmoorAuthManager &authManager() const;
    // Where the sheet's questions to the user go: the inputs' prompts, the
    // installed ones when none.
    UserPrompts &prompts() const;
    SummaryViewMode mode() const { return m_inputs.mode; }
    const QList<CategorizationOperation> &initialOperations() const { return m_inputs.initialOperations; }
    QByteArray sortedFolder() const { return m_inputs.sortedFolder; }
    // Null when the settings object has gone away.
    Settings *settings() const;
    const std::function<void()> &onDismiss() const { return m_inputs.onDismiss; }

    // --- View state ----------------------------------------------------------

    // The finalized list the table shows; written only by updateOperations.
    const QList<CategorizationOperation> &operations() const { return m_operations; }
    bool isQAUser() const { return m_isQAUser; }
    void setIsQAUser(bool value);
    ColumnVisibility columnVisibility() const { return m_columnVisibility; }
    void setColumnVisibility(const ColumnVisibility &value);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &value);
    // The search field's debounce: each edit restarts it, and the search in
    // force follows the field when it runs out.
    const QTimer &searchTimer() const { return m_searchTimer; }
    void setSearchDebounce(std::chrono::milliseconds wait) { m_searchTimer.setInterval(wait); }
    // An edit of the search field: the search in force follows after the debounce.
    void editSearchText(const QString &value);
    // Return in the search field: the search in force follows at once (a
    // pending debounce still runs and sets the same text).
    void submitSearchText() { setActiveSearchText(m_searchText); }
    // The search in force; read by filteredOperations.
    QString activeSearchText() const { return m_activeSearchText; }
    void setActiveSearchText(const QString &value);
    bool showAdvancedSettings() const { return m_showAdvancedSettings; }
    void setShowAdvancedSettings(bool value);
    // The advanced settings' disclosure button.
    void toggleAdvancedSettings();
    // Some shown operation has a transcription; written by updateOperations.
    bool hasAnyTranscription() const { return m_hasAnyTranscription; }
    FileNameEdits fileNameEdits() const { return m_fileNameEdits; }
    void setFileNameEdits(const FileNameEdits &value);
    std::optional<QUuid> editingOperationId() const { return m_editingOperationId; }
    void setEditingOperationId(const std::optional<QUuid> &value);
    QString editingText() const { return m_editingText; }
    void setEditingText(const QString &value);
    std::optional<QUuid> hoveredOperationId() const { return m_hoveredOperationId; }
    void setHoveredOperationId(const std::optional<QUuid> &value);
    int refocusTrigger() const { return m_refocusTrigger; }
    void setRefocusTrigger(int value);
    PathEdits relativePathEdits() const { return m_relativePathEdits; }
    void setRelativePathEdits(const PathEdits &value);
    PathEdits tagEdits() const { return m_tagEdits; }
    void setTagEdits(const PathEdits &value);
    // An apply hand-off runs; the primary button is disabled meanwhile.
    bool isApplying() const { return m_isApplying; }
    ApplyStage applyStage() const { return m_applyStage; }
    // Every assignment is logged, also of an equal value.
    void setApplyStage(ApplyStage stage);
    QStringList applyErrors() const { return m_applyErrors; }
    // Every assignment is logged, also of an equal list.
    void setApplyErrors(const QStringList &errors);
    std::optional<QString> showFatalApplyError() const { return m_showFatalApplyError; }
    void setShowFatalApplyError(const std::optional<QString> &value);
    // What failed, for the fatal alert's title: the key of the failed step
    // (the request to the agent, or the copy). Set before the message.
    QString fatalApplyErrorTitleKey() const { return m_fatalApplyErrorTitleKey; }
    bool showInvalidNameError() const { return m_showInvalidNameError; }
    void setShowInvalidNameError(bool value);
    // The invalid-name alert's OK: the cell being edited takes the focus again.
    void acknowledgeInvalidName();
    QString invalidNameMessage() const { return m_invalidNameMessage; }
    void setInvalidNameMessage(const QString &value);
    bool showToast() const { return m_showToast; }
    void setShowToast(bool value);
    QString toastMessage() const { return m_toastMessage; }
    void setToastMessage(const QString &value);

    // --- Derived values ------------------------------------------------------

    // The title of the sheet (and of its window and table): the preview's or
    // the review's, with the number of all operations, whatever the search shows.
    QString title() const;
    // The fatal alert's title, named after the step that failed.
    QString fatalApplyErrorTitle() const;
    // A link of the destination line: the sorted folder's opens the live
    // settings' folder through `openSortedFolder`; others leave the application.
    MarkdownLinkOutcome openDestinationLink(const QString &href,
                                            const std::function<void(QByteArray)> &openSortedFolder);

    // The queue's flow state, read now.
    std::optional<CategorizationFlowState> flowState() const;
    // Its text for the log lines ("nil" without one).
    QString flowStateDescription() const;
    // What the sheet shows: the flow state decides, else the apply stage.
    SummaryRoute route() const;
    // True while the agent is asked (Escape and the close button then stop waiting).
    bool isAskingAgent() const;
    // True while Escape and the close button are refused.
    bool isDismissalLocked() const { return m_isApplying || isBusy(); }
    // The clips the agent would be asked about: those needing its folder.
    qsizetype agentClipCount() const;
    // True while the flow transcribes, categorizes or copies.
    bool isBusy() const;
    // The queue's flow state decides; without one, the `mode` input.
    SummaryViewMode effectiveMode() const;
    // The operations passing the active search under the effective columns.
    QList<CategorizationOperation> filteredOperations() const;
    bool operationMatchesSearch(const CategorizationOperation &operation, const ColumnVisibility &visibility) const;
    // The columns drawn for `visibility` under the effective mode.
    ColumnVisibility effectiveColumnVisibility(const ColumnVisibility &visibility) const;
    ColumnVisibility effectiveColumnVisibility() const { return effectiveColumnVisibility(m_columnVisibility); }
    // Has voice notes and no folder, counting a folder edit.
    bool operationNeedsAICategorization(const CategorizationOperation &operation) const;

    // --- Column choice -------------------------------------------------------

    // Reads the stored column list into columnVisibility.
    void loadColumnVisibility();
    // Writes the shown columns into the settings and saves the store.
    void saveColumnVisibility();

    // --- Proposals -----------------------------------------------------------

    // Finalizes the queue's unfinished list again under the settings (or the
    // overrides) into `operations`; the queue's lists are only read.
    void updateOperations(OperationsOverrides overrides = {});

    // --- Name editing --------------------------------------------------------

    // Settles the open name edit: false (and the alert raised, the edit left
    // open) when its text is not acceptable.
    bool commitPendingEdit();
    // Whether the name cell of `newOperationId` may start editing; settles an
    // acceptable open edit of another cell.
    bool canStartEditing(const QUuid &newOperationId);
    // The name a row shows: its pending name, else the proposal.
    QString shownFileName(const CategorizationOperation &operation) const;

    // --- The table's bindings ----------------------------------------------------
    // A folder or tag list written here is stored as an edit only while it
    // differs from the operation's proposal; the proposal removes the edit.

    QStringList relativePathFor(const CategorizationOperation &operation) const;
    void setRelativePathFor(const CategorizationOperation &operation, const QStringList &path);
    bool isFolderEdited(const QUuid &operationId) const { return m_relativePathEdits.contains(operationId); }
    // Logs a folder change against the proposal (never an earlier edit).
    void folderChanged(const CategorizationOperation &operation, const QStringList &newPath);

    QStringList tagsFor(const CategorizationOperation &operation) const;
    void setTagsFor(const CategorizationOperation &operation, const QStringList &tags);
    bool areTagsEdited(const QUuid &operationId) const { return m_tagEdits.contains(operationId); }
    // Logs a tag change against the proposal.
    void tagsChanged(const CategorizationOperation &operation, const QStringList &newTags);

    // The toast of every copy in the table: "Copied to clipboard".
    void showCopiedToast();

    // The sum of the minimum widths of the columns shown by `visibility`.
    static double calculateTotalMinWidth(const ColumnVisibility &visibility);

    // A click on the table's empty space while a name is edited: takes the
    // keyboard focus away from the window's focused control, which ends the
    // edit through the field's own end of editing. `resignFocus` does that and
    // answers whether it could (false without an active window).
    void handleTableBackgroundTap(const std::function<bool()> &resignFocus);

    // --- Appearance ----------------------------------------------------------------

    // The sheet came on screen: reads the column choice, recomputes the
    // proposals and asks (without waiting) whether the signed-in user is a
    // tester of `testers` (the shared list when null).
    void appear(const QAManager *testers = nullptr);
    // The sheet left the screen: the posters are let go and playback stops.
    void disappear();

    // --- Cancel, apply, export -------------------------------------------------

    // Resets the queue's preview or review and closes the sheet.
    void handleCancel();
    // The flow's error list was closed: the flow ends (which closes the
    // sheet); the sheet's apply stage, errors and onDismiss stay untouched.
    void closeFlowErrors();
    // The sheet's own error list was closed: the apply stage returns to idle,
    // its errors are emptied and onDismiss closes the sheet.
    void closeSheetErrors();
    // While the agent is asked: stops waiting, drops the request and its
    // outcome, and returns to the preview with the sheet's edits; the sheet
    // takes a new apply at once. Nothing otherwise.
    void stopWaitingForAgent();
    // Commits the open edit, then hands the edits to the queue in a task of
    // its own (submitPreview or applyReview, by the mode) and routes on the
    // outcome; returns at once.
    void handleApply();
    // Asks for a file and writes the workbook of `operations` into it, then
    // reports the outcome in an alert; returns at once.
    void exportWorkbook();

signals:
    void operationsChanged();
    void isQAUserChanged();
    void columnVisibilityChanged();
    void searchTextChanged();
    void activeSearchTextChanged();
    void showAdvancedSettingsChanged();
    void hasAnyTranscriptionChanged();
    void fileNameEditsChanged();
    void editingOperationIdChanged();
    void editingTextChanged();
    void hoveredOperationIdChanged();
    void refocusTriggerChanged();
    void relativePathEditsChanged();
    void tagEditsChanged();
    void isApplyingChanged();
    void applyStageChanged();
    void applyErrorsChanged();
    void showFatalApplyErrorChanged();
    void showInvalidNameErrorChanged();
    void invalidNameMessageChanged();
    void showToastChanged();
    void toastMessageChanged();
    void effectiveModeChanged();
    void isBusyChanged();
    // The result of filteredOperations() may have changed.
    void filteredOperationsChanged();
    // The result of effectiveColumnVisibility() may have changed.
    void effectiveColumnVisibilityChanged();
    // The flow state changed (also to an equal one: the page shows its values).
    void flowStateChanged();
    // The route, or what its page shows (the flow state, the apply stage or
    // its errors), may have changed.
    void routeChanged();

private:
    struct SettingsValues
    {
        NoVoicenotePolicyEnum noVoicenotePolicy;
        QString unsortedSubfolder;
        bool renameSortedFiles;
        FilenameTemplateEnum filenameTemplate;
    };
    SettingsValues settingsValues() const;
    SettingsManager &settingsManager() const;

    void setIsApplying(bool value);
    // Follows the queue's flow state: the proposals are computed again when
    // it reaches the preview or the review.
    void handleFlowStateChange();
    // Follows the four settings that shape the proposals: each change (not a
    // repeat) is logged and recomputes with the new value.
    void observeSettings();
    void setOperations(const QList<CategorizationOperation> &operations);
    void setHasAnyTranscription(bool value);
    // Emits the derived values' signals when their inputs changed.
    void refreshDerived();

    // Writes `compose`'s lines from the event loop a moment later, reading
    // their values then; dropped when the sheet is gone by then.
    void logLater(std::function<QStringList()> compose, LogSeverity severity = LogSeverity::debug);

    // Stores, replaces or removes the name edit of `id` against the shown name.
    void settleEdit(const QUuid &id, const QString &trimmed, const QString &savedPrefix, const QString &removedPrefix);

    QCoro::Task<void> runApply();
    QCoro::Task<void> runExport();

    CategorizeVideosSummaryInputs m_inputs;
    QPointer<Settings> m_settings;

    QList<CategorizationOperation> m_operations;
    bool m_isQAUser = false;
    ColumnVisibility m_columnVisibility;
    QString m_searchText;
    QTimer m_searchTimer;
    QString m_activeSearchText;
    bool m_showAdvancedSettings = false;
    bool m_hasAnyTranscription = false;
    FileNameEdits m_fileNameEdits;
    std::optional<QUuid> m_editingOperationId;
    QString m_editingText;
    std::optional<QUuid> m_hoveredOperationId;
    int m_refocusTrigger = 0;
    PathEdits m_relativePathEdits;
    PathEdits m_tagEdits;
    bool m_isApplying = false;
    ApplyStage m_applyStage = ApplyStage::idle;
    QStringList m_applyErrors;
    std::optional<QString> m_showFatalApplyError;
    QString m_fatalApplyErrorTitleKey;
    // Numbers the apply hand-offs: a hand-off that is no longer the latest
    // (the user stopped waiting for it) routes nothing.
    quint64 m_applyRun = 0;
    bool m_showInvalidNameError = false;
    QString m_invalidNameMessage;
    bool m_showToast = false;
    QString m_toastMessage;

    // The last value seen of each observed value: Settings' signals carry no
    // value, and a repeat is no change.
    std::optional<CategorizationFlowState> m_lastFlowState;
    SettingsValues m_lastSettings;

    // The derived values as last announced.
    SummaryViewMode m_announcedMode = SummaryViewMode::preview;
    bool m_announcedBusy = false;
    ColumnVisibility m_announcedColumns;
};
