/*
 * Stacks up to three things from top to bottom without gaps: the destination line, the advanced
 * settings and the review table it creates. A panel passed as null gets no row at all, so the
 * table moves up.
 */
#include "ui/review/ReviewTableContent.h"

#include "ui/controls/RoundedCorners.h"
#include "ui/review/ReviewTableView.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr double kTableCornerRadius = 8;

} // namespace

ReviewTableContent::ReviewTableContent(CategorizeVideosSummary *sheet, QWidget *destinationLine,
                                       QWidget *advancedSettings, QWidget *parent)
    : QWidget(parent)
    , m_table(new ReviewTableView(sheet, this))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The stack itself has no margins, so the table can reach both edges; the two rows above take
    // the style's left margin on both sides instead.
    const int side = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    if (destinationLine) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(side, 8, side, 4);
        row->addWidget(destinationLine);
        row->addStretch(1);
        stack->addLayout(row);
    }
    if (advancedSettings) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(side, 8, side, 8);
        row->addWidget(advancedSettings);
        stack->addLayout(row);
    }
    // The table's frame has rounded corners.
    roundCorners(m_table, kTableCornerRadius);
    stack->addWidget(m_table, 1);
}
