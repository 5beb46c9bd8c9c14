// The logs tab's rules over a real log actor writing into a temporary folder:
// paging, the severity floor, the delayed search, clearing and the export.

#include "QueuedPrompts.h"
#include "TestSupport.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "settingswindow/LogsPageModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <zip.h>

namespace {

// The alerts asked for, as "style|title|message".
QStringList alertsOf(const QueuedPrompts &user)
{
    QStringList out;
    for (const Alert &alert : user.askedOf<Alert>())
        out << (alert.style == PromptStyle::warning ? QStringLiteral("error|") : QStringLiteral("success|"))
                + alert.title + QLatin1Char('|') + alert.message;
    return out;
}

struct Logs
{
    QTemporaryDir dir;
    NotificationCenter center;
    LocalizationManager localization{dir.filePath(QStringLiteral("no-locales")), &center};
    LogActor log{dir.filePath(QStringLiteral("logs"))};
    QueuedPrompts prompts;
    int reads = 0;

    // `count` entries a second apart, the newest last, `severity` each.
    void write(int count, LogSeverity severity, const QString &message = QStringLiteral("line %1"), double start = 1000)
    {
        for (int i = 0; i < count; ++i)
            log.write(LogEntry{start + i, severity, message.arg(i)});
        log.waitForIdle();
    }

    std::unique_ptr<LogsPageModel> model(std::chrono::milliseconds delay = std::chrono::milliseconds(1000))
    {
        LogsPageInputs inputs{&log, &localization, &prompts, {}, delay};
        inputs.reader = [this](QString search, std::optional<LogSeverity> minimum, int page, int size) {
            ++reads;
            return log.readLogs(search, minimum, page, size);
        };
        return std::make_unique<LogsPageModel>(inputs);
    }
};

// A page read that completes when the test says so.
QCoro::Task<LogPage> heldRead(std::shared_ptr<QPromise<LogPage>> promise)
{
    QFuture<LogPage> future = promise->future();
    const LogPage page = co_await future;
    co_return page;
}

void settle(LogsPageModel &model)
{
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
}

QStringList entryNames(const QString &zipPath)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, i, 0));
    zip_close(archive);
    names.sort();
    return names;
}

} // namespace

class TestLogsPage : public QObject
{
    Q_OBJECT

private slots:
    // No entries: empty page, zero counts, page 1, no paging either way.
    void emptyLog()
    {
        Logs logs;
        auto model = logs.model();
        // The read may have ended before appear() returns: the loading state
        // is seen as it is announced.
        bool announcedLoading = false;
        QObject::connect(model.get(), &LogsPageModel::changed, model.get(),
                         [&] { announcedLoading = announcedLoading || model->isLoading(); });
        model->appear();
        QVERIFY(announcedLoading);
        settle(*model);
        QVERIFY(model->currentPageLogs().isEmpty());
        QCOMPARE(model->countsLine(), QStringLiteral("logs.showing 0 logs.of 0"));
        QCOMPARE(model->pageLine(), QStringLiteral("logs.page 1"));
        QVERIFY(!model->canGoToPreviousPage());
        QVERIFY(!model->canGoToNextPage());
        model->previousPage();
        model->nextPage();
        QCOMPARE(logs.reads, 1);
    }

    // 15 matches fit one page; 16 give a second page of one, newest first.
    void pages()
    {
        Logs logs;
        logs.write(15, LogSeverity::info);
        auto model = logs.model();
        model->appear();
        settle(*model);
        QCOMPARE(model->currentPageLogs().size(), 15);
        QVERIFY(!model->canGoToNextPage());
        QCOMPARE(model->currentPageLogs().first().message, QStringLiteral("line 14"));

        logs.write(1, LogSeverity::warn, QStringLiteral("late %1"), 5000);
        model->submitSearch();
        settle(*model);
        QVERIFY(model->canGoToNextPage());
        QCOMPARE(model->currentPageLogs().first().message, QStringLiteral("late 0"));
        model->nextPage();
        QVERIFY(!model->canGoToPreviousPage()); // not while loading
        settle(*model);
        QCOMPARE(model->currentPage(), 1);
        QCOMPARE(model->currentPageLogs().size(), 1);
        QCOMPARE(model->currentPageLogs().first().message, QStringLiteral("line 0"));
        QCOMPARE(model->countsLine(), QStringLiteral("logs.showing 1 logs.of 16"));
        QCOMPARE(model->pageLine(), QStringLiteral("logs.page 2"));
        QVERIFY(!model->canGoToNextPage());
        model->previousPage();
        settle(*model);
        QCOMPARE(model->currentPage(), 0);
    }

