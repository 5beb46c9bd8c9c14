/*
 * Shares one running load among callers asking for the same URL and keeps the resulting images in
 * a least-recently-used cache bounded by bytes. thumbnail() answers from the cache, else joins the
 * running load, else starts one and stores its image. A load ends once, through finish() or
 * cancel(), and its finished() signal resumes whoever waits in value(). m_cache, m_recency and
 * m_bytes describe the same entries and must change together.
 */
#include "categorization/ThumbnailCache.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <utility>

std::shared_ptr<ThumbnailLoad> ThumbnailLoad::start(Work work)
{
    std::shared_ptr<ThumbnailLoad> load(new ThumbnailLoad);
    load->m_work = std::move(work);
    auto running = drive(load);
    (void)running; // runs on by itself; the load keeps what it needs
    return load;
}

QCoro::Task<void> ThumbnailLoad::drive(std::shared_ptr<ThumbnailLoad> load)
{
    std::optional<QImage> image;
    try {
        if (load->m_work) {
            // The work object stays in the load while its coroutine runs, so
            // captures of a coroutine lambda remain valid.
            auto task = load->m_work(load->m_flag);
            image = co_await task;
        }
    } catch (...) {
        // A throwing work ends as a load without an image; waiters never see the exception.
        image.reset();
    }
    load->finish(std::move(image));
}

void ThumbnailLoad::finish(std::optional<QImage> image)
{
    // A result arriving after cancel() is dropped here.
    if (m_done)
        return;
    m_done = true;
    m_result = std::move(image);
    emit finished();
}

void ThumbnailLoad::cancel()
{
    // The flag only asks the work to stop; waiters are released below without waiting for it.
    m_flag->store(true);
    if (m_done)
        return;
    m_done = true;
    m_cancelled = true;
    emit finished();
}

QCoro::Task<std::optional<QImage>> ThumbnailLoad::value(std::shared_ptr<ThumbnailLoad> load)
{
    if (!load)
        co_return std::nullopt;
    // finished() is emitted once, so waiting on a load that has already ended would never return.
    if (!load->m_done) {
        auto ended = qCoro(load.get(), &ThumbnailLoad::finished);
        co_await ended;
    }
    if (load->m_cancelled)
        co_return std::nullopt;
    // A copy: co_return of a member lvalue would move it out.
    std::optional<QImage> result = load->m_result;
    co_return result;
}

namespace {

QPointer<ThumbnailCache> &installedCache()
{
    // The QPointer turns null when the installed cache is destroyed, and shared() then uses its
    // fallback.
    static QPointer<ThumbnailCache> cache;
    return cache;
}

} // namespace

ThumbnailCache &ThumbnailCache::shared()
{
    if (ThumbnailCache *installed = installedCache())
        return *installed;
    // Never destroyed: a static QObject would outlive the application object.
    static ThumbnailCache *fallback = new ThumbnailCache();
    return *fallback;
}

void ThumbnailCache::setShared(ThumbnailCache *cache)
{
    installedCache() = cache;
}

ThumbnailCache::ThumbnailCache(QObject *parent) : QObject(parent) {}

ThumbnailCache::~ThumbnailCache()
{
    clear();
}

std::optional<QImage> ThumbnailCache::cachedImage(const QUrl &url) const
{
    const auto it = m_cache.constFind(url);
    if (it == m_cache.constEnd())
        return std::nullopt;
    // Moves the entry to the front as most recent; splice keeps the iterator stored in the entry
    // valid.
    m_recency.splice(m_recency.begin(), m_recency, it->recency);
    return it->image;
}

void ThumbnailCache::insert(const QUrl &url, const QImage &image)
{
    if (const auto it = m_cache.find(url); it != m_cache.end()) {
        m_bytes -= it->image.sizeInBytes();
        m_recency.erase(it->recency);
        m_cache.erase(it);
    }
    // An image that cannot be kept still displaces the URL's old entry, removed above.
    if (image.isNull() || image.sizeInBytes() > m_byteLimit)
        return;
    m_recency.push_front(url);
    m_cache.insert(url, Entry{image, m_recency.begin()});
    m_bytes += image.sizeInBytes();
    evictToFit();
}

void ThumbnailCache::setByteLimit(qint64 bytes)
{
    m_byteLimit = std::max<qint64>(bytes, 0);
    evictToFit();
}

void ThumbnailCache::evictToFit()
{
    // Drops from the least recent end: with a limit of 100, an older 60 and a newer 50 total 110,
    // so the 60 goes and 50 remains.
    while (m_bytes > m_byteLimit && !m_recency.empty()) {
        const auto it = m_cache.find(m_recency.back());
        m_recency.pop_back();
        if (it == m_cache.end())
            continue;
        m_bytes -= it->image.sizeInBytes();
        m_cache.erase(it);
    }
}

std::shared_ptr<ThumbnailLoad> ThumbnailCache::loadingTask(const QUrl &url) const
{
    return m_loadingTasks.value(url);
}

void ThumbnailCache::clear()
{
    // Taken out first: a cancelled load resumes its waiters right away, and
    // they may look at the maps.
    const auto running = std::exchange(m_loadingTasks, {});
    m_cache.clear();
    m_recency.clear();
    m_bytes = 0;
    for (const auto &load : running)
        load->cancel();
}

QCoro::Task<std::optional<QImage>> ThumbnailCache::thumbnail(QUrl url, ThumbnailLoad::Work work)
{
    if (auto image = cachedImage(url))
        co_return image;
    if (auto running = loadingTask(url)) {
        auto waiting = ThumbnailLoad::value(running);
        co_return co_await waiting;
    }

    auto load = ThumbnailLoad::start(std::move(work));
    m_loadingTasks.insert(url, load);
    QPointer<ThumbnailCache> self(this);
    auto waiting = ThumbnailLoad::value(load);
    std::optional<QImage> image = co_await waiting;
    // The cache may be gone after the wait, so no member may be touched before this check.
    if (!self)
        co_return image;
    if (image && !load->isCancelled())
        insert(url, *image);
    // A load that has finished keeps its result; this only raises the flag.
    load->cancel();
    // After a clear() during the wait, the URL may already have a newer load, which must stay
    // registered.
    const auto it = m_loadingTasks.constFind(url);
    if (it != m_loadingTasks.constEnd() && *it == load)
        m_loadingTasks.erase(it);
    co_return image;
}
