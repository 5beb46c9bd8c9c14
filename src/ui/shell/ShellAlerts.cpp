/*
 * Shows the install-location warning, either through the window's sheet queue when a request
 * function is set or directly, and takes the "View" menu off the menu bar.
 */
#include "ui/shell/ShellAlerts.h"

#include "ui/shell/ApplicationAlerts.h"

#include <QMainWindow>
#include <QMenuBar>

ShellAlerts::ShellAlerts(QMainWindow *mainWindow, const LocalizationManager &texts, UserPrompts &prompts)
    : m_mainWindow(mainWindow)
    , m_texts(texts)
    , m_prompts(prompts)
{}

void ShellAlerts::showInstallLocationAlert()
{
    if (m_request) {
        m_request();
        return;
    }
    // A hidden window cannot carry the alert visibly, so it then opens without a parent.
    QWidget *parent = m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.data() : nullptr;
    m_installLocationAlert = installLocationSheet(m_prompts, parent, m_texts);
    if (m_installLocationAlert)
        m_installLocationAlert->open();
}

void ShellAlerts::removeViewMenu()
{
    if (!m_mainWindow)
        return;
    QMenuBar *bar = m_mainWindow->menuBar();
    const QList<QAction *> actions = bar->actions();
    for (QAction *action : actions) {
        // The text must match exactly: "&View" would stay.
        if (action->text() == QLatin1String("View")) {
            bar->removeAction(action);
            return;
        }
    }
}
