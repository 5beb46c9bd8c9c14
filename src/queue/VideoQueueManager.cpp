#include "queue/VideoQueueManager.h"

#include "backend/QuillmoorAPIUtil.h"
#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/FileIOActor.h"
#include "foundation/Localization.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/URLUtil.h"
#include "media/VideoMetadata.h"
#include "queue/BatchFolderTree.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include <cerrno>
#include <unistd.h>

namespace {

void logLine(const QString &message, LogSeverity severity)
{
    globalLog().logMessage(message, severity);
}

QString localizedWithError(const char *key, const QString &errorDescription)
{
    return localizedString(QString::fromLatin1(key), {{QStringLiteral("{error}"), errorDescription}});
}

// access(2) answers "may this process write here"; a refusal is a plain no,
// any other failure means the answer could not be read.
bool folderIsWritable(const QUrl &url)
{
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    if (::access(path.constData(), W_OK) == 0)
        return true;
    const int error = errno;
    if (error == EACCES || error == EROFS || error == EPERM)
        return false;
    throw PlatformError::fromErrno(error, url.toLocalFile());
}

const OutputFolderUtils &sharedFolderUtils()
{
    static const OutputFolderUtils utils;
    return utils;
}

struct Measurement
{
    int index = 0;
    VideoFacts facts;
};

QCoro::Task<Measurement> measureVideo(int index, QUrl url, std::function<QCoro::Task<VideoFacts>(QUrl)> read)
{
    auto reading = read(url);
    Measurement m;
    m.index = index;
    m.facts = co_await std::move(reading);
    co_return m;
}

// Counts the visible subfolders from the batch's walk of the tree (made
// off the GUI thread: the folder may sit on a slow or unreachable mount), so
// a start reads the tree once and its clips take their folder names from it.
QCoro::Task<qsizetype> countSubfolders(const BatchFolderTree *tree, QUrl folder)
{
    auto walking = tree->scanFolderInfos(folder);
    const QList<FolderInfo> folders = co_await std::move(walking);
    co_return std::count_if(folders.cbegin(), folders.cend(),
                            [](const FolderInfo &info) { return !info.folder.contains(QLatin1Char('/')); });
}

// Ends one counted access to the sorted folder, however the work ends.
struct ScopeRelease
{
    explicit ScopeRelease(QUrl scoped) : url(std::move(scoped)) {}
    ScopeRelease(const ScopeRelease &) = delete;
    ScopeRelease &operator=(const ScopeRelease &) = delete;
    ~ScopeRelease() { URLUtil::stopSecurityScope(url); }
    QUrl url;
};

VideoQueueCollaborators withCenter(NotificationCenter *center)
{
    VideoQueueCollaborators collaborators;
    collaborators.center = center;
    return collaborators;
}

} // namespace

QString VideoQueueState::description() const
{
    switch (m_case) {
    case Case::idle:
        return QStringLiteral("idle");
    case Case::completed:
        return QStringLiteral("completed");
    case Case::processing:
        break;
    }
    return QStringLiteral("processing(count: %1, progress: %2)").arg(m_count).arg(m_progress);
}

// --- Construction -----------------------------------------------------------

VideoQueueManager &VideoQueueManager::shared()
{
    static VideoQueueManager *instance = [] {
        auto *manager = new VideoQueueManager();
        VideoQueueStatus::setShared(manager);
        return manager;
    }();
    return *instance;
}

VideoQueueManager::VideoQueueManager(NotificationCenter *center, QObject *parent)
    : VideoQueueManager(withCenter(center), parent)
{}

