/*
 * Implements the voice note player on top of QMediaPlayer, driven by the event loop. The source
 * loads asynchronously from construction on, and a seek waits for the loading to finish before it
 * moves the position. Position observers are timers that poll the player. The end of the media and
 * failures meet in one function, which hands them to the end handler or keeps a failure until a
 * handler is set.
 */
#include "media/VoicenotePlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMap>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cmath>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How long a seek waits for the media to load before it moves anyway.
constexpr auto kLoadWait = 3000ms;

class QtVoicenotePlayer final : public QObject, public VoicenotePlayer
{
public:
    explicit QtVoicenotePlayer(const QUrl &url)
    {
        // Without a sound device an attached output makes some backends fail.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            m_output = new QAudioOutput(this);
            m_player.setAudioOutput(m_output);
        }
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                reportEnd(std::nullopt);
            else if (status == QMediaPlayer::InvalidMedia)
                reportEnd(m_player.errorString().isEmpty() ? QStringLiteral("Invalid media") : m_player.errorString());
        });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, this,
                         [this](QMediaPlayer::Error, const QString &message) { reportEnd(message); });
        // Set after both connections, so that a status change or an error raised while the source
        // is being set is reported too.
        m_player.setSource(url);
    }

    ~QtVoicenotePlayer() override
    {
        // Cleared first, so that a status change caused by stop() cannot call back into the owner.
        m_endHandler = nullptr;
        m_player.stop();
    }

    QCoro::Task<void> seek(double seconds) override
    {
        QPointer<QtVoicenotePlayer> self(this);
        // NoMedia counts as still loading. The status is tested again after each change, so the
        // time limit applies to one wait for a change, not to the whole loop.
        while (self
               && (m_player.mediaStatus() == QMediaPlayer::LoadingMedia
                   || m_player.mediaStatus() == QMediaPlayer::NoMedia)) {
            auto changed = qCoro(&m_player, &QMediaPlayer::mediaStatusChanged, kLoadWait);
            const auto status = co_await changed;
            if (!status)
                break; // waited long enough
        }
        if (!self)
            co_return;
        // The position is in whole milliseconds: 12.3456 seconds becomes 12346.
        m_player.setPosition(qint64(std::llround(seconds * 1000.0)));
    }

    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }

    TimeObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> tick) override
    {
        const TimeObserverToken token = ++m_lastToken;
        auto *timer = new QTimer(this);
        // An interval of 0.1 seconds gives a 100 ms timer. It runs from now until it is removed,
        // whether or not the media is playing.
        timer->setInterval(int(std::lround(intervalSeconds * 1000.0)));
        QObject::connect(timer, &QTimer::timeout, this,
                         [this, tick = std::move(tick)] { tick(double(m_player.position()) / 1000.0); });
        timer->start();
        m_observers.insert(token, timer);
        return token;
    }

    void removeTimeObserver(TimeObserverToken token) override
    {
        // An unknown or already removed token yields null and is ignored. The timer is deleted
        // later because the removal may come from its own tick.
        if (QTimer *timer = m_observers.take(token)) {
            timer->stop();
            timer->deleteLater();
        }
    }

    void setEndHandler(std::function<void(std::optional<QString>)> handler) override
    {
        m_endHandler = std::move(handler);
        // A failure while nobody listened (during the seek) is reported now,
        // from the event loop like any other.
        if (m_endHandler && m_pendingError) {
            // Both are tested again when the timer fires, since the handler may have been cleared
            // by then. The exchange empties the stored error, so it is reported once.
            QTimer::singleShot(0, this, [this] {
                if (m_endHandler && m_pendingError)
                    m_endHandler(std::exchange(m_pendingError, std::nullopt));
            });
        }
    }

private:
    // Without a handler a normal end is dropped and an error is kept, replacing an earlier one.
    void reportEnd(std::optional<QString> error)
    {
        if (m_endHandler)
            m_endHandler(std::move(error));
        else if (error)
            m_pendingError = std::move(error);
    }

    QMediaPlayer m_player;
    // Null without a sound device. As a child object it is deleted by the QObject base, after
    // m_player is gone.
    QAudioOutput *m_output = nullptr;
    QMap<TimeObserverToken, QTimer *> m_observers;
    TimeObserverToken m_lastToken = 0;
    std::function<void(std::optional<QString>)> m_endHandler;
    std::optional<QString> m_pendingError;
};

} // namespace

std::shared_ptr<VoicenotePlayer> makeQtVoicenotePlayer(const QUrl &url)
{
    return std::make_shared<QtVoicenotePlayer>(url);
}
