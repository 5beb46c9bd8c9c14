#pragma once

#include "StandInBackend.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A stand-in for an OpenID Connect provider on 127.0.0.1: it serves the
// discovery document and an authorize endpoint that checks the request
// (registered client, loopback redirect URI, PKCE S256, state, nonce, openid
// scope) and redirects back with a one-time code and the state, or with an
// error. Codes are redeemed with the PKCE verifier through redeem().
class StandInIssuer
{
public:
    static constexpr const char *kAuthorizePath = "/o/oauth2/v2/auth";
    static constexpr const char *kTokenPath = "/token";

    enum class Decision { grant, deny };

    StandInIssuer();
    ~StandInIssuer();
    StandInIssuer(const StandInIssuer &) = delete;
    StandInIssuer &operator=(const StandInIssuer &) = delete;

    int start();
    void stop();
    // "http://127.0.0.1:<port>".
    QString issuer() const;

    // The one client the issuer knows.
    void setClientID(const QString &clientID);
    QString clientID() const;
    void setUserEmail(const QString &email);
    void setDecision(Decision decision);
    // Serves this text in place of the discovery document (nothing: the real one).
    void setDiscoveryOverride(std::optional<QByteArray> body);

    // The query parameters of every authorize request, decoded.
    QList<QMap<QString, QString>> authorizeRequests() const;
    // The e-mail a code was granted for, when the verifier matches its
    // challenge and the redirect URI is the one it was issued to. Once only.
    std::optional<QString> redeem(const QString &code, const QString &codeVerifier, const QString &redirectURI);
    // Every code handed out and every verifier presented (tests check that none reaches a log).
    QStringList secretsSeen() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Serves the backend's Google code exchange: the code is redeemed at
// `issuer`; a good one signs in (creating the account when new) with the
// backend's token reply, a bad one gets 400 {"error": "invalid_grant"}.
// Also serves the success page the listener sends the browser on to.
void installGoogleSignIn(StandInBackend &backend, StandInIssuer &issuer);
