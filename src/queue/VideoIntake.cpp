#include "queue/VideoIntake.h"

#include "foundation/Async.h"
#include "foundation/FileIOActor.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/URLUtil.h"
#include "queue/IntakeNotice.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace VideoFiles {

const QStringList &videoExtensions()
{
    static const QStringList extensions{
        QStringLiteral("mp4"), QStringLiteral("mpeg4"), QStringLiteral("avi"), QStringLiteral("mov"),
        QStringLiteral("mkv"), QStringLiteral("mpeg"),  QStringLiteral("mpg"), QStringLiteral("webm"),
        QStringLiteral("flv"), QStringLiteral("m4v"),
    };
    return extensions;
}

QString fileExtension(const QUrl &url)
{
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool hasVideoExtension(const QUrl &url)
{
    return videoExtensions().contains(fileExtension(url).toLower());
}

std::optional<QList<QUrl>> urlList(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.metaType() == QMetaType::fromType<QList<QUrl>>())
        return value.value<QList<QUrl>>();
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QList<QUrl> urls;
        for (const QVariant &item : value.toList()) {
            if (item.metaType() != QMetaType::fromType<QUrl>())
                return std::nullopt;
            urls.append(item.toUrl());
        }
        return urls;
    }
    return std::nullopt;
}

QString printed(const QList<QUrl> &urls)
{
    QStringList parts;
    for (const QUrl &url : urls)
        parts.append(url.toString());
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace VideoFiles

namespace {

// Diagnostic lines on standard output, beside the log.
void consoleLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString readError(const QFileInfo &info)
{
    return info.exists() ? QStringLiteral("The file could not be examined.")
                         : QString::fromLocal8Bit(std::strerror(ENOENT));
}

// A clip given through a symbolic link is taken as the file the link names,
// resolved here once, so that the queue (and every later step, the copy
// included) holds the real path. The URL itself when it is no link; none
// (after an error line) when the link leads nowhere or to no regular file.
std::optional<QUrl> resolvedClipURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return url;
    // Said loudly only for what looks like a clip.
    const LogSeverity severity = VideoFiles::hasVideoExtension(url) ? LogSeverity::error : LogSeverity::debug;
    char *real = ::realpath(path.constData(), nullptr);
    if (!real) {
        const int err = errno;
        globalLog().logMessage(QStringLiteral("Skipping '") + url.toLocalFile()
                                   + QStringLiteral("': the symbolic link leads nowhere (")
                                   + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')'),
                               severity);
        return std::nullopt;
    }
    const QByteArray target(real);
    std::free(real);
    if (::lstat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        globalLog().logMessage(QStringLiteral("Skipping '") + url.toLocalFile()
                                   + QStringLiteral("': the symbolic link does not lead to a regular file"),
                               severity);
        return std::nullopt;
    }
    const QUrl resolved = QUrl::fromLocalFile(QFile::decodeName(target));
    globalLog().logMessage(QStringLiteral("Taking '") + url.toLocalFile()
                               + QStringLiteral("' as the file it links to: ") + resolved.toLocalFile(),
                           LogSeverity::info);
    return resolved;
}

// The regular-file and extension test of one entry, with its log lines; the
// URL to queue (a link resolved) when it is a video file, none otherwise
// (after an error line when its properties cannot be read). Blocking, and
// safe on any thread.
// Names that are not valid UTF-8 have no path the application could hold:
// counted per folder, to be said (IntakeNotice) rather than dropped.
using UndecodableCounts = QMap<QString, qsizetype>;

void reportUndecodable(const UndecodableCounts &counts)
{
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        IntakeNotice::shared().refuseUndecodable(it.key(), it.value());
}

// A path handed over with a name that was not valid UTF-8 arrives with
// replacement characters in its place, naming nothing: counted for its folder.
bool isUndecodablePath(const QUrl &url, UndecodableCounts &undecodable)
{
    if (!url.isLocalFile() || !url.toLocalFile().contains(QChar::ReplacementCharacter))
        return false;
    struct stat st;
    if (::lstat(QFile::encodeName(url.toLocalFile()).constData(), &st) == 0 || errno != ENOENT)
        return false;
    ++undecodable[QFileInfo(url.toLocalFile()).path()];
    return true;
}

