/*
 * Builds a centred column of symbol, texts, rows and button once, in the constructor, and
 * afterwards changes only its wording and the height of its list. The translated texts are set by
 * retitle, at the end of construction and again when the localization manager signals a change.
 * Heights flow upward: each row's text works out how tall it is at a given width, the box's layout
 * adds the rows up, and fitList pins the scroll area to that sum or to its limit. Since wrapping
 * depends on width, the fit is repeated on resize and on show.
 */
#include "ui/review/ErrorListWidget.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The list's box: the control background in a rounded rectangle.
class RoundedBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Theme::color(ThemeColor::controlBackground, palette()));
    }
};

} // namespace

// --- WrappedSelectableText ---------------------------------------------------------------

WrappedSelectableText::WrappedSelectableText(const QString &text, QWidget *parent) : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setOpenLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    setFont(Theme::systemFont(13));
    setPlainText(text);
}

// Wraps the live document at the asked width, reads the height and puts the old width back. With
// no frame, a laid-out height of 33.2 gives 34: rounding up keeps the last line from being cut
// off.
int WrappedSelectableText::heightForWidth(int width) const
{
    QTextDocument *doc = document();
    const qreal previous = doc->textWidth();
    // Whatever the frame leaves is raised to at least 1, since QTextDocument takes a negative text
    // width as no wrapping at all.
    doc->setTextWidth(std::max(width - 2 * frameWidth(), 1));
    const int height = int(std::ceil(doc->size().height())) + 2 * frameWidth();
    // The same document is on screen, so a mere query from the layout must not leave it wrapped at
    // the trial width.
    doc->setTextWidth(previous);
    return height;
}

QSize WrappedSelectableText::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return QSize(width, heightForWidth(width));
}

QSize WrappedSelectableText::minimumSizeHint() const
{
    return QSize(50, fontMetrics().height());
}

void WrappedSelectableText::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    // A new width may need another height.
    updateGeometry();
}

// --- ErrorListWidget -----------------------------------------------------------------------

ErrorListWidget::ErrorListWidget(QStringList errors, std::function<void()> onDismiss, LocalizationManager &manager,
                                 QWidget *parent)
    : QWidget(parent)
    , m_errors(std::move(errors))
    , m_onDismiss(std::move(onDismiss))
    , m_manager(&manager)
{
    setObjectName(QStringLiteral("errorListDialog"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(this);
    column->setMinimumWidth(500);
    column->setMaximumWidth(600);
    // The side stretches weigh 1 each against the column's 100, so the column takes nearly all the
    // room until it reaches 600; the rest is then split evenly. At 1000 wide that leaves about 200
    // on each side.
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);

    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(30, 30, 30, 30);
    stack->setSpacing(20);
    stack->addStretch(1);

    auto *icon = new QLabel(column);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 48,
                                        Theme::color(ThemeColor::orange, palette()), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon);

    m_title = new QLabel(column);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Theme::font(Theme::TextStyle::headline));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    stack->addWidget(m_title);

    m_message = new QLabel(column);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(Theme::font(Theme::TextStyle::subheadline));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    Theme::applyTextRole(m_message, ThemeColor::secondaryText);
    stack->addWidget(m_message);

    m_scroll = new QScrollArea(column);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumHeight(kListMaxHeight);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent: setWidget below hands it to the scroll area, once its layout and rows
    // are in place.
    auto *box = new RoundedBox;
    auto *list = new QVBoxLayout(box);
    const int padding = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    list->setContentsMargins(padding, padding, padding, padding);
    list->setSpacing(12);
    const QString bullet = localizedString(QStringLiteral("•"));
    QFont bulletFont = Theme::systemFont(14);
    bulletFont.setBold(true);
    // A divider precedes each row but the first, so three errors give three texts and two
    // dividers, and an empty list gives neither.
    for (qsizetype i = 0; i < m_errors.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame(box);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            Theme::applyTextRole(divider, ThemeColor::separator);
            list->addWidget(divider);
            m_dividers.append(divider);
        }
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *mark = new QLabel(bullet, box);
        mark->setFont(bulletFont);
        Theme::applyTextRole(mark, ThemeColor::red);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *text = new WrappedSelectableText(m_errors[i], box);
        row->addWidget(text, 1, Qt::AlignTop);
        m_texts.append(text);
        list->addLayout(row);
    }
    list->addStretch(1);
    m_scroll->setWidget(box);
    stack->addWidget(m_scroll);

    m_close = new QPushButton(column);
    m_close->setDefault(true);
    m_close->setMinimumHeight(m_close->sizeHint().height() + 8);
    m_close->setMinimumWidth(120);
    // The widget does not hide or close itself; that is up to the callback. Calling an empty
    // std::function would throw, hence the check.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    stack->addWidget(m_close, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    if (m_manager)
        connect(m_manager, &LocalizationManager::changed, this, &ErrorListWidget::retitle);
    // The title, the message and the button have no text until this call, which needs all three to
    // exist.
    retitle();
}

void ErrorListWidget::fitList()
{
    // As tall as the rows, up to the list's limit; beyond it the list scrolls.
    QWidget *box = m_scroll->widget();
    const int width = m_scroll->viewport()->width();
    // One wrapping text is enough to make the layout depend on width; with no errors it does not,
    // and the size hint is used. Rows adding up to 120 give 120, rows adding up to 420 give 300.
    const int content =
        box->layout()->hasHeightForWidth() ? box->layout()->totalHeightForWidth(width) : box->sizeHint().height();
    const int height = std::min(content, kListMaxHeight);
    if (m_scroll->height() != height)
        m_scroll->setFixedHeight(height);
}

void ErrorListWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitList();
}

// Measured again on show, since the viewport may not have had its final width while the widget was
// hidden.
void ErrorListWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitList();
}

void ErrorListWidget::retitle()
{
    // The manager is held by a QPointer; once it is gone, the key itself, such as common.close, is
    // shown.
    const auto text = [this](const char *key) {
        const QString k = QString::fromLatin1(key);
        return m_manager ? m_manager->localizedString(k) : k;
    };
    m_title->setText(text("copy_videos_error.dialog_title"));
    m_message->setText(text("copy_videos_error.dialog_message"));
    m_close->setText(text("common.close"));
}
