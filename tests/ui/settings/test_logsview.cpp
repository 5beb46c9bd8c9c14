// The logs tab as a user meets it, over a real log actor in a temporary
// folder: the list with every severity, highlighting, the copy menu, the
// search keys, a held page load, and the export's dialogs answered by script.

#include "GuiThreadFileCheck.h"
#include "QueuedPrompts.h"
#include "ScreenshotSupport.h"
#include "SettingsFixture.h"

#include "ui/settings/LogsView.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <optional>

using TestSupport::SettingsFixture;

namespace {

// The alerts asked for: the title, and after an error its message.
QStringList alertsOf(const QueuedPrompts &user)
{
    QStringList out;
    for (const Alert &alert : user.askedOf<Alert>())
        out << (alert.style == PromptStyle::warning ? alert.title + QLatin1Char('|') + alert.message : alert.title);
    return out;
}

QCoro::Task<LogPage> heldRead(std::shared_ptr<QPromise<LogPage>> promise)
{
    QFuture<LogPage> future = promise->future();
    const LogPage page = co_await future;
    co_return page;
}

// A log of a short session, all four severities, newest last.
void writeSession(LogActor &log)
{
    const QList<QPair<LogSeverity, QString>> lines{
        {LogSeverity::info, "Quillmoor started"},
        {LogSeverity::debug, "Settings: Saving settings to database"},
        {LogSeverity::info, "[beach.mp4, currentIndex=1] Transcription finished: 2 voice notes"},
        {LogSeverity::debug, "[beach.mp4, currentIndex=1] Extracted audio: 16000 Hz mono, 482112 samples"},
        {LogSeverity::warn, "Categorization request took 14 attempts"},
        {LogSeverity::error, "Error writing to DISK: No space left on device (/media/clips/Trips/2024/beach.mp4)"},
        {LogSeverity::info, "Applied 12 of 13 operations"},
    };
    double when = referenceTimestampNow() - 600;
    for (const auto &[severity, message] : lines)
        log.write(LogEntry{when += 17, severity, message});
    log.waitForIdle();
}

struct Tab
{
    SettingsFixture f{SettingsFixture::applicationTexts()};
    QTemporaryDir logDir;
    // The test's own log, made in its folder while the tab is set up.
    std::optional<GuiThreadFileCheck::Allowed> makingTheLog{std::in_place};
    LogActor log{logDir.path()};
    QueuedPrompts prompts;
    int reads = 0;
    std::unique_ptr<LogsView> view;

    // While set, every page read waits for this promise.
    std::shared_ptr<QPromise<LogPage>> held;
    // The search wait's timer, fired by the test.
    QPointer<QTimer> searchTimer;

    Tab()
    {
        makingTheLog.reset();
        writeSession(log);
        LogsViewInputs inputs;
        inputs.log = &log;
        inputs.prompts = &prompts;
        inputs.makeTimer = [this] {
            searchTimer = new QTimer;
            return searchTimer.data();
        };
        inputs.reader = [this](QString search, std::optional<LogSeverity> minimum, int page, int size) {
            ++reads;
            return held ? heldRead(held) : log.readLogs(search, minimum, page, size);
        };
        view = std::make_unique<LogsView>(
            SettingsWindowContext{f.settings(), f.manager.get(), f.localization.get(), &f.center, {}}, inputs);
        view->resize(780, 560);
        view->show();
    }

    bool loaded()
    {
        return QTest::qWaitFor([this] { return !view->model()->isLoading(); }, 10000);
    }
};

} // namespace

class TestLogsView : public QObject
{
    Q_OBJECT

private slots:
    // Every severity listed once debug is picked; a click highlights a row,
    // a second click clears it, and several rows can be highlighted.
    void listAndHighlight()
    {
        Tab tab;
        QVERIFY(QTest::qWaitForWindowExposed(tab.view.get()));
        QVERIFY(tab.loaded());
        QCOMPARE(tab.view->rows().size(), 5); // info and above
        QCOMPARE(tab.view->severityPicker()->currentText(), QStringLiteral("Info"));
        tab.view->severityPicker()->setCurrentIndex(0);
        QVERIFY(tab.loaded());
        QCOMPARE(tab.view->rows().size(), 7);
        QCOMPARE(tab.view->countsLabel()->text(), QStringLiteral("Showing 7 of 7"));
        QCOMPARE(tab.view->pageLabel()->text(), QStringLiteral("Page 1"));
        QVERIFY(!tab.view->previousButton()->isEnabled());
        QVERIFY(!tab.view->nextButton()->isEnabled());

        LogRowView *newest = tab.view->rows().first();
        QCOMPARE(newest->entry().message, QStringLiteral("Applied 12 of 13 operations"));
        QTest::mouseClick(newest, Qt::LeftButton, {}, QPoint(newest->width() - 4, newest->height() / 2));
        QVERIFY(newest->isSelected());
        LogRowView *error = tab.view->rows().at(1);
        QTest::mouseClick(error->messageLabel(), Qt::LeftButton);
        QVERIFY(error->isSelected());
        QVERIFY(newest->isSelected());
        QCOMPARE(error->badge()->text(), QStringLiteral("Error"));
        QTest::qWait(50); // new rows show on the next turn of the event loop
        TestSupport::saveScreenshot(tab.view.get(), QStringLiteral("settings-logs"));
        QTest::mouseClick(newest, Qt::LeftButton, {}, QPoint(newest->width() - 4, newest->height() / 2));
        QVERIFY(!newest->isSelected());
    }

