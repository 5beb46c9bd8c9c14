#pragma once

#include "foundation/Errors.h"
#include "foundation/SerialExecutor.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <ctime>
#include <memory>
#include <optional>

class SerialExecutor;

// The fixed failures of exclusive file creation.
class FileIOError : public QuillmoorError
{
public:
    enum class Kind { operationFailed, accessDenied, invalidURL };

    static FileIOError operationFailed(const QString &message) { return FileIOError(Kind::operationFailed, message); }
    static FileIOError accessDenied() { return FileIOError(Kind::accessDenied); }
    static FileIOError invalidURL() { return FileIOError(Kind::invalidURL); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // The error number behind an operationFailed, when there was one.
    int errnoValue() const { return m_errno; }
    QString errorDescription() const override;

    FileIOError(Kind kind, QString message = QString(), int errnoValue = 0)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_errno(errnoValue)
    {}

private:
    Kind m_kind;
    QString m_message;
    int m_errno = 0;
};

// What fileAttributes reports about one item.
struct FileAttributes
{
    qint64 size = 0;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    unsigned permissions = 0;              // st_mode & 07777
    std::optional<QDateTime> creationDate; // birth time, where the file system records it
    QDateTime modificationDate;

    // The birth time where the file system keeps one, else the modification time.
    QDateTime creationOrModificationDate() const { return creationDate.value_or(modificationDate); }
};

// A folder below a root the user chose (the sorted folder), named by its
// path components. Work inside it walks from the root's own descriptor with
// openat(O_NOFOLLOW | O_DIRECTORY): a symbolic link on the way is an error
// (ELOOP) and is never followed, so nothing is written outside the root.
struct FolderBelow
{
    QString root;
    QStringList components;

    // root + "/" + the components, for messages.
    QString path() const;
    QString pathOf(const QString &name) const;
};

// What a copy made together with its transcript left behind: the copy always
// (else the operation threw), the transcript's name when it took one, or why
// it did not.
struct CopyWithTextOutcome
{
    QString textName;
    QString textFailure;
};

// A copy whose bytes are in a hidden temporary of its folder, waiting to be
// flushed and to take its name (FileIOActor::stageCopyBelow). Until it has a
// name, the temporary is removed when the last holder lets it go. Handed
// from thread to thread, never used by two at once.
struct StagedCopy
{
    StagedCopy() = default;
    ~StagedCopy();
    StagedCopy(const StagedCopy &) = delete;
    StagedCopy &operator=(const StagedCopy &) = delete;

    QString source;
    QString context; // the start of its error texts
    int dirfd = -1;  // its folder, entered once when it was staged
    int fd = -1;     // the temporary, open until flushed
    QByteArray tempName;
    // The temporary's identity, so a name given back is known to be its own.
    quint64 device = 0;
    quint64 inode = 0;
    struct timespec times[2] = {};
    bool flushed = false;
    bool committed = false;
    // The flush the actor started for it on its flush queue.
    QFuture<Outcome<void>> flushing;
};

// What a sweep of a whole sorted folder for leftover temporary files did.
struct LeftoverSweep
{
    QStringList removed;
    // Copies whose transcript was still a temporary file when the run that
    // made them ended (it was removed with the other leftovers).
    QStringList copiesWithoutTranscript;
    // Transcripts a run gave their name before it ended, whose copy is not
    // there (they are removed).
    QStringList transcriptsWithoutCopy;
    // The walk stopped at its bound before it had seen every folder.
    bool truncated = false;
};

// Runs blocking file-system work one item at a time on a private serial queue
// labelled "<app id>.fileio", and logs every operation. Callers await each
// operation; their own thread is never blocked while the disk works.
// Failures other than exclusive creation are PlatformError carrying errno.
//
// Copies and text files are written to a hidden ".quillmoor-XXXXXX.partial"
// sibling, flushed (fdatasync), renamed into place and the folder flushed
// after the rename; a copy's source must be a regular file reached without a
// link and at most the size it had when opened is copied.
class FileIOActor
{
public:
    FileIOActor();
    ~FileIOActor();
    FileIOActor(const FileIOActor &) = delete;
    FileIOActor &operator=(const FileIOActor &) = delete;

