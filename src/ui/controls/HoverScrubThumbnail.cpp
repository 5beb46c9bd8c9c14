#include "ui/controls/HoverScrubThumbnail.h"

#include "ui/controls/Theme.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The spinner: twelve spokes, the brightest one moving round.
constexpr int kSpokes = 12;
constexpr int kSpinnerInterval = 83; // ms per step: one turn a second
// The platform's spinner is 32 points; it is drawn at 0.8 of that.
constexpr qreal kSpinnerDiameter = 32 * 0.8;

} // namespace

HoverScrubThumbnail::HoverScrubThumbnail(const QUrl &url, QWidget *parent)
    : HoverScrubThumbnail(url, HoverScrubServices{}, parent)
{
}

HoverScrubThumbnail::HoverScrubThumbnail(const QUrl &url, HoverScrubServices services, QWidget *parent)
    : QWidget(parent), m_model(new HoverScrubModel(url, std::move(services), this))
{
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QFileInfo(url.path()).fileName());
    m_spinnerTimer.setInterval(kSpinnerInterval);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this]() {
        m_spinnerPhase = (m_spinnerPhase + 1) % kSpokes;
        update();
    });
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
    const QRectF placeholder(QPointF((width() - square.width()) / 2.0, (height() - square.height()) / 2.0), square);
    QColor gray = Theme::color(ThemeColor::gray, palette());
    gray.setAlphaF(0.1);
    painter.fillRect(placeholder, gray);
    paintSpinner(painter, placeholder.center());
}

void HoverScrubThumbnail::paintSpinner(QPainter &painter, QPointF centre)
{
    const QColor ink = Theme::color(ThemeColor::secondaryText, palette());
    const qreal outer = kSpinnerDiameter / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(ink, std::max<qreal>(2.0, kSpinnerDiameter / 11.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The newest spoke is darkest; the trail fades behind it.
        const int age = (m_spinnerPhase - i + kSpokes) % kSpokes;
        QColor colour = ink;
        colour.setAlphaF(std::max(0.15, 1.0 - age / double(kSpokes)));
        pen.setColor(colour);
        painter.setPen(pen);
        const qreal angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
}

void HoverScrubThumbnail::updateSpinner()
{
    const bool spinning = m_appeared && !m_model->displayedImage();
    if (spinning && !m_spinnerTimer.isActive())
        m_spinnerTimer.start();
    else if (!spinning)
        m_spinnerTimer.stop();
}

void HoverScrubThumbnail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (event->spontaneous())
        return;
    m_appeared = true;
    m_model->appear();
    updateSpinner();
}

void HoverScrubThumbnail::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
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
