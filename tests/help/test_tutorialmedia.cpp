// The tutorial's generated media, read back with ffprobe: the five clips
// (animated, small), each narration as long as its length file says, the
// music as long as its clip, the looping animation.

#include "TestSupport.h"

#include "foundation/BundleResources.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

QJsonObject probe(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries",
                                        "format=duration:stream=codec_type,codec_name,width,height", "-of", "json", path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("ffprobe failed on %s", qPrintable(path));
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

double durationOf(const QJsonObject &facts)
{
    return facts.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
}

QJsonObject stream(const QJsonObject &facts, const char *type)
{
    for (const QJsonValue &s : facts.value(QLatin1String("streams")).toArray()) {
        if (s.toObject().value(QLatin1String("codec_type")).toString() == QLatin1String(type))
            return s.toObject();
    }
    return {};
}

// One decoded frame at `seconds`, as raw grey pixels.
QByteArray frameAt(const QString &path, double seconds)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1",
                                       "-vf", "scale=160:90", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("ffmpeg failed on %s", qPrintable(path));
    return p.readAllStandardOutput();
}

// Mean absolute difference of two grey frames of one size, 0 to 255.
double difference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return -1;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += qAbs(int(quint8(a[i])) - int(quint8(b[i])));
    return sum / double(a.size());
}

QString resource(const QString &name, const QString &extension)
{
    const QString path = bundleResourcePath(name, extension);
    if (path.isEmpty())
        qFatal("missing resource %s.%s", qPrintable(name), qPrintable(extension));
    return path;
}

} // namespace

class TestTutorialMedia : public QObject
{
    Q_OBJECT

private slots:
    void clipsWithTheirMusic_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("narrated");
        QTest::newRow("venue") << "clip-of-venue" << true;
        QTest::newRow("drink") << "clip-of-drink" << true;
        QTest::newRow("dancing") << "clip-of-dancing" << true;
        QTest::newRow("city") << "clip-of-city" << true;
        QTest::newRow("drag and drop") << "clip-of-drag-and-drop-to-quillmoor" << false;
    }

    void clipsWithTheirMusic()
    {
        QFETCH(QString, clip);
        QFETCH(bool, narrated);
        const QJsonObject facts = probe(resource(clip, QStringLiteral("mp4")));
        const QJsonObject video = stream(facts, "video");
        QCOMPARE(video.value(QLatin1String("codec_name")).toString(), QStringLiteral("h264"));
        // The tutorial player's largest picture.
        QCOMPARE(video.value(QLatin1String("width")).toInt(), 712);
        QCOMPARE(video.value(QLatin1String("height")).toInt(), 400);
        const QString path = resource(clip, QStringLiteral("mp4"));
        QVERIFY2(QFileInfo(path).size() < 1024 * 1024, qPrintable(QString::number(QFileInfo(path).size())));
        // A scene that moves: the picture a few seconds in is not the first one.
        const double moved = difference(frameAt(path, 0.5), frameAt(path, 5.0));
        QVERIFY2(moved > 0.5, qPrintable(QString::number(moved)));
        QCOMPARE(stream(facts, "audio").value(QLatin1String("codec_name")).toString(), QStringLiteral("aac"));
        const double length = durationOf(facts);
        QVERIFY2(length > 7.5 && length < 8.5, qPrintable(QString::number(length)));

        const double music = durationOf(probe(resource(QStringLiteral("background-music - ") + clip, QStringLiteral("wav"))));
        QVERIFY2(qAbs(music - length) < 0.05, qPrintable(QStringLiteral("music %1 s, clip %2 s").arg(music).arg(length)));

        const QString narration = bundleResourcePath(clip + QStringLiteral(" - en-US"), QStringLiteral("wav"));
        const QString lengthFile = bundleResourcePath(QStringLiteral("en-US - ") + clip, QStringLiteral("json"));
        QCOMPARE(!narration.isEmpty(), narrated);
        QCOMPARE(!lengthFile.isEmpty(), narrated);
        if (!narrated)
            return;
        const double stated = QJsonDocument::fromJson(TestSupport::readFile(lengthFile))
                                  .object()
                                  .value(QLatin1String("wavDuration"))
                                  .toDouble();
        const double spoken = durationOf(probe(narration));
        QVERIFY2(qAbs(spoken - stated) < 0.02, qPrintable(QStringLiteral("narration %1 s, stated %2 s").arg(spoken).arg(stated)));
        // The narration starts a second in and must end before the clip does.
        QVERIFY2(stated > 1.0 && stated + 1.5 < length, qPrintable(QString::number(stated)));
    }

    // The tutorial's animation: a small GIF of many frames that loops for ever.
    void loopingAnimation()
    {
        const QString path = resource(QStringLiteral("lady-with-clapperboard"), QStringLiteral("gif"));
        QVERIFY(QFileInfo(path).size() < 256 * 1024);
        QProcess p;
        p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                            "stream=nb_read_frames", "-of", "csv=p=0", path});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        QVERIFY2(p.readAllStandardOutput().trimmed().toInt() >= 12, "too few frames");
        // GIF's application extension for looping, with 0 repetitions: for ever.
        QVERIFY(TestSupport::readFile(path).contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 16)));
    }
};

QTEST_GUILESS_MAIN(TestTutorialMedia)
#include "test_tutorialmedia.moc"
