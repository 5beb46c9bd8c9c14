/*
 * Turns a flow state into a progress panel. The constructor lays the widgets out once, and
 * refresh() computes a ProgressPresentation from the stored state and the current language and
 * pushes it into them. A changed state and a changed language both end in refresh(), so the
 * widgets follow a single path. The detail text also depends on the panel's width, so a resize
 * cuts it again from the stored presentation.
 */
#include "ui/review/CategorizationProgressView.h"

#include "ui/controls/Theme.h"

#include "foundation/LocalizationManager.h"
#include "ui/review/AgentThinkingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Scales the point size, so `base` needs a size set in points: 12 pt at 1.15 gives 13.8 pt.
QFont scaled(const QFont &base, double factor, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// The lines `text` takes at `width`, breaking between words or, for a long
// path, anywhere.
QStringList wrappedLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's length is read, since it decides how many
        // characters the line takes.
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// `text` in at most `maxLines` lines of `width`, cut in the middle with an
// ellipsis when it is longer, so that both the start and the end of a path
// stay readable.
QString fitInLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // Without room there is nothing to measure against, so the text goes back uncut until a later
    // resize.
    if (width <= 0 || text.isEmpty())
        return text;
    QStringList lines = wrappedLines(text, font, width);
    if (lines.size() <= maxLines)
        return lines.join(u'\n');
    // The most characters kept, found by halving.
    qsizetype low = 0;
    // The whole text is already known not to fit, so at least one character is dropped.
    qsizetype high = text.size() - 1;
    QString best = QStringLiteral("…");
    // For 100 characters the first try keeps 49, 25 from the start and 24 from the end. If that
    // fits, the search goes on from 50, otherwise up to 48. When no try fits, the lone ellipsis
    // remains.
    while (low <= high) {
        const qsizetype keep = (low + high) / 2;
        const qsizetype head = (keep + 1) / 2;
        const QString candidate = text.left(head) + QStringLiteral("…") + text.right(keep - head);
        lines = wrappedLines(candidate, font, width);
        if (lines.size() <= maxLines) {
            best = lines.join(u'\n');
            low = keep + 1;
        } else {
            high = keep - 1;
        }
    }
    return best;
}

} // namespace

CategorizationProgressView::CategorizationProgressView(CategorizationFlowState flowState,
                                                       LocalizationManager &localization, QWidget *parent,
                                                       std::chrono::milliseconds captionInterval)
    : QWidget(parent)
    , m_flowState(std::move(flowState))
    , m_localization(&localization)
    , m_captionInterval(captionInterval)
    , m_title(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_percent(new QLabel(this))
    , m_count(new QLabel(this))
    , m_detail(new QLabel(this))
{
    setMinimumWidth(500);
    setMaximumWidth(600);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    m_title->setFont(scaled(font(), 1.15, true));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    auto *barRow = new QHBoxLayout();
    barRow->setSpacing(8);
    m_bar->setRange(0, kBarMaximum);
    m_bar->setTextVisible(false);
    m_bar->setMinimumHeight(8);
    m_percent->setFont(scaled(font(), 0.85));
    Theme::applyTextRole(m_percent, ThemeColor::secondaryText);
    // A fixed width keeps the bar from changing length as the percentage gains digits.
    m_percent->setFixedWidth(50);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barRow->addWidget(m_bar, 1, Qt::AlignVCenter);
    barRow->addWidget(m_percent, 0, Qt::AlignVCenter);
    column->addLayout(barRow);

    m_count->setFont(scaled(font(), 0.75));
    Theme::applyTextRole(m_count, ThemeColor::secondaryText);
    m_count->setAlignment(Qt::AlignRight);
    column->addWidget(m_count);

    m_detail->setFont(scaled(font(), 0.85));
    Theme::applyTextRole(m_detail, ThemeColor::secondaryText);
    // Plain text, so that characters in a path are not read as markup.
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines are reserved, so the panel keeps its height as the text changes.
    m_detail->setMinimumHeight(2 * QFontMetrics(m_detail->font()).lineSpacing());
    // The label's own text must not widen the panel: the width decides the cut, not the other way
    // round.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_detail);

    connect(m_localization, &LocalizationManager::changed, this, &CategorizationProgressView::refresh);
    refresh();
}

void CategorizationProgressView::setFlowState(const CategorizationFlowState &state)
{
    // An equal state leaves the widgets untouched.
    if (state == m_flowState)
        return;
    m_flowState = state;
    refresh();
}

void CategorizationProgressView::refresh()
{
    LocalizationManager *localization = m_localization;
    m_presentation = progressPresentation(
        m_flowState, [localization](const QString &key) { return localization->localizedString(key); });
    const ProgressPresentation &p = m_presentation;

    m_title->setText(p.title);

    if (p.indeterminate) {
        // An empty range from 0 to 0 makes QProgressBar show a busy indicator instead of a value.
        m_bar->setRange(0, 0);
        m_bar->setPalette(palette());
    } else {
        m_bar->setRange(0, kBarMaximum);
        // QProgressBar ignores a value outside its range: the value is held
        // inside it, while the label keeps the fraction as computed.
        const double percent = std::trunc(p.fraction * kBarMaximum);
        // A fraction of 0.678 shows as 67, and one of 1.2 is held at 100.
        m_bar->setValue(int(std::clamp(percent, 0.0, double(kBarMaximum))));
        QPalette tinted = palette();
        tinted.setColor(QPalette::Highlight, Theme::color(ThemeColor::blue, tinted));
        m_bar->setPalette(tinted);
    }
    m_bar->setAccessibleName(p.accessibleName);
    m_bar->setAccessibleDescription(p.accessibleValue);
    m_percent->setText(p.percentText);
    m_percent->setVisible(!p.indeterminate);

    m_count->setText(p.countText);
    m_count->setVisible(!p.countText.isEmpty());

    if (p.indeterminate) {
        m_detail->hide();
        // The caption is made once per categorizing run. A further refresh keeps it, so its timer
        // is not started over.
        if (!m_caption) {
            m_caption = new AgentThinkingLabel(this, m_captionInterval);
            static_cast<QVBoxLayout *>(layout())->addWidget(m_caption);
        }
        m_caption->show();
    } else {
        // Leaving the categorizing state ends the caption and its timer.
        delete m_caption;
        // Cleared so that thinkingCaption() gives null and the next categorizing state makes a new
        // caption.
        m_caption = nullptr;
        m_detail->show();
        elideDetail();
    }
}

void CategorizationProgressView::elideDetail()
{
    const QString &full = m_presentation.detailText;
    const QMargins margins = layout()->contentsMargins();
    // The width inside the margins: a panel 500 wide with margins of 24 leaves 452. Zero makes
    // fitInLines return the text whole.
    const int width = std::max(0, this->width() - margins.left() - margins.right());
    m_detail->setText(fitInLines(full, m_detail->font(), width, 2));
    m_detail->setToolTip(full);
}

void CategorizationProgressView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // While the caption is up the detail label is hidden; refresh() cuts the text when it returns.
    if (!m_presentation.indeterminate)
        elideDetail();
}
