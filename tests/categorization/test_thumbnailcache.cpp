#include "TestSupport.h"

#include "categorization/ThumbnailCache.h"

#include <QTest>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>

// Holds loads until the test lets them go.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

namespace {

QImage solidImage(QColor color)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A load that waits for the gate, counts its runs, and reports whether it saw
// its cancellation flag once let go.
struct ScriptedLoad
{
    Gate *gate = nullptr;
    std::optional<QImage> image;
    bool fail = false;
    int runs = 0;
    bool sawCancellation = false;
    bool ended = false;

    ThumbnailLoad::Work work()
    {
        return [this](ThumbnailLoad::CancellationFlag cancelled) -> QCoro::Task<std::optional<QImage>> {
            ++runs;
            if (gate) {
                auto opened = qCoro(gate, &Gate::opened);
                co_await opened;
            }
            sawCancellation = cancelled->load();
            ended = true;
            if (fail)
                throw std::runtime_error("decoder failed");
            co_return image;
        };
    }
};

} // namespace

class TestThumbnailCache : public QObject
{
    Q_OBJECT

    const QUrl m_url = QUrl::fromLocalFile(QStringLiteral("/videos/clip one.mov"));

private slots:
    void sharesOneLoadAndCachesItsImage()
    {
        ThumbnailCache cache;
        Gate gate;
        ScriptedLoad load{&gate, solidImage(Qt::red)};

        QVERIFY(!cache.cachedImage(m_url));
        QVERIFY(!cache.loadingTask(m_url));
        auto first = cache.thumbnail(m_url, load.work());
        auto second = cache.thumbnail(m_url, load.work());
        QCOMPARE(load.runs, 1);
        QVERIFY(cache.loadingTask(m_url));
        QVERIFY(!cache.loadingTask(m_url)->isFinished());

        gate.open();
        const auto a = TestSupport::await(std::move(first));
        const auto b = TestSupport::await(std::move(second));
        QVERIFY(a && b);
        QCOMPARE(*a, solidImage(Qt::red));
        QCOMPARE(*b, *a);
        QCOMPARE(cache.cachedImage(m_url), std::optional<QImage>(solidImage(Qt::red)));
        QVERIFY(!cache.loadingTask(m_url));
        QVERIFY(!load.sawCancellation);

        // A hit neither loads again nor waits.
        auto third = cache.thumbnail(m_url, load.work());
        QVERIFY(third.isReady());
        QCOMPARE(TestSupport::await(std::move(third)), a);
        QCOMPARE(load.runs, 1);

        // Another URL is another entry.
        const QUrl other = QUrl::fromLocalFile(QStringLiteral("/videos/clip two.mov"));
        ScriptedLoad blue{nullptr, solidImage(Qt::blue)};
        QCOMPARE(TestSupport::await(cache.thumbnail(other, blue.work())), std::optional<QImage>(solidImage(Qt::blue)));
        QCOMPARE(cache.count(), 2);
    }

    void clearCancelsRunningLoadsAndForgetsImages()
    {
        ThumbnailCache cache;
        const QUrl done = QUrl::fromLocalFile(QStringLiteral("/videos/done.mov"));
        ScriptedLoad quick{nullptr, solidImage(Qt::green)};
        QVERIFY(TestSupport::await(cache.thumbnail(done, quick.work())));

        Gate gate;
        ScriptedLoad slow{&gate, solidImage(Qt::red)};
        auto waiting = cache.thumbnail(m_url, slow.work());
        auto running = cache.loadingTask(m_url);
        QVERIFY(running);

        cache.clear();
        QVERIFY(running->isCancelled());
        QVERIFY(cache.count() == 0);
        QVERIFY(cache.loadingTasks().isEmpty());
        // The waiter is let go at once, without an image.
        QCOMPARE(TestSupport::await(std::move(waiting)), std::nullopt);

        // The work learns of the cancellation; its late image is not kept.
        gate.open();
        QTRY_VERIFY(slow.ended);
        QVERIFY(slow.sawCancellation);
        QVERIFY(!cache.cachedImage(m_url));
        QVERIFY(!cache.cachedImage(done));
        QVERIFY(!cache.loadingTask(m_url));
    }

    void failedOrEmptyLoadsCacheNothing()
    {
        ThumbnailCache cache;
        ScriptedLoad failing{nullptr, solidImage(Qt::red)};
        failing.fail = true;
        QCOMPARE(TestSupport::await(cache.thumbnail(m_url, failing.work())), std::nullopt);
        QVERIFY(cache.count() == 0);
        QVERIFY(cache.loadingTasks().isEmpty());

        ScriptedLoad empty{nullptr, std::nullopt};
        QCOMPARE(TestSupport::await(cache.thumbnail(m_url, empty.work())), std::nullopt);
        QCOMPARE(TestSupport::await(cache.thumbnail(m_url, empty.work())), std::nullopt);
        QCOMPARE(empty.runs, 2); // nothing cached, so each request loads again
    }

    // Images are held up to a number of bytes; the least recently shown goes
    // first, and an image too large for the whole limit is never held.
    void boundedInBytesLeastRecentlyShownFirstOut()
    {
        ThumbnailCache cache;
        QCOMPARE(cache.byteLimit(), ThumbnailCache::defaultByteLimit);
        const QImage poster = solidImage(Qt::red); // 8 x 6 x 4 bytes
        const qint64 one = poster.sizeInBytes();
        cache.setByteLimit(3 * one);
        const auto url = [](int i) { return QUrl::fromLocalFile(QStringLiteral("/videos/%1.mov").arg(i)); };
        for (int i = 0; i < 3; ++i)
            cache.insert(url(i), poster);
        QCOMPARE(cache.count(), 3);
        QCOMPARE(cache.byteCount(), 3 * one);

        QVERIFY(cache.cachedImage(url(0))); // shown again: now the most recent
        cache.insert(url(3), poster);
        QCOMPARE(cache.count(), 3);
        QVERIFY(!cache.cachedImage(url(1)));
        QVERIFY(cache.cachedImage(url(0)) && cache.cachedImage(url(2)) && cache.cachedImage(url(3)));

        // A load's image goes through the same limit.
        ScriptedLoad load{nullptr, solidImage(Qt::blue)};
        QVERIFY(TestSupport::await(cache.thumbnail(url(4), load.work())));
        QCOMPARE(cache.count(), 3);
        QVERIFY(!cache.cachedImage(url(0)));
        QCOMPARE(cache.byteCount(), 3 * one);

        // Replacing an entry does not count it twice.
        cache.insert(url(4), poster);
        QCOMPARE(cache.byteCount(), 3 * one);

        QImage huge(64, 64, QImage::Format_RGB32);
        huge.fill(Qt::green);
        cache.insert(url(5), huge);
        QVERIFY(!cache.cachedImage(url(5)));
        QCOMPARE(cache.count(), 3);

        // Lowering the limit lets the least recent go at once.
        cache.setByteLimit(one);
        QCOMPARE(cache.count(), 1);
        QVERIFY(cache.cachedImage(url(4)));
        cache.clear();
        QCOMPARE(cache.byteCount(), 0);
    }

    void sharedInstanceIsOne() { QCOMPARE(&ThumbnailCache::shared(), &ThumbnailCache::shared()); }
};

QTEST_GUILESS_MAIN(TestThumbnailCache)
#include "test_thumbnailcache.moc"
