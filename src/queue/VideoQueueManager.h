#pragma once

#include "backend/Cancellation.h"
#include "categorization/CategorizationMerge.h"
#include "categorization/CategorizationOperation.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Errors.h"
#include "foundation/FlowRecords.h"
#include "foundation/VideoQueueStatus.h"
#include "media/VideoFileMetadata.h"
#include "queue/ClipJob.h"
#include "queue/HandOvers.h"
#include "queue/QueueWork.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <qcoro/qcorofwd.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

struct ApplyCategorizationResult;
class BatchFolderTree;
class NotificationCenter;
class OutputFolderUtilsProtocol;
class ProcessingStateManager;
class QuillmoorAPIUtil;
class QuillmoorAPIUtilDebug;
class QuillmoorAPIUtilDebugProtocol;
class QuillmoorAPIUtilProtocol;
class Settings;

// Announcements of the per-video loop (default centre, no object), for
// whoever observes; the batch itself awaits its worker and observes none.
namespace NotificationName {
// Posted once per video taken from the batch; user info "url": the video's QUrl.
inline constexpr const char *processQueuedVideo = "processQueuedVideo";
// Posted by the transcription worker when it has finished one video.
inline constexpr const char *videoProcessingCompleted = "videoProcessingCompleted";
// Reserved for a worker's failure; nothing posts it at present.
inline constexpr const char *videoProcessingError = "videoProcessingError";
} // namespace NotificationName

// One queued video. Two are equal when their URLs are equal.
struct QueuedVideo
{
    QUuid id;
    QUrl url;
    // The file's creation date, or the time of queueing when none can be read.
    QDateTime creationDate;
    QDateTime addedToQueueDate;

    bool operator==(const QueuedVideo &other) const { return url == other.url; }
};

// A clip the intake has examined on the background pool: it existed then,
// and this is its creation date (or the time of the examination when none
// could be read).
struct ExaminedVideo
{
    QUrl url;
    QDateTime creationDate;
};

// The state of the queue as a whole: a batch of `count` videos being processed
// (`progress` of them finished), no batch, or a batch transcribed and ready.
class VideoQueueState
{
public:
    enum class Case { processing, idle, completed };

    VideoQueueState() = default;
    static VideoQueueState processing(qint64 count, qint64 progress)
    {
        return VideoQueueState(Case::processing, count, progress);
    }
    static VideoQueueState idle() { return VideoQueueState(); }
    static VideoQueueState completed() { return VideoQueueState(Case::completed, 0, 0); }

    Case kind() const { return m_case; }
    bool isProcessing() const { return m_case == Case::processing; }
    bool isIdle() const { return m_case == Case::idle; }
    bool isCompleted() const { return m_case == Case::completed; }
    qint64 count() const { return m_count; }
    qint64 progress() const { return m_progress; }

    // "idle", "completed" or "processing(count: 3, progress: 1)".
    QString description() const;

    bool operator==(const VideoQueueState &) const = default;

private:
    VideoQueueState(Case c, qint64 count, qint64 progress) : m_case(c), m_count(count), m_progress(progress) {}

    Case m_case = Case::idle;
    qint64 m_count = 0;
    qint64 m_progress = 0;
};

