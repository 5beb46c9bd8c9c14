#pragma once

#include <QMainWindow>
#include <QPointer>

#include "ui/controls/LocalizedViews.h"
class LocalizationManager;
class MenuCommands;
class QAction;
class QMenu;

// The window "main": the application's menu bar and a slot for the main
// window's content. Its size follows the content.
//
// Menus (this desktop has no application-wide menu, so they hang here):
// "Quillmoor": settings (Ctrl+,), in builds with the debug tools the debug
// settings, organize folder (Ctrl+O), sign in or out, quit (Ctrl+Q); "Help": help, onboarding, the licence notices. The shortcuts
// work from every window of the application.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The commands are titled in the language of `texts`.
    MainWindow(MenuCommands *commands, LocalizationManager &texts, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Puts `content` into the slot (the window takes it); null leaves it empty.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    QMenu *applicationMenu() const { return m_applicationMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    // The menu command with that key, or null.
    LocalizedMenuAction *command(const QString &key) const;
    // "menu.login" or "menu.logout", whichever the menu shows.
    LocalizedMenuAction *accountCommand() const { return m_accountCommand; }

private:
    LocalizedMenuAction *addCommand(QMenu *menu, const char *key, void (MenuCommands::*action)());
    void rebuildAccountCommand();

    MenuCommands *m_commands;
    LocalizationManager &m_texts;
    QPointer<QWidget> m_content;
    QMenu *m_applicationMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QAction *m_accountSeparator = nullptr;
    QPointer<LocalizedMenuAction> m_accountCommand;
};
