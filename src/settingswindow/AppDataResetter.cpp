#include "settingswindow/AppDataResetter.h"

#include "backend/KeychainService.h"
#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/SettingsStore.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcorotask.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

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

// An open descriptor, closed when it goes.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The file system and the mount an open file lies on. A bind mount of a
// folder of the same file system has the same device but a mount of its own.
struct Place
{
    quint64 device = 0;
    quint64 mount = 0;
    bool knowsMount = false;

    bool sameAs(const Place &other) const
    {
        return device == other.device && (!knowsMount || !other.knowsMount || mount == other.mount);
    }
};

std::optional<Place> placeOf(int fd)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    Place place;
    place.device = (quint64(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    place.knowsMount = (sx.stx_mask & STATX_MNT_ID) != 0;
    place.mount = sx.stx_mnt_id;
    return place;
}

Fd openFolderAt(int folderFd, const QByteArray &name)
{
    return Fd(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

// A target reached from the home folder: the open folder holding it and its
// name there, plus the target itself when it is a folder.
struct Resolved
{
    Fd parent;
    QByteArray name;
    Fd folder;
    QString path;
};

// Walks from `base` (open, at `basePath`) down to `path`, which lies strictly
// below it as written, one level at a time: every folder on the way is
// opened without following a link and must lie on `base`'s file system and
// mount; so must the target when it is a folder. On failure `why` says where.
std::optional<Resolved> walkBelow(const Fd &base, const QString &basePath, const QString &path, QString *why)
{
    const std::optional<Place> home = placeOf(base.get());
    if (!home) {
        *why = QStringLiteral("cannot read the home folder");
        return std::nullopt;
    }
    const QStringList parts = path.mid(basePath.size() + (basePath.endsWith(QLatin1Char('/')) ? 0 : 1))
                                  .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Fd current(::fcntl(base.get(), F_DUPFD_CLOEXEC, 0));
    QString reached = basePath;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        reached += QLatin1Char('/') + parts[i];
        Fd next = openFolderAt(current.get(), QFile::encodeName(parts[i]));
        if (!next.isOpen()) {
            const int error = errno;
            *why = (error == ELOOP || error == ENOTDIR ? QStringLiteral("a link or a file on the way: ")
                                                       : QStringLiteral("cannot open a folder on the way: "))
                + reached;
            return std::nullopt;
        }
        const std::optional<Place> place = placeOf(next.get());
        if (!place || !place->sameAs(*home)) {
            *why = QStringLiteral("another file system is mounted on the way: ") + reached;
            return std::nullopt;
        }
        current = std::move(next);
    }
    Resolved resolved;
    resolved.name = QFile::encodeName(parts.constLast());
    resolved.path = path;
    struct stat st;
    if (::fstatat(current.get(), resolved.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        resolved.folder = openFolderAt(current.get(), resolved.name);
        const std::optional<Place> place = resolved.folder.isOpen() ? placeOf(resolved.folder.get()) : std::nullopt;
        if (!place || !place->sameAs(*home)) {
            *why = QStringLiteral("another file system is mounted at ") + path;
            return std::nullopt;
        }
    }
    resolved.parent = std::move(current);
    return resolved;
}

// The guard: the verdict in the log, the target reached from the home folder
// when it passes. `path` is taken as written (".." resolved without looking
// at the disk); the walk, not the name, decides where it really is.
std::optional<Resolved> resolveTarget(const QString &path, const AppDataLocations &locations)
{
    const QString home = locations.home;
    if (home.isEmpty() || QDir::cleanPath(home) == QLatin1String("/")) {
        note(QStringLiteral("isSafePath() checking: ") + path);
        note(QStringLiteral("isSafePath() FAILED: no home directory"));
        return std::nullopt;
    }
    const QString cleanHome = QDir::cleanPath(home);
    const QString candidate = QDir::cleanPath(QDir(cleanHome).absoluteFilePath(path));
    note(QStringLiteral("isSafePath() checking: ") + candidate);
    // The home folder as given, or where it really is when the folders were
    // named through that.
    QString base = cleanHome;
    if (!isStrictlyBelow(candidate, base)) {
        const QString realHome = realPath(home);
        note(QStringLiteral("isSafePath() realHome: ") + realHome);
        if (realHome.isEmpty() || realHome == QLatin1String("/") || !isStrictlyBelow(candidate, realHome)) {
            note(QStringLiteral("isSafePath() FAILED: not under home directory"));
            return std::nullopt;
        }
        base = realHome;
    }
    const Fd baseFd(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd.isOpen()) {
        note(QStringLiteral("isSafePath() FAILED: not under home directory"));
        return std::nullopt;
    }

    // One of the application's folders, itself reachable as a real folder.
    QString allowedBy;
    for (const QString &folder : {locations.stateDir, locations.dataDir, locations.configDir, locations.cacheDir}) {
        if (folder.isEmpty())
            continue;
        const QString cleanFolder = QDir::cleanPath(QDir(cleanHome).absoluteFilePath(folder));
        if (QFileInfo(cleanFolder).fileName() != QLatin1String(AppInfo::kFolderName)
            || !isStrictlyBelow(cleanFolder, base) || !isAtOrBelow(candidate, cleanFolder))
            continue;
        QString why;
        const std::optional<Resolved> reached = walkBelow(baseFd, base, cleanFolder, &why);
        if (reached && reached->folder.isOpen()) {
            allowedBy = cleanFolder;
            break;
        }
        note(QStringLiteral("isSafePath() application folder refused: ")
             + (reached ? QStringLiteral("not a folder: ") + cleanFolder : why));
    }
    if (allowedBy.isEmpty()) {
        note(QStringLiteral("isSafePath() FAILED: not under allowed paths"));
        return std::nullopt;
    }
    QString why;
    std::optional<Resolved> resolved = walkBelow(baseFd, base, candidate, &why);
    if (!resolved) {
        note(QStringLiteral("isSafePath() FAILED: ") + why);
        return std::nullopt;
    }
    note(QStringLiteral("isSafePath() PASSED: under the application folder ") + allowedBy);
    return resolved;
}

// The names in the open folder, one level, hidden ones included, as the
// file system has them. Throws PlatformError.
QList<QByteArray> entryNames(int folderFd, const QString &folder)
{
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        throw PlatformError::fromErrno(error, QStringLiteral("Cannot list '") + folder + QLatin1Char('\''));
    }
    QList<QByteArray> names;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw PlatformError::fromErrno(error, QStringLiteral("Cannot list '") + folder + QLatin1Char('\''));
    return names;
}

// Nested folders deeper than this are not the application's.
constexpr int kDeepestFolder = 128;

void removeBelow(int folderFd, const QByteArray &name, const QString &path, const Place &place, int depth)
{
    const auto failure = [&path](int error) {
        return PlatformError::fromErrno(error, QStringLiteral("Cannot remove '") + path + QLatin1Char('\''));
    };
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw failure(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(folderFd, name.constData(), 0) != 0)
            throw failure(errno);
        return;
    }
    if (depth > kDeepestFolder)
        throw failure(ELOOP);
    const Fd folder = openFolderAt(folderFd, name);
    if (!folder.isOpen())
        throw failure(errno);
    const std::optional<Place> own = placeOf(folder.get());
    if (!own)
        throw failure(errno);
    if (!own->sameAs(place))
        throw PlatformError(QString::fromLatin1(PlatformError::kPosixDomain), EXDEV,
                            QStringLiteral("Refusing to remove '") + path
                                + QStringLiteral("': another file system is mounted there"));
    for (const QByteArray &child : entryNames(folder.get(), path))
        removeBelow(folder.get(), child, path + QLatin1Char('/') + QFile::decodeName(child), place, depth + 1);
    if (::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) != 0)
        throw failure(errno);
}