VideoQueueManager::VideoQueueManager(VideoQueueCollaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_center(m_collaborators.center ? m_collaborators.center : &NotificationCenter::defaultCenter())
{
    if (!m_collaborators.isWritable)
        m_collaborators.isWritable = folderIsWritable;
    if (!m_collaborators.videoFacts)
        m_collaborators.videoFacts = [](QUrl url) { return readVideoFacts(std::move(url)); };
    if (!m_collaborators.folderUtils)
        m_collaborators.folderUtils = &sharedFolderUtils();
    m_batchFolderTree = std::make_unique<BatchFolderTree>(*m_collaborators.folderUtils);
}

VideoQueueManager::~VideoQueueManager()
{
    if (VideoQueueStatus::shared() == this)
        VideoQueueStatus::setShared(nullptr);
}

void VideoQueueManager::setCategorizationSources(QuillmoorAPIUtilProtocol *source,
                                                 QuillmoorAPIUtilDebugProtocol *debugSource)
{
    m_collaborators.categorizationSource = source;
    m_collaborators.categorizationDebugSource = debugSource;
}

QuillmoorAPIUtilProtocol *VideoQueueManager::categorizationSource() const
{
    if (m_collaborators.categorizationSource)
        return m_collaborators.categorizationSource;
    // Made on first use so that nothing reaches the network client before a
    // categorization is asked for; it goes with the manager.
    if (!m_ownSource)
        m_ownSource = std::make_unique<QuillmoorAPIUtil>();
    return m_ownSource.get();
}

QuillmoorAPIUtilDebugProtocol *VideoQueueManager::categorizationDebugSource() const
{
    if (m_collaborators.categorizationDebugSource)
        return m_collaborators.categorizationDebugSource;
    if (!m_ownDebugSource)
        m_ownDebugSource = std::make_unique<QuillmoorAPIUtilDebug>();
    return m_ownDebugSource.get();
}

Settings *VideoQueueManager::currentSettings() const
{
    if (m_collaborators.currentSettings)
        return m_collaborators.currentSettings();
    return SettingsManager::shared().currentSettings();
}

ProcessingStateManager &VideoQueueManager::processingState() const
{
    return m_collaborators.processingState ? *m_collaborators.processingState : ProcessingStateManager::shared();
}

SortedFileManagerProtocol &VideoQueueManager::fileManager() const
{
    if (m_collaborators.fileManager)
        return *m_collaborators.fileManager;
    return SortedFileManager::shared();
}

// --- Published state --------------------------------------------------------

#define QM_QUEUE_WRITE(member, value, signal)                                                                          \
    do {                                                                                                               \
        member = value;                                                                                                \
        emit signal();                                                                                                 \
    } while (false)

void VideoQueueManager::setProcessingQueue(const QList<QueuedVideo> &queue)
{
    QM_QUEUE_WRITE(m_processingQueue, queue, processingQueueChanged);
}

void VideoQueueManager::setProcessingVoicenotes(const QList<VideoVoicenotes> &videos)
{
    QM_QUEUE_WRITE(m_processingVoicenotes, videos, processingVoicenotesChanged);
}

void VideoQueueManager::setPendingQueue(const QList<QueuedVideo> &queue)
{
    QM_QUEUE_WRITE(m_pendingQueue, queue, pendingQueueChanged);
}

void VideoQueueManager::setQueueState(const VideoQueueState &state)
{
    // A queue at rest has no batch: what the batch kept of its sorted folder goes.
    if (state.isIdle())
        releaseBatchFolder();
    QM_QUEUE_WRITE(m_queueState, state, queueStateChanged);
}

void VideoQueueManager::setProcessingProgress(double progress)
{
    QM_QUEUE_WRITE(m_processingProgress, progress, processingProgressChanged);
}

void VideoQueueManager::setCurrentProcessingVideo(const std::optional<QueuedVideo> &video)
{
    QM_QUEUE_WRITE(m_currentProcessingVideo, video, currentProcessingVideoChanged);
}

void VideoQueueManager::setTotalVideoCount(qint64 count)
{
    QM_QUEUE_WRITE(m_totalVideoCount, count, totalVideoCountChanged);
}

void VideoQueueManager::setCurrentVideoIndex(qint64 index)
{
    QM_QUEUE_WRITE(m_currentVideoIndex, index, currentVideoIndexChanged);
}

void VideoQueueManager::setApplyProgressCurrentIndex(qint64 index)
{
    QM_QUEUE_WRITE(m_applyProgressCurrentIndex, index, applyProgressCurrentIndexChanged);
}

void VideoQueueManager::setApplyProgressTotalCount(qint64 count)
{
    QM_QUEUE_WRITE(m_applyProgressTotalCount, count, applyProgressTotalCountChanged);
}

void VideoQueueManager::setApplyProgressSourcePath(const QString &path)
{
    QM_QUEUE_WRITE(m_applyProgressSourcePath, path, applyProgressSourcePathChanged);
}

void VideoQueueManager::setApplyProgressTargetPath(const QString &path)
{
    QM_QUEUE_WRITE(m_applyProgressTargetPath, path, applyProgressTargetPathChanged);
}

void VideoQueueManager::setApplyCategorizationErrors(const QStringList &errors)
{
    QM_QUEUE_WRITE(m_applyCategorizationErrors, errors, applyCategorizationErrorsChanged);
}

void VideoQueueManager::setPendingPreviewOperations(const std::optional<QList<CategorizationOperation>> &operations)
{
    QM_QUEUE_WRITE(m_pendingPreviewOperations, operations, pendingPreviewOperationsChanged);
}

void VideoQueueManager::setPreviewFolderSelections(const ManualSelections &selections)
{
    QM_QUEUE_WRITE(m_previewFolderSelections, selections, previewFolderSelectionsChanged);
}

void VideoQueueManager::setPendingCategorizationOperations(
    const std::optional<QList<CategorizationOperation>> &operations)
{
    QM_QUEUE_WRITE(m_pendingCategorizationOperations, operations, pendingCategorizationOperationsChanged);
}

void VideoQueueManager::setShowNoSubfoldersError(bool show)
{
    QM_QUEUE_WRITE(m_showNoSubfoldersError, show, showNoSubfoldersErrorChanged);
}

void VideoQueueManager::setShowTargetFolderNotWritableError(bool show)
{
    QM_QUEUE_WRITE(m_showTargetFolderNotWritableError, show, showTargetFolderNotWritableErrorChanged);
}

void VideoQueueManager::setStartProcessingError(const std::optional<QString> &error)
{
    QM_QUEUE_WRITE(m_startProcessingError, error, startProcessingErrorChanged);
}

void VideoQueueManager::setPreparationError(const std::optional<QString> &error)
{
    QM_QUEUE_WRITE(m_preparationError, error, preparationErrorChanged);
}

void VideoQueueManager::setCategorizationFlowState(const std::optional<CategorizationFlowState> &state)
{
    QM_QUEUE_WRITE(m_categorizationFlowState, state, categorizationFlowStateChanged);
}

#undef QM_QUEUE_WRITE

void VideoQueueManager::postVideoQueueChanged()
{
    m_center->post(QString::fromLatin1(NotificationName::videoQueueChanged));
}

// --- Queue ------------------------------------------------------------------

namespace {

std::optional<QDateTime> creationDateOfExistingItem(const QString &path);

} // namespace

QCoro::Task<void> VideoQueueManager::addVideos(QList<QUrl> urls)
{
    // Which items are there, and their creation dates, are read on the
    // worker pool: the clips may lie on a slow or hung mount.
    auto read = [urls]() {
        QList<ExaminedVideo> existing;
        existing.reserve(urls.size());
        for (const QUrl &url : urls) {
            if (!url.isLocalFile())
                continue;
            if (const std::optional<QDateTime> created = creationDateOfExistingItem(url.toLocalFile()))
                existing.append({url, *created});
        }
        return existing;
    };
    QPointer<VideoQueueManager> self(this);
    const QList<ExaminedVideo> existing = co_await runInBackground(std::move(read));
    if (self)
        queueVideos(existing);
}

void VideoQueueManager::addExaminedVideos(const QList<ExaminedVideo> &videos)
{
    queueVideos(videos);
}

namespace {

// Gives each video a random (version 4) id, like QUuid::createUuid, from the
// process's seeded generator: the system's source costs a hardware read per
// word, which for thousands of videos held the GUI thread for tens of ms. An
// id only tells queued videos apart; it guards nothing.
void assignRandomIds(QList<QueuedVideo> &videos)
{
    if (videos.isEmpty())
        return;
    constexpr qsizetype wordsPerId = sizeof(QUuid) / sizeof(quint32);
    static_assert(sizeof(QUuid) == 4 * sizeof(quint32));
    std::vector<quint32> words(size_t(videos.size() * wordsPerId));
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    for (qsizetype i = 0; i < videos.size(); ++i) {
        QUuid id;
        std::memcpy(static_cast<void *>(&id), words.data() + i * wordsPerId, sizeof(QUuid));
        id.data4[0] = uchar((id.data4[0] & 0x3F) | 0x80); // DCE variant
        id.data3 = ushort((id.data3 & 0x0FFF) | 0x4000);  // random version
        videos[i].id = id;
    }
}

} // namespace

namespace {

// The pending queue with examined clips queued and sorted into place, made
// from a copy on any thread; the URLs skipped as known, to be logged where
// the result is taken.
struct QueueWithArrivals
{
    QList<QueuedVideo> appended; // the arrivals after the queue, as given
    QList<QueuedVideo> sorted;
    QList<QUrl> skipped;
};

QList<QueuedVideo> sortedInQueueOrder(QList<QueuedVideo> videos);

QueueWithArrivals queueWithArrivals(QList<QueuedVideo> pending, const QList<ExaminedVideo> &clips, const QDateTime &now)
{
    QueueWithArrivals result;
    QSet<QUrl> known;
    known.reserve(pending.size() + clips.size());
    for (const QueuedVideo &video : std::as_const(pending))
        known.insert(video.url);
    QList<QueuedVideo> added;
    added.reserve(clips.size());
    for (const ExaminedVideo &clip : clips) {
        if (!clip.url.isLocalFile())
            continue;
        if (known.contains(clip.url)) {
            result.skipped.append(clip.url);
            continue;
        }
        known.insert(clip.url);
        added.append(QueuedVideo{QUuid(), clip.url, clip.creationDate.isValid() ? clip.creationDate : now, now});
    }
    assignRandomIds(added);
    pending.append(std::move(added));
    result.appended = pending;
    result.sorted = sortedInQueueOrder(std::move(pending));
    return result;
}

void logSkippedAsKnown(const QUrl &url)
{
    logLine(QStringLiteral("Skipping file '") + url.path() + QStringLiteral("', it already exists in the queue."),
            LogSeverity::debug);
}

} // namespace

QCoro::Task<void> VideoQueueManager::addExaminedVideosInBackground(QList<ExaminedVideo> videos)
{
    QPointer<VideoQueueManager> self(this);
    // One hand-over is queued at one instant.
    const QDateTime now = QDateTime::currentDateTime();
    // A queue changed while the copy was being made (a removal, a batch
    // taking it, another hand-over) is made again from the new one.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QList<QueuedVideo> base = m_pendingQueue;
        auto make = [base, videos, now]() { return queueWithArrivals(base, videos, now); };
        const QueueWithArrivals made = co_await runInBackground(std::move(make));
        if (!self)
            co_return;
        if (!m_pendingQueue.isSharedWith(base))
            continue;
        // The same steps as a hand-over queued here: appended, announced, sorted.
        for (const QUrl &url : made.skipped)
            logSkippedAsKnown(url);
        m_pendingQueue = made.appended;
        emit pendingQueueChanged();
        postVideoQueueChanged();
        // (An observer that changed the queue meanwhile has it sorted anew.)
        if (m_pendingQueue.isSharedWith(made.appended)) {
            m_pendingQueue = made.sorted;
            emit pendingQueueChanged();
        } else {
            sortPendingQueue();
        }
        co_return;
    }
    // The queue kept changing: queued here and now.
    queueVideos(videos);
}

