/*
 * Lays out a small modal sheet with a warning symbol, a title, a message and two buttons. The
 * constructor builds the widgets and connects the buttons, then lets retranslate fill in the
 * texts. A click runs the matching callback and does nothing else, so closing the sheet is up to
 * whoever supplied the callbacks.
 */
#include "ui/shell/TargetFolderNotWritableDialog.h"

#include "foundation/LocalizationManager.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TargetFolderNotWritableDialog::TargetFolderNotWritableDialog(LocalizationManager &localization,
                                                             std::function<void()> onCancel,
                                                             std::function<void()> onSelectFolder, QWidget *parent)
    : QDialog(parent)
    , m_localization(localization)
    , m_onCancel(std::move(onCancel))
    , m_onSelectFolder(std::move(onSelectFolder))
    , m_title(new QLabel(this))
    , m_message(new QLabel(this))
    , m_cancel(new QPushButton(this))
    , m_select(new QPushButton(this))
{
    setObjectName(QStringLiteral("targetFolderNotWritableDialog"));
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(20);
    // The dialog follows the layout's size hint and cannot be resized by hand, so it grows in
    // height when a translation wraps over more lines.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 48,
                                          Theme::color(ThemeColor::orange), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    m_title->setFont(Theme::font(Theme::TextStyle::headline));
    m_title->setAlignment(Qt::AlignCenter);
    // Plain text keeps characters such as < in a translation from being read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    Theme::applyTextRole(m_message, ThemeColor::secondaryText);
    column->addWidget(m_message);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(16);
    buttons->addStretch(1);
    for (QPushButton *button : {m_cancel, m_select}) {
        // No keyboard shortcuts: Return does not choose either.
        button->setAutoDefault(false);
        // Buttons inside a QDialog are auto-default unless told otherwise, so both flags have to
        // be cleared.
        button->setDefault(false);
        button->setMinimumHeight(32);
        buttons->addWidget(button);
    }
    Theme::styleButton(m_select, Theme::ButtonRole::prominent);
    // Comes after styleButton, since the headline font is derived from the font the button has by
    // then.
    m_select->setFont(Theme::font(Theme::TextStyle::headline, m_select->font()));
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Wrapping labels have no natural width, so it is fixed here: 400 less the two side margins of
    // 30 leaves 340 for the text.
    for (QWidget *child : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_message)})
        child->setFixedWidth(kWidth - 60);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so a callback left out simply makes its
        // button do nothing.
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_select, &QPushButton::clicked, this, [this] {
        if (m_onSelectFolder)
            m_onSelectFolder();
    });
    retranslate();
}

// The window title repeats the headline label, so that label has to be filled first.
void TargetFolderNotWritableDialog::retranslate()
{
    const LocalizationManager &texts = m_localization;
    m_title->setText(texts.localizedString(QStringLiteral("error.target_folder_not_writable.title")));
    setWindowTitle(m_title->text());
    m_message->setText(texts.localizedString(QStringLiteral("error.target_folder_not_writable.message")));
    m_cancel->setText(texts.localizedString(QStringLiteral("common.cancel")));
    m_select->setText(texts.localizedString(QStringLiteral("error.target_folder_not_writable.select_button")));
}
