/*
 * Implements the desktop services on Qt widgets: finding, opening and closing top-level windows,
 * the tray icon, and the error alert. Windows are looked up live in QApplication by object name,
 * and only weak pointers are kept, to remember the order in which they were first shown.
 * installDesktopWidgets() ties it together by starting that tracking and installing the
 * process-wide services; it needs the application object to exist, and windows shown before it
 * runs are placed when they are first listed.
 */
#include "ui/foundationviews/DesktopWidgets.h"

#include "ui/foundationviews/QtUserPrompts.h"

#include "foundation/AppInfo.h"
#include "foundation/LocalizationManager.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QDialog>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace {

// Popups, tool tips and the like are part of a window, not windows of their own.
bool isApplicationWindow(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

} // namespace

namespace {

// Set on a window closeWindow() closed for good: Qt clears WA_DeleteOnClose
// as it schedules the deletion, so the attribute no longer tells.
constexpr const char *kClosingProperty = "quillmoorClosing";

// A hidden window that deletes itself when closed, or one closeWindow()
// closed, is on its way out.
bool isOnItsWayOut(const QWidget *widget)
{
    // A visible window counts as open even if it will delete itself on closing; the two signs
    // below matter only once it is hidden.
    if (widget->isVisible())
        return false;
    return widget->testAttribute(Qt::WA_DeleteOnClose) || widget->property(kClosingProperty).toBool();
}

} // namespace

QList<QWidget *> WidgetAppWindows::orderedWindows() const
{
    // Deleted widgets leave null pointers behind. They have to go before the loop below, which
    // dereferences every entry.
    m_shownOrder.removeIf([](const QPointer<QWidget> &widget) { return !widget; });
    QList<QWidget *> out;
    for (const QPointer<QWidget> &widget : std::as_const(m_shownOrder)) {
        // Checked again although it was a window when recorded: a widget can be given a parent, or
        // other window flags, after that.
        if (widget->isWindow() && isApplicationWindow(widget) && !isOnItsWayOut(widget))
            out.append(widget);
    }
    // Windows made before tracking started (or without it) keep the place
    // they are first seen at.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (!isApplicationWindow(widget) || isOnItsWayOut(widget) || out.contains(widget))
            continue;
        // Remembered even though this method is const, so that the window keeps this place in
        // later calls whatever order Qt lists the widgets in.
        if (!m_shownOrder.contains(widget))
            m_shownOrder.append(widget);
        out.append(widget);
    }
    return out;
}

QList<AppWindowInfo> WidgetAppWindows::windows() const
{
    QList<AppWindowInfo> out;
    const QList<QWidget *> widgets = orderedWindows();
    for (const QWidget *widget : widgets)
        out.append(AppWindowInfo{widget->objectName(), widget->isVisible(), widget->isMinimized()});
    return out;
}

QWidget *WidgetAppWindows::findWindow(const QString &identifier)
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        // Visibility is not asked for: a window that is merely hidden is found too, and
        // activateWindow() then shows it again instead of a second one being made.
        if (!isApplicationWindow(widget) || widget->objectName() != identifier || isOnItsWayOut(widget))
            continue;
        return widget;
    }
    return nullptr;
}

namespace {

void bringToFront(QWidget *widget)
{
    // Clears only the minimized bit, so a maximized or full-screen window comes back in that
    // state.
    widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    widget->show();
    widget->raise();
    widget->activateWindow();
}

} // namespace

bool WidgetAppWindows::activateWindow(const QString &identifier)
{
    QWidget *widget = findWindow(identifier);
    if (!widget)
        return false;
    bringToFront(widget);
    return true;
}

bool WidgetAppWindows::openWindow(const QString &identifier)
{
    // A window already there is reused, so the factory runs only when none of this id is found.
    if (activateWindow(identifier))
        return true;
    const auto factory = m_factories.constFind(identifier);
    // An empty function registered for the id counts as no factory; calling it would throw.
    if (factory == m_factories.constEnd() || !*factory)
        return false;
    QWidget *widget = (*factory)();
    if (!widget)
        return false;
    // The name is what findWindow() matches, so without it the next openWindow() would make
    // another window.
    widget->setObjectName(identifier);
    bringToFront(widget);
    return true;
}

// The index counts in the order windows() reports, hidden windows included. It holds only as long
// as no window has come or gone since that list was taken.
bool WidgetAppWindows::activateWindowAt(qsizetype index)
{
    const QList<QWidget *> widgets = orderedWindows();
    if (index < 0 || index >= widgets.size())
        return false;
    bringToFront(widgets.at(index));
    return true;
}

bool WidgetAppWindows::activateApplication()
{
    QWidget *active = QApplication::activeWindow();
    // An active popup, or no active window at all, leaves the choice to the base class.
    if (active && isApplicationWindow(active) && active->isVisible()) {
        bringToFront(active);
        return true;
    }
    return AppWindows::activateApplication();
}

