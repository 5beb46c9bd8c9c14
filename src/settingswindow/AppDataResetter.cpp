#include "settingswindow/AppDataResetter.h"

#include "backend/KeychainService.h"
#include "foundation/AppInfo.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/SettingsStore.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcorotask.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

namespace {

const QString kPrefix = QStringLiteral("AppDataResetter: ");

// The log actor writes lines in the order they are handed to it; the reset
// awaits them all before it reports back.
void note(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(kPrefix + message, severity);
}

// A step's failure: logged at error severity, then handed back.
std::optional<QString> fail(const QString &text)
{
    note(text, LogSeverity::error);
    return text;
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Where `path` really is (every link followed); empty when it does not exist.
QString realPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return QString();
    return QFile::decodeName(resolved);
}

bool isStrictlyBelow(const QString &path, const QString &folder)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base) && path.size() > base.size();
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || isStrictlyBelow(path, folder);
}

// One of the application's folders as the guard accepts it: a real folder,
// not a link, named after the application, below the real home.
QString applicationFolder(const QString &folder, const QString &realHome)
{
    if (folder.isEmpty())
        return QString();
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QString();
    if (QFileInfo(QDir::cleanPath(folder)).fileName() != QLatin1String(AppInfo::kFolderName))
        return QString();
    const QString real = realPath(folder);
    return isStrictlyBelow(real, realHome) ? real : QString();
}

// The names in `folder`, one level, hidden ones included. Throws PlatformError.
QStringList entryNames(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        throw PlatformError::fromErrno(errno, QStringLiteral("Cannot list '") + folder + QLatin1Char('\''));
    QStringList names;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw PlatformError::fromErrno(error, QStringLiteral("Cannot list '") + folder + QLatin1Char('\''));
    return names;
}

int removeVisited(const char *path, const struct stat *, int type, struct FTW *)
{
    const int rc = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return rc == 0 ? 0 : errno;
}

struct FolderStep
{
    QString folder;
    QString failurePrefix;
    QString folderLine;
    QString missingLine;
    QString refusalPrefix;
    QString countLine;    // before the number
    QString countSuffix;  // after it
    QString successLine;
    bool keepStoreFiles = false;
};

std::optional<QString> clearFolder(FolderStep step, const AppDataResetterEnvironment &environment)
{
    note(step.folderLine + step.folder);
    if (!exists(step.folder)) {
        note(step.missingLine);
        return std::nullopt;
    }
    if (!AppDataResetter::isSafePath(step.folder, environment.locations))
        return fail(step.refusalPrefix + step.folder);

    QStringList names;
    try {
        names = entryNames(step.folder);
    } catch (const std::exception &error) {
        return fail(step.failurePrefix + describeError(error));
    }
    if (step.keepStoreFiles)
        names.removeIf([](const QString &name) { return name.contains(QLatin1String(".store")); });
    note(step.countLine + QString::number(names.size()) + step.countSuffix);

    const auto remove = environment.removeEntry ? environment.removeEntry : AppDataResetter::removeEntryWithoutFollowingLinks;
    for (const QString &name : std::as_const(names)) {
        try {
            remove(step.folder + QLatin1Char('/') + name);
        } catch (const std::exception &error) {
            return fail(step.failurePrefix + describeError(error));
        }
        note(QStringLiteral("Removed ") + name);
    }
    note(step.successLine);
    return std::nullopt;
}

std::optional<QString> deleteSettingsStore(const std::shared_ptr<SettingsModelContainer> &container)
{
    note(QStringLiteral("Deleting all records of the settings store"));
    if (!container)
        return fail(QStringLiteral("Failed to delete settings store: no settings store is open"));
    // A store opened read-only cannot be erased: say so rather than succeed.
    if (container->isReadOnly())
        return fail(QStringLiteral("Failed to delete settings store: the settings store is open read-only"));
    // From here on nothing the running application saves reaches the store.
    container->setWritesSuspended(true);
    QString failure;
    try {
        container->deleteAll();
        container->checkpoint();
    } catch (const std::exception &error) {
        failure = QStringLiteral("Failed to delete settings store: ") + describeError(error);
    }
    if (!failure.isEmpty())
        return fail(failure);
    note(QStringLiteral("Settings store deleted successfully"));
    return std::nullopt;
}

