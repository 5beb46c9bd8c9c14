/*
 * Keeps one parse result as the source for the path control, the dots and the signal. The
 * constructor and setPathString both parse first and then call showParsed. The dots get
 * visibleTags, while tagsChanged carries tags. TagDotsView measures and paints with the same two
 * constants, so its size hint and its drawing agree.
 */
#include "ui/controls/PlaceholderPathControl.h"

#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>

namespace {

constexpr int kDot = 10;
constexpr int kSpacing = 4;

} // namespace

// Members are initialised in the order the header declares them: the parse reads m_pathString, not
// the moved-from argument, and the path control then takes the parsed items.
PlaceholderPathControl::PlaceholderPathControl(QString pathString, PathControl::Style style, QWidget *parent)
    : QWidget(parent)
    , m_pathString(std::move(pathString))
    , m_parsed(parsePlaceholderPath(m_pathString))
    , m_path(new PathControl(std::nullopt, m_parsed.items, style, false, std::nullopt, {}, this))
    , m_dots(new TagDotsView(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    m_path->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred); // its ideal width
    row->addWidget(m_path, 0, Qt::AlignVCenter);
    row->addWidget(m_dots, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setFocusPolicy(Qt::NoFocus);
    showParsed();
}

void PlaceholderPathControl::setPathString(const QString &pathString)
{
    if (pathString == m_pathString)
        return;
    m_pathString = pathString;
    m_parsed = parsePlaceholderPath(m_pathString);
    m_path->setPath(std::nullopt, m_parsed.items);
    showParsed();
    emit tagsChanged(m_parsed.tags);
}

void PlaceholderPathControl::showParsed()
{
    m_dots->setTags(m_parsed.visibleTags);
    m_dots->setVisible(!m_parsed.visibleTags.isEmpty());
}

void PlaceholderPathControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a real opening counts: restoring a minimized window is spontaneous.
    if (!event->spontaneous() && !m_appeared) {
        // Set before the emit, so a slot that hides and shows this widget again gets no second
        // signal from here.
        m_appeared = true;
        emit tagsChanged(m_parsed.tags);
    }
}

TagDotsView::TagDotsView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagDotsView::setTags(const QStringList &tags)
{
    m_tags = tags;
    setAccessibleName(tags.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

QSize TagDotsView::sizeHint() const
{
    const int count = int(m_tags.size());
    // Three tags need 3 * 10 + 2 * 4 = 38; without the zero case an empty list would give a width
    // of -4.
    return QSize(count == 0 ? 0 : count * kDot + (count - 1) * kSpacing, kDot);
}

void TagDotsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int top = (height() - kDot) / 2;
    QColor outline(Qt::black);
    outline.setAlphaF(0.2f);
    for (qsizetype i = 0; i < m_tags.size(); ++i) {
        // Dots start at 0, 14, 28, so a third one ends at 38, the hinted width.
        const QRectF dot(i * (kDot + kSpacing), top, kDot, kDot);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(tagColor(m_tags[i]), palette()));
        painter.drawEllipse(dot);
        // The outline lies inside the dot's edge.
        painter.setPen(QPen(outline, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot.adjusted(0.25, 0.25, -0.25, -0.25));
    }
}
