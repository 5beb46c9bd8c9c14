/*
 * Builds a fixed-width error sheet and reports its dismissal to the presenter once per showing.
 * The constructor fills the rows; showEvent measures the sheet again, clears m_dismissed and moves
 * the focus to OK. The ways to close it meet in done(), which reads and sets that flag. Links in
 * the message pass through handleMarkdownLink and leave the sheet open.
 */
#include "ui/controls/MarkdownErrorDialog.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 400;
constexpr int kPadding = 30;
constexpr int kSpacing = 20;
constexpr int kSymbolSize = 48;
constexpr int kButtonHeight = 32;
constexpr int kButtonMinWidth = 96;

} // namespace

MarkdownErrorDialog::MarkdownErrorDialog(QString title, QString message, Settings *settings,
                                         std::function<void()> onDismiss, LocalizationManager &manager, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_onDismiss(std::move(onDismiss))
    , m_title(new QLabel(this))
    , m_message(new MarkdownView(this))
    , m_ok(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setObjectName(QStringLiteral("markdownErrorDialog"));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), kSymbolSize,
                                          Theme::color(ThemeColor::orange, palette()), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);

    m_title->setText(title);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Theme::font(Theme::TextStyle::headline, font()));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    stack->addWidget(m_title);

    m_message->setCentred(true);
    m_message->setMarkdownText(message);
    connect(m_message, &MarkdownView::linkActivated, this, [this](const QString &href) { handleMarkdownLink(href); });
    stack->addWidget(m_message);

    LocalizationManager &texts = manager;
    m_ok->setText(texts.localizedString(QStringLiteral("common.ok")));
    // A push button inside a QDialog is auto-default from the start and would answer Return, so
    // clearing only the default flag would not be enough.
    m_ok->setAutoDefault(false);
    m_ok->setDefault(false);
    m_ok->setMinimumSize(kButtonMinWidth, kButtonHeight);
    // The accent-coloured face of the sheet's one action.
    Theme::styleButton(m_ok, Theme::ButtonRole::prominent);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    stack->addWidget(m_ok, 0, Qt::AlignHCenter);

    fitHeight();
}

// The height depends on the width because the texts wrap: 400 less a padding of 30 on each side
// leaves 340 for them. Hence the width is fixed first and the layout activated before it is asked
// for a height.
void MarkdownErrorDialog::fitHeight()
{
    setFixedWidth(kWidth);
    layout()->activate();
    QLayout *stack = layout();
    setFixedHeight(stack->hasHeightForWidth() ? stack->totalHeightForWidth(kWidth) : stack->totalSizeHint().height());
}

MarkdownLinkOutcome MarkdownErrorDialog::handleMarkdownLink(const QString &href)
{
    std::optional<QByteArray> bookmark;
    if (m_settings)
        bookmark = m_settings->sortedFolder();
    // The leading :: picks the free function; without it the name would find this member.
    return ::handleMarkdownLink(href, bookmark, m_openFolder);
}

void MarkdownErrorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising. It must
    // not count as a new showing, or m_dismissed would be reset and the focus moved.
    if (!event->spontaneous()) {
        m_dismissed = false;
        fitHeight();
        m_ok->setFocus(Qt::OtherFocusReason);
    }
}

void MarkdownErrorDialog::done(int result)
{
    // Copied first: the presenter may delete the sheet once it is told.
    std::function<void()> onDismiss = m_dismissed ? nullptr : m_onDismiss;
    // Set before QDialog::done(), which hides the sheet and emits its signals: a slot that closes
    // the sheet again then finds the flag set and causes no second call.
    m_dismissed = true;
    QDialog::done(result);
    if (onDismiss)
        onDismiss();
}
