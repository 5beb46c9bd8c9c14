#include "queue/VideoIntake.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/URLUtil.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstring>

namespace VideoFiles {

const QStringList &videoExtensions()
{
    static const QStringList extensions{
        QStringLiteral("mp4"), QStringLiteral("mpeg4"), QStringLiteral("avi"),  QStringLiteral("mov"),
        QStringLiteral("mkv"), QStringLiteral("mpeg"),  QStringLiteral("mpg"),  QStringLiteral("webm"),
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

// The regular-file and extension test of one entry, with its log lines;
// false (after an error line) when its properties cannot be read. Blocking,
// and safe on any thread.
bool isVideoFile(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    if (!url.isLocalFile() || !info.exists()) {
        globalLog().logMessage(QStringLiteral("Error reading file properties: ") + readError(info), LogSeverity::error);
        return false;
    }
    const bool regular = info.isFile();
    globalLog().logMessage(QStringList{QStringLiteral("scanFilesForVideoFiles()"),
                                       QStringLiteral("resourceValues.isRegularFile=") +
                                           (regular ? QStringLiteral("true") : QStringLiteral("false"))},
                           LogSeverity::debug);
    if (!regular)
        return false;
    const QString ext = VideoFiles::fileExtension(url).toLower();
    globalLog().logMessage(
        QStringList{QStringLiteral("scanFilesForVideoFiles()"), QStringLiteral("fileExtension='") + ext + QLatin1Char('\'')},
        LogSeverity::debug);
    return VideoFiles::videoExtensions().contains(ext);
}

// The video files below a folder, in enumeration order. Blocking.
QList<QUrl> videoFilesBelow(const QUrl &folderURL)
{
    QList<QUrl> result;
    if (folderURL.isLocalFile() && QFileInfo(folderURL.toLocalFile()).isDir()) {
        // Without QDir::Hidden, hidden entries are neither listed nor descended into;
        // symbolic links to folders are not followed.
        QDirIterator it(folderURL.toLocalFile(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QUrl entry = QUrl::fromLocalFile(it.next());
            if (isVideoFile(entry))
                result.append(entry);
        }
    }
    return result;
}

QCoro::Task<void> withoutResult(QCoro::Task<QList<QUrl>> task)
{
    co_await task;
}

} // namespace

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
    // Qt's folder URLs carry no trailing slash: ask the file system.
    if (url->isLocalFile() && QFileInfo(url->toLocalFile()).isDir()) {
        startFolderScan(*url);
        return;
    }
    if (VideoFiles::hasVideoExtension(*url))
        addVideoFilesToQueue({*url});
}

QCoro::Task<QList<QUrl>> VideoIntake::scanFolderForVideoFiles(QUrl folderURL)
{
    globalLog().logMessage(
        QStringList{QStringLiteral("scanFolderForVideoFiles()"), QStringLiteral("folderURL=") + folderURL.toString()},
        LogSeverity::debug);
    QPointer<VideoIntake> self(this);
    auto scan = [folderURL]() { return videoFilesBelow(folderURL); };
    const QList<QUrl> result = co_await runInBackground(std::move(scan));
    if (!self)
        co_return QList<QUrl>();
    addVideoFilesToQueue(result);
    co_return result;
}

void VideoIntake::startFolderScan(const QUrl &folderURL)
{
    fireAndForget(withoutResult(scanFolderForVideoFiles(folderURL)), QStringLiteral("scan folder for video files"));
}

QList<QUrl> VideoIntake::scanFilesForVideoFiles(const QList<QUrl> &fileURLs)
{
    globalLog().logMessage(
        QStringList{QStringLiteral("scanFilesForVideoFiles()"), QStringLiteral("fileURLs=") + VideoFiles::printed(fileURLs)},
        LogSeverity::debug);
    QList<QUrl> result;
    for (const QUrl &url : fileURLs) {
        if (!URLUtil::startSecurityScope(url)) {
            globalLog().logMessage(QStringList{QStringLiteral("startAccessingSecurityScopedResource() returned false"),
                                               QStringLiteral("fileURL=") + url.toString()},
                                   LogSeverity::error);
            continue;
        }
        if (isVideoFile(url))
            result.append(url);
        URLUtil::stopSecurityScope(url);
    }
    addVideoFilesToQueue(result);
    return result;
}

QList<QUrl> VideoIntake::videoFilesAmong(const QList<QUrl> &fileURLs)
{
    QList<QUrl> result;
    for (const QUrl &url : fileURLs) {
        if (isVideoFile(url))
            result.append(url);
    }
    return result;
}

bool VideoIntake::claimFolderRequest()
{
    if (m_folderRequestClaimed)
        return false;
    m_folderRequestClaimed = true;
    return true;
}

void VideoIntake::addVideoFilesToQueue(const QList<QUrl> &fileURLs)
{
    if (fileURLs.isEmpty()) {
        globalLog().logMessage(QStringLiteral("Files list empty"), LogSeverity::debug);
        return;
    }
    globalLog().logMessage(QStringList{QStringLiteral("Adding ") + QString::number(fileURLs.size()) +
                                           QStringLiteral(" video file(s) to queue: "),
                                       QStringLiteral("files=") + VideoFiles::printed(fileURLs)},
                           LogSeverity::info);
    (m_queue ? *m_queue : VideoQueueManager::shared()).addVideos(fileURLs);
    emit handedOver(fileURLs);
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
    // The folders first, one hand-over each, in order; then the files.
    for (const QUrl &folder : folders) {
        co_await scanFolderForVideoFiles(folder);
        if (!self)
            co_return;
    }
    if (!files)
        co_return;
    // These files come from outside the application: they pass the same
    // regular-file and extension test as dropped and scanned files.
    auto examine = [urls = *files]() { return videoFilesAmong(urls); };
    const QList<QUrl> videos = co_await runInBackground(std::move(examine));
    if (self)
        addVideoFilesToQueue(videos);
}

void VideoIntake::onOrganizeFiles(const Notification &notification)
{
    consoleLine(QStringLiteral("LOG: .organizeFiles"));
    if (const auto files = VideoFiles::urlList(notification.userInfo.value(QStringLiteral("files"))))
        scanFilesForVideoFiles(*files);
}

void VideoIntake::onOrganizeFile(const Notification &)
{
    consoleLine(QStringLiteral("LOG: .organizeFile"));
}
