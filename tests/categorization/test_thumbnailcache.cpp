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
        QCOMPARE(cache.cache().size(), 2);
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
        QVERIFY(cache.cache().isEmpty());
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
        QVERIFY(cache.cache().isEmpty());
        QVERIFY(cache.loadingTasks().isEmpty());

        ScriptedLoad empty{nullptr, std::nullopt};
        QCOMPARE(TestSupport::await(cache.thumbnail(m_url, empty.work())), std::nullopt);
        QCOMPARE(TestSupport::await(cache.thumbnail(m_url, empty.work())), std::nullopt);
        QCOMPARE(empty.runs, 2); // nothing cached, so each request loads again
    }

    void sharedInstanceIsOne()
    {
        QCOMPARE(&ThumbnailCache::shared(), &ThumbnailCache::shared());
    }
};

QTEST_GUILESS_MAIN(TestThumbnailCache)
#include "test_thumbnailcache.moc"
