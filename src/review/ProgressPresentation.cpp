/*
 * Converts a flow state into the texts and numbers of a progress display. Transcribing and copying
 * yield a fraction with count and detail texts, categorizing yields an indeterminate display, and
 * the percent texts are derived last from whatever fraction was set. Wording comes through the
 * caller's lookup, except the accessible names, which are fixed here.
 */
#include "review/ProgressPresentation.h"

#include "categorization/CategorizationApply.h"

#include <algorithm>
#include <cmath>

namespace {

QString percentOf(double fraction)
{
    return QString::asprintf("%.0f%%", fraction * 100);
}

} // namespace

// The share of one video's slot that counts as finished when the stage begins. Weights stay below
// 1, so a video's slot is filled only when the next one starts.
double stageWeight(TranscriptionStage stage)
{
    switch (stage) {
    case TranscriptionStage::initializingTranscriptionSystem:
        return 0.0;
    case TranscriptionStage::extractingAudio:
        return 0.2;
    case TranscriptionStage::extractingActionWords:
        return 0.4;
    case TranscriptionStage::transcribingEntireVideo:
        return 0.8;
    }
    return 0.0;
}

QString stageDetailKey(TranscriptionStage stage)
{
    switch (stage) {
    case TranscriptionStage::initializingTranscriptionSystem:
        return QStringLiteral("processing.stage.initializing_transcription_system");
    case TranscriptionStage::extractingAudio:
        return QStringLiteral("processing.stage.extracting_audio");
    case TranscriptionStage::extractingActionWords:
        return QStringLiteral("processing.stage.extracting_command_words");
    case TranscriptionStage::transcribingEntireVideo:
        return QStringLiteral("processing.stage.transcribing_entire_video");
    }
    return QString();
}

ProgressPresentation progressPresentation(const CategorizationFlowState &state,
                                          const std::function<QString(const QString &)> &lookup)
{
    ProgressPresentation p;
    p.accessibleName = QStringLiteral("Progress");

    if (const TranscriptionProgress *t = state.transcriptionProgress()) {
        p.title = lookup(QStringLiteral("progress.transcribing_title"));
        p.accessibleName = QStringLiteral("Transcription progress");
        // Guards the division; with no videos the fraction and count text keep their defaults,
        // while the detail text below is still built.
        if (t->totalVideos > 0) {
            const double total = double(t->totalVideos);
            // The index counts from 1, so the videos before it are complete. Video 3 of 4 at
            // weight 0.4 gives 2/4 + 0.4/4 = 0.6, and the last video peaks at 3/4 + 0.8/4 = 0.95.
            p.fraction = double(t->currentVideoIndex - 1) / total + stageWeight(t->stage) / total;
            p.countText =
                QString::number(t->currentVideoIndex) + QStringLiteral(" / ") + QString::number(t->totalVideos);
        }
        const QString progress =
            QString::number(t->currentVideoIndex) + QLatin1Char('/') + QString::number(t->totalVideos);
        p.detailText = fillPlaceholders(
            lookup(stageDetailKey(t->stage)),
            {{QStringLiteral("{progress}"), progress}, {QStringLiteral("{file}"), t->currentVideoName}});
    } else if (const ApplyProgress *a = state.applyProgress()) {
        p.title = lookup(QStringLiteral("copy_videos_progress.title"));
        p.accessibleName = QStringLiteral("Apply progress");
        if (a->totalCount > 0) {
            // Here the index is used without subtracting one, and both bar and text are capped:
            // index 6 of 5 shows 1.0 and "5 / 5".
            p.fraction = std::min(1.0, double(a->currentIndex) / double(a->totalCount));
            p.countText = QString::number(std::min(a->currentIndex, a->totalCount)) + QStringLiteral(" / ")
                + QString::number(a->totalCount);
        }
        // One known path is enough for the copying text; "preparing" appears only while both are
        // empty.
        if (!a->sourcePath.isEmpty() || !a->targetPath.isEmpty())
            p.detailText = fillPlaceholders(
                lookup(QStringLiteral("copy_videos_progress.copying_format")),
                {{QStringLiteral("{source}"), a->sourcePath}, {QStringLiteral("{target}"), a->targetPath}});
        else
            p.detailText = lookup(QStringLiteral("copy_videos_progress.preparing"));
    } else if (state.kind() == CategorizationFlowState::Case::categorizing) {
        p.title = fillPlaceholders(lookup(QStringLiteral("progress.categorizing_title")));
        p.accessibleName = QStringLiteral("Categorization in progress");
        p.indeterminate = true;
    }

    // An indeterminate display gets no percent texts, as there is no fraction to report.
    if (!p.indeterminate) {
        p.percentText = percentOf(p.fraction);
        // Truncated, whereas the visible text is rounded: a fraction of 0.996 reads "100%" on
        // screen and "99%" here.
        p.accessibleValue = QString::number(qint64(std::trunc(p.fraction * 100))) + QLatin1Char('%');
    }
    return p;
}
