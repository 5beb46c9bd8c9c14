/*
 * Stateless helpers for table cells that copy on click: one computes the frame, one tints it under
 * the pointer, and the others carry out the click.
 */
#include "ui/review/CopyableCells.h"

#include "categorization/SortedFolderReveal.h"
#include "ui/controls/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

QRect CopyableTextView::frame(const QRect &content, int textHeight)
{
    // A row lower than the padded text caps the frame. Text 16 high in content 40 high gives a
    // frame of 24, 8 below the top; content 20 high gives 20 and no offset.
    const int height = std::min(content.height(), textHeight + 2 * kPadding);
    return QRect(content.left(), content.top() + (content.height() - height) / 2, content.width(), height);
}

void CopyableTextView::paintBackground(QPainter *painter, const QRect &frame, bool hovered, const QPalette &palette)
{
    if (!hovered)
        return;
    QColor tint = Theme::color(ThemeColor::blue, palette);
    tint.setAlphaF(0.1f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(frame), kCornerRadius, kCornerRadius);
    // The caller goes on drawing with this painter, so the antialiasing hint must not leak out.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape, tint);
    painter->restore();
}

void CopyableTextView::copy(const QString &text, const std::function<void()> &onCopy)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    if (onCopy)
        onCopy();
}

void ClickablePathView::activate(const QString &path, const QUrl &fileURL, FolderRevealer &revealer,
                                 const std::function<void()> &onCopy)
{
    revealer.revealFile(fileURL);
    CopyableTextView::copy(path, onCopy);
}