    // The floor starts at info; debug shows once picked; a change of filter
    // on page 3 goes back to page 1.
    void severityFloor()
    {
        Logs logs;
        logs.write(40, LogSeverity::info);
        logs.write(5, LogSeverity::debug, QStringLiteral("detail %1"), 3000);
        auto model = logs.model();
        model->appear();
        settle(*model);
        QCOMPARE(model->selectedSeverity(), std::optional<LogSeverity>(LogSeverity::info));
        QCOMPARE(model->totalLogCount(), 40);
        model->nextPage();
        settle(*model);
        model->nextPage();
        settle(*model);
        QCOMPARE(model->currentPage(), 2);
        model->setSelectedSeverity(LogSeverity::debug);
        settle(*model);
        QCOMPARE(model->currentPage(), 0);
        QCOMPARE(model->totalLogCount(), 45);
        QCOMPARE(model->currentPageLogs().first().message, QStringLiteral("detail 4"));
        model->setSelectedSeverity(LogSeverity::error);
        settle(*model);
        QCOMPARE(model->totalLogCount(), 0);
    }

    // Three keystrokes less than a second apart: one load, 1.0 s after the
    // last, on page 1. Return loads at once and the pending one never runs;
    // leaving the tab drops it too.
    void delayedSearch()
    {
        Logs logs;
        logs.write(30, LogSeverity::info);
        logs.write(1, LogSeverity::error, QStringLiteral("Error writing to DISK %1"), 2000);
        auto model = logs.model();
        model->appear();
        settle(*model);
        model->nextPage();
        settle(*model);
        const int before = logs.reads;

        // The keystrokes come 300 ms apart with the event loop held, so no
        // delay can run out between them however loaded the machine is; a
        // delay that did not start again at each keystroke would load less
        // than a second after the last one.
        QElapsedTimer clock;
        for (const char *typed : {"d", "di", "disk error"}) {
            if (clock.isValid())
                QThread::msleep(300);
            model->setSearchText(QString::fromLatin1(typed));
            clock.start();
            QVERIFY(model->isSearchPending());
        }
        QCoreApplication::processEvents();
        QCOMPARE(logs.reads, before);
        QTRY_COMPARE_WITH_TIMEOUT(logs.reads, before + 1, 30000);
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        settle(*model);
        QCOMPARE(model->currentPage(), 0);
        QCOMPARE(model->totalLogCount(), 1);
        // Nothing else is waiting to load.
        QVERIFY(!model->isSearchPending());
        QCOMPARE(logs.reads, before + 1);

        // Return.
        model->setSearchText(QStringLiteral("line 1"));
        model->submitSearch();
        QCOMPARE(logs.reads, before + 2);
        QVERIFY(!model->isSearchPending());
        settle(*model);
        QCOMPARE(model->totalLogCount(), 12); // every word: "line 1", "line 10" .. "line 19", "line 21"

        // Blanks only: every entry; then leaving the tab before the delay.
        model->setSearchText(QStringLiteral("  \t "));
        QTRY_COMPARE_WITH_TIMEOUT(logs.reads, before + 3, 30000);
        settle(*model);
        QCOMPARE(model->totalLogCount(), 31);
        model->setSearchText(QStringLiteral("line"));
        QVERIFY(model->isSearchPending());
        model->disappear();
        QVERIFY(!model->isSearchPending());
        QCoreApplication::processEvents();
        QCOMPARE(logs.reads, before + 3);
    }

