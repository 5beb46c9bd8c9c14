#pragma once

// A least window "settings" for as long as the application shell has none of
// its own: one top-level widget (object name "settings") that shows
// "loading_settings" and loads the settings while SettingsManager has none,
// then a SettingsView on the tab it was opened on. The shell's own settings
// window replaces this file; SettingsView is all it needs from here.

#include "settingswindow/SettingsTab.h"
#include "settingswindow/SettingsWindowContext.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class SettingsModelContainer;
class SettingsView;
class QLabel;

class SettingsWindowHost : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kLoadingSize{300, 200};
    static constexpr QSize kSettingsSize{990, 600};

    // The store the settings are loaded from when none are loaded yet.
    using StoreProvider = std::function<std::shared_ptr<SettingsModelContainer>()>;

    // `context.settings` is ignored: the window shows the manager's current
    // settings, whenever they come.
    SettingsWindowHost(SettingsTab tab, SettingsWindowContext context, StoreProvider store, QWidget *parent = nullptr);

    SettingsTab initialTab() const { return m_tab; }
    // The settings view once settings are loaded, else null.
    SettingsView *settingsView() const;
    bool isLoading() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void retitle();

    SettingsTab m_tab;
    SettingsWindowContext m_context;
    StoreProvider m_store;
    QPointer<QWidget> m_content;
    bool m_loadRequested = false;
};

// Shows the one settings window, opened on `tab`, or brings the open one to
// the front (it keeps its tab). Closing the window destroys it, so the next
// opening starts afresh.
SettingsWindowHost *openSettingsWindow(SettingsTab tab = SettingsTab::filesAndFolders);

// The application's settings store: the manager's when it has one, else the
// default store, opened once. Null (and logged) when it cannot be opened.
std::shared_ptr<SettingsModelContainer> applicationSettingsStore();
