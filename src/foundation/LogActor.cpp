/*
 * Appends log entries as JSON lines to a size-limited set of files, and reads, clears and archives
 * those files. The public calls copy their arguments into tasks for one serial queue, where the
 * private functions ending in "Now" do the work, so the context stack, the index and the files are
 * used there without a lock. A line passes from context prefix and timestamp through the rotation
 * check to the append. Reads go through the index over the same list of paths. An export lists the
 * files on the queue, then builds the zip on a background thread.
 */
#include "foundation/LogActor.h"

#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LogIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

void printLine(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    // Flushed for each line, since standard output is block-buffered when it goes to a pipe or a
    // file and the report would otherwise appear late.
    std::fflush(stdout);
}

// Writes the whole buffer to `fd`, retrying short writes.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        // The kernel may take only part of the buffer: if 60 of 100 bytes are accepted, the next
        // round offers the remaining 40.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            // A signal that arrives before any byte was written is no failure. Other errors return
            // false with errno still set for the caller to read.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// Since the instance's destructor does not run, nothing drains the queue at exit: a program that
// needs its last lines on disk must call waitForIdle() first.
LogActor &LogActor::shared()
{
    // Never destroyed: late lines from other static objects still have a log.
    static LogActor *instance = new LogActor(AppInfo::stateDir());
    return *instance;
}

LogActor &globalLog()
{
    return LogActor::shared();
}

LogActor::LogActor(const QString &directory)
    : m_directory(QDir::cleanPath(directory))
    , m_index(std::make_unique<LogIndex>(&printLine))
    , m_queue(std::make_unique<SerialExecutor>(AppInfo::identifier() + QStringLiteral(".log")))
{
    ensureLogDirectory();
}

LogActor::~LogActor()
{
    // Queued tasks hold a plain `this`, so they must all have run before the members go away.
    m_queue->waitForIdle();
}

QString LogActor::logFilePath() const
{
    return m_directory + QLatin1Char('/') + QLatin1String(kLogFileName);
}

QString LogActor::rotatedPath(int n) const
{
    // A higher number means an older file: 1 is the latest one rotated out.
    return m_directory + QStringLiteral("/Quillmoor.") + QString::number(n) + QStringLiteral(".log");
}

QStringList LogActor::logFilePaths() const
{
    // kMaxLogFiles counts the rotated files only, so the list has six paths. They are listed
    // whether or not the files exist.
    QStringList paths{logFilePath()};
    for (int n = 1; n <= kMaxLogFiles; ++n)
        paths << rotatedPath(n);
    return paths;
}

void LogActor::ensureLogDirectory()
{
    QDir().mkpath(m_directory);
}

// --- writing -------------------------------------------------------------

void LogActor::write(const LogEntry &entry)
{
    m_queue->post([this, entry]() { writeNow(entry); });
}

void LogActor::logMessage(const QStringList &items, LogSeverity severity, const std::optional<QStringList> &contexts)
{
    // When `contexts` is absent, the stack is read as the task runs, so the line gets the contexts
    // pushed before it, not those pushed after it.
    m_queue->post([this, items, severity, contexts]() { logNow(items, severity, contexts); });
}

void LogActor::logMessage(const QString &message, LogSeverity severity, const std::optional<QStringList> &contexts)
{
    logMessage(QStringList{message}, severity, contexts);
}

void LogActor::logComposed(std::function<QStringList()> compose, LogSeverity severity,
                           const std::optional<QStringList> &contexts)
{
    m_queue->post(
        [this, compose = std::move(compose), severity, contexts]() { logNow(compose(), severity, contexts); });
}

void LogActor::logError(const QStringList &items, const std::exception *error,
                        const std::optional<QStringList> &contexts)
{
    QStringList all = items;
    // Described on the caller's thread, before the queue is involved, because the pointed-to
    // exception may be gone by the time the task runs.
    if (error)
        all << describeError(*error);
    logMessage(all, LogSeverity::error, contexts);
}

void LogActor::logError(const QStringList &items, std::exception_ptr error, const std::optional<QStringList> &contexts)
{
    QStringList all = items;
    if (error)
        all << describeCurrentException(error);
    logMessage(all, LogSeverity::error, contexts);
}

void LogActor::logNow(const QStringList &items, LogSeverity severity, const std::optional<QStringList> &contexts)
{
    const QString message = applyContextNow(items.join(QStringLiteral(", ")), contexts);
    writeNow(LogEntry{referenceTimestampNow(), severity, message});
}

QString LogActor::applyContextNow(const QString &message, const std::optional<QStringList> &contexts) const
{
    // A given list replaces the stack instead of adding to it, and a given empty list means no
    // prefix at all. Contexts "a" and "b" with the message "done" give "[a, b] done".
    const QStringList &list = contexts ? *contexts : m_contextStack;
    if (list.isEmpty())
        return message;
    return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QStringLiteral("] ") + message;
}

