#include "foundation/LogIndex.h"

#include "foundation/LogActor.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p < extra + 1)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

struct LogIndex::File
{
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;         // bytes read so far
    qint64 stableEnd = 0;    // just after the last line feed read
    size_t stableLines = 0;  // entries that end before stableEnd
    QByteArray lastLine;     // the last complete line with its line feed, to notice a rewritten file
    std::vector<Line> lines; // in file order
    std::unique_ptr<QFile> handle;
};

namespace {

// Words of a search: split at any white space, lower-cased.
QStringList searchWords(const QString &searchText)
{
    QStringList words;
    QString word;
    for (QChar c : searchText) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words << word.toLower();
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words << word.toLower();
    return words;
}

// A word as it stands inside a message of a log line (the writer's escapes
// applied), for finding it in the raw lines. Empty when the raw line cannot
// tell: a word that is not plain ASCII may match other spellings after case
// folding and normalisation.
QByteArray rawForm(const QString &word)
{
    const QString normalized = word.normalized(QString::NormalizationForm_C);
    for (QChar c : normalized)
        if (c.unicode() >= 0x80)
            return {};
    const QByteArray line = LogEntry{0, LogSeverity::debug, normalized}.toJsonLine();
    static const QByteArray key = QByteArrayLiteral(",\"message\":\"");
    const qsizetype start = line.indexOf(key) + key.size();
    return line.mid(start, line.size() - start - 2); // without the closing quote and brace
}

// Lower-cases ASCII letters in place, eight bytes at a time, and hands each
// position of a byte outside ASCII to `other`.
template<typename Other>
void lowerAscii(char *bytes, qsizetype size, Other &&other)
{
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        if (word & kHigh) {
            for (qsizetype k = i; k < i + 8; ++k) {
                const char c = bytes[k];
                if (c >= 'A' && c <= 'Z')
                    bytes[k] = char(c + 32);
                else if (static_cast<unsigned char>(c) >= 0x80)
                    other(k);
            }
            continue;
        }
        // Every byte below 0x80: a byte is upper case when adding (0x80 - 'A')
        // sets its top bit and adding (0x7f - 'Z') does not.
        const quint64 atLeastA = word + kOnes * (0x80 - 'A');
        const quint64 aboveZ = word + kOnes * (0x7f - 'Z');
        const quint64 upper = atLeastA & ~aboveZ & kHigh;
        word |= upper >> 2;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < size; ++i) {
        const char c = bytes[i];
        if (c >= 'A' && c <= 'Z')
            bytes[i] = char(c + 32);
        else if (static_cast<unsigned char>(c) >= 0x80)
            other(i);
    }
}

} // namespace

LogIndex::LogIndex(std::function<void(const QString &)> report) : m_report(std::move(report)) {}

LogIndex::~LogIndex() = default;

void LogIndex::indexFrom(File &file, const QByteArray &bytes, qint64 base)
{
    // Lines end at line feeds only; a trailing CR is dropped. Messages never
    // hold a raw line separator: the writer escapes them. A line that is not
    // valid UTF-8 (a torn write, a damaged block) is left out alone: the
    // lines around it still count.
    int undecodable = 0;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        const qsizetype feed = bytes.indexOf('\n', start);
        const qsizetype end = feed < 0 ? size : feed;
        qsizetype length = end - start;
        if (length > 0 && bytes.at(end - 1) == '\r')
            --length;
        if (length > 0) {
            const QByteArray line = QByteArray::fromRawData(bytes.constData() + start, length);
            ++m_linesParsed;
            if (!isValidUtf8(line)) {
                ++undecodable;
            } else if (auto entry = LogEntry::fromJsonLine(line)) {
                file.lines.push_back(Line{base + start, qint32(length), entry->severity, entry->createTimestamp});
            }
        }
        if (feed < 0)
            break;
        // A complete line: what follows is new the next time.
        file.stableEnd = base + feed + 1;
        file.stableLines = file.lines.size();
        file.lastLine = bytes.mid(start, feed + 1 - start);
        start = feed + 1;
    }
    file.size = base + size;
    if (undecodable > 0) {
        m_report(QStringLiteral("FileLogManager: Skipped ") + QString::number(undecodable)
                 + QStringLiteral(" line(s) of log file ") + file.path
                 + QStringLiteral(" that are not valid UTF-8 text."));
    }
}