void WidgetAppWindows::registerWindow(const QString &identifier, WindowFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

namespace {

// Records each window the first time it is shown.
class ShowOrderFilter final : public QObject
{
public:
    explicit ShowOrderFilter(QList<QPointer<QWidget>> &order) : m_order(order) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // A window shown again after being hidden is already in the list and keeps its first
            // place.
            if (widget->isWindow() && isApplicationWindow(widget) && !m_order.contains(widget)) {
                m_order.removeIf([](const QPointer<QWidget> &w) { return !w; });
                m_order.append(widget);
            }
        }
        // The event is only observed; returning true would keep the widget from receiving it.
        return false;
    }

private:
    // Refers to m_shownOrder of the WidgetAppWindows that owns this filter. The filter is declared
    // after the list there, so it is destroyed first.
    QList<QPointer<QWidget>> &m_order;
};

} // namespace

WidgetAppWindows::WidgetAppWindows() = default;
WidgetAppWindows::~WidgetAppWindows() = default;

void WidgetAppWindows::startTracking()
{
    // Without an application nothing is marked as started, so a later call can still succeed; a
    // repeated call does not install a second filter.
    if (m_tracking || !qApp)
        return;
    m_tracking = true;
    m_showOrderFilter = std::make_unique<ShowOrderFilter>(m_shownOrder);
    qApp->installEventFilter(m_showOrderFilter.get());
}

bool WidgetAppWindows::closeWindow(const QString &identifier)
{
    // Guarded pointers, because closing one window may delete another that is still waiting in
    // this list.
    QList<QPointer<QWidget>> matching;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!isApplicationWindow(widget) || widget->objectName() != identifier || isOnItsWayOut(widget))
            continue;
        matching << widget;
    }
    // Closed as the user would close them: a window may refuse, or delete itself.
    for (const QPointer<QWidget> &widget : std::as_const(matching)) {
        if (!widget)
            continue;
        // Has to be read before close(), which clears the attribute on a window it is going to
        // delete. The pointer is then tested again, since the window may be gone by the time
        // close() returns.
        const bool deletes = widget->testAttribute(Qt::WA_DeleteOnClose);
        if (widget->close() && deletes && widget)
            widget->setProperty(kClosingProperty, true);
    }
    // True means that a window of this id was found, not that it closed: one that refuses still
    // counts.
    return !matching.isEmpty();
}

std::unique_ptr<StatusItem> TrayStatusBar::makeStatusItem()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<TrayStatusItem>();
}

// The icon has no parent, so the destructor deletes it. It is also the context of the connection,
// which therefore ends with it, and the lambda cannot run on a destroyed item.
TrayStatusItem::TrayStatusItem() : m_icon(new QSystemTrayIcon())
{
    m_icon->setToolTip(QString::fromLatin1(AppInfo::kDisplayName));
    QObject::connect(m_icon, &QSystemTrayIcon::activated, m_icon, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_action)
            m_action();
    });
    m_icon->show();
}

TrayStatusItem::~TrayStatusItem()
{
    delete m_icon;
}

bool TrayStatusItem::setImage(const QString &name)
{
    const QString path = applicationImagePath(name);
    const QImage image = path.isEmpty() ? QImage() : QImage(path);
    if (image.isNull()) {
        // A failed load also removes the icon shown before.
        m_icon->setIcon(QIcon());
        return false;
    }
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the icon. The image is
        // stretched to 18 by 18 whatever its proportions.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 18, 18), image);
    }
    m_icon->setIcon(QIcon(pixmap));
    return true;
}

void TrayStatusItem::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

QString applicationImagePath(const QString &name)
{
    // Not looked for: a view asks while it is built, on the GUI thread. An
    // image that is not there loads as a null image or icon.
    return AppInfo::resourcesDir() + QStringLiteral("/icons/") + name + QStringLiteral(".svg");
}

WidgetAppWindows &desktopWindows()
{
    static WidgetAppWindows windows;
    return windows;
}

void installDesktopWidgets()
{
    WidgetAppWindows &windows = desktopWindows();
    // Static, because the services are installed by pointer and have to outlive this call.
    static QtUserPrompts prompts;
    static TrayStatusBar statusBar;
    windows.startTracking();
    AppWindows::install(&windows);
    UserPrompts::install(&prompts);
    StatusBar::install(&statusBar);
}

QDialog *openErrorAlert(UserPrompts &prompts, QWidget *parent, LocalizationManager &texts, const QString &titleKey,
                        OptionalTextBinding message, const QString &objectName)
{
    if (!errorAlertIsPresented(message))
        return nullptr;
    // The alert's one button runs the binding's one action.
    const QList<AlertAction> actions = errorAlertActions(message, &texts);
    // value(0) gives a default action when the list is empty; its function is then empty too,
    // which the test in the answer handler covers.
    const AlertAction action = actions.value(0);
    // The handler captures its action and binding by value, since it runs after this function has
    // returned. The action goes first, then the message is cleared whatever the answer was.
    QDialog *alert = prompts.alertSheet(parent,
                                        Alert{PromptStyle::warning, texts.localizedString(titleKey),
                                              errorAlertMessage(message).value_or(QString()), action.title, objectName},
                                        [action, message](AlertAnswer answer) {
                                            if (answer == AlertAnswer::button && action.action)
                                                action.action();
                                            errorAlertDismiss(message, false);
                                        });
    if (alert)
        alert->open();
    return alert;
}
