/*
 * Keeps a picture of the sorted folder's subfolders that renews itself while the page is visible.
 * The timer asks the scan to look again, the scan emits allFoldersChanged, and rebuild deletes the
 * page's widgets and makes either a text with a link or a scrolling list. Separately, the scan
 * reports to the wizard model, through a callback, whether the user may go on. Showing and hiding
 * the page start and stop the timer.
 */
#include "ui/onboarding/OnboardingPage3View.h"

#include "categorization/SortedFolderReveal.h"
#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "onboarding/OnboardingSubfolderScan.h"
#include "onboarding/OnboardingWizardModel.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSpacing = 20;
constexpr int kRowSpacing = 8;
constexpr int kListIndent = 16;
constexpr int kClosingGap = 8;
// On a short page the list scrolls rather than shrink below this.
constexpr int kMinimumListHeight = 60;

// The scan gets only this function, not the model. The QPointer turns null when the model is
// destroyed, so a late report is dropped instead of reaching a dead object.
std::function<void(bool)> canProceedBinding(OnboardingWizardModel *wizard)
{
    QPointer<OnboardingWizardModel> target(wizard);
    return [target](bool canProceed) {
        if (target)
            target->setCanProceedFromPage3(canProceed);
    };
}

} // namespace

// The scanner is read from m_services because `services` has already been moved from. This relies
// on m_services being declared before m_scan in the class, since members are initialised in
// declaration order.
OnboardingPage3View::OnboardingPage3View(Settings *settings, OnboardingWizardModel *wizard, OnboardingServices services,
                                         QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_services(std::move(services))
    , m_scan(new OnboardingSubfolderScan(settings, canProceedBinding(wizard), m_services.folderScanner, this))
    , m_pollTimer(new QTimer(this))
    , m_content(new QVBoxLayout)
{
    setObjectName(QStringLiteral("onboardingPage3"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(Onboarding::kPagePadding, Onboarding::kPagePadding, Onboarding::kPagePadding,
                              Onboarding::kPagePadding);
    stack->setSpacing(0);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(kSpacing);
    stack->addLayout(m_content);
    // Takes up the spare height, so the content stays at the top of the page.
    stack->addStretch(1);

    m_pollTimer->setInterval(kScanIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, m_scan, &OnboardingSubfolderScan::scanFolders);
    connect(m_scan, &OnboardingSubfolderScan::allFoldersChanged, this, &OnboardingPage3View::rebuild);
    // The connection above reports only later changes, so the first content is built by hand.
    rebuild();
}

void OnboardingPage3View::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from the task bar is no new appearance.
    if (event->spontaneous() || m_pollTimer->isActive())
        return;
    // The timer first fires after a full interval of 1000 ms; scanning here spares the user that
    // wait.
    m_scan->scanFolders();
    m_pollTimer->start();
}

void OnboardingPage3View::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window sends a spontaneous hide, which leaves the timer running. That is why
    // showEvent also tests isActive before it starts anything.
    if (!event->spontaneous())
        m_pollTimer->stop();
}

QStringList OnboardingPage3View::folderRowTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_rowLabels)
        texts.append(label->text());
    return texts;
}

// Does nothing when the settings object is gone or no folder has been chosen.
void OnboardingPage3View::openSortedFolder()
{
    const std::optional<QByteArray> bookmark = m_settings ? m_settings->sortedFolder() : std::nullopt;
    if (!bookmark)
        return;
    // The leading :: selects the free function; without it the name would find this method, which
    // takes no arguments.
    fireAndForget(::openSortedFolder(*bookmark, m_services.folderRevealer), QStringLiteral("openSortedFolder"));
}

// Deleting a widget also takes it out of m_content. The row labels, the scroll area and the link
// die with the widgets in the list or are among them, so every pointer to them must be reset here;
// showsFolderList relies on m_list being null.
void OnboardingPage3View::clearContent()
{
    for (QWidget *widget : std::as_const(m_contentWidgets))
        delete widget;
    m_contentWidgets.clear();
    m_rowLabels.clear();
    m_list = nullptr;
    m_link = nullptr;
}

