#include "shell/InstallLocation.h"

#include "foundation/UserDefaults.h"

#include <QFileInfo>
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
    // The running program's path has its links resolved; a prefix reached
    // through a link (a home folder that is one) is the same place.
    const QString canonicalPrefix = QFileInfo(prefix).canonicalFilePath();
    if (!canonicalPrefix.isEmpty() && isUnderPrefix(executablePath, canonicalPrefix))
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
