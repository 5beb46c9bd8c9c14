/*
 * Shows the chosen option on a button and builds the list of options afresh at each opening. A
 * click on the button leads to showPopover, which makes a Popover with one PickerRow per option; a
 * row's click leads to choose, then setSelection, which emits selectionChanged, and then
 * hidePopover. Closing the popover also schedules its deletion, and m_popover, a QPointer, turns
 * null once that happens. Assistive technology goes through the same showPopover and hidePopover
 * by way of PickerAccessible.
 */
#include "ui/controls/PickerWithHelpTextView.h"

#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kPaddingX = 8;
constexpr int kPaddingY = 4;
constexpr int kSpacing = 4;
constexpr qreal kCornerRadius = 6;
constexpr int kRowPaddingX = 12;
constexpr int kRowPaddingY = 8;
constexpr int kListPaddingY = 4;
constexpr int kPopoverGap = 4; // between the button and the list

// The text of the label whose buddy `widget` is, without its mnemonic mark.
QString buddyText(const QWidget *widget)
{
    // Searches the whole window, since the label need not share a parent with the widget.
    const QWidget *window = widget->window();
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy() == widget) {
            QString text = label->text();
            // Drops each ampersand that has no other after it, so "Cut && &Paste" becomes "Cut &
            // Paste" already here; the replacement below is left with longer runs.
            text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
    }
    return {};
}

// The picker as assistive technology sees it: a drop-down named by its label
// (its accessible name, else the label whose buddy it is) with the chosen
// option as its value; pressing it opens or closes the list.
class PickerAccessible final : public QAccessibleWidget
{
public:
    explicit PickerAccessible(PickerWithHelpTextView *picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    PickerWithHelpTextView *picker() const { return static_cast<PickerWithHelpTextView *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // The buddy is looked up at each query, so a label translated later is read with its
            // new text.
            return picker()->accessibleName().isEmpty() ? buddyText(picker()) : picker()->accessibleName();
        case QAccessible::Value:
            return picker()->selectedLabel();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = picker()->isPopoverShown();
        s.collapsed = !s.expanded;
        return s;
    }

    QStringList actionNames() const override
    {
        // A disabled picker offers only what the base class does; doAction draws the same line.
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names = QStringList{pressAction(), showMenuAction()} + names;
        return names;
    }

    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Press toggles the list, whereas the show-menu action below only opens it: showPopover
        // returns at once if it is already up.
        if (action == pressAction()) {
            picker()->isPopoverShown() ? picker()->hidePopover() : picker()->showPopover();
            return;
        }
        if (action == showMenuAction()) {
            picker()->showPopover();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Qt passes every class name it wants an interface for through here. Null means the object is not
// ours, and Qt goes on to its other factories.
QAccessibleInterface *pickerAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(PickerWithHelpTextView::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new PickerAccessible(static_cast<PickerWithHelpTextView *>(object));
    return nullptr;
}

// Follows the caption font, so the chevron scales with the text. The size hints and paintEvent all
// use it and so reserve the same room.
int chevronSize(const QFont &base)
{
    return QFontMetrics(Theme::font(Theme::TextStyle::caption, base)).ascent();
}

QLabel *rowLabel(const QString &text, const QFont &font, ThemeColor role, bool wrap, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // By default QLabel would render a text that looks like HTML as rich text; option texts are
    // shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    Theme::applyTextRole(label, role);
    return label;
}

// A hairline between two rows.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pickerDivider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::color(ThemeColor::separator, palette()));
    }
};

// The open list: a popup frame whose rows are PickerRows.
class Popover : public QFrame
{
public:
    // Qt::Popup makes Qt close the list on a click outside it or on Esc. The anchor is its parent
    // and so owns it.
    explicit Popover(QWidget *anchor) : QFrame(anchor, Qt::Popup)
    {
        // The deletion is deferred to the event loop, so a closed popover can still exist, hidden,
        // for a moment. isPopoverShown and showPopover both allow for that.
        setAttribute(Qt::WA_DeleteOnClose);
        // A click on the button while the list is open only closes the list.
        setAttribute(Qt::WA_NoMouseReplay);
        setObjectName(QStringLiteral("pickerPopover"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(Theme::color(ThemeColor::separator, palette()));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            // Moving this way gives the next row a Tab or Backtab focus reason, which
            // PickerRow::focusInEvent takes as the sign to show the ring.
            focusNextPrevChild(event->key() == Qt::Key_Down);
            return;
        }
        QFrame::keyPressEvent(event);
    }
};

} // namespace

PickerWithHelpTextView::PickerWithHelpTextView(QList<PickerOption> options, QVariant selection, int listWidth,
                                               QWidget *parent)
    : QAbstractButton(parent)
    , m_options(std::move(options))
    , m_selection(std::move(selection))
    , m_listWidth(listWidth)
{
    // A function-local static, so the factory is installed once per process, when the first picker
    // is made.
    static const bool accessible = [] {
        QAccessible::installFactory(pickerAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (isPopoverShown())
            hidePopover();
        else
            showPopover();
    });
}

PickerWithHelpTextView::~PickerWithHelpTextView()
{
    // As a child the popover would be deleted anyway, but only in the base destructor, after this
    // class's members are gone. Deleting null does nothing.
    delete m_popover;
}

// The value is not checked against the options; one that matches none leaves the button's label
// empty.
void PickerWithHelpTextView::setSelection(const QVariant &value)
{
    // Choosing the current option again emits nothing, and a listener that sets the same value
    // back does not start a loop.
    if (value == m_selection)
        return;
    // Stored before anything is announced, because selectedLabel and the listeners read it.
    m_selection = value;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, selectedLabel());
        QAccessible::updateAccessibility(&changed);
    }
    emit selectionChanged(m_selection);
}

