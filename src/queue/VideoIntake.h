#pragma once

// How clips enter the queue: dropped items, scanned folders and the organize
// notifications end in one hand-over of video-file URLs to the queue manager.
// Lives on the GUI thread; keeps no list of its own.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

class NotificationCenter;
class VideoQueueManager;
struct Notification;

namespace VideoFiles {

// "mp4", "mpeg4", "avi", "mov", "mkv", "mpeg", "mpg", "webm", "flv", "m4v".
const QStringList &videoExtensions();
// The text after the last dot of the URL's last path component (empty when none).
QString fileExtension(const QUrl &url);
// True when the lower-cased extension is one of the video extensions.
bool hasVideoExtension(const QUrl &url);
// The URLs of a user-info value that holds a list of URLs (QList<QUrl>, or a
// QVariantList of URLs only); none for anything else.
std::optional<QList<QUrl>> urlList(const QVariant &value);
// "[file:///a.mp4, file:///b.mp4]".
QString printed(const QList<QUrl> &urls);

} // namespace VideoFiles

class VideoIntake : public QObject
{
    Q_OBJECT
public:
    // Hands over to `queue` (the shared queue when none) and observes the
    // organize notifications of `center` (the default centre when none).
    explicit VideoIntake(VideoQueueManager *queue = nullptr, NotificationCenter *center = nullptr,
                         QObject *parent = nullptr);

    // One dropped item: a folder is scanned, a video file handed over alone,
    // anything else ignored.
    void handleDroppedURL(const std::optional<QUrl> &url);
    // Recursive scan (hidden entries neither listed nor entered), then the hand-over.
    // Returns what was handed over.
    QList<QUrl> scanFolderForVideoFiles(const QUrl &folderURL);
    // The per-file check (scoped access, regular file, extension), then the hand-over.
    QList<QUrl> scanFilesForVideoFiles(const QList<QUrl> &fileURLs);
    // The regular files with a video extension among `fileURLs`, in order.
    QList<QUrl> videoFilesAmong(const QList<QUrl> &fileURLs);
    void addVideoFilesToQueue(const QList<QUrl> &fileURLs);

    void onOrganizeFolders(const Notification &notification);
    void onOrganizeFilesAndFolders(const Notification &notification);
    void onOrganizeFiles(const Notification &notification);
    void onOrganizeFile(const Notification &notification);

signals:
    // "organizeFolder": the view opens its folder chooser.
    void organizeFolderRequested();
    // After each hand-over to the queue manager.
    void handedOver(const QList<QUrl> &urls);

private:
    // The regular-file and extension test of one entry, with its log lines;
    // false (after an error line) when its properties cannot be read.
    bool isVideoFile(const QUrl &url, bool *readable);

    VideoQueueManager *m_queue;
    NotificationCenter *m_center;
};
