#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where Google sign-in goes and as which client. The issuer and the client
// identifier are build settings; the environment can replace the issuer (for
// a local stand-in) and supply the client identifier.
namespace GoogleSignInConfig {

inline constexpr const char *kIssuerEnvironmentVariable = "QUILLMOOR_GOOGLE_ISSUER";
inline constexpr const char *kClientIDKey = "GOOGLE_OAUTH_CLIENT_ID";

// The issuer of the build ("https://accounts.google.com" unless configured).
QUrl buildIssuer();
// The client identifier the build was given; empty when none.
QString buildClientID();

// `overrideText` when it is an https URL, or an http URL of a loopback host;
// otherwise `fallback`, and `warning` says why the override was not taken.
QUrl resolveIssuer(const QString &overrideText, const QUrl &fallback, QString *warning = nullptr);
// The issuer of this process: the environment's override, else the build's.
QUrl issuerURL();

// The build's value when it is not empty and not an unexpanded "$(...)"
// reference; else the environment's value as it is (even empty); else none.
std::optional<QString> resolveClientID(const QString &buildValue, const std::optional<QString> &environmentValue);
// The same with this build and process environment.
std::optional<QString> clientID();

} // namespace GoogleSignInConfig
