/*
 * Paints a path as one row of icons and titles. setPath fills m_items, from which the accessible
 * name, the size hints and the painting are all derived. Nothing laid out is kept: each paint asks
 * layoutItems to fit the items into the current width and draws the slots it returns. idealWidth
 * and layoutItems add up the same constants separately, so a change to the spacing has to go into
 * both. FilePathControl adds only the URL it was made from and a callback for the base to hold.
 */
#include "ui/controls/PathControl.h"

#include "categorization/SortedFolderReveal.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 22;
constexpr int kIconSize = 16;
constexpr int kIconGap = 4;         // between an item's icon and its title
constexpr int kSeparatorWidth = 14; // the chevron between two items
constexpr int kPadding = 4;         // left and right
constexpr int kIndicatorWidth = 10; // the pop-up style's drop indicator
constexpr int kIndicatorGap = 6;

} // namespace

// One drawn item. `index` points into m_items, not into the list of slots, so a slot means
// something only until m_items changes.
struct PathControl::Slot
{
    int index;
    int x;
    int width;
    QString title; // as drawn: may be collapsed or elided
};

PathControl::PathControl(std::optional<QUrl> url, std::optional<QList<PathComponent>> pathComponents, Style style,
                         bool isClickable, std::optional<QColor> backgroundColor,
                         std::function<void(int)> onPathComponentClicked, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_isClickable(isClickable)
    , m_backgroundColor(std::move(backgroundColor))
    , m_onPathComponentClicked(std::move(onPathComponentClicked))
{
    setFocusPolicy(Qt::NoFocus);
    // Not NoContextMenu, which hands the right click on to the parent.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAcceptDrops(false);
    // The height is fixed; the width may go below the ideal, and layoutItems shortens the titles
    // to suit.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPath(std::move(url), std::move(pathComponents));
}

// The URL is tested first, so a list passed along with it is ignored.
void PathControl::setPath(std::optional<QUrl> url, std::optional<QList<PathComponent>> pathComponents)
{
    if (url)
        m_items = pathComponentsOf(*url);
    else if (pathComponents)
        m_items = *pathComponents;
    else
        m_items.clear();
    QStringList titles;
    for (const PathComponent &item : std::as_const(m_items))
        titles << item.title;
    // The row is painted rather than built from child widgets, so the joined titles are what a
    // screen reader gets.
    setAccessibleName(titles.join(QStringLiteral(" \u203a ")));
    // The size hints depend on the items, so the layout has to ask again; update() alone would
    // only repaint.
    updateGeometry();
    update();
}

// Two icon items with titles 30 and 50 wide need 8 + 14 + (16 + 4 + 30) + (16 + 4 + 50) = 142 in
// the standard style. As a pop-up only the last one counts: 8 + 70 + 6 + 10 = 94.
int PathControl::idealWidth() const
{
    // Has to come first: last() needs an item, and size() - 1 would subtract a separator.
    if (m_items.isEmpty())
        return 2 * kPadding;
    const QFontMetrics metrics(font());
    auto itemWidth = [&](const PathComponent &item) {
        const int text = metrics.horizontalAdvance(item.title);
        if (item.icon == PathIconKind::none)
            return text;
        return kIconSize + (item.title.isEmpty() ? 0 : kIconGap + text);
    };
    if (m_style == Style::popUp)
        return 2 * kPadding + itemWidth(m_items.last()) + kIndicatorGap + kIndicatorWidth;
    int width = 2 * kPadding + kSeparatorWidth * int(m_items.size() - 1);
    for (const PathComponent &item : m_items)
        width += itemWidth(item);
    return width;
}

QSize PathControl::sizeHint() const
{
    return QSize(idealWidth(), kHeight);
}

// Capped by the ideal width, so a short path does not demand more than it can fill.
QSize PathControl::minimumSizeHint() const
{
    // Room for the last item's icon and a few letters.
    return QSize(qMin(idealWidth(), 2 * kPadding + kIconSize + kIconGap + QFontMetrics(font()).averageCharWidth() * 4),
                 kHeight);
}

// Where each item goes at `width`. When the row does not fit, the leading
// items give up their titles first (keeping their icons), then the last
// title is elided.
QList<PathControl::Slot> PathControl::layoutItems(int width) const
{
    QList<Slot> laidOut;
    if (m_items.isEmpty())
        return laidOut;
    const QFontMetrics metrics(font());
    // The pop-up style lays out one slot, for the last item; its index still refers to the whole
    // list.
    const qsizetype first = m_style == Style::popUp ? m_items.size() - 1 : 0;
    for (qsizetype i = first; i < m_items.size(); ++i)
        laidOut.append({int(i), 0, 0, m_items[i].title});

    // Measures the slot's current title, not the item's, so total() shrinks as titles are
    // collapsed below.
    auto widthOf = [&](const Slot &slot) {
        const PathComponent &item = m_items[slot.index];
        const int text = slot.title.isEmpty() ? 0 : metrics.horizontalAdvance(slot.title);
        if (item.icon == PathIconKind::none)
            return text;
        return kIconSize + (slot.title.isEmpty() ? 0 : kIconGap + text);
    };
    const int fixed = 2 * kPadding + kSeparatorWidth * int(laidOut.size() - 1)
        + (m_style == Style::popUp ? kIndicatorGap + kIndicatorWidth : 0);
    auto total = [&]() {
        int sum = fixed;
        for (const Slot &slot : laidOut)
            sum += widthOf(slot);
        return sum;
    };
    // Stops as soon as the row fits and leaves the last item alone. With the 142 wide row above
    // and a width of 120, dropping the first title and its gap gives 108, and the last title stays
    // whole.
    for (qsizetype i = 0; i + 1 < laidOut.size() && total() > width; ++i) {
        const bool hasIcon = m_items[laidOut[i].index].icon != PathIconKind::none;
        // An item without an icon would vanish if its title were emptied, so it keeps an ellipsis.
        laidOut[i].title = hasIcon ? QString() : QStringLiteral("\u2026");
    }
    if (total() > width) {
        Slot &last = laidOut.last();
        // Includes the padding and separators. At a width of 100 the example has others = 108 - 70
        // = 38 and room = 100 - 38 - 20 = 42 for the last title.
        const int others = total() - widthOf(last);
        const int room = width - others - (m_items[last.index].icon == PathIconKind::none ? 0 : kIconSize + kIconGap);
        // Room can be negative in a very narrow control, hence the floor of 0.
        last.title = metrics.elidedText(m_items[last.index].title, Qt::ElideMiddle, qMax(0, room));
    }
    int x = kPadding;
    for (Slot &slot : laidOut) {
        slot.x = x;
        slot.width = widthOf(slot);
        x += slot.width + kSeparatorWidth;
    }
    return laidOut;
}

void PathControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    if (m_style == Style::popUp) {
        QPainterPath face;
        // Half a pixel in, so the 1 wide outline falls within the widget instead of being cut at
        // its edge.
        face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(face, m_backgroundColor.value_or(Theme::color(ThemeColor::controlBackground, pal)));
        painter.setPen(QPen(Theme::color(ThemeColor::separator, pal), 1));
        painter.drawPath(face);
    } else if (m_backgroundColor) {
        painter.fillRect(rect(), *m_backgroundColor);
    }

    const QList<Slot> laidOut = layoutItems(width());
    const QColor text = Theme::color(ThemeColor::primaryText, pal);
    const QColor chevron = Theme::color(ThemeColor::secondaryText, pal);
    const int middle = height() / 2;
    for (qsizetype i = 0; i < laidOut.size(); ++i) {
        const Slot &slot = laidOut[i];
        const PathComponent &item = m_items[slot.index];
        int x = slot.x;
        if (item.icon != PathIconKind::none) {
            SymbolIcons::icon(item.icon).paint(&painter, QRect(x, middle - kIconSize / 2, kIconSize, kIconSize));
            x += kIconSize + kIconGap;
        }
        if (!slot.title.isEmpty()) {
            painter.setPen(text);
            painter.drawText(QRect(x, 0, slot.x + slot.width - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                             slot.title);
        }
        if (m_style == Style::standard && i + 1 < laidOut.size()) {
            // A small chevron pointing to the next item.
            const qreal cx = slot.x + slot.width + kSeparatorWidth / 2.0;
            QPainterPath mark;
            mark.moveTo(cx - 1.5, middle - 3.5);
            mark.lineTo(cx + 2, middle);
            mark.lineTo(cx - 1.5, middle + 3.5);
            painter.setPen(QPen(chevron, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(mark);
        }
    }
    if (m_style == Style::popUp) {
        const int size = kIndicatorWidth;
        const QPixmap indicator =
            SymbolIcons::pixmap(QStringLiteral("chevron.down"), size, chevron, devicePixelRatioF());
        painter.drawPixmap(QPoint(width() - kPadding - size, middle - size / 2), indicator);
    }
}

void PathControl::changeEvent(QEvent *event)
{
    // Titles are measured in the widget's font, so the size hints change with it.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

// QWidget's own handler ignores the press, which would send it on to the parent, so the base is
// not called here or in the handlers below.
void PathControl::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void PathControl::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void PathControl::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void PathControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

// Qt does not call this under PreventContextMenu; it matters if the policy is set back to the
// default.
void PathControl::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

// The base is built before m_url, so it and the lambda take their copies before `url` is moved
// from. The lambda captures the URL itself and does not depend on this object.
FilePathControl::FilePathControl(std::optional<QUrl> url, Style style, QWidget *parent)
    : PathControl(
        url, std::nullopt, style, url.has_value(), std::nullopt,
        [url](int index) {
            // Kept for a click that the control never delivers.
            if (!url)
                return;
            if (const std::optional<QUrl> folder = folderOfPathItem(*url, index))
                DesktopFolderRevealer().revealFolder(*folder);
        },
        parent)
    , m_url(std::move(url))
{}