    QString queueLabel() const;

    QCoro::Task<void> createDirectory(QUrl url, bool withIntermediateDirectories);
    QCoro::Task<bool> directoryExists(QUrl url);
    // Never overwrites: an existing destination fails with EEXIST and is left
    // untouched; no partial file is ever left under the destination's name.
    QCoro::Task<void> copyFile(QUrl source, QUrl destination);
    QCoro::Task<FileAttributes> fileAttributes(QUrl url);
    // UTF-8 text; atomically through a temporary file when `atomically` is set.
    QCoro::Task<void> writeTextFile(QString text, QUrl url, bool atomically = true);
    QCoro::Task<QUrl> resolveBookmark(QByteArray bookmark);
    // O_WRONLY | O_CREAT | O_EXCL; throws FileIOError::operationFailed.
    QCoro::Task<int> createFileWithPOSIX(QString path, quint16 mode);
    QCoro::Task<void> closePOSIXFile(int fileDescriptor);

    // The same work inside a folder below a root (see FolderBelow).
    // Makes the missing folders; returns how many it made (0: all were there).
    QCoro::Task<int> createFolderBelow(FolderBelow folder);
    // Whether anything (a dangling link included) has this name in the folder.
    QCoro::Task<bool> nameTakenBelow(FolderBelow folder, QString name);
    // Never overwrites: an existing name fails with EEXIST.
    QCoro::Task<void> copyFileBelow(QUrl source, FolderBelow folder, QString name);
    // Copies `source` to `name` and writes `text` beside it as `textName`,
    // committed as one step: both are written to temporary files first, and
    // the transcript's rename follows the copy's at once. Both names must be
    // free: when either is taken (before, or by another writer during the
    // commit) the call fails with EEXIST, neither name is given, and nothing
    // that had one is touched. Any failure before the copy's rename removes
    // both temporary files and throws; a transcript that cannot take its
    // name after the copy did (other than by EEXIST) is reported in the
    // outcome.
    QCoro::Task<CopyWithTextOutcome> copyFileWithTextBelow(QUrl source, FolderBelow folder, QString name,
                                                           QString textName, QString text);
    // Copies the source's bytes into a hidden temporary in `folder` (which
    // must exist) and starts flushing them beside the file queue, so the file
    // queue can copy the next files while the disk finishes this one.
    // Give it its name with commitStagedCopyBelow or
    // commitStagedCopyWithTextBelow; dropped unnamed, the temporary goes.
    // With `keepFree`, the copy is made only when the folder's file system
    // has room for it and `keepFree` bytes more; otherwise it fails with
    // ENOSPC before a byte is written.
    QCoro::Task<std::shared_ptr<StagedCopy>> stageCopyBelow(QUrl source, FolderBelow folder,
                                                            std::optional<qint64> keepFree = std::nullopt);
    // Waits for the staged copy's flush (its failure is thrown), then gives
    // it `name` in its folder, never replacing: a taken name fails with
    // EEXIST and the copy stays staged for another name. `folder` is the one
    // it was staged in (for messages).
    QCoro::Task<void> commitStagedCopyBelow(std::shared_ptr<StagedCopy> staged, FolderBelow folder, QString name);
    // The same with a transcript beside it, as copyFileWithTextBelow; when
    // either name is taken the copy stays staged for another pair of names.
    QCoro::Task<CopyWithTextOutcome> commitStagedCopyWithTextBelow(std::shared_ptr<StagedCopy> staged,
                                                                   FolderBelow folder, QString name, QString textName,
                                                                   QString text);
    // Removes a staged copy that will take no name, on the file queue.
    QCoro::Task<void> discardStagedCopy(std::shared_ptr<StagedCopy> staged);
    // Exclusive creation of an empty file; throws FileIOError::operationFailed.
    QCoro::Task<void> createFileBelow(FolderBelow folder, QString name, quint16 mode);
    // UTF-8 text put in place atomically, replacing what has the name.
    QCoro::Task<void> writeTextFileBelow(QString text, FolderBelow folder, QString name);
    QCoro::Task<void> removeFileBelow(FolderBelow folder, QString name);
    // Removes the last `count` folders of the path, deepest first, as long as
    // they are empty.
    QCoro::Task<void> removeEmptyFoldersBelow(FolderBelow folder, int count);
    // Removes the temporary files a killed copy left ("<folder>/.quillmoor-
    // XXXXXX.partial", regular files changed before `before`) directly in each
    // folder; missing folders and folders behind a link are skipped. Returns
    // the paths removed.
    QCoro::Task<QStringList> removeLeftoverPartialsBelow(QString root, QList<QStringList> folders, QDateTime before);
    // The same in every visible folder below `root` (the root included),
    // walked without following links, at most `maxFolders` folders and
    // `maxDepth` levels deep; also ends the commits of copies and transcripts
    // that a run left unfinished (see copyFileWithTextBelow and
    // LeftoverSweep). Logs each removal and each copy left without its
    // transcript.
    QCoro::Task<LeftoverSweep> removeLeftoverPartialsInTree(QString root, QDateTime before, int maxFolders,
                                                            int maxDepth);

private:
    QCoro::Task<void> awaitFlush(std::shared_ptr<StagedCopy> staged);

