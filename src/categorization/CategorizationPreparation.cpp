/*
 * Turns a batch of clips into raw categorization operations. The main coroutine opens the sorted
 * folder, scans the folders in it, sends the texts of the chosen clips to the source the policy
 * names, merges the answers back and joins them with each clip's duration and properties. A clip
 * is known throughout by its position in the batch, so the list must not be reordered between
 * these steps. The overload for preview operations converts them to this input, runs the same
 * coroutine and then puts the preview's ids back.
 */
#include "categorization/CategorizationPreparation.h"

#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/FileIOActor.h"
#include "foundation/LogActor.h"
#include "foundation/SettingsData.h"
#include "foundation/URLUtil.h"
#include "media/VideoMetadata.h"

#include <QJsonDocument>
#include <qcoro/qcorotask.h>

#include <vector>

namespace {

const QString kTrail = QStringLiteral("[PREVIEW-DEBUG] ");
const QString kTag = QStringLiteral("[prepareCategorizationOperations] ");

void debug(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::debug);
}

// Releases the sorted folder's access once, however preparation ends.
struct ScopeRelease
{
    explicit ScopeRelease(QUrl scoped) : url(std::move(scoped)) {}
    // A copy would run the destructor a second time and stop the same access twice.
    ScopeRelease(const ScopeRelease &) = delete;
    ScopeRelease &operator=(const ScopeRelease &) = delete;
    ~ScopeRelease() { URLUtil::stopSecurityScope(url); }
    QUrl url;
};

// The index travels with the result, so the collecting loop can file it without knowing which task
// it came from.
struct Measurement
{
    int index = 0;
    std::optional<double> duration;
    VideoFileMetadata metadata;
};

// Takes the URL by value because the coroutine is suspended while the file is read; the copy in
// its own frame stays valid whatever the caller does with its list.
QCoro::Task<Measurement> measureVideo(int index, QUrl url)
{
    const VideoFacts facts = co_await readVideoFacts(url);
    Measurement m;
    m.index = index;
    m.duration = facts.duration;
    m.metadata = facts.metadata;
    co_return m;
}

} // namespace

CategorizationPreparationSettings CategorizationPreparationSettings::fromSettingsData(const SettingsData &data)
{
    CategorizationPreparationSettings s;
    s.categorizeVoiceNotesAPIPolicy = data.categorizeVoiceNotesAPIPolicy;
    // The settings hold the canned replies as a list, while simulateResponseStatic is given text,
    // so the list is serialized to JSON here.
    s.categorizeVoiceNotesStaticResponse =
        QString::fromUtf8(QJsonDocument(listToJson(data.categorizeVoiceNotesStaticResponse)).toJson());
    s.unsortedSubfolder = data.unsortedSubfolder;
    return s;
}

CategorizationOperation makeCategorizationOperation(int index, const VoicenoteCategorization &merged,
                                                    const QList<VideoVoicenotes> &videoVoicenotes,
                                                    const QMap<int, VideoFileMetadata> &metadataByIndex,
                                                    const QMap<int, std::optional<double>> &durationByIndex)
{
    // `index` must be a valid position in the batch; at() does no range check in a release build.
    const VideoVoicenotes &video = videoVoicenotes.at(index);
    CategorizationOperation op;
    op.id = QUuid::createUuid();
    op.sourceURL = video.url;
    // The file is examined only when the clip carries no date of its own.
    op.createDate = video.creationDate ? *video.creationDate : FileOps::creationDateOrNow(video.url.toLocalFile());
    op.voicenotes = video.voicenotes;
    op.transcription = video.transcription;
    op.relativePath = splitRelativePath(merged.folder);
    op.fileName = merged.proposedName;
    op.ext = extensionOf(video.url);
    op.tags = merged.tags;
    op.folderConfidence = merged.folderConfidence;
    // A clip missing from the map and a clip measured without a duration both end up with an empty
    // duration.
    op.duration = durationByIndex.value(index, std::nullopt);
    if (const auto it = metadataByIndex.constFind(index); it != metadataByIndex.cend())
        op.setMetadata(*it);
    return op;
}

