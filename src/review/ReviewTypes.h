#pragma once

#include <QString>

// The stage of the review sheet's own apply run. Only shown while the queue
// holds no flow state (the sheet is closing).
enum class ApplyStage { idle, applying, showingErrors };

// What the review table shows: the operations before the agent was asked
// (folders only) or the agent's proposals.
enum class SummaryViewMode { preview, review };

// The case names, as the log writes them.
QString applyStageName(ApplyStage stage);
QString summaryViewModeName(SummaryViewMode mode);