struct FolderStep
{
    QString folder;
    QString failurePrefix;
    QString folderLine;
    QString missingLine;
    QString refusalPrefix;
    QString countLine;   // before the number
    QString countSuffix; // after it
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
    const std::optional<Resolved> target = resolveTarget(step.folder, environment.locations);
    if (!target || !target->folder.isOpen())
        return fail(step.refusalPrefix + step.folder);

    QList<QByteArray> names;
    try {
        names = entryNames(target->folder.get(), step.folder);
    } catch (const std::exception &error) {
        return fail(step.failurePrefix + describeError(error));
    }
    if (step.keepStoreFiles)
        names.removeIf([](const QByteArray &name) { return name.contains(".store"); });
    note(step.countLine + QString::number(names.size()) + step.countSuffix);

    const auto remove =
        environment.removeEntry ? environment.removeEntry : AppDataResetter::removeEntryWithoutFollowingLinks;
    for (const QByteArray &name : std::as_const(names)) {
        const QString shown = QFile::decodeName(name);
        try {
            remove(AppDataEntry{target->folder.get(), name, step.folder + QLatin1Char('/') + shown});
        } catch (const std::exception &error) {
            return fail(step.failurePrefix + describeError(error));
        }
        note(QStringLiteral("Removed ") + shown);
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
    const std::optional<Resolved> resolved = resolveTarget(target, environment.locations);
    if (!resolved)
        return fail(QStringLiteral("Refusing to delete saved state (not an application folder): ") + target);
    QString failure;
    try {
        const auto remove =
            environment.removeEntry ? environment.removeEntry : AppDataResetter::removeEntryWithoutFollowingLinks;
        remove(AppDataEntry{resolved->parent.get(), resolved->name, target});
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

void removeEntryWithoutFollowingLinks(const AppDataEntry &entry)
{
    // Nothing below the entry's folder leaves that folder's file system and mount.
    const std::optional<Place> place = placeOf(entry.folderFd);
    if (!place)
        throw PlatformError::fromErrno(errno, QStringLiteral("Cannot remove '") + entry.path + QLatin1Char('\''));
    removeBelow(entry.folderFd, entry.name, entry.path, *place, 0);
}

bool isSafePath(const QString &path, const AppDataLocations &locations)
{
    return resolveTarget(path, locations).has_value();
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

    // The steps that touch the disk and the secret store run on the worker
    // pool: a slow or hung folder holds a worker, never the window. (The
    // store is erased above, on the thread that owns its connection.)
    auto removeFiles = [environment, locations]() {
        QStringList later;
        note(QStringLiteral("Clearing UserDefaults..."));
        if (std::optional<QString> error = clearUserDefaults(locations))
            later << *error;

        note(QStringLiteral("Deleting Keychain items..."));
        if (std::optional<QString> error = deleteKeychainItems(environment))
            later << *error;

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
            later << *error;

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
            later << *error;

        note(QStringLiteral("Removing saved application state..."));
        if (std::optional<QString> error = removeSavedApplicationState(environment))
            later << *error;
        return later;
    };
    QCoro::Task<QStringList> removing = runInBackground(std::move(removeFiles));
    const QStringList later = co_await std::move(removing);
    errors << later;

    if (errors.isEmpty()) {
        note(QStringLiteral("Successfully reset all app data"), LogSeverity::info);
    } else {
        // The application runs on: its settings may be stored again.
        if (container)
            container->setWritesSuspended(false);
        note(QStringLiteral("Reset completed with ") + QString::number(errors.size()) + QStringLiteral(" error(s): ")
                 + errors.join(QStringLiteral("; ")),
             LogSeverity::error);
    }
    QCoro::Task<void> written = globalLog().barrier();
    co_await std::move(written);
    co_return errors;
}

} // namespace AppDataResetter
