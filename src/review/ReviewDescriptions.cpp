/*
 * Writes the review sheet's edits and flow state as compact text for log lines. IDs, strings and
 * lists each have one notation, and the map and state texts are put together from these pieces, so
 * a value looks the same wherever it is logged. The functions only read their arguments and keep
 * no state.
 */
#include "review/ReviewDescriptions.h"

#include "categorization/FileManagerError.h"

namespace ReviewText {

namespace {

// Formats a list of one and cuts off its first and last character, the brackets, so a lone string
// is written just as it is inside a list.
QString quoted(const QString &text)
{
    const QString list = listNotation({text});
    return list.mid(1, list.size() - 2);
}

template<typename Value, typename Describe>
QString mapText(const QHash<QUuid, Value> &map, Describe describe)
{
    if (map.isEmpty())
        return QStringLiteral("[:]");
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append(uuidText(it.key()) + QStringLiteral(": ") + describe(it.value()));
    // QHash has no defined iteration order. Each entry starts with its ID, so sorting orders them
    // by ID and equal maps give equal lines.
    entries.sort();
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString stageText(TranscriptionStage stage)
{
    switch (stage) {
    case TranscriptionStage::initializingTranscriptionSystem:
        return QStringLiteral("initializingTranscriptionSystem");
    case TranscriptionStage::extractingAudio:
        return QStringLiteral("extractingAudio");
    case TranscriptionStage::extractingActionWords:
        return QStringLiteral("extractingActionWords");
    case TranscriptionStage::transcribingEntireVideo:
        return QStringLiteral("transcribingEntireVideo");
    }
    return QString();
}

} // namespace

QString uuidText(const QUuid &id)
{
    // Qt writes the hexadecimal digits in lower case, hence the conversion.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString uuidText(const std::optional<QUuid> &id)
{
    return id ? uuidText(*id) : QStringLiteral("nil");
}

QString editMapText(const QHash<QUuid, QString> &map)
{
    return mapText(map, [](const QString &value) { return quoted(value); });
}

QString editMapText(const QHash<QUuid, QStringList> &map)
{
    return mapText(map, [](const QStringList &value) { return listNotation(value); });
}

QString flowStateText(const std::optional<CategorizationFlowState> &state)
{
    if (!state)
        return QStringLiteral("nil");
    using Case = CategorizationFlowState::Case;
    switch (state->kind()) {
    case Case::transcribing: {
        // The dereference relies on the kind tested by the switch: progress is read only in the
        // transcribing case.
        const TranscriptionProgress &t = *state->transcriptionProgress();
        // Name and stage go into one arg call, which fills both markers in a single pass. In
        // separate calls, a video named "clip %4.mov" would have its own "%4" replaced by the
        // stage.
        return QStringLiteral("transcribing(currentVideoIndex: %1, totalVideos: %2, currentVideoName: %3, stage: %4)")
            .arg(t.currentVideoIndex)
            .arg(t.totalVideos)
            .arg(quoted(t.currentVideoName), stageText(t.stage));
    }
    case Case::applying: {
        const ApplyProgress &a = *state->applyProgress();
        // Both paths share the last arg call for the same reason: a "%4" inside the source path
        // stays as it is.
        return QStringLiteral("applying(currentIndex: %1, totalCount: %2, sourcePath: %3, targetPath: %4)")
            .arg(a.currentIndex)
            .arg(a.totalCount)
            .arg(quoted(a.sourcePath), quoted(a.targetPath));
    }
    case Case::showingErrors:
        return QStringLiteral("showingErrors(") + listNotation(*state->errors()) + QLatin1Char(')');
    case Case::preview:
        return QStringLiteral("preview");
    case Case::categorizing:
        return QStringLiteral("categorizing");
    case Case::review:
        return QStringLiteral("review");
    }
    return QString();
}

} // namespace ReviewText
