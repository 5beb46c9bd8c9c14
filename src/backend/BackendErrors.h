#pragma once

#include "foundation/Errors.h"

#include <QString>

// The error of sign-in, token handling and request transport. Its descriptions
// are fixed English sentences shown to the user as they are.
class AuthError : public QuillmoorError
{
public:
    enum class Kind {
        emailNotVerified,
        networkError,
        invalidCredentials,
        tokenExpired,
        missingToken,
        authenticationFailed,
        failedToStartListener,
        missingConfiguration,
        tokenExchangeFailed,
        notAuthenticated,
        invalidResponse,
    };

    explicit AuthError(Kind kind, QString email = QString()) : m_kind(kind), m_email(std::move(email)) {}

    static AuthError emailNotVerified(const QString &email) { return AuthError(Kind::emailNotVerified, email); }
    static AuthError networkError() { return AuthError(Kind::networkError); }
    static AuthError invalidCredentials() { return AuthError(Kind::invalidCredentials); }
    static AuthError tokenExpired() { return AuthError(Kind::tokenExpired); }
    static AuthError missingToken() { return AuthError(Kind::missingToken); }
    static AuthError authenticationFailed() { return AuthError(Kind::authenticationFailed); }
    static AuthError failedToStartListener() { return AuthError(Kind::failedToStartListener); }
    static AuthError missingConfiguration() { return AuthError(Kind::missingConfiguration); }
    static AuthError tokenExchangeFailed() { return AuthError(Kind::tokenExchangeFailed); }
    static AuthError notAuthenticated() { return AuthError(Kind::notAuthenticated); }
    static AuthError invalidResponse() { return AuthError(Kind::invalidResponse); }

    Kind kind() const { return m_kind; }
    // The address of an emailNotVerified error; empty for every other case.
    QString email() const { return m_email; }
    QString errorDescription() const override;

    // Same case and, for emailNotVerified, the same address.
    bool operator==(const AuthError &other) const;

private:
    Kind m_kind;
    QString m_email;
};

// The error of an authenticated request whose reply has an unexpected status.
class APIError : public QuillmoorError
{
public:
    enum class Kind { serverError, unknownError };

    static APIError serverError(int statusCode, const QString &message)
    {
        return APIError(Kind::serverError, statusCode, message);
    }
    static APIError unknownError() { return APIError(Kind::unknownError, 0, QString()); }

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    QString errorDescription() const override;

private:
    APIError(Kind kind, int statusCode, QString message)
        : m_kind(kind)
        , m_statusCode(statusCode)
        , m_message(std::move(message))
    {}

    Kind m_kind;
    int m_statusCode;
    QString m_message;
};

// A failed write to the secret store. `status` is the store's error code and
// `systemMessage` its own text for it (empty when it gave none).
class KeychainError : public QuillmoorError
{
public:
    enum class Kind { storeFailed };

    static KeychainError storeFailed(int status, const QString &systemMessage)
    {
        return KeychainError(status, systemMessage);
    }

    Kind kind() const { return Kind::storeFailed; }
    int status() const { return m_status; }
    QString systemMessage() const { return m_systemMessage; }
    QString errorDescription() const override;

private:
    KeychainError(int status, QString systemMessage) : m_status(status), m_systemMessage(std::move(systemMessage)) {}

    int m_status;
    QString m_systemMessage;
};

// A JSON document that does not match the record it is read as, or a value
// that cannot be written. The description names the key and what was
// expected, never the value found (values may be secrets).
class CodingError : public QuillmoorError
{
public:
    explicit CodingError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};
