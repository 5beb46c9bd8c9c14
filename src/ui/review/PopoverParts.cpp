/*
 * Paints a list row by hand on top of QAbstractButton, which supplies the click signal, the
 * pressed state and Space. Hover is tracked through the enter and leave events, focus through the
 * base class, and a change of either asks for a repaint. sizeHint and paintEvent use the same
 * paddings and a one-line square for each symbol, so they must be changed together.
 */
#include "ui/review/PopoverParts.h"

#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 6;
constexpr int kSpacing = 6;

} // namespace

PopoverRow::PopoverRow(QString text, QPixmap leading, QWidget *parent)
    : QAbstractButton(parent)
    , m_leading(std::move(leading))
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PopoverRow::setMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

void PopoverRow::setItalic(bool italic)
{
    QFont f = font();
    f.setItalic(italic);
    setFont(f);
}

// With a 16 pixel line and a 100 pixel text this gives 24 + 100 + 6 + 16 = 146 by 28, and 168 wide
// with a leading symbol. The check mark's room is counted even when unmarked, so marking moves
// nothing.
QSize PopoverRow::sizeHint() const
{
    const int line = fontMetrics().height();
    int width = 2 * kHorizontalPadding + fontMetrics().horizontalAdvance(text()) + kSpacing + line;
    if (!m_leading.isNull())
        width += line + kSpacing;
    return QSize(width, line + 2 * kVerticalPadding);
}

void PopoverRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopoverRow::keyPressEvent(QKeyEvent *event)
{
    // Keypad Enter carries the keypad modifier, which is ignored; with Shift or Ctrl the key goes
    // to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PopoverRow::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void PopoverRow::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void PopoverRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PopoverRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &p = palette();
    if (m_hovered || isDown() || hasFocus()) {
        QColor tint = Theme::color(ThemeColor::accent, p);
        tint.setAlphaF(isDown() ? 0.2f : 0.1f);
        painter.fillRect(rect(), tint);
    }
    const int line = fontMetrics().height();
    QRect area = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    if (!m_leading.isNull()) {
        const QRect icon(area.left(), area.top() + (area.height() - line) / 2, line, line);
        painter.drawPixmap(icon, m_leading);
        // QRect::right is the last pixel inside, hence the 1: a symbol at 12 and 16 wide ends at
        // 27, and the text starts at 34.
        area.setLeft(icon.right() + 1 + kSpacing);
    }
    const QRect mark(area.right() - line + 1, area.top() + (area.height() - line) / 2, line, line);
    if (m_marked)
        painter.drawPixmap(mark,
                           SymbolIcons::pixmap(QStringLiteral("checkmark"), line, Theme::color(ThemeColor::accent, p),
                                               devicePixelRatioF()));
    // The text stops short of the mark's square, whether the mark is drawn or not.
    area.setRight(mark.left() - kSpacing);
    painter.setPen(Theme::color(ThemeColor::primaryText, p));
    painter.setFont(font());
    painter.drawText(area, int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}
