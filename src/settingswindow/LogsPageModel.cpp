/*
 * Pages through the log entries that match a search text and a severity, and exports the logs as a
 * zip archive. Changes of filter, page or content end in startLoad, which raises the loading flag
 * and starts loadCurrentPage; that reads one page and publishes the entries, the total and the
 * lowered flag with a single changed(). A new filter returns to page zero first, since the old
 * page may lie past the end of the new result. Typed text waits for a timer, while a submitted
 * search loads at once.
 */
#include "settingswindow/LogsPageModel.h"

#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/UserPrompts.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QUrl>
#include <qcoro/qcorotask.h>

// The timer is made from m_inputs because the parameter has already been moved from, so m_inputs
// has to be declared before m_searchTimer in the class.
LogsPageModel::LogsPageModel(LogsPageInputs inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_searchTimer(timerFrom(m_inputs.makeTimer))
{
    m_searchTimer->setParent(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(m_inputs.searchDelay);
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        // The page is reset when the delay ends, not at each keystroke, so the page number keeps
        // matching the entries on show until the new load starts.
        m_currentPage = 0;
        startLoad();
    });
}

LogActor &LogsPageModel::log() const
{
    return m_inputs.log ? *m_inputs.log : globalLog();
}

QString LogsPageModel::text(const QString &key) const
{
    const LocalizationManager &lookup = m_inputs.localization ? *m_inputs.localization : LocalizationManager::shared();
    return lookup.localizedString(key);
}

QString LogsPageModel::severityName(LogSeverity severity) const
{
    // The key is built from the severity's raw value, so a new severity also needs a text under
    // "logs.severity." with that value.
    return text(QStringLiteral("logs.severity.") + rawValue(severity));
}

bool LogsPageModel::hasNextPage() const
{
    // Pages count from zero. With 100 entries a page and 200 in total, page 0 gives 100 < 200 and
    // has a next page; page 1 gives 200 < 200 and has none, so a full last page is not followed by
    // an empty one. The product is taken in 64 bits so that it can't overflow an int.
    return qint64(m_currentPage + 1) * m_logsPerPage < m_totalLogCount;
}

QString LogsPageModel::countsLine() const
{
    return text(QStringLiteral("logs.showing")) + QLatin1Char(' ') + QString::number(m_currentPageLogs.size())
        + QLatin1Char(' ') + text(QStringLiteral("logs.of")) + QLatin1Char(' ') + QString::number(m_totalLogCount);
}

QString LogsPageModel::pageLine() const
{
    return text(QStringLiteral("logs.page")) + QLatin1Char(' ') + QString::number(m_currentPage + 1);
}

void LogsPageModel::appear()
{
    m_logsPerPage = kLogsPerPage;
    startLoad();
}

void LogsPageModel::disappear()
{
    // Drops a search still waiting for its delay. The typed text stays in m_searchText, so the
    // next appear() loads with it.
    m_searchTimer->stop();
}

void LogsPageModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // Starting a running timer restarts it, so the delay counts from the last change and fast
    // typing causes one load.
    m_searchTimer->start();
    emit changed();
}

void LogsPageModel::submitSearch()
{
    // Without the stop, a pending timeout would load the same search a second time.
    m_searchTimer->stop();
    m_currentPage = 0;
    startLoad();
}

void LogsPageModel::setSelectedSeverity(std::optional<LogSeverity> severity)
{
    if (severity == m_selectedSeverity)
        return;
    m_selectedSeverity = severity;
    m_currentPage = 0;
    startLoad();
}

void LogsPageModel::clearAllLogs()
{
    // Queued on the log actor, so it runs before the read of the reload and
    // never beside a write.
    log().clearLogs();
    m_currentPage = 0;
    startLoad();
}

void LogsPageModel::previousPage()
{
    if (m_currentPage <= 0)
        return;
    --m_currentPage;
    startLoad();
}

void LogsPageModel::nextPage()
{
    // Judged by the total of the last finished load, not by a fresh count.
    if (!hasNextPage())
        return;
    ++m_currentPage;
    startLoad();
}

void LogsPageModel::startLoad()
{
    // Raised before the coroutine starts, since it runs at once up to its first real wait. If the
    // read finished without waiting, raising the flag afterwards would leave it on.
    m_isLoading = true;
    emit changed();
    fireAndForget(loadCurrentPage(), QStringLiteral("LogsPageModel.loadCurrentPage"));
}

