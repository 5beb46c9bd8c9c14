/*
 * Presents one CategorizeVideosSummary as a window-modal sheet: the summary holds the state, the
 * dialog the widgets. User actions call the summary, and its change signals come back to reroute()
 * or a refresh method, which reads the new state. reroute() picks the page of a stacked widget:
 * the review page is built in the constructor, the progress pages on first use, and the error page
 * again whenever its errors or their source differ. Alerts follow flags in the summary, and
 * closing one clears its flag. An attempt to dismiss the sheet first stops a wait for the agent,
 * then respects the dismissal lock.
 */
#include "ui/review/CategorizeVideosSummaryDialog.h"
#include "ui/foundationviews/QtUserPrompts.h"

#include "controls/Links.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "review/ProcessFlow.h"
#include "review/ReviewDescriptions.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/NamingSettingsPanel.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/review/CategorizationProgressView.h"
#include "ui/review/CopyToast.h"
#include "ui/review/ErrorListWidget.h"
#include "ui/review/ProcessFlowIndicator.h"
#include "ui/review/ReviewColumnsMenu.h"
#include "ui/review/ReviewTableContent.h"
#include "ui/review/ReviewTableView.h"
#include "ui/review/SummaryButtonBar.h"
#include "ui/review/SummaryHeader.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kTag = QStringLiteral("[CategorizeVideosSummary] ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// --- The sheet -------------------------------------------------------------------

