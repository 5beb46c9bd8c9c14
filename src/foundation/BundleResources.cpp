/*
 * Finds a resource by name, first in the resources folder and then in the generated one, so a
 * bundled file hides a generated one of the same name.
 */
#include "foundation/BundleResources.h"

#include "foundation/AppInfo.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr const char *kGeneratedFolderName = "generated-resources";

QString fileIn(const QString &folder, const QString &fileName)
{
    // An empty folder has to stop here, because QDir takes an empty path as the current directory.
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(fileName);
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

QString BundleResources::generatedResourcesDir()
{
    const QString configured = qEnvironmentVariable("QUILLMOOR_GENERATED_RESOURCES_DIR");
    // The configured folder is not checked for existence; if it is missing, lookups in it simply
    // find nothing.
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    const QString installed = QDir(AppInfo::resourcesDir()).filePath(QLatin1String(kGeneratedFolderName));
    if (QFileInfo(installed).isDir())
        return installed;
#ifdef QUILLMOOR_BUILD_GENERATED_RESOURCES
    return QStringLiteral(QUILLMOOR_BUILD_GENERATED_RESOURCES);
#else
    return QString();
#endif
}

QString bundleResourcePath(const QString &name, const QString &extension)
{
    if (name.isEmpty())
        return {};
    const QString fileName = extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    const QString bundled = fileIn(AppInfo::resourcesDir(), fileName);
    if (!bundled.isEmpty())
        return bundled;
    return fileIn(BundleResources::generatedResourcesDir(), fileName);
}