QCoro::Task<void> LogsPageModel::loadCurrentPage()
{
    QPointer<LogsPageModel> self(this);
    // The filter and page are copied so that the read keeps one consistent set of values while the
    // members change during the wait.
    const QString search = m_searchText;
    const std::optional<LogSeverity> minimum = m_selectedSeverity;
    const int page = m_currentPage;
    const int pageSize = m_logsPerPage;
    QCoro::Task<LogPage> reading = m_inputs.reader ? m_inputs.reader(search, minimum, page, pageSize)
                                                   : log().readLogs(search, minimum, page, pageSize);
    const LogPage result = co_await std::move(reading);
    if (!self)
        co_return;
    m_currentPageLogs = result.entries;
    m_totalLogCount = result.totalCount;
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> LogsPageModel::downloadLogs()
{
    UserPrompts *prompts = m_inputs.prompts;
    if (!prompts)
        co_return;
    QPointer<LogsPageModel> self(this);
    // Fetched before the waits, like prompts, and used after them as a plain pointer, so both
    // objects must outlive the export.
    LogActor *logActor = &log();
    SaveFileRequest request;
    request.title = text(QStringLiteral("logs.download.save_dialog.title"));
    request.proposedFileName = QString::fromLatin1(kArchiveName);
    request.fileExtension = QStringLiteral("zip");
    request.fileTypeName = QStringLiteral("ZIP archive");
    request.directory = QDir::homePath();
    request.objectName = QStringLiteral("logsSavePanel");
    QCoro::Task<std::optional<QUrl>> choosing = prompts->chooseSaveFile(std::move(request));
    const std::optional<QUrl> chosen = co_await std::move(choosing);
    // A cancelled dialog and a place that is not a local file both end the export without a
    // message.
    if (!self || !chosen || !chosen->isLocalFile())
        co_return;
    const QString destination = chosen->toLocalFile();
    QString failure;
    try {
        QCoro::Task<void> writing = logActor->createLogsZip(destination);
        co_await std::move(writing);
    } catch (const std::exception &error) {
        failure = describeError(error);
        // An empty failure text means success further down, so an error without a description
        // needs words here or it would be announced as a finished export.
        if (failure.isEmpty())
            failure = QStringLiteral("Unknown error");
    }
    // The archive is complete or has failed by now; a closed page only means that no alert is
    // shown.
    if (!self)
        co_return;
    // Shown, not waited for.
    const QString alertName = QStringLiteral("logsExportAlert");
    if (failure.isEmpty())
        fireAndForget(
            prompts->alert(Alert{PromptStyle::informational, text(QStringLiteral("logs.download.success.title")),
                                 text(QStringLiteral("logs.download.success.message")),
                                 text(QStringLiteral("logs.download.success.ok")), alertName}),
            QStringLiteral("LogsPageModel.exportAlert"));
    else
        fireAndForget(
            prompts->alert(Alert{PromptStyle::warning, text(QStringLiteral("logs.download.error.title")),
                                 text(QStringLiteral("logs.download.error.message")) + QStringLiteral(": ") + failure,
                                 text(QStringLiteral("logs.download.error.ok")), alertName}),
            QStringLiteral("LogsPageModel.exportAlert"));
}

QString LogsPageModel::timestampText(const LogEntry &entry)
{
    // The offset moves the stored seconds to the Unix epoch, and the factor turns them into
    // milliseconds. The cast cuts off the rest: a sum of 1.2345 s becomes 1234 ms.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        qint64((entry.createTimestamp + kUnixToReferenceOffset) * 1000.0), Qt::LocalTime);
    const QLocale locale = QLocale::system();
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // The short time of most locales stops at the minutes: add the seconds.
    if (!time.contains(QLatin1Char('s'))) {
        // The seconds go right after the last "mm": "HH:mm" becomes "HH:mm:ss", and "h:mm AP"
        // becomes "h:mm:ss AP" with the day half still at the end. A format without "mm" stays as
        // it is.
        const qsizetype minutes = time.lastIndexOf(QStringLiteral("mm"));
        if (minutes >= 0)
            time.insert(minutes + 2, QStringLiteral(":ss"));
    }
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(when.time(), time);
}

QString LogsPageModel::fullLogEntryText(const LogEntry &entry) const
{
    // Gives "[date time] [severity] message" with the severity in the display language; line
    // breaks inside the message are kept.
    return QLatin1Char('[') + timestampText(entry) + QStringLiteral("] [") + severityName(entry.severity)
        + QStringLiteral("] ") + entry.message;
}
