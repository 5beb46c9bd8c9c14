/*
 * Shows one wizard page at a time between a header and a button row, with the checklist beside it.
 * Clicks go to the model, which holds the current page and the rules for the buttons. Its signals
 * come back to this class: a new page leads to showPage, a changed permission on page 3 to
 * refreshButtons, and a close request to reject. Nothing here switches pages without the model.
 */
#include "ui/onboarding/OnboardingWizardDialog.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingChecklistView.h"
#include "ui/onboarding/OnboardingPage1View.h"
#include "ui/onboarding/OnboardingPage2View.h"
#include "ui/onboarding/OnboardingPage3View.h"
#include "ui/onboarding/OnboardingPage4View.h"
#include "ui/onboarding/OnboardingPage5View.h"
#include "ui/onboarding/OnboardingWidgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kBarSideMargin = 20;
constexpr int kBarVerticalMargin = 16;
constexpr int kCloseSymbolSize = 12;

// Returns the bar and hands its layout back through `row`; the widget owns that layout, so callers
// only add to it.
QWidget *bar(QWidget *parent, QHBoxLayout *&row)
{
    auto *widget = new QWidget(parent);
    row = new QHBoxLayout(widget);
    row->setContentsMargins(kBarSideMargin, kBarVerticalMargin, kBarSideMargin, kBarVerticalMargin);
    return widget;
}

QPushButton *wizardButton(QWidget *parent, bool prominent)
{
    auto *button = new QPushButton(parent);
    // No keyboard shortcut: Return must not move the wizard on.
    button->setAutoDefault(false);
    button->setDefault(false);
    if (prominent) {
        Theme::styleButton(button, Theme::ButtonRole::prominent);
    }
    return button;
}

} // namespace

// The model takes the settings manager from m_services, since `services` has been moved from;
// m_services must therefore be declared before m_model in the class.
OnboardingWizardDialog::OnboardingWizardDialog(Settings *settings, std::function<void()> onFinish, int totalPages,
                                               QWidget *parent, OnboardingServices services)
    : QDialog(parent)
    , m_services(std::move(services))
    , m_model(settings, std::move(onFinish), totalPages, m_services.settingsManager)
    , m_pageSlot(new QVBoxLayout)
{
    setObjectName(QStringLiteral("onboardingWizard"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    LocalizationManager *texts = &m_services.texts();

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    // Header: the title and the close button.
    QHBoxLayout *headerRow = nullptr;
    QWidget *header = bar(this, headerRow);
    auto *title = new LocalizedText(QStringLiteral("onboarding.title"), *texts, header);
    title->setFont(Theme::font(Theme::TextStyle::headline, font()));
    title->setWordWrap(false);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_close = new QToolButton(header);
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::TabFocus);
    m_close->setIcon(
        QIcon(SymbolIcons::pixmap(QStringLiteral("xmark"), kCloseSymbolSize,
                                  Theme::color(ThemeColor::secondaryText, palette()), devicePixelRatioF())));
    m_close->setIconSize(QSize(kCloseSymbolSize, kCloseSymbolSize));
    m_close->setAccessibleName(tr("Close"));
    m_close->setToolTip(tr("Close"));
    headerRow->addWidget(m_close);
    frame->addWidget(header);
    frame->addWidget(new OnboardingDivider(Qt::Horizontal, this));

    // Body: the page, a divider and the checklist.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Holds just the current page. The slot stays in place, so showPage can exchange the page
    // without touching the rest of the body.
    m_pageSlot->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_pageSlot, 1);
    body->addWidget(new OnboardingDivider(Qt::Vertical, this));
    m_checklist = new OnboardingChecklistView(m_model.currentPage(), *texts, this);
    body->addWidget(m_checklist);
    frame->addLayout(body, 1);
    frame->addWidget(new OnboardingDivider(Qt::Horizontal, this));

    // The button row.
    QHBoxLayout *buttonRow = nullptr;
    QWidget *buttons = bar(this, buttonRow);
    m_exit = wizardButton(buttons, false);
    m_back = wizardButton(buttons, false);
    m_next = wizardButton(buttons, true);
    m_finish = wizardButton(buttons, true);
    buttonRow->addWidget(m_exit);
    // Keeps exit at the left edge and the other buttons at the right, whichever of them are
    // hidden.
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_back);
    buttonRow->addWidget(m_next);
    buttonRow->addWidget(m_finish);
    frame->addWidget(buttons);

    // The close button and the exit button take the same way through the model, so leaving is
    // handled in one place; the dialog closes when closeRequested arrives.
    connect(m_close, &QToolButton::clicked, &m_model, &OnboardingWizardModel::exit);
    connect(m_exit, &QPushButton::clicked, &m_model, &OnboardingWizardModel::exit);
    connect(m_back, &QPushButton::clicked, &m_model, &OnboardingWizardModel::back);
    connect(m_next, &QPushButton::clicked, &m_model, &OnboardingWizardModel::next);
    connect(m_finish, &QPushButton::clicked, &m_model, &OnboardingWizardModel::finish);
    connect(&m_model, &OnboardingWizardModel::closeRequested, this, &QDialog::reject);
    connect(&m_model, &OnboardingWizardModel::currentPageChanged, this, &OnboardingWizardDialog::showPage);
    connect(&m_model, &OnboardingWizardModel::canProceedFromPage3Changed, this,
            &OnboardingWizardDialog::refreshButtons);
    connect(texts, &LocalizationManager::changed, this, &OnboardingWizardDialog::retitle);

    // The connections above act only on later changes, so the first titles and the first page are
    // set by hand. Both calls use the four buttons and must come after these are created.
    retitle();
    showPage();
}

