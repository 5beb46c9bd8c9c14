/*
 * Chooses the issuer and the client identifier for sign-in, with opposite precedence: a usable
 * environment issuer beats the build's, while a usable build identifier beats the environment's.
 * The resolve functions work only on their arguments; issuerURL() and clientID() feed them the
 * build values and the environment, read afresh on each call.
 */
#include "backend/GoogleSignInConfig.h"

#include <QHostAddress>

#ifndef QUILLMOOR_GOOGLE_ISSUER
#define QUILLMOOR_GOOGLE_ISSUER "https://accounts.google.com"
#endif
#ifndef QUILLMOOR_GOOGLE_OAUTH_CLIENT_ID
#define QUILLMOOR_GOOGLE_OAUTH_CLIENT_ID ""
#endif

namespace GoogleSignInConfig {

QUrl buildIssuer()
{
    return QUrl(QStringLiteral(QUILLMOOR_GOOGLE_ISSUER));
}

QString buildClientID()
{
    return QStringLiteral(QUILLMOOR_GOOGLE_OAUTH_CLIENT_ID);
}

QUrl resolveIssuer(const QString &overrideText, const QUrl &fallback, QString *warning)
{
    // Unset and empty read alike here and bring no warning.
    if (overrideText.isEmpty())
        return fallback;
    const QUrl url(overrideText, QUrl::StrictMode);
    const QString host = url.host();
    const QHostAddress address(host);
    const bool loopback = host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    const bool usable = url.isValid() && !host.isEmpty() && url.userInfo().isEmpty() && !url.hasQuery()
        && !url.hasFragment()
        && (url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && loopback));
    if (usable)
        return url;
    if (warning) {
        *warning = QString::fromLatin1(kIssuerEnvironmentVariable)
            + QStringLiteral(" is not an https URL (or an http URL of a loopback host); using ") + fallback.toString();
    }
    return fallback;
}

QUrl issuerURL()
{
    return resolveIssuer(qEnvironmentVariable(kIssuerEnvironmentVariable), buildIssuer());
}

std::optional<QString> resolveClientID(const QString &buildValue, const std::optional<QString> &environmentValue)
{
    if (!buildValue.isEmpty() && !buildValue.startsWith(QLatin1String("$(")))
        return buildValue;
    return environmentValue;
}

std::optional<QString> clientID()
{
    std::optional<QString> environment;
    // Asked separately because qEnvironmentVariable() returns an empty text for an unset variable
    // too, and the result must tell unset from empty.
    if (qEnvironmentVariableIsSet(kClientIDKey))
        environment = qEnvironmentVariable(kClientIDKey);
    return resolveClientID(buildClientID(), environment);
}

} // namespace GoogleSignInConfig