void PickerWithHelpTextView::setOptions(QList<PickerOption> options)
{
    // Comes before the options change: the open rows hold indexes into the old list, and a click
    // on one would choose from the new list instead.
    hidePopover();
    m_options = std::move(options);
    // The width hint comes from the widest label, which may now be another.
    updateGeometry();
    update();
}

QString PickerWithHelpTextView::selectedLabel() const
{
    for (const PickerOption &option : m_options)
        if (option.value == m_selection)
            return option.label;
    return {};
}

// A non-null pointer is not enough, since a closed popover stays until its deferred deletion runs.
bool PickerWithHelpTextView::isPopoverShown() const
{
    return m_popover && m_popover->isVisible();
}

void PickerWithHelpTextView::showPopover()
{
    if (isPopoverShown())
        return;
    // Clears away a popover that was closed but not yet deleted; otherwise null.
    delete m_popover;
    auto *popover = new Popover(this);
    m_popover = popover;
    auto *stack = new QVBoxLayout(popover);
    stack->setContentsMargins(0, kListPaddingY, 0, kListPaddingY);
    stack->setSpacing(0);
    PickerRow *selectedRow = nullptr;
    for (int i = 0; i < m_options.size(); ++i) {
        const bool selected = m_options[i].value == m_selection;
        auto *row = new PickerRow(m_options[i], selected, popover);
        // choose closes the list from within the row's own click. That works because the deletion
        // is deferred, so the row outlives its signal.
        connect(row, &QAbstractButton::clicked, this, [this, i]() { choose(i); });
        stack->addWidget(row);
        if (selected)
            selectedRow = row;
        if (i + 1 < m_options.size())
            stack->addWidget(new Divider(popover));
    }
    // Each row as tall as its wrapped help line, no taller.
    popover->setFixedSize(m_listWidth, stack->totalHeightForWidth(m_listWidth));

    // Below the button, centred on it, kept on the screen.
    const QPoint below = mapToGlobal(QPoint(width() / 2, height() + kPopoverGap));
    // A button 390 wide at x = 1000 has its centre at 1195, so a list 780 wide starts at 805.
    QPoint topLeft(below.x() - popover->width() / 2, below.y());
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner qMax keeps the upper bound from falling below the lower one when the list is
        // wider than the screen; the list then starts at the left edge.
        topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() - popover->width())));
        // Too little room below puts the list above the button with the same gap. With the
        // screen's bottom at 1079, a button top at 1000 and a list 200 tall, y becomes 1000 - 4 -
        // 200 = 796. If it does not fit there either, it starts at the top of the screen area.
        if (topLeft.y() + popover->height() > area.bottom())
            topLeft.setY(qMax(area.top(), mapToGlobal(QPoint(0, 0)).y() - kPopoverGap - popover->height()));
    }
    popover->move(topLeft);
    popover->show();
    // The popup reason keeps the focus ring hidden at first. With no option selected, no row is
    // given the focus here.
    if (selectedRow)
        selectedRow->setFocus(Qt::PopupFocusReason);
}

void PickerWithHelpTextView::hidePopover()
{
    if (m_popover)
        m_popover->close();
}

