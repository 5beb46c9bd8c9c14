/*
 * Provides the scrolling column on which settings sections are stacked, and the text helpers used
 * for them and for dialogs. Both ways of adding a section make a header and pass it to addBox(),
 * which returns the layout for the caller to fill. The last item of m_column is a stretch that
 * holds the sections at the top; addBox() and letSectionGrow() rely on it staying last.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/controls/LocalizedViews.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kFormMargin = 20;
constexpr int kSectionGap = 18;
constexpr int kHeaderGap = 6;
constexpr int kBoxPadding = 14;
constexpr qreal kBoxRadius = 8;

// The rounded box of one section, drawn in the control colour with a hairline.
class SectionBox : public QFrame
{
public:
    explicit SectionBox(QWidget *parent) : QFrame(parent) { setObjectName(QStringLiteral("settingsSection")); }

protected:
    // Colours are looked up at each paint, so the box follows a changed palette.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // A pen 1 wide is centred on its path, so the half-pixel inset keeps the hairline inside
        // the widget. A box 100 wide is outlined from 0.5 to 99.5.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
        painter.fillPath(box, Theme::color(ThemeColor::controlBackground, palette()));
        painter.setPen(QPen(Theme::color(ThemeColor::separator, palette()), 1));
        painter.drawPath(box);
    }
};

} // namespace

SettingsForm::SettingsForm(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("settingsFormContent"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(kFormMargin, kFormMargin, kFormMargin, kFormMargin);
    m_column->setSpacing(kSectionGap);
    m_column->addStretch(1);
    setWidget(content);
}

// An empty key gives a section without a header, and then `localization` is not touched; with a
// key it must not be null.
QVBoxLayout *SettingsForm::addSection(const QString &headerKey, int spacing, LocalizationManager *localization)
{
    QWidget *header = nullptr;
    if (!headerKey.isEmpty())
        header = styledText(headerKey, Theme::TextStyle::headline, ThemeColor::primaryText, localization, widget());
    return addBox(header, spacing);
}

QVBoxLayout *SettingsForm::addPlainSection(const QString &header, int spacing)
{
    return addBox(styledLabel(header, Theme::TextStyle::headline, ThemeColor::primaryText, widget()), spacing);
}

// Nests a group holding the optional header and the box, and returns the box's inner layout.
// letSectionGrow() climbs the same chain, so the nesting must stay in step with it. The group goes
// in before the stretch: with two sections there are three items, and the new one gets index 2.
QVBoxLayout *SettingsForm::addBox(QWidget *header, int spacing)
{
    QWidget *content = widget();
    auto *group = new QWidget(content);
    auto *stack = new QVBoxLayout(group);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kHeaderGap);
    if (header) {
        // The header was created under the form's content and moves into its group here.
        header->setParent(group);
        header->setObjectName(QStringLiteral("sectionHeader"));
        header->setContentsMargins(4, 0, 0, 0);
        stack->addWidget(header);
    }
    auto *box = new SectionBox(group);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
    column->setSpacing(spacing);
    stack->addWidget(box);
    // Sections stack above the closing stretch.
    m_column->insertWidget(m_column->count() - 1, group);
    return column;
}

// Lets a section take the spare height. It climbs from the given layout to box and group, and does
// nothing for null or for a layout that is not from this form. Several growing sections share the
// height equally.
void SettingsForm::letSectionGrow(QVBoxLayout *column)
{
    QWidget *box = column ? column->parentWidget() : nullptr;
    QWidget *group = box ? box->parentWidget() : nullptr;
    if (!group || group->parentWidget() != widget())
        return;
    // Inside the group the box takes the extra height, not the header.
    if (auto *stack = qobject_cast<QVBoxLayout *>(group->layout()))
        stack->setStretchFactor(box, 1);
    m_column->setStretchFactor(group, 1);
    // The closing stretch gives up its share.
    m_column->setStretch(m_column->count() - 1, 0);
}

// `localization` is dereferenced, so it must not be null.
LocalizedText *styledText(const QString &key, Theme::TextStyle style, ThemeColor role,
                          LocalizationManager *localization, QWidget *parent)
{
    auto *text = new LocalizedText(key, *localization, parent);
    text->setFont(Theme::font(style, text->font()));
    Theme::applyTextRole(text, role);
    return text;
}

LocalizedText *captionText(const QString &key, LocalizationManager *localization, QWidget *parent)
{
    return styledText(key, Theme::TextStyle::caption, ThemeColor::secondaryText, localization, parent);
}

QLabel *styledLabel(const QString &text, Theme::TextStyle style, ThemeColor role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from detecting markup in strings such as error messages.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::font(style, label->font()));
    Theme::applyTextRole(label, role);
    return label;
}
