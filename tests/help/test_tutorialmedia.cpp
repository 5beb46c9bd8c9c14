// The tutorial's generated media, read back with ffprobe: the five clips, each
// narration as long as its length file says, the music as long as its clip.

#include "TestSupport.h"

#include "foundation/BundleResources.h"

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
        QCOMPARE(video.value(QLatin1String("width")).toInt(), 640);
        QCOMPARE(video.value(QLatin1String("height")).toInt(), 360);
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
};

QTEST_GUILESS_MAIN(TestTutorialMedia)
#include "test_tutorialmedia.moc"