void LogActor::writeNow(const LogEntry &entry)
{
    // Checked before the append, so the current file may pass the limit by the one line that is
    // then written; the next write rotates it.
    rotateIfNeededNow();
    QByteArray line = entry.toJsonLine();
    line.append('\n');
    const QByteArray path = QFile::encodeName(logFilePath());
    const auto fail = [&](int err) {
        printLine(QStringLiteral("FileLogManager: Error writing to log file - ") + systemErrorText(err));
    };

    // Opened without O_CREAT so that a missing file is told apart and takes the creation path
    // below. Opening anew for each line also means that the write follows the path after a
    // rotation or a clear.
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        const bool ok = writeAll(fd, line.constData(), line.size());
        // Saved at once, as close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (!ok)
            fail(err);
        return;
    }
    if (errno != ENOENT) {
        fail(errno);
        return;
    }
    // No current file yet: create it with the line as its whole content, atomically.
    const QByteArray tmp = path + ".tmp-" + QByteArray::number(::getpid());
    // The temporary lies in the same directory, so the rename stays within one file system.
    // O_TRUNC empties a leftover of the same name.
    fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(errno);
        return;
    }
    const bool ok = writeAll(fd, line.constData(), line.size());
    int err = errno;
    ::close(fd);
    // The rename is tried only after a complete write. If it is the rename that failed, its errno
    // replaces the one saved after writing.
    if (!ok || ::rename(tmp.constData(), path.constData()) != 0) {
        if (ok)
            err = errno;
        ::unlink(tmp.constData());
        fail(err);
    }
}

void LogActor::rotateIfNeededNow()
{
    struct stat st;
    const QByteArray path = QFile::encodeName(logFilePath());
    if (::stat(path.constData(), &st) != 0) {
        // A missing file is the normal state before the first line and after a rotation or a
        // clear, so it is not reported.
        if (errno != ENOENT)
            printLine(QStringLiteral("FileLogManager: Error checking log file size - ") + systemErrorText(errno));
        return;
    }
    // Strictly greater: a file of exactly 10,485,760 bytes still takes another line.
    if (static_cast<qint64>(st.st_size) > kMaxLogFileSize)
        rotateLogsNow();
}

// Moves every file one number up, from the oldest down: 4 to 5, 3 to 4, 2 to 3, 1 to 2, then the
// current file to 1. The old number 5 is lost. Counting upwards instead would carry file 1 all the
// way to 5 and delete the others. No current file is left afterwards; the next write creates it.
void LogActor::rotateLogsNow()
{
    // Each step ignores its own failure and the next one runs regardless.
    for (int n = kMaxLogFiles - 1; n >= 1; --n) {
        const QByteArray from = QFile::encodeName(rotatedPath(n));
        if (::access(from.constData(), F_OK) != 0)
            continue;
        const QByteArray to = QFile::encodeName(rotatedPath(n + 1));
        ::unlink(to.constData());
        ::rename(from.constData(), to.constData());
    }
    const QByteArray first = QFile::encodeName(rotatedPath(1));
    ::unlink(first.constData());
    ::rename(QFile::encodeName(logFilePath()).constData(), first.constData());
}

// --- context -------------------------------------------------------------

void LogActor::pushContext(const QString &name)
{
    m_queue->post([this, name]() { m_contextStack.append(name); });
}

void LogActor::popContext()
{
    m_queue->post([this]() {
        if (m_contextStack.isEmpty()) {
            // Already on the queue, so the entry is written directly instead of being posted.
            writeNow(
                LogEntry{referenceTimestampNow(), LogSeverity::error, QStringLiteral("no more log contexts to pop!")});
            return;
        }
        m_contextStack.removeLast();
    });
}

QCoro::Task<QString> LogActor::applyContext(QString message, std::optional<QStringList> contexts)
{
    auto work = [this, message, contexts]() { return applyContextNow(message, contexts); };
    auto future = m_queue->submit(std::move(work));
    co_return co_await future;
}

QCoro::Task<QStringList> LogActor::contextStack()
{
    auto work = [this]() { return m_contextStack; };
    auto future = m_queue->submit(std::move(work));
    co_return co_await future;
}

QCoro::Task<void> LogActor::barrier()
{
    // An empty task is enough: the queue is serial, so it finishes only after everything posted
    // before it.
    auto future = m_queue->submit([]() {});
    co_await future;
}

void LogActor::waitForIdle()
{
    m_queue->waitForIdle();
}

// --- reading -------------------------------------------------------------

bool containsAllWords(const QStringList &words, const QString &text)
{
    // No words means no filter, so every text passes.
    if (words.isEmpty())
        return true;
    // Both sides are brought to composed form, so "é" typed as one character finds "e" followed by
    // a combining accent. The match is case-sensitive and ignores word boundaries: "log" is found
    // in "catalog".
    const QString haystack = text.normalized(QString::NormalizationForm_C);
    for (const QString &word : words) {
        if (!haystack.contains(word.normalized(QString::NormalizationForm_C)))
            return false;
    }
    return true;
}

QCoro::Task<LogPage> LogActor::readLogs(QString searchText, std::optional<LogSeverity> minimumSeverity, int pageIndex,
                                        int pageSize)
{
    auto work = [this, searchText, minimumSeverity, pageIndex, pageSize]() {
        return readLogsNow(searchText, minimumSeverity, pageIndex, pageSize);
    };
    auto future = m_queue->submit(std::move(work));
    co_return co_await future;
}

