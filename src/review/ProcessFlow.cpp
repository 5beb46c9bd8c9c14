/*
 * Turns a batch's flow state into a breadcrumb step, and a step into its label and drawing style.
 * The numeric order of the enum carries meaning: the range check and the dimming both compare the
 * raw values, so a new or moved step affects them as well as the switches and the step list.
 */
#include "review/ProcessFlow.h"

#include "foundation/Localization.h"

std::optional<ProcessFlowStep> processFlowStepFromRaw(int raw)
{
    // Values such as -1 or 5 give no step; the bounds are the first and last enumerators and must
    // stay so.
    if (raw < int(ProcessFlowStep::transcribe) || raw > int(ProcessFlowStep::copyVideos))
        return std::nullopt;
    return ProcessFlowStep(raw);
}

const QList<ProcessFlowStep> &allProcessFlowSteps()
{
    static const QList<ProcessFlowStep> steps{ProcessFlowStep::transcribe, ProcessFlowStep::preview,
                                              ProcessFlowStep::askAgent, ProcessFlowStep::review,
                                              ProcessFlowStep::copyVideos};
    return steps;
}

QString processFlowLabelKey(ProcessFlowStep step)
{
    switch (step) {
    case ProcessFlowStep::transcribe:
        return QStringLiteral("categorize_videos.process.transcribe");
    case ProcessFlowStep::preview:
        return QStringLiteral("categorize_videos.process.preview");
    case ProcessFlowStep::askAgent:
        return QStringLiteral("categorize_videos.process.ask_agent");
    case ProcessFlowStep::review:
        return QStringLiteral("categorize_videos.process.review");
    case ProcessFlowStep::copyVideos:
        return QStringLiteral("categorize_videos.process.copy_videos");
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return QString();
}

QString processFlowLabel(ProcessFlowStep step, const std::function<QString(const QString &)> &lookup)
{
    const QString text = lookup(processFlowLabelKey(step));
    if (step != ProcessFlowStep::askAgent)
        return text;
    return fillPlaceholders(text);
}

ProcessFlowStepStyle processFlowStepStyle(ProcessFlowStep step, ProcessFlowStep current)
{
    ProcessFlowStepStyle style;
    // With review (3) as current, steps 0 to 2 count as done, review is bold and copyVideos stays
    // plain.
    const bool done = int(step) < int(current);
    style.bold = step == current;
    style.labelDimmed = done;
    style.hasArrow = step != ProcessFlowStep::copyVideos;
    style.arrowDimmed = style.hasArrow && done;
    style.hasSymbol = step == ProcessFlowStep::askAgent;
    // Dimmed once the flow is past askAgent: at current 2 the symbol is still bright, at 3 and 4
    // it is dimmed.
    style.symbolDimmed = style.hasSymbol && int(current) >= int(ProcessFlowStep::review);
    return style;
}

std::optional<ProcessFlowStep> processFlowStep(const std::optional<CategorizationFlowState> &state)
{
    if (!state)
        return std::nullopt;
    switch (state->kind()) {
    case CategorizationFlowState::Case::transcribing:
        return ProcessFlowStep::transcribe;
    case CategorizationFlowState::Case::preview:
        return ProcessFlowStep::preview;
    case CategorizationFlowState::Case::categorizing:
        return ProcessFlowStep::askAgent;
    case CategorizationFlowState::Case::review:
        return ProcessFlowStep::review;
    case CategorizationFlowState::Case::applying:
        return ProcessFlowStep::copyVideos;
    // Errors belong to no step, so the result is the same as without a flow.
    case CategorizationFlowState::Case::showingErrors:
        return std::nullopt;
    }
    return std::nullopt;
}
