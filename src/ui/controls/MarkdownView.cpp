/*
 * Turns Markdown into HTML, shows it at full height and reports an activated link as a signal
 * instead of following it. Changes of text, centring, substitution or palette go through render(),
 * which rebuilds the document and empties the cached heights; heightForWidth fills that cache
 * again as layouts ask. A click is judged across the three mouse handlers, which share the press
 * position, the pressed link and a drag flag.
 */
#include "ui/controls/MarkdownView.h"

#include "controls/MarkdownRenderer.h"
#include "ui/controls/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>
#include <memory>

MarkdownView::MarkdownView(QWidget *parent) : QTextBrowser(parent)
{
    // Otherwise QTextBrowser would load a clicked link as its own source and replace the text on
    // show.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Minimum makes the size hint the least height a layout may give. With the scroll bars off,
    // anything cut at the bottom would be hard to reach.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    document()->setDocumentMargin(0);
}

void MarkdownView::setMarkdownText(const QString &markdown)
{
    m_markdown = markdown;
    render();
}

void MarkdownView::setCentred(bool centred)
{
    if (m_centred == centred)
        return;
    m_centred = centred;
    render();
}

void MarkdownView::render()
{
    // The style sheet applies to HTML set after it.
    document()->setDefaultStyleSheet(Theme::markdownStyleSheet(palette(), m_centred));
    QString html = MarkdownRenderer::toHtml(m_markdown);
    // Replaced in the finished HTML, so the marker has to come through the renderer unchanged.
    // Escaping turns "a<b" into "a&lt;b", which shows as typed. An empty marker is skipped because
    // QString::replace would match it between all characters.
    if (!m_marker.isEmpty())
        html.replace(m_marker, m_substitute.toHtmlEscaped());
    setHtml(html);
    m_heights.clear();
    updateGeometry();
}

void MarkdownView::setTextSubstitution(const QString &marker, const QString &text)
{
    m_marker = marker;
    m_substitute = text;
    render();
}

int MarkdownView::heightForWidth(int width) const
{
    // Layouts ask again and again for the same few widths, and laying the
    // text out afresh each time makes opening a long page sluggish.
    const auto known = m_heights.constFind(width);
    if (known != m_heights.cend())
        return known.value();
    // Measured on a clone: setting the width on the shown document would lay out the visible text
    // anew for a width that is only being asked about. The height is rounded up, 50.2 to 51, so
    // the last line is not clipped.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(qMax(1, width - 2 * frameWidth()));
    const int height = int(std::ceil(copy->size().height())) + 2 * frameWidth();
    // With eight widths stored, a ninth empties the cache first, so resizing a window does not
    // make it grow without end.
    if (m_heights.size() >= kRememberedWidths)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize MarkdownView::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : QTextBrowser::sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize MarkdownView::minimumSizeHint() const
{
    return QSize(QTextBrowser::minimumSizeHint().width(), heightForWidth(width()));
}

void MarkdownView::mousePressEvent(QMouseEvent *event)
{
    m_pressPosition = event->position().toPoint();
    m_dragged = false;
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(m_pressPosition) : QString();
    QTextBrowser::mousePressEvent(event);
}

void MarkdownView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    const QString anchor = event->button() == Qt::LeftButton ? anchorAt(position) : QString();
    // Taken and cleared in one step, so another release without its own press cannot activate the
    // link again.
    const QString pressed = std::exchange(m_pressedAnchor, QString());
    // The distance alone would miss a pointer that moved away and came back to the link; m_dragged
    // remembers that.
    const bool dragged =
        m_dragged || (position - m_pressPosition).manhattanLength() >= QApplication::startDragDistance();
    QTextBrowser::mouseReleaseEvent(event);
    // A press and release on the same link; a drag that selects text is no click.
    if (!anchor.isEmpty() && anchor == pressed && !dragged)
        emit linkActivated(anchor);
}

void MarkdownView::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance())
        m_dragged = true;
    QTextBrowser::mouseMoveEvent(event);
}

QString MarkdownView::focusedAnchor() const
{
    // Tab selects a link's text; the format of its first character holds the target.
    const QTextCursor focus = textCursor();
    if (!focus.hasSelection())
        return {};
    QTextCursor first(document());
    // charFormat() describes the character before the cursor. For a selection starting at 10 the
    // cursor goes to 11, which gives the format of character 10.
    first.setPosition(focus.selectionStart() + 1);
    const QTextCharFormat format = first.charFormat();
    return format.isAnchor() ? format.anchorHref() : QString();
}

void MarkdownView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString anchor = focusedAnchor();
        if (!anchor.isEmpty()) {
            event->accept();
            emit linkActivated(anchor);
            return;
        }
    }
    QTextBrowser::keyPressEvent(event);
}

void MarkdownView::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_markdown.isEmpty())
        render();
    // These change the line heights but not the HTML, so dropping the cached heights is enough.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_heights.clear();
        updateGeometry();
    }
}
