#pragma once

// The agent's caption while the backend categorizes: a light-hearted status
// line drawn at random from a fixed list, changed every ten seconds while the
// caption is shown, so the user sees the wait is alive.

#include <QLabel>
#include <QStringList>

#include <chrono>

class QRandomGenerator;
class QTimer;

class AgentThinkingLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{10'000};

    // The 57 messages, in order. Fixed English: never looked up.
    static const QStringList &messages();
    // A message drawn uniformly from the list.
    static QString drawMessage(QRandomGenerator &generator);

    explicit AgentThinkingLabel(QWidget *parent = nullptr, std::chrono::milliseconds interval = kDefaultInterval);

    QString currentMessage() const { return text(); }
    // The change timer runs exactly while the caption is shown.
    bool isTimerRunning() const;

signals:
    // A new draw was shown (possibly the same text again).
    void messageDrawn(const QString &message);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void drawNext();

    QTimer *m_timer;
};
