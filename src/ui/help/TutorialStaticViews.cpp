/*
 * Draws the parts of the tutorial that need no player: a GIF, a folder tree, and two lines with an
 * arrow between them. The tree and the arrow view build their child widgets once, in their
 * constructors, and put the sorted folder's name in place of its marker while doing so. The GIF
 * view instead paints itself from the movie's current frame and ties the movie's running to its
 * own show and hide events. Link clicks are not handled here but passed on as a signal.
 */
#include "ui/help/TutorialStaticViews.h"

#include "categorization/PathBlocks.h"
#include "foundation/BundleResources.h"
#include "help/TutorialParser.h"
#include "help/TutorialText.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/PlaceholderPathControl.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString revealed(const QString &sortedFolderName, const QString &text)
{
    return TutorialText::revealSortedFolder(text, sortedFolderName);
}

// A name label that cuts its text at the end with an ellipsis.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text))
    {
        setTextFormat(Qt::PlainText);
        // With the width ignored and a minimum of 1, a long name cannot widen the row; it is cut
        // to the width the layout leaves.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(1);
        // The full name stays available here and in the tooltip, because the visible text may be
        // cut.
        setAccessibleName(m_full);
        setToolTip(m_full);
        setText(m_full);
    }

    QString fullText() const { return m_full; }

    QSize sizeHint() const override
    {
        // Measured on the full name, not on the text shown, so the hint does not shrink once the
        // name has been cut.
        return QSize(fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from the full name each time, so a label that grows again gets its letters back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

// ---- the animation ----

GIFImageView::GIFImageView(const QString &gifName, QWidget *parent) : QWidget(parent), m_gifName(gifName)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(gifName);
    const QString path = bundleResourcePath(gifName, QStringLiteral("gif"));
    // Without a resource, or with one that QMovie cannot read, m_movie stays null and the frame
    // size empty; the size hint and the height for a width are then 0 and nothing is painted.
    if (path.isEmpty())
        return;
    auto *movie = new QMovie(path, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return;
    }
    m_movie = movie;
    // Decodes the first frame before the movie runs, because the layout needs the size earlier
    // than that. Its size then serves for the proportions of all frames.
    m_movie->jumpToFrame(0);
    m_frameSize = m_movie->currentImage().size();
    connect(m_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
}

QRectF GIFImageView::pictureRect() const
{
    if (m_frameSize.isEmpty())
        return QRectF();
    // A frame of 400 × 200 in a widget of 600 × 400 is scaled to 600 × 300 and drawn at (0, 50),
    // centred.
    const QSizeF fitted = QSizeF(m_frameSize).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
}

int GIFImageView::heightForWidth(int width) const
{
    if (m_frameSize.isEmpty())
        return 0;
    // For a frame of 400 × 200, a width of 800 asks for a height of 400. If the owner caps the
    // height at 300, pictureRect narrows the picture to 600 and leaves 100 free on each side.
    return int(std::lround(double(width) * m_frameSize.height() / m_frameSize.width()));
}

QSize GIFImageView::sizeHint() const
{
    return m_frameSize.isEmpty() ? QSize(0, 0) : m_frameSize;
}

void GIFImageView::paintEvent(QPaintEvent *)
{
    if (!m_movie)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), m_movie->currentImage());
}

void GIFImageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On a paused movie start() resumes, so the animation goes on from the frame where hideEvent
    // left it.
    if (m_movie && m_movie->state() != QMovie::Running)
        m_movie->start();
}

void GIFImageView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hide that comes from the window system, such as minimising, leaves the movie running;
    // being hidden by the application pauses it and keeps the current frame.
    if (m_movie && !event->spontaneous())
        m_movie->setPaused(true);
}

// ---- the folder tree ----

FolderRowView::FolderRowView(const FolderNode &node, int depth, int indentWidth, QWidget *parent)
    : QWidget(parent)
    , m_node(node)
    , m_depth(depth)
    , m_indentWidth(indentWidth)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The same gap as between root rows, so rows are evenly spaced whatever their depth.
    column->setSpacing(PathsListView::kSpacing);

    auto *row = new QWidget(this);
    row->setFixedHeight(kRowHeight);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kSpacing);
    // The indentation is a widget, not a spacer: the row's spacing follows it
    // at every depth, as it follows every item.
    auto *indent = new QWidget(row);
    indent->setFixedSize(depth * indentWidth, 1);
    line->addWidget(indent);
    auto *icon = new QLabel(row);
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setPixmap(SymbolIcons::icon(PathIconKind::folder).pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    line->addWidget(icon);
    m_name = new ElidedLabel(node.name, row);
    m_name->setFont(Theme::systemFont(13));
    // The stretch gives the name the width left beside indentation and icon, and that width
    // decides where it is cut.
    line->addWidget(m_name, 1);
    column->addWidget(row);

    for (const FolderNode &child : node.children) {
        // Each child builds its own subtree inside this widget, one level deeper. With an indent
        // of 16, a grandchild of a root has depth 2 and is indented by 32.
        auto *childRow = new FolderRowView(child, depth + 1, indentWidth, this);
        m_children.append(childRow);
        column->addWidget(childRow);
    }
}

