#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <atomic>
#include <functional>
#include <list>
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

// The poster images of video files and the loads still running. The images
// are held up to a number of bytes: past it, the one shown least recently
// goes first (a long review keeps the posters around its rows, not one per
// clip). `clear` forgets everything. GUI thread only.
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

    // The images a cache holds at most, in bytes, unless told otherwise.
    static constexpr qint64 defaultByteLimit = 128 * 1024 * 1024;

    // The image cached for `url`; a hit counts as the image being shown now.
    std::optional<QImage> cachedImage(const QUrl &url) const;
    std::shared_ptr<ThumbnailLoad> loadingTask(const QUrl &url) const;

    // Cancels and forgets every running load and forgets every image.
    void clear();

    // Keeps `image` for `url` (most recently shown), then lets the least
    // recently shown images go until the rest fit. An image larger than the
    // whole limit is not kept.
    void insert(const QUrl &url, const QImage &image);

    qsizetype count() const { return m_cache.size(); }
    qint64 byteCount() const { return m_bytes; }
    qint64 byteLimit() const { return m_byteLimit; }
    // Lowering the limit lets images go at once.
    void setByteLimit(qint64 bytes);

    // The running loads, open to the thumbnail views.
    QHash<QUrl, std::shared_ptr<ThumbnailLoad>> &loadingTasks() { return m_loadingTasks; }

    // What a thumbnail view does for a URL: the cached image; else the running
    // load's result; else a new load with `work`, kept in the running loads
    // while it runs, its image cached when it yields one (and was not cancelled),
    // and then cancelled and removed from the running loads.
    QCoro::Task<std::optional<QImage>> thumbnail(QUrl url, ThumbnailLoad::Work work);

private:
    struct Entry
    {
        QImage image;
        std::list<QUrl>::iterator recency;
    };
    void evictToFit();

    QHash<QUrl, Entry> m_cache;
    // Most recently shown first.
    mutable std::list<QUrl> m_recency;
    qint64 m_bytes = 0;
    qint64 m_byteLimit = defaultByteLimit;
    QHash<QUrl, std::shared_ptr<ThumbnailLoad>> m_loadingTasks;
};
