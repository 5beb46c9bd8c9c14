#pragma once

// How clips enter the queue: dropped items, scanned folders and the organize
// notifications end in one hand-over of video-file URLs to the queue manager.
// Lives on the GUI thread and keeps no list of its own; folders are scanned
// and files examined on the background pool, the hand-over happens on the GUI
// thread. One intake serves the whole application (AppEngine).

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <qcoro/qcorofwd.h>

#include <memory>
#include <optional>

class NotificationCenter;
class VideoQueueManager;
struct ExaminedVideo;
struct HandOverBudget;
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

    // One dropped item, examined on the background pool after this returns:
    // a folder is scanned, a video file (a regular file, a link taken as the
    // file it names) handed over alone, in drop order; anything else ignored.
    void handleDroppedURL(const std::optional<QUrl> &url);
    // Recursive scan on the background pool (hidden entries neither listed
    // nor entered), then the hand-over. Gives what was handed over. Past the
    // hand-over limit nothing more is examined: the clips left out are
    // counted and said (IntakeNotice).
    QCoro::Task<QList<QUrl>> scanFolderForVideoFiles(QUrl folderURL);
    // Starts scanFolderForVideoFiles and returns at once (a folder chooser, a drop).
    void startFolderScan(const QUrl &folderURL);
    // The per-file check (scoped access, regular file, extension) on the
    // background pool, then the hand-over. Gives what was handed over.
    QCoro::Task<QList<QUrl>> scanFilesForVideoFiles(QList<QUrl> fileURLs);
    // Hands the URLs over as they are (at most the hand-over limit); the
    // queue reads what it needs of them on the background pool.
    void addVideoFilesToQueue(const QList<QUrl> &fileURLs);

    // Several views may offer the folder chooser ("organizeFolder"); the
    // first one to claim a request answers it.
    bool claimFolderRequest();

    void onOrganizeFolders(const Notification &notification);
    void onOrganizeFilesAndFolders(const Notification &notification);
    void onOrganizeFiles(const Notification &notification);
    void onOrganizeFile(const Notification &notification);

signals:
    // "organizeFolder": a view opens its folder chooser (see claimFolderRequest).
    void organizeFolderRequested();
    // After each hand-over to the queue manager.
    void handedOver(const QList<QUrl> &urls);

private:
    // The hand-over of clips the intake has examined (their creation dates
    // read): queued by the queue manager's background work; ends once they are.
    QCoro::Task<void> handOverExamined(QList<ExaminedVideo> examined);
    // The hand-over's log line; false when nothing is there to hand over.
    bool announceHandOver(const QList<QUrl> &fileURLs);
    // scanFolderForVideoFiles drawing on the budget of a larger hand-over,
    // whose caller says what was left out.
    QCoro::Task<QList<QUrl>> scanFolder(QUrl folderURL, std::shared_ptr<HandOverBudget> budget);
    QCoro::Task<void> organizeFilesAndFolders(QList<QUrl> folders, std::optional<QList<QUrl>> files);
    // Examines the dropped items waiting in m_drops, one at a time.
    QCoro::Task<void> examineDrops();

    VideoQueueManager *m_queue;
    NotificationCenter *m_center;
    bool m_folderRequestClaimed = false;
    QList<QUrl> m_drops;
    bool m_examiningDrops = false;
};
