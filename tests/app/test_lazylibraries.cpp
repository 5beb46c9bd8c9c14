// Libraries opened at their first call: the stubs hand every kind of call
// over untouched, the first one included, many threads may make the first call at once, a missing
// library ends the process naming it, and the application links none of the
// libraries it opens this way.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

extern "C" {
long fx_threads_sum8(long a, long b, long c, long d, long e, long f, long g, long h);
long fx_sum8(long a, long b, long c, long d, long e, long f, long g, long h);
double fx_weigh10(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
                  int scale);
int fx_format(char *buffer, unsigned long size, const char *format, ...);
struct fx_triple
{
    long a, b, c;
};
fx_triple fx_triple_of(long seed, double step);
struct fx_mixed
{
    long whole;
    double fraction;
};
fx_mixed fx_split(double value);
int fx_apply(int (*function)(int), int value);
}

namespace {

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(library);
}

long expectedSum(long base)
{
    long sum = 0;
    for (long i = 1; i <= 8; ++i)
        sum += i * (base + i);
    return sum;
}

} // namespace

class TestLazyLibraries : public QObject
{
    Q_OBJECT

private slots:
    // The call that opens the library goes through the stubs' slow path: every
    // argument register (integer and vector), %al of a variadic call and the
    // stack arguments reach the function as the caller left them.
    void theFirstCallKeepsEveryArgument()
    {
        QVERIFY2(!mapped("liblazyfixture.so"), "the library is open before its first call");
        char buffer[160];
        const int written = fx_format(buffer, sizeof buffer, "%d %d %d|%g %g %g %g %g %g %g %g %g|%ld", 4, 5, 6, 1.5,
                                      2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 1L << 40);
        QCOMPARE(QByteArray(buffer), QByteArray("4 5 6|1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5|1099511627776"));
        QCOMPARE(written, int(std::strlen(buffer)));
        QVERIFY(mapped("liblazyfixture.so"));
    }

    void firstCallsFromManyThreadsOpenTheLibraryOnce()
    {
        QVERIFY2(!mapped("liblazythreads.so"), "the library is open before its first call");

        constexpr int kThreads = 16;
        std::latch start(kThreads);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&start, &wrong, t] {
                const long base = 100 * t;
                start.arrive_and_wait();
                for (int round = 0; round < 1000; ++round) {
                    const long b = base + round;
                    if (fx_threads_sum8(b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8) != expectedSum(b))
                        wrong.fetch_add(1);
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
        QVERIFY(mapped("liblazythreads.so"));
    }

    void everyCallingShapePassesThrough()
    {
        QCOMPARE(fx_sum8(1, 2, 3, 4, 5, 6, 7, 8), expectedSum(0));
        QCOMPARE(fx_sum8(-1, 0, 0, 0, 0, 0, 0, 1L << 40), -1 + 8 * (1L << 40));

        QCOMPARE(fx_weigh10(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2), 110.0);
        QCOMPARE(fx_weigh10(0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.25, 4), 4 * (4.5 + 2.5));

        char buffer[128];
        const int written = fx_format(buffer, sizeof buffer, "%d|%.3f|%s|%.1f|%ld", 7, 2.5, "text", -0.25, 1L << 33);
        QCOMPARE(QByteArray(buffer), QByteArray("7|2.500|text|-0.2|8589934592"));
        QCOMPARE(written, int(std::strlen(buffer)));
        // More doubles than vector registers: the rest go on the stack.
        fx_format(buffer, sizeof buffer, "%g %g %g %g %g %g %g %g %g %g", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0,
                  10.0);
        QCOMPARE(QByteArray(buffer), QByteArray("1 2 3 4 5 6 7 8 9 10"));

        const fx_triple triple = fx_triple_of(10, 5.0);
        QCOMPARE(triple.a, 10L);
        QCOMPARE(triple.b, 15L);
        QCOMPARE(triple.c, 20L);

        const fx_mixed mixed = fx_split(3.75);
        QCOMPARE(mixed.whole, 3L);
        QCOMPARE(mixed.fraction, 0.75);

        QCOMPARE(fx_apply([](int v) { return v * 3; }, 14), 43);
    }

    void aMissingLibraryEndsTheProcessNamingIt()
    {
        QProcess caller;
        caller.start(QStringLiteral(QUILLMOOR_LAZY_ABSENT_CALLER), {});
        QVERIFY(caller.waitForFinished(30'000));
        QCOMPARE(caller.exitStatus(), QProcess::CrashExit);
        QVERIFY2(caller.readAllStandardError().contains("cannot load libquillmoor-absent-fixture.so.1"),
                 "the message names the library");
    }

    // The media, speech, keychain, Markdown, export and update libraries stay
    // out of the application's start: its dynamic section names none of them.
    void theApplicationLinksNoneOfTheLibrariesItOpensLater()
    {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(QUILLMOOR_EXECUTABLE)});
        QVERIFY(readelf.waitForFinished(30'000));
        QCOMPARE(readelf.exitCode(), 0);
        const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
        QVERIFY2(dynamic.contains(QStringLiteral("libQt6Widgets")), "readelf lists the needed libraries");
        static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\).*\\[(.*)\\]"));
        static const QRegularExpression opensLater(
            QStringLiteral("^lib(av|sw|postproc|pocketsphinx|sphinx|crypto|ssl|zip|xlsxwriter|cmark|secret)"));
        QStringList linked;
        for (auto it = needed.globalMatch(dynamic); it.hasNext();) {
            const QString library = it.next().captured(1);
            if (opensLater.match(library).hasMatch())
                linked << library;
        }
        QVERIFY2(linked.isEmpty(), qPrintable(linked.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestLazyLibraries)
#include "test_lazylibraries.moc"