// Only a change from text to text is skipped. From list to list everything is made anew, because a
// folder may have been added, removed or renamed while the number stayed the same.
void OnboardingPage3View::rebuild()
{
    const bool showList = m_scan->hasEnoughFolders();
    LocalizationManager *texts = &m_services.texts();
    // The text-and-link state has nothing that changes with the list.
    if (m_built && !showList && !m_showingList)
        return;
    // m_showingList starts as false, so without this flag a first call with too few folders would
    // look like text to text and leave the page empty.
    m_built = true;
    m_showingList = showList;
    clearContent();

    const auto add = [this](QWidget *widget, Qt::Alignment alignment = {}) {
        m_content->addWidget(widget, 0, alignment);
        // clearContent deletes only what is recorded here, so a widget put into m_content by
        // another way would survive the next rebuild.
        m_contentWidgets.append(widget);
        // Now, not from the event loop: no frame shows the page half empty.
        widget->show();
    };

    if (!showList) {
        add(Onboarding::pageText(QStringLiteral("onboarding.page3.no_subfolders"), texts, this));
        m_link = new OnboardingLinkButton(this);
        m_link->setFont(Theme::systemFont(Onboarding::kTextSize, font()));
        // The lambda copies the pointer to this very button, as m_link is reset by later rebuilds.
        // With the button as the connection's context, the connection ends when the button is
        // deleted.
        const auto retitle = [link = m_link, texts] {
            link->setText(texts->localizedString(QStringLiteral("onboarding.page3.add_some")));
            link->updateGeometry();
        };
        retitle();
        connect(texts, &LocalizationManager::changed, m_link, retitle);
        connect(m_link, &OnboardingLinkButton::clicked, this, &OnboardingPage3View::openSortedFolder);
        add(m_link, Qt::AlignLeft);
        return;
    }

    add(Onboarding::pageText(QStringLiteral("onboarding.page3.videos_organized_into"), texts, this));

    // The list, indented; it scrolls when it is long.
    auto *indented = new QWidget(this);
    auto *indent = new QHBoxLayout(indented);
    indent->setContentsMargins(kListIndent, 0, 0, 0);
    m_list = new QScrollArea(indented);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the rows follow the width of the viewport, which matters because there is no horizontal
    // scroll bar.
    m_list->setWidgetResizable(true);
    auto *rows = new QWidget(m_list);
    rows->setAutoFillBackground(false);
    auto *rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(0, 0, 0, 0);
    rowStack->setSpacing(kRowSpacing);
    const QFont mono = Theme::font(Theme::TextStyle::monospaced, font());
    const int symbolSize = QFontMetrics(mono).height();
    // Drawn once and shared by all rows, as high as a line of the row font.
    const QPixmap folder = SymbolIcons::pixmap(QStringLiteral("folder"), symbolSize,
                                               Theme::color(ThemeColor::secondaryText, palette()), devicePixelRatioF());
    for (const QStringList &components : m_scan->allFolders()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(kRowSpacing);
        auto *symbol = new QLabel(rows);
        symbol->setPixmap(folder);
        // The components {"Travel", "Alps"} become the row "Travel / Alps".
        auto *name = new QLabel(components.join(QStringLiteral(" / ")), rows);
        // A folder name may contain markup characters; a label left to detect the format could
        // render them as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(mono);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        row->addWidget(name, 1, Qt::AlignVCenter);
        rowStack->addLayout(row);
        m_rowLabels.append(name);
    }
    // Extra height (a scroll area is never shorter than its scroll bar) goes below the rows.
    rowStack->addStretch(1);
    m_list->setWidget(rows);
    m_list->viewport()->setAutoFillBackground(false);
    // As tall as its rows (the scroll area's own size hint), shrinking when
    // the page is short; from eleven folders on never above 180.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Needs the finished rows, whose size hint it reads. Rows 40 high give a minimum of 40, rows
    // 300 high one of 60, so a short list reserves no empty space.
    m_list->setMinimumHeight(std::min(rows->sizeHint().height(), kMinimumListHeight));
    if (m_scan->allFolders().size() >= kFoldersForCappedList)
        m_list->setMaximumHeight(kCappedListHeight);
    indent->addWidget(m_list);
    add(indented);

    auto *closing = Onboarding::pageText(QStringLiteral("onboarding.page3.talk_to_zuli"), texts, this);
    // Comes on top of the layout's spacing: 20 + 8 = 28 pixels between the list and this text.
    closing->setContentsMargins(0, kClosingGap, 0, 0);
    add(closing);
}
