#pragma once

// A painted control as assistive technology sees it: a button whose "press"
// action does what a click does. Its keys are Space and Return when it takes
// the keyboard focus, none otherwise.
//
//   installPressableAccessible<FolderDroppableView, &pressDropZone>();
//
// registers, once per class, the interface of every widget of that class.

#include <QAccessible>
#include <QAccessibleWidget>

#include <functional>

class PressableAccessible final : public QAccessibleWidget
{
public:
    PressableAccessible(QWidget *widget, std::function<void()> press);

    QStringList actionNames() const override;
    void doAction(const QString &action) override;
    QStringList keyBindingsForAction(const QString &action) const override;

private:
    std::function<void()> m_press;
};

namespace PressableAccessibleDetail {
template<typename Widget, void (*Press)(Widget *)>
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className != QLatin1String(Widget::staticMetaObject.className()) || !object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<Widget *>(object);
    return new PressableAccessible(widget, [widget] { Press(widget); });
}
} // namespace PressableAccessibleDetail

template<typename Widget, void (*Press)(Widget *)>
void installPressableAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(&PressableAccessibleDetail::factory<Widget, Press>);
        return true;
    }();
    Q_UNUSED(installed);
}