template<typename Clip>
void VideoQueueManager::queueVideos(const QList<Clip> &clips)
{
    // A drop of thousands of clips checks each against a set, not the list.
    QSet<QUrl> known;
    known.reserve(m_pendingQueue.size() + clips.size());
    for (const QueuedVideo &video : std::as_const(m_pendingQueue))
        known.insert(video.url);
    // One hand-over is queued at one instant (reading the clock and its
    // time zone for each of thousands of clips would hold the GUI thread).
    const QDateTime now = QDateTime::currentDateTime();
    QList<QueuedVideo> added;
    added.reserve(clips.size());
    for (const Clip &clip : clips) {
        if (std::optional<QueuedVideo> video = makeQueuedVideo(clip, known, now)) {
            known.insert(video->url);
            added.append(std::move(*video));
        }
    }
    assignRandomIds(added);
    m_pendingQueue.append(added);
    emit pendingQueueChanged();
    postVideoQueueChanged();
    sortPendingQueue();
}

namespace {

// A URL given twice in one call is skipped like one already pending, so a
// clip is never queued (and later copied) twice.
bool isKnown(const QUrl &url, const QSet<QUrl> &known)
{
    if (!known.contains(url))
        return false;
    logSkippedAsKnown(url);
    return true;
}

} // namespace

