/*
 * Runs one clip player through ready, playing and finished, a state held in m_isPlaying and
 * m_hasFinished and changed through setFlags. Clicks come in through togglePlayback, the clip's
 * own end through the handler set in pictureAppeared, and a stop from the manager through the
 * callback that appear registers. A timer started with playback notices when the clip was paused
 * by something else.
 */
#include "help/VideoPlayerController.h"

#include "controls/VideoPlaybackManager.h"

#include <QPointer>

#include <atomic>

namespace {

// Incremented before use, so the first two players of a clip "intro" get the keys "intro#1" and
// "intro#2".
std::atomic<quint64> g_lastInstance{0};

} // namespace

VideoPlayerController::VideoPlayerController(QString videoName, VideoPlaybackManager *playbackManager, QObject *parent)
    : QObject(parent)
    , m_videoName(std::move(videoName))
    , m_playbackKey(m_videoName + QLatin1Char('#') + QString::number(++g_lastInstance))
    , m_playbackManager(playbackManager)
{
    m_timeObserver.setInterval(kCheckIntervalMs);
    connect(&m_timeObserver, &QTimer::timeout, this, &VideoPlayerController::checkOutsidePause);
}

VideoPlayerController::~VideoPlayerController()
{
    if (m_player)
        m_player->setEndHandler(nullptr);
    disappear();
}

VideoPlayerController::DisplayState VideoPlayerController::displayState() const
{
    if (m_isPlaying)
        return DisplayState::playing;
    return m_hasFinished ? DisplayState::finished : DisplayState::ready;
}

QString VideoPlayerController::stateSymbol() const
{
    switch (displayState()) {
    case DisplayState::ready:
        return QStringLiteral("play.circle.fill");
    case DisplayState::playing:
        return QStringLiteral("stop.circle.fill");
    case DisplayState::finished:
        return QStringLiteral("arrow.clockwise.circle.fill");
    }
    return QString();
}

void VideoPlayerController::setFlags(bool playing, bool finished)
{
    // Both flags are set before the signal goes out, so a slot sees a matching pair, and unchanged
    // flags send nothing.
    if (m_isPlaying == playing && m_hasFinished == finished)
        return;
    m_isPlaying = playing;
    m_hasFinished = finished;
    emit stateChanged();
}

void VideoPlayerController::appear()
{
    if (!m_playbackManager)
        return;
    // The manager holds this callback in its own map, where it could outlast the controller; the
    // QPointer then turns it into a no-op.
    QPointer<VideoPlayerController> self(this);
    m_playbackManager->stopCallbacks().insert(m_playbackKey, [self] {
        if (self)
            self->stopPlayback();
    });
    m_registered = true;
}

void VideoPlayerController::disappear()
{
    // The destructor calls this again after a normal departure; m_registered makes that second
    // call leave the manager alone.
    if (m_playbackManager && m_registered)
        m_playbackManager->stopCallbacks().remove(m_playbackKey);
    m_registered = false;
}

void VideoPlayerController::pictureAppeared(std::unique_ptr<ClipPlayer> player)
{
    // The old clip's end must not be taken for the new one's, so its handler goes before the
    // player is replaced.
    if (m_player)
        m_player->setEndHandler(nullptr);
    m_player = std::move(player);
    if (!m_player)
        return;
    // A loaded clip never starts by itself.
    m_player->pause();
    QPointer<VideoPlayerController> self(this);
    m_player->setEndHandler([self] {
        if (self)
            self->handlePlaybackEnd();
    });
}

void VideoPlayerController::pictureLeft()
{
    if (m_player) {
        m_player->pause();
        m_player->setEndHandler(nullptr);
    }
    removeTimeObserver();
    if (m_onCleanup)
        m_onCleanup();
}

void VideoPlayerController::togglePlayback()
{
    if (m_isPlaying)
        stopPlayback();
    else
        startPlayback();
}

void VideoPlayerController::startPlayback()
{
    // The manager's call and the host's callbacks can end in this object being deleted, so self is
    // checked after each before a member is touched.
    QPointer<VideoPlayerController> self(this);
    if (m_playbackManager)
        m_playbackManager->playVideo(m_playbackKey);
    if (!self)
        return;
    // A finished clip rests just before its end, so it has to go back to zero or only that last
    // stretch would play. Clearing m_hasStartedPlayback makes the host hear of a new run below.
    if (m_hasFinished) {
        if (m_player)
            m_player->seek(0);
        m_hasStartedPlayback = false;
        setFlags(m_isPlaying, false);
        if (m_onPlaybackStopped)
            m_onPlaybackStopped();
        if (!self)
            return;
    }
    if (m_player)
        m_player->play();
    setFlags(true, m_hasFinished);
    // After a pause from outside this is still true, so resuming does not announce a second start.
    if (!m_hasStartedPlayback) {
        m_hasStartedPlayback = true;
        if (m_onPlaybackStarted)
            m_onPlaybackStarted();
        if (!self)
            return;
    }
    removeTimeObserver();
    if (m_player)
        m_timeObserver.start();
}

void VideoPlayerController::stopPlayback()
{
    if (m_player) {
        m_player->pause();
        m_player->seek(0);
    }
    m_hasStartedPlayback = false;
    setFlags(false, false);
    removeTimeObserver();
    // After the event being handled, as the host expects.
    QTimer::singleShot(0, this, [this] {
        if (m_onPlaybackStopped)
            m_onPlaybackStopped();
    });
}

void VideoPlayerController::handlePlaybackEnd()
{
    if (!m_player)
        return;
    m_player->pause();
    // A 12 s clip rests at 11.9 s and a 0.05 s clip at 0. With no known duration the position is
    // left as it is.
    if (const auto duration = m_player->duration())
        m_player->seek(std::max(0.0, *duration - kRestBeforeEnd));
    setFlags(false, true);
    removeTimeObserver();
}

void VideoPlayerController::removeTimeObserver()
{
    m_timeObserver.stop();
}

void VideoPlayerController::checkOutsidePause()
{
    if (m_player && !m_player->isRunning() && !m_hasFinished)
        setFlags(false, m_hasFinished);
}
