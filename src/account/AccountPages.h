#pragma once

// The web pages the sign-in screens open, and whether Google sign-in is
// offered. Every page opens through openExternalLink.

#include <QString>
#include <QUrl>

namespace AccountPages {

inline constexpr const char *kPasswordResetPath = "/api/quillmoor/v1/auth/request-password-reset/";
inline constexpr const char *kSignUpPath = "/api/quillmoor/v1/auth/signup/";

// The address typed, percent-encoded: letters, marks and digits of any script
// stay; every other character ("-", ".", "_", "~" too) becomes "%" and two
// upper-case hex digits per UTF-8 byte.
QString percentEncodedEmail(const QString &email);
// `apiBase` + the reset page, with "?email=" and the encoded address when one
// is typed.
QString passwordResetAddress(const QString &apiBase, const QString &email);
QString signUpAddress(const QString &apiBase);

// The product website's pages (the build's website origin + "/app/terms",
// "/app/privacy").
QUrl termsAndConditionsPageURL();
QUrl privacyPolicyPageURL();

// Whether a Google client identifier is configured (the build's, or the
// environment's even when empty).
bool isGoogleSignInConfigured();

} // namespace AccountPages
