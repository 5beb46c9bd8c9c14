/*
 * Computes positions, sizes, colours and scales for the demo row from plain numbers, keeping no
 * state. The icon's place follows from the timeline's position and phase together, while the arc,
 * the pen and the badge depend on their own arguments alone.
 */
#include "help/AnimatedPathGeometry.h"

#include "help/DemoAnimationTracks.h"

#include <cmath>

namespace AnimatedPathGeometry {

QPointF iconCentre(const QRectF &video, const QRectF &application, const QRectF &pathControl, double p,
                   CommandDemoTimeline::AnimationPhase phase)
{
    using Phase = CommandDemoTimeline::AnimationPhase;
    // The phase picks the leg because p = 0.5 belongs to both: it is the end of the first, left of
    // the application, and the start of the second, right of it.
    const bool secondLeg = phase == Phase::secondTransit || phase == Phase::complete;
    double x = 0;
    if (!secondLeg) {
        const double x0 = video.right() + 8;
        const double x1 = application.left() - 16;
        // Doubling p stretches the half range over the whole leg. With the video's right edge at
        // 40 and the application's left at 136, x runs from 48 to 120, and p = 0.25 gives 84.
        x = x0 + (x1 - x0) * 2 * p;
    } else {
        const double x0 = application.right() + 5;
        const double x1 = pathControl.left() - 8;
        x = x0 + (x1 - x0) * 2 * (p - 0.5);
    }
    // Each leg is one hop: t runs from 0 to 0.5, so the sine is 0 at both ends and -1 at t = 0.25.
    // As y grows downwards, the icon is then kHopHeight (20) above the application's centre.
    const double t = p <= 0.5 ? p : p - 0.5;
    const double y = application.center().y() + kHopHeight * std::sin(-2 * M_PI * t);
    return QPointF(x, y);
}

QSizeF arcSize(bool shown)
{
    return QSizeF(kArcWidth, shown ? kArcHeight : kHiddenArcHeight);
}

} // namespace AnimatedPathGeometry

namespace PathSegment {

QPainterPath curve(const QRectF &frame)
{
    const double midY = frame.center().y();
    QPainterPath path(QPointF(frame.left(), midY));
    // kArcRise places the control point, not the line: a quadratic curve reaches half the height
    // of its control point, so 15 puts the stroke's middle 7.5 above its ends.
    path.quadTo(QPointF(frame.center().x(), midY - AnimatedPathGeometry::kArcRise), QPointF(frame.right(), midY));
    return path;
}

QPen pen(const QColor &colour)
{
    // Flat caps keep the dashes at their length; square caps would add 1 at each end and shrink
    // the gap of 3 to 1.
    QPen pen(colour, 2.0, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({2.5, 1.5});
    pen.setDashOffset(0);
    return pen;
}

} // namespace PathSegment

namespace TagIndicator {

ThemeColor badgeColor(const QString &tagName)
{
    // Only letter case is evened out; a name with a space around it falls through to gray.
    const QString name = tagName.toLower();
    if (name == QLatin1String("red"))
        return ThemeColor::red;
    if (name == QLatin1String("blue"))
        return ThemeColor::blue;
    if (name == QLatin1String("green"))
        return ThemeColor::green;
    if (name == QLatin1String("yellow"))
        return ThemeColor::yellow;
    if (name == QLatin1String("orange"))
        return ThemeColor::orange;
    if (name == QLatin1String("purple"))
        return ThemeColor::purple;
    if (name == QLatin1String("pink"))
        return ThemeColor::pink;
    return ThemeColor::gray;
}

double pulseScale(double seconds)
{
    // Four steps of 0.3 s: up, down, up, down.
    constexpr double kStep = 0.3;
    // Besides ending the pulse, this keeps step within 0 to 3.
    if (seconds <= 0 || seconds >= 4 * kStep)
        return 1.0;
    // At 0.45 s the step is 1 and its fraction (0.45 - 0.3) / 0.3 = 0.5, halfway through the first
    // fall from 1.3 to 1.
    const int step = int(seconds / kStep);
    const double progress =
        DemoAnimationTracks::eased(DemoAnimation::Curve::easeInOut, (seconds - step * kStep) / kStep);
    const bool rising = step % 2 == 0;
    return rising ? 1.0 + 0.3 * progress : 1.3 - 0.3 * progress;
}

} // namespace TagIndicator
