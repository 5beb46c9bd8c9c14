/*
 * Lays out the confirmation before a full data reset and the dialog that lists what went wrong
 * with one. The confirmation leaves its actions and buttons to ConfirmationSheet and supplies
 * symbol, title, body and button texts before it calls build(). The error dialog is a plain
 * QDialog that starts its column with frame() and closes through accept(). Both draw their fixed
 * text with line(), so the paragraphs of the two share one width.
 */
#include "ui/settings/ResetAppDataDialogs.h"

#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/settings/SettingsForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 30;
constexpr int kSpacing = 20;
constexpr int kIconSize = 48;

// Sets up the dialog's own layout with icon and heading, and returns it so that the caller can
// append its content below. The layout belongs to the dialog, so a caller must not install a
// second one.
QVBoxLayout *frame(QDialog *dialog, const QString &symbol, const QString &title)
{
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);
    // Ties the dialog to the layout's size hint: it grows with its content and the user can't
    // resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto *icon = new QLabel(dialog);
    icon->setObjectName(QStringLiteral("dialogIcon"));
    // The colour and the pixel ratio are read here once, when the pixmap is drawn.
    icon->setPixmap(SymbolIcons::pixmap(symbol, kIconSize, Theme::color(ThemeColor::red, dialog->palette()),
                                        dialog->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *heading = styledLabel(title, Theme::TextStyle::headline, ThemeColor::primaryText, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    return column;
}

// Makes a wrapping label of fixed width: 500 - 2 * 30 = 440 pixels. The width comes from
// ResetAppDataDialog even for the error dialog, whose own kWidth is a separate constant, so the
// two must be changed together. A negative weight keeps the one that the text style brings.
QLabel *line(const QString &text, Theme::TextStyle style, ThemeColor role, QWidget *parent, int weight = -1)
{
    QLabel *label = styledLabel(text, style, role, parent);
    if (weight >= 0) {
        // Works on a copy of the label's font, so family and size from the style survive the
        // change of weight.
        QFont font = label->font();
        font.setWeight(QFont::Weight(weight));
        label->setFont(font);
    }
    label->setFixedWidth(ResetAppDataDialog::kWidth - 2 * kMargin);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

} // namespace

// The base gets 0 as its width; kWidth takes effect here only through line(), which fixes each
// body line at 440 pixels.
ResetAppDataDialog::ResetAppDataDialog(std::function<void()> onReset, std::function<void()> onCancel, QWidget *parent)
    : ConfirmationSheet(0, Role::destructive, std::move(onReset), std::move(onCancel), parent)
{
    setObjectName(QStringLiteral("resetAppDataDialog"));
    const QString title = QStringLiteral("Reset All App Data?");
    setWindowTitle(title);
    setSymbol(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::red);
    titleLabel()->setText(title);

    auto *block = new QVBoxLayout();
    block->setContentsMargins(0, 8, 0, 8);
    block->setSpacing(12);
    auto *resets = new QVBoxLayout();
    resets->setSpacing(4);
    resets->addWidget(line(QStringLiteral("This will reset:"), Theme::TextStyle::body, ThemeColor::primaryText, this,
                           QFont::DemiBold));
    // These are narrow literals read back as UTF-8, so the bullets depend on the compiler's
    // execution character set being UTF-8.
    for (const char *item : {"\u2022 All settings and preferences", "\u2022 Login credentials (Quillmoor)",
                             "\u2022 Cached data", "\u2022 Saved window positions"})
        resets->addWidget(line(QString::fromUtf8(item), Theme::TextStyle::body, ThemeColor::primaryText, this));
    block->addLayout(resets);
    // What stays is set in the secondary colour, so that it stands back behind the list of what
    // goes.
    auto *keeps = new QVBoxLayout();
    keeps->setSpacing(4);
    keeps->addWidget(line(QStringLiteral("This will NOT reset:"), Theme::TextStyle::body, ThemeColor::secondaryText,
                          this, QFont::DemiBold));
    for (const char *item : {"\u2022 Privacy permissions (file access grants)", "\u2022 Quick Action data (temporary)"})
        keeps->addWidget(line(QString::fromUtf8(item), Theme::TextStyle::body, ThemeColor::secondaryText, this));
    block->addLayout(keeps);
    block->addWidget(divider(this));
    block->addWidget(line(QStringLiteral("The app will quit after reset."), Theme::TextStyle::body,
                          ThemeColor::primaryText, this, QFont::DemiBold));
    block->addWidget(line(QStringLiteral("This action cannot be undone."), Theme::TextStyle::body, ThemeColor::red,
                          this, QFont::Bold));
    setBody(block);

    cancelButton()->setText(QStringLiteral("Cancel"));
    confirmButton()->setText(QStringLiteral("Reset App Data"));
    confirmButton()->setObjectName(QStringLiteral("resetButton"));
    // Comes last, once symbol, body and texts are in place. The texts are fixed, so nothing has to
    // be fitted again afterwards.
    build();
}

// Builds one label per error, in the order given, inside a scroll area between the intro line and
// the note. With an empty list the area holds only its stretch, while heading and note still show.
ResetAppDataErrorDialog::ResetAppDataErrorDialog(QStringList errors, QWidget *parent)
    : QDialog(parent)
    , m_errors(std::move(errors))
{
    setObjectName(QStringLiteral("resetAppDataErrorDialog"));
    QVBoxLayout *column = frame(this, QStringLiteral("xmark.circle.fill"), QStringLiteral("Reset Failed"));

    auto *block = new QVBoxLayout();
    block->setContentsMargins(0, 8, 0, 8);
    block->setSpacing(8);
    block->addWidget(line(QStringLiteral("The following errors occurred:"), Theme::TextStyle::body,
                          ThemeColor::primaryText, this, QFont::DemiBold));
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("errorList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(m_list);
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    // Leaves room for the vertical scroll bar whether or not it shows, since text reaching under
    // it could not be scrolled sideways. With a bar 16 wide this gives 500 - 60 - 16 - 4 = 420.
    const int textWidth = kWidth - 2 * kMargin - m_list->verticalScrollBar()->sizeHint().width() - 4;
    for (const QString &error : std::as_const(m_errors)) {
        // Made with styledLabel() directly because line() would force the full 440 pixels. The
        // label shows plain text, so markup inside an error appears literally.
        QLabel *label =
            styledLabel(QStringLiteral("\u2022 ") + error, Theme::TextStyle::caption, ThemeColor::red, content);
        label->setFixedWidth(textWidth);
        // Lets the user select an error's text with the mouse and copy it.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
        m_lines << label;
    }
    lines->addStretch(1);
    m_list->setWidget(content);
    // As tall as the errors, at most 200; more scroll.
    content->adjustSize();
    // The width matches the 440 of the lines around it. Content 120 high gives a list of 120,
    // content 350 high gives 200 and a scroll bar.
    m_list->setFixedSize(kWidth - 2 * kMargin, qMin(kListMaxHeight, content->sizeHint().height()));
    block->addWidget(m_list);
    // The leading newline puts an empty line between the list and the note.
    m_note = line(QStringLiteral("\nThe app will NOT quit. Please review the errors and try again, or reset manually."),
                  Theme::TextStyle::caption, ThemeColor::secondaryText, this);
    m_note->setObjectName(QStringLiteral("errorNote"));
    block->addWidget(m_note);
    column->addLayout(block);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_ok->setMinimumWidth(80);
    column->addWidget(m_ok, 0, Qt::AlignHCenter);
    // No callback is taken here: a presenter that needs to know about the closing listens to
    // QDialog's own signals.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}
