// One clip at a time (the playback manager's table of cases), and the clip
// player's view model over a resources folder of generated media: which
// source each set of resources gives, its length read back, its log lines,
// and that no temporary file outlives its owner.

#include "TestSupport.h"

#include "controls/VideoPlaybackManager.h"
#include "controls/VideoPlayerViewModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

namespace {

// Runs a tool to its end and returns what it wrote to standard output. A failure ends the whole
// test program through qFatal instead of failing one case, since no later check means anything
// without the media files.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished() gives false for a program that could not be started as well as for one
    // still running after 120 s, so the exit code is read only once the process has ended.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// Calls ffmpeg through run(). The -y lets it overwrite an output without asking, because a
// question on the console would never be answered, and the log level keeps standard error down to
// the text that qFatal prints.
void ffmpeg(const QStringList &args)
{
    run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

// What probe() reads from a file. The defaults mean "not found", so output that cannot be parsed
// leaves a zero length and no streams, and the checks on it fail.
struct Streams
{
    double duration = 0; // the container's
    bool video = false;
    bool audio = false;
};

Streams probe(const QString &path)
{
    const QJsonObject o = QJsonDocument::fromJson(run(QStringLiteral("ffprobe"),
                                                      {"-v", "error", "-show_entries",
                                                       "format=duration:stream=codec_type", "-of", "json", path}))
                              .object();
    Streams s;
    s.duration = o.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
    for (const QJsonValue &v : o.value(QLatin1String("streams")).toArray()) {
        const QString type = v.toObject().value(QLatin1String("codec_type")).toString();
        // The flag is joined with its earlier value, so an audio stream listed after the video
        // stream does not clear what was already found.
        s.video = s.video || type == QLatin1String("video");
        s.audio = s.audio || type == QLatin1String("audio");
    }
    return s;
}

// The dominant frequency band of a file's sound: the share of energy near `hz`.
double toneShare(const QString &path, double hz)
{
    // Band-pass around the tone against the whole signal.
    auto rms = [&](const QString &filter) {
        // Decodes the sound to raw 32-bit floats on standard output, mono at 8000 samples a
        // second. That rate carries frequencies up to 4000 Hz, well above the tones measured here.
        const QByteArray raw = run(QStringLiteral("ffmpeg"),
                                   {"-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:a", "-af", filter,
                                    "-ac", "1", "-ar", "8000", "-f", "f32le", "-"});
        // The sum of squares is divided by the count with no square root taken, so the result is a
        // mean energy and not an amplitude. Halving the amplitude therefore gives a quarter of the
        // value.
        double sum = 0;
        const auto *samples = reinterpret_cast<const float *>(raw.constData());
        const qsizetype n = raw.size() / qsizetype(sizeof(float));
        for (qsizetype i = 0; i < n; ++i)
            sum += double(samples[i]) * samples[i];
        // Without any samples the result is 0, which avoids dividing by zero.
        return n ? sum / double(n) : 0.0;
    };
    // anull passes the sound through unchanged, so the whole signal is measured by the same path
    // and at the same sample rate as the band.
    const double all = rms(QStringLiteral("anull"));
    // The band is 60 Hz wide and centred on the tone: for 300 Hz it runs from about 270 to 330 Hz,
    // far from the other generated tones.
    const double band = rms(QStringLiteral("bandpass=f=%1:width_type=h:w=60").arg(hz));
    return all > 0 ? band / all : 0.0;
}

// Lists the exports that exist now. This works only after initTestCase() has pointed the temporary
// folder at one of the test's own; in a shared folder, clips of other programs would be counted
// too.
QStringList temporaryClips()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
}

// These three repeat numbers given to ffmpeg in initTestCase(): the 6 s of the clip, its 1000 Hz
// sound and the 300 Hz narration. Change both places together.
constexpr double kClipLength = 6.0;
constexpr double kOwnTone = 1000;
constexpr double kNarrationTone = 300;

} // namespace

// The media is generated once in initTestCase(). A case then copies the subset it needs into the
// resources folder, loads a clip and checks the result, and cleanup() waits after each case until
// no exported clip is left in the temporary folder.
class TestVideoPlayback : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;     // the generated files, copied into each case's folder
    QTemporaryDir m_resources; // the folder the view model reads

    QString media(const QString &name) const { return m_media.filePath(name); }
    QString resource(const QString &name) const { return m_resources.filePath(name); }

    // Makes the resources folder hold exactly the named files. Call it before loadVideo(), as the
    // model finds its files there.
    void installResources(const QStringList &names, const QByteArray &lengthJson = QByteArray())
    {
        // Emptied first for two reasons: a file left by the previous case would change which
        // source is chosen, and QFile::copy() refuses to overwrite an existing file.
        QDir dir(m_resources.path());
        for (const QString &entry : dir.entryList(QDir::Files))
            dir.remove(entry);
        for (const QString &name : names)
            QVERIFY(QFile::copy(media(name), resource(name)));
        // Null is tested, not empty: the default argument means no length file at all, while any
        // other content is written as given, including JSON that the model cannot use.
        if (!lengthJson.isNull())
            TestSupport::writeFile(resource(QStringLiteral("en-US - demo.json")), lengthJson);
    }

