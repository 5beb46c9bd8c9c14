// The log reader's index over real files in a temp folder: pages read only
// their lines, a grown file is parsed only where it grew, rotation keeps what
// was parsed, a file written anew is parsed anew, and searches give what a
// plain parse-and-filter of every line gives, escapes and non-ASCII text
// included.

#include "TestSupport.h"

#include "foundation/LogActor.h"
#include "foundation/LogIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

QByteArray line(double time, LogSeverity severity, const QString &message)
{
    return LogEntry{time, severity, message}.toJsonLine() + '\n';
}

void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList messages(const QList<LogEntry> &entries)
{
    QStringList out;
    for (const LogEntry &e : entries)
        out << e.message;
    return out;
}

// What a reader without an index finds: every line of every file parsed,
// newest first, filtered.
QStringList plainRead(const QStringList &paths, const QString &search, std::optional<LogSeverity> minimum)
{
    QList<LogEntry> all;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QList<LogEntry> entries;
        for (const QByteArray &raw : file.readAll().split('\n'))
            if (auto e = LogEntry::fromJsonLine(raw))
                entries.append(*e);
        std::reverse(entries.begin(), entries.end());
        all += entries;
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const LogEntry &a, const LogEntry &b) { return a.createTimestamp > b.createTimestamp; });
    const QStringList words = search.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList out;
    for (const LogEntry &e : all)
        if ((!minimum || e.severity >= *minimum) && containsAllWords(words, e.message.toLower()))
            out << e.message;
    return out;
}

} // namespace

class TestLogIndex : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_reports;

    QStringList paths() const
    {
        QStringList p{m_dir.filePath(QStringLiteral("Quillmoor.log"))};
        for (int n = 1; n <= 3; ++n)
            p << m_dir.filePath(QStringLiteral("Quillmoor.%1.log").arg(n));
        return p;
    }