CategorizeVideosSummaryDialog::CategorizeVideosSummaryDialog(CategorizeVideosSummaryInputs inputs, QWidget *parent,
                                                             CategorizeVideosSummaryDialogOptions options)
    : QDialog(parent)
    , m_options(std::move(options))
    , m_summary(new CategorizeVideosSummary(std::move(inputs), this))
{
    setObjectName(QStringLiteral("reviewSheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kIdealWidth, kIdealHeight);

    m_summary->setSearchDebounce(m_options.searchDebounce);
    // The handlers log old and new values, but the signals are used without the old one. These
    // copies start from the summary's current values, so the first change is logged with the right
    // predecessor.
    m_lastShowInvalidNameError = m_summary->showInvalidNameError();
    m_lastRefocusTrigger = m_summary->refocusTrigger();
    m_lastEditingOperationId = m_summary->editingOperationId();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    // Built before any signal is connected, because the refresh methods use the header, button
    // bar, search field and toast without creating them.
    m_reviewPage = buildReviewPage();
    m_pages->addWidget(m_reviewPage);

    CategorizeVideosSummary *s = m_summary;
    connect(s, &CategorizeVideosSummary::routeChanged, this, &CategorizeVideosSummaryDialog::reroute);
    connect(s, &CategorizeVideosSummary::operationsChanged, this, [this] {
        refreshHeader();
        refreshButtons();
    });
    connect(s, &CategorizeVideosSummary::relativePathEditsChanged, this,
            &CategorizeVideosSummaryDialog::refreshButtons);
    connect(s, &CategorizeVideosSummary::effectiveModeChanged, this, &CategorizeVideosSummaryDialog::refreshTexts);
    connect(s, &CategorizeVideosSummary::isApplyingChanged, this, &CategorizeVideosSummaryDialog::refreshButtons);
    connect(s, &CategorizeVideosSummary::isQAUserChanged, this, &CategorizeVideosSummaryDialog::refreshButtons);
    connect(s, &CategorizeVideosSummary::showInvalidNameErrorChanged, this,
            &CategorizeVideosSummaryDialog::handleInvalidNameErrorChange);
    connect(s, &CategorizeVideosSummary::refocusTriggerChanged, this,
            &CategorizeVideosSummaryDialog::handleRefocusTriggerChange);
    connect(s, &CategorizeVideosSummary::editingOperationIdChanged, this,
            &CategorizeVideosSummaryDialog::handleEditingOperationChange);
    connect(s, &CategorizeVideosSummary::showFatalApplyErrorChanged, this,
            &CategorizeVideosSummaryDialog::handleFatalErrorChange);
    connect(s, &CategorizeVideosSummary::showAdvancedSettingsChanged, this,
            &CategorizeVideosSummaryDialog::refreshAdvanced);
    connect(&s->localizationManager(), &LocalizationManager::changed, this,
            &CategorizeVideosSummaryDialog::refreshTexts);

    // Texts come first and the page after them. reroute() refreshes the header and buttons once
    // more, since they are to match the route that was chosen.
    refreshTexts();
    reroute();
}

CategorizeVideosSummaryDialog::~CategorizeVideosSummaryDialog() = default;

QString CategorizeVideosSummaryDialog::text(const QString &key, const Placeholders &values) const
{
    return m_summary->localizationManager().localizedText(key, values);
}

// Gives the toast only while it is shown, otherwise null; toastLabel() reaches its label in either
// case.
QWidget *CategorizeVideosSummaryDialog::toast() const
{
    return m_toast && m_toast->isShown() ? m_toast : nullptr;
}

QLabel *CategorizeVideosSummaryDialog::titleLabel() const
{
    return m_header->titleLabel();
}

ProcessFlowIndicator *CategorizeVideosSummaryDialog::headerIndicator() const
{
    return m_header->indicator();
}

QLabel *CategorizeVideosSummaryDialog::toastLabel() const
{
    return m_toast->label();
}

// The two progress pages each own a view. On every route but `progress` this gives the flow page's
// view, even when that page is not the one on top.
CategorizationProgressView *CategorizeVideosSummaryDialog::progressView() const
{
    if (m_route == Route::progress)
        return m_progressOnly;
    return m_flowProgress;
}

// Queues the composing as well as the writing, so both happen on a later turn of the event loop.
// Values captured by the caller are those of the moment of the call, while anything `compose`
// reads through a pointer is as it stands when the line is written. If the dialog is destroyed
// first, Qt drops the queued call.
void CategorizeVideosSummaryDialog::logLater(std::function<QStringList()> compose)
{
    QMetaObject::invokeMethod(
        this,
        [compose = std::move(compose)] {
            for (const QString &line : compose())
                globalLog().logMessage(line, LogSeverity::debug);
        },
        Qt::QueuedConnection);
}

// --- Layouts ---------------------------------------------------------------------

QWidget *CategorizeVideosSummaryDialog::buildReviewPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("reviewLayout"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new SummaryHeader(m_summary, page);
    column->addWidget(m_header);
    column->addWidget(buildTopBar(page));
    // Created ahead of the table, which takes it and the advanced section as constructor
    // arguments.
    m_destination = new MarkdownView(page);
    m_destination->setObjectName(QStringLiteral("folderDestination"));
    m_destination->setFont(Theme::systemFont(13, font()));
    Theme::applyTextRole(m_destination, ThemeColor::secondaryText);
    connect(m_destination, &MarkdownView::linkActivated, this,
            [this](const QString &href) { m_summary->openDestinationLink(href, m_options.openSortedFolder); });
    m_table = new ReviewTableContent(m_summary, m_destination, buildAdvancedSection(page), page);
    column->addWidget(m_table, 1);
    m_bar = new SummaryButtonBar(m_summary, page);
    column->addWidget(m_bar);
    // The toast is a child of the page but is not added to the column here, so the column reserves
    // no row for it.
    m_toast = new CopyToast(m_summary, page, m_options.toastLifetime, m_options.toastAnimation, m_options.makeTimer);
    return page;
}

QWidget *CategorizeVideosSummaryDialog::buildTopBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("topBar"));
    auto *row = new QHBoxLayout(bar);
    // The side margins come from the style, so they follow the platform.
    const int side = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    row->setContentsMargins(side, 0, side, 10);
    auto *glass = new QLabel(bar);
    // Drawn at the screen's pixel ratio to stay sharp on high-density displays.
    glass->setPixmap(SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), 16,
                                         Theme::color(ThemeColor::secondaryText, palette()), devicePixelRatioF()));
    row->addWidget(glass);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFixedWidth(kSearchFieldWidth);
    // Edits and Return go to separate entry points of the summary: each change of the text is
    // reported as an edit, and Return submits.
    connect(m_search, &QLineEdit::textChanged, m_summary, &CategorizeVideosSummary::editSearchText);
    connect(m_search, &QLineEdit::returnPressed, m_summary, &CategorizeVideosSummary::submitSearchText);
    row->addWidget(m_search);
    row->addStretch(1);
    m_columns = new ReviewColumnsMenuButton(m_summary, bar);
    row->addWidget(m_columns);
    return bar;
}

