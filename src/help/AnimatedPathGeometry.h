#pragma once

// Where the demo's animated row puts things, without widgets: the hop of the
// file icon between the row's landmarks, the dashed arc and the badge's colour.

#include "controls/ThemeColor.h"
#include "help/CommandDemoTimeline.h"

#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace AnimatedPathGeometry {

// The arcs' frame; a hidden arc keeps the width at this height.
inline constexpr double kArcWidth = 120;
inline constexpr double kArcHeight = 40;
inline constexpr double kHiddenArcHeight = 2;
// How high the arc's middle rises above its ends.
inline constexpr double kArcRise = 15;
inline constexpr double kHopHeight = 20;

// The centre of the file icon, with V, A and P the frames of the video
// symbol, the application icon and the path control, at progress `p` (0 to
// 0.5 on the first leg, 0.5 to 1 on the second); the second and complete
// phases put it on the second leg. Nothing is clamped.
QPointF iconCentre(const QRectF &video, const QRectF &application, const QRectF &pathControl, double p,
                   CommandDemoTimeline::AnimationPhase phase);

// The size of an arc's frame, shown or hidden.
QSizeF arcSize(bool shown);

} // namespace AnimatedPathGeometry

// The dashed arc between two landmarks: a quadratic curve from the middle of
// the left edge of its frame to the middle of the right edge, rising 15 points
// at its centre, stroked 2 wide with dashes of 5 on and 3 off.
namespace PathSegment {

QPainterPath curve(const QRectF &frame);
// The pen's dash pattern is in units of its width: 2.5 and 1.5 at width 2.
QPen pen(const QColor &colour);

} // namespace PathSegment

// The small badge of a path's first tag that the file icon carries.
namespace TagIndicator {

inline constexpr double kDiameter = 12;
inline constexpr double kStrokeWidth = 1.5;

// Red, blue, green, yellow, orange, purple or pink by name in any letter
// case; gray for every other name.
ThemeColor badgeColor(const QString &tagName);

// Its scale `seconds` after it came on screen: it pulses twice, to 1.3 and
// back in 0.3 s steps (ease-in-out), then stays at 1.
double pulseScale(double seconds);

} // namespace TagIndicator
