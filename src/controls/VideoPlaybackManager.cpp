/*
 * Keeps one current clip: playing another first runs the stop callback of the clip before it, then
 * records the new identifier and announces the change.
 */
#include "controls/VideoPlaybackManager.h"

VideoPlaybackManager::VideoPlaybackManager(QObject *parent) : QObject(parent) {}

void VideoPlaybackManager::playVideo(const QString &id)
{
    if (m_currentlyPlayingVideo && *m_currentlyPlayingVideo != id)
        stopVideo(*m_currentlyPlayingVideo);
    setCurrentlyPlayingVideo(id);
}

void VideoPlaybackManager::stopVideo(const QString &id)
{
    // A copy: the callback may change the map.
    if (const auto callback = m_stopCallbacks.value(id))
        callback();
    if (m_currentlyPlayingVideo == id)
        setCurrentlyPlayingVideo(std::nullopt);
}

void VideoPlaybackManager::setCurrentlyPlayingVideo(std::optional<QString> id)
{
    // Starting the clip that is already current changes nothing, so no signal goes out.
    if (m_currentlyPlayingVideo == id)
        return;
    m_currentlyPlayingVideo = std::move(id);
    emit currentlyPlayingVideoChanged();
}
