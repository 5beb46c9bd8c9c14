#pragma once

// The review sheet's one-line breadcrumb of the batch's five steps:
// transcribe → preview → ask the agent → review → copy videos. The current
// step is bold; the steps already passed, and the arrows after them, are
// dimmed (the rule is processFlowStepStyle). Texts follow the language.

#include "review/ProcessFlow.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class LocalizationManager;
class QLabel;

class ProcessFlowIndicator : public QWidget
{
    Q_OBJECT
public:
    // Texts from `manager`.
    ProcessFlowIndicator(ProcessFlowStep currentStep, LocalizationManager &manager, QWidget *parent = nullptr);

    ProcessFlowStep currentStep() const { return m_current; }
    void setCurrentStep(ProcessFlowStep step);

    // One label per step in flow order, the four arrows, and the agent's symbol.
    QList<QLabel *> stepLabels() const { return m_labels; }
    QList<QLabel *> arrows() const { return m_arrows; }
    QLabel *agentSymbol() const { return m_symbol; }

    // The colours of a normal and a dimmed element.
    QColor normalColour() const;
    QColor dimmedColour() const;

private:
    void refresh();

    ProcessFlowStep m_current;
    QPointer<LocalizationManager> m_manager;
    QList<QLabel *> m_labels;
    QList<QLabel *> m_arrows;
    QLabel *m_symbol = nullptr;
};
