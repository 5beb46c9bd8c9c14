/*
 * Builds the checklist's rows once and afterwards only restyles them. setCurrentPage stores the
 * page and calls refresh, which asks for the items of that page again and sets box, colour and
 * accessible name row by row; a palette change takes the same path. Items and rows are matched by
 * index, so the item list has to keep its order from page to page.
 */
#include "ui/onboarding/OnboardingChecklistView.h"

#include "ui/controls/LocalizedViews.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kPadding = 20;
constexpr int kSpacing = 16;
constexpr int kTitleGap = 4;
constexpr int kRowSpacing = 12;
constexpr int kSymbolSize = 18;

} // namespace

OnboardingChecklistView::OnboardingChecklistView(int currentPage, LocalizationManager &localization, QWidget *parent)
    : QWidget(parent)
    , m_currentPage(currentPage)
{
    setObjectName(QStringLiteral("onboardingChecklist"));
    setFixedWidth(kWidth);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    auto *title = new LocalizedText(QStringLiteral("onboarding.checklist.title"), localization, this);
    title->setFont(Theme::font(Theme::TextStyle::headline, font()));
    stack->addWidget(title);
    // Comes on top of the stack's own spacing, so the title stands 16 + 4 = 20 pixels above the
    // first row.
    stack->addSpacing(kTitleGap);

    for (const OnboardingChecklistItem &item : onboardingChecklistItems(currentPage)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(kRowSpacing);
        Row labels;
        labels.symbol = new QLabel(this);
        labels.symbol->setFixedSize(kSymbolSize, kSymbolSize);
        labels.text = new LocalizedText(item.key, localization, this);
        labels.text->setFont(Theme::font(Theme::TextStyle::body, font()));
        row->addWidget(labels.symbol, 0, Qt::AlignVCenter);
        row->addWidget(labels.text, 1, Qt::AlignVCenter);
        stack->addLayout(row);
        m_rows.append(labels);
    }
    stack->addStretch(1);
    refresh();
}

void OnboardingChecklistView::setCurrentPage(int page)
{
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    refresh();
}

void OnboardingChecklistView::refresh()
{
    const QList<OnboardingChecklistItem> list = items();
    // Bounded by both lists, as the items are fetched anew and the rows date from the constructor.
    for (qsizetype i = 0; i < list.size() && i < m_rows.size(); ++i) {
        const bool done = list[i].isCompleted;
        const ThemeColor role = done ? ThemeColor::primaryText : ThemeColor::secondaryText;
        const QColor colour = Theme::color(role, palette());
        const Row &row = m_rows[i];
        // The pixmap is drawn in a fixed colour at the present pixel ratio, so a new state or
        // palette needs a new one.
        row.symbol->setPixmap(SymbolIcons::pixmap(done ? QStringLiteral("checkmark.square") : QStringLiteral("square"),
                                                  kSymbolSize, colour, devicePixelRatioF()));
        // The box is a picture without words; the name tells a screen reader its state.
        row.symbol->setAccessibleName(done ? tr("Done") : tr("Not done yet"));
        Theme::applyTextRole(row.text, role);
    }
}

void OnboardingChecklistView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::controlBackground, palette()));
}

void OnboardingChecklistView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new palette (a dark desktop) recolours the symbols and texts.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
