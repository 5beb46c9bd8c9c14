/*
 * Works out the application's folders from environment variables, with defaults below the home
 * folder or build-time macros behind them, and reports its version from macros. The four XDG
 * folders share xdgFolder and differ only in the names they pass. Variables are read again on each
 * call, while the installed resources folder is looked up once and remembered. The functions only
 * compute paths; they create no folder.
 */
#include "foundation/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QUILLMOOR_INSTALL_PREFIX
#define QUILLMOOR_INSTALL_PREFIX "/usr/local"
#endif
#ifndef QUILLMOOR_VERSION
#define QUILLMOOR_VERSION ""
#endif
#ifndef QUILLMOOR_BUILD_NUMBER
#define QUILLMOOR_BUILD_NUMBER ""
#endif

namespace {

QString fromEnv(const char *name)
{
    return qEnvironmentVariable(name);
}

// The override is the final folder, while the XDG variable is a base that gets the folder name
// appended: QUILLMOOR_STATE_DIR=/tmp/s gives /tmp/s, but XDG_STATE_HOME=/tmp/s gives
// /tmp/s/quillmoor.
QString xdgFolder(const char *overrideVar, const char *xdgVar, const char *fallbackBelowHome)
{
    QString dir = fromEnv(overrideVar);
    if (!dir.isEmpty())
        return QDir::cleanPath(dir);
    QString base = fromEnv(xdgVar);
    // A relative base is ignored, as the XDG specification asks; it would otherwise depend on the
    // working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
    return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(AppInfo::kFolderName));
}

} // namespace

namespace AppInfo {

QString identifier()
{
    return QString::fromLatin1(kIdentifier);
}

QString stateDir()
{
    return xdgFolder("QUILLMOOR_STATE_DIR", "XDG_STATE_HOME", ".local/state");
}

QString dataDir()
{
    return xdgFolder("QUILLMOOR_DATA_DIR", "XDG_DATA_HOME", ".local/share");
}

QString configDir()
{
    return xdgFolder("QUILLMOOR_CONFIG_DIR", "XDG_CONFIG_HOME", ".config");
}

QString cacheDir()
{
    return xdgFolder("QUILLMOOR_CACHE_DIR", "XDG_CACHE_HOME", ".cache");
}

QString resourcesDir()
{
    QString dir = fromEnv("QUILLMOOR_RESOURCES_DIR");
    if (!dir.isEmpty())
        return QDir::cleanPath(dir);
    // Installed layout: <prefix>/bin/quillmoor and <prefix>/share/quillmoor.
    // Looked for once (the first use is at start-up): the installed files do
    // not move while the application runs, and views ask for every icon.
    if (QCoreApplication::instance()) {
        // Initialised by the first call made while an application object exists, since
        // applicationDirPath needs one. A folder that was not found is remembered too.
        static const QString installed = [] {
            const QString appDir = QCoreApplication::applicationDirPath();
            const QString folder = QDir::cleanPath(appDir + QStringLiteral("/../share/") + QLatin1String(kFolderName));
            return QFileInfo(folder).isDir() ? folder : QString();
        }();
        if (!installed.isEmpty())
            return installed;
    }
#ifdef QUILLMOOR_SOURCE_RESOURCES
    return QStringLiteral(QUILLMOOR_SOURCE_RESOURCES);
#else
    return QString();
#endif
}

bool isRunningTests()
{
    // Any non-empty value counts, even "0".
    return !fromEnv("QUILLMOOR_TESTING").isEmpty();
}

QString installPrefix()
{
    QString prefix = fromEnv("QUILLMOOR_INSTALL_PREFIX");
    if (prefix.isEmpty())
        prefix = QStringLiteral(QUILLMOOR_INSTALL_PREFIX);
    // "/" stays "/"; "/opt/quillmoor/" becomes "/opt/quillmoor".
    while (prefix.size() > 1 && prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    return prefix;
}

QString versionOr(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

QString shortVersion()
{
    return versionOr(QStringLiteral(QUILLMOOR_VERSION), QStringLiteral("1.0"));
}

QString buildVersion()
{
    return versionOr(QStringLiteral(QUILLMOOR_BUILD_NUMBER), QStringLiteral("1"));
}

} // namespace AppInfo