namespace {

// The creation date of the item at `path`, read with one look at it; nothing
// when there is no item (a link counts when what it names is there). Blocking.
std::optional<QDateTime> creationDateOfExistingItem(const QString &path)
{
    FileAttributes attributes;
    try {
        attributes = FileOps::attributes(path);
    } catch (const PlatformError &) {
        return std::nullopt;
    }
    if (attributes.isSymbolicLink && !QFileInfo::exists(path))
        return std::nullopt;
    const QDateTime date = attributes.creationOrModificationDate();
    return date.isValid() ? date : QDateTime::currentDateTime();
}

} // namespace

std::optional<QueuedVideo> VideoQueueManager::makeQueuedVideo(const ExaminedVideo &video, const QSet<QUrl> &known,
                                                              const QDateTime &now)
{
    if (!video.url.isLocalFile() || isKnown(video.url, known))
        return std::nullopt;
    return QueuedVideo{QUuid(), video.url, video.creationDate.isValid() ? video.creationDate : now, now};
}

namespace {

// What the pending queue is ordered by, read once per video: comparing
// QDateTimes converts through the time zone each time, and a file name is
// normalized for each comparison otherwise.
struct QueueOrderKey
{
    // An invalid date sorts before every valid one, as QDateTime does.
    bool valid = false;
    qint64 msecs = 0;
    QString fileName;
    // The name's code points in the canonical composed form (compared one
    // by one), made when a tie first needs them.
    mutable std::optional<QList<uint>> codePoints;

    const QList<uint> &composed() const
    {
        if (!codePoints)
            codePoints = fileName.normalized(QString::NormalizationForm_C).toUcs4();
        return *codePoints;
    }
};

bool queueOrderLess(const QueueOrderKey &a, const QueueOrderKey &b)
{
    if (a.valid != b.valid)
        return !a.valid;
    if (a.msecs != b.msecs)
        return a.msecs < b.msecs;
    const QList<uint> &left = a.composed();
    const QList<uint> &right = b.composed();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

QList<QueuedVideo> sortedInQueueOrder(QList<QueuedVideo> videos)
{
    const qsizetype count = videos.size();
    std::vector<QueueOrderKey> keys(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QueuedVideo &video = videos.at(i);
        QueueOrderKey &key = keys[size_t(i)];
        key.valid = video.creationDate.isValid();
        key.msecs = key.valid ? video.creationDate.toMSecsSinceEpoch() : 0;
        key.fileName = video.url.fileName();
    }
    std::vector<qsizetype> order(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return queueOrderLess(keys[size_t(a)], keys[size_t(b)]); });
    // Moved, not copied, into their places.
    videos.detach();
    QList<QueuedVideo> sorted;
    sorted.reserve(count);
    for (qsizetype i : order)
        sorted.append(std::move(videos[i]));
    return sorted;
}

} // namespace

void VideoQueueManager::sortPendingQueue()
{
    m_pendingQueue = sortedInQueueOrder(std::move(m_pendingQueue));
    emit pendingQueueChanged();
}

void VideoQueueManager::removeVideo(const QueuedVideo &video)
{
    m_pendingQueue.removeIf([&video](const QueuedVideo &entry) { return entry.id == video.id; });
    emit pendingQueueChanged();
    postVideoQueueChanged();
}

void VideoQueueManager::resetCategorizationState()
{
    endWorkForReset("the review state was reset");
    setPendingCategorizationOperations(std::nullopt);
    m_originalCategorizationOperations.reset();
    m_handPlacedIds.clear();
    returnQueueToRest();
    processingState().reset();
    setCategorizationFlowState(std::nullopt);
}

// --- Batch start ------------------------------------------------------------

namespace {

// The sorted folder a bookmark resolves to (its access started), or the error.
struct ResolvedFolder
{
    QUrl folder;
    std::exception_ptr failure;
};

QCoro::Task<ResolvedFolder> resolveSortedFolder(SortedFileManagerProtocol &files, QByteArray bookmark)
{
    ResolvedFolder resolved;
    try {
        resolved.folder = co_await files.resolveBookmark(bookmark);
    } catch (...) {
        resolved.failure = std::current_exception();
    }
    co_return resolved;
}

} // namespace

void VideoQueueManager::startTask(std::function<QCoro::Task<void>()> task, const QString &name)
{
    // On the next turn of the event loop, never inside the calling operation
    // (even work that could finish at once); dropped when the manager is gone.
    QTimer::singleShot(0, this, [task = std::move(task), name] { fireAndForget(task(), name); });
}

