/*
 * Plays one stretch of a media file at a time through a player made by a factory, and publishes
 * the playing state by signals. A playback first stops the previous one, has a worker check that
 * the file exists, creates a player, seeks, and only then attaches the callbacks that end it and
 * starts. After both waits it checks that it is still the current one, first by the request
 * counter, then by comparing its player with the held one. The callbacks only queue a stop, so a
 * player is not torn down inside its own callback.
 */
#include "media/PlayVoicenoteAudioManager.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <charconv>
#include <cmath>

// NaN and the infinities are handled first, so the range test below sees finite numbers only.
QString shortestDecimal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain notation between 1e-4 and 2^53, exponent notation outside.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // double. Neither notation comes near 64 characters within its range.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    if (ec != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buffer, int(end - buffer));
    // Plain notation writes 3 as "3", which becomes "3.0". Exponent notation is left alone:
    // 0.00001 lies below 1e-4 and stays "1e-05".
    if (plain && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

PlayVoicenoteAudioManager &PlayVoicenoteAudioManager::shared()
{
    // Owned by the application object, so its player goes before Qt does.
    static auto *instance = new PlayVoicenoteAudioManager({}, QCoreApplication::instance());
    return *instance;
}

PlayVoicenoteAudioManager::PlayVoicenoteAudioManager(VoicenotePlayerFactory factory, QObject *parent)
    : QObject(parent)
    , m_factory(factory ? std::move(factory) : VoicenotePlayerFactory(makeQtVoicenotePlayer))
{}

// Detaches the callbacks without stopNow(), so no state signal leaves a half-destroyed object.
// They are removed explicitly because a playback suspended in its seek may still share the player
// and keep it alive.
PlayVoicenoteAudioManager::~PlayVoicenoteAudioManager()
{
    if (m_player) {
        if (m_timeObserver)
            m_player->removeTimeObserver(*m_timeObserver);
        m_player->setEndHandler(nullptr);
        m_player->pause();
    }
}

bool PlayVoicenoteAudioManager::isPlayingVoicenote(const QUuid &voicenoteId) const
{
    return m_isPlaying && m_currentVoicenoteId == voicenoteId;
}

// Both fields are written before either signal goes out, so a slot on the first signal already
// reads the new pair. An unchanged value emits nothing.
void PlayVoicenoteAudioManager::setState(bool playing, std::optional<QUuid> id)
{
    const bool playingChanged = playing != m_isPlaying;
    const bool idChanged = id != m_currentVoicenoteId;
    m_isPlaying = playing;
    m_currentVoicenoteId = id;
    if (playingChanged)
        emit isPlayingChanged(m_isPlaying);
    if (idChanged)
        emit currentVoicenoteIdChanged(currentVoicenoteIdOrNull());
}

void PlayVoicenoteAudioManager::stopNow()
{
    globalLog().logMessage(QStringLiteral("Stopping voicenote playback"), LogSeverity::debug);
    // A playback still looking for its file is abandoned too.
    ++m_requests;
    // The observer and the end handler go before the player is released, since a suspended
    // playVoicenote() may hold another reference to it.
    if (m_timeObserver && m_player) {
        m_player->removeTimeObserver(*m_timeObserver);
        m_timeObserver.reset();
    }
    if (m_player) {
        m_player->setEndHandler(nullptr);
        m_player->pause();
    }
    // This also cancels a playback waiting in its seek: on waking it finds that m_player is no
    // longer its own player.
    m_player.reset();
    setState(false, std::nullopt);
}

QCoro::Task<void> PlayVoicenoteAudioManager::stopVoicenote()
{
    stopNow();
    co_return;
}

void PlayVoicenoteAudioManager::scheduleStopFor(const std::weak_ptr<VoicenotePlayer> &player)
{
    // The callers run inside the player's own callbacks, where releasing it would destroy the code
    // being executed. If a tick and the end handler both queue a stop, the second finds another
    // player or none and does nothing.
    QMetaObject::invokeMethod(
        this,
        [this, player] {
            const auto current = player.lock();
            if (current && current == m_player)
                stopNow();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> PlayVoicenoteAudioManager::playVoicenote(QUrl url, double startSeconds, double durationSeconds,
                                                           QUuid voicenoteId)
{
    globalLog().logMessage(QStringList{QStringLiteral("PlayVoicenoteAudioManager.playVoicenote() called"),
                                       QStringLiteral("url.lastPathComponent='") + url.fileName()
                                           + QStringLiteral("', startSeconds=") + shortestDecimal(startSeconds)
                                           + QStringLiteral(", durationSeconds=") + shortestDecimal(durationSeconds)
                                           + QStringLiteral(", voicenoteId=")
                                           + voicenoteId.toString(QUuid::WithoutBraces).toUpper()},
                           LogSeverity::debug);

    // stopNow() raises the counter, so the request number must be read after it.
    stopNow();
    const quint64 request = m_requests;

    const QString path = url.toLocalFile();
    // Looked for on the worker pool: a clip on a hung mount never holds the window.
    QCoro::Task<bool> looking = runInBackground([path] { return !path.isEmpty() && QFileInfo::exists(path); });
    // The manager may be destroyed during either wait. After a wait, `self` has to be tested
    // before a member is read.
    QPointer<PlayVoicenoteAudioManager> self(this);
    const bool exists = co_await std::move(looking);
    // A stop or another playback asked for meanwhile takes precedence.
    if (!self || request != m_requests)
        co_return;
    if (!exists) {
        globalLog().logMessage(QStringLiteral("Source video file does not exist: ")
                                   + (path.isEmpty() ? url.path() : path),
                               LogSeverity::error);
        co_return;
    }

    std::shared_ptr<VoicenotePlayer> player = m_factory(url);
    if (!player) {
        globalLog().logMessage(QStringLiteral("Could not create a player for: ") + path, LogSeverity::error);
        co_return;
    }
    // Held before the seek begins, so that a stop during the seek can find this player and drop
    // it.
    m_player = player;

    auto seeking = player->seek(startSeconds);
    co_await seeking;
    // A stop or another playback during the seek takes precedence: this one
    // is abandoned and never plays without being held.
    if (!self || m_player != player)
        co_return;

    // A start of 12.5 and a duration of 3 end at 15.5. The position is looked at every 0.1
    // seconds, so the stop follows the first look at or past 15.5.
    const double endTime = startSeconds + durationSeconds;
    // The callbacks are stored in the player; a shared pointer in them would keep the player alive
    // through itself.
    const std::weak_ptr<VoicenotePlayer> weakPlayer = player;
    m_timeObserver = player->addPeriodicTimeObserver(kTickInterval, [self, weakPlayer, endTime](double seconds) {
        if (self && seconds >= endTime)
            self->scheduleStopFor(weakPlayer);
    });
    player->setEndHandler([self, weakPlayer](std::optional<QString> error) {
        if (!self)
            return;
        if (error)
            globalLog().logMessage(QStringLiteral("Voicenote playback failed: ") + *error, LogSeverity::error);
        self->scheduleStopFor(weakPlayer);
    });

    setState(true, voicenoteId);
    player->play();
    globalLog().logMessage(QStringLiteral("Started playing voicenote segment"), LogSeverity::debug);
}
