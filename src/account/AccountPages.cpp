/*
 * Builds the addresses of the account web pages by joining an origin, a fixed path and, for the
 * password reset, an encoded e-mail.
 */
#include "account/AccountPages.h"

#include "backend/GoogleSignInConfig.h"

#ifndef QUILLMOOR_WEBSITE_ORIGIN
// Must expand to a string literal, because the page functions join it to their paths by literal
// concatenation at compile time.
#define QUILLMOOR_WEBSITE_ORIGIN "https://quillmoor.io"
#endif

namespace AccountPages {

QString percentEncodedEmail(const QString &email)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (char32_t codePoint : email.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        const QChar::Category category = QChar::category(codePoint);
        const bool kept = QChar::isLetterOrNumber(codePoint) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (kept) {
            out += character;
            continue;
        }
        // The byte is unsigned so that values from 0x80 up give a valid table index; "@" is 0x40,
        // giving hex[4] and hex[0], "%40".
        for (unsigned char byte : character.toUtf8()) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return out;
}

QString passwordResetAddress(const QString &apiBase, const QString &email)
{
    QString address = apiBase + QLatin1String(kPasswordResetPath);
    if (!email.isEmpty())
        address += QStringLiteral("?email=") + percentEncodedEmail(email);
    return address;
}

QString signUpAddress(const QString &apiBase)
{
    return apiBase + QLatin1String(kSignUpPath);
}

QUrl termsAndConditionsPageURL()
{
    return QUrl(QStringLiteral(QUILLMOOR_WEBSITE_ORIGIN "/app/terms"));
}

QUrl privacyPolicyPageURL()
{
    return QUrl(QStringLiteral(QUILLMOOR_WEBSITE_ORIGIN "/app/privacy"));
}

bool isGoogleSignInConfigured()
{
    return GoogleSignInConfig::clientID().has_value();
}

} // namespace AccountPages
