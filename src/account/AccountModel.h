#pragma once

// The rules of the account tab: the e-mail of the stored sign-in, whether the
// backend accepts the current sign-in, signing out (the login sheet follows)
// and deleting the account (sign-out, the settings window closes, the main
// window is asked to show its login sheet).

#include <QObject>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <optional>

class AppWindows;
class LocalizationManager;
class NotificationCenter;
class QuillmoorAPIClient;
class QuillmoorAuthManager;

struct AccountInputs
{
    QuillmoorAPIClient *client = nullptr;        // the shared client when null
    QuillmoorAuthManager *auth = nullptr;        // the shared manager when null
    LocalizationManager *localization = nullptr; // the shared manager when null
    NotificationCenter *center = nullptr;        // the default centre when null
    AppWindows *windows = nullptr;               // AppWindows::shared() when null
};

class AccountModel : public QObject
{
    Q_OBJECT
public:
    enum class ConnectionStatus { checking, success, failed };
    Q_ENUM(ConnectionStatus)

    static constexpr const char *kSettingsWindow = "settings";

    explicit AccountModel(AccountInputs inputs = {}, QObject *parent = nullptr);

    bool isSignedIn() const;
    ConnectionStatus connectionStatus() const { return m_connectionStatus; }
    QString userEmail() const { return m_userEmail; }
    bool showingDeleteAccountDialog() const { return m_showingDeleteAccountDialog; }
    void setShowingDeleteAccountDialog(bool showing);
    // Why the last deletion failed, for the dialog; cleared when it opens.
    std::optional<QString> deleteErrorMessage() const { return m_deleteErrorMessage; }
    QString serverText() const;

    // The tab came into view: the e-mail, then the connection check.
    void appear();
    QCoro::Task<void> loadUserEmail();
    // Signed in: "checking", and a check starts; signed out: "failed", no request.
    void refreshConnectionStatus();
    QCoro::Task<void> checkConnection();

    // The login button.
    void login();
    // Signs out, then asks for the login sheet.
    QCoro::Task<void> logout();
    // The dialog's confirmation.
    QCoro::Task<void> deleteAccount();

signals:
    void changed();
    // The window should show its login sheet.
    void loginRequested();

private:
    QString text(const QString &key) const;
    void setConnectionStatus(ConnectionStatus status);
    QuillmoorAuthManager &auth() const;
    QuillmoorAPIClient &client() const;

    AccountInputs m_inputs;
    ConnectionStatus m_connectionStatus = ConnectionStatus::checking;
    QString m_userEmail;
    bool m_showingDeleteAccountDialog = false;
    bool m_wasSignedIn = false;
    std::optional<QString> m_deleteErrorMessage;
};
