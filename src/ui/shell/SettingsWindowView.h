#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

struct AppServices;
class QLabel;
class Settings;
class SettingsView;
class SettingsManager;
class SettingsModelContainer;

// The window "settings": the settings view for the current settings, opened
// at 990 x 600 and resizable down to 800 x 500 with no maximum; while none are
// loaded, a 300 x 200 placeholder that loads them from the application's
// settings store. Escape and Ctrl+W close it.
class SettingsWindowView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kSettingsSize{990, 600};
    static constexpr QSize kSettingsMinimumSize{800, 500};
    static constexpr QSize kPlaceholderSize{300, 200};

    // `container` is the store the placeholder loads from into the services'
    // settings manager. `tab` names the tab to open on (the first when empty).
    SettingsWindowView(std::shared_ptr<SettingsModelContainer> container, AppServices &services,
                       QString tab = QString(), QWidget *parent = nullptr);
    ~SettingsWindowView() override;

    bool isShowingPlaceholder() const { return m_showingPlaceholder; }
    QString initialTab() const { return m_tab; }
    QWidget *content() const { return m_content; }
    // The settings view once settings are loaded, else null.
    SettingsView *settingsView() const;
    // Shows the tab with that raw value: at once when the settings view is
    // up, else once it comes.
    void showTab(const QString &tab);

protected:
    void showEvent(QShowEvent *event) override;

private:
    SettingsManager &manager() const;
    void rebuild();
    void retitle();
    void loadIfNeeded();

    std::shared_ptr<SettingsModelContainer> m_container;
    AppServices &m_services;
    QString m_tab;
    QPointer<QWidget> m_content;
    // The settings the view edits: the same object again keeps the view
    // (and the tab the user chose).
    QPointer<Settings> m_shownSettings;
    bool m_showingPlaceholder = false;
    bool m_centred = false;
};
