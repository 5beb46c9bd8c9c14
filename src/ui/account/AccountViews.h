#pragma once

// Hooks the sign-in screens into the windows that show them: the settings
// window's account pane and login sheet, and, until the main window has a
// sheet slot of its own, the login sheet over the main window on "showLogin".

#include <QDialog>
#include <QObject>
#include <QPointer>

class NotificationCenter;

class QWidget;

// Registers the account pane and the login sheet with the settings window.
void installAccountViews();

// Shows the login sheet over `window` each time "showLogin" is posted (one
// at a time: a sheet already up is raised instead).
class ShowLoginPresenter : public QObject
{
    Q_OBJECT
public:
    // `center` defaults to the default centre.
    explicit ShowLoginPresenter(QWidget *window, NotificationCenter *center = nullptr);

    QDialog *sheet() const { return m_sheet; }
    void present();

private:
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_sheet;
};