bool LogIndex::refresh(const QStringList &paths)
{
    bool changed = false;
    std::vector<std::unique_ptr<File>> files;
    for (const QString &path : paths) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // The file as known before, wherever rotation has moved it.
        std::unique_ptr<File> file;
        for (auto &known : m_files) {
            if (known && known->device == st.st_dev && known->inode == st.st_ino) {
                file = std::move(known);
                break;
            }
        }
        if (file) {
            if (file->path != path) {
                file->path = path;
                changed = true;
            }
            bool rewritten = st.st_size < file->stableEnd;
            if (!rewritten && !file->lastLine.isEmpty()) {
                // The last complete line must still stand where it stood:
                // otherwise the file was written anew in place.
                const qint64 at = file->stableEnd - file->lastLine.size();
                rewritten = !file->handle->seek(at) || file->handle->read(file->lastLine.size()) != file->lastLine;
            }
            if (rewritten) {
                file.reset();
            } else if (st.st_size != file->size) {
                if (!file->handle->seek(file->stableEnd)) {
                    file.reset();
                } else {
                    const QByteArray added = file->handle->readAll();
                    file->lines.resize(file->stableLines);
                    indexFrom(*file, added, file->stableEnd);
                    changed = true;
                }
            }
        }
        if (!file) {
            file = std::make_unique<File>();
            file->path = path;
            file->device = st.st_dev;
            file->inode = st.st_ino;
            file->handle = std::make_unique<QFile>(path);
            // Unbuffered: the file changes between reads, and a read must see it as it is.
            if (!file->handle->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                m_report(QStringLiteral("FileLogManager: Error reading log file ") + path + QStringLiteral(" - ")
                         + file->handle->errorString());
                continue;
            }
            indexFrom(*file, file->handle->readAll(), 0);
            changed = true;
        }
        files.push_back(std::move(file));
    }
    // A file gone since the last read changes the order too.
    for (const auto &known : m_files)
        if (known)
            changed = true;
    m_files = std::move(files);
    return changed;
}

void LogIndex::rebuildOrder()
{
    // Newest first by position too: the files come newest first and each
    // file's last line is its newest, so entries of one clock tick keep the
    // order in which they were written.
    m_order.clear();
    size_t total = 0;
    for (const auto &file : m_files)
        total += file->lines.size();
    m_order.reserve(total);
    for (quint32 f = 0; f < m_files.size(); ++f) {
        const auto &lines = m_files[f]->lines;
        for (size_t i = lines.size(); i-- > 0;)
            m_order.push_back(Ref{f, quint32(i)});
    }
    std::stable_sort(m_order.begin(), m_order.end(), [this](const Ref &a, const Ref &b) {
        return m_files[a.file]->lines[a.line].timestamp > m_files[b.file]->lines[b.line].timestamp;
    });
    ++m_generation;
}

std::optional<LogEntry> LogIndex::entryAt(const Ref &ref)
{
    File &file = *m_files[ref.file];
    const Line &line = file.lines[ref.line];
    if (!file.handle->seek(line.offset))
        return std::nullopt;
    return LogEntry::fromJsonLine(file.handle->read(line.length));
}

