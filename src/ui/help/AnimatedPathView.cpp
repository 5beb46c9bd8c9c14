/*
 * Paints one row of the demo from a set of values handed in from outside; it runs no timer of its
 * own. The path control is never placed in the row: it is rendered once into a pixmap, which is
 * drawn at whatever scale the values ask for. That picture must be made again when the folder
 * name, palette or font changes, and its width feeds the layout. landmarks() works out all the
 * frames, and the painting, the size hint and the file icon's position rely on it.
 */
#include "ui/help/AnimatedPathView.h"

#include "help/AnimatedPathGeometry.h"
#include "help/TutorialText.h"
#include "help/TutorialTrace.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace AnimatedPathGeometry;

AnimatedPathView::AnimatedPathView(const QString &path, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_pathControl(std::make_unique<PlaceholderPathControl>(path))
{
    setMinimumHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row is only a picture, so mouse events pass through to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    renderPathControl();
}

AnimatedPathView::~AnimatedPathView() = default;

void AnimatedPathView::setSortedFolderName(const QString &name)
{
    // Parsing starts from the original path each time. The marker is therefore still there to
    // replace when a second name arrives, and path() keeps returning the text given at
    // construction.
    const ParsedPlaceholderPath parsed = parsePlaceholderPath(m_path);
    QList<PathComponent> items = parsed.items;
    for (PathComponent &item : items)
        item.title = TutorialText::revealSortedFolder(item.title, name);
    m_pathControl->pathControl()->setPath(std::nullopt, items);
    // The picture is a snapshot, so it must be rendered again before the repaint shows the new
    // name.
    renderPathControl();
    update();
}

void AnimatedPathView::setValues(const Values &values)
{
    m_values = values;
    // A repaint is enough, since no value changes the width of the row's parts.
    update();
}

QSize AnimatedPathView::sizeHint() const
{
    const Landmarks marks = landmarks();
    // The flexible space cancels out of this difference, so the hint does not depend on the
    // current width. Five items and their four gaps, plus two outer gaps, match the six gaps in
    // landmarks(), where the spacers are then about zero.
    const int width = int(std::ceil(marks.pathControl.right() - marks.video.left())) + 2 * kSpacing;
    return QSize(width, kRowHeight);
}

QSize AnimatedPathView::minimumSizeHint() const
{
    return sizeHint();
}

void AnimatedPathView::renderPathControl()
{
    // The control is drawn, not placed, so the row can scale it.
    m_pathControl->setPalette(palette());
    m_pathControl->setFont(font());
    const QSize size(m_pathControl->sizeHint().width(), kPathControlHeight);
    m_pathControl->resize(size);
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    // The pixmap holds device pixels but is measured in logical ones: at ratio 2, a control 200 by
    // 22 gets 400 by 44 pixels and still counts as 200 wide.
    m_pathPicture = QPixmap(size * ratio);
    m_pathPicture.setDevicePixelRatio(ratio);
    m_pathPicture.fill(Qt::transparent);
    // DrawChildren without the window background keeps the transparent fill around the control.
    m_pathControl->render(&m_pathPicture, QPoint(), QRegion(), QWidget::DrawChildren);
    // The size hint follows the picture's width, so the layout has to ask for it again.
    updateGeometry();
}

void AnimatedPathView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        renderPathControl();
}

AnimatedPathView::Landmarks AnimatedPathView::landmarks() const
{
    // A row of fixed items between two flexible spaces, 8 apart.
    const double pathWidth = m_pathPicture.isNull() ? 0 : m_pathPicture.deviceIndependentSize().width();
    const double items = kVideoSymbolSize + kArcWidth + kApplicationIconSize + kArcWidth + pathWidth;
    // Five items and two spacers have six gaps between them. In a row narrower than its items the
    // spacers stop at zero, and the content runs past the right edge.
    const double spacer = std::max(0.0, (width() - items - 6.0 * kSpacing) / 2.0);
    const double midY = height() / 2.0;
    Landmarks marks;
    double x = spacer + kSpacing;
    // Each call centres a frame vertically and moves x past it by its width plus 8, so the order
    // of the calls below is the order on screen.
    auto place = [&](double w, double h) {
        const QRectF frame(x, midY - h / 2.0, w, h);
        x += w + kSpacing;
        return frame;
    };
    marks.video = place(kVideoSymbolSize, kVideoSymbolSize);
    marks.firstArc = place(kArcWidth, arcSize(m_values.showFirstPath).height());
    marks.application = place(kApplicationIconSize, kApplicationIconSize);
    marks.secondArc = place(kArcWidth, arcSize(m_values.showSecondPath).height());
    marks.pathControl = place(pathWidth, kPathControlHeight);
    return marks;
}

std::optional<QPointF> AnimatedPathView::iconCentre() const
{
    // Both conditions must hold to hide the icon: while its opacity is above zero it still has a
    // position, so it can fade out after the flag is cleared.
    if (!m_values.showMP4Icon && m_values.iconOpacity <= 0)
        return std::nullopt;
    const Landmarks marks = landmarks();
    return AnimatedPathGeometry::iconCentre(marks.video, marks.application, marks.pathControl, m_values.mp4Position,
                                            m_values.currentPhase);
}