    std::unique_ptr<SerialExecutor> m_fileQueue;
    // Flushes of staged copies, beside the file queue.
    std::unique_ptr<QThreadPool> m_flushPool;
};

// The file operations themselves, synchronous; the actor runs them on its queue.
namespace FileOps {
void copyFileNoReplace(const QString &source, const QString &destination);
// Work below a root; see FolderBelow and the actor's operations of the same names.
int createFolderBelow(const FolderBelow &folder);
bool nameTakenBelow(const FolderBelow &folder, const QString &name);
void copyFileBelow(const QString &source, const FolderBelow &folder, const QString &name);
CopyWithTextOutcome copyFileWithTextBelow(const QString &source, const FolderBelow &folder, const QString &name,
                                          const QString &textName, const QByteArray &text);
// A copy in steps (see FileIOActor::stageCopyBelow): the bytes into a
// temporary of the folder, their flush, then the name.
std::shared_ptr<StagedCopy> stageCopyBelow(const QString &source, const FolderBelow &folder,
                                           std::optional<qint64> keepFree = std::nullopt);
void flushStaged(StagedCopy &staged);
void commitStaged(StagedCopy &staged, const FolderBelow &folder, const QString &name);
CopyWithTextOutcome commitStagedWithText(StagedCopy &staged, const FolderBelow &folder, const QString &name,
                                         const QString &textName, const QByteArray &text);
// Throws FileIOError::operationFailed carrying the error number.
void createFileBelow(const FolderBelow &folder, const QString &name, quint16 mode);
void writeTextFileBelow(const QString &text, const FolderBelow &folder, const QString &name);
void removeFileBelow(const FolderBelow &folder, const QString &name);
void removeEmptyFoldersBelow(const FolderBelow &folder, int count);
QStringList removeLeftoverPartialsBelow(const QString &root, const QList<QStringList> &folders,
                                        const QDateTime &before);
LeftoverSweep removeLeftoverPartialsInTree(const QString &root, const QDateTime &before, int maxFolders, int maxDepth);
// The extended attribute a transcript carries until its commit with its copy
// is complete (both names on disk): the copy's name.
inline constexpr const char kTranscriptOfAttribute[] = "user.quillmoor.transcript-of";
// True for the name of a temporary file of a copy or text write in progress.
bool isPartialFileName(const QString &name);
// When this process started (from the kernel's record; the first call's time
// where that cannot be read).
QDateTime processStartTime();
void writeTextFile(const QString &text, const QString &path, bool atomically);
FileAttributes attributes(const QString &path);
// creationOrModificationDate() of the item at `path`; now when it cannot be examined.
QDateTime creationDateOrNow(const QString &path);
void createDirectory(const QString &path, bool withIntermediateDirectories);
} // namespace FileOps

// Holds the process's two actors.
class ActorManager
{
public:
    static ActorManager &shared();
    class LogActor &log;
    FileIOActor &fileIO;

private:
    ActorManager();
};

FileIOActor &globalFileIO();
