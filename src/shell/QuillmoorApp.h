#pragma once

// The application as a whole: created once before any window, it makes the
// delegate, takes the shared sign-in state and opens the settings store; it
// names the four windows and holds the two flags of the main window that the
// menu commands and the start-up raise (the help sheet, the store-reset alert).

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "shell/AppDelegate.h"
class QuillmoorAuthManager;
class SettingsModelContainer;

namespace WindowId {
inline constexpr const char *main = "main";
inline constexpr const char *settings = "settings";
inline constexpr const char *license = "license";
inline constexpr const char *about = "about";
} // namespace WindowId

// True when a launch argument is exactly "-only-testing" or "xctest".
bool launchArgumentsIndicateTests(const QStringList &arguments);
// Whether the process runs under a test host: the harness's own variable
// (AppInfo::isRunningTests) or one of the launch arguments above. Asked
// afresh at every call.
bool isRunningTests(const QStringList &arguments);
// The same with the process's own arguments.
bool isRunningTests();

class QuillmoorApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showingHelp READ showingHelp WRITE setShowingHelp NOTIFY showingHelpChanged)
    Q_PROPERTY(bool showMigrationResetAlert READ showMigrationResetAlert WRITE setShowMigrationResetAlert NOTIFY
                   showMigrationResetAlertChanged)
    Q_PROPERTY(std::optional<QString> readOnlyStoreMessage READ readOnlyStoreMessage WRITE setReadOnlyStoreMessage
                   NOTIFY readOnlyStoreMessageChanged)

public:
    static constexpr const char *kContainerFailurePrefix = "Could not create ModelContainer: ";

    struct Options
    {
        // The settings store's file; none means the default location.
        std::optional<QString> storeLocation;
        // The delegate (a default one when none) and the sign-in state (the
        // shared one when none; not owned).
        std::unique_ptr<AppDelegate> delegate;
        QuillmoorAuthManager *authManager = nullptr;
    };

    // Creates the application, in this order: the delegate, the sign-in
    // state, the settings store. When the store cannot be opened even after
    // its reset, returns null and sets `fatalMessage` to "Could not create
    // ModelContainer: " and the error's description. The first application
    // created becomes instance().
    static std::unique_ptr<QuillmoorApp> create(Options options, QString *fatalMessage);
    static QuillmoorApp *instance();

    ~QuillmoorApp() override;

    AppDelegate &appDelegate() const { return *m_appDelegate; }
    QuillmoorAuthManager &authManager() const { return *m_authManager; }
    // Kept for the life of the process; the main window's store context.
    std::shared_ptr<SettingsModelContainer> sharedModelContainer() const { return m_sharedModelContainer; }

    bool showingHelp() const { return m_showingHelp; }
    void setShowingHelp(bool showing);
    // True at start only after a store reset, until the alert is closed.
    bool showMigrationResetAlert() const { return m_showMigrationResetAlert; }
    void setShowMigrationResetAlert(bool showing);
    // The start-up alert's text when the store could be read but not written
    // (it stays as it is; changes last for this session), until it is closed.
    std::optional<QString> readOnlyStoreMessage() const { return m_readOnlyStoreMessage; }
    void setReadOnlyStoreMessage(const std::optional<QString> &message);

signals:
    void showingHelpChanged();
    void showMigrationResetAlertChanged();
    void readOnlyStoreMessageChanged();

private:
    QuillmoorApp() = default;

    std::unique_ptr<AppDelegate> m_appDelegate;
    bool m_showingHelp = false;
    bool m_showMigrationResetAlert = false;
    std::optional<QString> m_readOnlyStoreMessage;
    QuillmoorAuthManager *m_authManager = nullptr;
    std::shared_ptr<SettingsModelContainer> m_sharedModelContainer;
};