std::optional<QUrl> videoFileAt(const QUrl &given, UndecodableCounts *undecodable = nullptr)
{
    if (undecodable && isUndecodablePath(given, *undecodable))
        return std::nullopt;
    const std::optional<QUrl> resolved = resolvedClipURL(given);
    if (!resolved)
        return std::nullopt;
    const QUrl url = *resolved;
    const QFileInfo info(url.toLocalFile());
    if (!url.isLocalFile() || !info.exists()) {
        globalLog().logMessage(QStringLiteral("Error reading file properties: ") + readError(info), LogSeverity::error);
        return std::nullopt;
    }
    const bool regular = info.isFile();
    globalLog().logMessage(QStringList{QStringLiteral("scanFilesForVideoFiles()"),
                                       QStringLiteral("resourceValues.isRegularFile=")
                                           + (regular ? QStringLiteral("true") : QStringLiteral("false"))},
                           LogSeverity::debug);
    if (!regular)
        return std::nullopt;
    const QString ext = VideoFiles::fileExtension(url).toLower();
    globalLog().logMessage(QStringList{QStringLiteral("scanFilesForVideoFiles()"),
                                       QStringLiteral("fileExtension='") + ext + QLatin1Char('\'')},
                           LogSeverity::debug);
    if (!VideoFiles::videoExtensions().contains(ext))
        return std::nullopt;
    return url;
}

