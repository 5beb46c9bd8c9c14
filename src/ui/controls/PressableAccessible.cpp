/*
 * Puts a press action in front of those QAccessibleWidget offers and runs the stored callback for
 * it. Other actions go to the base class.
 */
#include "ui/controls/PressableAccessible.h"

#include <QWidget>

PressableAccessible::PressableAccessible(QWidget *widget, std::function<void()> press)
    : QAccessibleWidget(widget, QAccessible::Button)
    , m_press(std::move(press))
{}

QStringList PressableAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled())
        names.prepend(pressAction());
    return names;
}

void PressableAccessible::doAction(const QString &action)
{
    // Enabled is tested again here, because the widget may have been disabled since the action
    // names were read.
    if (action == pressAction() && widget()->isEnabled()) {
        m_press();
        return;
    }
    QAccessibleWidget::doAction(action);
}

QStringList PressableAccessible::keyBindingsForAction(const QString &action) const
{
    if (action == pressAction() && widget()->focusPolicy() != Qt::NoFocus)
        return {QStringLiteral("Space"), QStringLiteral("Return")};
    return QAccessibleWidget::keyBindingsForAction(action);
}
