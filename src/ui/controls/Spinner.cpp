#include "ui/controls/Spinner.h"

#include <QPen>

#include <algorithm>
#include <cmath>

void Spinner::paint(QPainter &painter, QPointF centre, qreal diameter, const QColor &ink, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal outer = diameter / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(ink, std::max<qreal>(2.0, diameter / 11.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSteps; ++i) {
        // The newest spoke is darkest; the trail fades behind it.
        const int age = ((phase - i) % kSteps + kSteps) % kSteps;
        QColor colour = ink;
        colour.setAlphaF(float(ink.alphaF() * std::max(0.15, 1.0 - age / double(kSteps))));
        pen.setColor(colour);
        painter.setPen(pen);
        const qreal angle = 2 * M_PI * i / kSteps - M_PI / 2;
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
    painter.restore();
}