bool decodesCleanly(const QByteArray &name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

// Past its limit a hand-over examines nothing more (no line per file, no
// date read): it only counts, for the notice, the entries that would have
// been clips. `type` is the entry's type from its folder listing, DT_UNKNOWN
// when none is known. Blocking.
bool wouldBeClip(const QByteArray &path, unsigned char type)
{
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    if (dot <= slash || !VideoFiles::videoExtensions().contains(QString::fromLatin1(path.mid(dot + 1)).toLower()))
        return false;
    if (type == DT_REG)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    // A link counts when it leads to a regular file.
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The clips one examination found and what it left out past the room it had.
struct Examined
{
    QList<ExaminedVideo> videos;
    qsizetype leftOut = 0;
};

constexpr int kScanDepthBound = 256;

// Depth first, in enumeration order; hidden entries are neither listed nor
// entered, and links to folders are not followed. Once `room` clips are
// found, the rest are only counted.
void collectVideoFiles(const QString &folder, int depth, qsizetype room, Examined &result,
                       UndecodableCounts &undecodable)
{
    QList<QPair<QByteArray, unsigned char>> entries;
    if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const struct dirent *entry = ::readdir(dir))
            entries.append({QByteArray(entry->d_name), entry->d_type});
        ::closedir(dir);
    }
    const QByteArray encodedFolder = QFile::encodeName(folder);
    for (const auto &[name, type] : std::as_const(entries)) {
        if (name.startsWith('.'))
            continue;
        bool isFolder = type == DT_DIR;
        if (type == DT_UNKNOWN) {
            struct stat st;
            const QByteArray path = encodedFolder + '/' + name;
            isFolder = ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!decodesCleanly(name)) {
            // A clip, or a folder that may hold clips, that cannot be taken.
            const qsizetype dot = name.lastIndexOf('.');
            const QString ext = dot < 0 ? QString() : QString::fromLatin1(name.mid(dot + 1)).toLower();
            if (isFolder || VideoFiles::videoExtensions().contains(ext))
                ++undecodable[folder];
            continue;
        }
        const QString path =
            (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + QFile::decodeName(name);
        if (result.videos.size() < room) {
            // Every entry is examined (a folder is no regular file), then a folder entered.
            // Its creation date is read here too, so the hand-over reads nothing.
            if (const std::optional<QUrl> video = videoFileAt(QUrl::fromLocalFile(path)))
                result.videos.append({*video, FileOps::creationDateOrNow(video->toLocalFile())});
        } else if (!isFolder && wouldBeClip(QFile::encodeName(path), type)) {
            ++result.leftOut;
        }
        if (isFolder && depth < kScanDepthBound)
            collectVideoFiles(path, depth + 1, room, result, undecodable);
    }
}

// The video files below a folder, in enumeration order, at most `room` of
// them. Blocking.
Examined videoFilesBelow(const QUrl &folderURL, qsizetype room)
{
    Examined result;
    if (folderURL.isLocalFile() && QFileInfo(folderURL.toLocalFile()).isDir()) {
        UndecodableCounts undecodable;
        collectVideoFiles(QDir::cleanPath(folderURL.toLocalFile()), 0, room, result, undecodable);
        reportUndecodable(undecodable);
    }
    return result;
}

// The regular files with a video extension among `fileURLs`, in order, at
// most `room` of them, each with its creation date. With `scoped`, each file
// is examined under scoped access (refused: an error line, the file
// skipped). Blocking.
Examined videoFilesAmong(const QList<QUrl> &fileURLs, qsizetype room, bool scoped)
{
    Examined result;
    UndecodableCounts undecodable;
    for (const QUrl &url : fileURLs) {
        if (result.videos.size() >= room) {
            if (url.isLocalFile() && wouldBeClip(QFile::encodeName(url.toLocalFile()), DT_UNKNOWN))
                ++result.leftOut;
            continue;
        }
        if (scoped && !URLUtil::startSecurityScope(url)) {
            globalLog().logMessage(QStringList{QStringLiteral("startAccessingSecurityScopedResource() returned false"),
                                               QStringLiteral("fileURL=") + url.toString()},
                                   LogSeverity::error);
            continue;
        }
        if (const std::optional<QUrl> video = videoFileAt(url, &undecodable))
            result.videos.append({*video, FileOps::creationDateOrNow(video->toLocalFile())});
        if (scoped)
            URLUtil::stopSecurityScope(url);
    }
    reportUndecodable(undecodable);
    return result;
}

QList<QUrl> urlsOf(const QList<ExaminedVideo> &videos)
{
    QList<QUrl> urls;
    urls.reserve(videos.size());
    for (const ExaminedVideo &video : videos)
        urls.append(video.url);
    return urls;
}

// What one dropped item turned out to be: a folder to scan, a video file
// (a link resolved, its creation date read) to hand over alone, or nothing.
struct DroppedItem
{
    bool isFolder = false;
    std::optional<ExaminedVideo> video;
};

// Blocking, and safe on any thread.
DroppedItem examinedDrop(const QUrl &url)
{
    // A dropped item whose name is not valid UTF-8 arrives naming nothing.
    if (UndecodableCounts undecodable; isUndecodablePath(url, undecodable)) {
        reportUndecodable(undecodable);
        return {};
    }
    // Qt's folder URLs carry no trailing slash: ask the file system.
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
        return {true, std::nullopt};
    if (!VideoFiles::hasVideoExtension(url))
        return {};
    // The same regular-file and extension test as a scanned clip; a link is
    // queued as the file it names.
    const std::optional<QUrl> video = videoFileAt(url);
    if (!video)
        return {};
    return {false, ExaminedVideo{*video, FileOps::creationDateOrNow(video->toLocalFile())}};
}

QCoro::Task<void> withoutResult(QCoro::Task<QList<QUrl>> task)
{
    co_await task;
}

} // namespace

// How far one hand-over has come: how many more clips it may take, and how
// many it has left out past its limit. A hand-over's folders and files draw
// on the one budget.
struct HandOverBudget
{
    qsizetype room = IntakeNotice::kHandOverLimit;
    qsizetype leftOut = 0;

    // Says what was left out: one log line and the alert's message.
    void report() const
    {
        if (leftOut > 0)
            IntakeNotice::shared().refuseOverLimit(leftOut, IntakeNotice::kHandOverLimit);
    }
};

VideoIntake::VideoIntake(VideoQueueManager *queue, NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_center(center ? center : &NotificationCenter::defaultCenter())
{
    m_center->addObserver(QString::fromLatin1(NotificationName::organizeFolder), this, [this](const Notification &) {
        m_folderRequestClaimed = false;
        emit organizeFolderRequested();
    });
    m_center->addObserver(QString::fromLatin1(NotificationName::organizeFolders), this,
                          [this](const Notification &n) { onOrganizeFolders(n); });
    m_center->addObserver(QString::fromLatin1(NotificationName::organizeFilesAndFolders), this,
                          [this](const Notification &n) { onOrganizeFilesAndFolders(n); });
    m_center->addObserver(QString::fromLatin1(NotificationName::organizeFile), this,
                          [this](const Notification &n) { onOrganizeFile(n); });
    m_center->addObserver(QString::fromLatin1(NotificationName::organizeFiles), this,
                          [this](const Notification &n) { onOrganizeFiles(n); });
}

void VideoIntake::handleDroppedURL(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid())
        return;
    // Examined on the background pool, one after another, so that single
    // files are handed over in the order they were dropped.
    m_drops.append(*url);
    if (m_examiningDrops)
        return;
    m_examiningDrops = true;
    fireAndForget(examineDrops(), QStringLiteral("examine dropped items"));
}

