/*
 * Maps the sheet's apply stage and view mode to fixed, untranslated strings spelled like their
 * enumerators.
 */
#include "review/ReviewTypes.h"

QString applyStageName(ApplyStage stage)
{
    switch (stage) {
    case ApplyStage::idle:
        return QStringLiteral("idle");
    case ApplyStage::applying:
        return QStringLiteral("applying");
    case ApplyStage::showingErrors:
        return QStringLiteral("showingErrors");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

QString summaryViewModeName(SummaryViewMode mode)
{
    return mode == SummaryViewMode::preview ? QStringLiteral("preview") : QStringLiteral("review");
}
