#pragma once

// The content of the settings window: a sidebar of four tabs under the
// heading "settings_title", the chosen tab's pane beside it, and a toolbar row
// with the pane's title and the red button that resets the settings after a
// confirmation. It also presents, one at a time, the sheets of the window:
// the reset confirmation, the confirmation of a pending language change
// (while SettingsManager asks for it) and the login sheet (while an account
// pane asks for it).
//
// It is a plain widget, so any window or sheet can host it. The pane is built
// anew each time its tab is chosen and destroyed when another is: a tab's
// "each time shown" rules and its fresh view state rely on that. The view
// keeps no settings of its own; every pane edits the one live Settings.

#include "settingswindow/SettingsTab.h"
#include "settingswindow/SettingsWindowContext.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

class LocalizedText;
class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class SheetQueue;

class SettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSidebarMinimumWidth = 200;
    static constexpr QSize kMinimumSize{800, 500};

    // Sheet names in sheets().
    static constexpr const char *kResetSheet = "reset";
    static constexpr const char *kLocaleSheet = "locale";
    static constexpr const char *kLoginSheet = "login";

    // Opens on `initialTab`. On `debug` (which the sidebar does not list) no
    // row is selected; once the user picks a row, debug cannot come back.
    // `context.settings` is the live settings object the panes edit.
    SettingsView(SettingsTab initialTab, SettingsWindowContext context, QWidget *parent = nullptr);
    ~SettingsView() override;

    const SettingsWindowContext &context() const { return m_context; }

    SettingsTab selectedTab() const { return m_selectedTab; }
    // What choosing a sidebar row does: the old pane goes, a new one is built.
    // Choosing the tab already shown changes nothing.
    void selectTab(SettingsTab tab);

    QListWidget *sidebar() const { return m_sidebar; }
    QWidget *detailPane() const { return m_pane; }
    QLabel *paneTitle() const { return m_paneTitle; }
    QPushButton *resetButton() const { return m_reset; }
    SheetQueue *sheets() const { return m_sheets; }

    bool showingResetDialog() const { return m_showingResetDialog; }
    // True asks for the reset confirmation; it clears when the sheet closes.
    void setShowingResetDialog(bool showing);
    bool showingLogin() const { return m_showingLogin; }
    // True asks for the login sheet; it clears when the sheet closes, and
    // clearing it closes the sheet.
    void setShowingLogin(bool showing);

signals:
    void selectedTabChanged(SettingsTab tab);
    void showingResetDialogChanged(bool showing);
    void showingLoginChanged(bool showing);

private:
    QWidget *buildSidebar();
    void showPane();
    QWidget *makePane(SettingsTab tab, QWidget *parent);
    void retranslate();
    void syncSidebarSelection();
    // The window's own sheets: reset, login and language change.
    void declareSheets();
    void startReset();

    SettingsWindowContext m_context;
    SettingsTab m_selectedTab;
    bool m_showingResetDialog = false;
    bool m_showingLogin = false;

    QListWidget *m_sidebar = nullptr;
    QLabel *m_paneTitle = nullptr;
    QPushButton *m_reset = nullptr;
    QVBoxLayout *m_detail = nullptr;
    QPointer<QWidget> m_pane;
    SheetQueue *m_sheets = nullptr;
};
