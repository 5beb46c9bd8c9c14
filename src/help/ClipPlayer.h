#pragma once

// The few things the tutorial's clip player asks of a media player, so its
// rules can be driven by a fake in tests. QMediaClipPlayer is the real one.

#include <QMediaPlayer>
#include <QPointer>

#include <functional>
#include <optional>

class ClipPlayer
{
public:
    virtual ~ClipPlayer() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    // To `seconds` exactly.
    virtual void seek(double seconds) = 0;
    // The player moves (its rate is not zero).
    virtual bool isRunning() const = 0;
    // The length of the clip when it is known and finite.
    virtual std::optional<double> duration() const = 0;
    // Called once each time the clip plays to its end; null: nobody listens.
    virtual void setEndHandler(std::function<void()> handler) = 0;
};

// A ClipPlayer over a QMediaPlayer it does not own; does nothing once that
// player is gone.
class QMediaClipPlayer final : public ClipPlayer
{
public:
    explicit QMediaClipPlayer(QMediaPlayer *player);
    ~QMediaClipPlayer() override;

    void play() override;
    void pause() override;
    void seek(double seconds) override;
    bool isRunning() const override;
    std::optional<double> duration() const override;
    void setEndHandler(std::function<void()> handler) override;

    QMediaPlayer *player() const { return m_player; }

private:
    QPointer<QMediaPlayer> m_player;
    std::function<void()> m_endHandler;
    QMetaObject::Connection m_connection;
};
