/*
 * Builds the review sheet's widgets and keeps them in step with a CategorizeVideosSummary, which
 * holds the state and carries out the actions. Controls write to that object or to Settings; the
 * change signals that come back drive the refresh and handle methods, so a change made elsewhere
 * takes the same path as one made here. reroute() chooses the page from the queue's flow state
 * first and the sheet's apply stage second, building progress and error pages when they are first
 * needed. A changed setting recalculates the operations once it differs from the last value seen.
 * Showing the sheet loads its data; hiding it clears thumbnails and stops playback.
 */
#include "ui/review/CategorizeVideosSummaryView.h"

#include "backend/QuillmoorAuthManager.h"
#include "categorization/ThumbnailCache.h"
#include "controls/Links.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/QAManager.h"
#include "foundation/Settings.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "queue/VideoQueueManager.h"
#include "review/ProcessFlow.h"
#include "review/ReviewDescriptions.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/review/CategorizationProgressView.h"
#include "ui/review/ErrorListDialog.h"
#include "ui/review/ProcessFlowIndicator.h"
#include "ui/review/ReviewColumnsMenu.h"
#include "ui/review/ReviewTableContent.h"
#include "ui/review/ReviewTableView.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using ReviewText::uuidText;

namespace {

// Prefix of most of the sheet's diagnostic lines. The ">>> onChange" lines are written without it,
// so searching a log for this tag alone does not find them.
const QString kTag = QStringLiteral("[CategorizeVideosSummary] ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Text for the diagnostic lines, not for the user. Progress states carry their numbers: index 3 of
// 12 clips gives "transcribing(3/12)". Each progress or error accessor is read just in the branch
// of its own kind, because the result is dereferenced without a null test. The switch has no
// default, so a new kind falls through to the empty string at the end until it gets a case.
QString flowStateText(const std::optional<CategorizationFlowState> &state)
{
    if (!state)
        return QStringLiteral("nil");
    switch (state->kind()) {
    case CategorizationFlowState::Case::transcribing: {
        const TranscriptionProgress *p = state->transcriptionProgress();
        return QStringLiteral("transcribing(%1/%2)").arg(p->currentVideoIndex).arg(p->totalVideos);
    }
    case CategorizationFlowState::Case::applying: {
        const ApplyProgress *p = state->applyProgress();
        return QStringLiteral("applying(%1/%2)").arg(p->currentIndex).arg(p->totalCount);
    }
    case CategorizationFlowState::Case::showingErrors:
        return QStringLiteral("showingErrors(%1 errors)").arg(state->errors()->size());
    case CategorizationFlowState::Case::preview:
        return QStringLiteral("preview");
    case CategorizationFlowState::Case::categorizing:
        return QStringLiteral("categorizing");
    case CategorizationFlowState::Case::review:
        return QStringLiteral("review");
    }
    return QString();
}

// Labels of the advanced rows. Plain text is forced because QLabel otherwise guesses the format,
// and a translated text holding something like a tag would be shown as rich text.
QLabel *rowLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::systemFont(13, parent->font()));
    return label;
}

// The checks of the tester flag and the stop of playback run after the sheet
// may be gone: they hold only what they need, by value.
QCoro::Task<void> checkQAUser(QPointer<CategorizeVideosSummary> summary, QuillmoorAuthManager *auth,
                              const QAManager *testers)
{
    // Reading the stored sign-in record can outlast the sheet, so the summary is held by a
    // QPointer and tested after the await, not before. When there is no record the tester flag is
    // left as it was. The tester list is a plain pointer used after the await, so it has to
    // outlive the check.
    QCoro::Task<std::optional<KeychainTokenData>> reading = auth->readKeychainTokenData();
    const std::optional<KeychainTokenData> record = co_await std::move(reading);
    if (!summary || !record)
        co_return;
    summary->setIsQAUser(testers->isQAUser(record->email));
}

// Takes the audio manager alone and never touches the sheet, so it can finish after the sheet has
// been destroyed. The manager itself must still exist then.
QCoro::Task<void> stopPlayback(PlayVoicenoteAudioManager *audio)
{
    QCoro::Task<void> stopping = audio->stopVoicenote();
    co_await std::move(stopping);
}

} // namespace

// --- Primary button ------------------------------------------------------------

SummaryPrimaryButton::SummaryPrimaryButton(QWidget *parent)
    : QPushButton(parent)
    , m_stack(new QWidget(this))
    , m_line1(new QLabel(m_stack))
    , m_line2(new QLabel(m_stack))
{
    // The button has two ways of showing its text: its own text for one line, or m_stack with two
    // labels laid over it. The stack ignores the mouse so that a click on the words still reaches
    // the button. It starts hidden, and setLines() decides which of the two is on show.
    setObjectName(QStringLiteral("primaryButton"));
    m_stack->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(m_stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (QLabel *line : {m_line1, m_line2}) {
        line->setTextFormat(Qt::PlainText);
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
    }
    m_line2->setFont(Theme::font(Theme::TextStyle::caption, font()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 4, 12, 4);
    outer->addWidget(m_stack, 0, Qt::AlignCenter);
    m_stack->hide();
    restyle();
}

// Switches between the one-line and two-line forms. With a second line the button's own text is
// emptied, since it would be painted underneath the labels; without one the labels are hidden and
// the button draws the text itself. An empty but present second string still counts as two lines,
// as the test is on the optional.
void SummaryPrimaryButton::setLines(const QString &first, const std::optional<QString> &second)
{
    m_first = first;
    m_second = second;
    if (second) {
        setText(QString());
        m_line1->setText(first);
        m_line2->setText(*second);
        m_stack->show();
    } else {
        m_stack->hide();
        setText(first);
    }
    // The accessible name says what a screen reader should read either way.
    setAccessibleName(second ? first + QLatin1Char('\n') + *second : first);
    // sizeHint() depends on m_second, so the layout has to be told to ask again. Otherwise a
    // change from one line to two would keep the old height.
    updateGeometry();
}

// QPushButton knows nothing of the labels, and its own text is empty in the two-line form, so
// their size is added here. The outer layout takes 12 on each side and 4 above and below; 28 and
// 10 cover those 24 and 8 with a little to spare. Lines measuring 120 by 32 ask for at least 148
// by 42.
QSize SummaryPrimaryButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    if (m_second) {
        const QSize lines = m_stack->sizeHint();
        hint = hint.expandedTo(QSize(lines.width() + 28, lines.height() + 10));
    }
    return hint;
}

// Equal to the preferred size, so a layout short of room does not squeeze the button until its
// caption is cut.
QSize SummaryPrimaryButton::minimumSizeHint() const
{
    return sizeHint();
}

// Enabling, disabling and palette changes alter the label colours that restyle() copies by hand.
// Font changes are deliberately absent from the test: restyle() sets the font itself.
void SummaryPrimaryButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        restyle();
}

void SummaryPrimaryButton::restyle()
{
    // Drawn in the accent colour, white text; the caption a little dimmer.
    const QPalette palette = this->palette();
    // Works in two passes. When the palette is not yet the accent one, styleButton() is asked to
    // set it and the method returns; the palette change then reaches changeEvent(), which calls
    // restyle() again, and that second pass finds the colours in place and goes on to the labels.
    // Dropping the comparison would make each pass cause another.
    if (palette.color(QPalette::Button) != Theme::color(ThemeColor::accent, palette)
        || palette.color(QPalette::ButtonText) != Qt::white) {
        Theme::styleButton(this, Theme::ButtonRole::prominent);
        return; // the palette change comes back here
    }
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    m_line1->setFont(bold);
    // QLabel paints with the WindowText colour, not with the button's ButtonText, so the labels do
    // not follow the button on their own. The colour is chosen from the enabled state and written
    // into each label's palette; the second line gets the same colour at 0.8 opacity.
    const QColor text = isEnabled() ? QColor(Qt::white) : palette.color(QPalette::Disabled, QPalette::ButtonText);
    QColor caption = text;
    caption.setAlphaF(0.8);
    QPalette first = m_line1->palette();
    first.setColor(QPalette::WindowText, text);
    m_line1->setPalette(first);
    QPalette second = m_line2->palette();
    second.setColor(QPalette::WindowText, caption);
    m_line2->setPalette(second);
}

// --- The sheet -------------------------------------------------------------------

