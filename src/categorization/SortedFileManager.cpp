#include "categorization/SortedFileManager.h"

#include "categorization/DirectoryListing.h"
#include "categorization/FileManagerError.h"
#include "categorization/FileTags.h"
#include "categorization/FolderNames.h"
#include "categorization/TextUnits.h"
#include "foundation/Async.h"
#include "foundation/FileIOActor.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

void log(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(message, severity);
}

void logError(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::error);
}

// Releases one counted access to the sorted folder when the operation ends,
// however it ends.
struct ScopeRelease
{
    explicit ScopeRelease(QUrl scoped) : url(std::move(scoped)) {}
    ScopeRelease(const ScopeRelease &) = delete;
    ScopeRelease &operator=(const ScopeRelease &) = delete;
    ~ScopeRelease() { URLUtil::stopSecurityScope(url); }
    QUrl url;
};

// Whether anything (a dangling symbolic link included) has this name.
bool nameTaken(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool fileExists(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The folder below `root` named by the (already validated) components.
QString subfolderPath(const QUrl &root, const QStringList &relativePath)
{
    QString path = root.toLocalFile();
    for (const QString &component : relativePath)
        path = DirectoryListing::childPath(path, component);
    return path;
}

QString candidateName(const QString &fileName, const QString &ext, int counter)
{
    if (counter == 0)
        return fileName + QLatin1Char('.') + ext;
    return fileName + QLatin1Char('_') + QString::number(counter) + QLatin1Char('.') + ext;
}

QString invalidFileNameText(const QString &fileName)
{
    return QStringLiteral("Invalid fileName: '") + fileName + QLatin1Char('\'');
}

QString invalidExtensionText(const QString &ext)
{
    return QStringLiteral("Invalid file extension: '") + ext + QLatin1Char('\'');
}

// Every visible folder below `root` (not following symbolic links), as names.
QStringList collectFolderNames(const QString &root)
{
    const QString prefix = DirectoryListing::childPath(root, QString());
    QStringList relativePaths;
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        DirectoryListing::forEachEntry(folder, [&](const QString &name, DirectoryListing::EntryType type) {
            if (DirectoryListing::isHiddenName(name))
                return;
            const QString path = DirectoryListing::childPath(folder, name);
            if (type == DirectoryListing::EntryType::unknown) {
                struct stat st;
                const int err = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? EIO : errno;
                log(QStringLiteral("Failed to get resource values for ") + path + QStringLiteral(": ")
                        + PlatformError::fromErrno(err).errorDescription(),
                    LogSeverity::error);
                return;
            }
            if (type != DirectoryListing::EntryType::directory)
                return;
            pending.append(path);
            // The root's own prefix is removed once; the rest is the path below it.
            relativePaths.append(path.startsWith(prefix) ? path.mid(prefix.size()) : path);
        });
    }
    return folderNamesOf(relativePaths);
}

} // namespace

SortedFileManager &SortedFileManager::shared()
{
    static SortedFileManager *instance = new SortedFileManager();
    return *instance;
}

SortedFileManager::SortedFileManager()
    : m_fileIO(globalFileIO())
{
}

SortedFileManager::SortedFileManager(FileIOActor &fileIO, BookmarkResolver resolver)
    : m_fileIO(fileIO)
    , m_resolver(std::move(resolver))
{
}

BookmarkResolutionHold SortedFileManager::holdResolution(const QByteArray &bookmark)
{
    std::shared_ptr<HeldResolution> held = m_held.value(bookmark).lock();
    if (!held) {
        held = std::make_shared<HeldResolution>();
        m_held.insert(bookmark, held);
    }
    // Forget the entries of holds released meanwhile.
    m_held.removeIf([](const auto &entry) { return entry.value().expired(); });
    return BookmarkResolutionHold(std::move(held));
}

QCoro::Task<QUrl> SortedFileManager::resolveBookmark(QByteArray bookmark)
{
    log(QStringLiteral("SortedFileManager.resolveBookmark"));
    const std::shared_ptr<HeldResolution> held = m_held.value(bookmark).lock();
    QUrl url;
    if (held && held->url) {
        url = *held->url;
    } else {
        auto resolving = m_resolver ? m_resolver(bookmark) : m_fileIO.resolveBookmark(bookmark);
        url = co_await std::move(resolving);
        if (held)
            held->url = url;
    }
    if (!URLUtil::startSecurityScope(url)) {
        const QString message = QStringLiteral("Failed to access security scoped resource for URL: ") + url.toLocalFile();
        logError(message);
        throw FileManagerError::bookmarkResolutionFailed(message);
    }
    log(QStringLiteral("Successfully resolved bookmark to: ") + url.toLocalFile());
    co_return url;
}