namespace {

// Scales about the frame's centre rather than the painter's origin. A frame from 100 to 132 at
// scale 1.5 is drawn from 92 to 140, still centred on 116.
void drawScaled(QPainter &painter, const QRectF &frame, double scale, const std::function<void()> &draw)
{
    painter.save();
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());
    draw();
    painter.restore();
}

} // namespace

void AnimatedPathView::paintEvent(QPaintEvent *)
{
    const double base = m_values.rowOpacity;
    if (base <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(base);
    const qreal ratio = devicePixelRatioF();
    const Landmarks marks = landmarks();
    const QColor primary = Theme::color(ThemeColor::primaryText, palette());

    painter.drawPixmap(marks.video.toRect(),
                       SymbolIcons::pixmap(QStringLiteral("video"), kVideoSymbolSize, primary, ratio));

    auto drawArc = [&](const QRectF &frame, double opacity) {
        if (opacity <= 0)
            return;
        painter.save();
        // setOpacity replaces the current value, so the row's own opacity is multiplied in: a row
        // at 0.5 and an arc at 0.5 give 0.25.
        painter.setOpacity(base * opacity);
        painter.setPen(PathSegment::pen(primary));
        painter.setBrush(Qt::NoBrush);
        // Only the left edge comes from the frame. The curve is drawn at the full arc height,
        // whatever height the landmark has.
        painter.drawPath(
            PathSegment::curve(QRectF(frame.left(), height() / 2.0 - kArcHeight / 2.0, kArcWidth, kArcHeight)));
        painter.restore();
    };
    drawArc(marks.firstArc, m_values.showFirstPath ? m_values.firstPathOpacity : 0);
    drawArc(marks.secondArc, m_values.showSecondPath ? m_values.secondPathOpacity : 0);

    // The application's own icon; an empty square while it has none.
    const QIcon applicationIcon = QGuiApplication::windowIcon();
    if (!applicationIcon.isNull()) {
        drawScaled(painter, marks.application, m_values.quillMoorScale, [&] {
            painter.drawPixmap(marks.application.toRect(),
                               applicationIcon.pixmap(QSize(kApplicationIconSize, kApplicationIconSize), ratio));
        });
    }

    drawScaled(painter, marks.pathControl, m_values.pathControlScale,
               [&] { painter.drawPixmap(marks.pathControl.topLeft(), m_pathPicture); });

    qCDebug(lcTutorialTrace).noquote() << "DEBUG: Anchors received:"
                                       << QStringList{"videoIcon", "quillMoorIcon", "pathControl"};
    // Drawn last, so the icon passes over the arcs, the application's icon and the path.
    if (const auto centre = iconCentre()) {
        painter.save();
        painter.setOpacity(base * m_values.iconOpacity);
        paintFileIcon(painter, *centre);
        painter.restore();
    }
}

void AnimatedPathView::paintFileIcon(QPainter &painter, QPointF centre)
{
    const qreal ratio = devicePixelRatioF();
    const QColor blue = Theme::color(ThemeColor::blue, palette());
    const QRectF icon(centre.x() - kFileIconSize / 2.0, centre.y() - kFileIconSize / 2.0, kFileIconSize, kFileIconSize);

    // A soft blue glow under the icon.
    QColor glow = blue;
    glow.setAlphaF(0.3f);
    // Six larger than the icon, to fill the frame grown by 3 on each side: 20 becomes 26. It is
    // drawn first so that the icon covers its middle.
    const QPixmap shadow = SymbolIcons::pixmap(QStringLiteral("doc.fill"), kFileIconSize + 6, glow, ratio);
    painter.drawPixmap(icon.adjusted(-3, -3, 3, 3).toRect(), shadow);
    painter.drawPixmap(icon.toRect(), SymbolIcons::pixmap(QStringLiteral("doc.fill"), kFileIconSize, blue, ratio));

    QFont label = Theme::systemFont(8);
    label.setWeight(QFont::Medium);
    painter.setFont(label);
    painter.setPen(Qt::white);
    // The label's box is 40 wide around the 20 wide icon, so the text is not confined to the icon,
    // and it sits 5 lower.
    painter.drawText(QRectF(icon.left() - 10, icon.top() + 5, icon.width() + 20, icon.height()), Qt::AlignCenter,
                     QStringLiteral(".mp4"));

    if (m_values.showTag && !m_values.pathTags.isEmpty() && m_values.tagOpacity > 0) {
        const QColor fill = Theme::color(TagIndicator::badgeColor(m_values.pathTags.first()), palette());
        const double size = TagIndicator::kDiameter * m_values.tagScale;
        // The badge is centred 8 right of and 8 below the icon's centre. Its scale changes the
        // size around that point without moving it.
        const QRectF badge(centre.x() + 8 - size / 2.0, centre.y() + 8 - size / 2.0, size, size);
        painter.save();
        // The painter already carries the row's and the icon's opacity, so the tag's is multiplied
        // onto them.
        painter.setOpacity(painter.opacity() * m_values.tagOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 84));
        painter.drawEllipse(badge.adjusted(-1, -1, 1, 1));
        painter.setBrush(fill);
        painter.drawEllipse(badge);
        painter.setPen(QPen(Qt::white, TagIndicator::kStrokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(badge);
        painter.restore();
    }
}
