#include "backend/SecretMask.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace SecretMask {

namespace {

constexpr qsizetype kShortestSecret = 4;
// A long session sees a handful of tokens; the oldest are dropped first.
constexpr qsizetype kRemembered = 256;

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

QStringList &secrets()
{
    static QStringList list;
    return list;
}

} // namespace

void remember(const QString &secret)
{
    if (secret.size() < kShortestSecret)
        return;
    QMutexLocker locker(&lock());
    QStringList &list = secrets();
    if (list.contains(secret))
        return;
    if (list.size() >= kRemembered)
        list.removeFirst();
    list.append(secret);
}

QString apply(const QString &text)
{
    QString out = text;
    {
        QMutexLocker locker(&lock());
        // Longest first: a secret that holds another is hidden as a whole.
        QStringList list = secrets();
        std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &secret : std::as_const(list))
            out.replace(secret, QLatin1String(kMask));
    }
    static const QRegularExpression bearer(QStringLiteral(R"((\bbearer)\s+[A-Za-z0-9\-._~+/]+=*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1 ") + QLatin1String(kMask));
    static const QRegularExpression member(
        QStringLiteral(R"re(("(?:access|refresh|access_token|refresh_token|id_token|token|password|code|authorization_code|code_verifier)"\s*:\s*)"(?:[^"\\]|\\.)*")re"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(member, QStringLiteral("\\1\"") + QLatin1String(kMask) + QLatin1Char('"'));
    return out;
}

QString excerpt(const QString &text)
{
    QString masked = apply(text);
    if (masked.size() > kMaxExcerptLength) {
        qsizetype cut = kMaxExcerptLength;
        if (masked.at(cut - 1).isHighSurrogate())
            --cut;
        masked.truncate(cut);
    }
    return masked;
}

QString excerpt(const QByteArray &body, const QString &undecodable)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return undecodable;
    return excerpt(text);
}

} // namespace SecretMask