    // The row's menu copies the message, or the entry as one line.
    void copyTexts()
    {
        Tab tab;
        QVERIFY(tab.loaded());
        LogRowView *error = tab.view->rows().at(1);
        std::unique_ptr<QMenu> menu(error->makeContextMenu());
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Copy Message"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Copy Full Log Entry"));
        actions.at(0)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), error->entry().message);
        actions.at(1)->trigger();
        const QString full = QGuiApplication::clipboard()->text();
        QCOMPARE(full,
                 QStringLiteral("[") + error->timestampLabel()->text() + QStringLiteral("] [Error] ")
                     + error->entry().message);
        QVERIFY(!full.contains(QLatin1Char('\n')));
    }

    // Typing waits for a second of quiet; Return in the field loads at once;
    // "disk error" finds the disk line.
    void searchKeys()
    {
        Tab tab;
        QVERIFY(QTest::qWaitForWindowExposed(tab.view.get()));
        QVERIFY(tab.loaded());
        const int before = tab.reads;
        QTest::keyClicks(tab.view->searchField(), QStringLiteral("dis"));
        QVERIFY(tab.view->model()->isSearchPending());
        QCOMPARE(tab.searchTimer->intervalAsDuration(), std::chrono::milliseconds(1000));
        QCOMPARE(tab.reads, before);
        tab.searchTimer->start(0); // a second of quiet has passed
        QTRY_COMPARE(tab.reads, before + 1);
        QTest::keyClicks(tab.view->searchField(), QStringLiteral("k error"));
        QTest::keyClick(tab.view->searchField(), Qt::Key_Return);
        QCOMPARE(tab.reads, before + 2);
        QVERIFY(tab.loaded());
        QCOMPARE(tab.view->rows().size(), 1);
        QVERIFY(tab.view->rows().first()->entry().message.startsWith(QStringLiteral("Error writing to DISK")));
        QVERIFY(!tab.view->model()->isSearchPending()); // Return ended the wait: no further read follows
    }

    // A page held back: "Loading logs..." shows, the counts keep their last
    // values, and the tab still takes typing and a new filter.
    void heldLoad()
    {
        auto promise = std::make_shared<QPromise<LogPage>>();
        promise->start();
        Tab tab;
        QVERIFY(tab.loaded());
        const QString counts = tab.view->countsLabel()->text();
        tab.held = promise;
        tab.view->clearAllButton()->click();
        QVERIFY(tab.view->isShowingLoading());
        QTest::keyClicks(tab.view->searchField(), QStringLiteral("abc"));
        QCOMPARE(tab.view->searchField()->text(), QStringLiteral("abc"));
        tab.view->severityPicker()->setCurrentIndex(3);
        QVERIFY(tab.view->isShowingLoading());
        QCOMPARE(tab.view->countsLabel()->text(), counts);
        QVERIFY(!tab.view->nextButton()->isEnabled());
        TestSupport::saveScreenshot(tab.view.get(), QStringLiteral("settings-logs-loading"));
        promise->addResult(LogPage{});
        promise->finish();
        QVERIFY(tab.loaded());
        QVERIFY(!tab.view->isShowingLoading());
        QCOMPARE(tab.view->countsLabel()->text(), QStringLiteral("Showing 0 of 0"));
    }

    // Clear all empties the list; the export then reports there is nothing.
    void clearAndExport()
    {
        Tab tab;
        QVERIFY(tab.loaded());
        const QUrl saved = QUrl::fromLocalFile(tab.logDir.filePath(QStringLiteral("saved.zip")));
        tab.prompts.answerSaveFile(saved);
        tab.view->downloadButton()->click();
        QTRY_COMPARE(alertsOf(tab.prompts), QStringList{"Logs Saved"});
        QVERIFY(QFile::exists(tab.logDir.filePath(QStringLiteral("saved.zip"))));
        tab.view->clearAllButton()->click();
        QVERIFY(tab.loaded());
        QVERIFY(tab.view->rows().isEmpty());
        tab.prompts.answerSaveFile(saved);
        tab.view->downloadButton()->click();
        QTRY_COMPARE(alertsOf(tab.prompts).size(), 2);
        QCOMPARE(alertsOf(tab.prompts).last(),
                 QStringLiteral("Logs Not Saved|The log files could not be saved: No log files found to archive"));
    }
};

QTEST_MAIN(TestLogsView)
#include "test_logsview.moc"