LogPage LogActor::readLogsNow(const QString &searchText, std::optional<LogSeverity> minimumSeverity, int pageIndex,
                              int pageSize) const
{
    return m_index->read(logFilePaths(), searchText, minimumSeverity, pageIndex, pageSize);
}

void LogActor::clearLogs()
{
    // Lines asked for earlier are written first and then deleted with the files; the next line
    // after this starts a new file.
    m_queue->post([this]() {
        for (const QString &path : logFilePaths())
            ::unlink(QFile::encodeName(path).constData());
    });
}

// --- export --------------------------------------------------------------

namespace {

// Copies the code and the text out of `error`, so it must be called before the error or the
// archive that owns it is released.
PlatformError zipError(zip_error_t *error)
{
    return PlatformError(QStringLiteral("libzip"), zip_error_code_zip(error),
                         QString::fromUtf8(zip_error_strerror(error)));
}

// The archive is built in memory, then written through a temporary beside the
// destination that takes its name only when complete: a failure (a full disk,
// a log file that cannot be read) leaves an earlier file at the destination as
// it was.
void writeZip(const QString &destination, const QStringList &files)
{
    struct stat st;
    if (::stat(QFile::encodeName(destination).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        throw PlatformError::fromErrno(EISDIR, QStringLiteral("Cannot replace '") + destination + QLatin1Char('\''));

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        PlatformError e = zipError(&error);
        zip_error_fini(&error);
        throw e;
    }
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        PlatformError e = zipError(&error);
        zip_error_fini(&error);
        // The archive takes over the source only when opening succeeds; on failure it must be
        // freed here.
        zip_source_free(buffer);
        throw e;
    }
    zip_error_fini(&error);
    // The buffer outlives the archive: its bytes are read after closing.
    zip_source_keep(buffer);
    // Releases the extra reference on every way out, including the throws below.
    const std::unique_ptr<zip_source_t, void (*)(zip_source_t *)> bufferGuard(buffer, zip_source_free);

    for (const QString &path : files) {
        // Start 0 and length 0 mean the whole file. Its contents are read in zip_close, so a read
        // error can surface there.
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, 0);
        if (!source) {
            PlatformError e = zipError(zip_get_error(archive));
            zip_discard(archive);
            throw e;
        }
        // Only the file name is stored, which keeps the archive flat and free of local directory
        // paths.
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that was not added still belongs to the caller.
            zip_source_free(source);
            PlatformError e = zipError(zip_get_error(archive));
            zip_discard(archive);
            throw e;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) {
        PlatformError e = zipError(zip_get_error(archive));
        // A failed zip_close leaves the archive allocated, so it has to be discarded.
        zip_discard(archive);
        throw e;
    }

    QSaveFile file(destination);
    // Always throws, so nothing after a call to it runs. It prefers the system's error and falls
    // back to QSaveFile's own when errno stayed zero.
    const auto fail = [&file, &destination](int systemError) {
        file.cancelWriting();
        if (systemError != 0)
            throw PlatformError::fromErrno(systemError,
                                           QStringLiteral("Cannot write '") + destination + QLatin1Char('\''));
        throw PlatformError(QStringLiteral("QSaveFile"), int(file.error()), file.errorString());
    };
    // Cleared before each file operation, so that a nonzero value afterwards is not left over from
    // earlier work.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        fail(errno);
    if (zip_source_open(buffer) != 0)
        throw zipError(zip_source_error(buffer));
    std::vector<char> chunk(1 << 16);
    for (;;) {
        // Copies at most 64 KiB a round: 150,000 bytes go as 65,536, 65,536 and 18,928, and then a
        // read of 0 ends the loop.
        const zip_int64_t n = zip_source_read(buffer, chunk.data(), chunk.size());
        if (n < 0) {
            PlatformError e = zipError(zip_source_error(buffer));
            zip_source_close(buffer);
            file.cancelWriting();
            throw e;
        }
        if (n == 0)
            break;
        errno = 0;
        if (file.write(chunk.data(), n) != n) {
            // Kept before closing the source, which may change errno.
            const int systemError = errno;
            zip_source_close(buffer);
            fail(systemError);
        }
    }
    zip_source_close(buffer);
    errno = 0;
    if (!file.commit())
        fail(errno);
}

} // namespace

QCoro::Task<void> LogActor::createLogsZip(QString destination)
{
    // Runs on the queue, so lines asked for before the export are already in the files when they
    // are listed.
    auto findExisting = [this]() {
        QStringList present;
        for (const QString &path : logFilePaths())
            if (QFileInfo::exists(path))
                present << path;
        return present;
    };
    auto existingFuture = m_queue->submit(std::move(findExisting));
    const QStringList existing = co_await existingFuture;
    if (existing.isEmpty())
        throw PlatformError(QStringLiteral("FileLogManager"), 1, QStringLiteral("No log files found to archive"));
    auto work = [destination, existing]() { writeZip(destination, existing); };
    // Done off the queue, so that log lines do not wait while the archive is built and written.
    co_await runInBackground(std::move(work));
}
