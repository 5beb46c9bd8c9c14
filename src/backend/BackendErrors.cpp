/*
 * Turns each error into its text and compares sign-in errors. The switches have no default case,
 * so a compiler that checks enum switches can report a newly added kind without a text; the empty
 * string after them is reached only by a value outside the enum. The numbers and messages held by
 * server and store errors go into the text unchanged.
 */
#include "backend/BackendErrors.h"

QString AuthError::errorDescription() const
{
    switch (m_kind) {
    case Kind::emailNotVerified:
        return QStringLiteral("Please verify your email address before signing in. "
                              "Check your inbox for the verification link.");
    case Kind::networkError:
        return QStringLiteral("Network connection failed");
    case Kind::invalidCredentials:
        return QStringLiteral("Invalid email or password");
    case Kind::tokenExpired:
        return QStringLiteral("Session expired. Please log in again");
    case Kind::missingToken:
        return QStringLiteral("Authentication token missing");
    case Kind::authenticationFailed:
        return QStringLiteral("Authentication failed");
    case Kind::failedToStartListener:
        return QStringLiteral("Failed to start OAuth redirect listener");
    case Kind::missingConfiguration:
        return QStringLiteral("OAuth configuration missing");
    case Kind::tokenExchangeFailed:
        return QStringLiteral("Failed to exchange OAuth tokens");
    case Kind::notAuthenticated:
        return QStringLiteral("Not authenticated");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid server response");
    }
    return QString();
}

bool AuthError::operator==(const AuthError &other) const
{
    if (m_kind != other.m_kind)
        return false;
    // Other kinds ignore the address: two tokenExpired errors are equal whatever was passed to the
    // constructor.
    return m_kind != Kind::emailNotVerified || m_email == other.m_email;
}

QString APIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::serverError:
        // Status 503 with the message "busy" reads "Server error (Status 503): busy".
        return QStringLiteral("Server error (Status ") + QString::number(m_statusCode) + QStringLiteral("): ")
            + m_message;
    case Kind::unknownError:
        return QStringLiteral("An unknown error occurred");
    }
    return QString();
}

QString KeychainError::errorDescription() const
{
    // Without a system text the number stands alone: status 5 gives "Keychain store failed with
    // status: 5", and with the text "denied" it gives "Keychain store failed: 5 - denied".
    if (m_systemMessage.isEmpty())
        return QStringLiteral("Keychain store failed with status: ") + QString::number(m_status);
    return QStringLiteral("Keychain store failed: ") + QString::number(m_status) + QStringLiteral(" - ")
        + m_systemMessage;
}
