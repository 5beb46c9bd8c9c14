/*
 * Builds a fixed row of labels once and afterwards changes only their texts, fonts, colours and
 * the symbol's pixmap. The constructor walks allProcessFlowSteps and appends to the label and
 * arrow lists; refresh walks the same sequence by index, so both must see the same order. A new
 * step or a language change ends in refresh, which restyles the row from processFlowStepStyle.
 */
#include "ui/review/ProcessFlowIndicator.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// WindowText is the role a QLabel draws its text with; the palette is copied first so that the
// label's other roles stay as they are.
void paintText(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

ProcessFlowIndicator::ProcessFlowIndicator(ProcessFlowStep currentStep, LocalizationManager &manager, QWidget *parent)
    : QWidget(parent)
    , m_current(currentStep)
    , m_manager(&manager)
{
    setObjectName(QStringLiteral("processFlowIndicator"));
    // The title-2 size of the design.
    setFont(Theme::systemFont(17));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    // Arrow i stands after step i, and refresh uses one index for both lists. The step without an
    // arrow therefore has to be the last: with five steps the labels run from 0 to 4 and the
    // arrows from 0 to 3.
    for (const ProcessFlowStep step : allProcessFlowSteps()) {
        auto *group = new QHBoxLayout;
        group->setSpacing(2);
        if (step == ProcessFlowStep::askAgent) {
            m_symbol = new QLabel(this);
            group->addWidget(m_symbol, 0, Qt::AlignVCenter);
        }
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        group->addWidget(label, 0, Qt::AlignVCenter);
        m_labels.append(label);
        row->addLayout(group);
        if (step != ProcessFlowStep::copyVideos) {
            auto *arrow = new QLabel(this);
            arrow->setTextFormat(Qt::PlainText);
            row->addWidget(arrow, 0, Qt::AlignVCenter);
            m_arrows.append(arrow);
        }
    }
    row->addStretch(1);
    if (m_manager)
        connect(m_manager, &LocalizationManager::changed, this, &ProcessFlowIndicator::refresh);
    refresh();
}

void ProcessFlowIndicator::setCurrentStep(ProcessFlowStep step)
{
    if (step == m_current)
        return;
    m_current = step;
    refresh();
}

QColor ProcessFlowIndicator::normalColour() const
{
    return Theme::color(ThemeColor::primaryText, palette());
}

QColor ProcessFlowIndicator::dimmedColour() const
{
    QColor dimmed = Theme::color(ThemeColor::secondaryText, palette());
    // Scales the alpha the theme colour already has instead of replacing it: an opaque colour ends
    // at 0.5, one at 0.6 ends at 0.3.
    dimmed.setAlphaF(dimmed.alphaF() * 0.5f);
    return dimmed;
}

void ProcessFlowIndicator::refresh()
{
    // Once the manager is gone, the step labels fall back to their bare keys.
    const auto lookup = [this](const QString &key) { return m_manager ? m_manager->localizedString(key) : key; };
    const QString arrowText = localizedString(QStringLiteral("→"));
    const QList<ProcessFlowStep> &steps = allProcessFlowSteps();
    const int iconSize = QFontMetrics(font()).height();
    for (int i = 0; i < steps.size(); ++i) {
        const ProcessFlowStepStyle style = processFlowStepStyle(steps[i], m_current);
        QLabel *label = m_labels[i];
        label->setText(processFlowLabel(steps[i], lookup));
        QFont f = font();
        f.setBold(style.bold);
        label->setFont(f);
        paintText(label, style.labelDimmed ? dimmedColour() : normalColour());
        if (style.hasArrow) {
            m_arrows[i]->setText(arrowText);
            paintText(m_arrows[i], style.arrowDimmed ? dimmedColour() : normalColour());
        }
        if (style.hasSymbol && m_symbol) {
            m_symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("sparkles"), iconSize,
                                                    style.symbolDimmed ? dimmedColour() : normalColour(),
                                                    devicePixelRatioF()));
            m_symbol->setProperty("dimmed", style.symbolDimmed);
        }
    }
}
