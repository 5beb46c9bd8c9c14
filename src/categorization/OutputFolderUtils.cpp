/*
 * Walks a folder tree on disk and pairs the visible folders with the text of their description
 * files. collect makes one recursive pass and only notes paths and description file names; scanNow
 * then makes the paths relative to the root and reads the noted files through descriptionFrom. The
 * two coroutines move this blocking work to the background with runInBackground, while
 * collectFolderURLs and listSubfolders work on the calling thread.
 */
#include "categorization/OutputFolderUtils.h"

#include "categorization/DirectoryListing.h"
#include "categorization/TextUnits.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DirectoryListing::EntryType;

struct FolderEntry
{
    QString path;
    QString descriptionFile; // name of the description file, or empty
};

bool isDescriptionFileName(const QString &name)
{
    static const QString wanted = QString::fromLatin1(OutputFolderUtils::kDescriptionFileName);
    // Lower-casing never shortens a name, so longer names cannot match.
    return name.size() <= wanted.size() && name.toLower() == wanted;
}

void logSkipped(const QString &file)
{
    globalLog().logMessage(QStringLiteral("Skipping the folder description \"") + file
                               + QStringLiteral("\": it is not a regular file"),
                           LogSeverity::warn);
}

// Only a regular file is a description: a link could lead to any file the
// user can read (and its text would go to the backend), a pipe or a device
// could keep the scan waiting for ever.
bool takeDescriptionFile(const QString &folder, const QString &name, EntryType type, QString &chosen)
{
    // The first match wins: once chosen is set, later names are passed over. A folder of this name
    // is an ordinary subfolder and gets no log line.
    if (!chosen.isEmpty() || DirectoryListing::isHiddenName(name) || !isDescriptionFileName(name)
        || type == EntryType::directory)
        return false;
    // chosen stays empty here, so another spelling listed later, such as "QUILLMOOR.txt", can
    // still be taken.
    if (type != EntryType::regularFile) {
        logSkipped(DirectoryListing::childPath(folder, name));
        return false;
    }
    chosen = name;
    return true;
}

// One listing per folder gives both its subfolders and its description file.
void collect(const QString &path, QList<FolderEntry> &out)
{
    // The folder goes in before its subfolders, which puts the starting folder at index 0;
    // collectFolderURLs counts on that.
    out.append(FolderEntry{path, QString()});
    const qsizetype self = out.size() - 1;
    QStringList subfolders;
    QString description;
    DirectoryListing::forEachEntry(path, [&](const QString &name, EntryType type) {
        if (DirectoryListing::isHiddenName(name))
            return;
        if (type == EntryType::directory)
            subfolders.append(name);
        takeDescriptionFile(path, name, type, description);
    });
    out[self].descriptionFile = description;
    for (const QString &name : subfolders)
        collect(DirectoryListing::childPath(path, name), out);
}

// The first bytes of the file: a description is short, a huge file would
// only cost time and memory.
std::optional<QByteArray> readHead(const QString &file, bool *cut)
{
    // The type from the listing may be out of date by now, so the open guards itself: O_NOFOLLOW
    // refuses a link as the last path component with ELOOP, and O_NONBLOCK does not wait for a
    // pipe's writer. The fstat below then judges the very file that was opened.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            logSkipped(file);
        return std::nullopt;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        logSkipped(file);
        return std::nullopt;
    }
    // One byte more than the limit tells a file of exactly 65536 bytes (not cut) from a longer one
    // (65537 read, cut).
    QByteArray bytes(OutputFolderUtils::kMaxDescriptionBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    // read may deliver less than asked for, so the loop runs until the buffer is full or the file
    // ends.
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += n;
    }
    *cut = filled > OutputFolderUtils::kMaxDescriptionBytes;
    bytes.truncate(std::min<qsizetype>(filled, OutputFolderUtils::kMaxDescriptionBytes));
    return bytes;
}