QWidget *CategorizeVideosSummaryDialog::buildAdvancedSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("advancedSettings"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_advancedButton = new QPushButton(section);
    m_advancedButton->setObjectName(QStringLiteral("advancedSettingsButton"));
    m_advancedButton->setFlat(true);
    // Push buttons in a QDialog are auto-default unless told otherwise, and this one must not
    // become the button that Return presses.
    m_advancedButton->setAutoDefault(false);
    // Reachable with Tab, but a click does not take the focus away from a field being edited.
    m_advancedButton->setFocusPolicy(Qt::TabFocus);
    m_advancedButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont medium = Theme::systemFont(13, font());
    medium.setWeight(QFont::Medium);
    m_advancedButton->setFont(medium);
    m_advancedButton->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 2px 0px; border: none; }"));
    connect(m_advancedButton, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::toggleAdvancedSettings);
    column->addWidget(m_advancedButton);

    m_advancedPanel = new NamingSettingsPanel(m_summary->settings(), m_summary->localizationManager(), section);
    // The switch follows the same motion preference as the panel; setAdvancedPanelOpen() reads the
    // preference again on each change.
    m_advancedPanel->renameSwitch()->setReduceMotion(reducesMotion());
    column->addWidget(m_advancedPanel);
    m_advancedPanel->setVisible(false);
    return section;
}

// --- Routing ---------------------------------------------------------------------

void CategorizeVideosSummaryDialog::reroute()
{
    // The log line is composed later, so it holds the summary through a guarded pointer and checks
    // it before reading.
    QPointer<CategorizeVideosSummary> summary(m_summary);
    logLater([summary] {
        if (!summary)
            return QStringList();
        return QStringList{kTag + QStringLiteral("body rendering with flowState=") + summary->flowStateDescription()
                           + QStringLiteral(", applyStage=") + applyStageName(summary->applyStage())};
    });
    // Route and flow state are read together, before a page is touched. The two flow routes
    // dereference the state, so the summary must have one whenever it reports `flowProgress` or
    // `flowErrors`, and for `flowErrors` the state must carry its error list.
    const Route route = m_summary->route();
    const std::optional<CategorizationFlowState> state = m_summary->flowState();
    switch (route) {
    case Route::review:
        logLater([] { return QStringList{kTag + QStringLiteral("Rendering mainSummaryView")}; });
        m_pages->setCurrentWidget(m_reviewPage);
        break;
    case Route::flowProgress:
        showFlowProgress(*state);
        break;
    case Route::progress:
        showProgressOnly();
        break;
    case Route::flowErrors:
        showErrorList(*state->errors(), true);
        break;
    case Route::sheetErrors:
        showErrorList(m_summary->applyErrors(), false);
        break;
    }
    if (route != Route::review) {
        // The toast belongs to the review layout.
        m_toast->dismissAtOnce();
    }
    // Stored only after the page exists, since progressView() uses it to choose between the two
    // views.
    m_route = route;
    refreshHeader();
    refreshButtons();
}

// Builds the page on the first call and only updates it afterwards, so the bar and the agent's
// caption go on undisturbed from one state to the next.
void CategorizeVideosSummaryDialog::showFlowProgress(const CategorizationFlowState &state)
{
    // A state that maps to no step is shown as transcribing.
    const ProcessFlowStep step = processFlowStep(state).value_or(ProcessFlowStep::transcribe);
    if (!m_flowPage) {
        m_flowPage = new QWidget(m_pages);
        m_flowPage->setObjectName(QStringLiteral("flowProgressLayout"));
        auto *column = new QVBoxLayout(m_flowPage);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *top = new QHBoxLayout;
        m_flowIndicator = new ProcessFlowIndicator(step, m_summary->localizationManager(), m_flowPage);
        m_flowIndicator->setObjectName(QStringLiteral("flowIndicator"));
        top->addWidget(m_flowIndicator);
        top->addStretch(1);
        const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        top->setContentsMargins(margin, margin, margin, margin);
        column->addLayout(top);
        // This stretch and its twin below the progress view share the free height equally, which
        // centres the view between the indicator and the bottom row.
        column->addStretch(1);
        m_flowProgress = new CategorizationProgressView(state, m_summary->localizationManager(), m_flowPage);
        m_flowProgress->setObjectName(QStringLiteral("flowProgressView"));
        column->addWidget(m_flowProgress, 0, Qt::AlignHCenter);
        column->addStretch(1);
        // While the agent is asked, the wait can be left (as with Escape).
        auto *bottom = new QHBoxLayout;
        bottom->setContentsMargins(20, 20, 20, 20);
        bottom->addStretch(1);
        m_flowCancel = new QPushButton(m_flowPage);
        m_flowCancel->setObjectName(QStringLiteral("flowCancelButton"));
        m_flowCancel->setAutoDefault(false);
        connect(m_flowCancel, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::stopWaitingForAgent);
        bottom->addWidget(m_flowCancel);
        column->addLayout(bottom);
        m_pages->addWidget(m_flowPage);
    } else {
        // Both children need the new state: the indicator takes the derived step, the progress
        // view the state itself.
        m_flowIndicator->setCurrentStep(step);
        m_flowProgress->setFlowState(state);
    }
    const QString cancelText = text(QStringLiteral("categorize_summary.cancel_preview_button"));
    m_flowCancel->setText(cancelText);
    m_flowCancel->setAccessibleName(cancelText);
    // Only the categorizing state offers the button; transcription and copying show the page
    // without it.
    m_flowCancel->setVisible(state.kind() == CategorizationFlowState::Case::categorizing);
    // Logged when the page comes up, not for each progress update while it is already on top.
    if (m_pages->currentWidget() != m_flowPage)
        logLater([] { return QStringList{kTag + QStringLiteral("Rendering progressView")}; });
    m_pages->setCurrentWidget(m_flowPage);
}

