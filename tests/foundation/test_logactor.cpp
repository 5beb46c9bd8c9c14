/*
 * Drives a LogActor over real files in a temporary folder and checks what reaches the disk, what
 * its reader gives back, and how files are rotated, cleared and exported. Logging calls are not
 * awaited, so cases that inspect the files after them call waitForIdle() first; reads, context
 * queries and exports are tasks run to their end with await. Many cases write the log files by
 * hand instead of logging, which fixes the timestamps and allows damaged lines. Every case gets
 * its own folder and actor, so no state passes between them.
 */
#include "SmallFileSystem.h"
#include "TestSupport.h"

#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/LogContext.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::await;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Gives one raw log line with a chosen timestamp, so expected orders do not depend on the clock.
// The severity must be a raw value that logSeverityFromRaw accepts, because its optional is
// dereferenced here.
QByteArray line(double ts, const char *severity, const QString &message)
{
    return LogEntry{ts, *logSeverityFromRaw(QString::fromLatin1(severity)), message}.toJsonLine() + '\n';
}

// Keeps the order of the entries, so comparing the result with a list also checks the sorting.
QStringList messages(const QList<LogEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.message;
    return out;
}

} // namespace

// Qt Test runs init and cleanup around each data row too, so the rows of a data-driven case also
// start from an empty folder.
class TestLogActor : public QObject
{
    Q_OBJECT

private:
    // Declared before the actor so that it is destroyed after it, the same order cleanup uses.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogActor> m_log;