private slots:
    void init()
    {
        for (const QString &p : paths())
            QFile::remove(p);
        m_reports.clear();
    }

    void parsesEachLineOnce()
    {
        LogIndex index([this](const QString &r) { m_reports << r; });
        QByteArray bytes;
        for (int i = 0; i < 50; ++i)
            bytes += line(i, LogSeverity::info, QStringLiteral("line %1").arg(i));
        append(paths()[0], bytes);

        LogPage page = index.read(paths(), QString(), std::nullopt, 0, 10);
        QCOMPARE(page.totalCount, 50);
        QCOMPARE(page.entries.first().message, QStringLiteral("line 49"));
        QCOMPARE(index.linesParsed(), 50);

        // Other pages and searches parse no line again into the index.
        page = index.read(paths(), QString(), std::nullopt, 4, 10);
        QCOMPARE(page.entries.last().message, QStringLiteral("line 0"));
        index.read(paths(), QStringLiteral("line 3"), std::nullopt, 0, 10);
        QCOMPARE(index.linesParsed(), 50);

        // A grown file: only the new lines, including one whose end came later.
        append(paths()[0], line(50, LogSeverity::warn, QStringLiteral("line 50")) + QByteArray("{\"createTimes"));
        page = index.read(paths(), QString(), std::nullopt, 0, 10);
        QCOMPARE(page.totalCount, 51); // the torn line is no entry yet
        QCOMPARE(index.linesParsed(), 52);
        const QByteArray completed = line(51, LogSeverity::error, QStringLiteral("line 51"));
        append(paths()[0], completed.mid(QByteArray("{\"createTimes").size()));
        page = index.read(paths(), QString(), LogSeverity::warn, 0, 10);
        QCOMPARE(messages(page.entries), (QStringList{QStringLiteral("line 51"), QStringLiteral("line 50")}));
        QCOMPARE(index.linesParsed(), 53);
        QVERIFY(m_reports.isEmpty());
    }

    void rotationKeepsWhatWasParsed()
    {
        LogIndex index([](const QString &) {});
        append(paths()[0],
               line(1, LogSeverity::info, QStringLiteral("first"))
                   + line(2, LogSeverity::info, QStringLiteral("second")));
        QCOMPARE(index.read(paths(), QString(), std::nullopt, 0, 10).totalCount, 2);
        QCOMPARE(index.linesParsed(), 2);

        // Rotated: the current file becomes the first old one, a new one starts.
        QVERIFY(QFile::rename(paths()[0], paths()[1]));
        append(paths()[0], line(3, LogSeverity::info, QStringLiteral("third")));
        const LogPage page = index.read(paths(), QString(), std::nullopt, 0, 10);
        QCOMPARE(messages(page.entries),
                 (QStringList{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")}));
        QCOMPARE(index.linesParsed(), 3);

        // Removed files are gone from the next page.
        QVERIFY(QFile::remove(paths()[1]));
        QCOMPARE(messages(index.read(paths(), QString(), std::nullopt, 0, 10).entries),
                 QStringList{QStringLiteral("third")});
    }

    void fileWrittenAnewIsParsedAnew()
    {
        LogIndex index([](const QString &) {});
        append(paths()[0],
               line(1, LogSeverity::info, QStringLiteral("old one"))
                   + line(2, LogSeverity::info, QStringLiteral("old two")));
        QCOMPARE(index.read(paths(), QString(), std::nullopt, 0, 10).totalCount, 2);
        // The same file truncated and written again, longer than before.
        QFile file(paths()[0]);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line(5, LogSeverity::info, QStringLiteral("new one with a longer text"))
                   + line(6, LogSeverity::info, QStringLiteral("new two with a longer text")));
        file.close();
        QCOMPARE(
            messages(index.read(paths(), QString(), std::nullopt, 0, 10).entries),
            (QStringList{QStringLiteral("new two with a longer text"), QStringLiteral("new one with a longer text")}));
    }

    // Searches agree with a plain parse of every line, whatever the raw line
    // looks like: escaped slashes and quotes, control characters, letters whose
    // case or normal form differs between the search and the message, a
    // severity word that is not in the message, ties across files.
    void searchesAgreeWithAPlainRead()
    {
        const QStringList texts{
            QStringLiteral("Copied to Trips/2024/beach as walk.mp4"),
            QStringLiteral("He said \"hello\" and left"),
            QStringLiteral("tab\there and back\\slash"),
            QStringLiteral("Ältere Zeile am Strand"),
            QStringLiteral("the cafe\u0301 opens"),
            QStringLiteral("The KELVIN \u212A sign"),
            QStringLiteral("İstanbul trip"),
            QStringLiteral("severity is not a word here"),
            QStringLiteral("Beach audio extracted"),
            QStringLiteral("warn"),
        };
        const LogSeverity severities[] = {LogSeverity::debug, LogSeverity::info, LogSeverity::warn, LogSeverity::error};
        for (int f = 0; f < 3; ++f) {
            QByteArray bytes;
            for (int i = 0; i < texts.size(); ++i)
                bytes += line(100 - f * 10 + (i % 3), severities[(i + f) % 4], texts[i]);
            append(paths()[f], bytes);
        }
        const QStringList searches{
            QString(),
            QStringLiteral("trips/2024/beach"),
            QStringLiteral("\"hello\""),
            QStringLiteral("BACK\\SLASH"),
            QStringLiteral("ältere"),
            QStringLiteral("café"),
            QStringLiteral("k sign"),
            QStringLiteral("i̇stanbul"),
            QStringLiteral("severity"),
            QStringLiteral("warn"),
            QStringLiteral("beach AUDIO"),
            QStringLiteral("missing"),
            QStringLiteral("createtimestamp"),
            QStringLiteral("u0301"),
        };
        LogIndex index([](const QString &) {});
        for (const QString &search : searches) {
            for (const std::optional<LogSeverity> minimum :
                 {std::optional<LogSeverity>(), std::optional(LogSeverity::warn)}) {
                const QStringList expected = plainRead(paths(), search, minimum);
                const LogPage page = index.read(paths(), search, minimum, 0, 1000);
                QVERIFY2(messages(page.entries) == expected, qPrintable(search));
                QCOMPARE(page.totalCount, int(expected.size()));
                // The second page of a kept search.
                const LogPage second = index.read(paths(), search, minimum, 1, 2);
                QCOMPARE(messages(second.entries), expected.mid(2, 2));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLogIndex)
#include "test_logindex.moc"
