/*
 * Builds a fixed-size popup of checkboxes over a tag binding that holds the real selection. A
 * toggle goes through changeTagCheckbox() to the binding, and refreshChecks() then reads all boxes
 * back from it, so the boxes never hold a selection of their own. The popup deletes itself once
 * closed and reports its end through closed().
 */
#include "ui/review/TagPickerPopover.h"

#include "foundation/Localization.h"
#include "ui/controls/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

TagPickerPopover::TagPickerPopover(TagSelectionBinding binding, QStringList availableTags, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_binding(std::move(binding))
    , m_available(std::move(availableTags))
{
    setObjectName(QStringLiteral("tagPickerPopover"));
    // Closing the popup also schedules its deletion, so an owner has to drop its pointer when
    // closed() arrives.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(kWidth, kHeight);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 8);
    stack->setSpacing(8);

    if (!m_available.isEmpty()) {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(8, 8, 8, 8);
        rows->setSpacing(6);
        for (const QString &tag : std::as_const(m_available)) {
            // Shown verbatim: an ampersand is no mnemonic here.
            auto *box = new QCheckBox(QString(tag).replace(QLatin1Char('&'), QStringLiteral("&&")), list);
            // The raw tag is kept beside the label, whose ampersands are doubled: the tag "R&D"
            // has the label "R&&D", which would match nothing in the selection.
            box->setProperty("tag", tag);
            connect(box, &QCheckBox::toggled, this, [this, tag](bool checked) {
                changeTagCheckbox(m_binding, m_available, tag, checked);
                refreshChecks();
            });
            rows->addWidget(box);
            m_boxes.append(box);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        stack->addWidget(scroll, 1);
    } else {
        m_empty = new QLabel(localizedString(QStringLiteral("No tags configured in Settings")), this);
        m_empty->setTextFormat(Qt::PlainText);
        m_empty->setWordWrap(true);
        Theme::applyTextRole(m_empty, ThemeColor::secondaryText);
        const int pad = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        m_empty->setContentsMargins(pad, pad, pad, pad);
        m_empty->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        stack->addWidget(m_empty, 1);
    }

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addStretch(1);
    m_done = new QPushButton(localizedString(QStringLiteral("Done")), this);
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &QWidget::close);
    bottom->addWidget(m_done);
    stack->addLayout(bottom);
    refreshChecks();
}

void TagPickerPopover::refreshChecks()
{
    const QStringList selected = m_binding.get ? m_binding.get() : QStringList();
    for (QCheckBox *box : std::as_const(m_boxes)) {
        // setChecked() emits toggled, which would write to the binding again and come back here.
        const QSignalBlocker quiet(box);
        box->setChecked(selected.contains(box->property("tag").toString()));
    }
}

// With no tags there are no boxes, and "Done" is the only control to focus.
void TagPickerPopover::focusFirstControl()
{
    QWidget *first = m_boxes.isEmpty() ? static_cast<QWidget *>(m_done) : m_boxes.constFirst();
    first->setFocus(Qt::PopupFocusReason);
}

void TagPickerPopover::showUnder(const QRect &cell)
{
    m_anchor = cell;
    // bottomLeft() is the cell's last pixel row: a cell at y 100 and 30 high ends at 129, so the
    // popup starts at 131, one free row below.
    move(cell.bottomLeft() + QPoint(0, 2));
    show();
}

// Emitted on every way of hiding, while the object still exists.
void TagPickerPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit closed();
}

void TagPickerPopover::mousePressEvent(QMouseEvent *event)
{
    // A click on the cell it opened from closes it without opening it again.
    if (!rect().contains(event->position().toPoint()) && m_anchor.contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    // The base class closes a popup on a press outside it, so the attribute has to be set before
    // this call.
    QFrame::mousePressEvent(event);
}