    // Names are relative to the temporary folder, not to the log folder: log files need the
    // "logs/" prefix.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // No search, no minimum severity, and a first page far larger than a case here fills, so one
    // call returns everything the reader accepts.
    QList<LogEntry> all() { return await(m_log->readLogs(QString(), std::nullopt, 0, 100000)).entries; }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The "logs" subfolder is only named here, not made, so a logged line that reaches its
        // file shows that the actor created the folder.
        m_log = std::make_unique<LogActor>(m_dir->path() + QStringLiteral("/logs"));
    }
    void cleanup()
    {
        // The actor goes first, so that it is no longer working in the folder when that is
        // deleted.
        m_log.reset();
        m_dir.reset();
    }

    void createsItsFolderAndOneLinePerEntry()
    {
        // Mixes characters that would end a line or break a JSON string with Unicode separators
        // that some line splitters treat as line ends.
        const QString tricky = QStringLiteral("two\nlines\r\nand a \"quote\", a / slash, tab\t,"
                                              " U+2028 [\u2028] U+2029 [\u2029] U+0085 [\u0085] bell [\x07]");
        m_log->logMessage(tricky, LogSeverity::info);
        m_log->logMessage({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        m_log->waitForIdle();

        const QByteArray bytes = readFile(m_log->logFilePath());
        // Two entries must give exactly two newline bytes, so the line breaks inside the message
        // have to be escaped.
        QCOMPARE(bytes.count('\n'), 2);
        const QByteArray first = bytes.split('\n').first();
        // Pins the written form: slashes are escaped, which JSON allows but does not require. The
        // reader has to accept both forms.
        QVERIFY(first.contains("\\/ slash"));
        QVERIFY(first.contains("\\u2028"));
        QVERIFY(first.contains("\\u0085"));
        QVERIFY(!QString::fromUtf8(first).contains(QChar(0x2028)));

        const auto entries = all();
        QCOMPARE(entries.size(), 2);
        // The newest entry comes first, so the second call leads, its three items joined with ",
        // ". The awkward text must come back unchanged.
        QCOMPARE(messages(entries), (QStringList{QStringLiteral("a, b, c"), tricky}));
        QCOMPARE(entries[1].severity, LogSeverity::info);
        // Seconds since 2001-01-01: in 2026 about 8.5e8.
        QVERIFY(entries[0].createTimestamp > 7.0e8 && entries[0].createTimestamp < 2.0e9);
    }

    void readerAcceptsPlainSlashesAndOtherMemberOrders()
    {
        // Only the first of these five lines is an entry, despite its plain slash, member order
        // and carriage return. The others fail for one reason each: a timestamp given as text, an
        // unknown severity, no JSON at all, and a missing message.
        writeFile(m_log->logFilePath(),
                  "{\"message\":\"a/b\",\"severity\":\"warn\",\"createTimestamp\":5.5}\r\n"
                  "{\"createTimestamp\":\"6\",\"severity\":\"warn\",\"message\":\"string time\"}\n"
                  "{\"createTimestamp\":7,\"severity\":\"fatal\",\"message\":\"unknown severity\"}\n"
                  "not json\n"
                  "{\"createTimestamp\":8,\"severity\":\"error\"}\n");
        const LogPage page = await(m_log->readLogs(QString(), std::nullopt, 0, 15));
        QCOMPARE(page.totalCount, 1);
        QCOMPARE(page.entries.first().message, QStringLiteral("a/b"));
        QCOMPARE(page.entries.first().createTimestamp, 5.5);
    }

    void rotatesOnlyAboveTheLimit()
    {
        QDir().mkpath(m_log->directory());
        // A size equal to the limit does not rotate yet. The size is judged before the write, so
        // this append may carry the file past the limit.
        writeFile(m_log->logFilePath(), QByteArray(LogActor::kMaxLogFileSize, 'x'));
        m_log->logMessage(QStringLiteral("appended"));
        m_log->waitForIdle();
        QVERIFY(!QFile::exists(path(QStringLiteral("logs/Quillmoor.1.log"))));
        // Not rotated: the line went onto the full file, which now exceeds the limit.
        QVERIFY(QFileInfo(m_log->logFilePath()).size() > LogActor::kMaxLogFileSize);
        QVERIFY(readFile(m_log->logFilePath()).endsWith("\"appended\"}\n"));

        // One byte more: the next write rotates first and starts a new file.
        writeFile(m_log->logFilePath(), QByteArray(LogActor::kMaxLogFileSize + 1, 'y'));
        m_log->logMessage(QStringLiteral("fresh"));
        m_log->waitForIdle();
        // The full size shows that the old content moved whole and that the new line did not go
        // into it.
        QCOMPARE(QFileInfo(path(QStringLiteral("logs/Quillmoor.1.log"))).size(), LogActor::kMaxLogFileSize + 1);
        // The rotated file is still read, but its run of "y" is no valid line and adds no entry.
        QCOMPARE(messages(all()), QStringList{QStringLiteral("fresh")});
    }

    // clang-format off
    void rotationShiftsFiles_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<QList<int>>("expectedOriginAt"); // index n-1: which old number now sits at n (0 = current, -1 = absent)
        // Every file moves up by one and the current one becomes number 1. Old number 5 has no
        // place to go and is dropped.
        QTest::newRow("all five") << QList<int>{1, 2, 3, 4, 5} << QList<int>{0, 1, 2, 3, 4};
        // Gaps are kept, not closed: old 2 moves to 3, the current file to 1, and number 2 is left
        // absent.
        QTest::newRow("only number 2") << QList<int>{2} << QList<int>{0, -1, 2, -1, -1};
        QTest::newRow("none") << QList<int>{} << QList<int>{0, -1, -1, -1, -1};
    }
    // clang-format on
    void rotationShiftsFiles()
    {
        QFETCH(QList<int>, present);
        QFETCH(QList<int>, expectedOriginAt);
        // Each file's content names its origin, so after the rotation the content tells which file
        // landed where.
        writeFile(m_log->logFilePath(), "current");
        for (int n : present)
            writeFile(path(QStringLiteral("logs/Quillmoor.%1.log").arg(n)), "old" + QByteArray::number(n));
        m_log->rotateLogsNow();
        // Rotation leaves no current file behind; a later write starts it. There is no
        // waitForIdle() before this check, so it counts on the rotation being finished when the
        // call returns.
        QVERIFY(!QFile::exists(m_log->logFilePath()));
        for (int n = 1; n <= 5; ++n) {
            const QString p = path(QStringLiteral("logs/Quillmoor.%1.log").arg(n));
            // File numbers start at 1 and the list at 0. For "only number 2", n = 3 reads index 2
            // and finds 2, so the file must hold "old2".
            const int origin = expectedOriginAt[n - 1];
            if (origin < 0) {
                QVERIFY2(!QFile::exists(p), qPrintable(p));
            } else {
                QCOMPARE(readFile(p), origin == 0 ? QByteArray("current") : "old" + QByteArray::number(origin));
            }
        }
    }

    void readsSearchesFiltersAndPages()
    {
        QByteArray current, rotated1;
        current += line(10, "debug", QStringLiteral("[clip.mov, currentIndex=1] Extracting audio"));
        current += line(20, "info", QStringLiteral("Copying: a.mov to b.mov"));
        current += line(30, "warn", QStringLiteral("Bookmark is stale"));
        current += line(40, "error", QStringLiteral("Copy failed, File exists"));
        // A torn line amid good ones hides only itself.
        current += QByteArray("{\"createTimestamp\":45,\"severity\":\"info\",\"message\":\"torn \xc3\"}\n");
        // Shares timestamp 50 with a line in the rotated file. On such a tie the current file's
        // entry has to come first.
        current += line(50, "debug", QStringLiteral("tie in current"));
        // This file holds 50 before 5, so position in the file alone would give a wrong order; the
        // result has to be sorted by timestamp.
        rotated1 += line(50, "debug", QStringLiteral("tie in rotated"));
        rotated1 += line(5, "info", QStringLiteral("Ältere Zeile"));
        writeFile(m_log->logFilePath(), current);
        writeFile(path(QStringLiteral("logs/Quillmoor.1.log")), rotated1);
        // A line that is not UTF-8 is left out; the rest of its file still reads.
        writeFile(path(QStringLiteral("logs/Quillmoor.2.log")),
                  line(60, "error", QStringLiteral("beside a bad line")) + QByteArray("\xff\xfe\n"));

        LogPage page = await(m_log->readLogs(QString(), std::nullopt, 0, 100));
        // Timestamps run 60, 50, 50, 40, 30, 20, 10, 5. The first comes from the highest-numbered
        // file, so sorting spans all files, and the torn line at 45 is absent.
        QCOMPARE(messages(page.entries),
                 (QStringList{QStringLiteral("beside a bad line"), QStringLiteral("tie in current"),
                              QStringLiteral("tie in rotated"), QStringLiteral("Copy failed, File exists"),
                              QStringLiteral("Bookmark is stale"), QStringLiteral("Copying: a.mov to b.mov"),
                              QStringLiteral("[clip.mov, currentIndex=1] Extracting audio"),
                              QStringLiteral("Ältere Zeile")}));

        struct Case
        {
            QString search;
            std::optional<LogSeverity> min;
            QStringList expected;
        };
        // A search is split into words that must all occur, in any order, inside longer words and
        // whatever their case. "MOV copy" finds only the copying line: the failed copy has no
        // "mov" and the clip line no "copy". Blank text filters nothing. The minimum severity is
        // inclusive, so warn keeps the entries at 60, 40 and 30.
        const QList<Case> cases = {
            {QStringLiteral("   \t "), std::nullopt, messages(page.entries)},
            {QStringLiteral("MOV copy"), std::nullopt, {QStringLiteral("Copying: a.mov to b.mov")}},
            {QStringLiteral("currentindex=1 audio"),
             std::nullopt,
             {QStringLiteral("[clip.mov, currentIndex=1] Extracting audio")}},
            {QStringLiteral("ÄLTERE"), std::nullopt, {QStringLiteral("Ältere Zeile")}},
            {QStringLiteral("tie missing"), std::nullopt, {}},
            {QString(),
             LogSeverity::warn,
             {QStringLiteral("beside a bad line"), QStringLiteral("Copy failed, File exists"),
              QStringLiteral("Bookmark is stale")}},
            {QStringLiteral("copy"), LogSeverity::error, {QStringLiteral("Copy failed, File exists")}},
        };
        for (const Case &c : cases) {
            const LogPage p = await(m_log->readLogs(c.search, c.min, 0, 100));
            QCOMPARE(messages(p.entries), c.expected);
            // The total can be compared with the list only because a page of 100 holds every
            // match.
            QCOMPARE(p.totalCount, int(c.expected.size()));
        }

        // Pages count from 0: page 1 of size 3 skips three of the eight entries and gives those at
        // 40, 30 and 20.
        page = await(m_log->readLogs(QString(), std::nullopt, 1, 3));
        QCOMPARE(page.totalCount, 8);
        QCOMPARE(messages(page.entries),
                 (QStringList{QStringLiteral("Copy failed, File exists"), QStringLiteral("Bookmark is stale"),
                              QStringLiteral("Copying: a.mov to b.mov")}));
        // Page 7 would start at entry 21, past the end. That gives an empty page, still with the
        // full total.
        page = await(m_log->readLogs(QString(), std::nullopt, 7, 3));
        QVERIFY(page.entries.isEmpty());
        QCOMPARE(page.totalCount, 8);
    }

    void containsAllWordsMatchesCanonicalEquivalents()
    {
        // An empty word list matches any text, which is why a blank search returns everything.
        QVERIFY(containsAllWords({}, QStringLiteral("anything")));
        // The word has a single composed letter, the text an "e" followed by a combining accent.
        // They are canonically equivalent and must match, though their code units differ.
        QVERIFY(containsAllWords({QStringLiteral("caf\u00e9")}, QStringLiteral("the cafe\u0301 opens")));
        QVERIFY(!containsAllWords({QStringLiteral("open"), QStringLiteral("shut")}, QStringLiteral("the cafe opens")));
    }

    void contextPrefixes()
    {
        m_log->pushContext(QStringLiteral("clip.mov, currentIndex=2"));
        // Without a context argument the pushed stack supplies the prefix.
        m_log->logMessage(QStringLiteral("stacked"));
        // An explicit list replaces the stack even when it is empty, so this message gets no
        // prefix at all.
        m_log->logMessage(QStringLiteral("explicit empty"), LogSeverity::debug, QStringList{});
        m_log->logMessage(QStringLiteral("explicit"), LogSeverity::debug,
                          QStringList{QStringLiteral("a"), QStringLiteral("b")});
        // Returns the prefixed text without logging it: "m" is missing from the entries expected
        // below.
        QCOMPARE(await(m_log->applyContext(QStringLiteral("m"))), QStringLiteral("[clip.mov, currentIndex=2] m"));
        m_log->popContext();
        m_log->popContext(); // empty: one error entry, stack stays empty
        m_log->logMessage(QStringLiteral("after"));
        m_log->waitForIdle();

        const auto entries = all();
        QStringList inOrder = messages(entries);
        std::reverse(inOrder.begin(), inOrder.end());
        // Entries of one millisecond may share a timestamp; compare as a set plus the severities.
        QCOMPARE(QSet<QString>(inOrder.begin(), inOrder.end()),
                 (QSet<QString>{QStringLiteral("[clip.mov, currentIndex=2] stacked"), QStringLiteral("explicit empty"),
                                QStringLiteral("[a, b] explicit"), QStringLiteral("no more log contexts to pop!"),
                                QStringLiteral("after")}));
        // "stacked" and "after" were logged without a severity, so this also pins debug as the
        // default.
        for (const auto &e : entries)
            QCOMPARE(e.severity,
                     e.message.startsWith(QLatin1String("no more")) ? LogSeverity::error : LogSeverity::debug);
        QVERIFY(await(m_log->contextStack()).isEmpty());
    }

    void logErrorAppendsTheDescription()
    {
        const PlatformError error(QStringLiteral("d"), 2, QStringLiteral("No such file or directory"));
        // The error's description is joined on as one more item; its domain and code do not appear
        // in the message. The second call passes no error and logs just its items.
        m_log->logError({QStringLiteral("Failed to create directory")}, &error);
        m_log->waitForIdle();
        m_log->logError({QStringLiteral("plain"), QStringLiteral("items")});
        m_log->waitForIdle();
        const auto entries = all();
        const QStringList got = messages(entries);
        QCOMPARE(QSet<QString>(got.begin(), got.end()),
                 (QSet<QString>{QStringLiteral("Failed to create directory, No such file or directory"),
                                QStringLiteral("plain, items")}));
        for (const auto &e : entries)
            QCOMPARE(e.severity, LogSeverity::error);
    }

    void withLogContextPopsOnThrow()
    {
        LogActor &log = *m_log;
        bool threw = false;
        try {
            // A coroutine lambda's captures live in the lambda object, not in the coroutine frame.
            // The temporary lasts until the end of this full expression, and await finishes the
            // task within it.
            await(withLogContext(log, QStringLiteral("step()"), [&log]() -> QCoro::Task<int> {
                log.logMessage(QStringLiteral("inside"));
                throw PlatformError(QStringLiteral("x"), 7, QStringLiteral("boom"));
                // Never reached, but it makes the lambda a coroutine. Without it the lambda would
                // be a plain function that throws when called, not when its task is awaited.
                co_return 1;
            }));
        } catch (const PlatformError &e) {
            // Checking the code shows that the wrapper passes on the original exception.
            threw = e.code() == 7;
        }
        QVERIFY(threw);
        const int value =
            await(withLogContext(log, QStringLiteral("ok()"), []() -> QCoro::Task<int> { co_return 42; }));
        QCOMPARE(value, 42);
        QVERIFY(await(m_log->contextStack()).isEmpty());
        // The message carries the context, and neither the wrapper nor the throw adds an entry of
        // its own.
        QCOMPARE(messages(all()), QStringList{QStringLiteral("[step()] inside")});
    }

    void exportsExistingFilesIntoAStoredZip()
    {
        const QString zip = path(QStringLiteral("out/Quillmoor_Logs.zip"));
        QDir().mkpath(path(QStringLiteral("out")));
        bool threw = false;
        try {
            // The destination folder exists by now, so the failure can only come from having no
            // logs to archive.
            await(m_log->createLogsZip(zip));
        } catch (const PlatformError &e) {
            threw = e.domain() == QLatin1String("FileLogManager") && e.code() == 1
                && e.errorDescription() == QLatin1String("No log files found to archive");
        }
        QVERIFY(threw);
        QVERIFY(!QFile::exists(zip));

        writeFile(m_log->logFilePath(), line(1, "info", QStringLiteral("current")));
        writeFile(path(QStringLiteral("logs/Quillmoor.1.log")), line(1, "info", QStringLiteral("one")));
        writeFile(path(QStringLiteral("logs/Quillmoor.2.log")), line(1, "info", QStringLiteral("two")));
        // A file already at the destination must be replaced by a later successful export.
        writeFile(zip, "an older archive");
        await(m_log->createLogsZip(zip));

        QProcess unzip;
        // Reads the archive with the external unzip tool, independently of the code that wrote it.
        // If the tool cannot be started, the wait returns false and the case fails.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-v"), zip});
        QVERIFY(unzip.waitForFinished());
        const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
        const QStringList lines = listing.split(QLatin1Char('\n'));
        QStringList names;
        for (const QString &l : lines)
            if (l.trimmed().endsWith(QLatin1String(".log"))) {
                // The name is the last column of the listing, and taking it this way works because
                // these names hold no spaces.
                names << l.split(QLatin1Char(' '), Qt::SkipEmptyParts).last();
                QVERIFY2(l.contains(QLatin1String("Stored")), qPrintable(l));
            }
        // The current file comes first, then the rotated ones by number; numbers that do not exist
        // are left out.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Quillmoor.log"), QStringLiteral("Quillmoor.1.log"),
                              QStringLiteral("Quillmoor.2.log")}));

        // A folder at the destination is never removed.
        const QString folder = path(QStringLiteral("out/folder.zip"));
        writeFile(folder + QStringLiteral("/keep.txt"), "keep");
        threw = false;
        try {
            await(m_log->createLogsZip(folder));
        } catch (const PlatformError &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(readFile(folder + QStringLiteral("/keep.txt")), QByteArray("keep"));
    }

    // An export that cannot be completed (the disk is full, a log file cannot
    // be read) leaves the archive it would have replaced as it was, and no
    // temporary beside it.
    // clang-format off
    void failedExportKeepsTheEarlierArchive_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("disk full") << QStringLiteral("full");
        QTest::newRow("unreadable log") << QStringLiteral("unreadable");
    }
    // clang-format on
    void failedExportKeepsTheEarlierArchive()
    {
        QFETCH(QString, failure);
        SmallFileSystem fs(256 * 1024);
        QString folder = path(QStringLiteral("out"));
        if (failure == QLatin1String("full")) {
            QUILLMOOR_REQUIRE_SMALL_FS(fs);
            folder = fs.path();
            // Twice the size of the small file system, so an uncompressed copy cannot fit. The log
            // itself stays in the ordinary temporary folder.
            writeFile(m_log->logFilePath(), QByteArray(512 * 1024, 'l'));
        } else {
            QDir().mkpath(folder);
            // A readable current log makes sure the export fails on the rotated one and not for
            // lack of logs.
            writeFile(m_log->logFilePath(), line(1, "info", QStringLiteral("current")));
            // A rotated file that is a folder cannot be read into the archive.
            QVERIFY(QDir().mkpath(path(QStringLiteral("logs/Quillmoor.1.log"))));
        }
        const QString zip = folder + QStringLiteral("/Quillmoor_Logs.zip");
        // Has to be written before fill() uses up the remaining space.
        writeFile(zip, "an older archive");
        if (failure == QLatin1String("full"))
            QVERIFY(fs.fill());

        bool threw = false;
        try {
            await(m_log->createLogsZip(zip));
        } catch (const PlatformError &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(readFile(zip), QByteArray("an older archive"));
        // Hidden files are listed too, so a temporary with a leading dot would not go unnoticed.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral("filler"));
        QCOMPARE(left, QStringList{QStringLiteral("Quillmoor_Logs.zip")});
    }

    void clearRemovesWhatIsThere()
    {
        writeFile(m_log->logFilePath(), line(1, "info", QStringLiteral("c")));
        // Numbers 1 and 2 do not exist, so clearing must not stop at the first gap.
        writeFile(path(QStringLiteral("logs/Quillmoor.3.log")), line(1, "info", QStringLiteral("3")));
        m_log->clearLogs();
        m_log->waitForIdle();
        QVERIFY(!QFile::exists(m_log->logFilePath()));
        QVERIFY(!QFile::exists(path(QStringLiteral("logs/Quillmoor.3.log"))));
        QVERIFY(all().isEmpty());
    }

    void writeIntoAVanishedFolderCreatesNothing()
    {
        // The folder goes away after the actor was constructed. The later write must drop its line
        // quietly and not bring the folder back.
        QVERIFY(QDir(m_log->directory()).removeRecursively());
        m_log->logMessage(QStringLiteral("lost"));
        m_log->waitForIdle();
        QVERIFY(!QFileInfo::exists(m_log->directory()));
    }

    void severityRawValuesAndLabels()
    {
        QCOMPARE(logSeverityFromRaw(QStringLiteral("warn")), std::optional<LogSeverity>(LogSeverity::warn));
        // Raw values are case-sensitive.
        QVERIFY(!logSeverityFromRaw(QStringLiteral("Warn")));
        // The minimum severity filter depends on this order.
        QVERIFY(LogSeverity::debug < LogSeverity::error);
        QCOMPARE(displayName(LogSeverity::info), QStringLiteral("logs.severity.info"));
    }
};

// A core application without a GUI is enough here. The include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLogActor)
#include "test_logactor.moc"