CategorizeVideosSummaryView::CategorizeVideosSummaryView(CategorizeVideosSummaryInputs inputs, QWidget *parent,
                                                         CategorizeVideosSummaryViewOptions options)
    : QDialog(parent)
    , m_options(std::move(options))
    , m_summary(new CategorizeVideosSummary(std::move(inputs), this))
{
    setObjectName(QStringLiteral("reviewSheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kIdealWidth, kIdealHeight);

    // The values now in force are noted before any signal is connected. The change handlers
    // compare against them, so a signal that repeats the current value does not recalculate the
    // operations. Settings may be null; the controls then show defaults and nothing is stored.
    if (const Settings *settings = m_summary->settings()) {
        m_lastPolicy = settings->noVoicenotePolicy();
        m_lastUnsortedSubfolder = settings->unsortedSubfolder();
        m_lastRename = settings->renameSortedFiles();
        m_lastTemplate = settings->filenameTemplate();
    }
    m_lastFlowState = flowState();
    m_lastShowInvalidNameError = m_summary->showInvalidNameError();
    m_lastRefocusTrigger = m_summary->refocusTrigger();
    m_lastEditingOperationId = m_summary->editingOperationId();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    // The review page is built before the connections below because their handlers use its widgets
    // without testing for null. The other pages are made later, by the show methods that reroute()
    // calls.
    m_reviewPage = buildReviewPage();
    m_pages->addWidget(m_reviewPage);

    CategorizeVideosSummary *s = m_summary;
    // The summary is a child of the sheet, but the queue is not, so this connection names the
    // sheet as its receiver and ends with it.
    connect(&s->queueManager(), &VideoQueueManager::categorizationFlowStateChanged, this,
            &CategorizeVideosSummaryView::handleFlowStateChange);
    connect(s, &CategorizeVideosSummary::applyStageChanged, this, &CategorizeVideosSummaryView::reroute);
    connect(s, &CategorizeVideosSummary::applyErrorsChanged, this, &CategorizeVideosSummaryView::reroute);
    // A new list changes the count in the title and the count of operations still to be
    // categorized on the primary button, so both are refreshed.
    connect(s, &CategorizeVideosSummary::operationsChanged, this, [this] {
        refreshHeader();
        refreshButtons();
    });
    connect(s, &CategorizeVideosSummary::relativePathEditsChanged, this, &CategorizeVideosSummaryView::refreshButtons);
    connect(s, &CategorizeVideosSummary::effectiveModeChanged, this, &CategorizeVideosSummaryView::refreshTexts);
    connect(s, &CategorizeVideosSummary::isApplyingChanged, this, &CategorizeVideosSummaryView::refreshButtons);
    connect(s, &CategorizeVideosSummary::isQAUserChanged, this, &CategorizeVideosSummaryView::refreshButtons);
    // Every change is saved, the one made by loading included: a stored list
    // that reads as something else than the columns held is written back in
    // its clean form (flag names only, in their order, legacy keys gone).
    connect(s, &CategorizeVideosSummary::columnVisibilityChanged, this,
            [this] { m_summary->saveColumnVisibility(); });
    connect(s, &CategorizeVideosSummary::showToastChanged, this, &CategorizeVideosSummaryView::handleToastChange);
    connect(s, &CategorizeVideosSummary::showInvalidNameErrorChanged, this,
            &CategorizeVideosSummaryView::handleInvalidNameErrorChange);
    connect(s, &CategorizeVideosSummary::refocusTriggerChanged, this,
            &CategorizeVideosSummaryView::handleRefocusTriggerChange);
    connect(s, &CategorizeVideosSummary::editingOperationIdChanged, this,
            &CategorizeVideosSummaryView::handleEditingOperationChange);
    connect(s, &CategorizeVideosSummary::showFatalApplyErrorChanged, this,
            &CategorizeVideosSummaryView::handleFatalErrorChange);
    connect(s, &CategorizeVideosSummary::showAdvancedSettingsChanged, this, &CategorizeVideosSummaryView::refreshAdvanced);
    connect(&s->localizationManager(), &LocalizationManager::changed, this, &CategorizeVideosSummaryView::refreshTexts);

    // The handlers are given the value read from the live settings at the moment of the signal.
    // These signals arrive both for edits made in this sheet's own controls and for edits made
    // elsewhere, and the handlers must cope with either.
    if (Settings *settings = s->settings()) {
        connect(settings, &Settings::noVoicenotePolicyChanged, this,
                [this, settings] { handlePolicyChange(settings->noVoicenotePolicy()); });
        connect(settings, &Settings::unsortedSubfolderChanged, this,
                [this, settings] { handleUnsortedSubfolderChange(settings->unsortedSubfolder()); });
        connect(settings, &Settings::renameSortedFilesChanged, this,
                [this, settings] { handleRenameChange(settings->renameSortedFiles()); });
        connect(settings, &Settings::filenameTemplateChanged, this,
                [this, settings] { handleTemplateChange(settings->filenameTemplate()); });
    }

    // Texts come first, as this also sets row visibility and the buttons; reroute() then picks the
    // page, so a sheet created in the middle of a run opens on the page of that run.
    refreshTexts();
    reroute();
}

CategorizeVideosSummaryView::~CategorizeVideosSummaryView() = default;

QString CategorizeVideosSummaryView::text(const QString &key, const Placeholders &values) const
{
    return m_summary->localizationManager().localizedText(key, values);
}

std::optional<CategorizationFlowState> CategorizeVideosSummaryView::flowState() const
{
    return m_summary->queueManager().categorizationFlowState();
}

// Covers both the summary's applying and its busy flags. reject() and closeEvent() ask
// isAskingAgent() before this, because waiting for the agent has a way out of its own.
bool CategorizeVideosSummaryView::isDismissalLocked() const
{
    return m_summary->isApplying() || m_summary->isBusy();
}

// Goes by m_toastShown rather than by the widget's visibility. The flag falls as soon as the toast
// starts to leave, so this is null during the closing slide although the box can still be seen.
QWidget *CategorizeVideosSummaryView::toast() const
{
    return m_toastBox && m_toastShown ? m_toastBox : nullptr;
}

// Outside the sheet's own progress route this gives the flow page's panel, which is null until
// that page has been built and stays available after the route has moved on.
CategorizationProgressView *CategorizeVideosSummaryView::progressView() const
{
    if (m_route == Route::progress)
        return m_progressOnly;
    return m_flowProgress;
}

// The call is queued with the sheet as its context, so Qt drops it when the sheet is destroyed
// first. compose() runs when the event loop gets to it, not now: anything it reads through a
// pointer is the later value, while what it captured by value is the value at the time of the
// call. The change handlers use both, to show what was announced beside what the settings then
// return.
void CategorizeVideosSummaryView::logLater(std::function<QStringList()> compose)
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

QWidget *CategorizeVideosSummaryView::buildReviewPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("reviewLayout"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(page));
    column->addWidget(buildTopBar(page));
    // Created before the table, which takes it as a constructor argument and places it; that is
    // why it is not added to the column here.
    m_destination = new MarkdownView(page);
    m_destination->setObjectName(QStringLiteral("folderDestination"));
    m_destination->setFont(Theme::systemFont(13, font()));
    Theme::applyTextRole(m_destination, ThemeColor::secondaryText);
    connect(m_destination, &MarkdownView::linkActivated, this, [this](const QString &href) {
        const Settings *settings = m_summary->settings();
        // The live settings' folder: the user may have chosen another since the sheet opened.
        handleMarkdownLink(href, settings ? settings->sortedFolder() : std::nullopt, m_options.openSortedFolder);
    });
    m_table = new ReviewTableContent(m_summary, m_destination, buildAdvancedSection(page), page);
    column->addWidget(m_table, 1);
    column->addWidget(buildButtonBar(page));
    // The toast is a child of the page but in no layout, so it floats over the table and the bar.
    // Nothing moves it when the page changes size, hence the event filter on the page, which calls
    // placeToast().
    buildToast(page);
    page->installEventFilter(this);
    return page;
}

QWidget *CategorizeVideosSummaryView::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(header);
    // The step given here is just a starting value. refreshHeader() sets the real one and shows
    // either the indicator or the title, not both.
    m_headerIndicator = new ProcessFlowIndicator(ProcessFlowStep::preview, header, &m_summary->localizationManager());
    m_headerIndicator->setObjectName(QStringLiteral("headerIndicator"));
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont title = Theme::systemFont(17, font());
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    row->addWidget(m_headerIndicator);
    row->addWidget(m_title);
    row->addStretch(1);
    return header;
}

