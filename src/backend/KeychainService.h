#pragma once

#include "backend/BackendErrors.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The stored sign-in: the refresh token, the signed-in user's e-mail and the
// backend origin it was issued for. Stored as compact JSON with the keys
// "token", "email", "serverURL" in that order.
struct KeychainTokenData
{
    QString token;
    QString email;
    QString serverURL;

    bool operator==(const KeychainTokenData &) const = default;

    QByteArray toJson() const;
    // All three keys required, as strings; other keys ignored. Throws CodingError.
    static KeychainTokenData fromJson(const QByteArray &bytes);
};

// What removing every item of a service came to.
struct KeychainRemoval
{
    enum class Outcome { removed, noneFound, failed };
    Outcome outcome = Outcome::noneFound;
    int status = 0;  // the store's error code, when it failed
    QString message; // the store's error text, when it failed
};

// Access to the secret store, one item per (service, account). Calls are
// synchronous; the authentication manager makes them one at a time.
class KeychainServiceProtocol
{
public:
    virtual ~KeychainServiceProtocol() = default;

    // The item's data; nothing when there is none or the store cannot be read.
    virtual std::optional<QByteArray> read(const QString &service, const QString &account) = 0;
    // Removes the (service, account) item, then adds a new one holding `data`.
    // Throws KeychainError when the add fails.
    virtual void store(const QByteArray &data, const QString &service, const QString &account) = 0;
    // Removes every item of `service`, whatever its account. Never fails.
    virtual void removeAll(const QString &service) = 0;
    // The same, telling whether anything was removed or why it failed.
    virtual KeychainRemoval removeAllReporting(const QString &service)
    {
        removeAll(service);
        return {KeychainRemoval::Outcome::removed, 0, QString()};
    }
};

// The desktop's Secret Service (through libsecret). Items go to the default
// collection and are readable only while it is unlocked. There is no other
// place a secret is ever written to.
class KeychainService final : public KeychainServiceProtocol
{
public:
    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    void store(const QByteArray &data, const QString &service, const QString &account) override;
    void removeAll(const QString &service) override;
    KeychainRemoval removeAllReporting(const QString &service) override;
};
