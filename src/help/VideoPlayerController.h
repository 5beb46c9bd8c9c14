#pragma once

// The rules of one tutorial clip player: ready, playing or finished; a click
// that starts or stops; one clip at a time through the tutorial's
// VideoPlaybackManager; the host told when a run starts and when playback is
// stopped. The widget (ui/help/VideoPlayerView) shows the picture and the
// state icon and forwards its events here; the media player sits behind the
// small ClipPlayer interface.
//
// Each player registers with the manager under a key of its own (the clip's
// name and an instance number), so two players of one clip stop each other
// like any two clips, and one leaving the screen never unregisters the other.

#include "help/ClipPlayer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class VideoPlaybackManager;

class VideoPlayerController : public QObject
{
    Q_OBJECT
public:
    enum class DisplayState { ready, playing, finished };

    // How often a playing clip is checked for a pause from outside.
    static constexpr int kCheckIntervalMs = 500;
    // Where a finished clip rests: this far before its end.
    static constexpr double kRestBeforeEnd = 0.1;

    VideoPlayerController(QString videoName, VideoPlaybackManager *playbackManager, QObject *parent = nullptr);
    ~VideoPlayerController() override;

    QString videoName() const { return m_videoName; }
    // The key of this player in the manager's stop callbacks.
    QString playbackKey() const { return m_playbackKey; }

    // Sent once per run, when playback starts from the beginning.
    void setOnPlaybackStarted(std::function<void()> callback) { m_onPlaybackStarted = std::move(callback); }
    // Sent when playback is stopped, and when a finished clip starts again.
    void setOnPlaybackStopped(std::function<void()> callback) { m_onPlaybackStopped = std::move(callback); }
    // Deletes what the loaded clip left behind (the view model's cleanup).
    void setOnCleanup(std::function<void()> callback) { m_onCleanup = std::move(callback); }

    bool isPlaying() const { return m_isPlaying; }
    bool hasFinished() const { return m_hasFinished; }
    bool hasStartedPlayback() const { return m_hasStartedPlayback; }
    DisplayState displayState() const;
    // The symbol of the state icon.
    QString stateSymbol() const;
    bool isObservingTime() const { return m_timeObserver.isActive(); }

    ClipPlayer *player() const { return m_player.get(); }

    // The player came on screen, or left it: the stop callback is registered
    // under this player's key, or removed.
    void appear();
    void disappear();
    // A loaded clip's picture came on screen (the player is paused and its end
    // observed), or it left (paused, observers gone, temporary file deleted).
    void pictureAppeared(std::unique_ptr<ClipPlayer> player);
    void pictureLeft();

    void togglePlayback();
    void startPlayback();
    void stopPlayback();
    void handlePlaybackEnd();

signals:
    void stateChanged();

private:
    void setFlags(bool playing, bool finished);
    void removeTimeObserver();
    void checkOutsidePause();

    QString m_videoName;
    QString m_playbackKey;
    VideoPlaybackManager *m_playbackManager;
    std::function<void()> m_onPlaybackStarted;
    std::function<void()> m_onPlaybackStopped;
    std::function<void()> m_onCleanup;

    std::unique_ptr<ClipPlayer> m_player;
    bool m_isPlaying = false;
    bool m_hasFinished = false;
    bool m_hasStartedPlayback = false;
    bool m_registered = false;
    QTimer m_timeObserver;
};