QWidget *CategorizeVideosSummaryView::buildTopBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("topBar"));
    auto *row = new QHBoxLayout(bar);
    const int side = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    row->setContentsMargins(side, 0, side, 10);
    auto *glass = new QLabel(bar);
    glass->setPixmap(SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), 16,
                                         Theme::color(ThemeColor::secondaryText, palette()), devicePixelRatioF()));
    row->addWidget(glass);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setFixedWidth(kSearchFieldWidth);
    // Typing goes through a delay: each change records the text at once, but the text the table
    // filters by follows later from a timer.
    connect(m_search, &QLineEdit::textChanged, this, &CategorizeVideosSummaryView::handleSearchTextChange);
    // Return filters at once; a pending timer still runs and sets the same text.
    connect(m_search, &QLineEdit::returnPressed, this,
            [this] { m_summary->setActiveSearchText(m_summary->searchText()); });
    row->addWidget(m_search);
    row->addStretch(1);
    m_columns = new ReviewColumnsMenuButton(m_summary, bar);
    row->addWidget(m_columns);
    return bar;
}

// Builds the folding settings. Each control writes to Settings and goes no further; the Settings
// signal then reaches the matching handle method, which updates the controls and recalculates the
// operations. The writers hold Settings by QPointer, so an edit made after it is gone does
// nothing. The section is returned for the table to place.
QWidget *CategorizeVideosSummaryView::buildAdvancedSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("advancedSettings"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_advancedButton = new QPushButton(section);
    m_advancedButton->setObjectName(QStringLiteral("advancedSettingsButton"));
    m_advancedButton->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // this one while a name or the search text is being typed.
    m_advancedButton->setAutoDefault(false);
    // Reached with Tab but not focused by a click, so clicking it leaves the focus in the field
    // that has it.
    m_advancedButton->setFocusPolicy(Qt::TabFocus);
    m_advancedButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont medium = Theme::systemFont(13, font());
    medium.setWeight(QFont::Medium);
    m_advancedButton->setFont(medium);
    m_advancedButton->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 2px 0px; border: none; }"));
    connect(m_advancedButton, &QPushButton::clicked, this, [this] {
        // Just the flag is flipped; its change signal calls refreshAdvanced(), which turns the
        // chevron and moves the panel. The state is read after the flip, so the logged value is
        // the new one.
        m_summary->setShowAdvancedSettings(!m_summary->showAdvancedSettings());
        QPointer<CategorizeVideosSummary> summary(m_summary);
        const bool state = m_summary->showAdvancedSettings();
        logLater([state] {
            return QStringList{kTag + QStringLiteral("Advanced Settings button tapped, current state: ") + boolText(state)};
        });
    });
    column->addWidget(m_advancedButton);

    m_advancedPanel = new QFrame(section);
    m_advancedPanel->setObjectName(QStringLiteral("advancedSettingsPanel"));
    // With this policy the layout disregards the panel's width hint and gives it whatever width
    // there is. The wide side margins would otherwise count towards the sheet's minimum width, and
    // the event filter could not shrink them on a narrow sheet.
    m_advancedPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Theme::applyBackgroundRole(m_advancedPanel, ThemeColor::controlBackground);
    m_advancedPanel->installEventFilter(this);
    auto *rows = new QVBoxLayout(m_advancedPanel);
    rows->setSpacing(15);
    // Starting margins. From the first resize on, eventFilter() works out the side margins from
    // the panel's real width.
    rows->setContentsMargins(150, 15, 150, 15);

    const Settings *settings = m_summary->settings();
    QPointer<Settings> live(m_summary->settings());

    auto *policyRow = new QHBoxLayout;
    m_policyLabel = rowLabel(m_advancedPanel);
    policyRow->addWidget(m_policyLabel);
    policyRow->addStretch(1);
    m_policyPicker = makeSettingPicker<NoVoicenotePolicyEnum>(
        settings ? settings->noVoicenotePolicy() : NoVoicenotePolicyEnum::ReusePrecedingCategorization,
        [this](NoVoicenotePolicyEnum p) { return policyLabel(p); },
        [this](NoVoicenotePolicyEnum p) { return std::optional<QString>(policyHelpText(p)); }, kPolicyListWidth,
        [live](NoVoicenotePolicyEnum value) {
            if (live)
                live->setNoVoicenotePolicy(value);
        },
        m_advancedPanel);
    m_policyPicker->setObjectName(QStringLiteral("policyPicker"));
    m_policyPicker->setFixedWidth(kPickerWidth);
    policyRow->addWidget(m_policyPicker);
    rows->addLayout(policyRow);

    m_unsortedRow = new QWidget(m_advancedPanel);
    auto *unsortedRow = new QHBoxLayout(m_unsortedRow);
    // The indent of 20 marks this row as belonging to the policy above it. refreshAdvanced() shows
    // it just for the policy that copies to the subfolder.
    unsortedRow->setContentsMargins(20, 0, 0, 0);
    m_unsortedLabel = rowLabel(m_unsortedRow);
    unsortedRow->addWidget(m_unsortedLabel);
    unsortedRow->addStretch(1);
    m_unsortedField = new QLineEdit(m_unsortedRow);
    m_unsortedField->setObjectName(QStringLiteral("unsortedSubfolderField"));
    m_unsortedField->setFixedWidth(kUnsortedFieldWidth);
    // Filled before the signal is connected, so opening the sheet does not write the value
    // straight back to Settings. The rename switch below follows the same order.
    m_unsortedField->setText(settings ? settings->unsortedSubfolder() : QString());
    // Stored as typed, on every keystroke; the copy keeps a bad name inside the sorted folder.
    connect(m_unsortedField, &QLineEdit::textChanged, this, [live](const QString &value) {
        if (live)
            live->setUnsortedSubfolder(value);
    });
    unsortedRow->addWidget(m_unsortedField);
    rows->addWidget(m_unsortedRow);

    auto *divider = new QFrame(m_advancedPanel);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    Theme::applyTextRole(divider, ThemeColor::separator);
    rows->addWidget(divider);

    // The switch and its template row have a layout of their own, with spacing of 10 instead of
    // 15, so that they read as one group and the gap goes away with the hidden row.
    auto *renaming = new QVBoxLayout;
    renaming->setSpacing(10);
    auto *renameRow = new QHBoxLayout;
    m_renameLabel = rowLabel(m_advancedPanel);
    renameRow->addWidget(m_renameLabel);
    renameRow->addStretch(1);
    m_renameSwitch = new ToggleSwitch(m_advancedPanel);
    m_renameSwitch->setObjectName(QStringLiteral("renameSwitch"));
    m_renameSwitch->setChecked(settings && settings->renameSortedFiles());
    m_renameSwitch->setReduceMotion(reducesMotion());
    connect(m_renameSwitch, &QAbstractButton::toggled, this, [live](bool on) {
        if (live)
            live->setRenameSortedFiles(on);
    });
    renameRow->addWidget(m_renameSwitch);
    renaming->addLayout(renameRow);

    m_templateRow = new QWidget(m_advancedPanel);
    auto *templateRow = new QHBoxLayout(m_templateRow);
    templateRow->setContentsMargins(20, 0, 0, 0);
    m_templateLabel = rowLabel(m_templateRow);
    templateRow->addWidget(m_templateLabel);
    templateRow->addStretch(1);
    m_templatePicker = makeSettingPicker<FilenameTemplateEnum>(
        settings ? settings->filenameTemplate() : FilenameTemplateEnum::YYMMDD_HHMMSS_F,
        [this](FilenameTemplateEnum t) { return templateLabel(t); },
        [this](FilenameTemplateEnum t) { return std::optional<QString>(templateExample(t)); }, kTemplateListWidth,
        [live](FilenameTemplateEnum value) {
            if (live)
                live->setFilenameTemplate(value);
        },
        m_templateRow);
    m_templatePicker->setObjectName(QStringLiteral("templatePicker"));
    m_templatePicker->setFixedWidth(kPickerWidth);
    templateRow->addWidget(m_templatePicker);
    renaming->addWidget(m_templateRow);
    rows->addLayout(renaming);

    column->addWidget(m_advancedPanel);
    m_advancedPanel->setVisible(false);
    return section;
}

