/*
 * Builds the restart sheet and guards the ways it can be dismissed. Button clicks go to the two
 * callbacks and do not close the sheet themselves. Escape, a window close and reject() each have
 * their own override, because a forced prompt has to stay up through all three; an unforced one
 * passes on to QDialog, apart from Escape, which becomes a click on the later button.
 */
#include "ui/shell/UpgradePromptDialog.h"

#include "foundation/LocalizationManager.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Used for the margins and again for the message width, so the two stay in step.
constexpr int kPadding = 32;

} // namespace

UpgradePromptDialog::UpgradePromptDialog(bool isForced, std::function<void()> onRestartNow,
                                         std::function<void()> onRestartLater, QWidget *parent)
    : QDialog(parent)
    , m_isForced(isForced)
    , m_onRestartNow(std::move(onRestartNow))
    , m_onRestartLater(std::move(onRestartLater))
    , m_message(new QLabel(this))
    , m_now(new QPushButton(this))
{
    setObjectName(QStringLiteral("upgradePromptDialog"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(standardLocalizedString(QStringLiteral("Quillmoor Upgraded")));
    setFixedWidth(kWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(24);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("upgradeSymbol"));
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("arrow.clockwise.circle.fill"), 48,
                                          Theme::color(ThemeColor::accent), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto *title = new QLabel(standardLocalizedString(QStringLiteral("Quillmoor Upgraded")), this);
    title->setObjectName(QStringLiteral("upgradeTitle"));
    QFont titleFont = Theme::systemFont(17);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);

    // Never cut: the message wraps over as many lines as it needs.
    m_message->setObjectName(QStringLiteral("upgradeMessage"));
    m_message->setText(QString::fromLatin1(isForced ? kForcedMessage : kMessage));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // 420 less twice the padding of 32 leaves 356; with the margins added back, the fixed-size
    // layout comes out at kWidth.
    m_message->setFixedWidth(kWidth - 2 * kPadding);
    column->addWidget(m_message);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    // While forced, m_later keeps its null initial value, which keyPressEvent tests before it
    // clicks.
    if (!isForced) {
        m_later = new QPushButton(standardLocalizedString(QStringLiteral("Restart Later")), this);
        m_later->setObjectName(QStringLiteral("restartLaterButton"));
        // Keeps "Restart Now" the default button even while this one has the focus.
        m_later->setAutoDefault(false);
        buttons->addWidget(m_later, 0, Qt::AlignVCenter);
        connect(m_later, &QPushButton::clicked, this, [this] {
            if (m_onRestartLater)
                m_onRestartLater();
        });
    }
    m_now->setObjectName(QStringLiteral("restartNowButton"));
    m_now->setText(standardLocalizedString(QStringLiteral("Restart Now")));
    m_now->setDefault(true);
    m_now->setAutoDefault(true);
    Theme::styleButton(m_now, Theme::ButtonRole::prominent);
    m_now->setFont(Theme::font(Theme::TextStyle::headline, m_now->font()));
    buttons->addWidget(m_now, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_now, &QPushButton::clicked, this, [this] {
        if (m_onRestartNow)
            m_onRestartNow();
    });
}

void UpgradePromptDialog::reject()
{
    // QDialog reaches this from its own key and close handling as well, so the test here also
    // covers an Escape pressed with a modifier.
    if (m_isForced)
        return;
    QDialog::reject();
}

void UpgradePromptDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape is "Restart Later"; a forced prompt has none.
        if (m_later)
            m_later->click();
        // Accepted in both cases, and QDialog's handler is skipped: it would call reject() and
        // close the sheet without running the later callback.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpgradePromptDialog::closeEvent(QCloseEvent *event)
{
    if (m_isForced) {
        // An ignored close event leaves the window open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
