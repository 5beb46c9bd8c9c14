#pragma once

// The review sheet of a batch: a window-modal dialog over the main window that
// shows, as the batch goes, the transcription progress, the preview table, the
// agent at work, the review table, the copy progress and the error lists. It
// owns the sheet's state (CategorizeVideosSummary), built from the inputs the
// main window hands it, and is deleted when it closes.
//
//     auto *sheet = new CategorizeVideosSummaryView(ReviewSheetInputs::make(queue, settings), window);
//     sheet->open();
//
// What it shows follows the queue's flow state, else the sheet's own apply
// stage (route()). While the agent is asked, Escape, the close button and
// the page's Cancel stop waiting and return to the preview; while clips are
// transcribed or copied the sheet cannot be closed with Escape or the
// window's close button; its buttons stay enabled. Every timer and task it
// starts is tied to it: closing it mid-run leaves no late effect.

#include "foundation/FlowRecords.h"
#include "foundation/Localization.h"
#include "foundation/SettingEnums.h"
#include "review/CategorizeVideosSummary.h"
#include "ui/review/ErrorListDialog.h"

#include <QDialog>
#include <QParallelAnimationGroup>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <optional>

class CategorizationProgressView;
class MarkdownView;
class PickerWithHelpTextView;
class ProcessFlowIndicator;
class QAManager;
class QPropertyAnimation;
class ToggleSwitch;
class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QParallelAnimationGroup;
class QStackedWidget;
class QToolButton;
class ReviewColumnsMenuButton;
class ReviewTableContent;

struct CategorizeVideosSummaryViewOptions
{
    // The wait after the last edit of the search field before the table filters.
    std::chrono::milliseconds searchDebounce{2000};
    // How long the copy toast stays, from its appearance.
    std::chrono::milliseconds toastLifetime{5000};
    // The toast's slide and fade.
    std::chrono::milliseconds toastAnimation{300};
    // The tester list (the shared one when null).
    const QAManager *qaManager = nullptr;
    // Reveals the sorted folder of a bookmark (later, in a file-manager window, by default).
    std::function<void(QByteArray)> openSortedFolder;
    // Whether the desktop asks for less motion: the advanced settings then
    // open and close at once and the rename switch's knob jumps (none: never).
    std::function<bool()> reduceMotion;
};

// The primary button: one line in review; in preview the agent's line over a
// caption with the number of clips the agent will be asked about.
class SummaryPrimaryButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SummaryPrimaryButton(QWidget *parent = nullptr);
    // One line: `first` as the button's text. Two lines: both as labels.
    void setLines(const QString &first, const std::optional<QString> &second);
    QString firstLine() const { return m_first; }
    std::optional<QString> secondLine() const { return m_second; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_first;
    std::optional<QString> m_second;
    QWidget *m_stack;
    QLabel *m_line1;
    QLabel *m_line2;
};

