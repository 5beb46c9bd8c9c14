/*
 * Checks SteadyNoise::loudStretchStarts against synthetic 16 kHz tones whose loud pieces begin at
 * known times. Each data row pairs samples built by tones() with the expected starts in seconds.
 * Qt Test runs the test method once per row, which compares the count first and then each time.
 */
#include "ZuliTranscription/SteadyNoise.h"

#include <QTest>

#include <cmath>
#include <utility>

namespace {

// A tone of `seconds` at `amplitude` (0 for silence) for each piece, one after another.
QList<qint16> tones(const QList<std::pair<double, double>> &pieces)
{
    // The sine restarts at phase zero for each piece, whose length is rounded to whole samples:
    // 0.1 s gives 1600.
    QList<qint16> samples;
    for (const auto &[seconds, amplitude] : pieces) {
        const qsizetype count = qsizetype(std::lround(seconds * 16000.0));
        for (qsizetype i = 0; i < count; ++i)
            samples.append(qint16(std::lround(amplitude * std::sin(2.0 * M_PI * 200.0 * double(i) / 16000.0))));
    }
    return samples;
}

constexpr double loud = 8000;
// 20 dB under `loud`: another voice further from the microphone.
constexpr double behind = 800;

} // namespace

class TestSteadyNoise : public QObject
{
    Q_OBJECT

private slots:
    void loudStretchStarts_data()
    {
        QTest::addColumn<QList<qint16>>("samples");
        QTest::addColumn<QList<double>>("starts");
        // Expected starts are sums of the preceding pieces: 0.5, then 0.5 + 1.0 + 0.6 = 2.1.
        QTest::newRow("sentences over another voice")
            << tones({{0.5, behind}, {1.0, loud}, {0.6, behind}, {1.0, loud}, {0.4, behind}})
            << QList<double>{0.5, 2.1};
        // The 0.1 s gap must not split the stretch, so no start is expected at 1.0.
        QTest::newRow("a breath inside a sentence")
            << tones({{0.3, 0}, {0.6, loud}, {0.1, 0}, {0.6, loud}, {0.3, 0}}) << QList<double>{0.3};
        QTest::newRow("a click is no stretch")
            << tones({{0.5, 0}, {0.1, loud}, {1.0, 0}, {0.5, loud}, {0.3, 0}}) << QList<double>{1.6};
        QTest::newRow("silence") << tones({{2.0, 0}}) << QList<double>{};
        QTest::newRow("too short to tell") << tones({{0.2, loud}}) << QList<double>{};
    }

    void loudStretchStarts()
    {
        QFETCH(QList<qint16>, samples);
        QFETCH(QList<double>, starts);
        const QList<double> found = SteadyNoise::loudStretchStarts(samples);
        // A size mismatch returns here, keeping found.at(i) in range below.
        QCOMPARE(found.size(), starts.size());
        for (qsizetype i = 0; i < starts.size(); ++i)
            QVERIFY2(std::abs(found.at(i) - starts.at(i)) <= 0.05,
                     qPrintable(QStringLiteral("%1 for %2").arg(found.at(i)).arg(starts.at(i))));
    }
};

QTEST_GUILESS_MAIN(TestSteadyNoise)
#include "test_steadynoise.moc"
