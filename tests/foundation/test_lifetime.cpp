/*
 * Pins how a coroutine member learns, after co_await, that its object has been destroyed: through
 * a QPointer for a QObject and through a LifetimeToken for a plain class. Each test first lets a
 * call finish, then destroys the object during a second call and expects false.
 */
#include "TestSupport.h"

#include "foundation/Lifetime.h"

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A coroutine that outlives its object must not touch it after resuming.
class Counter : public QObject
{
public:
    int value = 0;
    QCoro::Task<bool> bumpLater()
    {
        // The guard lives in the coroutine frame, so it can still be asked after the object is
        // gone. It must be taken before the first suspension.
        QPointer<Counter> self(this);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20ms);
        co_await timer;
        if (!self)
            co_return false;
        ++value;
        co_return true;
    }
};

class PlainCounter
{
public:
    int value = 0;
    LifetimeToken lifetime;
    QCoro::Task<bool> bumpLater()
    {
        auto watch = lifetime.watch();
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20ms);
        co_await timer;
        // Tests the local watch, not the member token, which would be gone with the object.
        if (!watch)
            co_return false;
        ++value;
        co_return true;
    }
};

} // namespace

class TestLifetime : public QObject
{
    Q_OBJECT
private slots:
    void qobjectGuard()
    {
        auto *counter = new Counter;
        QCOMPARE(TestSupport::await(counter->bumpLater()), true);
        QCOMPARE(counter->value, 1);
        auto pending = counter->bumpLater();
        delete counter; // destroyed while the coroutine waits
        QCOMPARE(TestSupport::await(std::move(pending)), false);
    }

    void tokenGuard()
    {
        auto counter = std::make_unique<PlainCounter>();
        QCOMPARE(TestSupport::await(counter->bumpLater()), true);
        auto pending = counter->bumpLater();
        counter.reset();
        QCOMPARE(TestSupport::await(std::move(pending)), false);
    }
};

QTEST_GUILESS_MAIN(TestLifetime)
#include "test_lifetime.moc"