class CategorizeVideosSummaryView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 700;
    static constexpr int kIdealWidth = 900;
    static constexpr int kMinimumHeight = 450;
    static constexpr int kIdealHeight = 600;
    static constexpr int kSearchFieldWidth = 250;
    static constexpr int kPickerWidth = 390;
    static constexpr int kPolicyListWidth = 780;
    static constexpr int kTemplateListWidth = 400;
    static constexpr int kUnsortedFieldWidth = 250;

    // What the sheet shows.
    enum class Route {
        review,       // header, search bar, table and buttons
        flowProgress, // the flow indicator over the progress panel
        progress,     // the progress panel alone (an apply run of a closing sheet)
        flowErrors,   // the flow's error list; closing it ends the flow
        sheetErrors,  // the sheet's own error list; closing it closes the sheet
    };

    CategorizeVideosSummaryView(CategorizeVideosSummaryInputs inputs, QWidget *parent = nullptr,
                                CategorizeVideosSummaryViewOptions options = {});
    ~CategorizeVideosSummaryView() override;

    CategorizeVideosSummary *summary() const { return m_summary; }
    Route route() const { return m_route; }
    // True while Escape and the close button are refused.
    bool isDismissalLocked() const;

    // The parts on show, for tests and the table's neighbours.
    QStackedWidget *pages() const { return m_pages; }
    ProcessFlowIndicator *headerIndicator() const { return m_headerIndicator; }
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *searchField() const { return m_search; }
    ReviewColumnsMenuButton *columnsMenu() const { return m_columns; }
    ReviewTableContent *tableContent() const { return m_table; }
    MarkdownView *destinationLine() const { return m_destination; }
    QPushButton *advancedButton() const { return m_advancedButton; }
    QFrame *advancedPanel() const { return m_advancedPanel; }
    PickerWithHelpTextView *policyPicker() const { return m_policyPicker; }
    QWidget *unsortedRow() const { return m_unsortedRow; }
    QLineEdit *unsortedField() const { return m_unsortedField; }
    ToggleSwitch *renameSwitch() const { return m_renameSwitch; }
    // The advanced settings' opening or closing while it runs (height and
    // opacity together), else null.
    QParallelAnimationGroup *advancedAnimation() const { return m_advancedAnimation; }
    // The opening and closing of the advanced settings: a critically damped
    // spring of 0.3 s response, played as an ease-out of that length.
    static constexpr int kAdvancedAnimationMs = 300;
    QWidget *templateRow() const { return m_templateRow; }
    PickerWithHelpTextView *templatePicker() const { return m_templatePicker; }
    QWidget *buttonBar() const { return m_bar; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *cancelButton() const { return m_cancel; }
    SummaryPrimaryButton *primaryButton() const { return m_primary; }
    // The toast's box while it is on show, else null.
    QWidget *toast() const;
    QLabel *toastLabel() const { return m_toastLabel; }
    // The flow layout's indicator and progress panel (null until first shown).
    ProcessFlowIndicator *flowIndicator() const { return m_flowIndicator; }
    CategorizationProgressView *progressView() const;
    // The error list on show, else null.
    ErrorListDialog *errorList() const { return m_errorList; }
    QMessageBox *invalidNameAlert() const { return m_invalidNameAlert; }
    QMessageBox *fatalAlert() const { return m_fatalAlert; }
    // The flow page's Cancel (shown while the agent is asked; null until that page is first shown).
    QPushButton *flowCancelButton() const { return m_flowCancel; }

    // The option texts of the advanced settings.
    QString policyLabel(NoVoicenotePolicyEnum policy) const;
    QString policyHelpText(NoVoicenotePolicyEnum policy) const;
    QString templateLabel(FilenameTemplateEnum value) const;
    QString templateExample(FilenameTemplateEnum value) const;

    // Escape and the window's close button: while the agent is asked, stop
    // waiting; refused while other work runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The text of `key`, its placeholders filled ("{agent-name}" always).
    QString text(const QString &key, const Placeholders &values = {}) const;
    std::optional<CategorizationFlowState> flowState() const;
    bool isAskingAgent() const;
    Route computeRoute() const;
    // Writes `compose`'s lines a moment later, from the event loop; nothing
    // when the sheet is gone by then.
    void logLater(std::function<QStringList()> compose);

    QWidget *buildReviewPage();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildTopBar(QWidget *parent);
    QWidget *buildAdvancedSection(QWidget *parent);
    QWidget *buildButtonBar(QWidget *parent);
    void buildToast(QWidget *page);

    // Picks the page for the flow state and apply stage (every change of either).
    void reroute();
    void showFlowProgress(const CategorizationFlowState &state);
    void showProgressOnly();
    void showErrorList(const QStringList &errors, bool fromFlow);

    void refreshTexts();
    void refreshHeader();
    void refreshButtons();
    void refreshAdvanced();
    void setAdvancedPanelOpen(bool open);
    bool reducesMotion() const;
    void refreshPolicyOptions();

    void handleSearchTextChange(const QString &text);
    void handleFlowStateChange();
    void handleToastChange();
    void placeToast();
    void animateToast(bool in);

    void handlePolicyChange(NoVoicenotePolicyEnum value);
    void handleUnsortedSubfolderChange(const QString &value);
    void handleRenameChange(bool value);
    void handleTemplateChange(FilenameTemplateEnum value);

    void handleInvalidNameErrorChange();
    void handleRefocusTriggerChange();
    void handleEditingOperationChange();
    void handleFatalErrorChange();

    void appear();
    void disappear();

    CategorizeVideosSummaryViewOptions m_options;
    CategorizeVideosSummary *m_summary;
    Route m_route = Route::review;
    bool m_appeared = false;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_reviewPage = nullptr;
    QWidget *m_flowPage = nullptr;
    QWidget *m_progressPage = nullptr;
    QWidget *m_errorPage = nullptr;
    std::optional<QStringList> m_errorPageErrors;
    bool m_errorPageFromFlow = false;

    ProcessFlowIndicator *m_headerIndicator = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    ReviewColumnsMenuButton *m_columns = nullptr;
    ReviewTableContent *m_table = nullptr;
    MarkdownView *m_destination = nullptr;
    QPushButton *m_advancedButton = nullptr;
    QFrame *m_advancedPanel = nullptr;
    QLabel *m_policyLabel = nullptr;
    PickerWithHelpTextView *m_policyPicker = nullptr;
    QWidget *m_unsortedRow = nullptr;
    QLabel *m_unsortedLabel = nullptr;
    QLineEdit *m_unsortedField = nullptr;
    QLabel *m_renameLabel = nullptr;
    ToggleSwitch *m_renameSwitch = nullptr;
    QPointer<QParallelAnimationGroup> m_advancedAnimation;
    // Where the panel is, or is going: open or closed.
    bool m_advancedOpen = false;
    QWidget *m_templateRow = nullptr;
    QLabel *m_templateLabel = nullptr;
    PickerWithHelpTextView *m_templatePicker = nullptr;
    QWidget *m_bar = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_cancel = nullptr;
    SummaryPrimaryButton *m_primary = nullptr;

    QWidget *m_toastBox = nullptr;
    QLabel *m_toastLabel = nullptr;
    QGraphicsOpacityEffect *m_toastOpacity = nullptr;
    QParallelAnimationGroup *m_toastAnimation = nullptr;
    bool m_toastShown = false;

    ProcessFlowIndicator *m_flowIndicator = nullptr;
    CategorizationProgressView *m_flowProgress = nullptr;
    QPushButton *m_flowCancel = nullptr;
    CategorizationProgressView *m_progressOnly = nullptr;
    QPointer<ErrorListDialog> m_errorList;
    QPointer<QMessageBox> m_invalidNameAlert;
    QPointer<QMessageBox> m_fatalAlert;

    // The last value seen of each observed value, for the old/new lines and
    // to tell a change from a repeat.
    std::optional<CategorizationFlowState> m_lastFlowState;
    NoVoicenotePolicyEnum m_lastPolicy{};
    QString m_lastUnsortedSubfolder;
    bool m_lastRename = false;
    FilenameTemplateEnum m_lastTemplate{};
    bool m_lastShowInvalidNameError = false;
    int m_lastRefocusTrigger = 0;
    std::optional<QUuid> m_lastEditingOperationId;
};
