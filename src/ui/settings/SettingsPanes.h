#pragma once

// Where the settings window gets the panes that other libraries build (the
// account tab and the login sheet): each registers a factory once at start,
// and every settings window built afterwards uses it. A tab without a factory
// shows an empty pane; without a login factory the login request is dropped.

#include "settingswindow/SettingsTab.h"
#include "settingswindow/SettingsWindowContext.h"

#include <functional>

class QDialog;
class QWidget;

class SheetQueue;

// What a pane gets besides the settings: a way to raise the window's login
// sheet (the account tab's sign-in button) and the window's sheets, where a
// pane's own dialogs wait their turn behind the window's.
struct SettingsPaneContext
{
    SettingsWindowContext window;
    std::function<void()> showLogin;
    SheetQueue *sheets = nullptr;
};

// Builds the pane for its tab, parented to `parent`. Called each time the tab
// is chosen; the pane is destroyed when another tab is.
using SettingsPaneFactory = std::function<QWidget *(const SettingsPaneContext &context, QWidget *parent)>;

// Builds the login sheet over `window` with the managers of the window's
// `context`; the settings window opens it as a window-modal sheet and takes it
// as done when it finishes (accepted after a sign-in, rejected by Escape).
using SettingsLoginSheetFactory = std::function<QDialog *(QWidget *window, const SettingsWindowContext &context)>;

namespace SettingsPanes {

// Installs (or, with an empty function, removes) the factory of `tab`.
void registerPane(SettingsTab tab, SettingsPaneFactory factory);
SettingsPaneFactory pane(SettingsTab tab);

void registerLoginSheet(SettingsLoginSheetFactory factory);
SettingsLoginSheetFactory loginSheet();

} // namespace SettingsPanes
