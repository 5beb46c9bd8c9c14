#pragma once

// Paints every cell of the review table and knows where, inside a cell, the
// clickable parts lie. No widget per cell: the table stays as fast with ten
// thousand rows as with ten. It reads what it draws from the model alone (the
// cell's look and its roles: hover, poster, edits, playback, the keyboard's
// voice note), the cell's place from the style option and the pixel ratio
// from the device it paints on; it knows no view.

#include "review/ReviewCells.h"
#include "review/ReviewHit.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

class ReviewTableModel;
class QTextLayout;

// Texts inside a cell: one line cut at the end, or wrapped lines (breaking
// between words, or anywhere in a long path).
namespace CellText {
int lineHeight(const QFont &font);
int wrappedHeight(const QString &text, const QFont &font, int width);
// The widest wrapped line (for hit areas that end with the text).
int wrappedWidth(const QString &text, const QFont &font, int width);
void drawWrapped(QPainter *painter, const QRect &rect, const QString &text, const QFont &font, const QColor &colour,
                 Qt::Alignment alignment);
void drawLine(QPainter *painter, const QRect &rect, const QString &text, const QFont &font, const QColor &colour,
              Qt::Alignment alignment, Qt::TextElideMode elide = Qt::ElideRight);
} // namespace CellText

class ReviewTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Horizontal padding of every cell, and vertical padding of every row.
    static constexpr int kCellPadding = 8;
    static constexpr int kRowPadding = 8;
    // The preview's frame.
    static constexpr int kPreviewHeight = 300;
    // Above and below the folder control's text; between two voice notes.
    static constexpr int kFolderControlPadding = 4;
    static constexpr int kVoicenoteSpacing = 8;

    explicit ReviewTableDelegate(ReviewTableModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The height of the row's tallest cell at the given column widths (one per
    // section), plus the row's padding.
    int rowHeight(int row, const QList<int> &columnWidths) const;
    // The height of one cell's content at `contentWidth`.
    int contentHeight(int row, int section, int contentWidth) const;

    // What lies at `pos` (viewport coordinates) inside the cell `cellRect`.
    ReviewHit hitTest(int row, int section, const QRect &cellRect, const QPoint &pos) const;
    // The rectangle of a cell's content: the cell less its horizontal padding.
    static QRect contentRect(const QRect &cellRect);
    // The inset of a plain cell's text in a column of copyable text, so that
    // both start at the same place.
    static int copyableInset(ColumnVisibility::Column column);
    // Where the name cell's text (display form) or its field (edit form) sits:
    // inside the cell's own padding too, centred vertically.
    static QRect nameFieldRect(const QRect &cellRect, int height);
    // Where the clip's poster (and the thumbnail over a hovered one) sits in
    // the preview cell's content: its full width, 300 high, centred.
    static QRect previewRect(const QRect &content);

    // The body font and its variants the cells draw with.
    QFont cellFont(const ReviewCellLook &look) const;

    // The closed folder control and the tag button inside a cell.
    QRect folderControlRect(const QRect &cellRect) const;
    QRect tagButtonRect(const QRect &cellRect) const;
    // One rectangle per voice note of the row (its line and, while playing,
    // the speaker), in the cell's content.
    QList<QRect> voicenoteLineRects(int row, const QRect &cellRect) const;
    // A monochrome symbol, drawn once per name, size, colour and pixel ratio.
    QPixmap symbol(const QString &name, int size, const QColor &colour, qreal ratio) const;

private:
    ReviewTableModel *model() const;
    void paintBackground(QPainter *painter, const QRect &rect, int row, const QPalette &palette) const;
    void paintText(QPainter *painter, const QRect &content, const ReviewCellLook &look, Qt::Alignment alignment,
                   bool multiline, const QPalette &palette) const;
    void paintCopyable(QPainter *painter, const QRect &content, const ReviewCellLook &look, bool multiline,
                       bool hovered, const QPalette &palette) const;
    void paintLink(QPainter *painter, const QRect &content, const ReviewCellLook &look, const QPalette &palette) const;
    void paintPreview(QPainter *painter, const QRect &content, const QModelIndex &index, const QPalette &palette) const;
    void paintName(QPainter *painter, const QRect &cellRect, const QModelIndex &index, const ReviewCellLook &look,
                   const QPalette &palette) const;
    void paintFolderControl(QPainter *painter, const QRect &cellRect, const QModelIndex &index,
                            const ReviewCellLook &look, const QPalette &palette) const;
    void paintTagButton(QPainter *painter, const QRect &cellRect, const QModelIndex &index, const ReviewCellLook &look,
                        const QPalette &palette) const;
    void paintVoicenotes(QPainter *painter, const QRect &cellRect, const QModelIndex &index,
                         const QPalette &palette) const;
    void paintFocusFrame(QPainter *painter, const QRect &cellRect, const QModelIndex &index, const ReviewCellLook &look,
                         const QPalette &palette) const;
    // The lines of the row's notes in a cell, the playing one (or none: -1)
    // with room for its speaker.
    QList<QRect> voicenoteLineRects(int row, int playingLine, const QRect &cellRect) const;
    int speakerSize() const;
    QRect copyableFrame(const QRect &content, const ReviewCellLook &look, bool multiline) const;

    ReviewTableModel *m_model;
    mutable QHash<QString, QPixmap> m_symbols;
};
