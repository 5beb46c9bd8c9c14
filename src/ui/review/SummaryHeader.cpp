/*
 * Puts the flow indicator and the title side by side in one row, and lets refresh() show one and
 * hide the other. Nothing is hidden before the first refresh(), so the owner calls it before
 * showing the header.
 */
#include "ui/review/SummaryHeader.h"

#include "review/CategorizeVideosSummary.h"
#include "review/ProcessFlow.h"
#include "ui/controls/Theme.h"
#include "ui/review/ProcessFlowIndicator.h"

#include <QHBoxLayout>
#include <QLabel>

SummaryHeader::SummaryHeader(CategorizeVideosSummary *summary, QWidget *parent)
    : QWidget(parent)
    , m_summary(summary)
    , m_indicator(new ProcessFlowIndicator(ProcessFlowStep::preview, summary->localizationManager(), this))
    , m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(this);
    m_indicator->setObjectName(QStringLiteral("headerIndicator"));
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont title = Theme::systemFont(17, font());
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    row->addWidget(m_indicator);
    row->addWidget(m_title);
    row->addStretch(1);
}

void SummaryHeader::refresh(const QString &title)
{
    const std::optional<CategorizationFlowState> state = m_summary->flowState();
    const std::optional<ProcessFlowStep> step = processFlowStep(state);
    // Without a flow state, or with one that maps to no step, the title takes over. While the
    // indicator shows, `title` is ignored and the hidden label keeps its old text.
    if (state && step) {
        m_indicator->setCurrentStep(*step);
        m_indicator->show();
        m_title->hide();
        return;
    }
    m_title->setText(title);
    m_indicator->hide();
    m_title->show();
}