// The keypad modifier is masked out because the numeric pad's Enter carries it. Other keys, Space
// among them, go to QAbstractButton, whose clicked signal toggles the list.
void PickerWithHelpTextView::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Alt+Down open the list too, as a drop-down's keys do.
    const bool open = ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
                       && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        || (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier);
    if (open) {
        event->accept();
        showPopover();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The selection is set first, so listeners of selectionChanged run while the list is still open.
// An index outside the options only closes it.
void PickerWithHelpTextView::choose(int index)
{
    if (index >= 0 && index < m_options.size())
        setSelection(m_options[index].value);
    hidePopover();
}

// Takes the widest of all the labels, not the current one, so a new choice does not resize the
// button. A widest label of 120 with a chevron of 9 gives 8 + 120 + 4 + 9 + 8 = 149.
QSize PickerWithHelpTextView::sizeHint() const
{
    const QFontMetrics metrics(font());
    int labelWidth = 0;
    for (const PickerOption &option : m_options)
        labelWidth = qMax(labelWidth, metrics.horizontalAdvance(option.label));
    const int chevron = chevronSize(font());
    return QSize(kPaddingX + labelWidth + kSpacing + chevron + kPaddingX,
                 kPaddingY + qMax(metrics.height(), chevron) + kPaddingY);
}

// Leaves about six letters; paintEvent elides the label to whatever width is there.
QSize PickerWithHelpTextView::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return QSize(kPaddingX + QFontMetrics(font()).averageCharWidth() * 6 + kSpacing + chevronSize(font()) + kPaddingX,
                 hint.height());
}

void PickerWithHelpTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius, kCornerRadius);
    painter.fillPath(face, Theme::color(ThemeColor::controlBackground, pal));
    // The ring gives way to the plain outline while the button is held down.
    const bool focusRing = hasFocus() && !isDown();
    painter.setPen(focusRing ? QPen(Theme::color(ThemeColor::accent, pal), 1.5)
                             : QPen(Theme::color(ThemeColor::separator, pal), 0.5));
    painter.drawPath(face);

    const int chevron = chevronSize(font());
    const QRect content = rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    // The label ends short of the chevron: a width of 390 with a chevron of 9 leaves 390 - 16 - 4
    // - 9 = 361.
    const QRect labelArea(content.left(), content.top(), content.width() - kSpacing - chevron, content.height());
    painter.setPen(Theme::color(ThemeColor::primaryText, pal));
    painter.drawText(labelArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(selectedLabel(), Qt::ElideRight, labelArea.width()));
    const QPixmap indicator = SymbolIcons::pixmap(QStringLiteral("chevron.down"), chevron,
                                                  Theme::color(ThemeColor::secondaryText, pal), devicePixelRatioF());
    // QRect::right() is the last pixel inside, hence the + 1 to align the chevron with the
    // content's edge.
    painter.drawPixmap(QPoint(content.right() + 1 - chevron, content.center().y() - chevron / 2), indicator);
}

// The texts are child labels, so the button's own text stays empty and the accessible name has to
// be set by hand. The labels do not handle mouse presses, which therefore reach the row.
PickerRow::PickerRow(const PickerOption &option, bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_selected(selected)
    , m_hasHelp(option.helpText.has_value())
{
    setObjectName(QStringLiteral("pickerRow"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(option.label);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kRowPaddingX, kRowPaddingY, kRowPaddingX, kRowPaddingY);
    stack->setSpacing(kSpacing);
    stack->addWidget(rowLabel(option.label, Theme::systemFont(13, font()), ThemeColor::primaryText, false, this));
    if (option.helpText) {
        setAccessibleDescription(*option.helpText);
        // Wrapping makes the row's height depend on its width, which is why showPopover sizes the
        // list by totalHeightForWidth.
        stack->addWidget(rowLabel(*option.helpText, Theme::font(Theme::TextStyle::caption, font()),
                                  ThemeColor::secondaryText, true, this));
    }
}

void PickerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_selected) {
        // Painted on the row itself, so it lies behind the child labels.
        QColor tint = Theme::color(ThemeColor::accent, palette());
        tint.setAlphaF(0.1f);
        painter.fillRect(rect(), tint);
    }
    if (hasFocus() && m_keyboardFocus) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::color(ThemeColor::accent, palette()), 1.5));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void PickerRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Same path as a mouse click: clicked is emitted and the picker's choose runs.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Set anew at each focus-in, so focus gained by a click or from showPopover clears the ring again.
void PickerRow::focusInEvent(QFocusEvent *event)
{
    // The ring shows only once the keyboard moves through the list.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}
