#pragma once

// A small on/off switch: a rounded track in the accent colour while on, grey
// while off, with a round knob that slides to the side of its state. A
// checkable button, so Space toggles it from the keyboard like any check box;
// its accessible name comes from the row it sits in (setAccessibleName).

#include <QAbstractButton>

class QVariantAnimation;

class ToggleSwitch : public QAbstractButton
{
public:
    // The knob's slide.
    static constexpr int kSlideMs = 150;

    explicit ToggleSwitch(QWidget *parent = nullptr);

    // The knob jumps instead of sliding (the desktop asks for less motion).
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    bool reduceMotion() const { return m_reduceMotion; }

    // Where the knob is drawn: 0 at the off side, 1 at the on side.
    qreal knobPosition() const { return m_position; }
    bool isSliding() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void moveKnob(bool animated);

    qreal m_position = 0;
    bool m_reduceMotion = false;
    QVariantAnimation *m_slide;
};