// Lays out the bar and wires the clicks to the summary; texts, enabled state and visibility come
// from refreshButtons(). None of the three buttons is auto-default, so plain Return does not press
// them.
QWidget *CategorizeVideosSummaryView::buildButtonBar(QWidget *parent)
{
    m_bar = new QWidget(parent);
    m_bar->setObjectName(QStringLiteral("buttonBar"));
    Theme::applyBackgroundRole(m_bar, ThemeColor::barBackground);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(20, 20, 20, 20);

    m_export = new QPushButton(m_bar);
    m_export->setObjectName(QStringLiteral("exportWorkbookButton"));
    m_export->setAutoDefault(false);
    m_export->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("arrow.down.doc"), 16,
                                                Theme::color(ThemeColor::primaryText, palette()), devicePixelRatioF())));
    connect(m_export, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::exportWorkbook);
    row->addWidget(m_export);
    row->addStretch(1);

    m_cancel = new QPushButton(m_bar);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    // Stays enabled during an apply run. (Shortcuts of their own: a button's
    // shortcut is replaced by its text's mnemonic whenever the text changes.)
    auto *cancelKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), m_bar);
    // The shortcut goes through click(), so the key and the mouse take the same path into
    // handleCancel().
    connect(cancelKey, &QShortcut::activated, m_cancel, [this] {
        if (m_cancel->isEnabled())
            m_cancel->click();
    });
    connect(m_cancel, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::handleCancel);
    row->addWidget(m_cancel);

    m_primary = new SummaryPrimaryButton(m_bar);
    m_primary->setAutoDefault(false);
    // The keypad's Enter as well; a disabled button ignores both.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), m_bar);
        connect(shortcut, &QShortcut::activated, m_primary, [this] {
            if (m_primary->isEnabled())
                m_primary->click();
        });
    }
    // One button serves both modes: its text changes between preview and review, but the slot
    // stays the same and the summary decides what applying means at that moment.
    connect(m_primary, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::handleApply);
    row->addWidget(m_primary);
    return m_bar;
}

namespace {

// The toast's box: black at 0.8 on a rounded rectangle of radius 8, over a
// soft shadow of 4. Painted here rather than with a shadow effect, since the
// box fades with an opacity effect and effects do not nest.
class ToastBox final : public QWidget
{
public:
    static constexpr int kShadow = 4;
    using QWidget::QWidget;

protected:
    // The shadow is built from translucent rounded rectangles that grow outwards, from 4 pixels
    // down to 1. They overlap, so the strip next to the box lies under all four and is darkest,
    // while the outermost pixel gets one layer; each is moved down by 1 so the light seems to come
    // from above. The box goes on top last. Its alpha of 204 is 0.8 of 255.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        for (int ring = kShadow; ring > 0; --ring) {
            painter.setBrush(QColor(0, 0, 0, 10));
            painter.drawRoundedRect(box.adjusted(-ring, -ring + 1, ring, ring + 1), 8 + ring, 8 + ring);
        }
        painter.setBrush(QColor(0, 0, 0, 204));
        painter.drawRoundedRect(box, 8, 8);
    }
};

} // namespace

void CategorizeVideosSummaryView::buildToast(QWidget *page)
{
    m_toastBox = new ToastBox(page);
    m_toastBox->setObjectName(QStringLiteral("toast"));
    m_toastBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(m_toastBox);
    // The content margins are 16 and 12, each enlarged by the shadow's 4 because the widget is
    // larger than the visible box by that much on each side. placeToast() makes up for the same 4.
    row->setContentsMargins(16 + ToastBox::kShadow, 12 + ToastBox::kShadow, 16 + ToastBox::kShadow, 12 + ToastBox::kShadow);
    m_toastLabel = new QLabel(m_toastBox);
    m_toastLabel->setObjectName(QStringLiteral("toastText"));
    m_toastLabel->setTextFormat(Qt::PlainText);
    QPalette palette = m_toastLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_toastLabel->setPalette(palette);
    row->addWidget(m_toastLabel);
    // The widget takes ownership of the effect. It starts at 0 because animateToast() fades from
    // the current opacity, so the first toast rises from fully transparent.
    m_toastOpacity = new QGraphicsOpacityEffect(m_toastBox);
    m_toastOpacity->setOpacity(0);
    m_toastBox->setGraphicsEffect(m_toastOpacity);
    m_toastBox->hide();
}

// --- Routing ---------------------------------------------------------------------

CategorizeVideosSummaryView::Route CategorizeVideosSummaryView::computeRoute() const
{
    // A flow state in the queue wins over the sheet's apply stage: while the queue is
    // transcribing, the route is flowProgress even if applyStage() says showingErrors. The stage
    // is consulted when the queue has no state. Neither switch has a default, so a new case ends
    // in review unless it is given a route here.
    if (const std::optional<CategorizationFlowState> state = flowState()) {
        switch (state->kind()) {
        case CategorizationFlowState::Case::transcribing:
        case CategorizationFlowState::Case::applying:
        case CategorizationFlowState::Case::categorizing:
            return Route::flowProgress;
        case CategorizationFlowState::Case::showingErrors:
            return Route::flowErrors;
        case CategorizationFlowState::Case::preview:
        case CategorizationFlowState::Case::review:
            return Route::review;
        }
    }
    switch (m_summary->applyStage()) {
    case ApplyStage::idle:
        return Route::review;
    case ApplyStage::applying:
        return Route::progress;
    case ApplyStage::showingErrors:
        return Route::sheetErrors;
    }
    return Route::review;
}

