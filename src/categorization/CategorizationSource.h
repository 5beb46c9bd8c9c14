#pragma once

// Where the pipeline gets its categorizations: the backend's poller or one of
// the debug simulations (both declared with the backend client).
#include "backend/QuillmoorAPIUtil.h"
#include "backend/WireRecords.h"
#include "backend/FolderInfo.h"

#include <QList>
#include <QStringList>

// The voice-note texts of the clips to categorize, one entry per clip in batch
// order, each entry the texts of that clip's voice notes in stored order.
using CategorizationTexts = QList<QStringList>;