// What the queue manager works with besides its own state. Every member left
// empty (null) takes the process-wide default, so the shared manager needs
// none of them and tests replace just the ones they care about.
struct VideoQueueCollaborators
{
    // Where the queue posts and observes its notifications (default centre).
    NotificationCenter *center = nullptr;
    // The current settings, or null while none are loaded
    // (SettingsManager::shared().currentSettings()).
    std::function<Settings *()> currentSettings;
    // Told when a failed preparation or a reset ends the batch
    // (ProcessingStateManager::shared()).
    ProcessingStateManager *processingState = nullptr;
    // Resolves the sorted folder and writes into it (SortedFileManager::shared()).
    SortedFileManagerProtocol *fileManager = nullptr;
    // The backend categorization source and the simulated one the debug
    // policies choose (the application's; else ones the manager makes).
    QuillmoorAPIUtilProtocol *categorizationSource = nullptr;
    QuillmoorAPIUtilDebugProtocol *categorizationDebugSource = nullptr;
    // Lists the sorted folder's subfolders with their descriptions
    // (a process-wide OutputFolderUtils). A batch walks the tree through it once.
    const OutputFolderUtilsProtocol *folderUtils = nullptr;
    // Whether the folder may be written to (access(2) with W_OK). Throws when
    // the answer cannot be read.
    std::function<bool(const QUrl &)> isWritable;
    // A clip's duration and properties from one reading of the file
    // (readVideoFacts). May not throw.
    std::function<QCoro::Task<VideoFacts>(QUrl)> videoFacts;
    // The folder names each clip's job carries (listFolderNames: the batch's
    // one walk of the tree). A failure gives the job no names.
    std::function<QCoro::Task<QStringList>(QByteArray)> listFolderNames;
};

// The batch and review state the whole interface observes: the videos waiting
// for the next batch, the running batch, the preview and review operations with
// the user's edits, the apply progress and the error flags. Lives on the GUI
// thread. Every write to a published property signals its observers after the
// value is stored, also when the value is unchanged.
// A submission's request to the agent failed (no connection, a server error,
// no answer in time): the flow is back at the preview. Its text is that of
// the failure, which cause() holds.
class AgentRequestError : public QuillmoorError
{
public:
    explicit AgentRequestError(std::exception_ptr cause);
    std::exception_ptr cause() const { return m_cause; }
    QString errorDescription() const override { return m_description; }

private:
    std::exception_ptr m_cause;
    QString m_description;
};

class VideoQueueManager : public QObject, public VideoQueueStatus
{
    Q_OBJECT
    Q_PROPERTY(QList<QueuedVideo> processingQueue READ processingQueue NOTIFY processingQueueChanged)
    Q_PROPERTY(QList<VideoVoicenotes> processingVoicenotes READ processingVoicenotes NOTIFY processingVoicenotesChanged)
    Q_PROPERTY(QList<QueuedVideo> pendingQueue READ pendingQueue WRITE setPendingQueue NOTIFY pendingQueueChanged)
    Q_PROPERTY(VideoQueueState queueState READ queueState WRITE setQueueState NOTIFY queueStateChanged)
    Q_PROPERTY(double processingProgress READ processingProgress NOTIFY processingProgressChanged)
    Q_PROPERTY(std::optional<QueuedVideo> currentProcessingVideo READ currentProcessingVideo NOTIFY
                   currentProcessingVideoChanged)
    Q_PROPERTY(qint64 totalVideoCount READ totalVideoCount NOTIFY totalVideoCountChanged)
    Q_PROPERTY(qint64 currentVideoIndex READ currentVideoIndex NOTIFY currentVideoIndexChanged)
    Q_PROPERTY(qint64 applyProgressCurrentIndex READ applyProgressCurrentIndex NOTIFY applyProgressCurrentIndexChanged)
    Q_PROPERTY(qint64 applyProgressTotalCount READ applyProgressTotalCount NOTIFY applyProgressTotalCountChanged)
    Q_PROPERTY(QString applyProgressSourcePath READ applyProgressSourcePath NOTIFY applyProgressSourcePathChanged)
    Q_PROPERTY(QString applyProgressTargetPath READ applyProgressTargetPath NOTIFY applyProgressTargetPathChanged)
    Q_PROPERTY(
        QStringList applyCategorizationErrors READ applyCategorizationErrors NOTIFY applyCategorizationErrorsChanged)
    Q_PROPERTY(std::optional<QList<CategorizationOperation>> pendingPreviewOperations READ pendingPreviewOperations
                   NOTIFY pendingPreviewOperationsChanged)
    Q_PROPERTY(ManualSelections previewFolderSelections READ previewFolderSelections WRITE setPreviewFolderSelections
                   NOTIFY previewFolderSelectionsChanged)
    Q_PROPERTY(std::optional<QList<CategorizationOperation>> pendingCategorizationOperations READ
                   pendingCategorizationOperations NOTIFY pendingCategorizationOperationsChanged)
    Q_PROPERTY(bool showNoSubfoldersError READ showNoSubfoldersError WRITE setShowNoSubfoldersError NOTIFY
                   showNoSubfoldersErrorChanged)
    Q_PROPERTY(bool showTargetFolderNotWritableError READ showTargetFolderNotWritableError WRITE
                   setShowTargetFolderNotWritableError NOTIFY showTargetFolderNotWritableErrorChanged)
    Q_PROPERTY(std::optional<QString> startProcessingError READ startProcessingError WRITE setStartProcessingError
                   NOTIFY startProcessingErrorChanged)
    Q_PROPERTY(std::optional<QString> preparationError READ preparationError WRITE setPreparationError NOTIFY
                   preparationErrorChanged)
    Q_PROPERTY(std::optional<CategorizationFlowState> categorizationFlowState READ categorizationFlowState WRITE
                   setCategorizationFlowState NOTIFY categorizationFlowStateChanged)

public:
    // The one queue of the process; registers itself as the shared queue status.
    static VideoQueueManager &shared();