    // Clearing removes the six log files only and reloads page 1 with the
    // search kept.
    void clearAll()
    {
        Logs logs;
        logs.write(20, LogSeverity::info);
        const QString folder = logs.log.directory();
        for (int n = 1; n <= 5; ++n)
            TestSupport::writeFile(folder + QStringLiteral("/Quillmoor.%1.log").arg(n),
                                   LogEntry{1, LogSeverity::info, "old"}.toJsonLine() + '\n');
        TestSupport::writeFile(folder + QStringLiteral("/Quillmoor.6.log"), "keep");
        TestSupport::writeFile(folder + QStringLiteral("/notes.txt"), "keep");
        auto model = logs.model();
        model->appear();
        settle(*model);
        model->setSearchText(QStringLiteral("line"));
        model->submitSearch();
        settle(*model);
        model->nextPage();
        settle(*model);

        model->clearAllLogs();
        settle(*model);
        QCOMPARE(model->currentPage(), 0);
        QCOMPARE(model->searchText(), QStringLiteral("line"));
        QCOMPARE(model->totalLogCount(), 0);
        QStringList left = QDir(folder).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"Quillmoor.6.log", "notes.txt"}));
    }

    // Cancelled: nothing. After clearing: the error alert ending with the
    // actor's text. Otherwise an archive of the log files by name.
    void exportLogs()
    {
        Logs logs;
        logs.write(3, LogSeverity::info);
        TestSupport::writeFile(logs.log.directory() + QStringLiteral("/Quillmoor.1.log"), "{}\n");
        auto model = logs.model();
        const QString zip = logs.dir.filePath(QStringLiteral("out/Quillmoor_Logs.zip"));
        QDir().mkpath(QFileInfo(zip).path());

        TestSupport::await(model->downloadLogs());
        QCOMPARE(logs.prompts.askedOf<SaveFileRequest>().first().proposedFileName,
                 QStringLiteral("Quillmoor_Logs.zip"));
        QCOMPARE(logs.prompts.askedOf<SaveFileRequest>().first().fileExtension, QStringLiteral("zip"));
        QVERIFY(alertsOf(logs.prompts).isEmpty());
        QVERIFY(!QFile::exists(zip));

        logs.prompts.answerSaveFile(QUrl::fromLocalFile(zip));
        TestSupport::await(model->downloadLogs());
        QCOMPARE(alertsOf(logs.prompts),
                 QStringList{"success|logs.download.success.title|logs.download.success.message"});
        QCOMPARE(entryNames(zip), (QStringList{"Quillmoor.1.log", "Quillmoor.log"}));

        model->clearAllLogs();
        settle(*model);
        logs.prompts.asked.clear();
        logs.prompts.answerSaveFile(QUrl::fromLocalFile(zip));
        TestSupport::await(model->downloadLogs());
        QCOMPARE(
            alertsOf(logs.prompts),
            QStringList{"error|logs.download.error.title|logs.download.error.message: No log files found to archive"});
    }

    // The copy texts: the time in the system's short date with seconds, the
    // severity's name, the message; one line.
    void entryTexts()
    {
        Logs logs;
        auto model = logs.model();
        const QDateTime when(QDate(2026, 3, 1), QTime(14, 5, 9));
        const LogEntry entry{when.toSecsSinceEpoch() - kUnixToReferenceOffset, LogSeverity::error, "Copy failed: x"};
        const QString time = LogsPageModel::timestampText(entry);
        QVERIFY2(time.contains(QStringLiteral("05")) && time.contains(QStringLiteral("09")), qPrintable(time));
        QVERIFY(time.contains(QLocale::system().toString(when.date(), QLocale::ShortFormat)));
        QCOMPARE(model->fullLogEntryText(entry),
                 QStringLiteral("[") + time + QStringLiteral("] [logs.severity.error] Copy failed: x"));
    }

    // A load held back keeps the loading state and the old counts; the model
    // still takes input meanwhile.
    void heldLoad()
    {
        Logs logs;
        auto promise = std::make_shared<QPromise<LogPage>>();
        promise->start();
        LogsPageInputs inputs{&logs.log, &logs.localization, &logs.prompts, {}, std::chrono::milliseconds(1000)};
        bool asked = false;
        inputs.reader = [promise, &asked](QString, std::optional<LogSeverity>, int, int) {
            asked = true;
            return heldRead(promise);
        };
        LogsPageModel model(inputs);
        model.appear();
        QTRY_VERIFY_WITH_TIMEOUT(asked, 30000);
        QCoreApplication::processEvents();
        QVERIFY(model.isLoading());
        model.setSearchText(QStringLiteral("abc"));
        model.setSelectedSeverity(LogSeverity::warn);
        QVERIFY(!model.canGoToNextPage());
        promise->addResult(LogPage{{LogEntry{5, LogSeverity::warn, "held"}}, 1});
        promise->finish();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.currentPageLogs().size(), 1);
        QCOMPARE(model.searchText(), QStringLiteral("abc"));
    }

    // A full 10 MiB log file opens and pages.
    void fullLogFile()
    {
        Logs logs;
        QByteArray bytes;
        int lines = 0;
        while (bytes.size() < LogActor::kMaxLogFileSize - 300) {
            bytes +=
                LogEntry{double(lines), lines % 7 == 0 ? LogSeverity::debug : LogSeverity::info,
                         QStringLiteral("[clip_%1.mp4, currentIndex=%2] Extracted audio: 16000 Hz mono, %3 samples")
                             .arg(lines % 400)
                             .arg(lines % 60)
                             .arg(lines * 37)}
                    .toJsonLine()
                + '\n';
            ++lines;
        }
        TestSupport::writeFile(logs.log.logFilePath(), bytes);
        auto model = logs.model();
        model->setSelectedSeverity(LogSeverity::debug);
        settle(*model);
        QCOMPARE(model->totalLogCount(), lines);
        QCOMPARE(model->currentPageLogs().size(), 15);
        QCOMPARE(model->currentPageLogs().first().createTimestamp, double(lines - 1));
    }
};

QTEST_GUILESS_MAIN(TestLogsPage)
#include "test_logspage.moc"
