/*
 * Sets up the main window's two menus and a frame that holds one exchangeable content widget. Menu
 * entries forward to the MenuCommands object through guarded pointers, so they do nothing when it
 * is null or already destroyed. The sign-in entry is the only one that is replaced at run time,
 * when the commands object signals a change. Content is handed in through setContent, and the
 * window takes its size from it.
 */
#include "ui/shell/MainWindow.h"

#include "foundation/LocalizationManager.h"
#include "shell/MenuCommands.h"
#include "shell/QuillmoorApp.h"
#include "ui/controls/LocalizedViews.h"

#include <QLayout>
#include <QMenu>
#include <QMenuBar>

MainWindow::MainWindow(MenuCommands *commands, LocalizationManager &texts, QWidget *parent)
    : QMainWindow(parent)
    , m_commands(commands)
    , m_texts(texts)
{
    setObjectName(QString::fromLatin1(WindowId::main));
    setWindowTitle(standardLocalizedString(QStringLiteral("Quillmoor")));
    // The window is as large as its content, no larger and no smaller.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Gives the window a placeholder at once, so that its fixed size has something to go by before
    // the real content arrives.
    setContent(nullptr);

    m_applicationMenu = menuBar()->addMenu(standardLocalizedString(QStringLiteral("Quillmoor")));
    m_applicationMenu->setObjectName(QStringLiteral("applicationMenu"));
    // Where the application menu has its About item: at the top.
    LocalizedMenuAction *about = addCommand(m_applicationMenu, "menu.about", &MenuCommands::openAbout);
    // On macOS, Qt uses this role, and the quit role below, to move the entry into the system's
    // application menu.
    about->setMenuRole(QAction::AboutRole);
    m_applicationMenu->addSeparator();
    LocalizedMenuAction *settings = addCommand(m_applicationMenu, "menu.settings", &MenuCommands::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Application scope lets the shortcut work while another window of the program has the focus,
    // as it does for the folder and quit commands.
    settings->setShortcutContext(Qt::ApplicationShortcut);
#ifdef QUILLMOOR_DEBUG_TOOLS
    // Testers reach the settings window's debug tab from here.
    addCommand(m_applicationMenu, "menu.debug_settings", &MenuCommands::openDebugSettings);
#endif
    m_applicationMenu->addSeparator();
    LocalizedMenuAction *organize =
        addCommand(m_applicationMenu, "menu.organize_folder", &MenuCommands::organizeFolder);
    organize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    organize->setShortcutContext(Qt::ApplicationShortcut);
    // Kept as the anchor for the account entry, which is inserted just before it. It and the menu
    // must therefore exist before rebuildAccountCommand is first called below.
    m_accountSeparator = m_applicationMenu->addSeparator();
    LocalizedMenuAction *quit = addCommand(m_applicationMenu, "menu.quit", &MenuCommands::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    rebuildAccountCommand();
    if (m_commands)
        connect(m_commands, &MenuCommands::accountCommandChanged, this, &MainWindow::rebuildAccountCommand);

    m_helpMenu = menuBar()->addMenu(standardLocalizedString(QStringLiteral("Help")));
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    addCommand(m_helpMenu, "menu.quillmoor_help", &MenuCommands::showHelp);
    addCommand(m_helpMenu, "menu.onboarding_wizard", &MenuCommands::showOnboarding);
    m_helpMenu->addSeparator();
    addCommand(m_helpMenu, "menu.license", &MenuCommands::openLicense);
}

MainWindow::~MainWindow() = default;

LocalizedMenuAction *MainWindow::addCommand(QMenu *menu, const char *key, void (MenuCommands::*action)())
{
    // The entry holds a guarded pointer and the method to call. QPointer has no ->* operator, so
    // the raw pointer is taken out after the check. The menu is the entry's parent and deletes it.
    QPointer<MenuCommands> commands(m_commands);
    auto *command = new LocalizedMenuAction(
        QString::fromLatin1(key),
        [commands, action] {
            if (commands)
                (commands.data()->*action)();
        },
        m_texts, menu);
    menu->addAction(command);
    return command;
}

void MainWindow::rebuildAccountCommand()
{
    const bool signedIn = m_commands && m_commands->isAuthenticated();
    const QString key = signedIn ? QStringLiteral("menu.logout") : QStringLiteral("menu.login");
    // A signal that leaves the signed-in state unchanged ends here, and the existing entry is
    // kept.
    if (m_accountCommand && m_accountCommand->key() == key)
        return;
    // Deleting a QAction also takes it out of its menu, and on the first call the pointer is null,
    // which delete accepts.
    delete m_accountCommand;
    QPointer<MenuCommands> commands(m_commands);
    m_accountCommand = new LocalizedMenuAction(
        key,
        [commands, signedIn] {
            if (!commands)
                return;
            // Uses the state from when the entry was made, so the action matches the label the
            // user clicked even if the state has changed since. This is why a change of state
            // needs a new entry and not just a new text.
            if (signedIn)
                commands->logout();
            else
                commands->login();
        },
        m_texts, m_applicationMenu);
    m_accountCommand->setObjectName(QStringLiteral("accountCommand"));
    // Sign in or out, then a separator, just before quit.
    m_applicationMenu->insertAction(m_accountSeparator, m_accountCommand);
}

LocalizedMenuAction *MainWindow::command(const QString &key) const
{
    // Searches both menus by translation key, not by visible text, so the result does not depend
    // on the language. Separators are plain actions and fail the cast; an unknown key gives null.
    for (QMenu *menu : {m_applicationMenu, m_helpMenu}) {
        for (QAction *action : menu->actions()) {
            if (auto *command = qobject_cast<LocalizedMenuAction *>(action); command && command->key() == key)
                return command;
        }
    }
    return nullptr;
}

// The window takes ownership of the content and deletes the one before it. The widget passed in
// must therefore not be the one already shown.
void MainWindow::setContent(QWidget *content)
{
    if (!content) {
        // Nothing to show (under a test host): an empty window of the usual size.
        content = new QWidget();
        content->setFixedSize(480, 280);
    }
    // Taking the old widget out first keeps QMainWindow from disposing of it on its own, so it can
    // be deleted here once the new one is in place. On the first call it is null.
    QWidget *old = takeCentralWidget();
    setCentralWidget(content);
    m_content = content;
    delete old;
}
