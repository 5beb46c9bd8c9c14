#pragma once

// The state and rules of the logs tab: one page of 15 entries, newest first,
// narrowed by words and a minimum severity, read afresh from the log actor on
// every change; a search that waits 1.0 s after the last keystroke (Return
// runs it at once); clearing every log file; the zip export through prompts
// the view supplies. Nothing is kept between two showings of the tab.

#include "foundation/LogActor.h"
#include "foundation/LogEntry.h"
#include "foundation/TimerFactory.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <optional>

class LocalizationManager;
class UserPrompts;

struct LogsPageInputs
{
    LogActor *log = nullptr;                     // globalLog() when null
    LocalizationManager *localization = nullptr; // the shared manager when null
    UserPrompts *prompts = nullptr;              // the save panel and alerts; not owned; no export without
    // Reads one page; log->readLogs when empty. Tests hold a load with it.
    std::function<QCoro::Task<LogPage>(QString search, std::optional<LogSeverity> minimum, int page, int pageSize)>
        reader;
    std::chrono::milliseconds searchDelay{1000};
    // Makes the timer of the search wait, set up and started by the model (a
    // plain QTimer when null); tests hand out a timer they fire themselves.
    TimerFactory makeTimer = {};
};

class LogsPageModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLogsPerPage = 15;
    static constexpr const char *kArchiveName = "Quillmoor_Logs.zip";

    explicit LogsPageModel(LogsPageInputs inputs, QObject *parent = nullptr);

    QString searchText() const { return m_searchText; }
    std::optional<LogSeverity> selectedSeverity() const { return m_selectedSeverity; }
    int currentPage() const { return m_currentPage; }
    int logsPerPage() const { return m_logsPerPage; }
    const QList<LogEntry> &currentPageLogs() const { return m_currentPageLogs; }
    int totalLogCount() const { return m_totalLogCount; }
    bool isLoading() const { return m_isLoading; }
    bool isSearchPending() const { return m_searchTimer->isActive(); }

    // (page + 1) x page size < total.
    bool hasNextPage() const;
    bool canGoToPreviousPage() const { return m_currentPage > 0 && !m_isLoading; }
    bool canGoToNextPage() const { return hasNextPage() && !m_isLoading; }
    // "<logs.showing> 15 <logs.of> 16" and "<logs.page> 2".
    QString countsLine() const;
    QString pageLine() const;

    // The tab came into view: page size 15, then a load of the current page.
    void appear();
    // The tab went: a pending search never runs.
    void disappear();
    // Each change restarts the delay; when it runs out, page 1 is loaded.
    void setSearchText(const QString &text);
    // Return in the search field: the pending search is dropped, page 1 loads now.
    void submitSearch();
    void setSelectedSeverity(std::optional<LogSeverity> severity);
    // Removes every log file on the log's own queue, then page 1 loads; the
    // search and the filter stay.
    void clearAllLogs();
    void previousPage();
    void nextPage();
    // The save panel, then the archive, then the success or error alert.
    QCoro::Task<void> downloadLogs();

    // Short date and time with seconds in the system's locale.
    static QString timestampText(const LogEntry &entry);
    // "[" timestamp "] [" severity name "] " message, on one line.
    QString fullLogEntryText(const LogEntry &entry) const;
    QString severityName(LogSeverity severity) const;

signals:
    // Anything above changed.
    void changed();

private:
    QString text(const QString &key) const;
    void startLoad();
    QCoro::Task<void> loadCurrentPage();
    LogActor &log() const;

    LogsPageInputs m_inputs;
    QString m_searchText;
    std::optional<LogSeverity> m_selectedSeverity = LogSeverity::info;
    int m_currentPage = 0;
    int m_logsPerPage = kLogsPerPage;
    QList<LogEntry> m_currentPageLogs;
    int m_totalLogCount = 0;
    bool m_isLoading = false;
    QTimer *m_searchTimer;
};