void VideoQueueManager::startProcessing()
{
    logLine(QStringLiteral("=== startProcessing() called ==="), LogSeverity::debug);
    logLine(QStringLiteral("  queueState: ") + m_queueState.description(), LogSeverity::debug);
    logLine(QStringLiteral("  pendingQueue.count: ") + QString::number(m_pendingQueue.size()), LogSeverity::debug);
    logLine(QStringLiteral("  processingQueue.count: ") + QString::number(m_processingQueue.size()),
            LogSeverity::debug);
    logLine(QStringLiteral("  pendingCategorizationOperations: ")
                + (m_pendingCategorizationOperations ? QStringLiteral("populated") : QStringLiteral("nil")),
            LogSeverity::debug);
    if (!passesStartGuards(false))
        return;
    const QByteArray bookmark = *currentSettings()->sortedFolder();
    m_work.move(QueueWork::Move::start);
    holdBatchFolder(bookmark);
    startTask([this, bookmark] { return runStart(bookmark); }, QStringLiteral("start processing"));
}

void VideoQueueManager::startProcessingWithSheet()
{
    logLine(QStringLiteral("=== startProcessingWithSheet() called ==="), LogSeverity::debug);
    if (!passesStartGuards(true))
        return;
    const QByteArray bookmark = *currentSettings()->sortedFolder();
    m_work.move(QueueWork::Move::start);
    holdBatchFolder(bookmark);
    startTask([this, bookmark] { return runStartWithSheet(bookmark); }, QStringLiteral("start processing with sheet"));
}

bool VideoQueueManager::passesStartGuards(bool withSheet)
{
    const QString caller =
        withSheet ? QStringLiteral("startProcessingWithSheet()") : QStringLiteral("startProcessing()");
    const auto refuse = [this](const char *key) { setStartProcessingError(localizedString(QString::fromLatin1(key))); };
    // The reviewed batch, or a preview applied directly, is still being
    // copied: its "completed" state is not stale.
    if (m_work.is<QueueWork::ApplyingReview>() || m_work.is<QueueWork::CopyingPreview>()) {
        logLine(caller + QStringLiteral(" aborted: categorization is being applied"), LogSeverity::warn);
        refuse("error.cannot_start_processing.already_processing");
        return false;
    }
    if (m_queueState.isCompleted()) {
        logLine(caller + QStringLiteral(" detected stale .completed state - recovering by resetting to .idle"),
                LogSeverity::warn);
        resetCategorizationState();
    }
    // (The stale reset above has ended a request to the agent.)
    if (!m_queueState.isIdle() || !m_work.is<QueueWork::Resting>()) {
        const QString state = m_work.is<QueueWork::Resting>() ? m_queueState.description() : m_work.description();
        logLine(withSheet ? caller + QStringLiteral(" aborted: queueState is not .idle")
                          : caller + QStringLiteral(" aborted: queueState is not .idle (current state: ") + state
                        + QStringLiteral(")"),
                LogSeverity::warn);
        refuse("error.cannot_start_processing.already_processing");
        return false;
    }
    if (m_pendingQueue.isEmpty()) {
        logLine(caller + QStringLiteral(" aborted: pendingQueue is empty"), LogSeverity::warn);
        refuse("error.cannot_start_processing.queue_empty");
        return false;
    }
    Settings *settings = currentSettings();
    if (!settings || !settings->sortedFolder()) {
        logLine(withSheet ? caller + QStringLiteral(" aborted: Settings or sortedFolder not available")
                          : QStringLiteral("Cannot start processing: Settings or sortedFolder not available"),
                LogSeverity::error);
        refuse("error.prerequisites_not_available");
        return false;
    }
    return true;
}

QCoro::Task<void> VideoQueueManager::runStart(QByteArray bookmark)
{
    QPointer<VideoQueueManager> self(this);
    ResolvedFolder resolved = co_await resolveSortedFolder(fileManager(), bookmark);
    const QUrl folder = resolved.folder;
    const std::exception_ptr failure = resolved.failure;
    if (!self) {
        if (!failure)
            URLUtil::stopSecurityScope(folder);
        co_return;
    }
    if (failure) {
        endRefusedStart();
        releaseBatchFolder();
        const QString description = describeCurrentException(failure);
        logLine(QStringLiteral("Failed to validate sorted folder: ") + description, LogSeverity::error);
        setStartProcessingError(localizedWithError("error.sorted_folder_validation_failed", description));
        co_return;
    }
    std::optional<ScopeRelease> release(std::in_place, folder);

    const qsizetype subfolders = co_await countSubfolders(m_batchFolderTree.get(), folder);
    if (!self)
        co_return;
    release.reset();
    if (subfolders < 2) {
        endRefusedStart();
        releaseBatchFolder();
        logLine(QStringLiteral("Cannot start processing: Sorted folder has no subfolders"), LogSeverity::warn);
        setShowNoSubfoldersError(true);
        co_return;
    }
    m_batchRoot = folder;
    QCoro::Task<void> running = runBatch();
    co_await running;
}

