#pragma once

// The five steps of a batch as the review sheet's breadcrumb shows them, and
// how each step is drawn for a given current step. No widgets.

#include "foundation/FlowRecords.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

enum class ProcessFlowStep { transcribe = 0, preview = 1, askAgent = 2, review = 3, copyVideos = 4 };

// The step of a raw value; none outside 0 to 4 (values are not clamped).
std::optional<ProcessFlowStep> processFlowStepFromRaw(int raw);
// Every step in flow order.
const QList<ProcessFlowStep> &allProcessFlowSteps();

// "categorize_videos.process.transcribe", ...
QString processFlowLabelKey(ProcessFlowStep step);
// The looked-up label; the ask-agent label has every "{agent-name}" filled in.
QString processFlowLabel(ProcessFlowStep step, const std::function<QString(const QString &)> &lookup);

// How one step is drawn while the batch is at `current`. Steps already done,
// and the arrows leading away from them, are dimmed; the current step is bold.
struct ProcessFlowStepStyle
{
    bool bold = false;
    bool labelDimmed = false;
    // The arrow after the step (the last step has none).
    bool hasArrow = true;
    bool arrowDimmed = false;
    // The agent's symbol (ask-agent only).
    bool hasSymbol = false;
    bool symbolDimmed = false;

    bool operator==(const ProcessFlowStepStyle &) const = default;
};
ProcessFlowStepStyle processFlowStepStyle(ProcessFlowStep step, ProcessFlowStep current);

// The step the sheet's header shows for a flow state: none without a flow or
// while errors are listed.
std::optional<ProcessFlowStep> processFlowStep(const std::optional<CategorizationFlowState> &state);
