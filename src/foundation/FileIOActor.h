#pragma once

#include "foundation/Errors.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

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
        : m_kind(kind), m_message(std::move(message)), m_errno(errnoValue) {}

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
    unsigned permissions = 0;          // st_mode & 07777
    std::optional<QDateTime> creationDate; // birth time, where the file system records it
    QDateTime modificationDate;

    // The birth time where the file system keeps one, else the modification time.
    QDateTime creationOrModificationDate() const { return creationDate.value_or(modificationDate); }
};

// Runs blocking file-system work one item at a time on a private serial queue
// labelled "<app id>.fileio", and logs every operation. Callers await each
// operation; their own thread is never blocked while the disk works.
// Failures other than exclusive creation are PlatformError carrying errno.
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

private:
    std::unique_ptr<SerialExecutor> m_fileQueue;
};

// The file operations themselves, synchronous; the actor runs them on its queue.
namespace FileOps {
void copyFileNoReplace(const QString &source, const QString &destination);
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
