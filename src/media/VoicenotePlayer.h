#pragma once

#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>
#include <optional>

// The player underneath voice-note playback: one media file, sound only.
// Everything runs on the GUI thread. The application uses Qt Multimedia
// (makeQtVoicenotePlayer); tests put a scripted player in its place.
class VoicenotePlayer
{
public:
    using TimeObserverToken = int;

    virtual ~VoicenotePlayer() = default;

    // Moves to `seconds` exactly; completes once the seek is over, whether it
    // succeeded or not.
    virtual QCoro::Task<void> seek(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;

    // Calls `tick` with the current time every `intervalSeconds` while the
    // player exists.
    virtual TimeObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> tick) = 0;
    virtual void removeTimeObserver(TimeObserverToken token) = 0;

    // Called when playback reaches the end of the media (no error) or fails
    // (with the player's message).
    virtual void setEndHandler(std::function<void(std::optional<QString> error)> handler) = 0;
};

using VoicenotePlayerFactory = std::function<std::shared_ptr<VoicenotePlayer>(const QUrl &url)>;

// A player over QMediaPlayer. Sound goes to the default output when the
// system has one; without any output device it plays silently.
std::shared_ptr<VoicenotePlayer> makeQtVoicenotePlayer(const QUrl &url);