QCoro::Task<QDateTime> SortedFileManager::getFileCreateDate(QUrl url)
{
    const QString path = url.toLocalFile();
    std::optional<FileAttributes> attributes;
    std::exception_ptr failure;
    try {
        attributes = co_await m_fileIO.fileAttributes(url);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = QStringLiteral("Failed to read file attributes for ") + path + QStringLiteral(": ")
            + describeCurrentException(failure);
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }
    log(QStringLiteral("Got creation date for file: ") + path);
    co_return attributes->creationOrModificationDate();
}

QCoro::Task<QString> SortedFileManager::copyFile(QUrl source, QByteArray bookmark, QStringList relativePath,
                                                 QString fileName, QString ext)
{
    const QString sourcePath = source.toLocalFile();
    if (!fileExists(sourcePath)) {
        const QString message = QStringLiteral("Source file does not exist: ") + sourcePath;
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }

    const QUrl folder = co_await resolveBookmark(bookmark);
    ScopeRelease release(folder);

    validateRelativePath(relativePath);
    if (!isValidPathComponent(fileName))
        throw FileManagerError::invalidPath(invalidFileNameText(fileName));
    if (!isValidFileExtension(ext))
        throw FileManagerError::invalidPath(invalidExtensionText(ext));

    const QString targetFolder = subfolderPath(folder, relativePath);
    const QUrl targetFolderUrl = QUrl::fromLocalFile(targetFolder);
    const bool folderExists = co_await m_fileIO.directoryExists(targetFolderUrl);
    if (!folderExists)
        co_await m_fileIO.createDirectory(targetFolderUrl, true);

    int counter = 0;
    QString candidate = candidateName(fileName, ext, counter);
    QString target = DirectoryListing::childPath(targetFolder, candidate);
    log(QStringLiteral("copyFile: attempting to copy '") + source.fileName() + QStringLiteral("' to '") + target
        + QLatin1Char('\''));

    for (;;) {
        if (nameTaken(target)) {
            log(QStringLiteral("copyFile: file exists at '") + candidate + QStringLiteral("', trying suffix _")
                + QString::number(counter + 1));
        } else {
            std::exception_ptr failure;
            try {
                // Copies into a hidden temporary sibling and renames it without
                // replacing; an existing name fails with EEXIST.
                co_await m_fileIO.copyFile(source, QUrl::fromLocalFile(target));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure)
                break;
            if (!isFileExistsError(failure)) {
                const QString message = QStringLiteral("Failed to copy '") + source.fileName() + QStringLiteral("' to '")
                    + candidate + QStringLiteral("': ") + describeCurrentException(failure);
                logError(message);
                throw FileManagerError::fileCopyFailed(message);
            }
            // Another writer took the name between the test and the rename.
            log(QStringLiteral("copyFile: race condition detected at '") + candidate
                + QStringLiteral("', trying suffix _") + QString::number(counter + 1));
        }
        if (counter == kSuffixBound) {
            const QString message = QStringLiteral("copyFile: exhausted ") + QString::number(kSuffixBound)
                + QStringLiteral(" suffix attempts for '") + fileName + QLatin1Char('.') + ext + QLatin1Char('\'');
            logError(message);
            throw FileManagerError::fileCopyFailed(message);
        }
        ++counter;
        candidate = candidateName(fileName, ext, counter);
        target = DirectoryListing::childPath(targetFolder, candidate);
    }

    if (counter > 0)
        log(QStringLiteral("copyFile: used suffix _") + QString::number(counter)
                + QStringLiteral(" due to existing files -> '") + candidate + QLatin1Char('\''),
            LogSeverity::info);
    else
        log(QStringLiteral("copyFile: successfully copied to '") + candidate + QLatin1Char('\''), LogSeverity::info);
    co_return target;
}

