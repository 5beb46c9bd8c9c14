#pragma once

// The few desktop facilities the foundation's managers need, behind small
// interfaces: the application's windows and a status item (questions to the
// user: UserPrompts). The widget-based implementations are installed by the
// interface library at start; until then (and in headless use) the stand-ins
// below answer: no windows and no status bar.

#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>
#include <optional>

// One top-level window of the application; `identifier` is its id ("main",
// "settings", ...) or empty when it has none.
struct AppWindowInfo
{
    QString identifier;
    bool isVisible = false;
    bool isMinimized = false;
};

class AppWindows
{
public:
    virtual ~AppWindows() = default;
    // Every top-level window, in the application's order: the order in
    // which the windows were first shown.
    virtual QList<AppWindowInfo> windows() const = 0;
    // Brings the application forward and makes the first window with that id
    // the active one, restored and in front; false when there is none.
    virtual bool activateWindow(const QString &identifier) = 0;
    // Opens the window with that id: an open one is restored and brought to
    // the front, otherwise one is made (where the implementation knows how).
    // False when there is none afterwards.
    virtual bool openWindow(const QString &identifier) { return activateWindow(identifier); }
    // Makes the window at `index` of windows() the active one, restored and
    // in front, the application coming forward with it; false when there is
    // no such window. This default goes through the window's id.
    virtual bool activateWindowAt(qsizetype index);
    // Brings the application forward as it is: its active window, else the
    // first visible window of windows(), comes to the front. False when no
    // window is visible.
    virtual bool activateApplication();
    // Closes every window with that id; false (and nothing done) when none is open.
    virtual bool closeWindow(const QString &identifier)
    {
        Q_UNUSED(identifier);
        return false;
    }

    static AppWindows &shared();
    // Installs the process-wide implementation (not owned; nullptr for the stand-in).
    static void install(AppWindows *windows);
};

// An item of the desktop's status area (system tray).
class StatusItem
{
public:
    virtual ~StatusItem() = default;
    // Shows the application image `name` drawn at 18 x 18; false (and no image)
    // when there is no such image.
    virtual bool setImage(const QString &name) = 0;
    // Runs `action` when the user clicks the item.
    virtual void setAction(std::function<void()> action) = 0;
};

class StatusBar
{
public:
    virtual ~StatusBar() = default;
    // A new square item, or nullptr when the desktop has no status area.
    virtual std::unique_ptr<StatusItem> makeStatusItem() = 0;

    static StatusBar &shared();
    static void install(StatusBar *bar);
};
