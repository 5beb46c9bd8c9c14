/*
 * Settles which backend origin the process talks to. apiBaseURL() hands the environment text and
 * the two built-in origins to resolveApiBaseURL(), which lets normalizedOrigin() judge the text
 * and falls back to a built-in origin when it is refused. The built-in origins do not pass through
 * normalizedOrigin(), so they are used exactly as the build spelled them.
 */
#include "backend/APIConfig.h"

#include "foundation/AppInfo.h"
#include "foundation/LogActor.h"

#include <QHostAddress>
#include <QUrl>

#include <cstdio>

namespace BackendConfig {

QString productionOrigin()
{
    return QStringLiteral(QUILLMOOR_API_PRODUCTION_ORIGIN);
}

QString developmentOrigin()
{
    return QStringLiteral(QUILLMOOR_API_DEVELOPMENT_ORIGIN);
}

std::optional<QString> normalizedOrigin(const QString &text, QString *problem)
{
    auto refuse = [problem](const char *why) -> std::optional<QString> {
        if (problem)
            *problem = QString::fromLatin1(why);
        return std::nullopt;
    };
    QString candidate = text.trimmed();
    if (candidate.endsWith(QLatin1Char('/')))
        candidate.chop(1);
    const QUrl url(candidate, QUrl::StrictMode);
    if (candidate.isEmpty() || !url.isValid() || url.host().isEmpty())
        return refuse("not a URL with a host");
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return refuse("the scheme must be https (or http for a loopback host)");
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return refuse("an origin has no path, query, fragment or user information");
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        // A QHostAddress made from a name that is no address is null and not loopback, so a name
        // other than localhost fails without any lookup.
        const bool loopback =
            host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
        if (!loopback)
            return refuse("plain http is accepted only for a loopback host");
    }
    // Rebuilt from its parts, so case and spelling are the URL's own.
    return url.toString(QUrl::FullyEncoded);
}

QString resolveApiBaseURL(const QString &overrideText, bool runningTests, const QString &production,
                          const QString &development, QString *warning)
{
    // An empty override counts as unset and gives no warning.
    if (!overrideText.isEmpty()) {
        QString problem;
        if (auto origin = normalizedOrigin(overrideText, &problem))
            return *origin;
        if (warning)
            *warning = QStringLiteral("Ignoring ") + QLatin1String(kOriginEnvironmentVariable) + QStringLiteral("=")
                + overrideText + QStringLiteral(": ") + problem;
    }
    return runningTests ? development : production;
}

} // namespace BackendConfig

QString apiBaseURL()
{
    // Initialised once, even when several threads call at the same time; a later change of the
    // environment has no effect. Nothing called in this lambda may call apiBaseURL(), which would
    // re-enter the unfinished initialisation.
    static const QString value = [] {
        QString warning;
        const QString resolved = BackendConfig::resolveApiBaseURL(
            qEnvironmentVariable(BackendConfig::kOriginEnvironmentVariable), AppInfo::isRunningTests(),
            BackendConfig::productionOrigin(), BackendConfig::developmentOrigin(), &warning);
        if (!warning.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(warning));
            globalLog().logMessage(warning, LogSeverity::warn);
        }
        return resolved;
    }();
    return value;
}
