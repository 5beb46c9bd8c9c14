/*
 * Fills the review sheet's button bar and ties it to the CategorizeVideosSummary. The bar keeps no
 * copy of the sheet's state: clicks and shortcuts end in the summary's methods, and refresh()
 * reads the mode, the texts, the clip count and the flags back from it. The constructor gives the
 * buttons no text, so refresh() has to run before the bar is of use and again after each change.
 * The primary button shows either its own text or two labels laid over it, and keeps their colours
 * in step with its palette through change events.
 */
#include "ui/review/SummaryButtonBar.h"

#include "foundation/LocalizationManager.h"
#include "review/CategorizeVideosSummary.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

// --- Primary button ------------------------------------------------------------

SummaryPrimaryButton::SummaryPrimaryButton(QWidget *parent)
    : QPushButton(parent)
    , m_stack(new QWidget(this))
    , m_line1(new QLabel(m_stack))
    , m_line2(new QLabel(m_stack))
{
    setObjectName(QStringLiteral("primaryButton"));
    // Mouse events over the two lines go to the button itself, as though the labels were not
    // there.
    m_stack->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(m_stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (QLabel *line : {m_line1, m_line2}) {
        line->setTextFormat(Qt::PlainText);
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
    }
    m_line2->setFont(Theme::font(Theme::TextStyle::caption, font()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 4, 12, 4);
    outer->addWidget(m_stack, 0, Qt::AlignCenter);
    m_stack->hide();
    restyle();
}

// The two forms exclude each other: either the button paints `first` itself and the stack is
// hidden, or its own text is empty and the labels show both lines.
void SummaryPrimaryButton::setLines(const QString &first, const std::optional<QString> &second)
{
    m_first = first;
    m_second = second;
    if (second) {
        // Otherwise the button would paint its own text beneath the labels.
        setText(QString());
        m_line1->setText(first);
        m_line2->setText(*second);
        m_stack->show();
    } else {
        m_stack->hide();
        setText(first);
    }
    // The accessible name says what a screen reader should read either way.
    setAccessibleName(second ? first + QLatin1Char('\n') + *second : first);
    // The hint depends on whether there is a second line, so the layout has to ask for it again.
    updateGeometry();
}

// With two lines the button's own text is empty and the base hint knows nothing of the labels.
// Their size plus 28 by 10 covers the layout's margins (12 + 12 and 4 + 4) with a little to spare:
// lines of 150 by 34 ask for at least 178 by 44. The larger of the two hints wins in each
// direction.
QSize SummaryPrimaryButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    if (m_second) {
        const QSize lines = m_stack->sizeHint();
        hint = hint.expandedTo(QSize(lines.width() + 28, lines.height() + 10));
    }
    return hint;
}

// Keeps a tight layout from squeezing the button until its lines are cut off.
QSize SummaryPrimaryButton::minimumSizeHint() const
{
    return sizeHint();
}

// restyle() itself sets a font on this button and palettes on the labels; neither is a palette
// change of the button, so those steps do not lead back here.
void SummaryPrimaryButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        restyle();
}

// Takes two passes when the palette is not yet the prominent one: the first only styles the button
// and returns, and the resulting palette change starts the second, which finds the accent and
// white in place and goes on to the fonts and the labels' colours.
void SummaryPrimaryButton::restyle()
{
    // The prominent button's colours; the caption a little dimmer.
    const QPalette palette = this->palette();
    if (palette.color(QPalette::Button) != Theme::color(ThemeColor::accent, palette)
        || palette.color(QPalette::ButtonText) != Qt::white) {
        Theme::styleButton(this, Theme::ButtonRole::prominent);
        return; // the palette change comes back here
    }
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    m_line1->setFont(bold);
    const QColor text = isEnabled() ? QColor(Qt::white) : palette.color(QPalette::Disabled, QPalette::ButtonText);
    QColor caption = text;
    caption.setAlphaF(0.8);
    QPalette first = m_line1->palette();
    first.setColor(QPalette::WindowText, text);
    m_line1->setPalette(first);
    QPalette second = m_line2->palette();
    second.setColor(QPalette::WindowText, caption);
    m_line2->setPalette(second);
}

// --- The bar ---------------------------------------------------------------------

SummaryButtonBar::SummaryButtonBar(CategorizeVideosSummary *summary, QWidget *parent)
    : QWidget(parent)
    , m_summary(summary)
    , m_export(new QPushButton(this))
    , m_cancel(new QPushButton(this))
    , m_primary(new SummaryPrimaryButton(this))
{
    setObjectName(QStringLiteral("buttonBar"));
    Theme::applyBackgroundRole(this, ThemeColor::barBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);

    m_export->setObjectName(QStringLiteral("exportWorkbookButton"));
    m_export->setAutoDefault(false);
    m_export->setIcon(QIcon(SymbolIcons::pixmap(
        QStringLiteral("arrow.down.doc"), 16, Theme::color(ThemeColor::primaryText, palette()), devicePixelRatioF())));
    connect(m_export, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::exportWorkbook);
    row->addWidget(m_export);
    row->addStretch(1);

    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    // Stays enabled during an apply run. (Shortcuts of their own: a button's
    // shortcut is replaced by its text's mnemonic whenever the text changes.)
    auto *cancelKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    // Going through click() gives the key the same path as the mouse, by way of the clicked signal
    // below.
    connect(cancelKey, &QShortcut::activated, m_cancel, [this] {
        if (m_cancel->isEnabled())
            m_cancel->click();
    });
    connect(m_cancel, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::handleCancel);
    row->addWidget(m_cancel);

    m_primary->setAutoDefault(false);
    // The keypad's Enter as well; a disabled button ignores both.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(shortcut, &QShortcut::activated, m_primary, [this] {
            if (m_primary->isEnabled())
                m_primary->click();
        });
    }
    connect(m_primary, &QPushButton::clicked, m_summary, &CategorizeVideosSummary::handleApply);
    row->addWidget(m_primary);
}

// Looks the key up anew on each call, so nothing has to be invalidated here when the texts change.
QString SummaryButtonBar::text(const QString &key) const
{
    return m_summary->localizationManager().localizedString(key);
}

void SummaryButtonBar::refresh()
{
    const bool review = m_summary->effectiveMode() == SummaryViewMode::review;
    m_export->setText(
        standardLocalizedString(QStringLiteral("Download Workbook †"), &m_summary->localizationManager()));
    // Any mode other than review counts as preview, here and for the primary button.
    m_cancel->setText(text(review ? QStringLiteral("categorize_summary.cancel_button")
                                  : QStringLiteral("categorize_summary.cancel_preview_button")));
    if (review) {
        m_primary->setLines(text(QStringLiteral("categorize_summary.copy_videos_button")), std::nullopt);
    } else {
        const LocalizationManager &texts = m_summary->localizationManager();
        // The count travels as a replacement for the placeholder: with 12 clips, "12" is passed
        // for {count}.
        m_primary->setLines(
            texts.localizedText(QStringLiteral("categorize_summary.categorize_button_line1")),
            texts.localizedText(QStringLiteral("categorize_summary.categorize_button_line2"),
                                {{QStringLiteral("{count}"), QString::number(m_summary->agentClipCount())}}));
    }
    // Only the primary is locked during an apply run, and its shortcuts with it, since they test
    // isEnabled(). Cancel stays available to reach handleCancel().
    m_primary->setEnabled(!m_summary->isApplying());
    m_export->setVisible(m_summary->isQAUser());
}
