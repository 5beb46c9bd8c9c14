/*
 * Draws a table cell and answers hit tests from one shared set of rectangle helpers, so a click
 * lands where the control was painted. The painting entry asks the model for the cell's look,
 * fills the row's stripe, then branches on the look's kind; measuring and hit testing branch on
 * the same kind. Heights come from laying the text out with the same font and width that drawing
 * uses, so a change to one of the three paths usually needs the same change in the other two.
 * Hover, editing and playback state stay in the model.
 */
#include "ui/review/ReviewTableDelegate.h"

#include "review/ReviewColumns.h"
#include "review/ReviewTableModel.h"
#include "review/VoicenoteDisplayCell.h"
#include "ui/controls/HoverScrubThumbnail.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/review/CopyableCells.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <climits>

namespace {

using Column = ColumnVisibility::Column;

Qt::Alignment horizontalOf(ColumnAlignment alignment)
{
    // The switch has no default, so a compiler can warn when an alignment is added; the return
    // after it covers a value outside the enum. Qt mirrors leading and trailing for right-to-left
    // layouts.
    switch (alignment) {
    case ColumnAlignment::leading:
        return Qt::AlignLeading;
    case ColumnAlignment::center:
        return Qt::AlignHCenter;
    case ColumnAlignment::trailing:
        return Qt::AlignTrailing;
    }
    return Qt::AlignLeading;
}

// A newline in a cell's text starts a new line of the layout.
QString withLineBreaks(QString text)
{
    // QTextLayout does not break at a plain newline, only at the Unicode line separator. The text
    // comes in by value, so the replacement leaves the caller's string alone.
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Lays `text` out in lines of `width`; returns the height used.
qreal layOut(QTextLayout &layout, int width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Callers subtract padding from the column's width, which can go to zero or below in a
        // very narrow column. The floor of 1 keeps the line width positive; the text then wraps to
        // about one character a line.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

// --- CellText -------------------------------------------------------------------

int CellText::lineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

int CellText::wrappedHeight(const QString &text, const QFont &font, int width)
{
    // Empty text counts as one line, so a cell without text is as tall as a cell with a single
    // line.
    if (text.isEmpty())
        return lineHeight(font);
    QTextLayout layout(withLineBreaks(text), font);
    // Line heights are fractional; rounding up keeps the last line from being cut. Three lines of
    // 16.5 make 49.5, and the cell gets 50.
    return int(std::ceil(layOut(layout, width, Qt::AlignLeading)));
}

int CellText::wrappedWidth(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(withLineBreaks(text), font);
    layOut(layout, width, Qt::AlignLeading);
    // The natural width is what the glyphs of a line take up, not the width the line was given. A
    // short label in a 300 wide column may report 80, and its hit area then ends with the text.
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return int(std::ceil(widest));
}

void CellText::drawWrapped(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                           const QColor &colour, Qt::Alignment alignment)
{
    QTextLayout layout(withLineBreaks(text), font);
    // The layout knows nothing of the rectangle's height, so it gets only the horizontal flags.
    // The vertical ones are worked out below: text 40 high in a rectangle 100 high starts 30 down
    // when centred and 60 down at the bottom. Text taller than the rectangle gets a negative
    // offset and sticks out, which the cell's clip in paint() then cuts off.
    const qreal height = layOut(layout, rect.width(), alignment & Qt::AlignHorizontal_Mask);
    qreal top = rect.top();
    if (alignment & Qt::AlignVCenter)
        top += (rect.height() - height) / 2;
    else if (alignment & Qt::AlignBottom)
        top += rect.height() - height;
    painter->save();
    painter->setPen(colour);
    painter->setFont(font);
    layout.draw(painter, QPointF(rect.left(), top));
    painter->restore();
}

void CellText::drawLine(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                        const QColor &colour, Qt::Alignment alignment, Qt::TextElideMode elide)
{
    // The text is cut before drawing, since drawText() itself puts in no ellipsis. The width
    // measured here belongs to `font`, so the painter must be set to the same font below.
    const QString shown = QFontMetrics(font).elidedText(text, elide, rect.width());
    painter->save();
    painter->setPen(colour);
    painter->setFont(font);
    painter->drawText(rect, int(alignment | Qt::TextSingleLine), shown);
    painter->restore();
}

// --- The delegate -------------------------------------------------------------------

ReviewTableDelegate::ReviewTableDelegate(ReviewTableModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
    // The model is used without a null check from here on, and it is not owned: it has to live as
    // long as the delegate paints or measures.
    Q_ASSERT(model);
}

ReviewTableModel *ReviewTableDelegate::model() const
{
    return m_model;
}

QRect ReviewTableDelegate::contentRect(const QRect &cellRect)
{
    return cellRect.adjusted(kCellPadding, kRowPadding, -kCellPadding, -kRowPadding);
}

QPixmap ReviewTableDelegate::symbol(const QString &name, int size, const QColor &colour, qreal ratio) const
{
    // The key holds everything that changes the pixels, for example "chevron.down/12/ff808080/2".
    // A new palette or a move to a screen with another pixel ratio therefore makes a new entry and
    // needs no clearing of the cache. Entries stay until the delegate is destroyed.
    const QString key = name + QLatin1Char('/') + QString::number(size) + QLatin1Char('/')
        + QString::number(colour.rgba(), 16) + QLatin1Char('/') + QString::number(ratio);
    auto found = m_symbols.constFind(key);
    if (found == m_symbols.cend())
        found = m_symbols.insert(key, SymbolIcons::pixmap(name, size, colour, ratio));
    return *found;
}

// Measuring, painting and hit testing of voice notes all take the speaker's size from here, so
// that their widths agree. It is a square side in pixels, at least 10.
int ReviewTableDelegate::speakerSize() const
{
    // The design's 10-point symbol, at the body font's scale.
    return std::max(10, QFontMetrics(Theme::systemFont(10)).height());
}

QRect ReviewTableDelegate::folderControlRect(const QRect &cellRect) const
{
    // Only the horizontal padding comes off, as the control is centred in the full height of the
    // cell. With a body line of 16 the control is 16 + 2 * 4 = 24 high, and in a cell 100 high it
    // starts 38 below the top.
    const QRect content = cellRect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    const int height = CellText::lineHeight(Theme::font(Theme::TextStyle::body)) + 2 * kFolderControlPadding;
    return QRect(content.left(), content.top() + (content.height() - height) / 2, content.width(), height);
}

QRect ReviewTableDelegate::tagButtonRect(const QRect &cellRect) const
{
    const QRect content = cellRect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    // The button is 4 taller than its text. Its height in contentHeight() does not count those 4,
    // so in a row with no taller cell the button reaches 2 into the row's padding above and below.
    const int height = CellText::lineHeight(Theme::font(Theme::TextStyle::body)) + 4;
    return QRect(content.left(), content.top() + (content.height() - height) / 2, content.width(), height);
}

QList<QRect> ReviewTableDelegate::voicenoteLineRects(int row, const QRect &cellRect) const
{
    // For callers without an index at hand, such as hitTest(). When the model has no such cell, -1
    // stands for no playing note.
    const QModelIndex cell = model()->index(row, model()->sectionOf(Column::voicenote));
    return voicenoteLineRects(row, cell.isValid() ? cell.data(ReviewTableModel::PlayingVoicenoteRole).toInt() : -1,
                              cellRect);
}

// Works in two passes, because the block of notes is centred as a whole and its top is known only
// once the heights are added up. Notes 16 and 32 high with a gap of 8 make 56; in content 100 high
// starting at 8, the first goes to 8 + 22 = 30 and the second to 30 + 16 + 8 = 54.
QList<QRect> ReviewTableDelegate::voicenoteLineRects(int row, int playingLine, const QRect &cellRect) const
{
    const QRect content = contentRect(cellRect);
    const QFont font = Theme::font(Theme::TextStyle::body);
    const int speaker = speakerSize() + 2;
    // Room for the speaker is kept free beside every note, playing or not. Otherwise a label could
    // wrap anew when playback starts, and the row would change its height.
    const int width = content.width() - speaker;
    const QList<VoicenoteData> &notes = model()->operationAt(row).voicenotes;
    QList<QRect> rects;
    int total = 0;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const QString label = VoicenoteDisplayCell::labelText(notes[i]);
        const int height = CellText::wrappedHeight(label, font, width);
        const int textWidth = CellText::wrappedWidth(label, font, width);
        // The rectangle ends with the text, not with the column, so the empty space to its right
        // is not clickable. The playing note's rectangle is wider by the speaker, which makes the
        // symbol part of the hit area.
        rects.append(QRect(content.left(), 0, textWidth + (i == playingLine ? speaker : 0), height));
        total += height;
    }
    // There is one gap fewer than there are notes; the floor at 0 keeps a row without notes from
    // getting a negative height.
    total += kVoicenoteSpacing * int(std::max<qsizetype>(notes.size() - 1, 0));
    int y = content.top() + (content.height() - total) / 2;
    for (QRect &rect : rects) {
        rect.moveTop(y);
        y += rect.height() + kVoicenoteSpacing;
    }
    return rects;
}

QRect ReviewTableDelegate::nameFieldRect(const QRect &cellRect, int height)
{
    // The padding is taken twice: once for the cell and once for the field inside it. In a cell
    // 200 wide the text starts at 16 and is 168 wide. The caller passes the height, so that the
    // painted text and an edit field can each be centred at their own.
    const QRect inner = cellRect.adjusted(2 * kCellPadding, 0, -2 * kCellPadding, 0);
    return QRect(inner.left(), inner.top() + (inner.height() - height) / 2, inner.width(), height);
}

QFont ReviewTableDelegate::cellFont(const ReviewCellLook &look) const
{
    // The body font's figures are already of equal width in the fonts the
    // desktop uses, so `monospacedDigits` needs no font of its own.
    QFont font = Theme::font(Theme::TextStyle::body);
    // Italic and semibold change how wide text runs and so where it wraps. Measuring and drawing
    // both have to take their font from here, or rows come out too short or too tall.
    font.setItalic(look.italic);
    if (look.weight == CellFontWeight::semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// The frame of a copyable text or path, used both to paint it and to test clicks against it. The
// text is wrapped at the width left inside the frame's padding, which has to match the width
// contentHeight() uses for these kinds.
QRect ReviewTableDelegate::copyableFrame(const QRect &content, const ReviewCellLook &look, bool multiline) const
{
    const QFont font = cellFont(look);
    const int textWidth = content.width() - 2 * CopyableTextView::kPadding;
    const int textHeight = multiline ? CellText::wrappedHeight(look.text, font, textWidth) : CellText::lineHeight(font);
    return CopyableTextView::frame(content, textHeight);
}

int ReviewTableDelegate::contentHeight(int row, int section, int contentWidth) const
{
    const Column column = model()->columnAt(section);
    const ReviewColumnSpec &spec = reviewColumnSpec(column);
    const ReviewCellLook look = model()->look(row, column);
    const QFont font = cellFont(look);
    // The height returned leaves out the row's padding, which rowHeight() and sizeHint() add. Each
    // case mirrors what the matching paint method draws; a kind without a case of its own is
    // measured as plain text.
    switch (look.kind) {
    case ReviewCellKind::preview:
        // The same height with or without a poster, so the row does not jump when the image
        // arrives.
        return kPreviewHeight;
    case ReviewCellKind::copyableText:
    case ReviewCellKind::clickablePath: {
        const int width = contentWidth - 2 * CopyableTextView::kPadding;
        return (spec.multiline ? CellText::wrappedHeight(look.text, font, width) : CellText::lineHeight(font))
            + 2 * CopyableTextView::kPadding;
    }
    case ReviewCellKind::targetFolder:
        return CellText::lineHeight(font) + 2 * kFolderControlPadding;
    // This repeats the widths and gaps of voicenoteLineRects(). If the two differ, the centred
    // block no longer fills the content exactly and long labels can run over the row's edge.
    case ReviewCellKind::voicenotes: {
        const QList<VoicenoteData> &notes = model()->operationAt(row).voicenotes;
        const int width = contentWidth - speakerSize() - 2;
        int height = 0;
        for (const VoicenoteData &note : notes)
            height += CellText::wrappedHeight(VoicenoteDisplayCell::labelText(note), font, width);
        return height + kVoicenoteSpacing * int(std::max<qsizetype>(notes.size() - 1, 0));
    }
    default: {
        // The inset narrows the text on both sides and is then added back above and below, so a
        // placeholder makes its cell as tall as a one-line copyable text would.
        const int inset = copyableInset(column);
        const int width = contentWidth - 2 * inset;
        return (spec.multiline ? CellText::wrappedHeight(look.text, font, width) : CellText::lineHeight(font))
            + 2 * inset;
    }
    }
}

int ReviewTableDelegate::copyableInset(Column column)
{
    // The placeholder of an empty transcription sits where the copyable text
    // of the other rows starts.
    return column == Column::transcription ? CopyableTextView::kPadding : 0;
}

int ReviewTableDelegate::rowHeight(int row, const QList<int> &columnWidths) const
{
    int tallest = 0;
    // Stops at the shorter of the two counts, so a width list that is not yet filled is no error:
    // the missing columns do not count, and an empty list gives the bare padding of 16. With
    // contents 24, 300 and 48 high the row becomes 300 + 16 = 316.
    for (int section = 0; section < model()->columnCount() && section < columnWidths.size(); ++section) {
        const int width = columnWidths[section] - 2 * kCellPadding;
        tallest = std::max(tallest, contentHeight(row, section, width));
    }
    return tallest + 2 * kRowPadding;
}

QSize ReviewTableDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The table lays wrapped cells out at their column's width.
    const int width = option.rect.width();
    // The same sum as rowHeight(), for a single cell; the result is no lower than a line of the
    // view's own font.
    return QSize(width, contentHeight(index.row(), index.column(), width - 2 * kCellPadding) + 2 * kRowPadding)
        .expandedTo(QSize(0, option.fontMetrics.height()));
}

void ReviewTableDelegate::paintBackground(QPainter *painter, const QRect &rect, int row, const QPalette &palette) const
{
    // Even rows on the text background, odd rows on the alternate one, and a
    // hairline under every row.
    painter->fillRect(rect, palette.color(row % 2 == 0 ? QPalette::Base : QPalette::AlternateBase));
    // The hairline lies on the last pixel row inside the cell and is drawn after the fill, which
    // would cover it. In a cell from 0 to 99 it is at 99, so neighbouring rows do not paint over
    // it.
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), Theme::color(ThemeColor::separator, palette));
}

void ReviewTableDelegate::paintText(QPainter *painter, const QRect &content, const ReviewCellLook &look,
                                    Qt::Alignment alignment, bool multiline, const QPalette &palette) const
{
    const QFont font = cellFont(look);
    const QColor colour = Theme::color(look.color, palette);
    if (multiline)
        // Wrapped text leads, whatever the column's alignment.
        CellText::drawWrapped(painter, content, look.text, font, colour, Qt::AlignLeading | Qt::AlignVCenter);
    else
        CellText::drawLine(painter, content, look.text, font, colour, alignment | Qt::AlignVCenter);
}

void ReviewTableDelegate::paintCopyable(QPainter *painter, const QRect &content, const ReviewCellLook &look,
                                        bool multiline, bool hovered, const QPalette &palette) const
{
    // The frame may be lower than the content when another cell sets the row's height. The
    // background and the text both follow the frame, so hover colour and clickable area are the
    // same.
    const QRect frame = copyableFrame(content, look, multiline);
    CopyableTextView::paintBackground(painter, frame, hovered, palette);
    const QRect text = frame.adjusted(CopyableTextView::kPadding, CopyableTextView::kPadding,
                                      -CopyableTextView::kPadding, -CopyableTextView::kPadding);
    paintText(painter, text, look, Qt::AlignLeading, multiline, palette);
}

void ReviewTableDelegate::paintLink(QPainter *painter, const QRect &content, const ReviewCellLook &look,
                                    const QPalette &palette) const
{
    QFont font = cellFont(look);
    font.setUnderline(look.underlined);
    CellText::drawLine(painter, content, look.text, font, Theme::color(look.color, palette),
                       Qt::AlignLeading | Qt::AlignVCenter);
}

QRect ReviewTableDelegate::previewRect(const QRect &content)
{
    // Content taller than 300 leaves equal space above and below: at 400 the frame starts 50 down.
    return QRect(content.left(), content.top() + (content.height() - kPreviewHeight) / 2, content.width(),
                 kPreviewHeight);
}

void ReviewTableDelegate::paintPreview(QPainter *painter, const QRect &content, const QModelIndex &index,
                                       const QPalette &palette) const
{
    // Drawn as the hover-scrub thumbnail draws itself, so the one laid over
    // the hovered cell matches the painted ones around it.
    const QRect frame = previewRect(content);
    const QVariant poster = index.data(ReviewTableModel::PosterRole);
    if (poster.isValid()) {
        const QImage image = poster.value<QImage>();
        // The hint is not reset here; the save and restore around the cell in paint() undo it.
        // Without it a scaled poster looks jagged.
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // imageRect() is given sizes and no position, so its result is moved to where the frame
        // lies in the viewport.
        painter->drawImage(HoverScrubThumbnail::imageRect(image.size(), frame.size()).translated(frame.topLeft()),
                           image);
        return;
    }
    const QSize square = HoverScrubModel::maxDisplaySize;
    // The placeholder has the largest size a thumbnail can take. In a column narrower than that
    // its left offset turns negative, so the fill is cut to the frame here and the spinner is
    // clipped to it below.
    const QRect placeholder(frame.left() + (frame.width() - square.width()) / 2,
                            frame.top() + (frame.height() - square.height()) / 2, square.width(), square.height());
    QColor gray = Theme::color(ThemeColor::gray, palette);
    gray.setAlphaF(0.1f);
    painter->fillRect(placeholder.intersected(frame), gray);
    // Still loading: the spinner the thumbnail shows, at 0.8 of its size.
    painter->save();
    painter->setClipRect(frame);
    // The phase comes from the model, so the spinner turns only when the model changes the phase
    // and the cell is repainted; the delegate has no timer.
    Spinner::paint(*painter, QRectF(placeholder).center(), Spinner::kDiameter * 0.8,
                   Theme::color(ThemeColor::secondaryText, palette),
                   index.data(ReviewTableModel::PosterSpinnerPhaseRole).toInt());
    painter->restore();
}

void ReviewTableDelegate::paintName(QPainter *painter, const QRect &cellRect, const QModelIndex &index,
                                    const ReviewCellLook &look, const QPalette &palette) const
{
    // In edit form the field covers the cell.
    if (index.data(ReviewTableModel::EditingRole).toBool())
        return;
    const QFont font = cellFont(look);
    // The tint below covers this one-line rectangle, not the cell. An edited name keeps it after
    // the pointer has left.
    const QRect text = nameFieldRect(cellRect, CellText::lineHeight(font));
    if (index.data(ReviewTableModel::NamePointerRole).toBool() || index.data(ReviewTableModel::EditedRole).toBool()) {
        QColor tint = Theme::color(ThemeColor::yellow, palette);
        tint.setAlphaF(0.1f);
        painter->fillRect(text, tint);
    }
    CellText::drawLine(painter, text, look.text, font, Theme::color(look.color, palette),
                       Qt::AlignLeading | Qt::AlignVCenter);
}

void ReviewTableDelegate::paintFolderControl(QPainter *painter, const QRect &cellRect, const QModelIndex &index,
                                             const ReviewCellLook &look, const QPalette &palette) const
{
    const int row = index.row();
    const ReviewHit hover = index.data(ReviewTableModel::HoverRole).value<ReviewHit>();
    const bool hovered = hover.kind == ReviewHitKind::folderControl;
    const bool edited = index.data(ReviewTableModel::EditedRole).toBool();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect control = folderControlRect(cellRect);
    QPainterPath shape;
    // The outline is 0.5 wide and straddles its path, 0.25 to each side. Pulling the path in by
    // 0.25 keeps the whole stroke inside the control.
    shape.addRoundedRect(QRectF(control).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::color(ThemeColor::controlBackground, palette);
    if (edited || hovered) {
        QColor tint = Theme::color(ThemeColor::yellow, palette);
        tint.setAlphaF(0.1f);
        // The tint is only a tenth opaque, so the row's own stripe colour goes under it. The even
        // and odd choice has to match paintBackground(), or the control would show as a patch.
        painter->fillPath(shape, palette.color(row % 2 == 0 ? QPalette::Base : QPalette::AlternateBase));
        fill = tint;
    }
    painter->fillPath(shape, fill);
    painter->setPen(QPen(Theme::color(ThemeColor::separator, palette), 0.5));
    painter->drawPath(shape);
    painter->restore();

    const QFont font = cellFont(look);
    const int line = CellText::lineHeight(font);
    // From here the inner rectangle is used up from both ends. Take a control 200 wide at 8: inner
    // runs from 16 to 199, an icon of 16 sits at its left, and a chevron of 10 at its right takes
    // 190 to 199. The text gets what remains less two gaps of 6, that is 184 - 22 - 16 = 146.
    QRect inner = control.adjusted(8, kFolderControlPadding, -8, -kFolderControlPadding);
    const int iconSize = std::min(line, inner.height());
    painter->drawPixmap(
        QRect(inner.left(), inner.top() + (inner.height() - iconSize) / 2, iconSize, iconSize),
        symbol(QStringLiteral("folder.fill"), iconSize, Theme::color(ThemeColor::accent, palette), ratio));
    const int chevron = QFontMetrics(Theme::font(Theme::TextStyle::caption)).height() - 4;
    const QColor chevronColour = Theme::color(ThemeColor::secondaryText, palette);
    painter->drawPixmap(
        QRect(inner.right() - chevron + 1, inner.top() + (inner.height() - chevron) / 2, chevron, chevron),
        symbol(QStringLiteral("chevron.down"), chevron, chevronColour, ratio));
    inner.adjust(iconSize + 6, 0, -(chevron + 6), 0);
    // Cut in the middle, so that both the start of a long folder text and its last part stay
    // readable.
    CellText::drawLine(painter, inner, look.text, font, Theme::color(ThemeColor::primaryText, palette),
                       Qt::AlignLeading | Qt::AlignVCenter, Qt::ElideMiddle);
}

void ReviewTableDelegate::paintTagButton(QPainter *painter, const QRect &cellRect, const QModelIndex &index,
                                         const ReviewCellLook &look, const QPalette &palette) const
{
    const ReviewHit hover = index.data(ReviewTableModel::HoverRole).value<ReviewHit>();
    const bool hovered = hover.kind == ReviewHitKind::tagsButton;
    const QRect button = tagButtonRect(cellRect);
    if (hovered || index.data(ReviewTableModel::EditedRole).toBool()) {
        QColor tint = Theme::color(ThemeColor::yellow, palette);
        tint.setAlphaF(0.1f);
        painter->fillRect(button, tint);
    }
    const QFont font = cellFont(look);
    const int chevron = std::max(6, CellText::lineHeight(font) / 2);
    // QRect::right() is the last pixel inside, so adding 5 below leaves a gap of 4 pixels. A
    // button from 8 to 107 with a chevron of 8 has text up to 95 and the chevron from 100 to 107,
    // flush with the button's edge.
    QRect text = button.adjusted(0, 0, -(chevron + 4), 0);
    painter->drawPixmap(QRect(text.right() + 5, button.top() + (button.height() - chevron) / 2, chevron, chevron),
                        symbol(QStringLiteral("chevron.down"), chevron,
                               Theme::color(ThemeColor::secondaryText, palette),
                               painter->device()->devicePixelRatioF()));
    CellText::drawLine(painter, text, look.text, font, Theme::color(ThemeColor::primaryText, palette),
                       Qt::AlignLeading | Qt::AlignVCenter);
}

void ReviewTableDelegate::paintVoicenotes(QPainter *painter, const QRect &cellRect, const QModelIndex &index,
                                          const QPalette &palette) const
{
    const int row = index.row();
    const QList<VoicenoteData> &notes = model()->operationAt(row).voicenotes;
    // An empty QVariant turns into 0, which would mark the first note as playing. The model
    // therefore has to answer -1, not nothing, while no note of the row plays.
    const int playingLine = index.data(ReviewTableModel::PlayingVoicenoteRole).toInt();
    const QList<QRect> rects = voicenoteLineRects(row, playingLine, cellRect);
    const ReviewHit hover = index.data(ReviewTableModel::HoverRole).value<ReviewHit>();
    const int speaker = speakerSize();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QColor text = Theme::color(ThemeColor::primaryText, palette);
    for (qsizetype i = 0; i < notes.size() && i < rects.size(); ++i) {
        const bool playing = i == playingLine;
        const bool hovered = hover.kind == ReviewHitKind::voicenoteLine && hover.line == i;
        QFont font = Theme::font(Theme::TextStyle::body);
        font.setUnderline(playing || hovered);
        QRect label = rects[i];
        if (playing) {
            // Undoes the widening of the playing note's rectangle. With a label 100 wide at 8 and
            // a speaker of 12, the rectangle ends at 121, the label at 107, and the speaker takes
            // 110 to 121 after a gap of 2.
            label.setRight(label.right() - speaker - 2);
            painter->drawPixmap(
                QRect(label.right() + 3, label.top() + (label.height() - speaker) / 2, speaker, speaker),
                symbol(QStringLiteral("speaker.wave.2.fill"), speaker, Theme::color(ThemeColor::blue, palette), ratio));
        }
        // The label is wrapped a second time, now at the width of its widest line. That width was
        // rounded up when measured, so the lines fit and break where they did before.
        CellText::drawWrapped(painter, label, VoicenoteDisplayCell::labelText(notes[i]), font, text,
                              Qt::AlignLeading | Qt::AlignTop);
    }
}

void ReviewTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    const int section = index.column();
    const Column column = model()->columnAt(section);
    const ReviewColumnSpec &spec = reviewColumnSpec(column);
    const ReviewCellLook look = model()->look(row, column);
    const QPalette &palette = option.palette;
    const QRect content = contentRect(option.rect);
    const ReviewHit hover = index.data(ReviewTableModel::HoverRole).value<ReviewHit>();
    const bool hovered = hover.isCell(row, section);

    // Each cell paints its own piece of the stripe and hairline, before the content and outside
    // the clip. The view draws no background of its own through this method, as the base class is
    // not called.
    paintBackground(painter, option.rect, row, palette);
    painter->save();
    // Keeps content that is larger than its cell, such as wrapped text in a row not yet resized,
    // from running into the neighbours. The restore after the switch also drops painter settings
    // the cell methods leave behind.
    painter->setClipRect(option.rect);
    switch (look.kind) {
    case ReviewCellKind::copyableText:
    case ReviewCellKind::clickablePath:
        // hitTest() names the cell even when the pointer is in its padding, with the kind none.
        // The second condition keeps the frame from lighting up where a click would do nothing.
        paintCopyable(painter, content, look, spec.multiline, hovered && hover.kind != ReviewHitKind::none, palette);
        break;
    case ReviewCellKind::sourceFileLink:
        paintLink(painter, content, look, palette);
        break;
    case ReviewCellKind::preview:
        paintPreview(painter, content, index, palette);
        break;
    case ReviewCellKind::targetName:
        paintName(painter, option.rect, index, look, palette);
        break;
    case ReviewCellKind::targetFolder:
        paintFolderControl(painter, option.rect, index, look, palette);
        break;
    case ReviewCellKind::tags:
        paintTagButton(painter, option.rect, index, look, palette);
        break;
    case ReviewCellKind::voicenotes:
        paintVoicenotes(painter, option.rect, index, palette);
        break;
    default: {
        const int inset = copyableInset(column);
        paintText(painter, content.adjusted(inset, inset, -inset, -inset), look, horizontalOf(spec.cellAlignment),
                  spec.multiline, palette);
        break;
    }
    }
    painter->restore();
    // The table marks its current cell while it holds the keyboard focus.
    if (option.state & QStyle::State_HasFocus)
        paintFocusFrame(painter, option.rect, index, look, palette);
}

void ReviewTableDelegate::paintFocusFrame(QPainter *painter, const QRect &cellRect, const QModelIndex &index,
                                          const ReviewCellLook &look, const QPalette &palette) const
{
    // The keyboard's place: the whole cell, or the voice note it is on, in
    // the palette's highlight.
    QRectF frame = QRectF(cellRect).adjusted(2, 2, -2, -3);
    if (look.kind == ReviewCellKind::voicenotes) {
        const QList<QRect> lines =
            voicenoteLineRects(index.row(), index.data(ReviewTableModel::PlayingVoicenoteRole).toInt(), cellRect);
        const int line = index.data(ReviewTableModel::KeyboardLineRole).toInt();
        // A line that is out of range, for example after the row lost a note, falls back to the
        // frame of the whole cell. Otherwise the frame stands off the note by 4 and 3, cut so that
        // it stays within the cell's frame.
        if (line >= 0 && line < lines.size())
            frame = QRectF(lines[line]).adjusted(-4, -3, 4, 3).intersected(QRectF(cellRect).adjusted(2, 2, -2, -3));
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter->restore();
}

ReviewHit ReviewTableDelegate::hitTest(int row, int section, const QRect &cellRect, const QPoint &pos) const
{
    // The row and section are filled in from the start, so a caller learns the cell even when
    // nothing clickable is hit. The line stays -1 except on a voice note.
    ReviewHit hit{row, section, ReviewHitKind::none, -1};
    if (!cellRect.contains(pos))
        return hit;
    const Column column = model()->columnAt(section);
    const ReviewColumnSpec &spec = reviewColumnSpec(column);
    const ReviewCellLook look = model()->look(row, column);
    const QRect content = contentRect(cellRect);
    switch (look.kind) {
    case ReviewCellKind::copyableText:
        if (copyableFrame(content, look, spec.multiline).contains(pos))
            hit.kind = ReviewHitKind::copyText;
        break;
    case ReviewCellKind::clickablePath:
        if (copyableFrame(content, look, spec.multiline).contains(pos))
            hit.kind = ReviewHitKind::revealPath;
        break;
    case ReviewCellKind::sourceFileLink:
        // The whole cell follows the pointer; the link fills its width.
        hit.kind = ReviewHitKind::openLink;
        break;
    case ReviewCellKind::preview:
        hit.kind = ReviewHitKind::preview;
        break;
    case ReviewCellKind::targetFolder:
        if (folderControlRect(cellRect).contains(pos))
            hit.kind = ReviewHitKind::folderControl;
        break;
    case ReviewCellKind::tags:
        if (tagButtonRect(cellRect).contains(pos))
            hit.kind = ReviewHitKind::tagsButton;
        break;
    case ReviewCellKind::voicenotes: {
        // These rectangles include the speaker of a playing note, so a click on the symbol counts
        // as one on the note. They are stacked with gaps, so at most one contains the point;
        // between them the kind stays none.
        const QList<QRect> lines = voicenoteLineRects(row, cellRect);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(pos)) {
                hit.kind = ReviewHitKind::voicenoteLine;
                hit.line = int(i);
            }
        }
        break;
    }
    case ReviewCellKind::targetName: {
        // The display form takes clicks over the cell's whole width; the edit
        // form is the field's.
        if (!model()->index(row, section).data(ReviewTableModel::EditingRole).toBool()
            && cellRect.adjusted(kCellPadding, 0, -kCellPadding, 0).contains(pos))
            hit.kind = ReviewHitKind::nameCell;
        break;
    }
    default:
        break;
    }
    return hit;
}

bool ReviewTableDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // The null and validity checks come first, as the type and the model's look are read after
    // them.
    if (event && index.isValid() && event->type() == QEvent::ToolTip
        && model()->look(index).kind == ReviewCellKind::voicenotes) {
        // Each note has its own tooltip; the space between them has none.
        const ReviewHit hit = hitTest(index.row(), index.column(), option.rect, event->pos());
        if (hit.kind == ReviewHitKind::voicenoteLine) {
            // The rectangle given is the whole cell's, so Qt keeps the tip up while the pointer
            // moves within the cell. That is why the space between notes hides it explicitly
            // below. The line can index the notes directly, since hitTest() took it from the same
            // row's list.
            QToolTip::showText(event->globalPos(),
                               VoicenoteDisplayCell::tooltip(model()->operationAt(index.row()).voicenotes[hit.line]),
                               view->viewport(), option.rect);
        } else {
            QToolTip::hideText();
        }
        // Reports the event as handled also when no tip was shown; otherwise the view could go on
        // looking for another handler.
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