QCoro::Task<QList<CategorizationOperation>>
prepareCategorizationOperations(QByteArray sortedFolderBookmark, QList<VideoVoicenotes> videoVoicenotes,
                                QStringList tags, CategorizationPreparationSettings settings,
                                ManualSelections manualSelections, QuillmoorAPIUtilProtocol *apiUtil,
                                QuillmoorAPIUtilDebugProtocol *debugUtil, SortedFileManagerProtocol *fileManager,
                                const OutputFolderUtilsProtocol *folderUtils, CancellationToken cancellation)
{
    const int videoCount = int(videoVoicenotes.size());
    debug(kTrail + QStringLiteral("=== prepareCategorizationOperations START ==="));
    debug(kTrail + QStringLiteral("Input: videoVoicenotes.count=") + QString::number(videoCount)
          + QStringLiteral(", manualSelections.count=") + QString::number(manualSelections.size()));
    for (const auto &[index, path] : sortedManualSelections(manualSelections))
        debug(kTrail + QStringLiteral("  manualSelections[") + QString::number(index) + QStringLiteral("] = ")
              + path.join(QLatin1Char('/')));
    for (int i = 0; i < videoCount; ++i)
        debug(kTrail + QStringLiteral("  video[") + QString::number(i) + QStringLiteral("] = ")
              + videoVoicenotes[i].url.fileName());

    // If this throws, `release` below has not been constructed yet, so no access is stopped that
    // was never obtained.
    const QUrl sortedFolder = co_await fileManager->resolveBookmark(sortedFolderBookmark);
    // Lives in the coroutine frame, so the access stays open across every co_await below and ends
    // on a normal return, an error or a cancellation alike.
    ScopeRelease release(sortedFolder);

    const QList<FolderInfo> folders = co_await folderUtils->scanFolderInfos(sortedFolder);

    // Decided here once; the merge pairs the answers with exactly these clips.
    const QList<int> sentIndices = clipsForAgent(videoVoicenotes, manualSelections);
    CategorizationTexts texts;
    // texts[k] belongs to clip sentIndices[k]. With sentIndices {0, 2}, texts[1] holds the notes
    // of clip 2, and a clip with three notes is still one entry, of three strings.
    for (int i : sentIndices) {
        QStringList notes;
        for (const VoicenoteData &note : videoVoicenotes[i].voicenotes)
            notes.append(note.transcription);
        texts.append(notes);
    }
    const int forAgent = int(texts.size());
    debug(kTag + QStringLiteral("Total videos: ") + QString::number(videoCount) + QStringLiteral(", Videos for AI: ")
          + QString::number(forAgent));
    debug(kTag + QStringLiteral("Manual selections: ") + QString::number(manualSelections.size()));
    // The remainder after the other two groups: 5 clips with 3 sent and 1 placed by hand leave 1.
    debug(kTag + QStringLiteral("No-voicenote videos: ")
          + QString::number(videoCount - forAgent - int(manualSelections.size())));

    // Checked before the source is asked, so a batch cancelled during the folder scan costs no
    // request.
    cancellation.throwIfCancelled();
    QList<VoicenoteCategorization> answers;
    // The source is called even when `texts` is empty.
    switch (settings.categorizeVoiceNotesAPIPolicy) {
    case CategorizeVoicenotesAPIPolicyEnum::SimulateResponseAutoGen:
        answers = co_await debugUtil->simulateResponseAutoGen(texts, folders, tags, cancellation);
        break;
    case CategorizeVoicenotesAPIPolicyEnum::SimulateResponseStatic:
        answers = co_await debugUtil->simulateResponseStatic(texts, folders,
                                                             settings.categorizeVoiceNotesStaticResponse, cancellation);
        break;
    case CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI:
    // Takes the same call as the real policy; nothing in this function produces the timeout
    // itself.
    case CategorizeVoicenotesAPIPolicyEnum::SimulateAITimeout:
        answers = co_await apiUtil->categorizeVoicenotes(texts, folders, tags, cancellation);
        break;
    }
    // Catches a cancellation that came while the source was working but did not make it throw,
    // before any clip is measured.
    cancellation.throwIfCancelled();

    const QList<VoicenoteCategorization> merged = mergeCategorizationResults(
        answers, sentIndices, videoCount, manualSelections, videoVoicenotes, settings.unsortedSubfolder);

    // Clips the preview has measured carry their facts; every other clip is
    // measured now, all at once. The results are keyed by index, so the order
    // in which they are collected does not matter.
    QMap<int, std::optional<double>> durationByIndex;
    QMap<int, VideoFileMetadata> metadataByIndex;
    // A QCoro task starts running as soon as it is created, so filling this vector launches the
    // reads and the later co_await only collects them. Awaiting inside the first loop instead
    // would measure the clips one after another.
    std::vector<QCoro::Task<Measurement>> children;
    children.reserve(size_t(videoCount));
    for (int i = 0; i < videoCount; ++i) {
        // The presence of the facts decides, not their content: known facts with an empty duration
        // are taken as they are and the file is not read again.
        if (const std::optional<VideoFacts> &known = videoVoicenotes[i].facts) {
            durationByIndex.insert(i, known->duration);
            metadataByIndex.insert(i, known->metadata);
        } else {
            children.push_back(measureVideo(i, videoVoicenotes[i].url));
        }
    }
    for (auto &child : children) {
        Measurement m = co_await child;
        durationByIndex.insert(m.index, m.duration);
        metadataByIndex.insert(m.index, std::move(m.metadata));
    }

    QList<CategorizationOperation> operations;
    operations.reserve(merged.size());
    // The position in `merged` is the clip's batch index, the same key both maps use.
    for (int i = 0; i < int(merged.size()); ++i)
        operations.append(makeCategorizationOperation(i, merged[i], videoVoicenotes, metadataByIndex, durationByIndex));
    co_return operations;
}

