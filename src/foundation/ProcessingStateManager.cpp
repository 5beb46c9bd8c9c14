/*
 * Keeps the state of one batch run and announces it in two ways: a Qt signal after each field
 * assignment, and one notification on the centre once all fields of a start, completion or reset
 * are written. A run goes from startProcessing through repeated updateProgress calls to
 * completeProcessing, and reset returns the progress fields to idle. Nothing here checks that
 * order, so the caller keeps it.
 */
#include "foundation/ProcessingStateManager.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"

namespace {

// Assigns and tells observers; every assignment is one published change.
template<typename T, typename Owner>
void publish(Owner *owner, T &field, T value, void (Owner::*changed)())
{
    // T is deduced from both the field and the value, so the two types must match exactly: callers
    // write qint64(0), as a plain 0 would deduce int and not compile. The signal follows the
    // assignment, so a slot reads the new value.
    field = std::move(value);
    emit(owner->*changed)();
}

} // namespace

ProcessingStateManager &ProcessingStateManager::shared()
{
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static ProcessingStateManager *instance = new ProcessingStateManager();
    return *instance;
}

ProcessingStateManager::ProcessingStateManager(NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_center(center ? center : &NotificationCenter::defaultCenter())
{}

void ProcessingStateManager::postChanged()
{
    m_center->post(QString::fromLatin1(NotificationName::processingStateChanged));
}

void ProcessingStateManager::setCompletedVideoCount(qint64 count)
{
    publish(this, m_completedVideoCount, count, &ProcessingStateManager::completedVideoCountChanged);
}

void ProcessingStateManager::startProcessing(qint64 totalVideos)
{
    // A directly connected slot runs between these assignments: on isProcessingChanged the total
    // and index are still the old ones. Error count, attempted total and completion state keep
    // their values until completeProcessing.
    publish(this, m_isProcessing, true, &ProcessingStateManager::isProcessingChanged);
    publish(this, m_totalVideos, totalVideos, &ProcessingStateManager::totalVideosChanged);
    publish(this, m_currentVideoIndex, qint64(0), &ProcessingStateManager::currentVideoIndexChanged);
    publish(this, m_currentVideoName, QString(), &ProcessingStateManager::currentVideoNameChanged);
    publish(this, m_currentStage, TranscriptionStage::extractingAudio, &ProcessingStateManager::currentStageChanged);
    publish(this, m_completedVideoCount, qint64(0), &ProcessingStateManager::completedVideoCountChanged);
    publish(this, m_showCompletionMessage, false, &ProcessingStateManager::showCompletionMessageChanged);
    m_processedVideosInSession = 0;
    postChanged();
}

void ProcessingStateManager::updateProgress(qint64 videoIndex, const QString &videoName, TranscriptionStage stage)
{
    publish(this, m_currentVideoIndex, videoIndex, &ProcessingStateManager::currentVideoIndexChanged);
    publish(this, m_currentVideoName, videoName, &ProcessingStateManager::currentVideoNameChanged);
    publish(this, m_currentStage, stage, &ProcessingStateManager::currentStageChanged);
}

void ProcessingStateManager::completeProcessing(qint64 completed, qint64 attempted, qint64 errors)
{
    // Results are written before the two flags, so a slot on isProcessingChanged or
    // showCompletionMessageChanged already reads the final counts.
    publish(this, m_completedVideoCount, completed, &ProcessingStateManager::completedVideoCountChanged);
    publish(this, m_totalVideosAttempted, attempted, &ProcessingStateManager::totalVideosAttemptedChanged);
    publish(this, m_errorCount, errors, &ProcessingStateManager::errorCountChanged);
    publish(this, m_completionState, errors > 0 ? CompletionState::partialSuccess : CompletionState::success,
            &ProcessingStateManager::completionStateChanged);
    publish(this, m_isProcessing, false, &ProcessingStateManager::isProcessingChanged);
    publish(this, m_showCompletionMessage, true, &ProcessingStateManager::showCompletionMessageChanged);
    postChanged();
}

void ProcessingStateManager::reset()
{
    // Only progress is cleared; the completion results and the message flag stay as they are.
    publish(this, m_isProcessing, false, &ProcessingStateManager::isProcessingChanged);
    publish(this, m_currentVideoIndex, qint64(0), &ProcessingStateManager::currentVideoIndexChanged);
    publish(this, m_totalVideos, qint64(0), &ProcessingStateManager::totalVideosChanged);
    publish(this, m_currentVideoName, QString(), &ProcessingStateManager::currentVideoNameChanged);
    publish(this, m_currentStage, TranscriptionStage::extractingAudio, &ProcessingStateManager::currentStageChanged);
    postChanged();
}
