/*
 * Defines the tutorial's tracing category, whose default threshold is warnings.
 */
#include "help/TutorialTrace.h"

Q_LOGGING_CATEGORY(lcTutorialTrace, "quillmoor.tutorial.trace", QtWarningMsg)
