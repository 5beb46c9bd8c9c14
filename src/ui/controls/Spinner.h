#pragma once

// The spinning progress indicator, the one the views show while something
// loads: twelve spokes, the darkest one moving round once a second.
// `BusyIndicator` is the widget; views that paint it inside their own picture
// (a placeholder, a table cell) call `Spinner::paint` with a `SpinnerClock`'s
// phase.

#include <QColor>
#include <QObject>
#include <QPainter>
#include <QPointF>
#include <QTimer>
#include <QWidget>

namespace Spinner {

inline constexpr int kSteps = 12;
inline constexpr int kStepMs = 83;
// The platform's indicator is 32 points across.
inline constexpr qreal kDiameter = 32;

void paint(QPainter &painter, QPointF centre, qreal diameter, const QColor &ink, int phase);

} // namespace Spinner

// The spinner's step while it runs: `advanced` every Spinner::kStepMs, the
// phase going round Spinner::kSteps. Stopped, it keeps its phase.
class SpinnerClock : public QObject
{
    Q_OBJECT
public:
    explicit SpinnerClock(QObject *parent = nullptr);

    void setRunning(bool running);
    bool isRunning() const { return m_timer.isActive(); }
    int phase() const { return m_phase; }

signals:
    void advanced();

private:
    QTimer m_timer;
    int m_phase = 0;
};

// The busy indicator as a widget: the spinner, `diameter` across, turning
// while the widget is shown. Its ink is the secondary text colour unless set.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = int(Spinner::kDiameter), QWidget *parent = nullptr);

    QSize sizeHint() const override;
    void setInk(const QColor &ink);
    bool isSpinning() const { return m_clock.isRunning(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_ink;
    SpinnerClock m_clock;
};