QCoro::Task<void> VideoQueueManager::runStartWithSheet(QByteArray bookmark)
{
    QPointer<VideoQueueManager> self(this);
    const bool valid = co_await validateTargetFolder(bookmark);
    if (!self)
        co_return;
    if (!valid) {
        endRefusedStart();
        releaseBatchFolder();
        logLine(QStringLiteral("startProcessingWithSheet() aborted: target folder validation failed"),
                LogSeverity::debug);
        co_return;
    }
    // The queue review window's clear action may have emptied the queue
    // while the folder was checked.
    if (m_pendingQueue.isEmpty()) {
        endRefusedStart();
        releaseBatchFolder();
        logLine(QStringLiteral("startProcessingWithSheet() aborted: pendingQueue is empty"), LogSeverity::warn);
        setStartProcessingError(localizedString(QStringLiteral("error.cannot_start_processing.queue_empty")));
        co_return;
    }
    TranscriptionProgress first;
    first.currentVideoIndex = 1;
    first.totalVideos = m_pendingQueue.size();
    first.currentVideoName = m_pendingQueue.first().url.fileName();
    first.stage = TranscriptionStage::initializingTranscriptionSystem;
    setCategorizationFlowState(CategorizationFlowState::transcribing(first));
    QCoro::Task<void> running = runBatch();
    co_await running;
}

QCoro::Task<bool> VideoQueueManager::validateTargetFolder(QByteArray bookmark)
{
    QPointer<VideoQueueManager> self(this);
    const QString unresolved = QStringLiteral("Target folder validation failed: could not resolve bookmark");
    ResolvedFolder resolved = co_await resolveSortedFolder(fileManager(), bookmark);
    const QUrl folder = resolved.folder;
    const std::exception_ptr failure = resolved.failure;
    if (!self) {
        if (!failure)
            URLUtil::stopSecurityScope(folder);
        co_return false;
    }
    if (failure) {
        globalLog().logError({unresolved}, failure);
        setShowTargetFolderNotWritableError(true);
        co_return false;
    }
    ScopeRelease release(folder);
    const QString path = folder.toLocalFile();

    // Asked on the worker pool: a folder on a hung mount must not stop the window.
    bool writable = false;
    std::exception_ptr unreadable;
    try {
        auto check = [isWritable = m_collaborators.isWritable, folder] { return isWritable(folder); };
        auto checking = runInBackground(std::move(check));
        writable = co_await checking;
    } catch (...) {
        unreadable = std::current_exception();
    }
    if (!self)
        co_return false;
    if (unreadable) {
        globalLog().logError({unresolved}, unreadable);
        setShowTargetFolderNotWritableError(true);
        co_return false;
    }
    if (!writable) {
        logLine(QStringLiteral("Target folder validation failed: folder is not writable"), LogSeverity::warn);
        logLine(QStringLiteral("  path: ") + path, LogSeverity::debug);
        setShowTargetFolderNotWritableError(true);
        co_return false;
    }

    const qsizetype subfolders = co_await countSubfolders(m_batchFolderTree.get(), folder);
    if (!self)
        co_return false;
    if (subfolders > 1) {
        logLine(QStringLiteral("Target folder validation passed: ") + path, LogSeverity::debug);
        m_batchRoot = folder;
        co_return true;
    }
    logLine(QStringLiteral("Target folder validation failed: folder has no subfolders"), LogSeverity::warn);
    logLine(QStringLiteral("  path: ") + path, LogSeverity::debug);
    setShowNoSubfoldersError(true);
    co_return false;
}

void VideoQueueManager::dismissCategorizationFlow()
{
    // A categorization still running belongs to the flow being closed: the
    // request is dropped (never acknowledged) and the next Submit or direct
    // copy may start at once.
    cancelSubmission("the categorization flow was dismissed");
    setCategorizationFlowState(std::nullopt);
    // A batch that runs now belongs to a newer flow than the one dismissed
    // (its sheet may be closing late): leave it running.
    if (m_queueState.isProcessing())
        return;
    const bool hadPreview = m_pendingPreviewOperations.has_value();
    // A preview left behind (a submission that failed) would otherwise
    // outlive this flow and be taken for the next batch's.
    if (hadPreview)
        clearPreviewState();
    if (hadPreview || m_pendingCategorizationOperations)
        resetCategorizationState();
}

// --- Per-video loop ---------------------------------------------------------

void VideoQueueManager::endRefusedStart()
{
    if (m_work.is<QueueWork::Starting>())
        m_work.move(QueueWork::Move::finish, m_work.ticket());
}

