#include "foundation/FileIOActor.h"

#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QString FileIOError::errorDescription() const
{
    switch (m_kind) {
    case Kind::operationFailed: return QStringLiteral("File operation failed: ") + m_message;
    case Kind::accessDenied: return QStringLiteral("Access denied to file or directory");
    case Kind::invalidURL: return QStringLiteral("Invalid file URL");
    }
    return QString();
}

// --- synchronous operations ----------------------------------------------

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Closes a descriptor when it goes out of scope.
struct FdGuard
{
    int fd = -1;
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Removes a temporary file unless it was handed over.
struct TempGuard
{
    QByteArray path;
    bool keep = false;
    ~TempGuard()
    {
        if (!keep && !path.isEmpty())
            ::unlink(path.constData());
    }
};

void copyData(int in, int out, off_t size, const QString &context)
{
    // Kernel-side copy first (may share extents); plain read/write where it is not possible.
    off_t copied = 0;
    bool kernelCopy = true;
    while (kernelCopy && copied < size) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - copied), 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
            kernelCopy = false;
            break;
        }
        throw PlatformError::fromErrno(errno, context);
    }
    if (::lseek(in, copied, SEEK_SET) < 0 || ::lseek(out, copied, SEEK_SET) < 0)
        throw PlatformError::fromErrno(errno, context);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::fromErrno(errno, context);
        }
        const char *p = buffer.data();
        ssize_t left = n;
        while (left > 0) {
            const ssize_t w = ::write(out, p, static_cast<size_t>(left));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw PlatformError::fromErrno(errno, context);
            }
            p += w;
            left -= w;
        }
    }
}

// Gives `tmp` the name `target` unless something already has that name.
int renameNoReplace(const QByteArray &tmp, const QByteArray &target)
{
    if (::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name.
    if (::link(tmp.constData(), target.constData()) != 0)
        return errno;
    ::unlink(tmp.constData());
    return 0;
}

QByteArray temporarySibling(const QString &target)
{
    const QFileInfo info(target);
    // The name does not depend on the target's, so a target name of any legal
    // length still has a temporary sibling.
    return encoded(info.absolutePath() + QStringLiteral("/.quillmoor-XXXXXX.partial"));
}

int makeTemporary(QByteArray &pattern, mode_t mode)
{
    // mkstemps keeps the ".partial" suffix (8 characters).
    const int fd = ::mkstemps(pattern.data(), 8);
    if (fd >= 0)
        ::fchmod(fd, mode);
    return fd;
}

} // namespace

