/*
 * Draws a checkable button as a sliding switch. The checked state lives in QAbstractButton, while
 * m_position says where the knob is drawn and may lag behind it during a slide. State changes from
 * code and from the user arrive through different overrides, and both end in moveKnob(), which
 * either places the knob at once or starts the animation that feeds m_position. paintEvent()
 * derives the knob's place and the track's colour from that one number.
 */
#include "ui/controls/ToggleSwitch.h"

#include "ui/controls/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// The track, in device-independent pixels.
constexpr int kTrackWidth = 32;
constexpr int kTrackHeight = 18;
constexpr qreal kKnobInset = 2;
// Room for the focus ring around the track.
constexpr int kMargin = 2;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent), m_slide(new QVariantAnimation(this))
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });
}

bool ToggleSwitch::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

QSize ToggleSwitch::sizeHint() const
{
    // 32 + 2 * 2 by 18 + 2 * 2, so 36 by 22 pixels with the margin for the focus ring.
    return QSize(kTrackWidth + 2 * kMargin, kTrackHeight + 2 * kMargin);
}

bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::checkStateSet()
{
    // A state set from code, signals blocked or not: the knob is put in place.
    QAbstractButton::checkStateSet();
    moveKnob(false);
}

void ToggleSwitch::nextCheckState()
{
    // The user's click or Space: the knob slides.
    QAbstractButton::nextCheckState();
    // Qt does not call checkStateSet() for a change made inside nextCheckState(), so the knob
    // still stands at its old place and has a distance to slide. A hidden switch is set directly.
    moveKnob(isVisible() && !m_reduceMotion);
}

void ToggleSwitch::moveKnob(bool animated)
{
    const qreal target = isChecked() ? 1.0 : 0.0;
    // Stopped first, so that a slide still running cannot overwrite the position set below. A
    // click in mid-slide starts the new slide from where the knob is, say 0.4, without a jump.
    m_slide->stop();
    // qFuzzyCompare() is relative and does not work against 0, hence the 1 added to both sides.
    if (!animated || qFuzzyCompare(m_position + 1, target + 1)) {
        m_position = target;
        update();
        return;
    }
    m_slide->setStartValue(m_position);
    m_slide->setEndValue(target);
    m_slide->start();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRectF track((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const qreal radius = track.height() / 2.0;

    // The track's colour follows the knob from grey to the accent.
    QColor off = Theme::color(ThemeColor::gray, pal);
    off.setAlphaF(0.45f);
    const QColor on = Theme::color(ThemeColor::accent, pal);
    const auto mix = [this](qreal a, qreal b) { return a + (b - a) * m_position; };
    QColor fill = QColor::fromRgbF(float(mix(off.redF(), on.redF())), float(mix(off.greenF(), on.greenF())),
                                   float(mix(off.blueF(), on.blueF())), float(mix(off.alphaF(), on.alphaF())));
    // Halves whatever alpha the mix gave: 0.45 becomes 0.225 when off, 1 becomes 0.5 when on.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5f);
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    painter.fillPath(shape, fill);

    // The knob is 18 - 4 = 14 wide and its travel 32 - 4 - 14 = 14, so its left edge moves from 2
    // to 16 within the track and keeps the same inset at both ends.
    const qreal knob = track.height() - 2 * kKnobInset;
    const qreal travel = track.width() - 2 * kKnobInset - knob;
    const QRectF knobRect(track.left() + kKnobInset + travel * m_position, track.top() + kKnobInset, knob, knob);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(knobRect);

    if (hasFocus()) {
        QColor ring = Theme::color(ThemeColor::accent, pal);
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred 1 pixel outside the track, so the ring covers 0 to 2
        // pixels beyond it, which is exactly kMargin.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}
