/*
 * Paints tinted rounded boxes and symbol labels, and swaps a button's caption for a busy
 * indicator. ErrorRow builds on TintedFrame and lays a symbolLabel and a wrapping text over the
 * tint. BusyButton keeps its caption apart from the text Qt draws, so setCaption and setBusy can
 * come in either order and the button still shows the right face.
 */
#include "ui/account/AccountWidgets.h"

#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

TintedFrame::TintedFrame(ThemeColor role, qreal opacity, qreal radius, QWidget *parent)
    : QFrame(parent)
    , m_role(role)
    , m_opacity(opacity)
    , m_radius(radius)
{}

void TintedFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is looked up at each paint, so it follows the palette in force at that moment.
    QColor fill = Theme::color(m_role, palette());
    fill.setAlphaF(float(m_opacity));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, fill);
}

ErrorRow::ErrorRow(QWidget *parent) : TintedFrame(ThemeColor::red, 0.1, 6, parent), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("errorRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    const int captionSize = QFontMetrics(Theme::font(Theme::TextStyle::caption, font())).height();
    row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), captionSize, ThemeColor::red, this), 0,
                   Qt::AlignVCenter);
    m_message->setObjectName(QStringLiteral("errorMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(Theme::font(Theme::TextStyle::caption, m_message->font()));
    Theme::applyTextRole(m_message, ThemeColor::red);
    row->addWidget(m_message, 1);
}

void ErrorRow::setMessage(const QString &message)
{
    m_message->setText(message);
}

BusyButton::BusyButton(qreal indicatorScale, QWidget *parent)
    : QPushButton(parent)
    , m_indicator(new BusyIndicator(qRound(20 * indicatorScale), this))
{
    m_indicator->hide();
}

void BusyButton::setCaption(const QString &caption)
{
    m_caption = caption;
    // While busy the text stays empty, and setBusy(false) puts the stored caption back. The
    // accessible name carries the caption throughout.
    if (!m_busy)
        setText(caption);
    setAccessibleName(caption);
}

void BusyButton::setBusy(bool busy)
{
    // A repeated call has to stop here: a second setBusy(true) would save the widened minimum as
    // the one to restore.
    if (m_busy == busy)
        return;
    m_busy = busy;
    // The width stays the caption's: the indicator takes its place.
    if (busy) {
        m_restoreMinimumWidth = minimumWidth();
        // A button 180 wide with a minimum of 0 gets a minimum of 180 while busy, and 0 again
        // afterwards.
        setMinimumWidth(qMax(width(), m_restoreMinimumWidth));
    } else {
        setMinimumWidth(m_restoreMinimumWidth);
    }
    setText(busy ? QString() : m_caption);
    m_indicator->setVisible(busy);
    m_indicator->move((width() - m_indicator->width()) / 2, (height() - m_indicator->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // Keeps the indicator centred when the layout changes the size between calls to setBusy.
    m_indicator->move((width() - m_indicator->width()) / 2, (height() - m_indicator->height()) / 2);
}

QLabel *symbolLabel(const QString &symbol, int size, ThemeColor role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(
        SymbolIcons::pixmap(symbol, size, Theme::color(role, label->palette()), label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}
