/*
 * Puts an item in the desktop's status area and routes its click to the main window. The
 * constructor only stores its collaborators, which are not owned; setupStatusItem makes the item,
 * and a null collaborator is looked up as the shared service at each use.
 */
#include "foundation/StatusBarManager.h"

#include "foundation/DesktopServices.h"
#include "foundation/LogActor.h"

#include <QPointer>

StatusBarManager &StatusBarManager::shared()
{
    // Never deleted, so no destructor runs during static destruction.
    static StatusBarManager *instance = new StatusBarManager();
    return *instance;
}

StatusBarManager::StatusBarManager(StatusBar *bar, AppWindows *windows, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_windows(windows)
{}

// Defined here because unique_ptr needs the complete StatusItem, which the header only declares.
StatusBarManager::~StatusBarManager() = default;

void StatusBarManager::setupStatusItem()
{
    StatusBar &bar = m_bar ? *m_bar : StatusBar::shared();
    m_statusItem = bar.makeStatusItem();
    if (!m_statusItem) {
        globalLog().logMessage(
            QStringLiteral("StatusBarManager: the desktop has no status area; no status item installed"),
            LogSeverity::info);
        return;
    }
    m_statusItem->setImage(QString::fromLatin1(kIconName));
    // The action may outlive this object; the QPointer then turns a click into a no-op.
    QPointer<StatusBarManager> self(this);
    m_statusItem->setAction([self] {
        if (self)
            self->openQuillmoor();
    });
}

void StatusBarManager::openQuillmoor()
{
    AppWindows &windows = m_windows ? *m_windows : AppWindows::shared();
    windows.activateWindow(QStringLiteral("main"));
}
