#pragma once

// The review sheet's progress panel: title, bar with percentage, count and
// detail line for a transcription, categorization or copy run. While the
// agent categorizes, the bar runs without a value and the agent's caption
// takes the detail line's place. Holds no state beyond the flow state it is
// given; the texts follow the interface language.

#include "foundation/FlowRecords.h"
#include "review/ProgressPresentation.h"

#include <QWidget>

#include <chrono>

class AgentThinkingLabel;
class LocalizationManager;
class QLabel;
class QProgressBar;

class CategorizationProgressView : public QWidget
{
    Q_OBJECT
public:
    // The bar's range: the value is the percent, cut toward zero and clamped.
    static constexpr int kBarMaximum = 100;

    // Texts from `localization`; `captionInterval` is the agent caption's
    // change interval.
    CategorizationProgressView(CategorizationFlowState flowState, LocalizationManager &localization,
                               QWidget *parent = nullptr,
                               std::chrono::milliseconds captionInterval = std::chrono::seconds(10));

    CategorizationFlowState flowState() const { return m_flowState; }
    void setFlowState(const CategorizationFlowState &state);
    // What is shown now.
    const ProgressPresentation &presentation() const { return m_presentation; }

    QLabel *titleLabel() const { return m_title; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *percentLabel() const { return m_percent; }
    QLabel *countLabel() const { return m_count; }
    QLabel *detailLabel() const { return m_detail; }
    // The agent's caption while categorizing, otherwise null.
    AgentThinkingLabel *thinkingCaption() const { return m_caption; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void elideDetail();

    CategorizationFlowState m_flowState;
    LocalizationManager *m_localization;
    std::chrono::milliseconds m_captionInterval;
    ProgressPresentation m_presentation;
    QLabel *m_title;
    QProgressBar *m_bar;
    QLabel *m_percent;
    QLabel *m_count;
    QLabel *m_detail;
    AgentThinkingLabel *m_caption = nullptr;
};
