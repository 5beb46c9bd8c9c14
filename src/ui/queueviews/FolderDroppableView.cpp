#include "ui/queueviews/FolderDroppableView.h"

#include "foundation/Localization.h"
#include "queue/VideoIntake.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr int kZoneWidth = 280;
constexpr int kZoneHeight = 120;
constexpr qreal kCornerRadius = 12;

std::optional<QUrl> chooseWithDialog(QWidget *parent)
{
    QFileDialog dialog(parent, localizedString(QStringLiteral("main.select_source_folder")));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true); // no folder creation
    // Qt's folder dialog has no message line; the message serves as its tooltip.
    dialog.setToolTip(localizedString(QStringLiteral("main.choose_a_folder_containing_videos_to_organize")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().constFirst();
}

} // namespace

FolderDroppableView::FolderDroppableView(VideoIntake *intake, QWidget *parent)
    : QWidget(parent)
    , m_intake(intake)
    , m_picker(chooseWithDialog)
{
    Q_ASSERT(intake);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kZoneWidth, kZoneHeight);
    setAccessibleName(localizedString(QStringLiteral("main.drop_folder_here_to_organize_it")));
    connect(m_intake, &VideoIntake::organizeFolderRequested, this, &FolderDroppableView::onFolderRequested);
}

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
    const QString text = localizedString(QStringLiteral("main.drop_folder_here_to_organize_it"));
    const QFontMetrics metrics(headline);
    const int spacing = 8;
    const int stackHeight = iconSize + spacing + metrics.height();
    const int top = (height() - stackHeight) / 2;
    painter.drawPixmap((width() - iconSize) / 2, top, icon);
    painter.setFont(headline);
    painter.setPen(secondary);
    painter.drawText(QRect(0, top + iconSize + spacing, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     metrics.elidedText(text, Qt::ElideRight, width() - 16));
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
    setDropTargeted(false);
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    handleDrop(event->mimeData());
    event->acceptProposedAction();
}

bool FolderDroppableView::handleDrop(const QMimeData *data)
{
    if (!data)
        return true;
    for (const QUrl &url : data->urls()) {
        QTimer::singleShot(0, m_intake, [intake = m_intake, url]() { intake->handleDroppedURL(url); });
    }
    return true;
}

void FolderDroppableView::chooseSourceFolder()
{
    if (!m_picker)
        return;
    const std::optional<QUrl> folder = m_picker(this);
    if (folder && folder->isValid())
        m_intake->startFolderScan(*folder);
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

void FolderDroppableView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setAccessibleName(localizedString(QStringLiteral("main.drop_folder_here_to_organize_it")));
    QWidget::changeEvent(event);
}