    // Posts on `center` (the default centre when none).
    explicit VideoQueueManager(NotificationCenter *center = nullptr, QObject *parent = nullptr);
    explicit VideoQueueManager(VideoQueueCollaborators collaborators, QObject *parent = nullptr);
    ~VideoQueueManager() override;

    // Replaces the categorization sources; null restores the defaults.
    void setCategorizationSources(QuillmoorAPIUtilProtocol *source, QuillmoorAPIUtilDebugProtocol *debugSource);
    // The worker each clip of a batch is handed to (the application's
    // VideoProcessingWorker installs itself); without one the batch waits at
    // its first clip.
    void setClipWorker(ClipWorker *worker) { m_clipWorker = worker; }
    ClipWorker *clipWorker() const { return m_clipWorker; }
    QuillmoorAPIUtilProtocol *categorizationSource() const;
    QuillmoorAPIUtilDebugProtocol *categorizationDebugSource() const;

    // --- State -----------------------------------------------------------

    QList<QueuedVideo> processingQueue() const { return m_processingQueue; }
    QList<VideoVoicenotes> processingVoicenotes() const { return m_processingVoicenotes; }
    QList<QueuedVideo> pendingQueue() const { return m_pendingQueue; }
    // The queue review window's clear action writes it directly.
    void setPendingQueue(const QList<QueuedVideo> &queue);
    VideoQueueState queueState() const { return m_queueState; }
    double processingProgress() const { return m_processingProgress; }
    std::optional<QueuedVideo> currentProcessingVideo() const { return m_currentProcessingVideo; }
    qint64 totalVideoCount() const { return m_totalVideoCount; }
    qint64 currentVideoIndex() const { return m_currentVideoIndex; }

    qint64 applyProgressCurrentIndex() const { return m_applyProgressCurrentIndex; }
    qint64 applyProgressTotalCount() const { return m_applyProgressTotalCount; }
    QString applyProgressSourcePath() const { return m_applyProgressSourcePath; }
    QString applyProgressTargetPath() const { return m_applyProgressTargetPath; }
    QStringList applyCategorizationErrors() const { return m_applyCategorizationErrors; }

    std::optional<QList<CategorizationOperation>> pendingPreviewOperations() const
    {
        return m_pendingPreviewOperations;
    }
    ManualSelections previewFolderSelections() const { return m_previewFolderSelections; }

    std::optional<QList<CategorizationOperation>> pendingCategorizationOperations() const
    {
        return m_pendingCategorizationOperations;
    }
    // The operations as prepared, before finalizing (not published).
    std::optional<QList<CategorizationOperation>> originalCategorizationOperations() const
    {
        return m_originalCategorizationOperations;
    }
    // The ids among originalCategorizationOperations that the user placed by
    // hand in the preview (the preview's own ids, which preparation keeps);
    // finalizing keeps their folders (not published).
    QSet<QUuid> handPlacedOperationIds() const { return m_handPlacedIds; }

