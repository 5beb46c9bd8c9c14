/*
 * Draws the spinner from a phase number alone, so the painting keeps no state between calls.
 * SpinnerClock advances the phase on a timer, and BusyIndicator repaints on each step, running its
 * clock only between its show and hide events.
 */
#include "ui/controls/Spinner.h"

#include "ui/controls/Theme.h"

#include <QPen>

#include <algorithm>
#include <cmath>

void Spinner::paint(QPainter &painter, QPointF centre, qreal diameter, const QColor &ink, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal outer = diameter / 2.0;
    const qreal inner = outer * 0.45;
    // A diameter of 32 gives a pen about 2.9 wide; below 22 the minimum of 2 applies.
    QPen pen(ink, std::max<qreal>(2.0, diameter / 11.0), Qt::SolidLine, Qt::RoundCap);
    // The remainder of a negative number is negative in C++, hence the added kSteps: phase 0 and
    // spoke 11 give -11, then an age of 1.
    for (int i = 0; i < kSteps; ++i) {
        // The newest spoke is darkest; the trail fades behind it.
        const int age = ((phase - i) % kSteps + kSteps) % kSteps;
        QColor colour = ink;
        // Age 0 keeps the ink's full alpha; age 11 would fall to about 0.08 of it and is held at
        // 0.15.
        colour.setAlphaF(float(ink.alphaF() * std::max(0.15, 1.0 - age / double(kSteps))));
        pen.setColor(colour);
        painter.setPen(pen);
        // The quarter turn taken off puts spoke 0 at the top; with y pointing down, higher spokes
        // follow clockwise.
        const qreal angle = 2 * M_PI * i / kSteps - M_PI / 2;
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
    painter.restore();
}

SpinnerClock::SpinnerClock(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(Spinner::kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % Spinner::kSteps;
        emit advanced();
    });
}

void SpinnerClock::setRunning(bool running)
{
    // Calling start() on an active timer would restart its interval and delay the next step.
    if (running && !m_timer.isActive())
        m_timer.start();
    else if (!running)
        m_timer.stop();
}

BusyIndicator::BusyIndicator(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("busy"));
    connect(&m_clock, &SpinnerClock::advanced, this, qOverload<>(&QWidget::update));
}

QSize BusyIndicator::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void BusyIndicator::setInk(const QColor &ink)
{
    m_ink = ink;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor ink = m_ink.isValid() ? m_ink : Theme::color(ThemeColor::secondaryText, palette());
    Spinner::paint(painter, QRectF(rect()).center(), m_diameter, ink, m_clock.phase());
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_clock.setRunning(true);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_clock.setRunning(false);
}