// Runs after every change of flow state, apply stage or apply errors, so it may be called
// repeatedly for the same route and the show methods must accept that. The logged state is read
// later, from the event loop, and two changes in quick succession can therefore log the same final
// state twice.
void CategorizeVideosSummaryView::reroute()
{
    QPointer<CategorizeVideosSummary> summary(m_summary);
    logLater([summary] {
        if (!summary)
            return QStringList();
        return QStringList{kTag + QStringLiteral("body rendering with flowState=") +
                           flowStateText(summary->queueManager().categorizationFlowState()) +
                           QStringLiteral(", applyStage=") + applyStageName(summary->applyStage())};
    });
    const Route route = computeRoute();
    const std::optional<CategorizationFlowState> state = flowState();
    switch (route) {
    case Route::review:
        logLater([] { return QStringList{kTag + QStringLiteral("Rendering mainSummaryView")}; });
        m_pages->setCurrentWidget(m_reviewPage);
        break;
    case Route::flowProgress:
        // Dereferenced without a test because computeRoute() returns flowProgress and flowErrors
        // just when the queue has a state, and nothing between the two reads changes it. A new
        // route that uses the state has to keep that property.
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
    // Hides the toast at once, without the closing slide. The summary's own flag stays set until
    // the lifetime timer clears it; handleToastChange() then finds m_toastShown already false and
    // starts no animation.
    if (route != Route::review && m_toastShown) {
        // The toast belongs to the review layout.
        m_toastShown = false;
        m_toastBox->hide();
    }
    // Set after the page has been switched, so during the show methods route() still gives the
    // previous route. Header and buttons are refreshed last, from the current state.
    m_route = route;
    refreshHeader();
    refreshButtons();
}

void CategorizeVideosSummaryView::showFlowProgress(const CategorizationFlowState &state)
{
    // A state without a step of its own falls back to the transcribe step, as the indicator needs
    // some step to mark.
    const ProcessFlowStep step = processFlowStep(state).value_or(ProcessFlowStep::transcribe);
    // The page is built on first use and kept. Later calls, which come with each progress change,
    // pass the new step and state to the same widgets instead of making new ones.
    if (!m_flowPage) {
        m_flowPage = new QWidget(m_pages);
        m_flowPage->setObjectName(QStringLiteral("flowProgressLayout"));
        auto *column = new QVBoxLayout(m_flowPage);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *top = new QHBoxLayout;
        m_flowIndicator = new ProcessFlowIndicator(step, m_flowPage, &m_summary->localizationManager());
        m_flowIndicator->setObjectName(QStringLiteral("flowIndicator"));
        top->addWidget(m_flowIndicator);
        top->addStretch(1);
        const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        top->setContentsMargins(margin, margin, margin, margin);
        column->addLayout(top);
        column->addStretch(1);
        m_flowProgress = new CategorizationProgressView(state, &m_summary->localizationManager(), m_flowPage);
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
        m_flowIndicator->setCurrentStep(step);
        m_flowProgress->setFlowState(state);
    }
    // Set on each call, since the page may have been built under another language. The button is
    // shown for the categorizing state alone; transcribing and applying use the same page without
    // it.
    const QString cancelText = text(QStringLiteral("categorize_summary.cancel_preview_button"));
    m_flowCancel->setText(cancelText);
    m_flowCancel->setAccessibleName(cancelText);
    m_flowCancel->setVisible(state.kind() == CategorizationFlowState::Case::categorizing);
    // Logged when the page comes on show, not for each progress change while it is already there.
    if (m_pages->currentWidget() != m_flowPage)
        logLater([] { return QStringList{kTag + QStringLiteral("Rendering progressView")}; });
    m_pages->setCurrentWidget(m_flowPage);
}

// The page for a run known from the sheet's apply stage alone. There is no flow state to display
// then, so the progress view is created with the preview state and this method does not feed it
// afterwards.
void CategorizeVideosSummaryView::showProgressOnly()
{
    if (!m_progressPage) {
        m_progressPage = new QWidget(m_pages);
        m_progressPage->setObjectName(QStringLiteral("progressLayout"));
        auto *column = new QVBoxLayout(m_progressPage);
        column->addStretch(1);
        m_progressOnly = new CategorizationProgressView(CategorizationFlowState::preview(),
                                                        &m_summary->localizationManager(), m_progressPage);
        m_progressOnly->setObjectName(QStringLiteral("progressView"));
        column->addWidget(m_progressOnly, 0, Qt::AlignHCenter);
        column->addStretch(1);
        m_pages->addWidget(m_progressPage);
    }
    if (m_pages->currentWidget() != m_progressPage)
        logLater([] { return QStringList{kTag + QStringLiteral("Rendering progressView")}; });
    m_pages->setCurrentWidget(m_progressPage);
}

void CategorizeVideosSummaryView::showErrorList(const QStringList &errors, bool fromFlow)
{
    // reroute() can ask for the same list several times, for instance once for the stage and once
    // for the errors. A page already showing these errors is reused. The origin is compared as
    // well, because the same texts from the queue and from the sheet need different actions on
    // dismissal.
    if (m_errorPage && m_errorPageErrors == errors && m_errorPageFromFlow == fromFlow) {
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    if (m_errorPage) {
        m_pages->removeWidget(m_errorPage);
        // removeWidget() takes the page out of the stack but does not delete it. Deletion waits
        // for the event loop because this call may have been set off by a handler of a widget
        // inside that page.
        m_errorPage->deleteLater();
    }
    std::function<void()> onDismiss;
    QPointer<CategorizeVideosSummary> summary(m_summary);
    if (fromFlow) {
        onDismiss = [this, summary] {
            if (!summary)
                return;
            logLater([] { return QStringList{kTag + QStringLiteral("ErrorListDialog onDismiss called from flow state")}; });
            summary->queueManager().dismissCategorizationFlow();
        };
    } else {
        const int count = int(errors.size());
        logLater([count] {
            return QStringList{kTag + QStringLiteral("Rendering errorView with ") + QString::number(count) +
                                   QStringLiteral(" errors"),
                               kTag + QStringLiteral("errorView frame: minWidth=700, idealWidth=900, minHeight=450, "
                                                     "idealHeight=600")};
        });
        onDismiss = [this, summary] {
            if (!summary)
                return;
            logLater([] { return QStringList{kTag + QStringLiteral("ErrorListDialog onDismiss called")}; });
            // The stage goes first. Both setters lead to reroute(), and clearing the errors while
            // the stage still says showingErrors would build a page with an empty list just before
            // leaving it.
            summary->setApplyStage(ApplyStage::idle);
            summary->setApplyErrors({});
            // The guard is tested a second time because the setters above emit signals, and the
            // code they reach may have closed the sheet.
            if (summary && summary->onDismiss())
                summary->onDismiss()();
        };
    }
    m_errorPage = new QWidget(m_pages);
    m_errorPage->setObjectName(fromFlow ? QStringLiteral("flowErrorLayout") : QStringLiteral("errorLayout"));
    auto *column = new QVBoxLayout(m_errorPage);
    column->setContentsMargins(0, 0, 0, 0);
    m_errorList = new ErrorListDialog(errors, std::move(onDismiss), m_errorPage, &m_summary->localizationManager());
    m_errorList->setObjectName(QStringLiteral("errorList"));
    column->addWidget(m_errorList);
    m_errorPageErrors = errors;
    m_errorPageFromFlow = fromFlow;
    m_pages->addWidget(m_errorPage);
    m_pages->setCurrentWidget(m_errorPage);
}

// --- Texts -------------------------------------------------------------------------

QString CategorizeVideosSummaryView::policyLabel(NoVoicenotePolicyEnum policy) const
{
    const Settings *settings = m_summary->settings();
    switch (policy) {
    case NoVoicenotePolicyEnum::ReusePrecedingCategorization:
        return text(QStringLiteral("settings.no_voicenote_policy.reuse_preceding"));
    case NoVoicenotePolicyEnum::CopyToUnsortedSubfolder:
        return text(QStringLiteral("settings.no_voicenote_policy.copy_to_subfolder"),
                    {{QStringLiteral("{voicenote-missing-subfolder}"), settings ? settings->unsortedSubfolder() : QString()}});
    }
    return QString();
}

QString CategorizeVideosSummaryView::policyHelpText(NoVoicenotePolicyEnum policy) const
{
    const Settings *settings = m_summary->settings();
    switch (policy) {
    case NoVoicenotePolicyEnum::ReusePrecedingCategorization:
        return text(QStringLiteral("settings.no_voicenote_policy.help.reuse_preceding"));
    case NoVoicenotePolicyEnum::CopyToUnsortedSubfolder:
        return text(QStringLiteral("settings.no_voicenote_policy.help.copy_to_subfolder"),
                    {{QStringLiteral("{voicenote-missing-subfolder}"), settings ? settings->unsortedSubfolder() : QString()}});
    }
    return QString();
}

// The key is put together from a fixed prefix, the enum's raw value and ".label"; the example text
// uses the same pattern with ".example". A new template value therefore needs both texts, and
// renaming a raw value breaks the lookup.
QString CategorizeVideosSummaryView::templateLabel(FilenameTemplateEnum value) const
{
    return text(QStringLiteral("settings.files_and_folders.rename_sorted_files.") + rawValue(value) +
                QStringLiteral(".label"));
}

QString CategorizeVideosSummaryView::templateExample(FilenameTemplateEnum value) const
{
    return text(QStringLiteral("settings.files_and_folders.rename_sorted_files.") + rawValue(value) +
                QStringLiteral(".example"));
}

// Rewrites the review page's texts after a change of language or mode, then calls the other
// refresh methods, whose texts depend on the state as well. It needs the complete review page, so
// it must not run before buildReviewPage() has returned.
void CategorizeVideosSummaryView::refreshTexts()
{
    m_search->setPlaceholderText(text(QStringLiteral("categorize_summary.search_placeholder")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_destination->setMarkdownText(text(QStringLiteral("categorize_summary.folder_destination")));
    {
        // One line where the sheet is wide enough: the table's row gives the
        // line only what it asks for.
        QTextDocument measure;
        // The line is laid out in a scratch document without a width limit to learn how wide it is
        // unwrapped. Frame, document margin and 4 spare pixels are added: an ideal width of 400.3
        // rounds up to 401, and with a frame of 1 and a margin of 4 the minimum becomes 401 + 2 +
        // 8 + 4 = 415. The cap of 620 keeps a long translation from forcing the sheet wider; such
        // a line wraps.
        measure.setDefaultFont(m_destination->font());
        measure.setMarkdown(m_destination->markdownText());
        const int frame = 2 * m_destination->frameWidth() + 2 * int(m_destination->document()->documentMargin()) + 4;
        m_destination->setMinimumWidth(std::min(int(std::ceil(measure.idealWidth())) + frame, 620));
    }
    m_advancedButton->setText(
        standardLocalizedString(QStringLiteral("categorize_videos.process.advanced_settings.title"),
                                &m_summary->localizationManager()));
    m_policyLabel->setText(text(QStringLiteral("settings.no_voicenote_policy.label")));
    m_unsortedLabel->setText(text(QStringLiteral("settings.files_and_folders.unsorted_subfolder")));
    m_renameLabel->setText(text(QStringLiteral("settings.files_and_folders.rename_sorted_files")));
    // The switch's own label is hidden: the row's label names it.
    m_renameSwitch->setAccessibleName(m_renameLabel->text());
    m_templateLabel->setText(text(QStringLiteral("settings.files_and_folders.template_picker_label")));
    // Each field is called by its label; the switch shows no text of its own.
    m_policyLabel->setBuddy(m_policyPicker);
    m_unsortedLabel->setBuddy(m_unsortedField);
    m_renameLabel->setBuddy(m_renameSwitch);
    m_renameSwitch->setAccessibleName(m_renameLabel->text());
    m_templateLabel->setBuddy(m_templatePicker);
    m_templatePicker->setOptions(pickerOptions<FilenameTemplateEnum>(
        [this](FilenameTemplateEnum t) { return templateLabel(t); },
        [this](FilenameTemplateEnum t) { return std::optional<QString>(templateExample(t)); }));
    m_export->setText(standardLocalizedString(QStringLiteral("Download Workbook †"), &m_summary->localizationManager()));
    refreshPolicyOptions();
    refreshAdvanced();
    refreshHeader();
    refreshButtons();
}

// Separate from refreshTexts() because a new policy or subfolder name changes these texts too,
// without any change of language.
void CategorizeVideosSummaryView::refreshPolicyOptions()
{
    m_policyPicker->setOptions(pickerOptions<NoVoicenotePolicyEnum>(
        [this](NoVoicenotePolicyEnum p) { return policyLabel(p); },
        [this](NoVoicenotePolicyEnum p) { return std::optional<QString>(policyHelpText(p)); }));
}

// Sets the title for the window and the table in every case, then chooses what the user sees: the
// step indicator when the flow state maps to a step, else the title label. The early return
// belongs to that choice, so anything that must happen in both cases has to stand above it.
void CategorizeVideosSummaryView::refreshHeader()
{
    const bool preview = m_summary->effectiveMode() == SummaryViewMode::preview;
    // The whole list, whatever the search shows.
    const QString title = text(preview ? QStringLiteral("categorize_summary.preview_title")
                                       : QStringLiteral("categorize_summary.title"),
                               {{QStringLiteral("{count}"), QString::number(m_summary->operations().size())}});
    // Whichever header shows, the window and its table are called by the title.
    setWindowTitle(title);
    setAccessibleName(title);
    if (m_table)
        m_table->tableView()->setAccessibleName(title);
    const std::optional<CategorizationFlowState> state = flowState();
    const std::optional<ProcessFlowStep> step = processFlowStep(state);
    if (state && step) {
        m_headerIndicator->setCurrentStep(*step);
        m_headerIndicator->show();
        m_title->hide();
        return;
    }
    m_title->setText(title);
    m_headerIndicator->hide();
    m_title->show();
}

// Texts, enabled state and visibility of the bar, worked out afresh from the summary each time. In
// review the primary button has one line; in preview its second line counts the operations that
// still need the agent, so 12 operations of which 5 need it show 5, not 12.
void CategorizeVideosSummaryView::refreshButtons()
{
    const bool review = m_summary->effectiveMode() == SummaryViewMode::review;
    m_cancel->setText(text(review ? QStringLiteral("categorize_summary.cancel_button")
                                  : QStringLiteral("categorize_summary.cancel_preview_button")));
    if (review) {
        m_primary->setLines(text(QStringLiteral("categorize_summary.copy_videos_button")), std::nullopt);
    } else {
        qsizetype count = 0;
        for (const CategorizationOperation &operation : m_summary->operations())
            if (m_summary->operationNeedsAICategorization(operation))
                ++count;
        m_primary->setLines(text(QStringLiteral("categorize_summary.categorize_button_line1")),
                            text(QStringLiteral("categorize_summary.categorize_button_line2"),
                                 {{QStringLiteral("{count}"), QString::number(count)}}));
    }
    // Just the primary button is blocked during a run, which prevents a second start; Cancel is
    // left enabled on purpose. The export button appears once the tester check has come back,
    // through isQAUserChanged.
    m_primary->setEnabled(!m_summary->isApplying());
    m_export->setVisible(m_summary->isQAUser());
}

void CategorizeVideosSummaryView::refreshAdvanced()
{
    const bool open = m_summary->showAdvancedSettings();
    m_advancedButton->setIcon(QIcon(SymbolIcons::pixmap(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                                        12, Theme::color(ThemeColor::secondaryText, palette()),
                                                        devicePixelRatioF())));
    // Does nothing unless the open state has changed, so this method can also be called for a mere
    // settings change without starting an animation.
    setAdvancedPanelOpen(open);
    const Settings *settings = m_summary->settings();
    // The dependent rows are set even while the panel is closed, so the height measured at the
    // next opening already counts the right rows. Without settings both are hidden.
    m_unsortedRow->setVisible(settings && settings->noVoicenotePolicy() == NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
    m_templateRow->setVisible(settings && settings->renameSortedFiles());
}

// Asked anew for each opening or closing instead of being stored, so a change of the desktop's
// preference takes effect while the sheet is open. No callback means motion is allowed.
bool CategorizeVideosSummaryView::reducesMotion() const
{
    return m_options.reduceMotion && m_options.reduceMotion();
}

// Opens or closes the panel, animated when the sheet is visible and motion is allowed, otherwise
// at once. m_advancedOpen holds the target, not the present look, so a second request for the same
// target during the animation is ignored and an opposite one turns it round.
void CategorizeVideosSummaryView::setAdvancedPanelOpen(bool open)
{
    if (m_advancedOpen == open)
        return;
    m_advancedOpen = open;
    QFrame *panel = m_advancedPanel;
    // A change while the last one runs goes on from where that one is.
    int fromHeight = open ? 0 : panel->height();
    qreal fromOpacity = open ? 0.0 : 1.0;
    // Turning round starts from the values on screen. If closing has reached a height of 80 and an
    // opacity of 0.4, reopening starts at 80 and 0.4 instead of jumping to 0.
    if (m_advancedAnimation) {
        fromHeight = panel->maximumHeight();
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(panel->graphicsEffect()))
            fromOpacity = effect->opacity();
        // Disconnected before it is stopped, so that the old run's finished handler cannot apply
        // its own end state, which is the opposite of the one now wanted. The pointer is a guarded
        // one and becomes null with the delete.
        m_advancedAnimation->disconnect(this);
        m_advancedAnimation->stop();
        delete m_advancedAnimation;
    }
    // The end state for either direction. Removing the effect also deletes it. The height limit
    // has to be lifted again, or a row that appears later would be cut off at the height the
    // animation stopped at.
    const auto settle = [panel, open] {
        panel->setGraphicsEffect(nullptr);
        panel->setMaximumHeight(QWIDGETSIZE_MAX);
        panel->setVisible(open);
    };
    m_renameSwitch->setReduceMotion(reducesMotion());
    // Covers the call from the constructor, when there is nothing on screen to animate.
    if (!isVisible() || reducesMotion()) {
        settle();
        return;
    }
    // The panel's height and its opacity move together.
    const int fullHeight = panel->sizeHint().height();
    auto *effect = new QGraphicsOpacityEffect(panel);
    effect->setOpacity(fromOpacity);
    panel->setGraphicsEffect(effect);
    // Limited before the panel is made visible, so it does not flash at full height for a moment
    // when opening. The smaller of the two heights is used because the panel may have been
    // stretched beyond its hint, and the animation would otherwise begin with a stretch where
    // nothing moves.
    panel->setMaximumHeight(std::min(fromHeight, fullHeight));
    panel->setVisible(true);

    auto *group = new QParallelAnimationGroup(this);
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
    // The group is deleted later, not here, since this runs inside its own signal. The comparison
    // leaves m_advancedAnimation alone should it already point to a newer run.
    connect(group, &QAbstractAnimation::finished, this, [this, group, settle] {
        settle();
        if (m_advancedAnimation == group)
            m_advancedAnimation = nullptr;
        group->deleteLater();
    });
    m_advancedAnimation = group;
    group->start();
}

// --- Search and toast --------------------------------------------------------------

void CategorizeVideosSummaryView::handleSearchTextChange(const QString &value)
{
    // Two texts are kept: searchText follows each keystroke, activeSearchText is what the table
    // filters by. Typing "a" and then "ab" within the wait sets just "ab" as active, because the
    // first timer is replaced before it fires.
    m_summary->setSearchText(value);
    // The new timer replaces (and deletes) the pending one: the wait restarts.
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(m_options.searchDebounce);
    QPointer<CategorizeVideosSummary> summary(m_summary);
    // The text is captured by value, so the timer applies what was typed when it was made. The
    // summary is the receiver, so nothing is delivered once it is gone.
    connect(timer, &QTimer::timeout, m_summary, [summary, value] {
        if (summary)
            summary->setActiveSearchText(value);
    });
    m_summary->setSearchTimer(timer);
    timer->start();
}

// Follows the summary's flag in both directions. Showing starts a timer that clears the flag; that
// change arrives here again with false and starts the closing animation. So the flag is the one
// switch for hiding the toast, whoever clears it.
void CategorizeVideosSummaryView::handleToastChange()
{
    const bool show = m_summary->showToast();
    m_toastLabel->setText(m_summary->toastMessage());
    if (show == m_toastShown)
        return; // a second copy while shown: same toast, same lifetime
    m_toastShown = show;
    if (show) {
        placeToast();
        m_toastBox->show();
        m_toastBox->raise();
        animateToast(true);
        // Counted from the appearance; a further copy neither restarts nor extends it.
        QTimer::singleShot(m_options.toastLifetime, this, [this] { m_summary->setShowToast(false); });
    } else {
        animateToast(false);
    }
}

// Centres the toast near the bottom of the review page, measured so that the visible box, not its
// shadow, ends 16 above the edge. On a page 600 high, a toast widget of 50 goes to y = 600 - 50 -
// 16 + 4 = 538; it ends at 588 and the box inside it at 584.
void CategorizeVideosSummaryView::placeToast()
{
    if (!m_toastBox)
        return;
    m_toastBox->adjustSize();
    QWidget *page = m_reviewPage;
    const QSize size = m_toastBox->sizeHint();
    m_toastBox->resize(size);
    m_toastBox->move((page->width() - size.width()) / 2, page->height() - size.height() - 16 + ToastBox::kShadow);
}

void CategorizeVideosSummaryView::animateToast(bool in)
{
    // A running slide is stopped first, since two animations writing the same position would fight
    // each other.
    if (m_toastAnimation) {
        m_toastAnimation->stop();
        m_toastAnimation->deleteLater();
        m_toastAnimation = nullptr;
    }
    // Puts the box at its resting place before reading the position. After an interrupted slide it
    // could be anywhere on the way, and that point would be taken for the resting place.
    placeToast();
    const QPoint rest = m_toastBox->pos();
    // Level with the page's lower edge, where the parent clips the box away completely.
    const QPoint below(rest.x(), m_reviewPage->height());
    auto *group = new QParallelAnimationGroup(this);
    auto *slide = new QPropertyAnimation(m_toastBox, "pos", group);
    slide->setDuration(int(m_options.toastAnimation.count()));
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(in ? below : rest);
    slide->setEndValue(in ? rest : below);
    auto *fade = new QPropertyAnimation(m_toastOpacity, "opacity", group);
    fade->setDuration(int(m_options.toastAnimation.count()));
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // Starts from the opacity at hand rather than from 0 or 1, so a fade that was interrupted goes
    // on without a jump.
    fade->setStartValue(m_toastOpacity->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    group->addAnimation(slide);
    group->addAnimation(fade);
    // Hidden when the slide out has finished, and then just if no new toast has been asked for in
    // the meantime.
    if (!in)
        connect(group, &QAbstractAnimation::finished, m_toastBox, [this] {
            if (!m_toastShown)
                m_toastBox->hide();
        });
    m_toastAnimation = group;
    group->start();
}

bool CategorizeVideosSummaryView::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps a resting toast in place when the page is resized. While the slide runs it is left
    // alone, because setting the position would be overwritten by the next animation step. The
    // running state is tested, not just the pointer, as a finished animation stays in
    // m_toastAnimation.
    if (watched == m_reviewPage && event->type() == QEvent::Resize && m_toastShown) {
        if (!m_toastAnimation || m_toastAnimation->state() != QAbstractAnimation::Running)
            placeToast();
    }
    if (watched == m_advancedPanel && event->type() == QEvent::Resize) {
        // 150 on each side where the rows fit; less on a narrow sheet, so nothing is cut.
        const int needed = m_advancedPanel->layout() ? 600 : 0;
        // The rows are given 600 and the rest is split between the sides, within 15 and 150. A
        // panel 900 wide gets 150 on each side, one of 700 gets 50, and at 630 or less the margin
        // stays at 15.
        const int side = std::clamp((m_advancedPanel->width() - needed) / 2, 15, 150);
        if (QLayout *layout = m_advancedPanel->layout())
            layout->setContentsMargins(side, 15, side, 15);
    }
    // The filter watches and does not consume: the events go on to their widgets.
    return QDialog::eventFilter(watched, event);
}

// --- Change handlers ------------------------------------------------------------

void CategorizeVideosSummaryView::handleFlowStateChange()
{
    // Entering preview or review rebuilds the operations, and the comparison with the last state
    // keeps a repeated signal from doing so again. The rebuild comes before reroute(), so the
    // header and buttons it refreshes count the new list. reroute() runs in every case, also when
    // the state has been cleared, as the apply stage then decides the page.
    const std::optional<CategorizationFlowState> state = flowState();
    const bool changed = state != m_lastFlowState;
    m_lastFlowState = state;
    if (changed && state) {
        const CategorizationFlowState::Case kind = state->kind();
        if (kind == CategorizationFlowState::Case::preview || kind == CategorizationFlowState::Case::review) {
            const QString to = kind == CategorizationFlowState::Case::preview ? QStringLiteral("preview")
                                                                                : QStringLiteral("review");
            logLater([to] {
                return QStringList{QStringLiteral(">>> onChange categorizationFlowState: transitioning to ") + to};
            });
            m_summary->updateOperations();
        }
    }
    reroute();
}

// First brings the controls in line with the value, then stops if it is the value last seen. The
// new value is passed to updateOperations() as an override, so the recalculation works with the
// value that was announced.
void CategorizeVideosSummaryView::handlePolicyChange(NoVoicenotePolicyEnum value)
{
    refreshPolicyOptions();
    {
        // Setting the selection from here must not look like a choice by the user, which would be
        // written to Settings again. The blocker is confined to these braces so that the picker's
        // signals work normally afterwards.
        const QSignalBlocker block(m_policyPicker);
        m_policyPicker->setSelection(QVariant::fromValue(value));
    }
    refreshAdvanced();
    if (value == m_lastPolicy)
        return;
    const NoVoicenotePolicyEnum old = m_lastPolicy;
    m_lastPolicy = value;
    QPointer<Settings> settings(m_summary->settings());
    logLater([old, value, settings] {
        return QStringList{QStringLiteral(">>> onChange noVoicenotePolicy: old=") + rawValue(old) +
                           QStringLiteral(", new=") + rawValue(value) + QStringLiteral(", settings.read=") +
                           (settings ? rawValue(settings->noVoicenotePolicy()) : QStringLiteral("nil"))};
    });
    ReviewOperationsOverrides overrides;
    overrides.noVoicenotePolicy = value;
    m_summary->updateOperations(overrides);
}

void CategorizeVideosSummaryView::handleUnsortedSubfolderChange(const QString &value)
{
    // The policy's texts quote the name.
    refreshPolicyOptions();
    // When the change came from this very field the texts are equal and the field is left alone.
    // Calling setText() anyway would move the cursor to the end after each keystroke, which makes
    // editing in the middle of a name impossible.
    if (m_unsortedField->text() != value)
        m_unsortedField->setText(value);
    if (value == m_lastUnsortedSubfolder)
        return;
    const QString old = m_lastUnsortedSubfolder;
    m_lastUnsortedSubfolder = value;
    QPointer<Settings> settings(m_summary->settings());
    logLater([old, value, settings] {
        return QStringList{QStringLiteral(">>> onChange unsortedSubfolder: old='") + old + QStringLiteral("', new='") +
                           value + QStringLiteral("', settings.read='") +
                           (settings ? settings->unsortedSubfolder() : QStringLiteral("nil")) + QStringLiteral("'")};
    });
    ReviewOperationsOverrides overrides;
    overrides.unsortedSubfolder = value;
    m_summary->updateOperations(overrides);
}

// The switch is blocked while it is set, so it does not write the value back. refreshAdvanced()
// then shows or hides the template row, which depends on this setting.
void CategorizeVideosSummaryView::handleRenameChange(bool value)
{
    if (m_renameSwitch->isChecked() != value) {
        const QSignalBlocker block(m_renameSwitch);
        m_renameSwitch->setChecked(value);
    }
    refreshAdvanced();
    if (value == m_lastRename)
        return;
    const bool old = m_lastRename;
    m_lastRename = value;
    QPointer<Settings> settings(m_summary->settings());
    logLater([old, value, settings] {
        return QStringList{QStringLiteral(">>> onChange renameSortedFiles: old=") + boolText(old) +
                           QStringLiteral(", new=") + boolText(value) + QStringLiteral(", settings.read=") +
                           (settings ? boolText(settings->renameSortedFiles()) : QStringLiteral("nil"))};
    });
    ReviewOperationsOverrides overrides;
    overrides.renameSortedFiles = value;
    m_summary->updateOperations(overrides);
}

void CategorizeVideosSummaryView::handleTemplateChange(FilenameTemplateEnum value)
{
    {
        // No refreshAdvanced() is needed here, as no row's visibility depends on the template.
        const QSignalBlocker block(m_templatePicker);
        m_templatePicker->setSelection(QVariant::fromValue(value));
    }
    if (value == m_lastTemplate)
        return;
    const FilenameTemplateEnum old = m_lastTemplate;
    m_lastTemplate = value;
    QPointer<Settings> settings(m_summary->settings());
    logLater([old, value, settings] {
        return QStringList{QStringLiteral(">>> onChange filenameTemplate: old=") + rawValue(old) +
                           QStringLiteral(", new=") + rawValue(value) + QStringLiteral(", settings.read=") +
                           (settings ? rawValue(settings->filenameTemplate()) : QStringLiteral("nil"))};
    });
    ReviewOperationsOverrides overrides;
    overrides.filenameTemplate = value;
    m_summary->updateOperations(overrides);
}

// --- Alerts --------------------------------------------------------------------------

void CategorizeVideosSummaryView::handleInvalidNameErrorChange()
{
    // Opens or closes the alert to match the summary's flag. The signal carries no old value, so
    // the last one is kept here for the log line.
    const bool value = m_summary->showInvalidNameError();
    const bool old = m_lastShowInvalidNameError;
    m_lastShowInvalidNameError = value;
    QPointer<CategorizeVideosSummary> summary(m_summary);
    logLater([old, value, summary] {
        return QStringList{kTag + QStringLiteral("showInvalidNameError changed: ") + boolText(old) +
                           QStringLiteral(" -> ") + boolText(value) + QStringLiteral(", message='") +
                           (summary ? summary->invalidNameMessage() : QString()) + QStringLiteral("'")};
    });
    // The flag was cleared from elsewhere. done() makes the alert finish without a clicked button,
    // so its finished handler does not ask for the focus to go back to the cell.
    if (!value) {
        if (m_invalidNameAlert)
            m_invalidNameAlert->done(0);
        return;
    }
    if (m_invalidNameAlert)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, standardLocalizedString(QStringLiteral("Invalid file name")),
                                standardLocalizedString(QStringLiteral("Invalid file name")), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("invalidNameAlert"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(m_summary->invalidNameMessage());
    box->setWindowModality(Qt::WindowModal);
    QPushButton *ok = box->addButton(standardLocalizedString(QStringLiteral("OK")), QMessageBox::AcceptRole);
    // Handled as the alert closes (its own handler of the button runs first):
    // the focus goes back to the cell being edited, then the flag clears.
    connect(box, &QMessageBox::finished, this, [this, box, ok] {
        box->deleteLater();
        // Cleared before the flag is reset at the end of this handler. That reset comes back to
        // handleInvalidNameErrorChange() with false, which would otherwise call done() on an alert
        // that is already closing.
        m_invalidNameAlert = nullptr;
        if (box->clickedButton() == ok) {
            const int n = m_summary->refocusTrigger();
            logLater([n] {
                return QStringList{kTag + QStringLiteral("Alert OK button pressed, incrementing refocusTrigger from ") +
                                   QString::number(n) + QStringLiteral(" to ") + QString::number(n + 1)};
            });
            // A counter instead of a flag: each OK makes a new value, say 3 to 4, so each one is a
            // change that gets announced and nobody has to reset it.
            m_summary->setRefocusTrigger(n + 1);
        }
        m_summary->setShowInvalidNameError(false);
    });
    m_invalidNameAlert = box;
    // open() returns at once instead of blocking like exec(), so the result is handled in the
    // finished handler and not after this line.
    box->open();
}

void CategorizeVideosSummaryView::handleRefocusTriggerChange()
{
    // Writes a diagnostic line and nothing more; the sheet itself does not move the focus here.
    // The old number comes from the last value kept, the edited operation is looked up when the
    // line is written.
    const int value = m_summary->refocusTrigger();
    const int old = m_lastRefocusTrigger;
    m_lastRefocusTrigger = value;
    QPointer<CategorizeVideosSummary> summary(m_summary);
    logLater([old, value, summary] {
        return QStringList{kTag + QStringLiteral("refocusTrigger changed: ") + QString::number(old) +
                           QStringLiteral(" -> ") + QString::number(value) + QStringLiteral(", editingOperationId=") +
                           (summary ? uuidText(summary->editingOperationId()) : QStringLiteral("nil"))};
    });
}

void CategorizeVideosSummaryView::handleEditingOperationChange()
{
    // Also just a diagnostic line. Both ids are captured by value, so the line still shows this
    // change if the edited operation has moved on by the time it is written.
    const std::optional<QUuid> value = m_summary->editingOperationId();
    const std::optional<QUuid> old = m_lastEditingOperationId;
    m_lastEditingOperationId = value;
    logLater([old, value] {
        return QStringList{kTag + QStringLiteral("editingOperationId changed: ") + uuidText(old) +
                           QStringLiteral(" -> ") + uuidText(value)};
    });
}

// Matches the alert to the optional message: none closes it, a message opens it, and a message
// arriving while it is open replaces the texts in place, so alerts do not pile up.
void CategorizeVideosSummaryView::handleFatalErrorChange()
{
    const std::optional<QString> message = m_summary->showFatalApplyError();
    if (!message) {
        if (m_fatalAlert)
            m_fatalAlert->done(0);
        return;
    }
    // Named after the step that failed: the request to the agent, or the copy.
    QString titleKey = m_summary->fatalApplyErrorTitleKey();
    if (titleKey.isEmpty())
        titleKey = QStringLiteral("copy_videos_error.fatal_title");
    const QString title = text(titleKey);
    if (m_fatalAlert) {
        m_fatalAlert->setWindowTitle(title);
        m_fatalAlert->setText(title);
        m_fatalAlert->setInformativeText(*message);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Critical, title, title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("fatalApplyAlert"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(*message);
    box->setWindowModality(Qt::WindowModal);
    box->addButton(text(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    connect(box, &QMessageBox::finished, this, [this, box] {
        box->deleteLater();
        // As with the name alert, the pointer is cleared first, because resetting the message
        // leads back into handleFatalErrorChange().
        m_fatalAlert = nullptr;
        m_summary->setShowFatalApplyError(std::nullopt);
    });
    m_fatalAlert = box;
    box->open();
}

// --- Appearance and dismissal ------------------------------------------------------

void CategorizeVideosSummaryView::appear()
{
    // Work done each time the sheet is opened, not once per object. Nothing waits for the tester
    // check: the sheet is usable at once and the export button appears later if the check allows
    // it.
    m_summary->loadColumnVisibility();
    m_summary->updateOperations();
    const QAManager *testers = m_options.qaManager ? m_options.qaManager : &QAManager::shared();
    fireAndForget(checkQAUser(QPointer<CategorizeVideosSummary>(m_summary), &m_summary->authManager(), testers),
                  QStringLiteral("CategorizeVideosSummary.checkQAUser"));
}

void CategorizeVideosSummaryView::disappear()
{
    // The thumbnail cache is shared, so this empties it for its other users too. Stopping playback
    // is not awaited, as the sheet may be destroyed before it has finished.
    ThumbnailCache::shared().clear();
    fireAndForget(stopPlayback(&m_summary->audioManager()), QStringLiteral("CategorizeVideosSummary.stopVoicenote"));
}

void CategorizeVideosSummaryView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A real opening, not the window coming back from being minimised.
    if (!event->spontaneous() && !m_appeared) {
        m_appeared = true;
        appear();
    }
}

void CategorizeVideosSummaryView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Pairs each disappear() with an earlier appear(), and clears the flag so that showing the
    // same sheet again loads everything anew. Minimising gives a spontaneous event and must not
    // stop playback.
    if (!event->spontaneous() && m_appeared) {
        m_appeared = false;
        disappear();
    }
}

bool CategorizeVideosSummaryView::isAskingAgent() const
{
    const std::optional<CategorizationFlowState> state = flowState();
    return state && state->kind() == CategorizationFlowState::Case::categorizing;
}

void CategorizeVideosSummaryView::reject()
{
    // While the agent is asked, Escape stops waiting and returns to the preview.
    if (isAskingAgent()) {
        // Checked before the lock: if the sheet also counts as busy at this time, the test below
        // would swallow Escape and leave no way out of the wait by key.
        m_summary->stopWaitingForAgent();
        return;
    }
    if (isDismissalLocked())
        return;
    QDialog::reject();
}

void CategorizeVideosSummaryView::closeEvent(QCloseEvent *event)
{
    if (isAskingAgent()) {
        // The event has to be ignored explicitly, or the window would close although just the wait
        // was to end. The same order of checks as in reject() applies.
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

void CategorizeVideosSummaryView::keyPressEvent(QKeyEvent *event)
{
    // Return belongs to the field that has it (search, a name being edited):
    // it never presses a button of the sheet. Ctrl+Return is the primary's shortcut.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    // Other keys keep the dialog's usual handling. Escape takes this way and ends up in reject(),
    // where the checks above are made.
    QDialog::keyPressEvent(event);
}
