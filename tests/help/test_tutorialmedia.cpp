// The tutorial's generated media, read back with ffprobe: the five clips
// (animated, small), each narration as long as its length file says, the
// music as long as its clip, the looping animation; and the filming of the
// main window for the drag-and-drop clip, which keeps out of the user's
// folders and services.

#include "TestSupport.h"

#include "foundation/BundleResources.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QJsonObject probe(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "format=duration:stream=codec_type,codec_name,width,height", "-of", "json",
             path});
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
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1", "-vf", "scale=160:90", "-f",
             "rawvideo", "-pix_fmt", "gray", "-"});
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
    // clang-format off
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
    // clang-format on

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

        const double music =
            durationOf(probe(resource(QStringLiteral("background-music - ") + clip, QStringLiteral("wav"))));
        QVERIFY2(qAbs(music - length) < 0.05,
                 qPrintable(QStringLiteral("music %1 s, clip %2 s").arg(music).arg(length)));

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
        QVERIFY2(qAbs(spoken - stated) < 0.02,
                 qPrintable(QStringLiteral("narration %1 s, stated %2 s").arg(spoken).arg(stated)));
        // The narration starts a second in and must end before the clip does.
        QVERIFY2(stated > 1.0 && stated + 1.5 < length, qPrintable(QString::number(stated)));
    }

    // The build films the main window with this machine's user all around:
    // it must write nothing in their folders, reach no session bus and leave
    // no scratch folder behind, and still show the drop queuing the folder.
    void windowIsFilmedApartFromTheUser()
    {
        QTemporaryDir user;
        QVERIFY(user.isValid());
        const QStringList folders{QStringLiteral("home"),  QStringLiteral("config"), QStringLiteral("data"),
                                  QStringLiteral("state"), QStringLiteral("cache"),  QStringLiteral("tmp")};
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(user.filePath(folder)));
        TestSupport::writeFile(user.filePath(QStringLiteral("config/quillmoor/settings.json")), "{\"the user's\": 1}");
        const auto treeOf = [&] {
            QStringList out;
            QDirIterator it(user.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                out << it.next();
            out.sort();
            return out;
        };
        const QStringList before = treeOf();

        QTemporaryDir out;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), user.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), user.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), user.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), user.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), user.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("TMPDIR"), user.filePath(QStringLiteral("tmp")));
        for (const char *variable : {"QUILLMOOR_CONFIG_DIR", "QUILLMOOR_DATA_DIR", "QUILLMOOR_STATE_DIR",
                                     "QUILLMOOR_CACHE_DIR", "QUILLMOOR_TESTING", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(variable));
        // A session bus that answers nobody: the filming must not need one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QProcess tool;
        tool.setProcessEnvironment(environment);
        const QString clip = out.filePath(QStringLiteral("clip.mp4"));
        const QString still = out.filePath(QStringLiteral("queued.png"));
        QElapsedTimer clock;
        clock.start();
        tool.start(QStringLiteral(QUILLMOOR_WINDOW_CLIP_TOOL), {"--output", clip, "--frame", "6", still});
        QVERIFY(tool.waitForFinished(120000));
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 tool.readAllStandardError().constData());
        qInfo("filmed in %lld ms", static_cast<long long>(clock.elapsed()));

        // Its scratch folder (under TMPDIR) is gone; nothing else changed.
        QCOMPARE(treeOf(), before);
        QCOMPARE(TestSupport::readFile(user.filePath(QStringLiteral("config/quillmoor/settings.json"))),
                 QByteArray("{\"the user's\": 1}"));
        QCOMPARE(stream(probe(clip), "video").value(QLatin1String("codec_name")).toString(), QStringLiteral("h264"));
        QVERIFY(QFileInfo(clip).size() < 1024 * 1024);
        // A PNG of the player's size (its header's width and height).
        const QByteArray png = TestSupport::readFile(still);
        QVERIFY(png.startsWith("\x89PNG") && png.size() > 24);
        const auto u32 = [&png](int at) {
            return (quint8(png[at]) << 24) | (quint8(png[at + 1]) << 16) | (quint8(png[at + 2]) << 8)
                | quint8(png[at + 3]);
        };
        QCOMPARE(u32(16), 712);
        QCOMPARE(u32(20), 400);
    }

    // The tutorial's animation: a small GIF of many frames that loops for ever.
    void loopingAnimation()
    {
        const QString path = resource(QStringLiteral("lady-with-clapperboard"), QStringLiteral("gif"));
        QVERIFY(QFileInfo(path).size() < 256 * 1024);
        QProcess p;
        p.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
                 "-of", "csv=p=0", path});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        QVERIFY2(p.readAllStandardOutput().trimmed().toInt() >= 12, "too few frames");
        // GIF's application extension for looping, with 0 repetitions: for ever.
        QVERIFY(TestSupport::readFile(path).contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 16)));
    }
};

QTEST_GUILESS_MAIN(TestTutorialMedia)
#include "test_tutorialmedia.moc"
