#pragma once

// The spinning progress indicator the views draw themselves: twelve spokes,
// the darkest one moving round once a second (advance `phase` every
// kSpinnerStepMs while it shows).

#include <QColor>
#include <QPainter>
#include <QPointF>

namespace Spinner {

inline constexpr int kSteps = 12;
inline constexpr int kStepMs = 83;
// The platform's indicator is 32 points across.
inline constexpr qreal kDiameter = 32;

void paint(QPainter &painter, QPointF centre, qreal diameter, const QColor &ink, int phase);

} // namespace Spinner