std::optional<QString> clearUserDefaults(const AppDataLocations &locations)
{
    note(QStringLiteral("Removing user defaults file ") + locations.defaultsFile);
    const QByteArray path = QFile::encodeName(locations.defaultsFile);
    if (!locations.defaultsFile.isEmpty() && ::unlink(path.constData()) != 0 && errno != ENOENT) {
        const PlatformError error = PlatformError::fromErrno(errno, locations.defaultsFile);
        return fail(QStringLiteral("Failed to clear user defaults: ") + error.errorDescription());
    }
    note(QStringLiteral("UserDefaults cleared successfully"));
    return std::nullopt;
}

std::optional<QString> deleteKeychainItems(const AppDataResetterEnvironment &environment)
{
    const QString service = environment.locations.secretService;
    note(QStringLiteral("Deleting Quillmoor keychain items (service: ") + service + QLatin1Char(')'));
    std::shared_ptr<KeychainServiceProtocol> secrets =
        environment.secrets ? environment.secrets : std::make_shared<KeychainService>();
    const KeychainRemoval removal = secrets->removeAllReporting(service);
    switch (removal.outcome) {
    case KeychainRemoval::Outcome::removed:
        note(QStringLiteral("Deleted keychain items successfully"));
        break;
    case KeychainRemoval::Outcome::noneFound:
        note(QStringLiteral("No keychain items found"));
        break;
    case KeychainRemoval::Outcome::failed: {
        QString text = QStringLiteral("Failed to delete keychain items: status ") + QString::number(removal.status);
        if (!removal.message.isEmpty())
            text += QStringLiteral(" (") + removal.message + QLatin1Char(')');
        return fail(text);
    }
    }
    note(QStringLiteral("Keychain cleared successfully"));
    return std::nullopt;
}

std::optional<QString> removeSavedApplicationState(const AppDataResetterEnvironment &environment)
{
    const AppDataLocations &locations = environment.locations;
    const QString target = locations.stateDir + QLatin1Char('/') + locations.identifier + QStringLiteral(".savedState");
    note(QStringLiteral("Saved state directory: ") + target);
    if (!exists(target)) {
        note(QStringLiteral("Saved state directory does not exist (already clean)"));
        return std::nullopt;
    }
    if (!AppDataResetter::isSafePath(target, environment.locations))
        return fail(QStringLiteral("Refusing to delete saved state (not an application folder): ") + target);
    QString failure;
    try {
        const auto remove =
            environment.removeEntry ? environment.removeEntry : AppDataResetter::removeEntryWithoutFollowingLinks;
        remove(target);
    } catch (const std::exception &error) {
        failure = QStringLiteral("Failed to remove saved application state: ") + describeError(error);
    }
    if (!failure.isEmpty())
        return fail(failure);
    note(QStringLiteral("Saved application state removed successfully"));
    return std::nullopt;
}

} // namespace

AppDataLocations AppDataLocations::current()
{
    AppDataLocations l;
    l.home = qEnvironmentVariable("HOME");
    l.stateDir = AppInfo::stateDir();
    l.dataDir = AppInfo::dataDir();
    l.configDir = AppInfo::configDir();
    l.cacheDir = AppInfo::cacheDir();
    l.defaultsFile = UserDefaults::filePath();
    l.identifier = AppInfo::identifier();
    l.secretService = AppInfo::identifier();
    return l;
}

namespace AppDataResetter {

void removeEntryWithoutFollowingLinks(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        throw PlatformError::fromErrno(errno, QStringLiteral("Cannot remove '") + path + QLatin1Char('\''));
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.constData()) != 0)
            throw PlatformError::fromErrno(errno, QStringLiteral("Cannot remove '") + path + QLatin1Char('\''));
        return;
    }
    // Depth first, never crossing a link or into another file system.
    const int rc = ::nftw(native.constData(), removeVisited, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    if (rc != 0)
        throw PlatformError::fromErrno(rc > 0 ? rc : errno, QStringLiteral("Cannot remove '") + path + QLatin1Char('\''));
}

