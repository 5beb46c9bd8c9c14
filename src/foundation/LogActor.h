#pragma once

#include "foundation/LogEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorofwd.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class LogIndex;
class SerialExecutor;

// A page of log entries, newest first, and the number that passed the filters.
struct LogPage
{
    QList<LogEntry> entries;
    int totalCount = 0;
};

// The only writer and reader of the log files: "Quillmoor.log" and up to five
// rotated files "Quillmoor.1.log" … "Quillmoor.5.log". Every operation runs on
// the actor's serial queue, in the order it was asked for, so lines from one
// caller reach the file in the order of its calls. The writing operations are
// fire and forget; `barrier()` lets a caller await everything asked so far.
// It reports its own failures on standard output, never in the log.
class LogActor
{
public:
    static constexpr const char *kLogFileName = "Quillmoor.log";
    static constexpr qint64 kMaxLogFileSize = 10'485'760;
    static constexpr int kMaxLogFiles = 5;

    // The process-wide actor, logging into AppInfo::stateDir().
    static LogActor &shared();

    // A fresh actor logging into `directory` (created when missing).
    explicit LogActor(const QString &directory);
    ~LogActor();
    LogActor(const LogActor &) = delete;
    LogActor &operator=(const LogActor &) = delete;

    QString directory() const { return m_directory; }
    QString logFilePath() const;
    // Current file first, then rotated files 1 to 5.
    QStringList logFilePaths() const;

    void write(const LogEntry &entry);
    // Joins the items with ", ", applies the context, stamps the time on the actor.
    void logMessage(const QStringList &items, LogSeverity severity = LogSeverity::debug,
                    const std::optional<QStringList> &contexts = std::nullopt);
    void logMessage(const QString &message, LogSeverity severity = LogSeverity::debug,
                    const std::optional<QStringList> &contexts = std::nullopt);
    // As logMessage, with the items made on the actor's queue: for a line
    // whose text is costly to build (thousands of paths), so that the caller
    // only hands it over. `compose` must be safe to run on another thread.
    void logComposed(std::function<QStringList()> compose, LogSeverity severity = LogSeverity::debug,
                     const std::optional<QStringList> &contexts = std::nullopt);
    // Error severity; the error's description, when given, is the last item.
    void logError(const QStringList &items, const std::exception *error = nullptr,
                  const std::optional<QStringList> &contexts = std::nullopt);
    void logError(const QStringList &items, std::exception_ptr error,
                  const std::optional<QStringList> &contexts = std::nullopt);

    void pushContext(const QString &name);
    // Removes the newest name; on an empty stack logs an error instead.
    void popContext();

    QCoro::Task<QString> applyContext(QString message, std::optional<QStringList> contexts = std::nullopt);
    QCoro::Task<QStringList> contextStack();

    // Reads, filters and pages all log files (newest first). The files are
    // indexed once and again only where they grew, so a page reads only its
    // own lines and a search reads each file once.
    QCoro::Task<LogPage> readLogs(QString searchText, std::optional<LogSeverity> minimumSeverity, int pageIndex,
                                  int pageSize);
    // Removes every log file; failures are ignored.
    void clearLogs();
    // Writes every existing log file, stored uncompressed, into a zip at `destination`.
    // Throws PlatformError("FileLogManager", 1, "No log files found to archive")
    // when there is none.
    QCoro::Task<void> createLogsZip(QString destination);

    // Completes once every operation asked before it has run.
    QCoro::Task<void> barrier();
    // Blocks until the queue is empty (tests, shutdown).
    void waitForIdle();

    // Exposed for tests; these run on the caller's thread against the files.
    void rotateIfNeededNow();
    void rotateLogsNow();

private:
    QString rotatedPath(int n) const;
    QString applyContextNow(const QString &message, const std::optional<QStringList> &contexts) const;
    void writeNow(const LogEntry &entry);
    void logNow(const QStringList &items, LogSeverity severity, const std::optional<QStringList> &contexts);
    LogPage readLogsNow(const QString &searchText, std::optional<LogSeverity> minimumSeverity, int pageIndex,
                        int pageSize) const;
    void ensureLogDirectory();

    QString m_directory;
    QStringList m_contextStack; // touched on the queue only
    // What the reader knows of the files between reads; touched on the queue only.
    std::unique_ptr<LogIndex> m_index;
    std::unique_ptr<SerialExecutor> m_queue;
};

// True when every word occurs in `text` (canonically equivalent sequences match).
bool containsAllWords(const QStringList &words, const QString &text);

// The process-wide log (the shared LogActor).
LogActor &globalLog();
