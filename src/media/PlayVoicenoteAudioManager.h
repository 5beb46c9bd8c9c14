#pragma once

#include "media/VoicenotePlayer.h"

#include <QObject>
#include <QUrl>
#include <QUuid>
#include <qcoro/qcorofwd.h>

#include <memory>
#include <optional>

// Plays one voice note at a time: the stretch of a video's sound from the
// note's start for its duration. Publishes whether a note plays and which one,
// and stops by itself at the end of the stretch, at the end of the media and on
// a player error. GUI thread only.
class PlayVoicenoteAudioManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QUuid currentVoicenoteId READ currentVoicenoteIdOrNull NOTIFY currentVoicenoteIdChanged)

public:
    // Seconds between two looks at the playing position.
    static constexpr double kTickInterval = 0.1;

    static PlayVoicenoteAudioManager &shared();

    // `factory` makes the player of each playback (Qt Multimedia by default).
    explicit PlayVoicenoteAudioManager(VoicenotePlayerFactory factory = {}, QObject *parent = nullptr);
    ~PlayVoicenoteAudioManager() override;

    bool isPlaying() const { return m_isPlaying; }
    std::optional<QUuid> currentVoicenoteId() const { return m_currentVoicenoteId; }
    QUuid currentVoicenoteIdOrNull() const { return m_currentVoicenoteId.value_or(QUuid()); }

    // Stops whatever plays, then plays [startSeconds, startSeconds + durationSeconds)
    // of the file at `url`. A missing file is logged and leaves the manager idle.
    QCoro::Task<void> playVoicenote(QUrl url, double startSeconds, double durationSeconds, QUuid voicenoteId);
    // Stops playback and clears the state.
    QCoro::Task<void> stopVoicenote();
    bool isPlayingVoicenote(const QUuid &voicenoteId) const;

signals:
    void isPlayingChanged(bool isPlaying);
    void currentVoicenoteIdChanged(const QUuid &voicenoteId);

private:
    void stopNow();
    // Stops on the next turn of the event loop, unless another playback has
    // taken the place of `player` by then.
    void scheduleStopFor(const std::weak_ptr<VoicenotePlayer> &player);
    void setState(bool playing, std::optional<QUuid> id);

    VoicenotePlayerFactory m_factory;
    bool m_isPlaying = false;
    std::optional<QUuid> m_currentVoicenoteId;
    std::shared_ptr<VoicenotePlayer> m_player;
    std::optional<VoicenotePlayer::TimeObserverToken> m_timeObserver;
    // Counts stops: a playback whose file look ends after a stop or after
    // another playback began does not start.
    quint64 m_requests = 0;
};

// The shortest decimal text that reads back as the same value, always with a
// fraction or an exponent ("12.5", "3.0", "1e-05").
QString shortestDecimal(double value);
