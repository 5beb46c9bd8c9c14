/*
 * Lays a child widget over the target and fills only the area between its rectangle and a rounded
 * one. The layer watches its parent through an event filter, which keeps its size and stacking
 * order current as the target changes.
 */
#include "ui/controls/RoundedCorners.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

class CornerLayer final : public QWidget
{
public:
    CornerLayer(QWidget *target, double radius) : QWidget(target), m_radius(radius)
    {
        setObjectName(QStringLiteral("roundedCorners"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // The filter sees only later resizes, so the present size is taken here.
        setGeometry(target->rect());
        target->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent()) {
            switch (event->type()) {
            case QEvent::Resize:
                setGeometry(parentWidget()->rect());
                break;
            case QEvent::ChildAdded:
                // A part added later would lie over the corners.
                if (static_cast<QChildEvent *>(event)->child() != this)
                    raise();
                break;
            default:
                break;
            }
        }
        // Events are only observed; returning true would keep them from the target.
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        const QWidget *target = parentWidget();
        // A target without a parent has nothing behind it to match, so its own window colour is
        // used.
        const QWidget *behind = target->parentWidget() ? target->parentWidget() : target;
        QPainterPath outside;
        outside.addRect(rect());
        QPainterPath inside;
        inside.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outside.subtracted(inside), behind->palette().color(QPalette::Window));
    }

private:
    double m_radius;
};

} // namespace

QWidget *roundCorners(QWidget *widget, double radius)
{
    return new CornerLayer(widget, radius);
}