QCoro::Task<void> VideoIntake::examineDrops()
{
    QPointer<VideoIntake> self(this);
    while (!m_drops.isEmpty()) {
        const QUrl url = m_drops.takeFirst();
        auto examine = [url]() { return examinedDrop(url); };
        const DroppedItem item = co_await runInBackground(std::move(examine));
        if (!self)
            co_return;
        if (item.isFolder) {
            startFolderScan(url);
        } else if (item.video) {
            QList<ExaminedVideo> examined{*item.video};
            co_await handOverExamined(std::move(examined));
            if (!self)
                co_return;
        }
    }
    m_examiningDrops = false;
}

QCoro::Task<QList<QUrl>> VideoIntake::scanFolderForVideoFiles(QUrl folderURL)
{
    auto budget = std::make_shared<HandOverBudget>();
    auto scanning = scanFolder(std::move(folderURL), budget);
    const QList<QUrl> result = co_await std::move(scanning);
    budget->report();
    co_return result;
}

QCoro::Task<QList<QUrl>> VideoIntake::scanFolder(QUrl folderURL, std::shared_ptr<HandOverBudget> budget)
{
    globalLog().logMessage(
        QStringList{QStringLiteral("scanFolderForVideoFiles()"), QStringLiteral("folderURL=") + folderURL.toString()},
        LogSeverity::debug);
    QPointer<VideoIntake> self(this);
    auto scan = [folderURL, room = budget->room]() { return videoFilesBelow(folderURL, room); };
    Examined found = co_await runInBackground(std::move(scan));
    budget->room -= found.videos.size();
    budget->leftOut += found.leftOut;
    if (!self)
        co_return QList<QUrl>();
    const QList<QUrl> result = urlsOf(found.videos);
    co_await handOverExamined(std::move(found.videos));
    co_return result;
}

void VideoIntake::startFolderScan(const QUrl &folderURL)
{
    fireAndForget(withoutResult(scanFolderForVideoFiles(folderURL)), QStringLiteral("scan folder for video files"));
}

QCoro::Task<QList<QUrl>> VideoIntake::scanFilesForVideoFiles(QList<QUrl> fileURLs)
{
    globalLog().logMessage(QStringList{QStringLiteral("scanFilesForVideoFiles()"),
                                       QStringLiteral("fileURLs=") + VideoFiles::printed(fileURLs)},
                           LogSeverity::debug);
    QPointer<VideoIntake> self(this);
    HandOverBudget budget;
    auto examine = [fileURLs, room = budget.room]() { return videoFilesAmong(fileURLs, room, true); };
    Examined found = co_await runInBackground(std::move(examine));
    budget.leftOut = found.leftOut;
    budget.report();
    if (!self)
        co_return QList<QUrl>();
    const QList<QUrl> result = urlsOf(found.videos);
    co_await handOverExamined(std::move(found.videos));
    co_return result;
}

bool VideoIntake::claimFolderRequest()
{
    if (m_folderRequestClaimed)
        return false;
    m_folderRequestClaimed = true;
    return true;
}

void VideoIntake::addVideoFilesToQueue(const QList<QUrl> &given)
{
    QList<QUrl> fileURLs = given;
    // One hand-over takes at most so many clips; the rest are said, not dropped.
    if (fileURLs.size() > IntakeNotice::kHandOverLimit) {
        IntakeNotice::shared().refuseOverLimit(fileURLs.size() - IntakeNotice::kHandOverLimit,
                                               IntakeNotice::kHandOverLimit);
        fileURLs.resize(IntakeNotice::kHandOverLimit);
    }
    if (!announceHandOver(fileURLs))
        return;
    VideoQueueManager &queue = m_queue ? *m_queue : VideoQueueManager::shared();
    fireAndForget(queue.addVideos(fileURLs), QStringLiteral("add video files to queue"));
    emit handedOver(fileURLs);
}

