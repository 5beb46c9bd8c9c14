/*
 * Lays out the main window's content and keeps it in step with the model. The constructor builds
 * the fixed frame once; after that each change of MainWindowModel runs refresh(), which takes one
 * MainWindowLayout and applies it to the size, the badge, the organize row and the two optional
 * entries. The quick-start prompt and the destination line are made when the layout first asks for
 * them and dropped when it no longer does. User actions go the other way, into the shared
 * MainWindowState, the queue or the settings. The first real showing starts the launch checks and
 * then the sheet presenter.
 */
#include "ui/shell/MainWindowView.h"

#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/IdleDetector.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "queue/VideoQueueManager.h"
#include "shell/AppServices.h"
#include "shell/QuickStart.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/queueviews/ClickableSentenceViews.h"
#include "ui/queueviews/FolderDroppableView.h"
#include "ui/shell/QuickStartPromptView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kBadgeCornerRadius = 8;
constexpr int kDefaultPadding = 16;
// The room kept clear above and below the content, and the space between the
// window's entries: 20, or less (down to 8) when the content would not fit.
constexpr int kEdgeMargin = 8;
constexpr int kEntrySpacing = 20;
constexpr int kTightEntrySpacing = 8;

} // namespace

CompletionBadge::CompletionBadge(QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_symbol(new QLabel(this))
{
    setObjectName(QStringLiteral("completionBadge"));
    m_row->setContentsMargins(16, 8, 16, 8);
    m_row->addWidget(m_symbol, 0, Qt::AlignVCenter);
}

// Takes the place of QWidget::show() for callers that use this type, and does not itself make the
// badge visible: refresh() does that with setVisible() afterwards. Symbol, colour and sentence are
// replaced on each call, so the badge keeps nothing from the run before.
void CompletionBadge::show(const MainWindowLayout &layout, qint64 completed, qint64 attempted, qint64 errors,
                           Settings *settings)
{
    m_symbolName = layout.badgeSymbol;
    m_colour = Theme::color(layout.badgeColour == MainWindowLayout::BadgeColour::orange ? ThemeColor::orange
                                                                                        : ThemeColor::green,
                            palette());
    // The symbol is as tall as a line of the 22 point system font, so it scales with the font and
    // not with a fixed pixel count.
    const int size = QFontMetrics(Theme::systemFont(22)).height();
    m_symbol->setPixmap(SymbolIcons::pixmap(m_symbolName, size, m_colour, devicePixelRatioF()));
    // The old sentence is hidden at once because deleteLater() waits for the event loop; until
    // then it would stand in the row beside the new one. Deleting it directly could destroy a
    // widget whose own click led to this call.
    if (m_sentence) {
        m_sentence->hide();
        m_sentence->deleteLater();
    }
    m_sentence = new ClickableCompletionTextView(completed, attempted, errors, settings, this);
    m_row->addWidget(m_sentence, 1, Qt::AlignVCenter);
    update();
}

void CompletionBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The outline is one pixel wide and centred on the path, so the path is moved in by half a
    // pixel. In a badge 100 pixels wide it runs from 0.5 to 99.5 and the stroke covers 0 to 100,
    // with no side cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBadgeCornerRadius, kBadgeCornerRadius);
    QColor fill = m_colour;
    fill.setAlphaF(0.1);
    painter.fillPath(shape, fill);
    QColor outline = m_colour;
    outline.setAlphaF(0.3);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

MainWindowView::MainWindowView(FolderDroppableView *dropZone, AppServices &services,
                               MainWindowViewCollaborators collaborators, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_collaborators(std::move(collaborators))
    , m_model(new MainWindowModel(services.settings, services.queue, services.processing, services.localization, this))
    , m_state(new MainWindowState(this))
    , m_stack(new QVBoxLayout(this))
    , m_quickStartSlot(new QWidget(this))
    , m_badge(new CompletionBadge(this))
    , m_dropZone(dropZone)
    , m_organizeRow(new QWidget(this))
    , m_link(new QPushButton(m_organizeRow))
    , m_organize(new QPushButton(m_organizeRow))
    , m_destinationSlot(new QWidget(this))
{
    setObjectName(QStringLiteral("mainWindowView"));
    // Held so the idle detector exists while the window does.
    IdleDetector::shared();

    SheetPresenterCollaborators sheets;
    sheets.app = m_collaborators.app;
    // The presenter and the launch checks need each other. The presenter comes first because the
    // checks take its folder asker; it gets the checks through setLaunchChecks() once they exist.
    m_presenter = new SheetPresenter(this, m_state, services, sheets, this);

    LaunchCheckCollaborators checks;
    checks.modelContext = m_collaborators.modelContext;
    checks.askForFolder = m_presenter->folderAsker();
    m_launchChecks = new LaunchChecks(m_state, services, checks, this);
    m_presenter->setLaunchChecks(m_launchChecks);

    m_stack->setContentsMargins(0, kEdgeMargin, 0, kEdgeMargin);
    m_stack->setSpacing(kEntrySpacing);
    // This stretch and its twin at the end share the spare height, which keeps the entries centred
    // vertically however many of them are shown.
    m_stack->addStretch(1);
    auto *quickStartColumn = new QVBoxLayout(m_quickStartSlot);
    quickStartColumn->setContentsMargins(0, 15, 0, 0);
    m_stack->addWidget(m_quickStartSlot, 0, Qt::AlignHCenter);
    auto *badgeRow = new QHBoxLayout();
    badgeRow->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    badgeRow->addWidget(m_badge, 0, Qt::AlignHCenter);
    m_stack->addLayout(badgeRow);

    auto *dropGroup = new QVBoxLayout();
    m_dropGroup = dropGroup;
    dropGroup->setSpacing(12);
    // The drop zone is made elsewhere; from here on it is a child of this view and is deleted with
    // it.
    m_dropZone->setParent(this);
    dropGroup->addWidget(m_dropZone, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout(m_organizeRow);
    row->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    row->setSpacing(12);
    m_link->setObjectName(QStringLiteral("queuedVideosLink"));
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    QFont linkFont = m_link->font();
    linkFont.setUnderline(true);
    m_link->setFont(linkFont);
    Theme::applyTextRole(m_link, ThemeColor::link);
    m_organize->setObjectName(QStringLiteral("organizeButton"));
    Theme::styleButton(m_organize, Theme::ButtonRole::prominent);
    m_organize->setFont(Theme::font(Theme::TextStyle::headline, m_organize->font()));
    row->addStretch(1);
    row->addWidget(m_link, 0, Qt::AlignVCenter);
    row->addWidget(m_organize, 0, Qt::AlignVCenter);
    row->addStretch(1);
    dropGroup->addWidget(m_organizeRow);
    auto *destinationColumn = new QVBoxLayout(m_destinationSlot);
    destinationColumn->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    destinationColumn->setSpacing(4);
    dropGroup->addWidget(m_destinationSlot);
    m_stack->addLayout(dropGroup);
    m_stack->addStretch(1);

    connect(m_link, &QPushButton::clicked, m_state, [this] { m_state->setShowingQueueReview(true); });
    connect(m_organize, &QPushButton::clicked, this, [this] { m_model->queue().startProcessingWithSheet(); });
    connect(m_model, &MainWindowModel::changed, this, &MainWindowView::refresh);
    // The model signals changes only, so the first state has to be applied by hand, after all the
    // widgets that refresh() touches are in place.
    refresh();
}

MainWindowView::~MainWindowView() = default;

// Applies the whole layout each time instead of working out what changed, so it may be called at
// any moment and as often as needed. All the values come from one `layout` taken at the start,
// which keeps the entries consistent with each other.
void MainWindowView::refresh()
{
    const MainWindowLayout layout = m_model->layout();
    setFixedSize(MainWindowLayout::kWidth, layout.height);
    updateQuickStart(layout.showsQuickStart);

    const bool badge = layout.badge != MainWindowLayout::BadgeKind::none;
    if (badge) {
        // The counts are read and the badge filled before it is made visible, so it never appears
        // with the figures of an earlier run.
        const ProcessingStateManager &processing = m_model->processing();
        m_badge->show(layout, processing.completedVideoCount(), processing.totalVideosAttempted(),
                      processing.errorCount(), m_model->settings());
    }
    m_badge->setVisible(badge);

    m_organizeRow->setVisible(layout.showsOrganizeRow);
    m_link->setText(layout.linkText);
    m_link->setEnabled(layout.linkEnabled);
    m_organize->setText(m_model->localization().localizedString(QStringLiteral("main.organize_videos_button")));
    m_organize->setVisible(layout.showsOrganizeButton);
    updateDestination(layout.showsDestinationLine);
    // Comes last, since it measures the size hints and hidden states that the steps above have
    // just set.
    fitEntries(layout.height);
}

void MainWindowView::fitEntries(int height)
{
    // The prompt, the badge and the drop group together may be taller than
    // the window leaves them at the full spacing: the spacing gives way
    // before any entry is squeezed or reaches the window's edge.
    int content = 0;
    int entries = 0;
    // isHidden() tells whether an entry was hidden itself. isVisible() would be false for all of
    // them while the window is not yet shown, as in the constructor's refresh(), and the content
    // would be measured too small.
    for (QWidget *entry : {m_quickStartSlot, static_cast<QWidget *>(m_badge)}) {
        if (!entry->isHidden()) {
            content += entry->sizeHint().height();
            ++entries;
        }
    }
    content += m_dropGroup->sizeHint().height();
    ++entries;
    const int gaps = entries - 1;
    // For a height of 400 and entries of 350 together, 400 - 16 - 350 leaves 34. Three entries
    // have two gaps, which want 40, so each gets 17. If the entries took 380, the room of 4 would
    // give 2 a gap, and the lower limit of 8 applies. The drop group alone has no gap, and the
    // test for that also keeps the division from being by zero.
    const int room = height - 2 * kEdgeMargin - content;
    int spacing = kEntrySpacing;
    if (gaps > 0 && room < gaps * kEntrySpacing)
        spacing = std::max(kTightEntrySpacing, room / gaps);
    m_stack->setSpacing(spacing);
}

// The prompt is made once and kept while it stays wanted, so a refresh in between does not restart
// it.
void MainWindowView::updateQuickStart(bool present)
{
    if (!present) {
        // Later: the prompt may be the one whose button just asked for this.
        if (m_quickStart) {
            m_quickStart->hide();
            m_quickStart->deleteLater();
            m_quickStart = nullptr;
        }
        m_quickStartSlot->hide();
        return;
    }
    if (!m_quickStart) {
        // The binding looks up the current settings at each call instead of holding on to one
        // Settings object, so it follows a replacement. The guarded pointer turns it into "not
        // shown" and a no-op if the manager goes first.
        QPointer<SettingsManager> manager(&m_model->settingsManager());
        QuickStartPromptView::Binding binding{[manager] {
                                                  return manager && manager->currentSettings()
                                                      && manager->currentSettings()->showQuickStartHelpButton();
                                              },
                                              [manager](bool value) {
                                                  if (!manager || !manager->currentSettings())
                                                      return;
                                                  manager->currentSettings()->setShowQuickStartHelpButton(value);
                                                  // Setting the value changes the settings object
                                                  // only; save() goes with it so that the choice is
                                                  // passed on for storage at once.
                                                  manager->save();
                                              }};
        m_quickStart = new QuickStartPromptView(
            m_services.localization, binding, [this] { m_state->setShowingHelp(true); }, m_collaborators.motion,
            nullptr, m_quickStartSlot);
        m_quickStartSlot->layout()->addWidget(m_quickStart);
    }
    m_quickStartSlot->show();
}

void MainWindowView::updateDestination(bool present)
{
    Settings *settings = m_model->settings();
    // The line is built on one Settings object, so it is replaced when the manager has another
    // one. `m_destinationSettings` becomes null when its object is destroyed, so a new object
    // counts as different even if it is allocated at the same address.
    if (m_destination && (!present || m_destinationSettings != settings)) {
        m_destination->hide();
        m_destination->deleteLater();
        m_destination = nullptr;
    }
    if (present && !m_destination) {
        m_destinationSettings = settings;
        m_destination = new ClickableFolderTextView(settings, m_model->localization(), m_destinationSlot);
        m_destination->setObjectName(QStringLiteral("destinationLine"));
        QPointer<SettingsManager> manager(&m_model->settingsManager());
        // The choice runs as a task that nobody here waits for. The line is brought up to date by
        // the sortedFolderChanged connection below, not by the end of that task.
        m_destination->setChangeAction([manager] {
            if (manager)
                fireAndForget(manager->chooseSortedFolder(), QStringLiteral("sorted folder choice"));
        });
        if (settings)
            connect(settings, &Settings::sortedFolderChanged, m_destination, &ClickableFolderTextView::refresh);
        m_destinationSlot->layout()->addWidget(m_destination);
    }
    m_destinationSlot->setVisible(present);
}

void MainWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A restore from minimized is no new opening.
    if (m_appeared || event->spontaneous())
        return;
    // Set before the checks run, so that a further show event arriving while they work does not
    // start them again.
    m_appeared = true;
    m_launchChecks->handleAppear();
    // Evaluated after the checks, so the presenter already finds what they have put into the state
    // it shares with them.
    m_presenter->evaluate();
}
