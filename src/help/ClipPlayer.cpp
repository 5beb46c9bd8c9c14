/*
 * Adapts a QMediaPlayer to the ClipPlayer interface, turning seconds into its milliseconds and its
 * end-of-media status into a single callback. The player is held through a QPointer and checked at
 * each use, so calls after its deletion do nothing or report not running and no duration.
 */
#include "help/ClipPlayer.h"

#include <QMediaPlayer>

#include <cmath>

QMediaClipPlayer::QMediaClipPlayer(QMediaPlayer *player) : m_player(player)
{
    if (!m_player)
        return;
    // The player is the context object, so the connection goes with it. The lambda also captures
    // this, which that does not cover; the destructor therefore disconnects.
    m_connection = QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player,
                                    [this](QMediaPlayer::MediaStatus status) {
                                        // The handler is read when the clip ends, so setEndHandler
                                        // can replace or clear it without reconnecting.
                                        if (status == QMediaPlayer::EndOfMedia && m_endHandler)
                                            m_endHandler();
                                    });
}

QMediaClipPlayer::~QMediaClipPlayer()
{
    QObject::disconnect(m_connection);
}

void QMediaClipPlayer::play()
{
    if (m_player)
        m_player->play();
}

void QMediaClipPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void QMediaClipPlayer::seek(double seconds)
{
    // Negative times become 0 and the rest is rounded to the nearest millisecond: 1.2346 s gives
    // 1235.
    if (m_player)
        m_player->setPosition(qint64(std::llround(std::max(0.0, seconds) * 1000.0)));
}

bool QMediaClipPlayer::isRunning() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

std::optional<double> QMediaClipPlayer::duration() const
{
    // A length of 0 or less is taken as not known yet; 2500 ms is returned as 2.5.
    if (!m_player || m_player->duration() <= 0)
        return std::nullopt;
    return double(m_player->duration()) / 1000.0;
}

void QMediaClipPlayer::setEndHandler(std::function<void()> handler)
{
    m_endHandler = std::move(handler);
}
