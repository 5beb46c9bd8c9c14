#pragma once

// The review sheet's header: the flow indicator at the flow's step while a
// flow state has one, else the sheet's title (17, semibold).

#include <QWidget>

class CategorizeVideosSummary;
class ProcessFlowIndicator;
class QLabel;

class SummaryHeader : public QWidget
{
    Q_OBJECT
public:
    SummaryHeader(CategorizeVideosSummary *summary, QWidget *parent = nullptr);

    ProcessFlowIndicator *indicator() const { return m_indicator; }
    QLabel *titleLabel() const { return m_title; }

    // Shows the flow's step, else `title`.
    void refresh(const QString &title);

private:
    CategorizeVideosSummary *m_summary;
    ProcessFlowIndicator *m_indicator;
    QLabel *m_title;
};