std::vector<LogIndex::Ref> LogIndex::search(const QStringList &words, std::optional<LogSeverity> minimumSeverity)
{
    // Raw forms of the words; none when any word needs the parsed message.
    QList<QByteArray> needles;
    for (const QString &word : words) {
        const QByteArray raw = rawForm(word);
        if (raw.isEmpty()) {
            needles.clear();
            break;
        }
        needles << raw.toLower();
    }

    // Each file read once, as a whole, and the lines that may hold every word
    // marked: a line of plain ASCII text that lacks one of them in its raw
    // form cannot hold it. Lines with other text are always looked at.
    std::vector<std::vector<bool>> candidate(m_files.size());
    // Without raw forms every line is parsed, from the files read whole;
    // with them only the candidates, each read again from its file.
    std::vector<QByteArray> contents(m_files.size());
    for (size_t f = 0; f < m_files.size(); ++f) {
        File &file = *m_files[f];
        QByteArray bytesRead;
        if (file.handle->seek(0))
            bytesRead = file.handle->read(file.size);
        const std::vector<Line> &lines = file.lines;
        if (needles.isEmpty()) {
            contents[f] = bytesRead;
            candidate[f].assign(lines.size(), true);
            continue;
        }
        QByteArray lowered = std::move(bytesRead);
        char *bytes = lowered.data();
        const qsizetype size = lowered.size();
        std::vector<bool> other(lines.size(), false);
        auto lineAt = [&lines](qsizetype position) -> qsizetype {
            // The last line starting at or before the position.
            const auto after = std::upper_bound(lines.begin(), lines.end(), qint64(position),
                                                [](qint64 p, const Line &l) { return p < l.offset; });
            return after == lines.begin() ? -1 : qsizetype(after - lines.begin()) - 1;
        };
        lowerAscii(bytes, size, [&](qsizetype position) {
            const qsizetype l = lineAt(position);
            if (l >= 0)
                other[size_t(l)] = true;
        });
        // The first word over the whole file; the others only in the lines
        // that hold it.
        std::vector<bool> holds(lines.size(), false);
        const QByteArray &first = needles.first();
        const char *at = bytes;
        const char *end = bytes + size;
        while (at < end) {
            const void *hit = memmem(at, size_t(end - at), first.constData(), size_t(first.size()));
            if (!hit)
                break;
            const qsizetype position = static_cast<const char *>(hit) - bytes;
            const qsizetype l = lineAt(position);
            if (l >= 0 && position + first.size() <= lines[size_t(l)].offset + lines[size_t(l)].length) {
                holds[size_t(l)] = true;
                // On to the next line: this one holds the word already.
                at = bytes + lines[size_t(l)].offset + lines[size_t(l)].length;
            } else {
                at = static_cast<const char *>(hit) + 1;
            }
        }
        candidate[f].resize(lines.size());
        for (size_t l = 0; l < lines.size(); ++l) {
            bool all = holds[l];
            for (qsizetype n = 1; all && n < needles.size(); ++n)
                all = memmem(bytes + lines[l].offset, size_t(lines[l].length), needles[n].constData(),
                             size_t(needles[n].size()))
                    != nullptr;
            candidate[f][l] = other[l] || all;
        }
    }

    std::vector<Ref> matches;
    for (const Ref &ref : m_order) {
        const Line &line = m_files[ref.file]->lines[ref.line];
        if (minimumSeverity && line.severity < *minimumSeverity)
            continue;
        if (!candidate[ref.file][ref.line])
            continue;
        const QByteArray &content = contents[ref.file];
        std::optional<LogEntry> entry;
        if (content.isEmpty())
            entry = entryAt(ref);
        else if (line.offset + line.length <= content.size())
            entry = LogEntry::fromJsonLine(QByteArray::fromRawData(content.constData() + line.offset, line.length));
        if (entry && containsAllWords(words, entry->message.toLower()))
            matches.push_back(ref);
    }
    return matches;
}

LogPage LogIndex::read(const QStringList &paths, const QString &searchText, std::optional<LogSeverity> minimumSeverity,
                       int pageIndex, int pageSize)
{
    if (refresh(paths))
        rebuildOrder();

    const QStringList words = searchWords(searchText);
    const std::vector<Ref> *passed = nullptr;
    std::vector<Ref> filtered;
    if (words.isEmpty()) {
        if (minimumSeverity) {
            for (const Ref &ref : m_order)
                if (m_files[ref.file]->lines[ref.line].severity >= *minimumSeverity)
                    filtered.push_back(ref);
            passed = &filtered;
        } else {
            passed = &m_order;
        }
    } else {
        if (!m_cached || m_cached->words != words || m_cached->minimum != minimumSeverity
            || m_cached->generation != m_generation)
            m_cached = Cached{words, minimumSeverity, m_generation, search(words, minimumSeverity)};
        passed = &m_cached->matches;
    }

    LogPage page;
    page.totalCount = int(passed->size());
    const qint64 start = qint64(pageIndex) * pageSize;
    for (qint64 i = start; i >= 0 && i < qint64(passed->size()) && i < start + pageSize; ++i) {
        if (auto entry = entryAt((*passed)[size_t(i)]))
            page.entries.append(std::move(*entry));
    }
    return page;
}