    bool showNoSubfoldersError() const { return m_showNoSubfoldersError; }
    void setShowNoSubfoldersError(bool show);
    bool showTargetFolderNotWritableError() const { return m_showTargetFolderNotWritableError; }
    void setShowTargetFolderNotWritableError(bool show);
    std::optional<QString> startProcessingError() const { return m_startProcessingError; }
    void setStartProcessingError(const std::optional<QString> &error);
    std::optional<QString> preparationError() const { return m_preparationError; }
    void setPreparationError(const std::optional<QString> &error);
    // While it holds a value the review sheet is open.
    std::optional<CategorizationFlowState> categorizationFlowState() const { return m_categorizationFlowState; }

    // What runs now (a start's checks, a batch, a copy, a request to the
    // agent), and the moves between them: QueueWork. The flags below are read from it.
    const QueueWork &work() const { return m_work; }
    // The reviewed operations are being copied.
    bool isApplying() const { return m_work.is<QueueWork::ApplyingReview>(); }
    // A batch start has passed its checks and its folder checks are still
    // running; another start is refused meanwhile.
    bool isStartPending() const { return m_work.is<QueueWork::Starting>(); }

    // --- Queue -----------------------------------------------------------

    // Queues every URL that names an existing item and is neither pending nor
    // given earlier in the same call, posts "videoQueueChanged", then sorts the
    // pending queue by creation date, then file name. The items are looked
    // at on the worker pool; the queue changes on the GUI thread when the
    // task ends.
    QCoro::Task<void> addVideos(QList<QUrl> urls);
    // As addVideos, for clips the intake has just examined: reads nothing
    // from the file system, so a drop of thousands never waits on the disk here.
    void addExaminedVideos(const QList<ExaminedVideo> &videos);
    // The same, with the work per clip (ids, the sort into place) done on the
    // worker pool over a copy of the queue; the queue then changes on the GUI
    // thread in the same steps, and the task ends once it has. Made again
    // from the queue as it is when the queue changed meanwhile.
    QCoro::Task<void> addExaminedVideosInBackground(QList<ExaminedVideo> videos);
    // Removes the pending entries with the video's id; posts "videoQueueChanged".
    void removeVideo(const QueuedVideo &video);
    // Discards a review (operations and edits), returns the queue and the
    // processing display to rest and closes the flow.
    void resetCategorizationState();

    // --- Batch -----------------------------------------------------------

    // Checks that a batch may start, then (later, on the GUI thread) that the
    // sorted folder resolves and has two visible subfolders, moves the pending
    // queue into the batch and runs it: each clip is announced
    // ("processQueuedVideo") and awaited from the clip worker, then the
    // preview is built.
    void startProcessing();
    // As startProcessing, with a full check of the sorted folder (also
    // writable) in place of the short one, that opens the review sheet on
    // success. The guards run once and the folder is listed once.
    void startProcessingWithSheet();
    // True when the bookmarked folder resolves, is writable and has more than
    // one visible subfolder; otherwise raises one of the two dialog flags.
    QCoro::Task<bool> validateTargetFolder(QByteArray bookmark);
    // Closes the review sheet; discards a pending preview or review.
    void dismissCategorizationFlow();

    // --- Per-video loop ----------------------------------------------------

    // One preview operation per entry, in order, with every clip's duration and
    // properties read in parallel. Throws only when the bookmark does not resolve.
    QCoro::Task<QList<CategorizationOperation>> createPreviewOperations(QByteArray bookmark,
                                                                        QList<VideoVoicenotes> videos);
    // The names of the sorted folder's folders, for the recognizer: from the
    // running batch's one walk of the tree, made by its start (the folder its
    // start resolved is not resolved again). Throws when the bookmark does
    // not resolve.
    QCoro::Task<QStringList> listFolderNames(QByteArray bookmark);

    // --- Preview submission and apply ----------------------------------------