QString descriptionFrom(const QString &file)
{
    bool cut = false;
    std::optional<QByteArray> bytes = readHead(file, &cut);
    if (!bytes)
        return QString();
    if (cut) {
        // The cut may split the last character's bytes: leave that one out.
        qsizetype start = bytes->size();
        // Steps back over continuation bytes (10xxxxxx) to the byte that leads them. If E2 82 AC
        // is cut after 82, the lead E2 announces 3 bytes but only 2 are there, so both are
        // dropped; a complete character stays.
        while (start > 0 && start > bytes->size() - 4 && (uchar(bytes->at(start - 1)) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const uchar lead = uchar(bytes->at(start - 1));
            const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (lead >= 0xC0 && bytes->size() - (start - 1) < length)
                bytes->truncate(start - 1);
        }
    }
    // One invalid sequence discards the whole text, which is why a character split by the cut has
    // to be removed first.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*bytes);
    if (decoder.hasError())
        return QString();
    if (TextUnits::graphemeCount(text) > OutputFolderUtils::kMaxDescriptionLength) {
        globalLog().logMessage(
            QStringLiteral("The folder description \"") + file + QStringLiteral("\" is too long, truncating to ")
                + QString::number(OutputFolderUtils::kMaxDescriptionLength) + QStringLiteral(" characters."),
            LogSeverity::warn);
        return TextUnits::leftGraphemes(text, OutputFolderUtils::kMaxDescriptionLength);
    }
    return text;
}

QString descriptionOf(const QString &folder)
{
    QString file;
    DirectoryListing::forEachEntry(
        folder, [&](const QString &name, EntryType type) { takeDescriptionFile(folder, name, type, file); });
    return file.isEmpty() ? QString() : descriptionFrom(DirectoryListing::childPath(folder, file));
}

// cleanPath drops a trailing slash, so that scanNow can compare the result with the paths collect
// builds from it. A URL that is not a local file gives an empty path.
QString normalizedRoot(const QUrl &root)
{
    const QString path = root.toLocalFile();
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QList<FolderInfo> scanNow(const QUrl &root)
{
    const QString rootPath = normalizedRoot(root);
    QList<FolderInfo> infos;
    if (rootPath.isEmpty())
        return infos;
    QList<FolderEntry> entries;
    collect(rootPath, entries);
    const QString prefix = DirectoryListing::childPath(rootPath, QString());
    for (const FolderEntry &entry : entries) {
        // Leaves out the root itself. For the root /data/Sorted, the folder
        // /data/Sorted/Work/Clients is reported as Work/Clients.
        if (entry.path == rootPath || !entry.path.startsWith(prefix))
            continue;
        const QString description = entry.descriptionFile.isEmpty()
            ? QString()
            : descriptionFrom(DirectoryListing::childPath(entry.path, entry.descriptionFile));
        infos.append(FolderInfo{entry.path.mid(prefix.size()), description});
    }
    return infos;
}

} // namespace

// An exception ends in an empty list, which a caller cannot tell from a folder without subfolders.
QCoro::Task<QList<FolderInfo>> OutputFolderUtils::scanFolderInfos(QUrl root) const
{
    auto work = [root]() {
        try {
            return scanNow(root);
        } catch (...) {
            return QList<FolderInfo>();
        }
    };
    co_return co_await runInBackground(std::move(work));
}

// The first URL is folder exactly as given, not rebuilt from its path, hence the loop starts at 1.
QList<QUrl> OutputFolderUtils::collectFolderURLs(const QUrl &folder, const QUrl &root)
{
    Q_UNUSED(root);
    QList<FolderEntry> entries;
    collect(folder.toLocalFile(), entries);
    QList<QUrl> urls;
    urls.reserve(entries.size());
    urls.append(folder);
    for (qsizetype i = 1; i < entries.size(); ++i)
        urls.append(QUrl::fromLocalFile(entries[i].path));
    return urls;
}

QCoro::Task<QString> OutputFolderUtils::readFolderDescription(QUrl folder)
{
    auto work = [path = folder.toLocalFile()]() { return descriptionOf(path); };
    co_return co_await runInBackground(std::move(work));
}

QList<QUrl> listSubfolders(const QUrl &folder)
{
    const QString path = folder.toLocalFile();
    QList<QUrl> urls;
    DirectoryListing::forEachEntry(path, [&](const QString &name, EntryType type) {
        if (type == EntryType::directory && !DirectoryListing::isHiddenName(name))
            urls.append(QUrl::fromLocalFile(DirectoryListing::childPath(path, name)));
    });
    return urls;
}
