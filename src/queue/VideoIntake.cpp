#include "queue/VideoIntake.h"

#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/URLUtil.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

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

} // namespace

VideoIntake::VideoIntake(VideoQueueManager *queue, NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_center(center ? center : &NotificationCenter::defaultCenter())
{
    m_center->addObserver(QString::fromLatin1(NotificationName::organizeFolder), this,
                          [this](const Notification &) { emit organizeFolderRequested(); });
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
        scanFolderForVideoFiles(*url);
        return;
    }
    if (VideoFiles::hasVideoExtension(*url))
        addVideoFilesToQueue({*url});
}

bool VideoIntake::isVideoFile(const QUrl &url, bool *readable)
{
    const QFileInfo info(url.toLocalFile());
    if (!url.isLocalFile() || !info.exists()) {
        *readable = false;
        globalLog().logMessage(QStringLiteral("Error reading file properties: ") + readError(info), LogSeverity::error);
        return false;
    }
    *readable = true;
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

QList<QUrl> VideoIntake::scanFolderForVideoFiles(const QUrl &folderURL)
{
    globalLog().logMessage(
        QStringList{QStringLiteral("scanFolderForVideoFiles()"), QStringLiteral("folderURL=") + folderURL.toString()},
        LogSeverity::debug);
    QList<QUrl> result;
    if (folderURL.isLocalFile() && QFileInfo(folderURL.toLocalFile()).isDir()) {
        // Without QDir::Hidden, hidden entries are neither listed nor descended into;
        // symbolic links to folders are not followed.
        QDirIterator it(folderURL.toLocalFile(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QUrl entry = QUrl::fromLocalFile(it.next());
            bool readable = false;
            if (isVideoFile(entry, &readable))
                result.append(entry);
        }
    }
    addVideoFilesToQueue(result);
    return result;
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
        bool readable = false;
        if (isVideoFile(url, &readable))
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
        bool readable = false;
        if (isVideoFile(url, &readable))
            result.append(url);
    }
    return result;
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
    for (const QUrl &folder : *folders) {
        consoleLine(QStringLiteral("LOG: NotificationCenter.default.publisher folder=") + folder.toString());
        scanFolderForVideoFiles(folder);
    }
}

void VideoIntake::onOrganizeFilesAndFolders(const Notification &notification)
{
    consoleLine(QStringLiteral("LOG: NotificationCenter organizeFilesAndFolders"));
    if (const auto folders = VideoFiles::urlList(notification.userInfo.value(QStringLiteral("folders")))) {
        for (const QUrl &folder : *folders) {
            consoleLine(QStringLiteral("LOG: NotificationCenter organizeFilesAndFolders folder=") + folder.toString());
            scanFolderForVideoFiles(folder);
        }
    }
    // These files come from outside the application: they pass the same
    // regular-file and extension test as dropped and scanned files.
    if (const auto files = VideoFiles::urlList(notification.userInfo.value(QStringLiteral("files"))))
        addVideoFilesToQueue(videoFilesAmong(*files));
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