    // Leaves the preview with the sheet's folder choices (by preview
    // operation id): a clip whose choice, or own folder, is set is placed by
    // hand; when no clip with voice notes is left without one, the preview is
    // copied at once (outcome copied, with the copy's errors), otherwise the
    // agent categorizes the rest and the flow moves to review (outcome
    // review; the operations keep the preview's ids). Throws PlatformError
    // ("VideoQueueManager", 1) without settings or sorted folder, and the
    // apply routine's errors unchanged. When the agent's preparation fails
    // the flow goes back to the preview (its list and folder choices kept)
    // and the failure comes as an AgentRequestError. A call made while a
    // submission or a direct apply runs is ignored; an answer that comes
    // after its flow was stopped or dismissed is dropped.
    QCoro::Task<SubmitOutcome> submitPreview(PreviewEdits edits);
    // Stops waiting for the agent: the running request is dropped (never
    // acknowledged, its outcome ignored) and the flow goes back to the
    // preview, whose list and folder choices stay. Nothing while no
    // submission waits for the agent.
    void stopCategorizing();
    // Copies the preview without asking the agent: each clip into its manual
    // selection (by position), else the unsorted subfolder, without tags.
    // When the apply routine throws (nothing was copied) the preview is
    // restored and the flow is back at it. Ignored while a submission or
    // another direct apply runs.
    QCoro::Task<void> applyPreviewDirectly(ManualSelections manualSelections);
    // Cancels the preview and returns the queue to rest.
    void resetPreviewState();
    // Copies the reviewed operations with the review's edits (by operation
    // id), finalized again with the settings as they stand now. Throws
    // PlatformError ("Quillmoor", 1 = no settings, 2 = no sorted folder,
    // 3 = no operations) before anything changes, and the apply routine's
    // error unchanged; the flow is then back at the review, with its
    // operations. A call made while one runs is ignored.
    QCoro::Task<ApplyOutcome> applyReview(ReviewEdits edits);
    // A submission or a direct apply of the preview is running.
    bool isSubmittingPreview() const
    {
        return m_work.is<QueueWork::CopyingPreview>() || m_work.is<QueueWork::AskingAgent>();
    }
    // The preview's clips are being categorized (a submission waits for the agent).
    bool isCategorizing() const { return m_work.is<QueueWork::AskingAgent>(); }

    // Posts "videoQueueChanged" (no user info).
    void postVideoQueueChanged();

    bool isProcessingBatch() const override { return m_queueState.isProcessing(); }
    bool hasPendingVideos() const override { return !m_pendingQueue.isEmpty(); }

signals:
    void processingQueueChanged();
    void processingVoicenotesChanged();
    void pendingQueueChanged();
    void queueStateChanged();
    void processingProgressChanged();
    void currentProcessingVideoChanged();
    void totalVideoCountChanged();
    void currentVideoIndexChanged();
    void applyProgressCurrentIndexChanged();
    void applyProgressTotalCountChanged();
    void applyProgressSourcePathChanged();
    void applyProgressTargetPathChanged();
    void applyCategorizationErrorsChanged();
    void pendingPreviewOperationsChanged();
    void previewFolderSelectionsChanged();
    void pendingCategorizationOperationsChanged();
    void showNoSubfoldersErrorChanged();
    void showTargetFolderNotWritableErrorChanged();
    void startProcessingErrorChanged();
    void preparationErrorChanged();
    void categorizationFlowStateChanged();

private:
    // The tests' one way to set up a batch, preview or review state directly.
    friend struct VideoQueueManagerTestAccess;

    // Progress of a copy run: index, count and the flow state; the reviewed
    // apply also keeps the source and target paths. The apply routine calls it
    // on the GUI thread; a manager that is gone hears nothing.
    static QCoro::Task<void> reportApplyProgress(QPointer<VideoQueueManager> manager, bool withPaths, int index,
                                                 int count, QString source, QString target);

