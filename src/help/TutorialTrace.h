#pragma once

// Tracing of the tutorial's parser and views ("DEBUG: ..." lines): off unless
// QT_LOGGING_RULES turns on "quillmoor.tutorial.trace.debug"; never in the log
// files.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTutorialTrace)