QCoro::Task<void> VideoIntake::handOverExamined(QList<ExaminedVideo> examined)
{
    // Within the limit already: the examination stopped there.
    const QList<QUrl> fileURLs = urlsOf(examined);
    if (!announceHandOver(fileURLs))
        co_return;
    QPointer<VideoIntake> self(this);
    VideoQueueManager &queue = m_queue ? *m_queue : VideoQueueManager::shared();
    co_await queue.addExaminedVideosInBackground(std::move(examined));
    if (self)
        emit handedOver(fileURLs);
}

bool VideoIntake::announceHandOver(const QList<QUrl> &fileURLs)
{
    if (fileURLs.isEmpty()) {
        globalLog().logMessage(QStringLiteral("Files list empty"), LogSeverity::debug);
        return false;
    }
    // The printed list of thousands of URLs is made on the log's own thread.
    auto line = [fileURLs]() {
        return QStringList{QStringLiteral("Adding ") + QString::number(fileURLs.size())
                               + QStringLiteral(" video file(s) to queue: "),
                           QStringLiteral("files=") + VideoFiles::printed(fileURLs)};
    };
    globalLog().logComposed(std::move(line), LogSeverity::info);
    return true;
}

void VideoIntake::onOrganizeFolders(const Notification &notification)
{
    consoleLine(QStringLiteral("LOG: NotificationCenter.default.publisher"));
    const auto folders = VideoFiles::urlList(notification.userInfo.value(QStringLiteral("folders")));
    if (!folders)
        return;
    for (const QUrl &folder : *folders)
        consoleLine(QStringLiteral("LOG: NotificationCenter.default.publisher folder=") + folder.toString());
    fireAndForget(organizeFilesAndFolders(*folders, std::nullopt), QStringLiteral("organize folders"));
}

void VideoIntake::onOrganizeFilesAndFolders(const Notification &notification)
{
    consoleLine(QStringLiteral("LOG: NotificationCenter organizeFilesAndFolders"));
    const auto folders = VideoFiles::urlList(notification.userInfo.value(QStringLiteral("folders")));
    if (folders) {
        for (const QUrl &folder : *folders)
            consoleLine(QStringLiteral("LOG: NotificationCenter organizeFilesAndFolders folder=") + folder.toString());
    }
    const auto files = VideoFiles::urlList(notification.userInfo.value(QStringLiteral("files")));
    fireAndForget(organizeFilesAndFolders(folders.value_or(QList<QUrl>()), files),
                  QStringLiteral("organize files and folders"));
}

QCoro::Task<void> VideoIntake::organizeFilesAndFolders(QList<QUrl> folders, std::optional<QList<QUrl>> files)
{
    QPointer<VideoIntake> self(this);
    // One hand-over: its folders and files share the limit, and what is left
    // out past it is said once, at the end.
    auto budget = std::make_shared<HandOverBudget>();
    // The folders first, one hand-over to the queue each, in order; then the files.
    for (const QUrl &folder : folders) {
        auto scanning = scanFolder(folder, budget);
        co_await std::move(scanning);
        if (!self) {
            budget->report();
            co_return;
        }
    }
    if (files) {
        // These files come from outside the application: they pass the same
        // regular-file and extension test as dropped and scanned files.
        auto examine = [urls = *files, room = budget->room]() { return videoFilesAmong(urls, room, false); };
        Examined found = co_await runInBackground(std::move(examine));
        budget->leftOut += found.leftOut;
        if (self)
            co_await handOverExamined(std::move(found.videos));
    }
    budget->report();
}

void VideoIntake::onOrganizeFiles(const Notification &notification)
{
    consoleLine(QStringLiteral("LOG: .organizeFiles"));
    if (const auto files = VideoFiles::urlList(notification.userInfo.value(QStringLiteral("files"))))
        fireAndForget(withoutResult(scanFilesForVideoFiles(*files)), QStringLiteral("organize files"));
}

void VideoIntake::onOrganizeFile(const Notification &)
{
    consoleLine(QStringLiteral("LOG: .organizeFile"));
}
