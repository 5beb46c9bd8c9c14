/*
 * Fills gaps in the updater's configuration and works out the feed URL and the release key.
 * withDefaults() changes a copy, so values the caller set survive. feedURL() hands the environment
 * text and the build value to resolveFeedURL(), which puts the override through
 * isAllowedTransportURL().
 */
#include "update/UpdaterConfiguration.h"

#include "foundation/LogActor.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>

#include <unistd.h>

UpdaterConfiguration UpdaterConfiguration::withDefaults() const
{
    UpdaterConfiguration c = *this;
    // applicationFilePath() needs the QCoreApplication object to exist, unless the caller filled
    // this in.
    if (c.runningExecutable.isEmpty())
        c.runningExecutable = QCoreApplication::applicationFilePath();
    if (c.systemVersion.isEmpty())
        c.systemVersion = QString::fromLatin1(qVersion());
    if (!c.clock)
        c.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!c.canWrite)
        c.canWrite = [](const QString &path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
    if (!c.quit)
        c.quit = [] { QCoreApplication::quit(); };
    return c;
}

namespace UpdateSettings {

bool isAllowedTransportURL(const QUrl &url)
{
    // Credentials in the URL rule it out even under https.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QUrl resolveFeedURL(const QString &overrideText, const QString &buildValue, QString *warning)
{
    if (!overrideText.isEmpty()) {
        // An override of only spaces gets here, trims to an empty URL and ends in the warning.
        const QUrl candidate(overrideText.trimmed(), QUrl::StrictMode);
        if (isAllowedTransportURL(candidate))
            return candidate;
        if (warning)
            *warning = QStringLiteral("Ignoring ") + QLatin1String(kFeedURLVariable) + QLatin1Char('=') + overrideText
                + QStringLiteral(": the feed must be https (or http on a loopback host)");
    }
    return QUrl(buildValue, QUrl::StrictMode);
}

QUrl feedURL()
{
    // Runs once per process, so the warning is logged at most once and later changes to the
    // variable have no effect.
    static const QUrl value = [] {
        QString warning;
        const QUrl resolved =
            resolveFeedURL(qEnvironmentVariable(kFeedURLVariable), QStringLiteral(QUILLMOOR_UPDATE_FEED_URL), &warning);
        if (!warning.isEmpty())
            globalLog().logMessage(warning, LogSeverity::warn);
        return resolved;
    }();
    return value;
}

QByteArray publicKey()
{
    auto decoded = QByteArray::fromBase64Encoding(QByteArrayLiteral(QUILLMOOR_UPDATE_PUBLIC_KEY),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // A character outside the base64 alphabet fails the whole decoding instead of being skipped.
    if (!decoded || decoded.decoded.size() != 32)
        return {};
    return decoded.decoded;
}

} // namespace UpdateSettings
