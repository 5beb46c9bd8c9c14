/*
 * Carries out the menu's commands by posting notifications, opening windows or calling the
 * functions handed in. The private accessors pick the injected collaborator or the shared
 * instance, so the commands need not know which one they use. Signing out is the one asynchronous
 * command: logout() starts performLogout() and returns at once. The account command follows the
 * authentication manager, whose change signal is passed on as accountCommandChanged().
 */
#include "shell/MenuCommands.h"

#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/DesktopServices.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "shell/QuillmoorApp.h"

#include <QCoreApplication>
#include <QPointer>
#include <qcoro/qcorotask.h>

MenuCommands::MenuCommands(MenuCommandsCollaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
{
    // The connection is made once, to the manager chosen at construction.
    connect(&auth(), &QuillmoorAuthManager::isAuthenticatedChanged, this, &MenuCommands::accountCommandChanged);
}

QuillmoorAuthManager &MenuCommands::auth() const
{
    return m_collaborators.authManager ? *m_collaborators.authManager : QuillmoorAuthManager::shared();
}

NotificationCenter &MenuCommands::center() const
{
    return m_collaborators.center ? *m_collaborators.center : NotificationCenter::defaultCenter();
}

AppWindows &MenuCommands::windows() const
{
    return m_collaborators.windows ? *m_collaborators.windows : AppWindows::shared();
}

void MenuCommands::openSettings()
{
    center().post(QString::fromLatin1(NotificationName::openSettings));
}

void MenuCommands::organizeFolder()
{
    center().post(QString::fromLatin1(NotificationName::organizeFolder));
}

void MenuCommands::openAbout()
{
    windows().openWindow(QString::fromLatin1(WindowId::about));
}

void MenuCommands::showHelp()
{
    // An empty function makes the command do nothing; unlike quit(), there is no fallback.
    if (m_collaborators.showHelp)
        m_collaborators.showHelp();
}

void MenuCommands::openDebugSettings()
{
    if (m_collaborators.openDebugSettings)
        m_collaborators.openDebugSettings();
}

void MenuCommands::showOnboarding()
{
    center().post(QString::fromLatin1(NotificationName::showOnboarding));
}

void MenuCommands::openLicense()
{
    windows().openWindow(QString::fromLatin1(WindowId::license));
}

void MenuCommands::login()
{
    center().post(QString::fromLatin1(NotificationName::showLogin));
}

void MenuCommands::logout()
{
    // The menu does not wait for the sign-out.
    fireAndForget(performLogout(), QStringLiteral("sign-out from the menu"));
}

QCoro::Task<void> MenuCommands::performLogout()
{
    QPointer<MenuCommands> self(this);
    // The centre is looked up before the wait, and the post goes to that same one afterwards. If
    // this object is destroyed during the sign-out, no login request is posted.
    NotificationCenter *target = &center();
    co_await auth().logout();
    if (!self)
        co_return;
    target->post(QString::fromLatin1(NotificationName::showLogin));
}

void MenuCommands::quit()
{
    if (m_collaborators.quit)
        m_collaborators.quit();
    else
        QCoreApplication::quit();
}

QString MenuCommands::accountCommandKey() const
{
    return isAuthenticated() ? QStringLiteral("menu.logout") : QStringLiteral("menu.login");
}

bool MenuCommands::isAuthenticated() const
{
    return auth().isAuthenticated();
}
