/*
 * Draws the drop zone and turns drops, clicks, key presses and folder requests into work for the
 * intake. Dropped URLs go to the intake one by one through the event loop. The other ways in, the
 * accessible press included, meet in chooseSourceFolder(), which starts askForFolder(); that
 * coroutine waits for the chooser and then starts the scan. m_choosing keeps a second chooser from
 * opening meanwhile, and m_isDropTargeted selects the highlighted look.
 */
#include "ui/queueviews/FolderDroppableView.h"

#include "foundation/Async.h"
#include "foundation/LocalizationManager.h"
#include "queue/VideoIntake.h"
#include "ui/controls/PressableAccessible.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/foundationviews/QtUserPrompts.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace {

constexpr int kZoneWidth = 280;
constexpr int kZoneHeight = 120;
constexpr qreal kCornerRadius = 12;

void pressDropZone(FolderDroppableView *zone)
{
    zone->chooseSourceFolder();
}

} // namespace

QString FolderDroppableView::text() const
{
    return localized(QStringLiteral("main.drop_folder_here_to_organize_it"));
}

QString FolderDroppableView::localized(const QString &key) const
{
    return m_localization ? m_localization->localizedString(key) : key;
}

FolderDroppableView::FolderDroppableView(VideoIntake *intake, LocalizationManager &localization, QWidget *parent)
    : QWidget(parent)
    , m_intake(intake)
    , m_localization(&localization)
    , m_ownPrompts(std::make_unique<QtUserPrompts>(this))
    , m_prompts(m_ownPrompts.get())
{
    Q_ASSERT(intake);
    // To assistive technology a button with a press action.
    installPressableAccessible<FolderDroppableView, &pressDropZone>();
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kZoneWidth, kZoneHeight);
    retranslate();
    connect(m_localization, &LocalizationManager::changed, this, &FolderDroppableView::retranslate);
    connect(m_intake, &VideoIntake::organizeFolderRequested, this, &FolderDroppableView::onFolderRequested);
}

// Visibility is tested first, so a hidden zone does not use up the claim and leaves the request to
// one on screen.
void FolderDroppableView::onFolderRequested()
{
    // With several drop zones, the first one shown answers; one chooser opens.
    if (isVisible() && m_intake->claimFolderRequest())
        chooseSourceFolder();
}

FolderDroppableView::~FolderDroppableView() = default;

QSize FolderDroppableView::sizeHint() const
{
    return QSize(kZoneWidth, kZoneHeight);
}

QSize FolderDroppableView::minimumSizeHint() const
{
    return sizeHint();
}

void FolderDroppableView::setDropTargeted(bool targeted)
{
    if (m_isDropTargeted == targeted)
        return;
    m_isDropTargeted = targeted;
    update();
}

void FolderDroppableView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 2 wide pen falls outside the path, so the inset of 1 keeps the whole outline
    // inside the widget.
    const QRectF zone = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(zone, kCornerRadius, kCornerRadius);

    const QColor hue = Theme::color(m_isDropTargeted ? ThemeColor::blue : ThemeColor::gray, palette());
    QColor fill = hue;
    fill.setAlphaF(0.1f);
    painter.fillPath(path, fill);

    QColor outline = hue;
    outline.setAlphaF(m_isDropTargeted ? 0.5f : 0.3f);
    QPen pen(outline, 2);
    // Dashes 10 long with gaps of 5, in units of the pen width.
    pen.setDashPattern({5.0, 2.5});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);

    const QColor secondary = Theme::color(ThemeColor::secondaryText, palette());
    const int iconSize = 32;
    const QPixmap icon =
        SymbolIcons::pixmap(QStringLiteral("folder.badge.plus"), iconSize, secondary, devicePixelRatioF());
    const QFont headline = Theme::font(Theme::TextStyle::headline, font());
    const QString caption = text();
    const QFontMetrics metrics(headline);
    const int spacing = 8;
    // Icon, gap and one text line are centred as a block. With a line height of 20 that is 32 + 8
    // + 20 = 60, so in a height of 120 the icon starts at 30 and the text at 70.
    const int stackHeight = iconSize + spacing + metrics.height();
    const int top = (height() - stackHeight) / 2;
    painter.drawPixmap((width() - iconSize) / 2, top, icon);
    painter.setFont(headline);
    painter.setPen(secondary);
    painter.drawText(QRect(0, top + iconSize + spacing, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     metrics.elidedText(caption, Qt::ElideRight, width() - 16));

    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 2);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // An inset of 3 with a pen of 2 covers 2 to 4 from the edge, just inside the dashed
        // outline, which covers 0 to 2.
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), kCornerRadius - 2, kCornerRadius - 2);
        painter.drawPath(ring);
    }
}

void FolderDroppableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setDropTargeted(true);
    } else {
        event->ignore();
    }
}

void FolderDroppableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void FolderDroppableView::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
    setDropTargeted(false);
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    handleDrop(event->mimeData());
    event->acceptProposedAction();
}

// Each URL is copied into its own call, because the mime data belongs to the drag and may be gone
// when the call runs. The intake is the timer's context object, so the calls still run if this
// view is destroyed and are dropped if the intake is. Null data does nothing.
bool FolderDroppableView::handleDrop(const QMimeData *data)
{
    if (!data)
        return true;
    for (const QUrl &url : data->urls()) {
        QTimer::singleShot(0, m_intake, [intake = m_intake, url]() { intake->handleDroppedURL(url); });
    }
    return true;
}

// A QCoro task runs at once up to its first suspension, so m_choosing is already set when this
// returns and a second press finds it.
void FolderDroppableView::chooseSourceFolder()
{
    if (!m_prompts || m_choosing)
        return;
    fireAndForget(askForFolder(), QStringLiteral("FolderDroppableView.chooseSourceFolder"));
}

QCoro::Task<void> FolderDroppableView::askForFolder()
{
    QPointer<FolderDroppableView> self(this);
    m_choosing = true;
    // However the asking ends (a failure included), the zone can be pressed again.
    auto done = qScopeGuard([self] {
        if (self)
            self->m_choosing = false;
    });
    FolderRequest request;
    request.title = localized(QStringLiteral("main.select_source_folder"));
    request.message = localized(QStringLiteral("main.choose_a_folder_containing_videos_to_organize"));
    request.canCreateFolders = false;
    request.objectName = QStringLiteral("sourceFolderDialog");
    QCoro::Task<std::optional<QUrl>> asking = m_prompts->chooseFolder(std::move(request));
    const std::optional<QUrl> folder = co_await std::move(asking);
    // The view may have been destroyed while the chooser was open, and then no member may be
    // touched.
    if (!self)
        co_return;
    // The flag is cleared before the scan starts, not at the end of the coroutine. The guard is
    // dismissed with it, since it could otherwise clear the flag of a chooser opened in the
    // meantime.
    done.dismiss();
    m_choosing = false;
    if (folder && folder->isValid())
        m_intake->startFolderScan(*folder);
}

void FolderDroppableView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the numeric keypad carries KeypadModifier, so that one is masked out.
        // Auto-repeat and other modifiers go to the base class, so a held key does not open one
        // chooser after another.
        if (!event->isAutoRepeat() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            chooseSourceFolder();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void FolderDroppableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FolderDroppableView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release counts wherever the pointer went after the press.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        event->accept();
        chooseSourceFolder();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FolderDroppableView::retranslate()
{
    setAccessibleName(text());
    setAccessibleDescription(localized(QStringLiteral("main.choose_a_folder_containing_videos_to_organize")));
    // The caption is fetched at each paint, so a repaint is enough to change its language.
    update();
}