    // Writers of the state the batch, preview and apply operations drive; the
    // hand-overs in and out of the queue go by value through its calls.
    void setQueueState(const VideoQueueState &state);
    void setCategorizationFlowState(const std::optional<CategorizationFlowState> &state);
    void setProcessingQueue(const QList<QueuedVideo> &queue);
    void setProcessingVoicenotes(const QList<VideoVoicenotes> &videos);
    void setProcessingProgress(double progress);
    void setCurrentProcessingVideo(const std::optional<QueuedVideo> &video);
    void setTotalVideoCount(qint64 count);
    void setCurrentVideoIndex(qint64 index);
    void setApplyProgressCurrentIndex(qint64 index);
    void setApplyProgressTotalCount(qint64 count);
    void setApplyProgressSourcePath(const QString &path);
    void setApplyProgressTargetPath(const QString &path);
    void setApplyCategorizationErrors(const QStringList &errors);
    void setPendingPreviewOperations(const std::optional<QList<CategorizationOperation>> &operations);
    void setPreviewFolderSelections(const ManualSelections &selections);
    void setPendingCategorizationOperations(const std::optional<QList<CategorizationOperation>> &operations);
    void setOriginalCategorizationOperations(const std::optional<QList<CategorizationOperation>> &operations)
    {
        m_originalCategorizationOperations = operations;
        m_handPlacedIds.clear();
    }

    // The collaborators, with the defaults filled in.
    Settings *currentSettings() const;
    NotificationCenter &center() const { return *m_center; }
    ProcessingStateManager &processingState() const;
    SortedFileManagerProtocol &fileManager() const;
    const VideoQueueCollaborators &collaborators() const { return m_collaborators; }

    // None for a URL in `known` (pending, or earlier in the call); a clip
    // examined already, so no file-system read; stamped `now`.
    std::optional<QueuedVideo> makeQueuedVideo(const ExaminedVideo &video, const QSet<QUrl> &known,
                                               const QDateTime &now);
    // The intake proper, over the URLs and a builder of each entry.
    template<typename Clip>
    void queueVideos(const QList<Clip> &clips);
    void sortPendingQueue();
    void postProcessQueuedVideo(const QueuedVideo &video);

    // The guards of both starts, with the log texts of the caller; true when
    // the start may go on (a refusal has set startProcessingError).
    bool passesStartGuards(bool withSheet);
    // Runs `task` as a task of its own on the GUI thread, after the caller has returned.
    void startTask(std::function<QCoro::Task<void>()> task, const QString &name);
    QCoro::Task<void> runStart(QByteArray bookmark);
    QCoro::Task<void> runStartWithSheet(QByteArray bookmark);
    // Ends a start whose folder checks refused it.
    void endRefusedStart();
    // Moves the pending queue into the batch and runs it to its preview; the
    // start's work becomes the batch's.
    QCoro::Task<void> runBatch();
    // The batch's clips, then its preview, while `batch` is the queue's work.
    QCoro::Task<void> runBatchClips(quint64 batch);
    // Takes the next video of the batch: index, progress and queue state.
    QueuedVideo takeNextVideo();
    // The job of one clip: the settings as they stand now and the folder names.
    QCoro::Task<ClipJob> makeClipJob(QueuedVideo video);
    // The worker's results for one video, appended in batch order, with the
    // creation date read when the clip was queued.
    void addProcessedVoicenotes(const QList<VoicenoteData> &voicenotes, const QString &transcription, const QUrl &url);
    QCoro::Task<void> preparePreview(QList<VideoVoicenotes> videos);
    void endBatchAfterFailedPreparation();

    // Operation id -> folder for every preview operation with a folder chosen
    // in the table (its edit) or already set on it.
    QHash<QUuid, QStringList> buildManualSelectionsFromPreview(const PreviewEdits &edits) const;
    // True when a clip with voice notes has no manual selection.
    bool needsAICategorization(const QHash<QUuid, QStringList> &manualSelections) const;
    QCoro::Task<SubmitOutcome> runApplyPreviewDirectly(QHash<QUuid, QStringList> manualSelections);
    void clearPreviewState();
    // Ends the running categorization of the preview, if any: the backend
    // request is left unacknowledged and the next submission may start at once.
    void cancelSubmission(const char *reason);
    // As cancelSubmission, for a reset of the preview or review state, which
    // also ends a batch that still runs (it stops at its next step).
    void endWorkForReset(const char *reason);