PathsListView::PathsListView(const QList<FolderNode> &rootNodes, const QString &sortedFolderName, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    column->setSpacing(kSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The names as the user reads them; ids stay as written.
    std::function<FolderNode(const FolderNode &)> shown = [&](const FolderNode &node) {
        // The rows get this copy, so they need to know nothing of the marker, and a row's node()
        // returns the name as shown. The function is a std::function because it calls itself for
        // the children.
        FolderNode copy{node.id, revealed(sortedFolderName, node.name), {}};
        for (const FolderNode &child : node.children)
            copy.children.append(shown(child));
        return copy;
    };
    for (const FolderNode &node : rootNodes) {
        auto *row = new FolderRowView(shown(node), 0, kIndentWidth, this);
        m_rows.append(row);
        column->addWidget(row);
    }
    // The fixed height keeps the panel as tall as its rows when the column around it has room to
    // spare.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QList<FolderRowView *> PathsListView::allRows() const
{
    QList<FolderRowView *> out;
    std::function<void(FolderRowView *)> walk = [&](FolderRowView *row) {
        // A row goes in before its children, and those before its next sibling: roots A (with B
        // and C) and D give A, B, C, D.
        out.append(row);
        for (FolderRowView *child : row->childRows())
            walk(child);
    };
    for (FolderRowView *row : m_rows)
        walk(row);
    return out;
}

void PathsListView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The colour is looked up at each paint from the current palette, so nothing has to be updated
    // when the palette changes.
    painter.fillPath(panel, Theme::color(ThemeColor::controlBackground, palette()));
}

// ---- the arrow connection ----

PlaceholderPathControl *makeTutorialPathControl(const QString &path, const QString &sortedFolderName, QWidget *parent)
{
    auto *control = new PlaceholderPathControl(path, PathControl::Style::standard, parent);
    // The control first makes its items from the path with the marker still in it. After that the
    // titles alone are changed, and the items are handed back with the rest of their data as it
    // was.
    QList<PathComponent> items = control->pathControl()->items();
    for (PathComponent &item : items)
        item.title = revealed(sortedFolderName, item.title);
    control->pathControl()->setPath(std::nullopt, items);
    control->setFixedHeight(ArrowConnectionView::kPathControlHeight);
    return control;
}

std::optional<QString> ArrowConnectionView::pathOfLine(const QString &line)
{
    // The first match in the line counts; a second path expression after it is dropped with the
    // surrounding text.
    const QRegularExpressionMatch match = HelpPaths::inlinePathRegex().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return inlinePathOf(match.captured(0));
}

ArrowConnectionView::ArrowConnectionView(const QString &line1, const QString &line2, const QString &sortedFolderName,
                                         QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    auto markdownLine = [&](const QString &text) {
        auto *view = new MarkdownView(this);
        view->setCentred(true);
        view->setMarkdownText(text);
        view->setTextSubstitution(TutorialText::kSortedFolderMarker, sortedFolderName);
        // Signal to signal: the href goes out unchanged, and whoever owns this view decides what a
        // click does.
        connect(view, &MarkdownView::linkActivated, this, &ArrowConnectionView::linkActivated);
        return view;
    };
    m_first = markdownLine(line1);
    column->addWidget(m_first);

    auto *arrow = new QLabel(this);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setPixmap(SymbolIcons::pixmap(QStringLiteral("arrow.down"), kArrowSize,
                                         Theme::color(ThemeColor::secondaryText, palette()), devicePixelRatioF()));
    arrow->setAccessibleName(QStringLiteral("arrow.down"));
    column->addWidget(arrow);

    // Exactly one of m_secondPath and m_secondMarkdown gets set. The other stays null, so callers
    // of their getters must check.
    if (const auto path = pathOfLine(line2)) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        m_secondPath = makeTutorialPathControl(*path, sortedFolderName, this);
        row->addWidget(m_secondPath);
        row->addStretch(1);
        column->addLayout(row);
    } else {
        m_secondMarkdown = markdownLine(line2);
        column->addWidget(m_secondMarkdown);
    }
}