// Null is returned only for a value outside the enumeration. refreshButtons and retitle use the
// result unchecked, so a new enumerator needs a case here.
QPushButton *OnboardingWizardDialog::button(OnboardingButton which) const
{
    switch (which) {
    case OnboardingButton::exit:
        return m_exit;
    case OnboardingButton::back:
        return m_back;
    case OnboardingButton::next:
        return m_next;
    case OnboardingButton::finish:
        return m_finish;
    }
    return nullptr;
}

// Pages count from 1. A number without a page of its own, such as 6 when totalPages is larger than
// 5, gives an empty widget, so showPage has a widget to show in every case. Each page that takes
// m_services gets its own copy, which shares the scanner and revealer.
QWidget *OnboardingWizardDialog::makePage(int page)
{
    Settings *settings = m_model.settings();
    switch (page) {
    case 1:
        return new OnboardingPage1View(m_services.texts(), this);
    case 2:
        return new OnboardingPage2View(settings, m_services, this);
    case 3:
        // A page still open when the dialog is destroyed is deleted as a child, after the member
        // m_model is gone. Page 3 therefore reaches the model through a QPointer.
        return new OnboardingPage3View(settings, &m_model, m_services, this);
    case 4:
        return new OnboardingPage4View(settings, m_services, this);
    case 5:
        return new OnboardingPage5View(m_services.texts(), this);
    default:
        return new QWidget(this);
    }
}

// Replaces the page with a fresh one, so a page keeps no state of its own between visits; what
// must last belongs in the settings or the model. The old page is deleted during this call, so it
// must not be run from a signal which that page itself is still emitting.
void OnboardingWizardDialog::showPage()
{
    // The old page goes at once: page 3's timer with it.
    delete m_page;
    m_page = makePage(m_model.currentPage());
    m_pageSlot->addWidget(m_page);
    // At once, not from the event loop: page 3 starts listing as it appears.
    m_page->show();
    m_checklist->setCurrentPage(m_model.currentPage());
    // Comes after show(), which in a visible dialog has already made page 3 ask for its first
    // scan, so the buttons reflect the model as it stands then.
    refreshButtons();
}

// Takes both states afresh from the model for each button, so it can be called at any time and in
// any order with other updates.
void OnboardingWizardDialog::refreshButtons()
{
    for (OnboardingButton which :
         {OnboardingButton::exit, OnboardingButton::back, OnboardingButton::next, OnboardingButton::finish}) {
        QPushButton *shown = button(which);
        shown->setVisible(m_model.isShown(which));
        shown->setEnabled(m_model.isEnabled(which));
    }
}

// Sets the window title and the button labels, which are plain strings and do not follow the
// language by themselves. Their widths may change with the language; the button row lays them out
// again.
void OnboardingWizardDialog::retitle()
{
    LocalizationManager &texts = m_services.texts();
    setWindowTitle(texts.localizedString(QStringLiteral("onboarding.title")));
    for (OnboardingButton which :
         {OnboardingButton::exit, OnboardingButton::back, OnboardingButton::next, OnboardingButton::finish})
        button(which)->setText(texts.localizedString(OnboardingWizardModel::labelKey(which)));
}