QCoro::Task<QString> SortedFileManager::createUniqueFile(QByteArray bookmark, QStringList relativePath,
                                                         QString fileName, QString ext)
{
    const QUrl folder = co_await resolveBookmark(bookmark);
    ScopeRelease release(folder);

    validateRelativePath(relativePath);
    if (!isValidPathComponent(fileName)) {
        const QString message = invalidFileNameText(fileName);
        logError(message);
        throw FileManagerError::invalidPath(message);
    }
    if (!isValidFileExtension(ext)) {
        const QString message = invalidExtensionText(ext);
        logError(message);
        throw FileManagerError::invalidPath(message);
    }

    const QString targetFolder = subfolderPath(folder, relativePath);
    const QUrl targetFolderUrl = QUrl::fromLocalFile(targetFolder);
    const bool folderExists = co_await m_fileIO.directoryExists(targetFolderUrl);
    if (!folderExists) {
        std::exception_ptr failure;
        try {
            co_await m_fileIO.createDirectory(targetFolderUrl, true);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString message = QStringLiteral("Failed to create parent directories for ") + targetFolder
                + QStringLiteral(": ") + describeCurrentException(failure);
            logError(message);
            throw FileManagerError::directoryCreationFailed(message);
        }
    }

    int counter = 0;
    QString candidate = candidateName(fileName, ext, counter);
    URLUtil::logSecurityScopeState();
    globalLog().logMessage({QStringLiteral("About to create file with POSIX"),
                            QStringLiteral("filePath='") + DirectoryListing::childPath(targetFolder, candidate)
                                + QLatin1Char('\'')});

    for (;;) {
        const QString path = DirectoryListing::childPath(targetFolder, candidate);
        std::optional<int> descriptor;
        std::exception_ptr failure;
        try {
            descriptor = co_await m_fileIO.createFileWithPOSIX(path, kUniqueFileMode);
        } catch (...) {
            failure = std::current_exception();
        }
        if (descriptor) {
            co_await m_fileIO.closePOSIXFile(*descriptor);
            log(QStringLiteral("Created unique file: ") + candidate, LogSeverity::info);
            co_return candidate;
        }
        if (!isFileExistsError(failure)) {
            const QString message = QStringLiteral("Failed to create file ") + candidate + QStringLiteral(": ")
                + describeCurrentException(failure);
            logError(message);
            throw FileManagerError::textFileCreationFailed(message);
        }
        if (counter == kSuffixBound) {
            const QString message = QStringLiteral("Failed to create unique file after ") + QString::number(kSuffixBound)
                + QStringLiteral(" attempts for ") + fileName + QLatin1Char('.') + ext;
            logError(message);
            throw FileManagerError::textFileCreationFailed(message);
        }
        ++counter;
        candidate = candidateName(fileName, ext, counter);
    }
}

QCoro::Task<QString> SortedFileManager::createTextFile(QByteArray bookmark, QStringList relativePath,
                                                       QString fileName, QString ext, QString content)
{
    const QString name = co_await createUniqueFile(bookmark, relativePath, fileName, ext);
    const QUrl folder = co_await resolveBookmark(bookmark);
    ScopeRelease release(folder);

    const QUrl url = QUrl::fromLocalFile(DirectoryListing::childPath(subfolderPath(folder, relativePath), name));
    std::exception_ptr failure;
    try {
        co_await m_fileIO.writeTextFile(content, url, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = QStringLiteral("Failed to write content to text file ") + name + QStringLiteral(": ")
            + describeCurrentException(failure);
        logError(message);
        throw FileManagerError::textFileCreationFailed(message);
    }
    log(QStringLiteral("Successfully created text file ") + name + QStringLiteral(" with ")
            + QString::number(TextUnits::graphemeCount(content)) + QStringLiteral(" characters"),
        LogSeverity::info);
    co_return name;
}

QCoro::Task<QStringList> SortedFileManager::listFolderNames(QByteArray bookmark)
{
    const QUrl root = co_await resolveBookmark(bookmark);
    ScopeRelease release(root);
    const QString rootPath = root.toLocalFile();

    log(QStringLiteral("Getting list of folder names from: ") + rootPath);
    const bool isDirectory = co_await m_fileIO.directoryExists(root);
    if (!isDirectory) {
        const QString message = QStringLiteral("Path is not a directory or does not exist: ") + rootPath;
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }

    auto work = [rootPath]() { return collectFolderNames(rootPath); };
    const QStringList names = co_await runInBackground(std::move(work));
    log(QStringLiteral("Found ") + QString::number(names.size()) + QStringLiteral(" unique folder names"),
        LogSeverity::info);
    co_return names;
}

QCoro::Task<QStringList> SortedFileManager::readTagNames(QUrl url)
{
    co_return FileTags::read(url.toLocalFile());
}

QCoro::Task<QStringList> SortedFileManager::applyTags(QUrl url, QStringList tags)
{
    const QString path = url.toLocalFile();
    QStringList stored;
    std::exception_ptr failure;
    try {
        // Extended attributes are file-system work: never on the caller's thread.
        auto work = [path, tags]() {
            FileTags::write(path, tags);
            return FileTags::read(path);
        };
        stored = co_await runInBackground(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = QStringLiteral("Failed to apply tags ") + listNotation(tags) + QStringLiteral(" to file ")
            + url.fileName() + QStringLiteral(": ") + describeCurrentException(failure);
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }
    QStringList applied;
    for (const QString &tag : stored) {
        if (tags.contains(tag) && !applied.contains(tag))
            applied.append(tag);
    }
    co_return applied;
}