bool isSafePath(const QString &path, const AppDataLocations &locations)
{
    const QString home = locations.home;
    if (home.isEmpty() || QDir::cleanPath(home) == QLatin1String("/")) {
        note(QStringLiteral("isSafePath() checking: ") + path);
        note(QStringLiteral("isSafePath() FAILED: no home directory"));
        return false;
    }
    const QString realHome = realPath(home);
    // ".." resolved first; then the folder holding the target is followed to
    // where it really is, while the target itself (which may be a link, to be
    // removed as such) is not.
    const QString cleaned = QDir::cleanPath(QDir(home).absoluteFilePath(path));
    const QFileInfo info(cleaned);
    const QString parent = realPath(info.path());
    const QString candidate = parent.isEmpty() ? cleaned : QDir::cleanPath(parent + QLatin1Char('/') + info.fileName());
    note(QStringLiteral("isSafePath() checking: ") + candidate);
    note(QStringLiteral("isSafePath() realHome: ") + realHome);
    if (realHome.isEmpty() || realHome == QLatin1String("/") || parent.isEmpty() || !isStrictlyBelow(candidate, realHome)) {
        note(QStringLiteral("isSafePath() FAILED: not under home directory"));
        return false;
    }
    for (const QString &folder : {locations.stateDir, locations.dataDir, locations.configDir, locations.cacheDir}) {
        const QString real = applicationFolder(folder, realHome);
        if (!real.isEmpty() && isAtOrBelow(candidate, real)) {
            note(QStringLiteral("isSafePath() PASSED: under the application folder ") + real);
            return true;
        }
    }
    note(QStringLiteral("isSafePath() FAILED: not under allowed paths"));
    return false;
}

QCoro::Task<QStringList> resetAllAppData(std::shared_ptr<SettingsModelContainer> container,
                                         AppDataResetterEnvironment environment)
{
    note(QStringLiteral("Starting reset of all app data"));
    QStringList errors;
    const AppDataLocations locations = environment.locations;

    note(QStringLiteral("Deleting settings store..."));
    if (std::optional<QString> error = deleteSettingsStore(container))
        errors << *error;

    note(QStringLiteral("Clearing UserDefaults..."));
    if (std::optional<QString> error = clearUserDefaults(locations))
        errors << *error;

    note(QStringLiteral("Deleting Keychain items..."));
    if (std::optional<QString> error = deleteKeychainItems(environment))
        errors << *error;

    note(QStringLiteral("Clearing caches..."));
    FolderStep caches{locations.cacheDir,
                      QStringLiteral("Failed to clear caches: "),
                      QStringLiteral("Cache directory: "),
                      QStringLiteral("Cache directory does not exist (already clean)"),
                      QStringLiteral("Refusing to delete cache directory (not an application folder): "),
                      QStringLiteral("Removing "),
                      QStringLiteral(" items from cache directory"),
                      QStringLiteral("Cache cleared successfully"),
                      false};
    if (std::optional<QString> error = clearFolder(caches, environment))
        errors << *error;

    note(QStringLiteral("Clearing app data files..."));
    FolderStep data{locations.dataDir,
                    QStringLiteral("Failed to clear app data files: "),
                    QStringLiteral("App data directory: "),
                    QStringLiteral("App data directory does not exist (already clean)"),
                    QStringLiteral("Refusing to delete app data directory (not an application folder): "),
                    QStringLiteral("Removing "),
                    QStringLiteral(" items from app data (excluding settings store)"),
                    QStringLiteral("App data files cleared successfully"),
                    true};
    if (std::optional<QString> error = clearFolder(data, environment))
        errors << *error;

    note(QStringLiteral("Removing saved application state..."));
    if (std::optional<QString> error = removeSavedApplicationState(environment))
        errors << *error;

    if (errors.isEmpty()) {
        note(QStringLiteral("Successfully reset all app data"), LogSeverity::info);
    } else {
        // The application runs on: its settings may be stored again.
        if (container)
            container->setWritesSuspended(false);
        note(QStringLiteral("Reset completed with ") + QString::number(errors.size())
                          + QStringLiteral(" error(s): ") + errors.join(QStringLiteral("; ")),
                      LogSeverity::error);
    }
    QCoro::Task<void> written = globalLog().barrier();
    co_await std::move(written);
    co_return errors;
}

} // namespace AppDataResetter
