#pragma once

#include "backend/WireRecords.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>
#include <optional>

class AuthorizationFlow;
class ExternalUserAgent;
class LoopbackRedirectHandler;
class QNetworkAccessManager;

// Google sign-in in the user's browser: OAuth 2.0 authorization code with
// PKCE, the redirect received on a loopback listener, and the code redeemed
// by the backend for the backend's own token pair. Used on the GUI thread by
// the login view, which keeps one coordinator for its lifetime and passes the
// returned TokenData on to the authentication manager.
class QuillmoorGoogleAuthCoordinator : public QObject
{
public:
    static constexpr const char *kSuccessPagePath = "/api/quillmoor/v1/auth/quillmoor-app-google-auth-success/";
    static constexpr const char *kExchangePath = "/api/quillmoor/v1/auth/google/exchange/";
    static constexpr int kTimeoutSeconds = 60;

    struct Configuration
    {
        QUrl issuer;
        QString apiBaseURL;
        std::shared_ptr<ExternalUserAgent> userAgent;
        // Looks up the OAuth client identifier.
        std::function<std::optional<QString>()> clientIDLookup;
    };
    // The process's issuer and backend, the desktop browser and the build's
    // or environment's client identifier.
    static Configuration defaultConfiguration();

    explicit QuillmoorGoogleAuthCoordinator(QObject *parent = nullptr);
    explicit QuillmoorGoogleAuthCoordinator(Configuration configuration, QObject *parent = nullptr);
    ~QuillmoorGoogleAuthCoordinator() override;

    // The whole sign-in. Waits while the user is in the browser, without a
    // time limit, until the redirect arrives or cancelSignIn() is called
    // (CancellationError).
    QCoro::Task<TokenData> startGoogleSignIn();
    // Ends a sign-in that waits for the browser.
    void cancelSignIn();

    std::optional<QString> googleClientID() const;
    // Sends the code, the PKCE verifier and the redirect URI to the backend;
    // only a 200 reply with tokens succeeds.
    QCoro::Task<TokenData> exchangeAuthorizationCode(QString code, QString codeVerifier, QString redirectURI);

    // The pending browser flow and the listener of the sign-in under way.
    std::shared_ptr<AuthorizationFlow> currentFlow;
    std::shared_ptr<LoopbackRedirectHandler> redirectHTTPHandler;

private:
    QNetworkAccessManager *session();

    Configuration m_configuration;
    QNetworkAccessManager *m_session = nullptr;
};
