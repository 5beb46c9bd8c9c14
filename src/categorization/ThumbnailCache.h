#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// One running thumbnail load that any number of callers can await. It never
// fails: a load whose work throws, or that is cancelled before it ends, yields
// no image. Used on the GUI thread.
class ThumbnailLoad : public QObject
{
    Q_OBJECT
public:
    // Set once the load is cancelled; safe to read from any thread, so work
    // running in the background can give up early.
    using CancellationFlag = std::shared_ptr<const std::atomic<bool>>;
    using Work = std::function<QCoro::Task<std::optional<QImage>>(CancellationFlag)>;

    // Starts `work` at once and keeps it (and the load) alive until it ends.
    static std::shared_ptr<ThumbnailLoad> start(Work work);

    // Waits for the load; a cancelled load yields nothing at once.
    static QCoro::Task<std::optional<QImage>> value(std::shared_ptr<ThumbnailLoad> load);

    // Ends a running load without an image and raises its cancellation flag;
    // no effect on a finished load.
    void cancel();

    bool isFinished() const { return m_done; }
    bool isCancelled() const { return m_cancelled; }

signals:
    void finished();

private:
    ThumbnailLoad() = default;
    static QCoro::Task<void> drive(std::shared_ptr<ThumbnailLoad> load);
    void finish(std::optional<QImage> image);

    Work m_work;
    std::shared_ptr<std::atomic<bool>> m_flag = std::make_shared<std::atomic<bool>>(false);
    std::optional<QImage> m_result;
    bool m_done = false;
    bool m_cancelled = false;
};

// The poster images of video files and the loads still running, kept in memory
// for the whole run until `clear`. No size limit, no eviction. GUI thread only.
class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    // The application's cache (AppEngine installs it); before that one, or
    // without one, a cache made on first use that is never destroyed.
    static ThumbnailCache &shared();
    // Installs `cache` as the shared one (null: none).
    static void setShared(ThumbnailCache *cache);

    explicit ThumbnailCache(QObject *parent = nullptr);
    ~ThumbnailCache() override;

    std::optional<QImage> cachedImage(const QUrl &url) const;
    std::shared_ptr<ThumbnailLoad> loadingTask(const QUrl &url) const;

    // Cancels and forgets every running load and forgets every image.
    void clear();

    // The maps, open to the thumbnail views.
    QHash<QUrl, QImage> &cache() { return m_cache; }
    QHash<QUrl, std::shared_ptr<ThumbnailLoad>> &loadingTasks() { return m_loadingTasks; }

    // What a thumbnail view does for a URL: the cached image; else the running
    // load's result; else a new load with `work`, kept in the running loads
    // while it runs, its image cached when it yields one (and was not cancelled),
    // and then cancelled and removed from the running loads.
    QCoro::Task<std::optional<QImage>> thumbnail(QUrl url, ThumbnailLoad::Work work);

private:
    QHash<QUrl, QImage> m_cache;
    QHash<QUrl, std::shared_ptr<ThumbnailLoad>> m_loadingTasks;
};
