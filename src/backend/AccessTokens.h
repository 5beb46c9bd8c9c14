#pragma once

// What a client of the backend needs of the sign-in state: the bearer token
// while it is valid, its renewal, the signed-in flag and the removal of a
// sign-in the backend refused. QuillmoorAuthManager is the one
// implementation; it links the client it is made with to itself.

#include <QObject>
#include <QString>
#include <qcoro/qcorofwd.h>

#include <optional>

class AccessTokens : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The process-wide sign-in state (QuillmoorAuthManager::shared()).
    static AccessTokens &shared();

    virtual bool isAuthenticated() const = 0;
    // The access token while it has not expired.
    virtual std::optional<QString> validAccessToken() const = 0;
    // Renews the access token with the stored refresh token.
    virtual QCoro::Task<void> refreshAccessToken() = 0;
    // Forgets the stored sign-in and the access token.
    virtual QCoro::Task<void> clearStoredTokens() = 0;
};
