#include "shell/InstallLocation.h"

#include "foundation/UserDefaults.h"

#include <QStringList>

namespace InstallLocation {

bool isUnderPrefix(const QString &executablePath, const QString &prefix)
{
    QString folder = prefix;
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    return executablePath.startsWith(folder, Qt::CaseSensitive);
}

bool needsWarning(const QString &executablePath, const QString &prefix)
{
    if (isUnderPrefix(executablePath, prefix))
        return false;
    return !UserDefaults::value(QString::fromLatin1(kWarnedPathsKey)).toStringList().contains(executablePath);
}

void rememberWarning(const QString &executablePath)
{
    const QString key = QString::fromLatin1(kWarnedPathsKey);
    QStringList warned = UserDefaults::value(key).toStringList();
    if (warned.contains(executablePath))
        return;
    warned.append(executablePath);
    UserDefaults::setValue(key, warned);
}

} // namespace InstallLocation
