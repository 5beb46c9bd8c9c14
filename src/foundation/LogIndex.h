#pragma once

// What the log reader knows of the kept log files between two reads: for each
// file, where each entry's line starts, its time and its severity. A file is
// parsed once; a file that grew is parsed from where its last complete line
// ended, and a file keeps its index when rotation renames it (files are known
// by device and inode). A page without a search reads only its own lines; a
// search reads each file once, looks for the words in the raw lines first
// and parses only the lines that may hold them, and its result is kept for
// the next pages of the same search.
//
// Not thread-safe: the log actor uses it on its own queue only.

#include "foundation/LogEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct LogPage;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray &bytes);

class LogIndex
{
public:
    // `report` receives the reader's own problems (a file that cannot be read,
    // lines that are not UTF-8), one line each.
    explicit LogIndex(std::function<void(const QString &)> report);
    ~LogIndex();

    // The page of the entries of `paths` (newest file first) that hold every
    // word of the search and are at least as severe as the minimum, newest
    // first; entries of one time keep the order they were written in.
    LogPage read(const QStringList &paths, const QString &searchText, std::optional<LogSeverity> minimumSeverity,
                 int pageIndex, int pageSize);

    // Lines parsed since the index was made (tests: a read that only pages
    // parses nothing again).
    qint64 linesParsed() const { return m_linesParsed; }

private:
    struct Line
    {
        qint64 offset;
        qint32 length;
        LogSeverity severity;
        double timestamp;
    };
    struct File;
    struct Ref
    {
        quint32 file;
        quint32 line;
    };

    // Brings the files' indexes up to date; true when anything changed.
    bool refresh(const QStringList &paths);
    void indexFrom(File &file, const QByteArray &bytes, qint64 base);
    void rebuildOrder();
    std::optional<LogEntry> entryAt(const Ref &ref);
    std::vector<Ref> search(const QStringList &words, std::optional<LogSeverity> minimumSeverity);

    std::function<void(const QString &)> m_report;
    std::vector<std::unique_ptr<File>> m_files; // in path order, newest first, only those that exist
    std::vector<Ref> m_order;                   // every entry, newest first
    quint64 m_generation = 0;
    qint64 m_linesParsed = 0;

    // The last search's matches, for its next pages.
    struct Cached
    {
        QStringList words;
        std::optional<LogSeverity> minimum;
        quint64 generation = 0;
        std::vector<Ref> matches;
    };
    std::optional<Cached> m_cached;
};