// Built once and reused. Its view is created with the preview state and gets no other state here,
// unlike the flow page's view.
void CategorizeVideosSummaryDialog::showProgressOnly()
{
    if (!m_progressPage) {
        m_progressPage = new QWidget(m_pages);
        m_progressPage->setObjectName(QStringLiteral("progressLayout"));
        auto *column = new QVBoxLayout(m_progressPage);
        column->addStretch(1);
        m_progressOnly = new CategorizationProgressView(CategorizationFlowState::preview(),
                                                        m_summary->localizationManager(), m_progressPage);
        m_progressOnly->setObjectName(QStringLiteral("progressView"));
        column->addWidget(m_progressOnly, 0, Qt::AlignHCenter);
        column->addStretch(1);
        m_pages->addWidget(m_progressPage);
    }
    if (m_pages->currentWidget() != m_progressPage)
        logLater([] { return QStringList{kTag + QStringLiteral("Rendering progressView")}; });
    m_pages->setCurrentWidget(m_progressPage);
}

// Shows errors from the flow or from the sheet itself. `fromFlow` decides which of the two lists
// the dismissal closes, so it is part of the page's identity along with the errors.
void CategorizeVideosSummaryDialog::showErrorList(const QStringList &errors, bool fromFlow)
{
    // The same errors from the same source keep the existing page, so a repeated reroute does not
    // rebuild the list under the user.
    if (m_errorPage && m_errorPageErrors == errors && m_errorPageFromFlow == fromFlow) {
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    if (m_errorPage) {
        // Removing a page from the stack does not delete it. The deletion is deferred, so the old
        // page outlives a handler of its own widgets that may have led here.
        m_pages->removeWidget(m_errorPage);
        m_errorPage->deleteLater();
    }
    std::function<void()> onDismiss;
    QPointer<CategorizeVideosSummary> summary(m_summary);
    if (fromFlow) {
        // The callback is handed to the list widget and may run much later, hence the guarded
        // pointer.
        onDismiss = [summary] {
            if (summary)
                summary->closeFlowErrors();
        };
    } else {
        const int count = int(errors.size());
        // Only the count is captured: `errors` is a reference and may be gone when the line is
        // composed.
        logLater([count] {
            return QStringList{kTag + QStringLiteral("Rendering errorView with ") + QString::number(count)
                                   + QStringLiteral(" errors"),
                               kTag
                                   + QStringLiteral("errorView frame: minWidth=700, idealWidth=900, minHeight=450, "
                                                    "idealHeight=600")};
        });
        onDismiss = [summary] {
            if (summary)
                summary->closeSheetErrors();
        };
    }
    m_errorPage = new QWidget(m_pages);
    m_errorPage->setObjectName(fromFlow ? QStringLiteral("flowErrorLayout") : QStringLiteral("errorLayout"));
    auto *column = new QVBoxLayout(m_errorPage);
    column->setContentsMargins(0, 0, 0, 0);
    m_errorList = new ErrorListWidget(errors, std::move(onDismiss), m_summary->localizationManager(), m_errorPage);
    m_errorList->setObjectName(QStringLiteral("errorList"));
    column->addWidget(m_errorList);
    // Remembered for the comparison at the top of the next call.
    m_errorPageErrors = errors;
    m_errorPageFromFlow = fromFlow;
    m_pages->addWidget(m_errorPage);
    m_pages->setCurrentWidget(m_errorPage);
}

// --- Texts -------------------------------------------------------------------------

void CategorizeVideosSummaryDialog::refreshTexts()
{
    // Runs on a language change and on a change of the effective mode, and sets the review page's
    // texts again before refreshing what depends on them.
    m_search->setPlaceholderText(text(QStringLiteral("categorize_summary.search_placeholder")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_destination->setMarkdownText(text(QStringLiteral("categorize_summary.folder_destination")));
    {
        // One line where the sheet is wide enough: the table's row gives the
        // line only what it asks for.
        QTextDocument measure;
        // The measuring document needs the label's own font and markdown, so it is filled after
        // the text has been set.
        measure.setDefaultFont(m_destination->font());
        measure.setMarkdown(m_destination->markdownText());
        // Room beyond the text itself: frame and document margin on both sides, and 4 more. With
        // no frame and a margin of 4 that is 12, so a text 410.3 wide asks for 411 + 12 = 423.
        // Anything above 620 is capped there and wraps.
        const int frame = 2 * m_destination->frameWidth() + 2 * int(m_destination->document()->documentMargin()) + 4;
        m_destination->setMinimumWidth(std::min(int(std::ceil(measure.idealWidth())) + frame, 620));
    }
    m_advancedButton->setText(standardLocalizedString(
        QStringLiteral("categorize_videos.process.advanced_settings.title"), &m_summary->localizationManager()));
    refreshAdvanced();
    refreshHeader();
    refreshButtons();
}

// Reads the title once and hands the same string to the window, the accessible names and the
// header, so they cannot differ.
void CategorizeVideosSummaryDialog::refreshHeader()
{
    const QString title = m_summary->title();
    // Whichever header shows, the window and its table are called by the title.
    setWindowTitle(title);
    setAccessibleName(title);
    if (m_table)
        m_table->tableView()->setAccessibleName(title);
    m_header->refresh(title);
}

void CategorizeVideosSummaryDialog::refreshButtons()
{
    m_bar->refresh();
}

// Also called when only the language changed. The icon is then drawn again, but
// setAdvancedPanelOpen() sees the same state and starts no animation.
void CategorizeVideosSummaryDialog::refreshAdvanced()
{
    const bool open = m_summary->showAdvancedSettings();
    m_advancedButton->setIcon(
        QIcon(SymbolIcons::pixmap(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 12,
                                  Theme::color(ThemeColor::secondaryText, palette()), devicePixelRatioF())));
    setAdvancedPanelOpen(open);
}

// The option is a callback, asked anew each time so that a changed system setting counts. Without
// a callback, motion is allowed.
bool CategorizeVideosSummaryDialog::reducesMotion() const
{
    return m_options.reduceMotion && m_options.reduceMotion();
}

// Opens or closes the panel by animating its maximum height and opacity, or at once when the sheet
// is not visible or motion is reduced. A running animation is taken down first, and its position
// becomes the start of the new one.
void CategorizeVideosSummaryDialog::setAdvancedPanelOpen(bool open)
{
    if (m_advancedOpen == open)
        return;
    m_advancedOpen = open;
    QFrame *panel = m_advancedPanel;
    // A change while the last one runs goes on from where that one is.
    int fromHeight = open ? 0 : panel->height();
    qreal fromOpacity = open ? 0.0 : 1.0;
    if (m_advancedAnimation) {
        // If opening towards 200 is interrupted at height 120 and opacity 0.6, closing starts from
        // 120 and 0.6 instead of jumping to the full size.
        fromHeight = panel->maximumHeight();
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(panel->graphicsEffect()))
            fromOpacity = effect->opacity();
        // Disconnected before the stop, so that the old run's finish handler cannot settle the
        // panel in the state just abandoned.
        m_advancedAnimation->disconnect(this);
        m_advancedAnimation->stop();
        delete m_advancedAnimation;
    }
    // The resting state after either path. Removing the effect also deletes it, and the height
    // limit is lifted so that the open panel can follow its layout again. The target is captured
    // by value, so a later call does not alter it.
    const auto settle = [panel, open] {
        panel->setGraphicsEffect(nullptr);
        panel->setMaximumHeight(QWIDGETSIZE_MAX);
        panel->setVisible(open);
    };
    m_advancedPanel->renameSwitch()->setReduceMotion(reducesMotion());
    // Settling here also clears an effect or height limit left by an animation that was just cut
    // short.
    if (!isVisible() || reducesMotion()) {
        settle();
        return;
    }
    // The panel's height and its opacity move together.
    const int fullHeight = panel->sizeHint().height();
    auto *effect = new QGraphicsOpacityEffect(panel);
    effect->setOpacity(fromOpacity);
    panel->setGraphicsEffect(effect);
    // Start values are applied before the panel is shown, so it does not flash at full size in the
    // first frame.
    panel->setMaximumHeight(std::min(fromHeight, fullHeight));
    // Needed for closing too: the panel stays visible while it shrinks, and settle() hides it at
    // the end.
    panel->setVisible(true);

    auto *group = new QParallelAnimationGroup(this);
    // The layout sets the actual height, so the limit is animated and the layout follows it.
    auto *height = new QPropertyAnimation(panel, "maximumHeight", group);
    height->setStartValue(std::min(fromHeight, fullHeight));
    height->setEndValue(open ? fullHeight : 0);
    auto *fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setStartValue(fromOpacity);
    fade->setEndValue(open ? 1.0 : 0.0);
    for (QPropertyAnimation *part : {height, fade}) {
        part->setDuration(kAdvancedAnimationMs);
        part->setEasingCurve(QEasingCurve::OutCubic);
    }
    connect(group, &QAbstractAnimation::finished, this, [this, group, settle] {
        settle();
        // The member is cleared only if it still names this group, so a newer animation is not
        // forgotten.
        if (m_advancedAnimation == group)
            m_advancedAnimation = nullptr;
        // Deferred, because the group is still emitting its own signal.
        group->deleteLater();
    });
    m_advancedAnimation = group;
    group->start();
}

// --- Change handlers ------------------------------------------------------------

// --- Alerts --------------------------------------------------------------------------

void CategorizeVideosSummaryDialog::handleInvalidNameErrorChange()
{
    // Keeps the alert in step with the flag: true opens it unless one is already up, false closes
    // it.
    const bool value = m_summary->showInvalidNameError();
    const bool old = std::exchange(m_lastShowInvalidNameError, value);
    QPointer<CategorizeVideosSummary> summary(m_summary);
    logLater([old, value, summary] {
        return QStringList{kTag + QStringLiteral("showInvalidNameError changed: ") + boolText(old)
                           + QStringLiteral(" -> ") + boolText(value) + QStringLiteral(", message='")
                           + (summary ? summary->invalidNameMessage() : QString()) + QStringLiteral("'")};
    });
    if (!value) {
        // The flag was cleared elsewhere, so the alert closes without waiting for its button.
        if (m_invalidNameAlert)
            m_invalidNameAlert->done(0);
        return;
    }
    if (m_invalidNameAlert)
        return;
    // The answer may arrive after the sheet is gone, so the callback checks this pointer first.
    QPointer<CategorizeVideosSummaryDialog> self(this);
    // Handled as the alert closes: by its button, the focus goes back to the
    // cell being edited; either way the flag clears.
    QDialog *alert = m_summary->prompts().alertSheet(
        this,
        Alert{PromptStyle::warning, standardLocalizedString(QStringLiteral("Invalid file name")),
              m_summary->invalidNameMessage(), QString(), QStringLiteral("invalidNameAlert")},
        [self](AlertAnswer answer) {
            if (!self)
                return;
            // Forgotten before the flag is cleared: clearing it can lead back into this handler,
            // which would otherwise call done() on an alert already closing.
            self->m_invalidNameAlert = nullptr;
            if (answer == AlertAnswer::button)
                self->m_summary->acknowledgeInvalidName();
            self->m_summary->setShowInvalidNameError(false);
        });
    if (!alert)
        return;
    m_invalidNameAlert = alert;
    // open() returns at once and leaves the alert modal to the sheet; the answer comes through the
    // callback.
    alert->open();
}

// Only records the change in the log; the focus is not moved here.
void CategorizeVideosSummaryDialog::handleRefocusTriggerChange()
{
    const int value = m_summary->refocusTrigger();
    const int old = std::exchange(m_lastRefocusTrigger, value);
    QPointer<CategorizeVideosSummary> summary(m_summary);
    logLater([old, value, summary] {
        return QStringList{kTag + QStringLiteral("refocusTrigger changed: ") + QString::number(old)
                           + QStringLiteral(" -> ") + QString::number(value) + QStringLiteral(", editingOperationId=")
                           + (summary ? ReviewText::uuidText(summary->editingOperationId()) : QStringLiteral("nil"))};
    });
}

// Log only, like the refocus handler. Both values are captured as copies, so the line shows this
// change even if the editing has moved on when it is written.
void CategorizeVideosSummaryDialog::handleEditingOperationChange()
{
    const std::optional<QUuid> value = m_summary->editingOperationId();
    const std::optional<QUuid> old = std::exchange(m_lastEditingOperationId, value);
    logLater([old, value] {
        return QStringList{kTag + QStringLiteral("editingOperationId changed: ") + ReviewText::uuidText(old)
                           + QStringLiteral(" -> ") + ReviewText::uuidText(value)};
    });
}

// Here the message itself is the flag: a value means the alert should be up, none means it should
// be closed.
void CategorizeVideosSummaryDialog::handleFatalErrorChange()
{
    const std::optional<QString> message = m_summary->showFatalApplyError();
    if (!message) {
        if (m_fatalAlert)
            m_fatalAlert->done(0);
        return;
    }
    const QString title = m_summary->fatalApplyErrorTitle();
    if (m_fatalAlert) {
        // A later failure while the alert is up is said in it.
        if (auto *box = qobject_cast<QMessageBox *>(m_fatalAlert.data())) {
            box->setWindowTitle(title);
            box->setText(title);
            setPlainInformativeText(box, *message);
        }
        return;
    }
    QPointer<CategorizeVideosSummaryDialog> self(this);
    QDialog *alert = m_summary->prompts().alertSheet(
        this,
        Alert{PromptStyle::critical, title, *message, text(QStringLiteral("common.ok")),
              QStringLiteral("fatalApplyAlert")},
        [self](AlertAnswer) {
            if (!self)
                return;
            // Cleared before the summary's message, for the same reason as with the invalid name
            // alert. Any answer, not just the button, clears the message.
            self->m_fatalAlert = nullptr;
            self->m_summary->setShowFatalApplyError(std::nullopt);
        });
    if (!alert)
        return;
    m_fatalAlert = alert;
    alert->open();
}

// --- Appearance and dismissal ------------------------------------------------------

void CategorizeVideosSummaryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A real opening, not the window coming back from being minimised.
    if (!event->spontaneous() && !m_appeared) {
        // Set on appearing and reset on hiding, so that appear() and disappear() alternate
        // strictly.
        m_appeared = true;
        m_summary->appear(m_options.qaManager);
    }
}

// The counterpart of showEvent: minimising sends a spontaneous event and is passed over, so the
// summary stays active behind a minimised window.
void CategorizeVideosSummaryDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous() && m_appeared) {
        m_appeared = false;
        m_summary->disappear();
    }
}

void CategorizeVideosSummaryDialog::reject()
{
    // While the agent is asked, Escape stops waiting and returns to the preview.
    if (m_summary->isAskingAgent()) {
        m_summary->stopWaitingForAgent();
        return;
    }
    // The lock is checked after the agent's wait, so a wait can still be stopped while the sheet
    // itself may not be dismissed.
    if (isDismissalLocked())
        return;
    QDialog::reject();
}

// Closing the window applies the same two checks in the same order as reject(). The event has to
// be ignored explicitly, or the window would close all the same.
void CategorizeVideosSummaryDialog::closeEvent(QCloseEvent *event)
{
    if (m_summary->isAskingAgent()) {
        event->ignore();
        m_summary->stopWaitingForAgent();
        return;
    }
    if (isDismissalLocked()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CategorizeVideosSummaryDialog::keyPressEvent(QKeyEvent *event)
{
    // Return belongs to the field that has it (search, a name being edited):
    // it never presses a button of the sheet. Ctrl+Return is the primary's shortcut.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Accepted here, the key does not reach QDialog, which would click the default button.
        event->accept();
        return;
    }
    // Other keys keep QDialog's handling, which turns Escape into a call of reject() above.
    QDialog::keyPressEvent(event);
}
