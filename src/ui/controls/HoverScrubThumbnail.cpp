/*
 * Shows the image a HoverScrubModel currently offers, or a grey square with a spinner while there
 * is none. Show, hide, enter and leave events are passed on to the model, and its
 * displayedImageChanged signal brings a repaint. m_appeared records whether the model was last
 * told to appear; it decides both when the spinner may run and whether destruction still owes the
 * model a disappear.
 */
#include "ui/controls/HoverScrubThumbnail.h"

#include "ui/controls/Spinner.h"
#include "ui/controls/Theme.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

// The spinner is drawn at 0.8 of its size.
constexpr qreal kSpinnerDiameter = Spinner::kDiameter * 0.8;

} // namespace

HoverScrubThumbnail::HoverScrubThumbnail(const QUrl &url, QWidget *parent)
    : HoverScrubThumbnail(url, HoverScrubServices{}, parent)
{}

HoverScrubThumbnail::HoverScrubThumbnail(const QUrl &url, HoverScrubServices services, QWidget *parent)
    : QWidget(parent)
    , m_model(new HoverScrubModel(url, std::move(services), this))
{
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QFileInfo(url.path()).fileName());
    connect(&m_spinner, &SpinnerClock::advanced, this, qOverload<>(&QWidget::update));
    // The spinner is settled along with the repaint: it stops when an image arrives and starts
    // again if the image goes while the widget is shown.
    connect(m_model, &HoverScrubModel::displayedImageChanged, this, [this]() {
        updateSpinner();
        update();
    });
}

HoverScrubThumbnail::~HoverScrubThumbnail()
{
    // Destruction counts as a disappearance.
    if (m_appeared)
        m_model->disappear();
}

QSize HoverScrubThumbnail::sizeHint() const
{
    return HoverScrubModel::maxDisplaySize;
}

QSize HoverScrubThumbnail::minimumSizeHint() const
{
    return QSize(32, 32);
}

// Fits the image into the widget, capped at maxDisplaySize, and centres it in the whole widget. If
// the bounds are 160 by 160 in a widget 200 by 160, an image of 1600 by 900 becomes 160 by 90 at
// (20, 35). Smaller images are scaled up, and an empty size gives an empty rectangle.
QRectF HoverScrubThumbnail::imageRect(QSize imageSize, QSize widgetSize)
{
    const QSizeF bounds(std::min(widgetSize.width(), HoverScrubModel::maxDisplaySize.width()),
                        std::min(widgetSize.height(), HoverScrubModel::maxDisplaySize.height()));
    if (imageSize.isEmpty() || bounds.isEmpty())
        return QRectF();
    const QSizeF fitted = QSizeF(imageSize).scaled(bounds, Qt::KeepAspectRatio);
    return QRectF(QPointF((widgetSize.width() - fitted.width()) / 2.0, (widgetSize.height() - fitted.height()) / 2.0),
                  fitted);
}

void HoverScrubThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto image = m_model->displayedImage()) {
        painter.drawImage(imageRect(image->size(), size()), *image);
        return;
    }
    const QSizeF square = HoverScrubModel::maxDisplaySize;
    // Always the full display size: in a smaller widget the offset turns negative and the edges
    // are cut off, but the spinner stays in the middle.
    const QRectF placeholder(QPointF((width() - square.width()) / 2.0, (height() - square.height()) / 2.0), square);
    QColor gray = Theme::color(ThemeColor::gray, palette());
    gray.setAlphaF(0.1);
    painter.fillRect(placeholder, gray);
    Spinner::paint(painter, placeholder.center(), kSpinnerDiameter, Theme::color(ThemeColor::secondaryText, palette()),
                   m_spinner.phase());
}

void HoverScrubThumbnail::updateSpinner()
{
    // Running only while shown and without an image spares the repaints that each clock tick
    // causes.
    m_spinner.setRunning(m_appeared && !m_model->displayedImage());
}

void HoverScrubThumbnail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (event->spontaneous())
        return;
    // Set before the model is told, so that an image change signalled during appear already finds
    // the right state in updateSpinner.
    m_appeared = true;
    m_model->appear();
    updateSpinner();
}

void HoverScrubThumbnail::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Cleared first for the same reason: a change signalled during disappear must not restart the
    // spinner.
    m_appeared = false;
    m_model->disappear();
    updateSpinner();
}

void HoverScrubThumbnail::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_model->setHovering(true);
}

void HoverScrubThumbnail::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_model->setHovering(false);
}