// Rewrites the preview as input for the first overload: operations become clips, and placements
// keyed by id become placements keyed by position.
QCoro::Task<QList<CategorizationOperation>>
prepareCategorizationOperations(QByteArray sortedFolderBookmark, QList<CategorizationOperation> preview,
                                QHash<QUuid, QStringList> handPlaced, QStringList tags,
                                CategorizationPreparationSettings settings, QuillmoorAPIUtilProtocol *apiUtil,
                                QuillmoorAPIUtilDebugProtocol *debugUtil, SortedFileManagerProtocol *fileManager,
                                const OutputFolderUtilsProtocol *folderUtils, CancellationToken cancellation)
{
    // The clips in the preview's order; the merge knows them by that position
    // within this one call.
    QList<VideoVoicenotes> videos;
    videos.reserve(preview.size());
    ManualSelections selections;
    for (int i = 0; i < int(preview.size()); ++i) {
        const CategorizationOperation &op = preview[i];
        // The facts are always filled in here, even when the duration is empty, so the measuring
        // step starts no reads for these clips.
        videos.append(VideoVoicenotes{op.voicenotes, op.transcription, op.sourceURL, op.createDate,
                                      VideoFacts{op.duration, op.metadata()}});
        // The lookup goes from the preview to `handPlaced`, so a placement whose id is not in the
        // preview has no effect.
        if (const auto placed = handPlaced.constFind(op.id); placed != handPlaced.cend())
            selections.insert(i, *placed);
    }
    // The argument types select the first overload, so this is not a recursion.
    QCoro::Task<QList<CategorizationOperation>> preparing = prepareCategorizationOperations(
        std::move(sortedFolderBookmark), videos, std::move(tags), std::move(settings), selections, apiUtil, debugUtil,
        fileManager, folderUtils, std::move(cancellation));
    QList<CategorizationOperation> operations = co_await preparing;
    // makeCategorizationOperation gave each operation a fresh id. The preview's ids are restored
    // by position, which works because the order is kept from end to end.
    for (int i = 0; i < int(operations.size()) && i < int(preview.size()); ++i)
        operations[i].id = preview[i].id;
    co_return operations;
}
