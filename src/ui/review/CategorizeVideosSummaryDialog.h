#pragma once

// The review sheet of a batch: a window-modal dialog over the main window that
// shows, as the batch goes, the transcription progress, the preview table, the
// agent at work, the review table, the copy progress and the error lists. It
// owns the sheet's state (CategorizeVideosSummary), built from the inputs the
// main window hands it, and is deleted when it closes.
//
//     auto *sheet = new CategorizeVideosSummaryDialog(ReviewSheetInputs::make(queue, settings), window);
//     sheet->open();
//
// It lays out; the rules are the sheet's. The page follows the sheet's
// route() (the queue's flow state, else its own apply stage); the header,
// the button bar, the copy toast and the naming settings are parts of their
// own (SummaryHeader, SummaryButtonBar, CopyToast, NamingSettingsPanel).
// While the agent is asked, Escape, the close button and the page's Cancel
// stop waiting and return to the preview; while clips are transcribed or
// copied the sheet cannot be closed with Escape or the window's close
// button; its buttons stay enabled. Every timer and task it
// starts is tied to it: closing it mid-run leaves no late effect.

#include "foundation/FlowRecords.h"
#include "foundation/Localization.h"
#include "foundation/SettingEnums.h"
#include "foundation/TimerFactory.h"
#include "review/CategorizeVideosSummary.h"
#include "ui/controls/NamingSettingsPanel.h"
#include "ui/review/ErrorListWidget.h"
#include "ui/review/SummaryButtonBar.h"

#include <QDialog>
#include <QMessageBox>
#include <QParallelAnimationGroup>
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
class ToggleSwitch;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QToolButton;
class ReviewColumnsMenuButton;
class ReviewTableContent;
class CopyToast;
class SummaryHeader;

struct CategorizeVideosSummaryDialogOptions
{
    // The wait after the last edit of the search field before the table filters.
    std::chrono::milliseconds searchDebounce{2000};
    // How long the copy toast stays, from its appearance.
    std::chrono::milliseconds toastLifetime{5000};
    // The toast's slide and fade.
    std::chrono::milliseconds toastAnimation{300};
    // Makes the toast's lifetime timer, set up and started by the sheet (a
    // plain QTimer when null); tests hand out timers they fire themselves.
    TimerFactory makeTimer;
    // The tester list (the shared one when null).
    const QAManager *qaManager = nullptr;
    // Reveals the sorted folder of a bookmark (later, in a file-manager window, by default).
    std::function<void(QByteArray)> openSortedFolder;
    // Whether the desktop asks for less motion: the advanced settings then
    // open and close at once and the rename switch's knob jumps (none: never).
    std::function<bool()> reduceMotion;
};

class CategorizeVideosSummaryDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 700;
    static constexpr int kIdealWidth = 900;
    static constexpr int kMinimumHeight = 450;
    static constexpr int kIdealHeight = 600;
    static constexpr int kSearchFieldWidth = 250;
    static constexpr int kPickerWidth = NamingSettingsPanel::kPickerWidth;
    static constexpr int kPolicyListWidth = NamingSettingsPanel::kPolicyListWidth;
    static constexpr int kTemplateListWidth = NamingSettingsPanel::kTemplateListWidth;
    static constexpr int kUnsortedFieldWidth = NamingSettingsPanel::kUnsortedFieldWidth;

    // What the sheet shows (the sheet's route()).
    using Route = SummaryRoute;

    CategorizeVideosSummaryDialog(CategorizeVideosSummaryInputs inputs, QWidget *parent = nullptr,
                                  CategorizeVideosSummaryDialogOptions options = {});
    ~CategorizeVideosSummaryDialog() override;

    CategorizeVideosSummary *summary() const { return m_summary; }
    Route route() const { return m_route; }
    // True while Escape and the close button are refused.
    bool isDismissalLocked() const { return m_summary->isDismissalLocked(); }

    // The parts on show, for tests and the table's neighbours.
    QStackedWidget *pages() const { return m_pages; }
    ProcessFlowIndicator *headerIndicator() const;
    QLabel *titleLabel() const;
    QLineEdit *searchField() const { return m_search; }
    ReviewColumnsMenuButton *columnsMenu() const { return m_columns; }
    ReviewTableContent *tableContent() const { return m_table; }
    MarkdownView *destinationLine() const { return m_destination; }
    QPushButton *advancedButton() const { return m_advancedButton; }
    NamingSettingsPanel *advancedPanel() const { return m_advancedPanel; }
    PickerWithHelpTextView *policyPicker() const { return m_advancedPanel->policyPicker(); }
    QWidget *unsortedRow() const { return m_advancedPanel->unsortedRow(); }
    QLineEdit *unsortedField() const { return m_advancedPanel->unsortedField(); }
    ToggleSwitch *renameSwitch() const { return m_advancedPanel->renameSwitch(); }
    // The advanced settings' opening or closing while it runs (height and
    // opacity together), else null.
    QParallelAnimationGroup *advancedAnimation() const { return m_advancedAnimation; }
    // The opening and closing of the advanced settings: a critically damped
    // spring of 0.3 s response, played as an ease-out of that length.
    static constexpr int kAdvancedAnimationMs = 300;
    QWidget *templateRow() const { return m_advancedPanel->templateRow(); }
    PickerWithHelpTextView *templatePicker() const { return m_advancedPanel->templatePicker(); }
    QWidget *buttonBar() const { return m_bar; }
    QPushButton *exportButton() const { return m_bar->exportButton(); }
    QPushButton *cancelButton() const { return m_bar->cancelButton(); }
    SummaryPrimaryButton *primaryButton() const { return m_bar->primaryButton(); }
    // The toast's box while it is on show, else null.
    QWidget *toast() const;
    QLabel *toastLabel() const;
    // The flow layout's indicator and progress panel (null until first shown).
    ProcessFlowIndicator *flowIndicator() const { return m_flowIndicator; }
    CategorizationProgressView *progressView() const;
    // The error list on show, else null.
    ErrorListWidget *errorList() const { return m_errorList; }
    QDialog *invalidNameAlert() const { return m_invalidNameAlert; }
    QDialog *fatalAlert() const { return m_fatalAlert; }
    // The flow page's Cancel (shown while the agent is asked; null until that page is first shown).
    QPushButton *flowCancelButton() const { return m_flowCancel; }

    // Escape and the window's close button: while the agent is asked, stop
    // waiting; refused while other work runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The text of `key`, its placeholders filled ("{agent-name}" always).
    QString text(const QString &key, const Placeholders &values = {}) const;
    // Writes `compose`'s lines a moment later, from the event loop; nothing
    // when the sheet is gone by then.
    void logLater(std::function<QStringList()> compose);

    QWidget *buildReviewPage();
    QWidget *buildTopBar(QWidget *parent);
    QWidget *buildAdvancedSection(QWidget *parent);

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

    // Diagnostic lines of the name editing's state, while the sheet is on screen.
    void handleInvalidNameErrorChange();
    void handleRefocusTriggerChange();
    void handleEditingOperationChange();
    void handleFatalErrorChange();

    CategorizeVideosSummaryDialogOptions m_options;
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

    SummaryHeader *m_header = nullptr;
    QLineEdit *m_search = nullptr;
    ReviewColumnsMenuButton *m_columns = nullptr;
    ReviewTableContent *m_table = nullptr;
    MarkdownView *m_destination = nullptr;
    QPushButton *m_advancedButton = nullptr;
    NamingSettingsPanel *m_advancedPanel = nullptr;
    QPointer<QParallelAnimationGroup> m_advancedAnimation;
    // Where the panel is, or is going: open or closed.
    bool m_advancedOpen = false;
    SummaryButtonBar *m_bar = nullptr;
    CopyToast *m_toast = nullptr;

    ProcessFlowIndicator *m_flowIndicator = nullptr;
    CategorizationProgressView *m_flowProgress = nullptr;
    QPushButton *m_flowCancel = nullptr;
    CategorizationProgressView *m_progressOnly = nullptr;
    QPointer<ErrorListWidget> m_errorList;
    QPointer<QDialog> m_invalidNameAlert;
    QPointer<QDialog> m_fatalAlert;

    // The last value seen of each value with a diagnostic line.
    bool m_lastShowInvalidNameError = false;
    int m_lastRefocusTrigger = 0;
    std::optional<QUuid> m_lastEditingOperationId;
};
