#pragma once

#include <QString>

// The stage of the review sheet's own apply run. Only shown while the queue
// holds no flow state (the sheet is closing).
enum class ApplyStage { idle, applying, showingErrors };

// What the review table shows: the operations before the agent was asked
// (folders only) or the agent's proposals.
enum class SummaryViewMode { preview, review };

// What the review sheet shows, chosen by the queue's flow state, else the
// sheet's own apply stage.
enum class SummaryRoute {
    review,       // header, search bar, table and buttons
    flowProgress, // the flow indicator over the progress panel
    progress,     // the progress panel alone (an apply run of a closing sheet)
    flowErrors,   // the flow's error list; closing it ends the flow
    sheetErrors,  // the sheet's own error list; closing it closes the sheet
};

// The case names, as the log writes them.
QString applyStageName(ApplyStage stage);
QString summaryViewModeName(SummaryViewMode mode);
