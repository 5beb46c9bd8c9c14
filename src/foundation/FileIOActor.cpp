/*
 * Does the application's file work in two layers: synchronous FileOps functions, and coroutine
 * methods that hand them to one file queue. A copy is written to a hidden temporary in the target
 * folder, flushed, and only then renamed to its final name without replacing anything. StagedCopy
 * carries the state between these steps, which must run in the order stage, flush, commit; staged
 * copies flush on a separate pool, so the queue can start the next one. Folders given as
 * FolderBelow are walked level by level without following links. Sweeps remove temporaries left by
 * earlier runs.
 */
#include "foundation/FileIOActor.h"

#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Only operationFailed carries the message it was made with; the other two kinds have fixed texts.
// The empty string after the switch is reached only by a value outside the enumeration.
QString FileIOError::errorDescription() const
{
    switch (m_kind) {
    case Kind::operationFailed:
        return QStringLiteral("File operation failed: ") + m_message;
    case Kind::accessDenied:
        return QStringLiteral("Access denied to file or directory");
    case Kind::invalidURL:
        return QStringLiteral("Invalid file URL");
    }
    return QString();
}

// --- synchronous operations ----------------------------------------------

namespace {

// Paths are held as QString but the system calls take bytes. This is the encoding side;
// QFile::decodeName in the sweeps is its counterpart.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Closes a descriptor when it goes out of scope.
struct FdGuard
{
    // -1 means that no descriptor is held, which is also the state after a move or release().
    int fd = -1;
    FdGuard() = default;
    explicit FdGuard(int descriptor) : fd(descriptor) {}
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    FdGuard(FdGuard &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    // The descriptor held so far is closed before the new one is taken. openFolderBelow relies on
    // this: assigning the child folder's guard to `dir` closes the parent at each level. The
    // self-check keeps an object from closing the descriptor it is about to keep.
    FdGuard &operator=(FdGuard &&other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~FdGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Gives up ownership without closing, for a caller that must see the result of close() or
    // passes the descriptor on, as stageInto does.
    int release() { return std::exchange(fd, -1); }
};

// Removes a temporary file in a folder unless it was handed over.
struct TempGuard
{
    // Borrowed and not closed here. The folder's owner must outlive this guard, because the
    // destructor needs the descriptor for unlinkat.
    int dirfd = -1;
    // Empty until createTemporaryIn has made the file, so a failed creation leaves nothing to
    // remove.
    QByteArray name;
    // Set after the rename, when the temporary name no longer belongs to this file.
    bool keep = false;
    ~TempGuard()
    {
        if (!keep && !name.isEmpty())
            ::unlinkat(dirfd, name.constData(), 0);
    }
};

// createTemporaryIn builds names from these parts and isPartialFileName recognises them. A name
// has 11 + 6 + 8 = 25 characters, such as .quillmoor-a1B2c3.partial. After a change here the
// sweeps no longer find temporaries that were made under the old pattern.
constexpr const char kPartialPrefix[] = ".quillmoor-";
constexpr const char kPartialSuffix[] = ".partial";
constexpr int kPartialRandomLength = 6;

// Creates a new hidden ".quillmoor-XXXXXX.partial" file in the folder. The
// name does not depend on the target's, so a target name of any legal length
// still has a temporary sibling. `mode` is masked by the process's umask.
int createTemporaryIn(int dirfd, mode_t mode, QByteArray &name)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // O_EXCL makes the system refuse an existing name, so looking for the name and creating the
    // file are one step. A collision just draws six new characters; with 62 choices for each, a
    // second attempt is rarely needed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate(kPartialPrefix);
        // sizeof counts the closing zero of the literal, so one is taken off: bounded(62) gives an
        // index from 0 to 61.
        for (int i = 0; i < kPartialRandomLength; ++i)
            candidate += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
        candidate += kPartialSuffix;
        const int fd =
            ::openat(dirfd, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        // Only a taken name is worth another try. A full disk or a missing permission would fail
        // in the same way with other characters.
        if (errno != EEXIST)
            return -1;
    }
    // The callers build their error from errno, so it is set again after the last attempt.
    errno = EEXIST;
    return -1;
}

void writeAll(int fd, const char *data, qsizetype size, const QString &context)
{
    // write() may accept fewer bytes than asked, so the pointer and the remaining size move on by
    // what was taken until nothing is left. An interrupted call is repeated from the same place. A
    // size of zero returns at once and touches nothing.
    while (size > 0) {
        const ssize_t w = ::write(fd, data, static_cast<size_t>(size));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::fromErrno(errno, context);
        }
        data += w;
        size -= w;
    }
}

// Starts the disk writing each stretch of a copy as soon as it is written,
// and waits for the stretch before it, so the copy's data goes to the disk
// while the rest is still being copied and the flush before the copy's
// rename finds little left to write. A file system that cannot say is left
// to that flush.
class WriteBehind
{
public:
    // 8 MiB, which is also the most that copyData asks the kernel to copy in one call.
    static constexpr off_t kStretch = off_t(8) << 20;

    explicit WriteBehind(int fd) : m_fd(fd) {}

    // `copied` bytes of the file are written.
    void advance(off_t copied)
    {
        // Progress adds up until a full stretch is there. advance(8 MiB) starts writing 0 to 8;
        // advance(16 MiB) starts 8 to 16 and then waits for 0 to 8. The copy thus runs about two
        // stretches ahead of the disk at most, and a last piece shorter than a stretch is left to
        // the final flush.
        if (!m_working || copied - m_started < kStretch)
            return;
        if (::sync_file_range(m_fd, m_started, copied - m_started, SYNC_FILE_RANGE_WRITE) != 0) {
            m_working = false;
            return;
        }
        // False for the first stretch, which has no predecessor to wait for.
        if (m_started > m_waited) {
            ::sync_file_range(m_fd, m_waited, m_started - m_waited,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            m_waited = m_started;
        }
        m_started = copied;
    }

private:
    int m_fd;
    off_t m_started = 0; // writing started up to here
    off_t m_waited = 0;  // written up to here
    // Cleared when writing cannot be started; advance() then does nothing more and the copy goes
    // on without it.
    bool m_working = true;
};

// Copies exactly `size` bytes; a source that ends sooner (it shrank while it
// was copied) is an error, never a short copy reported as complete.
void copyData(int in, int out, off_t size, const QString &context)
{
    // Kernel-side copy first (may share extents); plain read/write where it is
    // not possible. Either way in stretches, each handed to the disk at once.
    WriteBehind writeBehind(out);
    // A 20 MiB file takes calls for 8, 8 and 4 MiB when the kernel copies all it is asked for;
    // shorter results only add rounds. The null offsets make copy_file_range move the descriptors'
    // own positions. `size` was measured when the source was opened, so bytes appended later are
    // not copied.
    off_t copied = 0;
    bool kernelCopy = true;
    bool ended = false;
    while (kernelCopy && copied < size) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                            static_cast<size_t>(std::min(size - copied, WriteBehind::kStretch)), 0);
        if (n > 0) {
            copied += n;
            writeBehind.advance(copied);
            continue;
        }
        // Zero bytes before `size` is reached means the end of the source. `ended` skips the
        // read/write loop, which would meet the same end, and leads straight to the length check.
        if (n == 0) {
            ended = true;
            break;
        }
        if (errno == EINTR)
            continue;
        // These answers are taken to mean that the kernel cannot copy between this pair of files,
        // for instance across file systems, and not that the data is bad. The plain loop goes on
        // at `copied`, so bytes already transferred are kept.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
            kernelCopy = false;
            break;
        }
        throw PlatformError::fromErrno(errno, context);
    }
    if (!ended && copied < size) {
        // Both positions are set explicitly, so reading and writing go on right after the last
        // byte the kernel copied.
        if (::lseek(in, copied, SEEK_SET) < 0 || ::lseek(out, copied, SEEK_SET) < 0)
            throw PlatformError::fromErrno(errno, context);
        // At most 1 MiB and never more than what is left: a source of 3000 bytes gets a buffer of
        // 3000 bytes.
        std::vector<char> buffer(std::size_t(std::min<off_t>(size - copied, 1 << 20)));
        while (copied < size) {
            const ssize_t n =
                ::read(in, buffer.data(), std::size_t(std::min<off_t>(off_t(buffer.size()), size - copied)));
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw PlatformError::fromErrno(errno, context);
            }
            writeAll(out, buffer.data(), n, context);
            copied += n;
            writeBehind.advance(copied);
        }
    }
    // Holds for both ways of copying. The exception also leaves stageInto, where the destructor of
    // the StagedCopy removes the short temporary.
    if (copied < size)
        throw PlatformError(QString::fromLatin1(PlatformError::kPosixDomain), EIO,
                            context + QStringLiteral(": the file became shorter while it was copied"));
}

