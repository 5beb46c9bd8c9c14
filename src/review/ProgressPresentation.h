#pragma once

#include "foundation/FlowRecords.h"

#include <QString>

#include <functional>

// What the progress panel shows for one flow state: a title, a bar with a
// percentage, a count of done and total items and a detail line. Pure: the
// texts come from `lookup` (a dotted key to its text, the key itself when
// unknown), so the panel and its tests share one rule.
struct ProgressPresentation
{
    QString title;
    // The bar's value against 1.0. Not clamped while transcribing; the bar
    // clamps it into its range, the labels keep it.
    double fraction = 0;
    // The fraction in percent, rounded ("70%").
    QString percentText;
    // "3 / 4"; empty when there is no count to show.
    QString countText;
    QString detailText;
    // Fixed English, never looked up.
    QString accessibleName;
    // The percent cut toward zero ("69%" for 0.699); empty for a bar without value.
    QString accessibleValue;
    // The bar runs without a value and the agent's caption replaces the detail.
    bool indeterminate = false;

    bool operator==(const ProgressPresentation &) const = default;
};

// The share of one video's work counted as done while `stage` runs.
double stageWeight(TranscriptionStage stage);
// The localization key of the stage's detail text.
QString stageDetailKey(TranscriptionStage stage);

ProgressPresentation progressPresentation(const CategorizationFlowState &state,
                                          const std::function<QString(const QString &)> &lookup);