namespace FileOps {

void copyFileNoReplace(const QString &source, const QString &destination)
{
    const QString context = QStringLiteral("Failed to copy '") + source + QStringLiteral("' to '") + destination + QLatin1Char('\'');
    const QByteArray dest = encoded(destination);
    struct stat st;
    if (::lstat(dest.constData(), &st) == 0)
        throw PlatformError::fromErrno(EEXIST, context);

    FdGuard in{::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        throw PlatformError::fromErrno(errno, context);
    if (::fstat(in.fd, &st) != 0)
        throw PlatformError::fromErrno(errno, context);
    if (S_ISDIR(st.st_mode))
        throw PlatformError::fromErrno(EISDIR, context);

    TempGuard tmp{temporarySibling(destination)};
    FdGuard out{makeTemporary(tmp.path, st.st_mode & 0777)};
    if (out.fd < 0) {
        const int err = errno;
        tmp.path.clear();
        throw PlatformError::fromErrno(err, context);
    }
    copyData(in.fd, out.fd, st.st_size, context);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.fd, times);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        throw PlatformError::fromErrno(errno, context);
    if (const int err = renameNoReplace(tmp.path, dest))
        throw PlatformError::fromErrno(err, context);
    tmp.keep = true;
}

void writeTextFile(const QString &text, const QString &path, bool atomically)
{
    const QString context = QStringLiteral("Failed to write '") + path + QLatin1Char('\'');
    const QByteArray bytes = text.toUtf8();
    const auto writeAll = [&](int fd) {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t w = ::write(fd, p, static_cast<size_t>(left));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw PlatformError::fromErrno(errno, context);
            }
            p += w;
            left -= w;
        }
    };
    const QByteArray target = encoded(path);
    if (!atomically) {
        FdGuard fd{::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
        if (fd.fd < 0)
            throw PlatformError::fromErrno(errno, context);
        writeAll(fd.fd);
        return;
    }
    // Keep the mode of a file that is being replaced.
    struct stat st;
    const mode_t mode = ::stat(target.constData(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    TempGuard tmp{temporarySibling(path)};
    FdGuard out{makeTemporary(tmp.path, mode)};
    if (out.fd < 0) {
        const int err = errno;
        tmp.path.clear();
        throw PlatformError::fromErrno(err, context);
    }
    writeAll(out.fd);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        throw PlatformError::fromErrno(errno, context);
    if (::rename(tmp.path.constData(), target.constData()) != 0)
        throw PlatformError::fromErrno(errno, context);
    tmp.keep = true;
}

FileAttributes attributes(const QString &path)
{
    const QByteArray p = encoded(path);
    struct statx stx;
    if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        throw PlatformError::fromErrno(errno, QStringLiteral("Cannot read the attributes of '") + path + QLatin1Char('\''));
    FileAttributes a;
    a.size = static_cast<qint64>(stx.stx_size);
    a.isDirectory = S_ISDIR(stx.stx_mode);
    a.isSymbolicLink = S_ISLNK(stx.stx_mode);
    a.permissions = stx.stx_mode & 07777;
    const auto toDate = [](const struct statx_timestamp &t) {
        return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000, Qt::UTC);
    };
    a.modificationDate = toDate(stx.stx_mtime);
    if (stx.stx_mask & STATX_BTIME)
        a.creationDate = toDate(stx.stx_btime);
    return a;
}

QDateTime creationDateOrNow(const QString &path)
{
    try {
        const QDateTime date = attributes(path).creationOrModificationDate();
        if (date.isValid())
            return date;
    } catch (const PlatformError &) {
    }
    return QDateTime::currentDateTime();
}

void createDirectory(const QString &path, bool withIntermediateDirectories)
{
    const QString context = QStringLiteral("Failed to create directory '") + path + QLatin1Char('\'');
    if (!withIntermediateDirectories) {
        if (::mkdir(encoded(path).constData(), 0755) != 0)
            throw PlatformError::fromErrno(errno, context);
        return;
    }
    // Like `mkdir -p`: an existing folder is fine, an existing file is not.
    const QString clean = QDir::cleanPath(path);
    QString built;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            built += QLatin1Char('/');
        built += parts[i];
        if (built.isEmpty() || built == QLatin1String("/"))
            continue;
        const QByteArray b = encoded(built);
        if (::mkdir(b.constData(), 0755) == 0)
            continue;
        const int err = errno;
        struct stat st;
        if (err == EEXIST && ::stat(b.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        throw PlatformError::fromErrno(err == EEXIST ? ENOTDIR : err, context);
    }
}

} // namespace FileOps

// --- the actor -----------------------------------------------------------

namespace {

void logLine(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(message, severity);
}

void logFailure(const QString &message)
{
    globalLog().logError({message}, std::current_exception());
}

} // namespace

FileIOActor::FileIOActor()
    : m_fileQueue(std::make_unique<SerialExecutor>(AppInfo::identifier() + QStringLiteral(".fileio")))
{
}

FileIOActor::~FileIOActor() = default;

QString FileIOActor::queueLabel() const
{
    return m_fileQueue->label();
}

QCoro::Task<void> FileIOActor::createDirectory(QUrl url, bool withIntermediateDirectories)
{
    const QString path = url.toLocalFile();
    logLine(QStringLiteral("Creating directory: ") + path, LogSeverity::info);
    auto work = [path, withIntermediateDirectories]() {
        try {
            FileOps::createDirectory(path, withIntermediateDirectories);
        } catch (...) {
            logFailure(QStringLiteral("Failed to create directory"));
            throw;
        }
        logLine(QStringLiteral("Directory created successfully"));
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<bool> FileIOActor::directoryExists(QUrl url)
{
    // A stat can wait on a slow or unreachable mount: on the actor's queue.
    auto work = [path = encoded(url.toLocalFile())]() {
        struct stat st;
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::copyFile(QUrl source, QUrl destination)
{
    logLine(QStringLiteral("Copying: ") + source.fileName() + QStringLiteral(" to ") + destination.fileName(), LogSeverity::info);
    const bool granted = URLUtil::startSecurityScope(source);
    std::exception_ptr failure;
    try {
        auto work = [from = source.toLocalFile(), to = destination.toLocalFile()]() {
            try {
                FileOps::copyFileNoReplace(from, to);
            } catch (...) {
                logFailure(QStringLiteral("Copy failed"));
                throw;
            }
            logLine(QStringLiteral("Copy completed successfully"));
        };
        co_await runOn(*m_fileQueue, std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (granted)
        URLUtil::stopSecurityScope(source);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<FileAttributes> FileIOActor::fileAttributes(QUrl url)
{
    logLine(QStringLiteral("FileIO.fileAttributes()"));
    auto work = [path = url.toLocalFile(), name = url.fileName()]() {
        FileAttributes attrs;
        try {
            attrs = FileOps::attributes(path);
        } catch (...) {
            logFailure(QStringLiteral("Failed to get attributes"));
            throw;
        }
        logLine(QStringLiteral("Retrieved attributes for ") + name);
        return attrs;
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::writeTextFile(QString text, QUrl url, bool atomically)
{
    logLine(QStringLiteral("FileIO.writeTextFile() - Writing text file: ") + url.fileName() + QStringLiteral(" (")
            + QString::number(text.toUcs4().size()) + QStringLiteral(" characters)"));
    auto work = [text, path = url.toLocalFile(), atomically]() {
        try {
            FileOps::writeTextFile(text, path, atomically);
        } catch (...) {
            logFailure(QStringLiteral("Failed to write file"));
            throw;
        }
        logLine(QStringLiteral("Write completed successfully"));
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<QUrl> FileIOActor::resolveBookmark(QByteArray bookmark)
{
    logLine(QStringLiteral("FileIO.resolveBookmark()"));
    auto work = [bookmark]() {
        ResolvedBookmark resolved;
        try {
            resolved = Bookmark::resolve(bookmark);
        } catch (...) {
            logFailure(QStringLiteral("Failed to resolve bookmark"));
            throw;
        }
        if (resolved.isStale)
            logLine(QStringLiteral("Bookmark is stale"), LogSeverity::warn);
        logLine(QStringLiteral("Bookmark resolved to: ") + resolved.url.toLocalFile());
        return resolved.url;
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<int> FileIOActor::createFileWithPOSIX(QString path, quint16 mode)
{
    logLine(QStringLiteral("FileIO.createFileWithPOSIX() - Creating file with POSIX: ") + path);
    auto work = [path, mode]() {
        const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd == -1) {
            const int err = errno;
            const FileIOError error(FileIOError::Kind::operationFailed,
                                    QStringLiteral("Failed to create file '") + path + QStringLiteral("': ") + systemErrorText(err),
                                    err);
            globalLog().logError({QStringLiteral("POSIX file creation failed")}, &error);
            throw error;
        }
        logLine(QStringLiteral("File created with descriptor: ") + QString::number(fd));
        return fd;
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::closePOSIXFile(int fileDescriptor)
{
    globalLog().logMessage({QStringLiteral("FileIO.closePOSIXFile() - closing file descriptor"),
                            QStringLiteral("fileDescriptor=") + QString::number(fileDescriptor)});
    ::close(fileDescriptor);
    co_return;
}

// --- holder ----------------------------------------------------------------

ActorManager::ActorManager()
    : log(LogActor::shared())
    , fileIO(*new FileIOActor())
{
}

ActorManager &ActorManager::shared()
{
    // Lives until the process ends.
    static ActorManager *instance = new ActorManager();
    return *instance;
}

FileIOActor &globalFileIO()
{
    return ActorManager::shared().fileIO;
}
