/*
 * Builds a two-button question and makes sure that it is answered once. The constructor creates
 * the labels and buttons but no layout, so a caller sets the texts, symbol or body first and then
 * calls build, which arranges them and fixes the size. From then on the buttons lead to confirm or
 * reject, which share m_answered: whichever closes the sheet first shuts out the other.
 */
#include "ui/controls/ConfirmationSheet.h"

#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 30;
constexpr int kSpacing = 20;
constexpr int kButtonSpacing = 12;
constexpr int kCancelMinWidth = 80;
constexpr int kConfirmMinWidth = 120;
constexpr int kSymbolSize = 48;

QLabel *textLine(Theme::TextStyle style, ThemeColor role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text, so that characters such as angle brackets in a title or message appear as
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(Theme::font(style, label->font()));
    Theme::applyTextRole(label, role);
    return label;
}

} // namespace

ConfirmationSheet::ConfirmationSheet(int width, Role role, std::function<void()> onConfirm,
                                     std::function<void()> onCancel, QWidget *parent)
    : QDialog(parent)
    , m_width(width)
    , m_onConfirm(std::move(onConfirm))
    , m_onCancel(std::move(onCancel))
    , m_title(textLine(Theme::TextStyle::headline, ThemeColor::primaryText, this))
    , m_body(textLine(Theme::TextStyle::body, ThemeColor::secondaryText, this))
    , m_extra(new QVBoxLayout())
    , m_cancel(new QPushButton(this))
    , m_confirm(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_body->setObjectName(QStringLiteral("dialogBody"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    // Return belongs to the confirming button alone.
    m_cancel->setAutoDefault(false);
    m_confirm->setAutoDefault(true);
    m_confirm->setDefault(true);
    m_cancel->setMinimumWidth(kCancelMinWidth);
    m_confirm->setMinimumWidth(kConfirmMinWidth);
    Theme::styleButton(m_confirm,
                       role == Role::destructive ? Theme::ButtonRole::destructive : Theme::ButtonRole::prominent);
    m_extra->setContentsMargins(0, 0, 0, 0);
    m_extra->setSpacing(kSpacing);
    // QDialog sends Escape and the close button to the virtual reject too, so every way of
    // cancelling takes the same path.
    connect(m_cancel, &QPushButton::clicked, this, &ConfirmationSheet::reject);
    connect(m_confirm, &QPushButton::clicked, this, &ConfirmationSheet::confirm);
}

void ConfirmationSheet::setSymbol(const QString &name, ThemeColor colour)
{
    // build places the label, so the first symbol must be set before it. Later calls only swap the
    // picture.
    if (!m_symbol) {
        m_symbol = new QLabel(this);
        m_symbol->setObjectName(QStringLiteral("dialogIcon"));
    }
    m_symbol->setPixmap(SymbolIcons::pixmap(name, kSymbolSize, Theme::color(colour, palette()), devicePixelRatioF()));
}

void ConfirmationSheet::setBody(QBoxLayout *body)
{
    // Only remembered here; build adds the layout to the column, so this has to be called before
    // it.
    m_ownBody = body;
    m_body->hide();
}

void ConfirmationSheet::setReturnCancels(bool cancels)
{
    // Both flags change on both buttons: auto-default left on the other one would let it take
    // Return when focused.
    m_cancel->setAutoDefault(cancels);
    m_cancel->setDefault(cancels);
    m_confirm->setAutoDefault(!cancels);
    m_confirm->setDefault(!cancels);
}

void ConfirmationSheet::setConfirmMinimumWidth(int width)
{
    m_confirm->setMinimumWidth(width);
}

void ConfirmationSheet::build()
{
    if (m_built)
        return;
    m_built = true;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);
    // Without a given width the layout itself holds the dialog to its size hint, and fitHeight
    // does nothing.
    if (m_width <= 0)
        column->setSizeConstraint(QLayout::SetFixedSize);
    if (m_symbol)
        column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    if (m_ownBody)
        column->addLayout(m_ownBody);
    else
        column->addWidget(m_body);
    column->addLayout(m_extra);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_confirm, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    fitHeight();
}

void ConfirmationSheet::fitHeight()
{
    // Does nothing before build, when there is no layout. A subclass that changes texts or extra
    // lines later calls it again to fit the new height.
    if (!layout() || m_width <= 0)
        return;
    layout()->activate();
    const int height = layout()->totalHeightForWidth(m_width);
    setFixedSize(m_width, height > 0 ? height : layout()->sizeHint().height());
}

void ConfirmationSheet::confirm()
{
    if (m_answered)
        return;
    // m_answered stays false on this path, so the confirming button works again and Cancel can
    // still close the sheet.
    if (!m_closesOnConfirm) {
        // The outcome decides: the sheet stays, and may be asked again.
        if (m_onConfirm)
            m_onConfirm();
        return;
    }
    // Set before the action runs, so an action that leads back into confirm or reject finds the
    // sheet already answered. The action must leave the sheet alive, since accept is called on it
    // afterwards.
    m_answered = true;
    // The action first; the sheet closes after it.
    if (m_onConfirm)
        m_onConfirm();
    QDialog::accept();
}

void ConfirmationSheet::reject()
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_onCancel)
        m_onCancel();
    QDialog::reject();
}