// Gives `tmp` the name `target` in the folder unless something already has that name.
int renameNoReplace(int dirfd, const QByteArray &tmp, const QByteArray &target)
{
    // The kernel checks the name and renames in one step, so two writers cannot both win the same
    // name. The result is an errno value and not an exception, because commitStagedWithText treats
    // EEXIST differently from other failures.
    if (::renameat2(dirfd, tmp.constData(), dirfd, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EEXIST and real failures go back as they are. Only the answers that mean the flag is not
    // supported lead to the link, after which the file has both names until the temporary one is
    // unlinked.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name.
    if (::linkat(dirfd, tmp.constData(), dirfd, target.constData(), 0) != 0)
        return errno;
    ::unlinkat(dirfd, tmp.constData(), 0);
    return 0;
}

// After a rename the new entry lives in the folder's own data: flush it too,
// or a power cut may forget the name. A failure here changes nothing the
// caller could act on, so it is not reported.
void syncFolder(int dirfd)
{
    // Repeated only after an interruption by a signal; any other failure ends the loop.
    while (::fsync(dirfd) != 0 && errno == EINTR) {}
}

// fdatasync puts the contents on the disk, with the size needed to read them back. It comes before
// the rename so that a final name does not reach the disk ahead of its data.
void syncData(int fd, const QString &context)
{
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            throw PlatformError::fromErrno(errno, context);
    }
}

// The folder holding `path`, opened as the caller named it (links followed:
// the plain-path operations write where they are told).
FdGuard openParentOf(const QString &path, const QString &context)
{
    // A relative path is taken from the current working directory. Only the parent is opened, so
    // the file itself need not exist.
    const QString parent = QFileInfo(path).absolutePath();
    FdGuard dir(::open(encoded(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        throw PlatformError::fromErrno(errno, context);
    return dir;
}

// Unlike fromErrno this keeps the description as given, for cases where the system's text for the
// number would not say what went wrong.
PlatformError posixError(int code, const QString &description)
{
    return PlatformError(QString::fromLatin1(PlatformError::kPosixDomain), code, description);
}

// Opens `source` for copying: never through a link, never waiting on a pipe
// or device, and only a regular file.
FdGuard openCopySource(const QString &source, struct stat &st, const QString &context)
{
    // O_NOFOLLOW concerns the last part of the path only; links among the folders above it are
    // followed. Without O_NONBLOCK, opening a pipe that has no writer would hold up the file
    // queue.
    FdGuard in(::open(encoded(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            throw posixError(ELOOP, context + QStringLiteral(": the source is a symbolic link"));
        throw PlatformError::fromErrno(err, context);
    }
    // Asked of the descriptor and not of the path, so the checks and the copy concern the same
    // file even if the path is replaced meanwhile. The caller goes on to use `st` for the size,
    // the permission bits and the times.
    if (::fstat(in.fd, &st) != 0)
        throw PlatformError::fromErrno(errno, context);
    if (S_ISDIR(st.st_mode))
        throw PlatformError::fromErrno(EISDIR, context);
    if (!S_ISREG(st.st_mode))
        throw posixError(EINVAL, context + QStringLiteral(": the source is not a regular file"));
    return in;
}

// Copies the source's bytes into a new temporary of the folder (permission
// bits masked by the umask, as any new file's are). The disk is already
// writing them; the flush that makes them durable is left to flushStaged.
// Takes over `dir`.
std::shared_ptr<StagedCopy> stageInto(FdGuard dir, int in, const struct stat &st, const QString &source,
                                      const QString &context)
{
    // Owns both descriptors and the temporary from the moment they are stored in it. Each throw
    // below drops the last reference, and the destructor then closes them and removes the file.
    auto staged = std::make_shared<StagedCopy>();
    staged->source = source;
    staged->context = context;
    staged->dirfd = dir.release();
    // Bits above 0777, such as set-user-ID, are dropped. A source with mode 0666 and a umask of
    // 022 gives a copy with mode 0644.
    staged->fd = createTemporaryIn(staged->dirfd, st.st_mode & 0777, staged->tempName);
    if (staged->fd < 0)
        throw PlatformError::fromErrno(errno, context);
    struct stat made;
    if (::fstat(staged->fd, &made) != 0)
        throw PlatformError::fromErrno(errno, context);
    // Device and inode identify this very file later: giveNameBack compares them before it takes a
    // name away.
    staged->device = quint64(made.st_dev);
    staged->inode = quint64(made.st_ino);
    copyData(in, staged->fd, st.st_size, context);
    // Only remembered here. flushStaged applies them after the last write, since writing would
    // renew the modification time.
    staged->times[0] = st.st_atim;
    staged->times[1] = st.st_mtim;
    return staged;
}

// Gives the flushed temporary `name` in its folder, never replacing, and
// flushes the folder. A taken name fails with EEXIST and the temporary stays
// for another name.
void commitInto(StagedCopy &staged, const QByteArray &name, const QString &context)
{
    // A name given before the flush could survive a power cut with incomplete contents behind it.
    if (!staged.flushed)
        throw posixError(EINVAL, context + QStringLiteral(": the copy is not on the disk yet"));
    if (staged.committed)
        throw posixError(EINVAL, context + QStringLiteral(": the copy already has a name"));
    // When the rename fails, `committed` stays false: the same copy can be tried under another
    // name, or dropped, which removes the temporary.
    if (const int err = renameNoReplace(staged.dirfd, staged.tempName, name))
        throw PlatformError::fromErrno(err, context);
    // From here on the destructor leaves the file in place.
    staged.committed = true;
    syncFolder(staged.dirfd);
}

// Fails with EEXIST when anything (a dangling link included) has either
// name in the folder: a copy and its transcript take their names together.
void throwIfEitherTaken(int dirfd, const FolderBelow &folder, const QString &name, const QString &textName,
                        const QString &context)
{
    // An early answer only, since another process can take a name right after it. The renames that
    // refuse to replace have the last word.
    struct stat st;
    if (::fstatat(dirfd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        throw PlatformError::fromErrno(EEXIST, context);
    if (::fstatat(dirfd, encoded(textName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        throw PlatformError::fromErrno(
            EEXIST, QStringLiteral("Failed to write '") + folder.pathOf(textName) + QLatin1Char('\''));
}

// Takes a committed copy's name away again, back to its temporary, when the
// name still holds that very file; true when it did. The folder keeps no
// trace of the name it had for a moment.
bool giveNameBack(StagedCopy &staged, const QByteArray &name)
{
    struct stat st;
    // Someone may have replaced the name since the rename. The comparison makes sure that the copy
    // is moved back and not another writer's file.
    if (::fstatat(staged.dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || quint64(st.st_dev) != staged.device
        || quint64(st.st_ino) != staged.inode)
        return false;
    if (renameNoReplace(staged.dirfd, name, staged.tempName) != 0)
        return false;
    // The copy is a temporary again: it can be committed under another name, and the destructor
    // removes it if that does not happen.
    staged.committed = false;
    return true;
}

// The copy itself, into the folder `dir` under `name`.
void copyInto(FdGuard dir, const QString &source, const QByteArray &name, const QString &context)
{
    struct stat st;
    // Looked up before the source is even opened, so a taken name costs no copying. commitInto
    // still refuses a name that is taken while the copy runs.
    if (::fstatat(dir.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        throw PlatformError::fromErrno(EEXIST, context);

    // `st` is filled a second time, now with the facts about the source.
    FdGuard in = openCopySource(source, st, context);
    // The folder's descriptor moves into the staged copy; `dir` holds nothing afterwards and the
    // commit works through staged->dirfd.
    const std::shared_ptr<StagedCopy> staged = stageInto(std::move(dir), in.fd, st, source, context);
    FileOps::flushStaged(*staged);
    commitInto(*staged, name, context);
}

// Puts `bytes` in place under `name` in the folder, replacing what has that name.
void writeTextInto(int dirfd, const QByteArray &name, const QByteArray &bytes, const QString &context)
{
    // Keep the mode of a file that is being replaced.
    struct stat st;
    // A new name, or one held by something other than a regular file, gives 0644. The umask
    // applies to kept bits as well. A link under that name is itself replaced, and its target
    // stays as it was.
    const mode_t mode = ::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        ? (st.st_mode & 0777)
        : 0644;
    TempGuard tmp{dirfd, {}, false};
    FdGuard out(createTemporaryIn(dirfd, mode, tmp.name));
    if (out.fd < 0)
        throw PlatformError::fromErrno(errno, context);
    writeAll(out.fd, bytes.constData(), bytes.size(), context);
    syncData(out.fd, context);
    // Closed by hand because a late write error can surface in close(). release() keeps the guard
    // from closing the same number again.
    if (::close(out.release()) != 0)
        throw PlatformError::fromErrno(errno, context);
    // The rename changes the name over in one step, so a reader finds either the whole old text or
    // the whole new one. A failure before this point leaves the old file untouched.
    if (::renameat(dirfd, tmp.name.constData(), dirfd, name.constData()) != 0)
        throw PlatformError::fromErrno(errno, context);
    tmp.keep = true;
    syncFolder(dirfd);
}

// Opens the folder `components` below `root`, entering each level from the
// one above with O_NOFOLLOW, so a link on the way is refused and never
// followed. Missing levels are made when `created` is given (their count is
// added to it).
FdGuard openFolderBelow(const FolderBelow &folder, int *created)
{
    const QString root = folder.root;
    // Links in the root's own path are followed; the refusal starts with the first component below
    // it. A missing root is an error and is not created, even when `created` is given.
    FdGuard dir(::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        throw PlatformError::fromErrno(errno, QStringLiteral("Cannot open the folder '") + root + QLatin1Char('\''));
    // Serves the error messages only; the folders are opened by descriptor and component.
    QString walked = root;
    for (const QString &component : folder.components) {
        walked = walked.endsWith(QLatin1Char('/')) ? walked + component : walked + QLatin1Char('/') + component;
        const QByteArray name = encoded(component);
        // At most two rounds for each level. With root /m and components a and b, where only a
        // exists: a opens at once, b fails with ENOENT, is made, and opens in its second round, so
        // the count grows by one. Without `created` the first ENOENT is thrown.
        for (int attempt = 0;; ++attempt) {
            const int next = ::openat(dir.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0) {
                dir = FdGuard(next);
                break;
            }
            // Saved before fstatat can overwrite errno. The entry is looked at separately because
            // the error from openat does not reliably tell a link from a plain file, and the two
            // get different messages.
            const int err = errno;
            struct stat st;
            const bool present = ::fstatat(dir.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (present && S_ISLNK(st.st_mode))
                throw posixError(ELOOP,
                                 QLatin1Char('\'') + walked
                                     + QStringLiteral("' is a symbolic link; nothing is written through a link"));
            if (present && !S_ISDIR(st.st_mode))
                throw PlatformError::fromErrno(
                    ENOTDIR, QStringLiteral("Failed to create directory '") + walked + QLatin1Char('\''));
            if (err != ENOENT || !created || attempt > 0)
                throw PlatformError::fromErrno(err,
                                               QStringLiteral("Cannot open the folder '") + walked + QLatin1Char('\''));
            // EEXIST here means that another process made the folder in between. The next round
            // opens it, and it is not counted, so the caller does not take it for its own.
            if (::mkdirat(dir.fd, name.constData(), 0755) == 0) {
                ++*created;
                // Flushes the parent, which holds the new entry, before anything is made below it.
                syncFolder(dir.fd);
            } else if (errno != EEXIST) {
                throw PlatformError::fromErrno(
                    errno, QStringLiteral("Failed to create directory '") + walked + QLatin1Char('\''));
            }
        }
    }
    return dir;
}

// Seconds and nanoseconds as one comparable number.
qint64 nanoseconds(const struct timespec &t)
{
    // 5 seconds and 7 nanoseconds give 5,000,000,007.
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// True when `name` (as the folder holds it) reads back unchanged through
// the file-name decoding every path of the application goes through.
bool decodesCleanly(const char *name)
{
    // A name whose bytes do not survive the round trip would point to some other entry once it has
    // been a QString. The tree sweep does not enter such folders.
    const QByteArray raw(name);
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

bool isVisibleFolderEntry(int dirfd, const struct dirent *entry)
{
    // Passes over "." and ".." as well as hidden entries.
    if (entry->d_name[0] == '.')
        return false;
    if (entry->d_type == DT_DIR)
        return true;
    // Some file systems leave the type unknown, and then the entry itself is looked at. A link to
    // a folder is a link in both checks and does not count as a folder.
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    return ::fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool hasVisibleSubfolder(int dirfd)
{
    DIR *listing = ::fdopendir(::dup(dirfd));
    if (!listing)
        return false;
    bool found = false;
    while (const struct dirent *entry = ::readdir(listing)) {
        if (isVisibleFolderEntry(dirfd, entry)) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Removes the temporary files of copies and transcripts that runs started
// before `before` left directly in the folder `dirfd`; collects the visible
// subfolders into `subfolders` when given.
void sweepFolder(int dirfd, const FolderBelow &folder, const QDateTime &before, LeftoverSweep &sweep,
                 QList<QByteArray> *subfolders)
{
    // Milliseconds become nanoseconds, the unit in which the change times are compared: 1,000 ms
    // is 1,000,000,000.
    const qint64 limit = before.toMSecsSinceEpoch() * 1'000'000;
    DIR *listing = ::fdopendir(::dup(dirfd));
    if (!listing)
        return;
    // Names are gathered first and acted on after the listing is closed, because removing entries
    // while readdir runs may change what it still returns.
    QList<QByteArray> names;
    QList<QByteArray> transcripts;
    while (const struct dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        // The partial test comes first, since the other two pass over names that begin with a dot.
        // An entry that matches none of the three is left alone.
        if (FileOps::isPartialFileName(QFile::decodeName(entry->d_name)))
            names.append(name);
        else if (subfolders && isVisibleFolderEntry(dirfd, entry) && decodesCleanly(entry->d_name))
            subfolders->append(name);
        else if (name.endsWith(".txt") && !name.startsWith('.'))
            transcripts.append(name);
    }
    ::closedir(listing);
    // Remembers that an entry was removed, so that the folder is flushed once at the end and not
    // after every file.
    bool changed = false;
    // A transcript that still carries its mark under its real name was
    // renamed by a run that ended before the commit was complete: without
    // its copy it goes, with it the mark does.
    for (const QByteArray &name : std::as_const(transcripts)) {
        const FdGuard fd(::openat(dirfd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        // The change time is used and not the modification time: a flushed temporary carries the
        // old modification time of its source, whereas a write, a rename or an attribute change
        // renews the change time. A file changed at or after `before` may belong to work still
        // going on.
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || nanoseconds(st.st_ctim) >= limit)
            continue;
        char buffer[1024];
        const ssize_t n = ::fgetxattr(fd.fd, FileOps::kTranscriptOfAttribute, buffer, sizeof buffer);
        // No mark, an empty one and one longer than the buffer all end here, and the file stays as
        // it is. A .txt file without the mark is therefore never removed.
        if (n <= 0)
            continue;
        const QByteArray copyName(buffer, n);
        struct stat copy;
        // The mark has to name an entry of this same folder; a value with a slash counts as having
        // no copy here. The copy must also be a regular file, so a link or a folder with that name
        // does not keep the transcript.
        if (!copyName.contains('/') && ::fstatat(dirfd, copyName.constData(), &copy, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(copy.st_mode)) {
            ::fremovexattr(fd.fd, FileOps::kTranscriptOfAttribute);
        } else if (::unlinkat(dirfd, name.constData(), 0) == 0) {
            sweep.transcriptsWithoutCopy.append(folder.pathOf(QFile::decodeName(name)));
            changed = true;
        }
    }
    for (const QByteArray &name : std::as_const(names)) {
        struct stat st;
        // Anything but a regular file is left alone, even when it has the name pattern of a
        // partial.
        if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A copy of this process (or one still running elsewhere) has a newer one.
        if (nanoseconds(st.st_ctim) >= limit)
            continue;
        // A transcript that waited for its copy: was the copy made?
        QByteArray copyName;
        {
            const FdGuard fd(::openat(dirfd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            char buffer[1024];
            // Read before the removal, since the mark disappears with the file. The temporary of a
            // plain copy has no mark and leaves copyName empty.
            const ssize_t n =
                fd.fd < 0 ? -1 : ::fgetxattr(fd.fd, FileOps::kTranscriptOfAttribute, buffer, sizeof buffer);
            if (n > 0)
                copyName = QByteArray(buffer, n);
        }
        if (::unlinkat(dirfd, name.constData(), 0) == 0) {
            sweep.removed.append(folder.pathOf(QFile::decodeName(name)));
            changed = true;
            struct stat copy;
            // The copy has its final name but the transcript never got one. The copy stays and is
            // only reported.
            if (!copyName.isEmpty() && !copyName.contains('/')
                && ::fstatat(dirfd, copyName.constData(), &copy, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(copy.st_mode))
                sweep.copiesWithoutTranscript.append(folder.pathOf(QFile::decodeName(copyName)));
        }
    }
    if (changed)
        syncFolder(dirfd);
}

} // namespace

QString FolderBelow::path() const
{
    // With root / and components a and b the result is /a/b: the root already ends in a slash, so
    // none is added for the first component. Nothing on the disk is looked at.
    QString path = root;
    for (const QString &component : components)
        path = path.endsWith(QLatin1Char('/')) ? path + component : path + QLatin1Char('/') + component;
    return path;
}

QString FolderBelow::pathOf(const QString &name) const
{
    const QString folder = path();
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

StagedCopy::~StagedCopy()
{
    if (fd >= 0)
        ::close(fd);
    // Comes before dirfd is closed, because the removal goes through it. A committed copy keeps
    // its file, and an empty tempName means that no temporary was made or that discardStagedCopy
    // has already removed it.
    if (!committed && dirfd >= 0 && !tempName.isEmpty())
        ::unlinkat(dirfd, tempName.constData(), 0);
    if (dirfd >= 0)
        ::close(dirfd);
}

namespace FileOps {

void copyFileNoReplace(const QString &source, const QString &destination)
{
    const QString context =
        QStringLiteral("Failed to copy '") + source + QStringLiteral("' to '") + destination + QLatin1Char('\'');
    // Links in the destination's folder path are followed here, unlike in copyFileBelow.
    copyInto(openParentOf(destination, context), source, encoded(QFileInfo(destination).fileName()), context);
}

void writeTextFile(const QString &text, const QString &path, bool atomically)
{
    const QString context = QStringLiteral("Failed to write '") + path + QLatin1Char('\'');
    const QByteArray bytes = text.toUtf8();
    const QByteArray target = encoded(path);
    // The direct way empties the file first and writes into it, through a link if the path is one,
    // so a failure midway leaves only part of the text. The atomic way builds a temporary beside
    // the target and renames it over it.
    if (!atomically) {
        FdGuard fd(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.fd < 0)
            throw PlatformError::fromErrno(errno, context);
        writeAll(fd.fd, bytes.constData(), bytes.size(), context);
        return;
    }
    const FdGuard dir = openParentOf(path, context);
    writeTextInto(dir.fd, encoded(QFileInfo(path).fileName()), bytes, context);
}

// The result counts the levels made by this call, in the form removeEmptyFoldersBelow takes to
// undo them. Zero means that the whole path was already there.
int createFolderBelow(const FolderBelow &folder)
{
    int created = 0;
    openFolderBelow(folder, &created);
    return created;
}

bool nameTakenBelow(const FolderBelow &folder, const QString &name)
{
    // Without a counter a missing folder is an error, so the caller gets an exception and not the
    // answer that the name is free.
    const FdGuard dir = openFolderBelow(folder, nullptr);
    struct stat st;
    return ::fstatat(dir.fd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void copyFileBelow(const QString &source, const FolderBelow &folder, const QString &name)
{
    const QString context = QStringLiteral("Failed to copy '") + source + QStringLiteral("' to '") + folder.pathOf(name)
        + QLatin1Char('\'');
    copyInto(openFolderBelow(folder, nullptr), source, encoded(name), context);
}

void createFileBelow(const FolderBelow &folder, const QString &name, quint16 mode)
{
    const QString path = folder.pathOf(name);
    int fd = -1;
    int err = 0;
    try {
        // Failures of opening the folder and of creating the file both end in one FileIOError that
        // carries the errno value beside the text. O_EXCL refuses an existing name, a dangling
        // link included, so nothing is overwritten.
        const FdGuard dir = openFolderBelow(folder, nullptr);
        fd = ::openat(dir.fd, encoded(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode_t(mode));
        // Taken at once, before the guard closes the folder or a text is built, since either may
        // change errno.
        err = errno;
        if (fd >= 0) {
            syncFolder(dir.fd);
            ::close(fd);
            return;
        }
    } catch (const PlatformError &error) {
        err = error.code();
    }
    throw FileIOError(FileIOError::Kind::operationFailed,
                      QStringLiteral("Failed to create file '") + path + QStringLiteral("': ") + systemErrorText(err),
                      err);
}

void writeTextFileBelow(const QString &text, const FolderBelow &folder, const QString &name)
{
    const QString context = QStringLiteral("Failed to write '") + folder.pathOf(name) + QLatin1Char('\'');
    const FdGuard dir = openFolderBelow(folder, nullptr);
    writeTextInto(dir.fd, encoded(name), text.toUtf8(), context);
}

void removeFileBelow(const FolderBelow &folder, const QString &name)
{
    const FdGuard dir = openFolderBelow(folder, nullptr);
    // Without AT_REMOVEDIR, unlinkat refuses a folder. A link is removed itself and its target
    // stays.
    if (::unlinkat(dir.fd, encoded(name).constData(), 0) != 0)
        throw PlatformError::fromErrno(errno,
                                       QStringLiteral("Cannot remove '") + folder.pathOf(name) + QLatin1Char('\''));
    syncFolder(dir.fd);
}

void removeEmptyFoldersBelow(const FolderBelow &folder, int count)
{
    const qsizetype depth = folder.components.size();
    // Goes from the deepest level upwards. With components a, b, c and a count of 2 it removes
    // a/b/c and then a/b, and a stays. A count larger than the depth ends at the first component,
    // so the root is never removed.
    for (qsizetype level = depth - 1; level >= 0 && level >= depth - count; --level) {
        const FolderBelow parent{folder.root, folder.components.mid(0, level)};
        const FdGuard dir = openFolderBelow(parent, nullptr);
        // Fails (and ends the walk) when someone else put something there.
        if (::unlinkat(dir.fd, encoded(folder.components.at(level)).constData(), AT_REMOVEDIR) != 0)
            return;
        syncFolder(dir.fd);
    }
}

bool isPartialFileName(const QString &name)
{
    // sizeof includes the closing zero of the literal, hence the minus one.
    const qsizetype prefix = qsizetype(sizeof kPartialPrefix - 1);
    const qsizetype suffix = qsizetype(sizeof kPartialSuffix - 1);
    // The exact length is tested first, which keeps the character positions in the loop within the
    // name. .quillmoor-a1B2c3.partial passes, while .quillmoor-a1B2.partial is two characters
    // short.
    if (name.size() != prefix + kPartialRandomLength + suffix || !name.startsWith(QLatin1String(kPartialPrefix))
        || !name.endsWith(QLatin1String(kPartialSuffix)))
        return false;
    // Accepts the ASCII letters and digits that createTemporaryIn draws from and nothing else, so
    // a name a user chose is unlikely to match.
    for (qsizetype i = prefix; i < prefix + kPartialRandomLength; ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

QStringList removeLeftoverPartialsBelow(const QString &root, const QList<QStringList> &folders, const QDateTime &before)
{
    LeftoverSweep sweep;
    QSet<QStringList> seen;
    for (const QStringList &components : folders) {
        // A folder may be listed more than once; a second pass would only repeat the work.
        if (seen.contains(components))
            continue;
        seen.insert(components);
        const FolderBelow folder{root, components};
        FdGuard dir;
        try {
            dir = openFolderBelow(folder, nullptr);
        } catch (const PlatformError &) {
            continue; // not made yet, or behind a link: nothing of ours is there
        }
        // No list for subfolders is given, so just the named folders are swept. Only the paths of
        // the removed temporaries go back to the caller.
        sweepFolder(dir.fd, folder, before, sweep, nullptr);
    }
    return sweep.removed;
}

LeftoverSweep removeLeftoverPartialsInTree(const QString &root, const QDateTime &before, int maxFolders, int maxDepth)
{
    LeftoverSweep sweep;
    // Breadth first, each folder entered from the root without following a
    // link; only visible folders (nothing is ever written into a hidden one).
    QList<QStringList> pending{QStringList()};
    int visited = 0;
    while (!pending.isEmpty()) {
        // Tested while a folder is still waiting, so a tree of exactly maxFolders folders is not
        // marked as cut short. Folders that cannot be opened count as visited too.
        if (visited == maxFolders) {
            sweep.truncated = true;
            break;
        }
        const QStringList components = pending.takeFirst();
        ++visited;
        const FolderBelow folder{root, components};
        FdGuard dir;
        try {
            dir = openFolderBelow(folder, nullptr);
        } catch (const PlatformError &) {
            continue; // gone meanwhile, or a link: not ours to enter
        }
        QList<QByteArray> subfolders;
        // Passing no list ends the descent. With a maxDepth of 2 the root, which has no
        // components, its children and its grandchildren are swept, and nothing below them.
        sweepFolder(dir.fd, folder, before, sweep, components.size() < maxDepth ? &subfolders : nullptr);
        if (components.size() >= maxDepth && hasVisibleSubfolder(dir.fd))
            sweep.truncated = true;
        for (const QByteArray &name : std::as_const(subfolders))
            pending.append(components + QStringList{QFile::decodeName(name)});
    }
    return sweep;
}

CopyWithTextOutcome copyFileWithTextBelow(const QString &source, const FolderBelow &folder, const QString &name,
                                          const QString &textName, const QByteArray &text)
{
    const QString context = QStringLiteral("Failed to copy '") + source + QStringLiteral("' to '") + folder.pathOf(name)
        + QLatin1Char('\'');
    FdGuard dir = openFolderBelow(folder, nullptr);
    // A taken name is known before any byte is copied.
    throwIfEitherTaken(dir.fd, folder, name, textName, context);

    // The copy, complete and on disk under a temporary name.
    struct stat st;
    // Stage, flush and commit in one call on the calling thread. An exception in one of them drops
    // `staged`, which removes an uncommitted temporary.
    FdGuard in = openCopySource(source, st, context);
    const std::shared_ptr<StagedCopy> staged = stageInto(std::move(dir), in.fd, st, source, context);
    flushStaged(*staged);
    return commitStagedWithText(*staged, folder, name, textName, text);
}

std::shared_ptr<StagedCopy> stageCopyBelow(const QString &source, const FolderBelow &folder,
                                           std::optional<qint64> keepFree)
{
    const QString context =
        QStringLiteral("Failed to copy '") + source + QStringLiteral("' to '") + folder.path() + QLatin1Char('\'');
    FdGuard dir = openFolderBelow(folder, nullptr);
    struct stat st;
    FdGuard in = openCopySource(source, st, context);
    // Measured before the temporary exists, so a refusal leaves nothing behind. Without keepFree
    // the copy starts unmeasured and a full disk shows up as a write error.
    if (keepFree) {
        // Measured on the file queue, where this process's other writes to
        // the folder wait their turn.
        struct statvfs fs;
        // A failed measurement is reported as ENOSPC too, so a caller that asked for a reserve
        // does not go on without one.
        if (::fstatvfs(dir.fd, &fs) != 0)
            throw posixError(ENOSPC,
                             context + QStringLiteral(": the free space could not be measured (")
                                 + PlatformError::fromErrno(errno).errorDescription() + QLatin1Char(')'));
        // Keeps the rounding below from dividing by zero.
        const qint64 block = qint64(fs.f_frsize > 0 ? fs.f_frsize : 1);
        const qint64 available = qint64(fs.f_bavail) * block;
        // The file's size is rounded up to whole blocks. With 10,000 bytes, blocks of 4,096 and a
        // keepFree of 1,000,000: three blocks are 12,288, so 1,012,288 bytes are needed. A
        // negative keepFree counts as zero.
        const qint64 needed = (qint64(st.st_size) + block - 1) / block * block + std::max<qint64>(*keepFree, 0);
        if (available < needed)
            throw posixError(ENOSPC,
                             context + QStringLiteral(": ") + QString::number(needed)
                                 + QStringLiteral(" bytes needed, ") + QString::number(available)
                                 + QStringLiteral(" free"));
    }
    return stageInto(std::move(dir), in.fd, st, source, context);
}

void flushStaged(StagedCopy &staged)
{
    // A second call after a successful flush does nothing.
    if (staged.flushed)
        return;
    // Must succeed before `flushed` is set, since both commit functions rely on that flag to know
    // that the contents are on the disk.
    syncData(staged.fd, staged.context);
    ::futimens(staged.fd, staged.times);
    // Cleared before closing, so that the destructor does not close the same number again when
    // close() reports an error.
    const int fd = std::exchange(staged.fd, -1);
    if (::close(fd) != 0)
        throw PlatformError::fromErrno(errno, staged.context);
    // Set last: a failure above leaves it false, and the copy can then only be dropped.
    staged.flushed = true;
}

void commitStaged(StagedCopy &staged, const FolderBelow &folder, const QString &name)
{
    // `folder` serves the message only. The rename happens in the folder where the copy was
    // staged, so the caller must pass that same folder.
    commitInto(staged, encoded(name),
               QStringLiteral("Failed to copy '") + staged.source + QStringLiteral("' to '") + folder.pathOf(name)
                   + QLatin1Char('\''));
}

CopyWithTextOutcome commitStagedWithText(StagedCopy &staged, const FolderBelow &folder, const QString &name,
                                         const QString &textName, const QByteArray &text)
{
    const QString context = QStringLiteral("Failed to copy '") + staged.source + QStringLiteral("' to '")
        + folder.pathOf(name) + QLatin1Char('\'');
    if (!staged.flushed)
        throw posixError(EINVAL, context + QStringLiteral(": the copy is not on the disk yet"));
    if (staged.committed)
        throw posixError(EINVAL, context + QStringLiteral(": the copy already has a name"));
    const int dirfd = staged.dirfd;
    const QByteArray target = encoded(name);
    const QByteArray textTarget = encoded(textName);
    const QString textContext = QStringLiteral("Failed to write '") + folder.pathOf(textName) + QLatin1Char('\'');
    // Time may have passed since the copy was staged, so both names are looked up before any work
    // goes into the transcript.
    throwIfEitherTaken(dirfd, folder, name, textName, context);

    // The transcript beside the copy, also complete, naming its copy so that
    // a later start can say which copy lost it if this run ends between the
    // two renames.
    TempGuard textTmp{dirfd, {}, false};
    // Declared after textTmp, so an exception closes the file first and then removes its name.
    FdGuard textOut(createTemporaryIn(dirfd, 0644, textTmp.name));
    if (textOut.fd < 0)
        throw PlatformError::fromErrno(errno, textContext);
    // Best effort: a file system without extended attributes only loses the
    // later start's remark.
    ::fsetxattr(textOut.fd, kTranscriptOfAttribute, target.constData(), std::size_t(target.size()), 0);
    writeAll(textOut.fd, text.constData(), text.size(), textContext);
    // The transcript is complete on the disk before either rename. What an interruption can still
    // split is therefore no more than two name changes.
    syncData(textOut.fd, textContext);

    // The two renames, back to back, neither replacing anything.
    if (const int err = renameNoReplace(dirfd, staged.tempName, target))
        throw PlatformError::fromErrno(err, context);
    // Set directly after the rename, because the destructor must not clean up a copy that has its
    // final name. giveNameBack clears it again.
    staged.committed = true;
    CopyWithTextOutcome outcome;
    const int err = renameNoReplace(dirfd, textTmp.name, textTarget);
    if (err == 0) {
        textTmp.keep = true;
        // Filled only when the transcript is in place under that name.
        outcome.textName = textName;
    } else if (err == EEXIST && giveNameBack(staged, target)) {
        // Another writer took the transcript's name since it was found free:
        // the copy is unnamed again and the pair looks for other names.
        throw PlatformError::fromErrno(EEXIST, textContext);
    } else {
        // The copy stays and the missing transcript is reported in the outcome, not thrown. A copy
        // whose name could not be given back ends here too.
        outcome.textFailure = PlatformError::fromErrno(err, textContext).errorDescription();
    }
    // Both names on disk, then the transcript loses its mark: a transcript
    // still marked was renamed by a run that ended before this point.
    syncFolder(dirfd);
    // The descriptor still refers to the same file after the rename, so the mark can be removed
    // without opening the transcript by its new name.
    if (textTmp.keep)
        ::fremovexattr(textOut.fd, kTranscriptOfAttribute);
    ::close(textOut.release());
    // The temporary transcript that found no name goes here (textTmp).
    return outcome;
}

QDateTime processStartTime()
{
    // Worked out on the first call and kept for the process. When the record cannot be read or
    // understood, the result is the time of that first call.
    static const QDateTime start = [] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return now;
        const QByteArray line = stat.readAll();
        // The command name may hold blanks and parentheses: fields follow the last ')'.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            return now;
        // close + 2 skips the parenthesis and the blank behind it. Index 0 is then field 3 of the
        // record, which puts field 22 at index 19.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // Field 22 of the record, the 20th after the name: clock ticks after boot.
        bool ok = false;
        const qint64 ticks = fields.size() > 19 ? fields.at(19).toLongLong(&ok) : 0;
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        struct timespec boot;
        if (!ok || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
            return now;
        // With 100 ticks a second one tick is 10,000,000 ns. A value of 500 means a start 5 s
        // after boot; with the boot clock at 12 s the process began 7 s ago, and 7,000 ms are
        // taken off `now`.
        const qint64 sinceStartNs = nanoseconds(boot) - ticks * (1'000'000'000 / perSecond);
        return now.addMSecs(-(sinceStartNs / 1'000'000));
    }();
    return start;
}

FileAttributes attributes(const QString &path)
{
    const QByteArray p = encoded(path);
    struct statx stx;
    // statx is used because plain stat has no creation time. A link is described itself and not
    // followed.
    if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        throw PlatformError::fromErrno(errno,
                                       QStringLiteral("Cannot read the attributes of '") + path + QLatin1Char('\''));
    FileAttributes a;
    a.size = static_cast<qint64>(stx.stx_size);
    a.isDirectory = S_ISDIR(stx.stx_mode);
    a.isSymbolicLink = S_ISLNK(stx.stx_mode);
    // Keeps the set-user-ID, set-group-ID and sticky bits along with the permission bits, but not
    // the file type.
    a.permissions = stx.stx_mode & 07777;
    const auto toDate = [](const struct statx_timestamp &t) {
        // Nanoseconds are cut to whole milliseconds, not rounded: 1,999,999 ns count as 1 ms.
        return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000, Qt::UTC);
    };
    a.modificationDate = toDate(stx.stx_mtime);
    // The mask tells whether the file system supplied a birth time. Without one creationDate keeps
    // its default.
    if (stx.stx_mask & STATX_BTIME)
        a.creationDate = toDate(stx.stx_btime);
    return a;
}

QDateTime creationDateOrNow(const QString &path)
{
    try {
        // A missing or unreadable file gives the present time and no error, and so does a date
        // that is not valid.
        const QDateTime date = attributes(path).creationOrModificationDate();
        if (date.isValid())
            return date;
    } catch (const PlatformError &) {}
    return QDateTime::currentDateTime();
}

void createDirectory(const QString &path, bool withIntermediateDirectories)
{
    const QString context = QStringLiteral("Failed to create directory '") + path + QLatin1Char('\'');
    if (!withIntermediateDirectories) {
        // Here a folder that already exists is an error (EEXIST), unlike in the walk below.
        if (::mkdir(encoded(path).constData(), 0755) != 0)
            throw PlatformError::fromErrno(errno, context);
        return;
    }
    // Like `mkdir -p`: an existing folder is fine, an existing file is not.
    const QString clean = QDir::cleanPath(path);
    // For /a/b the parts are an empty text, a and b, so `built` becomes empty (skipped), /a and
    // /a/b. mkdir is tried on each level without a look beforehand, so a folder made by another
    // process in between does no harm.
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
        // stat follows links, so a link to a folder is accepted as a level.
        if (err == EEXIST && ::stat(b.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // EEXIST is turned into ENOTDIR, because a level that exists but is not a folder is what
        // stands in the way.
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

// To be called inside a catch block; elsewhere current_exception() is null and the log entry would
// lack its cause.
void logFailure(const QString &message)
{
    globalLog().logError({message}, std::current_exception());
}

// A copy with its transcript is done: the copy's line, then the transcript's.
void logCopyWithText(const CopyWithTextOutcome &done)
{
    logLine(QStringLiteral("Copy completed successfully"));
    if (!done.textFailure.isEmpty())
        logLine(QStringLiteral("Failed to write file, ") + done.textFailure, LogSeverity::error);
    else
        logLine(QStringLiteral("Write completed successfully"));
}

} // namespace

// Work on m_fileQueue runs one piece after another, so this process's queued file operations do
// not overlap. Only the flushes of staged copies go to the pool, where each waits for the disk on
// its own copy.
FileIOActor::FileIOActor()
    : m_fileQueue(std::make_unique<SerialExecutor>(AppInfo::identifier() + QStringLiteral(".fileio")))
    , m_flushPool(std::make_unique<QThreadPool>())
{
    // A batch keeps a few copies in flight (see applyCategorizationOperations);
    // their flushes go to the disk together.
    m_flushPool->setMaxThreadCount(4);
    m_flushPool->setObjectName(AppInfo::identifier() + QStringLiteral(".fileio.flush"));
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
    // The methods below follow the same pattern: the work captures its own copies of the arguments
    // because it runs apart from this frame, logs a failure while the exception is still current,
    // and throws it on to the awaiting caller.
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
        // A link to a folder counts as a folder. Any failure, such as a missing path or a lacking
        // permission, gives false.
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

namespace {

// The work on the file queue under scoped access to `source`, started and
// stopped there: starting it looks at the file, which the caller's (GUI)
// thread never waits for.
template<typename F>
auto withSourceAccess(QUrl source, F work)
{
    return [source = std::move(source), work = std::move(work)]() mutable {
        const bool granted = URLUtil::startSecurityScope(source);
        // Access is stopped only when it was granted. The guard runs when work() returns and also
        // when it throws, so the file stays accessible for the whole copy.
        const auto release = qScopeGuard([&] {
            if (granted)
                URLUtil::stopSecurityScope(source);
        });
        return work();
    };
}

} // namespace

QCoro::Task<void> FileIOActor::copyFile(QUrl source, QUrl destination)
{
    logLine(QStringLiteral("Copying: ") + source.fileName() + QStringLiteral(" to ") + destination.fileName(),
            LogSeverity::info);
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
        auto accessed = withSourceAccess(source, std::move(work));
        co_await runOn(*m_fileQueue, std::move(accessed));
    } catch (...) {
        failure = std::current_exception();
    }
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
    // toUcs4 counts code points, so an emoji that takes two QChars is logged as one character.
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
        // A stale bookmark has still been resolved, so this is only a warning and the URL is
        // returned.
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
            // Saved at once, since building the message may change errno.
            const int err = errno;
            const FileIOError error(
                FileIOError::Kind::operationFailed,
                QStringLiteral("Failed to create file '") + path + QStringLiteral("': ") + systemErrorText(err), err);
            // The error object is handed over directly: nothing has been thrown yet, so logFailure
            // would find no current exception.
            globalLog().logError({QStringLiteral("POSIX file creation failed")}, &error);
            throw error;
        }
        logLine(QStringLiteral("File created with descriptor: ") + QString::number(fd));
        // The descriptor now belongs to the caller, who gives it back through closePOSIXFile.
        return fd;
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::closePOSIXFile(int fileDescriptor)
{
    // Runs in the coroutine's own body and not on the file queue. Work that still uses the
    // descriptor must be finished before this is called.
    globalLog().logMessage({QStringLiteral("FileIO.closePOSIXFile() - closing file descriptor"),
                            QStringLiteral("fileDescriptor=") + QString::number(fileDescriptor)});
    ::close(fileDescriptor);
    co_return;
}

QCoro::Task<int> FileIOActor::createFolderBelow(FolderBelow folder)
{
    auto work = [folder]() {
        int created = 0;
        try {
            created = FileOps::createFolderBelow(folder);
        } catch (...) {
            logFailure(QStringLiteral("Failed to create directory"));
            throw;
        }
        // Nothing is logged when the folder was already there. Both lines come after the work,
        // because only the count tells whether a level was made.
        if (created > 0) {
            logLine(QStringLiteral("Creating directory: ") + folder.path(), LogSeverity::info);
            logLine(QStringLiteral("Directory created successfully"));
        }
        return created;
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<bool> FileIOActor::nameTakenBelow(FolderBelow folder, QString name)
{
    // The answer holds for the moment it is given; another process may take the name right after.
    // The copies do not depend on it, since their rename refuses a taken name.
    auto work = [folder, name]() { return FileOps::nameTakenBelow(folder, name); };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::copyFileBelow(QUrl source, FolderBelow folder, QString name)
{
    logLine(QStringLiteral("Copying: ") + source.fileName() + QStringLiteral(" to ") + name, LogSeverity::info);
    std::exception_ptr failure;
    try {
        auto work = [from = source.toLocalFile(), folder, name]() {
            try {
                FileOps::copyFileBelow(from, folder, name);
            } catch (...) {
                logFailure(QStringLiteral("Copy failed"));
                throw;
            }
            logLine(QStringLiteral("Copy completed successfully"));
        };
        auto accessed = withSourceAccess(source, std::move(work));
        co_await runOn(*m_fileQueue, std::move(accessed));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<CopyWithTextOutcome> FileIOActor::copyFileWithTextBelow(QUrl source, FolderBelow folder, QString name,
                                                                    QString textName, QString text)
{
    logLine(QStringLiteral("Copying: ") + source.fileName() + QStringLiteral(" to ") + name
                + QStringLiteral(" with its transcript"),
            LogSeverity::info);
    std::exception_ptr failure;
    CopyWithTextOutcome outcome;
    try {
        // The text is turned into UTF-8 before the work is queued, so the file queue only handles
        // bytes.
        auto work = [from = source.toLocalFile(), folder, name, textName, bytes = text.toUtf8()]() {
            CopyWithTextOutcome done;
            try {
                done = FileOps::copyFileWithTextBelow(from, folder, name, textName, bytes);
            } catch (...) {
                logFailure(QStringLiteral("Copy failed"));
                throw;
            }
            // A transcript that could not be placed is logged as an error but does not throw. The
            // caller learns of it from textFailure in the outcome.
            logCopyWithText(done);
            return done;
        };
        auto accessed = withSourceAccess(source, std::move(work));
        outcome = co_await runOn(*m_fileQueue, std::move(accessed));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

QCoro::Task<std::shared_ptr<StagedCopy>> FileIOActor::stageCopyBelow(QUrl source, FolderBelow folder,
                                                                     std::optional<qint64> keepFree)
{
    logLine(QStringLiteral("Copying: ") + source.fileName() + QStringLiteral(" into ") + folder.path()
                + QStringLiteral(" ahead of its name"),
            LogSeverity::info);
    std::exception_ptr failure;
    std::shared_ptr<StagedCopy> staged;
    try {
        auto work = [from = source.toLocalFile(), folder, keepFree]() {
            try {
                return FileOps::stageCopyBelow(from, folder, keepFree);
            } catch (...) {
                logFailure(QStringLiteral("Copy failed"));
                throw;
            }
        };
        auto accessed = withSourceAccess(source, std::move(work));
        staged = co_await runOn(*m_fileQueue, std::move(accessed));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    // The flush runs beside the file queue, which is free for the next copy.
    auto flush = [staged]() { FileOps::flushStaged(*staged); };
    // The promise is shared with the pool's task, which may run on after this coroutine has
    // returned. The future is stored before the task starts, so awaitFlush finds it in every copy
    // returned from here. A failed flush travels as the Outcome and is thrown there, not here.
    auto promise = std::make_shared<QPromise<Outcome<void>>>();
    staged->flushing = promise->future();
    promise->start();
    m_flushPool->start([promise, work = capturing(std::move(flush))]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    // The caller gets the copy while its flush may still be running. The commit methods wait for
    // it; a copy that is no longer wanted goes to discardStagedCopy.
    co_return staged;
}

QCoro::Task<void> FileIOActor::awaitFlush(std::shared_ptr<StagedCopy> staged)
{
    // A null copy is an error here and therefore in both commit methods, while discardStagedCopy
    // accepts one.
    if (!staged)
        throw PlatformError::fromErrno(EINVAL, QStringLiteral("No staged copy"));
    std::exception_ptr failure;
    try {
        QCoro::Task<void> flushing = awaitOutcome(staged->flushing);
        co_await flushing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The task on the pool logs nothing itself, so a failed flush is logged where it is
        // awaited.
        logLine(QStringLiteral("Copy failed, ") + describeCurrentException(failure), LogSeverity::error);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> FileIOActor::commitStagedCopyBelow(std::shared_ptr<StagedCopy> staged, FolderBelow folder,
                                                     QString name)
{
    // Waited for before anything is queued, so the file queue stays free for other copies
    // meanwhile. A failed flush throws here and the rename is not attempted.
    QCoro::Task<void> flushing = awaitFlush(staged);
    co_await flushing;
    auto work = [staged, folder, name]() {
        try {
            FileOps::commitStaged(*staged, folder, name);
        } catch (...) {
            logFailure(QStringLiteral("Copy failed"));
            throw;
        }
        logLine(QStringLiteral("Copy completed successfully"));
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<CopyWithTextOutcome> FileIOActor::commitStagedCopyWithTextBelow(std::shared_ptr<StagedCopy> staged,
                                                                            FolderBelow folder, QString name,
                                                                            QString textName, QString text)
{
    QCoro::Task<void> flushing = awaitFlush(staged);
    co_await flushing;
    // When a name is taken the commit throws EEXIST and leaves the copy staged and uncommitted, so
    // another pair of names can be tried without copying the data again.
    auto work = [staged, folder, name, textName, bytes = text.toUtf8()]() {
        CopyWithTextOutcome done;
        try {
            done = FileOps::commitStagedWithText(*staged, folder, name, textName, bytes);
        } catch (...) {
            logFailure(QStringLiteral("Copy failed"));
            throw;
        }
        logCopyWithText(done);
        return done;
    };
    const CopyWithTextOutcome outcome = co_await runOn(*m_fileQueue, std::move(work));
    co_return outcome;
}

QCoro::Task<void> FileIOActor::discardStagedCopy(std::shared_ptr<StagedCopy> staged)
{
    if (!staged)
        co_return;
    // Its flush may still hold it; the last holder removes the temporary.
    auto work = [staged = std::move(staged)]() mutable {
        // The name goes at once, even while a flush still runs: flushStaged works on the file's
        // descriptor and uses neither the name nor the folder. Clearing tempName keeps the
        // destructor from removing that name a second time.
        if (!staged->committed && staged->dirfd >= 0 && !staged->tempName.isEmpty()) {
            ::unlinkat(staged->dirfd, staged->tempName.constData(), 0);
            staged->tempName.clear();
        }
        // Gives up this reference while still on the file queue. If it is the last one, the
        // descriptors are closed here.
        staged.reset();
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::createFileBelow(FolderBelow folder, QString name, quint16 mode)
{
    logLine(QStringLiteral("FileIO.createFileWithPOSIX() - Creating file with POSIX: ") + folder.pathOf(name));
    auto work = [folder, name, mode]() {
        try {
            // Platform errors from opening the folder arrive as FileIOError as well, so the single
            // catch below also covers a missing folder or a link on the way.
            FileOps::createFileBelow(folder, name, mode);
        } catch (const FileIOError &error) {
            globalLog().logError({QStringLiteral("POSIX file creation failed")}, &error);
            throw;
        }
        logLine(QStringLiteral("File created: ") + name);
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::writeTextFileBelow(QString text, FolderBelow folder, QString name)
{
    logLine(QStringLiteral("FileIO.writeTextFile() - Writing text file: ") + name + QStringLiteral(" (")
            + QString::number(text.toUcs4().size()) + QStringLiteral(" characters)"));
    auto work = [text, folder, name]() {
        try {
            FileOps::writeTextFileBelow(text, folder, name);
        } catch (...) {
            logFailure(QStringLiteral("Failed to write file"));
            throw;
        }
        logLine(QStringLiteral("Write completed successfully"));
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::removeFileBelow(FolderBelow folder, QString name)
{
    auto work = [folder, name]() {
        try {
            FileOps::removeFileBelow(folder, name);
        } catch (...) {
            logFailure(QStringLiteral("Failed to remove file"));
            throw;
        }
        logLine(QStringLiteral("Removed file: ") + folder.pathOf(name), LogSeverity::info);
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<void> FileIOActor::removeEmptyFoldersBelow(FolderBelow folder, int count)
{
    auto work = [folder, count]() {
        try {
            // Ends quietly at the first folder that cannot be removed, for instance because it is
            // not empty. An exception comes only from a parent folder that cannot be opened.
            FileOps::removeEmptyFoldersBelow(folder, count);
        } catch (...) {
            logFailure(QStringLiteral("Failed to remove empty folders"));
            throw;
        }
    };
    co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<QStringList> FileIOActor::removeLeftoverPartialsBelow(QString root, QList<QStringList> folders,
                                                                  QDateTime before)
{
    auto work = [root, folders, before]() {
        const QStringList removed = FileOps::removeLeftoverPartialsBelow(root, folders, before);
        for (const QString &path : removed)
            logLine(QStringLiteral("Removed a temporary file left by an interrupted copy: ") + path, LogSeverity::info);
        return removed;
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

QCoro::Task<LeftoverSweep> FileIOActor::removeLeftoverPartialsInTree(QString root, QDateTime before, int maxFolders,
                                                                     int maxDepth)
{
    auto work = [root, before, maxFolders, maxDepth]() {
        // The sweep itself logs nothing; its lists become log lines here, on the file queue.
        // Removed temporaries are information only, while a removed transcript or a copy without
        // one is a warning, since a finished file lacks its partner.
        const LeftoverSweep sweep = FileOps::removeLeftoverPartialsInTree(root, before, maxFolders, maxDepth);
        for (const QString &path : sweep.removed)
            logLine(QStringLiteral("Removed a temporary file left by an interrupted copy: ") + path, LogSeverity::info);
        for (const QString &path : sweep.transcriptsWithoutCopy)
            logLine(QStringLiteral("Removed the transcript '") + path
                        + QStringLiteral("': the run that wrote it ended before its copy took its name"),
                    LogSeverity::warn);
        for (const QString &path : sweep.copiesWithoutTranscript)
            logLine(QStringLiteral("The copy '") + path
                        + QStringLiteral(
                            "' has no transcript: the run that made it ended before the transcript took its name"),
                    LogSeverity::warn);
        if (sweep.truncated)
            logLine(QStringLiteral("Stopped looking for temporary files of interrupted copies in '") + root
                        + QStringLiteral("' after ") + QString::number(maxFolders) + QStringLiteral(" folders or ")
                        + QString::number(maxDepth) + QStringLiteral(" levels"),
                    LogSeverity::warn);
        return sweep;
    };
    co_return co_await runOn(*m_fileQueue, std::move(work));
}

// --- holder ----------------------------------------------------------------

ActorManager::ActorManager() : log(LogActor::shared()), fileIO(*new FileIOActor()) {}

ActorManager &ActorManager::shared()
{
    // Lives until the process ends.
    static ActorManager *instance = new ActorManager();
    return *instance;
}

// All callers share this one actor and with it the file queue, so a long copy started by one of
// them delays the queued operations of the others.
FileIOActor &globalFileIO()
{
    return ActorManager::shared().fileIO;
}
