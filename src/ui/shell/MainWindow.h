#pragma once

#include <QMainWindow>
#include <QPointer>

class MenuCommands;
class QMenu;

// The window "main": the application's menu bar and a slot for the main
// window's content. Its size follows the content.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(MenuCommands *commands, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Puts `content` into the slot (the window takes it); null leaves it empty.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    QMenu *applicationMenu() const { return m_applicationMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }

private:
    void retitle();

    MenuCommands *m_commands;
    QPointer<QWidget> m_content;
    QMenu *m_applicationMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
};