private slots:
    void initTestCase()
    {
        // Exports of this process only, so the test can count them.
        const QString tmp = qEnvironmentVariable("QUILLMOOR_TEST_ROOT") + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        // On Unix QDir::tempPath() reads TMPDIR, so this moves the exports into the test's folder.
        // The check that follows stops the set-up if the move had no effect.
        qputenv("TMPDIR", tmp.toUtf8());
        QVERIFY(QDir::tempPath() == tmp);
        qputenv("QUILLMOOR_RESOURCES_DIR", m_resources.path().toUtf8());

        // Six seconds of test picture at 10 frames a second with a 1000 Hz tone. A group of 10
        // frames puts a key frame at least once a second, and the small picture and fast preset
        // keep the exports short.
        ffmpeg({"-f",   "lavfi",   "-i",        "testsrc=size=96x54:rate=10:duration=6",
                "-f",   "lavfi",   "-i",        "sine=frequency=1000:duration=6",
                "-c:v", "libx264", "-preset",   "ultrafast",
                "-g",   "10",      "-pix_fmt",  "yuv420p",
                "-c:a", "aac",     "-shortest", media(QStringLiteral("demo.mp4"))});
        // The narration really lasts 2 s, in agreement with the {"wavDuration": 2} that the table
        // of resources uses.
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=2:sample_rate=22050",
                media(QStringLiteral("demo - en-US.wav"))});
        // The music has a third frequency, 660 Hz, so that it counts neither as narration nor as
        // the clip's own sound when toneShare() measures a mix. It is as long as the clip.
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=6:sample_rate=22050,volume=0.5",
                media(QStringLiteral("background-music - demo.wav"))});
    }

    // Each test's model has let its files go; they are deleted on the worker pool.
    void cleanup() { QTRY_COMPARE(temporaryClips(), QStringList()); }

    // ---- the playback manager ----

    // clang-format off
    void playbackManager_data()
    {
        QTest::addColumn<QString>("current"); // empty: none
        // Clips that have a stop callback. A clip can be current without being listed here.
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("id");
        // The callbacks expected to run during the operation, in order.
        QTest::addColumn<QStringList>("stopped");
        QTest::addColumn<QString>("after");

        QTest::newRow("play with nothing playing") << "" << QStringList{"a"} << "play" << "a" << QStringList{} << "a";
        QTest::newRow("play the current clip again") << "a" << QStringList{"a"} << "play" << "a" << QStringList{} << "a";
        QTest::newRow("play another: the current one stops first")
            << "a" << QStringList{"a", "b"} << "play" << "b" << QStringList{"a"} << "b";
        QTest::newRow("play another whose predecessor has no callback")
            << "a" << QStringList{"b"} << "play" << "b" << QStringList{} << "b";
        QTest::newRow("stop the current clip") << "a" << QStringList{"a"} << "stop" << "a" << QStringList{"a"} << "";
        QTest::newRow("stop the current clip without a callback") << "a" << QStringList{} << "stop" << "a" << QStringList{} << "";
        QTest::newRow("stop another clip: its callback runs, the current one stays")
            << "a" << QStringList{"a", "b"} << "stop" << "b" << QStringList{"b"} << "a";
        QTest::newRow("stop another clip without a callback")
            << "a" << QStringList{"a"} << "stop" << "b" << QStringList{} << "a";
        // Stopping runs the callback of the named clip even when nothing is playing; what is
        // current does not decide it.
        QTest::newRow("stop with nothing playing") << "" << QStringList{"a"} << "stop" << "a" << QStringList{"a"} << "";
    }
    // clang-format on

    void playbackManager()
    {
        QFETCH(QString, current);
        QFETCH(QStringList, registered);
        QFETCH(QString, operation);
        QFETCH(QString, id);
        QFETCH(QStringList, stopped);
        QFETCH(QString, after);

        VideoPlaybackManager manager;
        QStringList calls;
        // The name is captured by value because the loop variable is gone by the time a callback
        // runs, while the list is shared by reference so that all callbacks write to one place.
        for (const QString &name : registered)
            manager.stopCallbacks().insert(name, [&calls, name] { calls << name; });
        if (!current.isEmpty())
            manager.playVideo(current);
        // Bringing the manager to its starting state may itself run callbacks and send signals, so
        // the list is cleared and the spy is made only now.
        calls.clear();
        QSignalSpy changed(&manager, &VideoPlaybackManager::currentlyPlayingVideoChanged);

        if (operation == QLatin1String("play"))
            manager.playVideo(id);
        else
            manager.stopVideo(id);

        QCOMPARE(calls, stopped);
        // No current clip is turned into an empty string, which is how the table writes it.
        QCOMPARE(manager.currentlyPlayingVideo().value_or(QString()), after);
        // Starting another clip passes through none: the old one stops first.
        const bool passesThroughNone = operation == QLatin1String("play") && !current.isEmpty() && current != after;
        // Playing b over a expects 2 signals, a to none and none to b. Stopping a expects 1, and
        // playing a again expects 0 because nothing changes.
        QCOMPARE(changed.size(), current == after ? 0 : (passesThroughNone ? 2 : 1));
        // Stopping never removes a registration.
        QCOMPARE(manager.stopCallbacks().size(), registered.size());
    }

    // ---- the view model ----

    // clang-format off
    void sourceForEachSetOfResources_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QByteArray>("lengthJson"); // null: no length file
        // "clip" means that the resource file itself is played; "mix" and "truncated" mean an
        // exported temporary file.
        QTest::addColumn<QString>("kind");          // clip, mix, truncated
        // In seconds. It is compared only for the two exported kinds; a "clip" row states it
        // without a check.
        QTest::addColumn<double>("length");
        QTest::addColumn<QStringList>("lines");

        const QString clip = QStringLiteral("demo.mp4");
        const QString narration = QStringLiteral("demo - en-US.wav");
        const QString music = QStringLiteral("background-music - demo.wav");
        const QByteArray two = R"({"wavDuration": 2})";
        // The cut is the narration's length plus 1.5 s, so 2 gives 3.5.
        const QString found = QStringLiteral("Found wav duration from JSON: 2.0s, will truncate to 3.5s");

        QTest::newRow("everything: the mix cut to the narration and a margin")
            << QStringList{clip, narration, music} << two << "mix" << 3.5
            << QStringList{found, "Playing video with localized audio and background music for en-US"};
        // 7.25 s plus the margin is 8.75 s, which the log line reports as it is, but the clip has
        // only 6 s and the export ends there.
        QTest::newRow("a narration longer than the clip: the mix as long as the clip")
            << QStringList{clip, narration, music} << QByteArray(R"({"wavDuration": 7.25})") << "mix" << kClipLength
            << QStringList{"Found wav duration from JSON: 7.25s, will truncate to 8.75s",
                           "Playing video with localized audio and background music for en-US"};
        QTest::newRow("no length file: the mix at full length")
            << QStringList{clip, narration, music} << QByteArray() << "mix" << kClipLength
            << QStringList{"Resource not found, couldn't determine wav duration: 'en-US - demo.json'",
                           "Playing video with localized audio and background music for en-US"};
        QTest::newRow("no narration: the clip cut, with its own sound")
            << QStringList{clip, music} << two << "truncated" << 3.5
            << QStringList{found, "No localized audio found for en-US, using original video", "Playing truncated video to 3.5s"};
        // Although the narration file is present, it is not used without music: the cut clip keeps
        // its own sound.
        QTest::newRow("no music: the clip cut, with its own sound")
            << QStringList{clip, narration} << two << "truncated" << 3.5
            << QStringList{found, "Could not find background music resource: background-music - demo.wav",
                           "Playing truncated video (no background music) to 3.5s"};
        QTest::newRow("no music and no length: the clip")
            << QStringList{clip, narration} << QByteArray() << "clip" << kClipLength
            << QStringList{"Resource not found, couldn't determine wav duration: 'en-US - demo.json'",
                           "Could not find background music resource: background-music - demo.wav"};
        // Both the narration and the music are missing, yet only the narration is reported, so the
        // expected lines hold no word about music.
        QTest::newRow("nothing but the clip")
            << QStringList{clip} << QByteArray() << "clip" << kClipLength
            << QStringList{"Resource not found, couldn't determine wav duration: 'en-US - demo.json'",
                           "No localized audio found for en-US, using original video"};
        // The length file exists but gives no length. The outcome is the same as without the file,
        // and only the log line differs.
        QTest::newRow("wavDuration missing: unreadable")
            << QStringList{clip, narration} << QByteArray(R"({"duration": 2})") << "clip" << kClipLength
            << QStringList{"Failed to obtain wav video duration from JSON, "
                           "The data couldn\u2019t be read because \u201CwavDuration\u201D is missing or not a number.",
                           "Could not find background music resource: background-music - demo.wav"};
        // A number written as a string is not converted: "2" counts as no length, so the clip is
        // not cut.
        QTest::newRow("wavDuration a string: unreadable")
            << QStringList{clip} << QByteArray(R"({"wavDuration": "2"})") << "clip" << kClipLength
            << QStringList{"Failed to obtain wav video duration from JSON, "
                           "The data couldn\u2019t be read because \u201CwavDuration\u201D is missing or not a number.",
                           "No localized audio found for en-US, using original video"};
    }
    // clang-format on

    void sourceForEachSetOfResources()
    {
        QFETCH(QStringList, files);
        QFETCH(QByteArray, lengthJson);
        QFETCH(QString, kind);
        QFETCH(double, length);
        QFETCH(QStringList, lines);
        installResources(files, lengthJson);

        // Taken before the model exists, so that the comparison sees only the lines of this case
        // and not those of earlier ones.
        const int mark = TestSupport::sharedLogCount();
        VideoPlayerViewModel model;
        QSignalSpy changed(&model, &VideoPlayerViewModel::playerChanged);
        TestSupport::await(model.loadVideo(QStringLiteral("demo"), QStringLiteral("en-US")));
        QCOMPARE(changed.size(), 1);
        QVERIFY(model.player());
        const QUrl source = model.player()->source();

        if (kind == QLatin1String("clip")) {
            QCOMPARE(source, QUrl::fromLocalFile(resource(QStringLiteral("demo.mp4"))));
            QVERIFY(!model.temporaryVideoURL());
        } else {
            // Checked first because the next line dereferences it.
            QVERIFY(model.temporaryVideoURL());
            QCOMPARE(source, *model.temporaryVideoURL());
            QVERIFY(source.toLocalFile().startsWith(QDir::tempPath()));
            const Streams streams = probe(source.toLocalFile());
            QVERIFY(streams.video && streams.audio);
            // The tolerance of 0.15 s is one and a half frames at 10 frames a second, as an export
            // can end only on whole frames.
            QVERIFY2(qAbs(streams.duration - length) < 0.15,
                     qPrintable(QStringLiteral("%1 s long, %2 s expected").arg(streams.duration).arg(length)));
            // The mix carries the narration; the cut clip its own sound.
            const QString path = source.toLocalFile();
            // The 2 s narration shares the mix with the music, so a fifth of the energy is enough
            // for it, while the clip's own tone must stay under a twentieth, which shows it was
            // left out. The cut clip has just its own tone, hence the high limit of 0.8.
            if (kind == QLatin1String("mix"))
                QVERIFY(toneShare(path, kNarrationTone) > 0.2 && toneShare(path, kOwnTone) < 0.05);
            else
                QVERIFY(toneShare(path, kOwnTone) > 0.8);
        }

        // Read before model.cleanup(), whose own line would otherwise appear among those of the
        // load.
        QStringList written = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(written, lines);
        model.cleanup();
        // The file goes on the worker pool; its line is written before the next case starts.
        if (kind != QLatin1String("clip"))
            QTRY_VERIFY(
                TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("Cleaned up temporary video file")));
    }

    void withoutALocaleOrAClip()
    {
        installResources({QStringLiteral("demo.mp4")});
        const int mark = TestSupport::sharedLogCount();
        VideoPlayerViewModel model;
        // Without a locale the clip is played directly. The log comparison at the end expects a
        // single line for this load, with nothing about a missing length, narration or music file.
        TestSupport::await(model.loadVideo(QStringLiteral("demo"), std::nullopt));
        QCOMPARE(model.player()->source(), QUrl::fromLocalFile(resource(QStringLiteral("demo.mp4"))));
        QMediaPlayer *first = model.player();
        TestSupport::await(model.loadVideo(QStringLiteral("missing"), QStringLiteral("en-US")));
        QCOMPARE(model.player(), first); // a missing clip changes nothing
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark),
                 (QStringList{"No audioLocale provided, playing original video",
                              "Could not find video resource: 'missing.mp4'"}));
    }

    void eachLoadOwnsOneFileAtATime()
    {
        // A length of 1 gives a cut at 2.5 s, which keeps the repeated exports short.
        installResources({QStringLiteral("demo.mp4"), QStringLiteral("demo - en-US.wav"),
                          QStringLiteral("background-music - demo.wav")},
                         R"({"wavDuration": 1})");
        VideoPlayerViewModel model;
        // A QPointer becomes null when its object is deleted, so the test can see the old player
        // go without touching freed memory.
        QPointer<QMediaPlayer> firstPlayer;
        TestSupport::await(model.loadVideo(QStringLiteral("demo"), QStringLiteral("en-US")));
        firstPlayer = model.player();
        const QString first = model.temporaryVideoURL()->toLocalFile();
        QVERIFY(QFile::exists(first));

        TestSupport::await(model.loadVideo(QStringLiteral("demo"), QStringLiteral("en-US")));
        const QString second = model.temporaryVideoURL()->toLocalFile();
        // The new export has its own name, so the earlier file can be deleted on another thread
        // without harming the one now playing.
        QVERIFY(second != first);
        QTRY_VERIFY(!QFile::exists(first)); // deleted on the worker pool
        QVERIFY(QFile::exists(second));
        QTRY_VERIFY(!firstPlayer); // the replaced player is deleted later

        // A load that plays the clip itself leaves the earlier file to cleanup().
        TestSupport::await(model.loadVideo(QStringLiteral("demo"), std::nullopt));
        QCOMPARE(model.temporaryVideoURL()->toLocalFile(), second);
        QVERIFY(QFile::exists(second));

        const int mark = TestSupport::sharedLogCount();
        model.cleanup();
        QVERIFY(!model.temporaryVideoURL());
        // The second call finds nothing left to delete. The comparison below expects exactly one
        // line, so it must not log either.
        model.cleanup();
        QTRY_VERIFY(!QFile::exists(second));
        QTRY_COMPARE(TestSupport::sharedLogMessagesSince(mark), QStringList{"Cleaned up temporary video file"});
    }

    void aFileThatCannotBeDeletedIsForgottenAnyway()
    {
        installResources({QStringLiteral("demo.mp4"), QStringLiteral("demo - en-US.wav"),
                          QStringLiteral("background-music - demo.wav")});
        VideoPlayerViewModel model;
        TestSupport::await(model.loadVideo(QStringLiteral("demo"), QStringLiteral("en-US")));
        const QString file = model.temporaryVideoURL()->toLocalFile();
        QVERIFY(QFile::remove(file)); // gone behind its back
        const int mark = TestSupport::sharedLogCount();
        model.cleanup();
        // The URL is dropped as soon as cleanup() returns, before the outcome of the deletion is
        // known.
        QVERIFY(!model.temporaryVideoURL());
        // The deletion is tried on the worker pool, so its line may arrive after cleanup() has
        // returned.
        QTRY_COMPARE(TestSupport::sharedLogMessagesSince(mark).size(), 1);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.first().startsWith(QLatin1String("Failed to cleanup temporary file, ")));
    }

    void destroyedMidLoadLeavesNoFile()
    {
        installResources({QStringLiteral("demo.mp4"), QStringLiteral("demo - en-US.wav"),
                          QStringLiteral("background-music - demo.wav")});
        auto model = std::make_unique<VideoPlayerViewModel>();
        // Starts the load without waiting for it. Awaiting it would finish the export, and there
        // would be no moment in the middle to destroy the model.
        fireAndForget(model->loadVideo(QStringLiteral("demo"), QStringLiteral("en-US")), QStringLiteral("load a clip"));
        // Gone while the export writes its file: the file appears when the
        // export starts, and the load can only go on once events are handled.
        QElapsedTimer waited;
        waited.start();
        // The limit of 30 s turns an export that never starts into a failed check below instead of
        // an endless loop.
        while (temporaryClips().isEmpty() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        QVERIFY(!temporaryClips().isEmpty());
        // No events are handled between the end of the loop and this line, so the load is still
        // pending when its model goes.
        model.reset();
        // An empty folder alone is not enough, since a worker still running could yet write a
        // file. The pool must be idle as well.
        QTRY_VERIFY_WITH_TIMEOUT(temporaryClips().isEmpty() && QThreadPool::globalInstance()->activeThreadCount() == 0,
                                 30000);

        // Destroyed after a load: its file goes with it.
        auto loaded = std::make_unique<VideoPlayerViewModel>();
        TestSupport::await(loaded->loadVideo(QStringLiteral("demo"), QStringLiteral("en-US")));
        QCOMPARE(temporaryClips().size(), 1);
        loaded.reset();
        // The file is removed on the worker pool, not by the destructor itself.
        QTRY_COMPARE(temporaryClips(), QStringList());
    }
};

// The .moc file is included because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestVideoPlayback)
#include "test_videoplayback.moc"
