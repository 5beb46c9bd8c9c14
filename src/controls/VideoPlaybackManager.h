#pragma once

// Lets one tutorial clip play at a time. The tutorial makes one manager and
// hands it to each of its clip views; a clip view registers a callback that
// stops its player, calls playVideo when the user starts it and removes its
// callback when it goes away. GUI thread only.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class VideoPlaybackManager : public QObject
{
    Q_OBJECT
public:
    explicit VideoPlaybackManager(QObject *parent = nullptr);

    // The identifier (the clip's name) of the clip that plays, if any.
    std::optional<QString> currentlyPlayingVideo() const { return m_currentlyPlayingVideo; }

    // Per clip identifier, what stops that clip's player. Written by the clip
    // views themselves; stopVideo never removes an entry.
    QHash<QString, std::function<void()>> &stopCallbacks() { return m_stopCallbacks; }

    // Stops the clip that plays when it is another one, then makes `id` the
    // one that plays.
    void playVideo(const QString &id);
    // Runs the stop callback of `id` (when there is one) and, when `id` plays,
    // forgets it.
    void stopVideo(const QString &id);

signals:
    void currentlyPlayingVideoChanged();

private:
    void setCurrentlyPlayingVideo(std::optional<QString> id);

    std::optional<QString> m_currentlyPlayingVideo;
    QHash<QString, std::function<void()>> m_stopCallbacks;
};