    // The steps of applyReview, in their order.
    // The settings, once the three prerequisites hold; throws the first
    // missing one's error (codes 1, 2, 3).
    Settings &reviewApplySettings() const;
    // The unedited operations finalized with the settings as they are now.
    QList<CategorizationOperation> finalizeWithCurrentSettings(const QList<CategorizationOperation> &originals,
                                                               const Settings &settings) const;
    // The apply progress at 0 of `count` and the flow at applying.
    void showReviewApplyStarting(int count);
    // The copies, reporting their progress; when the routine throws (nothing
    // was copied) the flow is back at the review.
    QCoro::Task<ApplyCategorizationResult> copyReviewedOperations(QList<CategorizationOperation> operations,
                                                                  QByteArray bookmark);
    // The errors, the completion counts, and the review closed (no errors)
    // or kept with its error list.
    void recordReviewApplyOutcome(const ApplyCategorizationResult &result, int count);
    // The queue and the processing display at rest after a review.
    void returnQueueToRest();
    // The apply progress back at 0, on the next turn of the event loop
    // (after the run's own changes).
    void resetApplyProgressLater();
    // The batch keeps its sorted folder's resolution from its start to its
    // end; a start walks the tree afresh.
    void holdBatchFolder(const QByteArray &bookmark);
    void releaseBatchFolder();

    VideoQueueCollaborators m_collaborators;
    NotificationCenter *m_center;

    QList<QueuedVideo> m_processingQueue;
    QList<VideoVoicenotes> m_processingVoicenotes;
    QList<QueuedVideo> m_pendingQueue;
    VideoQueueState m_queueState;
    double m_processingProgress = 0;
    std::optional<QueuedVideo> m_currentProcessingVideo;
    qint64 m_totalVideoCount = 0;
    qint64 m_currentVideoIndex = 0;
    qint64 m_applyProgressCurrentIndex = 0;
    qint64 m_applyProgressTotalCount = 0;
    QString m_applyProgressSourcePath;
    QString m_applyProgressTargetPath;
    QStringList m_applyCategorizationErrors;
    std::optional<QList<CategorizationOperation>> m_pendingPreviewOperations;
    ManualSelections m_previewFolderSelections;
    std::optional<QList<CategorizationOperation>> m_pendingCategorizationOperations;
    std::optional<QList<CategorizationOperation>> m_originalCategorizationOperations;
    bool m_showNoSubfoldersError = false;
    bool m_showTargetFolderNotWritableError = false;
    std::optional<QString> m_startProcessingError;
    std::optional<QString> m_preparationError;
    std::optional<CategorizationFlowState> m_categorizationFlowState;
    ClipWorker *m_clipWorker = nullptr;
    // What runs now; a task that outlived its state (a batch started again, a
    // submission whose flow was dismissed) no longer owns its ticket.
    QueueWork m_work;
    // What the running batch has read once: the sorted folder's resolution
    // (the bookmark and the folder its start resolved), its tree (walked by
    // the start) and the creation dates of its clips.
    BookmarkResolutionHold m_batchFolderHold;
    QByteArray m_batchBookmark;
    QUrl m_batchRoot;
    std::unique_ptr<BatchFolderTree> m_batchFolderTree;
    QHash<QUrl, QDateTime> m_batchCreationDates;
    // Made on first use when the application has installed no sources.
    mutable std::unique_ptr<QuillmoorAPIUtil> m_ownSource;
    mutable std::unique_ptr<QuillmoorAPIUtilDebug> m_ownDebugSource;
    // The reviewed operations the user placed by hand; finalizing keeps their
    // folders. Goes with originalCategorizationOperations.
    QSet<QUuid> m_handPlacedIds;
};