QCoro::Task<void> VideoQueueManager::runBatch()
{
    QPointer<VideoQueueManager> self(this);
    if (!m_work.move(QueueWork::Move::runBatch)) {
        logLine(QStringLiteral("[VideoQueueManager] A batch may start only from a start's checks (the queue is ")
                    + m_work.description() + QStringLiteral(")"),
                LogSeverity::error);
        co_return;
    }
    const quint64 batch = m_work.ticket();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> running = runBatchClips(batch);
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // However the batch ended, the queue's work is done with it (unless a
    // reset ended it first).
    if (self)
        m_work.move(QueueWork::Move::finish, batch);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VideoQueueManager::runBatchClips(quint64 batch)
{
    QPointer<VideoQueueManager> self(this);
    // The batch keeps the walk of the tree its start made (afresh: the user
    // may have changed it since the last one) and the creation dates read
    // when its clips were queued.
    m_batchCreationDates.clear();
    for (const QueuedVideo &video : std::as_const(m_pendingQueue))
        m_batchCreationDates.insert(video.url, video.creationDate);
    const QList<QueuedVideo> queued = m_pendingQueue;
    setProcessingQueue(queued);
    setProcessingVoicenotes({});
    setPendingQueue({});
    setTotalVideoCount(queued.size());
    setCurrentVideoIndex(0);
    setQueueState(VideoQueueState::processing(queued.size(), 0));
    setProcessingProgress(0);
    postVideoQueueChanged();

    // One clip at a time: announced, handed to the worker, awaited.
    while (!m_processingQueue.isEmpty()) {
        const QueuedVideo video = takeNextVideo();
        postProcessQueuedVideo(video);
        if (!m_clipWorker) {
            // Nobody works on clips (a queue without the application's
            // engine): the batch stays at this clip, and reads nothing for it.
            logLine(QStringLiteral("[VideoQueueManager] No clip worker installed; the batch waits at '")
                        + video.url.fileName() + QLatin1Char('\''),
                    LogSeverity::warn);
            co_return;
        }
        QCoro::Task<ClipJob> making = makeClipJob(video);
        ClipJob job = co_await making;
        if (!self || !m_work.owns(batch))
            co_return;
        // The worker may have gone while the job was made.
        ClipWorker *worker = m_clipWorker;
        if (!worker)
            co_return;
        QCoro::Task<std::optional<ClipResult>> working = worker->process(std::move(job));
        const std::optional<ClipResult> result = co_await working;
        if (!self || !m_work.owns(batch))
            co_return;
        if (result)
            addProcessedVoicenotes(result->voicenotes, result->transcription, video.url);
    }
    // A batch reset while its last clip ran has nothing to finish.
    if (!m_queueState.isProcessing()) {
        logLine(QStringLiteral("[VideoQueueManager] The batch ended while no batch is processing (state: ")
                    + m_queueState.description() + QStringLiteral(")"),
                LogSeverity::debug);
        co_return;
    }
    QCoro::Task<void> preparing = preparePreview(m_processingVoicenotes);
    co_await preparing;
}

QueuedVideo VideoQueueManager::takeNextVideo()
{
    setCurrentVideoIndex(m_currentVideoIndex + 1);
    QList<QueuedVideo> rest = m_processingQueue;
    const QueuedVideo video = rest.takeFirst();
    setProcessingQueue(rest);
    setCurrentProcessingVideo(video);
    setProcessingProgress(m_totalVideoCount > 0 ? double(m_currentVideoIndex - 1) / double(m_totalVideoCount) : 0.0);
    if (m_queueState.isProcessing())
        setQueueState(VideoQueueState::processing(m_queueState.count(), m_currentVideoIndex - 1));
    return video;
}

QCoro::Task<ClipJob> VideoQueueManager::makeClipJob(QueuedVideo video)
{
    ClipJob job;
    job.url = video.url;
    job.index = m_currentVideoIndex;
    job.total = m_totalVideoCount;
    if (Settings *settings = currentSettings())
        job.settings = ClipSettings::of(*settings);
    QPointer<VideoQueueManager> self(this);
    const qint64 index = job.index;
    const QString name = video.url.fileName();
    // Each stage of the clip's work shows in the flow state (the review sheet).
    job.progress = [self, index, name](TranscriptionStage stage) {
        if (self)
            self->setCategorizationFlowState(CategorizationFlowState::transcribing(
                TranscriptionProgress{index, self->m_totalVideoCount, name, stage}));
    };
    if (job.settings && job.settings->sortedFolder) {
        const QByteArray bookmark = *job.settings->sortedFolder;
        try {
            if (m_collaborators.listFolderNames) {
                auto listing = m_collaborators.listFolderNames(bookmark);
                job.folderNames = co_await std::move(listing);
            } else {
                auto listing = listFolderNames(bookmark);
                job.folderNames = co_await std::move(listing);
            }
        } catch (...) {
            job.folderNames.clear();
        }
    }
    co_return job;
}

void VideoQueueManager::postProcessQueuedVideo(const QueuedVideo &video)
{
    m_center->post(QString::fromLatin1(NotificationName::processQueuedVideo),
                   QVariantMap{{QStringLiteral("url"), QVariant::fromValue(video.url)}});
}

void VideoQueueManager::addProcessedVoicenotes(const QList<VoicenoteData> &voicenotes, const QString &transcription,
                                               const QUrl &url)
{
    VideoVoicenotes video{voicenotes, transcription, url, std::nullopt, std::nullopt};
    if (const auto known = m_batchCreationDates.constFind(url); known != m_batchCreationDates.cend())
        video.creationDate = *known;
    m_processingVoicenotes.append(std::move(video));
    emit processingVoicenotesChanged();
}

QCoro::Task<void> VideoQueueManager::preparePreview(QList<VideoVoicenotes> videos)
{
    QPointer<VideoQueueManager> self(this);
    Settings *settings = currentSettings();
    if (!settings) {
        logLine(QStringLiteral("SettingsManager.shared.currentSettings not defined!"), LogSeverity::error);
        setPreparationError(localizedString(QStringLiteral("error.preparation_settings_not_available")));
        endBatchAfterFailedPreparation();
        co_return;
    }
    if (!settings->sortedFolder()) {
        logLine(QStringLiteral("settings.sortedFolder is not defined!"), LogSeverity::error);
        setPreparationError(localizedString(QStringLiteral("error.preparation_settings_not_available")));
        endBatchAfterFailedPreparation();
        co_return;
    }
    const QByteArray bookmark = *settings->sortedFolder();

    QList<CategorizationOperation> operations;
    std::exception_ptr failure;
    try {
        operations = co_await createPreviewOperations(bookmark, videos);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const QString description = describeCurrentException(failure);
        logLine(QStringLiteral("Failed to create preview operations: ") + description, LogSeverity::error);
        setPreparationError(localizedWithError("error.preparation_failed", description));
        endBatchAfterFailedPreparation();
        co_return;
    }

    const qsizetype count = operations.size();
    setPendingPreviewOperations(operations);
    setQueueState(VideoQueueState::completed());
    setProcessingProgress(1.0);
    postVideoQueueChanged();
    setCurrentProcessingVideo(std::nullopt);
    setCategorizationFlowState(CategorizationFlowState::preview());
    logLine(QStringLiteral("[VideoQueueManager] Preview operations ready: ") + QString::number(count)
                + QStringLiteral(" videos"),
            LogSeverity::debug);
}

void VideoQueueManager::endBatchAfterFailedPreparation()
{
    setQueueState(VideoQueueState::idle());
    setProcessingProgress(0);
    postVideoQueueChanged();
    setCurrentProcessingVideo(std::nullopt);
    processingState().reset();
    // Nothing runs any more: close the sheet the worker left on its last
    // transcription step, so the preparation error can be shown.
    setCategorizationFlowState(std::nullopt);
}

QCoro::Task<QList<CategorizationOperation>> VideoQueueManager::createPreviewOperations(QByteArray bookmark,
                                                                                       QList<VideoVoicenotes> videos)
{
    logLine(QStringLiteral("[VideoQueueManager] Creating preview operations for ") + QString::number(videos.size())
                + QStringLiteral(" videos"),
            LogSeverity::debug);
    // Copies: the work below must not reach back into the manager after a suspension.
    auto read = m_collaborators.videoFacts;
    SortedFileManagerProtocol &files = fileManager();

    const QUrl folder = co_await files.resolveBookmark(bookmark);
    ScopeRelease release(folder);

    // Every clip is measured at once; results are keyed by index, so the order
    // in which they finish does not matter.
    std::vector<QCoro::Task<Measurement>> children;
    children.reserve(size_t(videos.size()));
    for (int i = 0; i < int(videos.size()); ++i)
        children.push_back(measureVideo(i, videos[i].url, read));
    QMap<int, VideoFacts> factsByIndex;
    for (auto &child : children) {
        Measurement m = co_await child;
        factsByIndex.insert(m.index, std::move(m.facts));
    }

    // The dates read when the clips were queued; a clip handed over from
    // elsewhere is read now, on the worker pool.
    QStringList undated;
    for (const VideoVoicenotes &video : std::as_const(videos)) {
        if (!video.creationDate)
            undated.append(video.url.toLocalFile());
    }
    QHash<QString, QDateTime> readDates;
    if (!undated.isEmpty()) {
        auto readAll = [undated] {
            QHash<QString, QDateTime> dates;
            for (const QString &path : undated)
                dates.insert(path, FileOps::creationDateOrNow(path));
            return dates;
        };
        QCoro::Task<QHash<QString, QDateTime>> reading = runInBackground(std::move(readAll));
        readDates = co_await std::move(reading);
    }

    QList<CategorizationOperation> operations;
    operations.reserve(videos.size());
    for (int i = 0; i < int(videos.size()); ++i) {
        const VideoVoicenotes &video = videos[i];
        const auto found = factsByIndex.constFind(i);
        const std::optional<VideoFileMetadata> fileMetadata =
            found != factsByIndex.cend() ? std::optional<VideoFileMetadata>(found->metadata) : std::nullopt;
        const std::optional<double> duration = found != factsByIndex.cend() ? found->duration : std::nullopt;
        const QDateTime created = video.creationDate ? *video.creationDate : readDates.value(video.url.toLocalFile());
        operations.append(CategorizationOperation::preview(video.url, created, video.voicenotes, video.transcription,
                                                           duration, fileMetadata));
    }
    co_return operations;
}

QCoro::Task<QStringList> VideoQueueManager::listFolderNames(QByteArray bookmark)
{
    SortedFileManagerProtocol &files = fileManager();
    const BatchFolderTree *tree = m_batchFolderTree.get();
    QPointer<VideoQueueManager> self(this);
    // The running batch's folder, as its start resolved it; else resolved now.
    const bool batchFolder = m_batchRoot.isValid() && bookmark == m_batchBookmark;
    QUrl root = m_batchRoot;
    std::optional<ScopeRelease> release;
    if (!batchFolder) {
        auto resolving = files.resolveBookmark(bookmark);
        root = co_await std::move(resolving);
        release.emplace(root);
    }
    if (!self)
        co_return QStringList();
    logLine(QStringLiteral("Getting list of folder names from: ") + root.toLocalFile(), LogSeverity::debug);
    auto naming = tree->folderNames(root);
    const QStringList names = co_await std::move(naming);
    logLine(QStringLiteral("Found ") + QString::number(names.size()) + QStringLiteral(" unique folder names"),
            LogSeverity::info);
    co_return names;
}

void VideoQueueManager::holdBatchFolder(const QByteArray &bookmark)
{
    m_batchFolderHold = fileManager().holdResolution(bookmark);
    m_batchBookmark = bookmark;
    m_batchRoot = QUrl();
    m_batchFolderTree->invalidate();
}

void VideoQueueManager::releaseBatchFolder()
{
    m_batchFolderHold.release();
    m_batchBookmark.clear();
    m_batchRoot = QUrl();
    if (m_batchFolderTree)
        m_batchFolderTree->invalidate();
}
