/*
 * Exercises the manager that plays a stretch of a video's sound, mostly against scripted players
 * and once against the real one. The factory passed to the manager records each player it makes,
 * so a test can drive ticks, end of media and errors by hand and then read back pauses, seeks and
 * observers. Results are checked through the manager's state, its change signals and the shared
 * log. The player list and the seek hold are reset before each test, while the temporary folder
 * and its placeholder video serve the whole run.
 */
#include "TestSupport.h"
#include "fakes/ScriptedVoicenotePlayer.h"

#include "media/PlayVoicenoteAudioManager.h"

#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <map>

class TestVoicenotePlayback : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Points to a file that exists but holds plain text. That is enough for the manager's
    // existence check, and scripted players never decode it; the real player test relies on it
    // being undecodable.
    QUrl m_video;
    // Shared ownership keeps each player inspectable after the manager has let go of it. The order
    // is the order of creation, so the size also tells how many playbacks got as far as needing a
    // player.
    QList<std::shared_ptr<ScriptedVoicenotePlayer>> m_players;
    // When set, it is handed to players made from then on, and their seek stays pending until the
    // future finishes. It has to be set before the player is made, since the factory reads it at
    // that moment.
    std::optional<QFuture<void>> m_nextSeekHold;

    std::unique_ptr<PlayVoicenoteAudioManager> makeManager()
    {
        // The lambda captures this, so the manager must not outlive the test object. The factory
        // runs only when the manager asks for a player, not when the manager is built.
        return std::make_unique<PlayVoicenoteAudioManager>([this](const QUrl &url) {
            auto player = std::make_shared<ScriptedVoicenotePlayer>();
            player->url = url;
            player->seekHold = m_nextSeekHold;
            m_players << player;
            return player;
        });
    }

private slots:
    void initTestCase()
    {
        m_video = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Beach day.mov")));
        TestSupport::writeFile(m_video.toLocalFile(), QByteArray("not really a movie"));
    }

    void init()
    {
        // Qt Test calls init before every test function, and the exact list sizes checked below
        // depend on starting from an empty list.
        m_players.clear();
        m_nextSeekHold.reset();
    }

    void secondNoteStopsTheFirst()
    {
        auto manager = makeManager();
        QSignalSpy playingSpy(manager.get(), &PlayVoicenoteAudioManager::isPlayingChanged);
        QSignalSpy idSpy(manager.get(), &PlayVoicenoteAudioManager::currentVoicenoteIdChanged);
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        QVERIFY(!manager->isPlayingVoicenote(first));

        // The log is shared by all tests, so each check remembers the current count and looks only
        // at what was added after it.
        const int mark = TestSupport::sharedLogCount();
        TestSupport::await(manager->playVoicenote(m_video, 12.5, 3.0, first));
        QCOMPARE(m_players.size(), 1);
        auto a = m_players[0];
        QCOMPARE(a->url, m_video);
        QCOMPARE(a->seeks, QList<double>{12.5});
        QCOMPARE(a->plays, 1);
        QCOMPARE(a->lastInterval, 0.1);
        QVERIFY(manager->isPlaying());
        QCOMPARE(manager->currentVoicenoteId(), std::optional<QUuid>(first));
        QVERIFY(manager->isPlayingVoicenote(first));
        QVERIFY(!manager->isPlayingVoicenote(second));
        QCOMPARE(manager->property("isPlaying").toBool(), true);
        QCOMPARE(manager->property("currentVoicenoteId").toUuid(), first);

        // The stop line appears even though nothing was playing: a new playback goes through the
        // stop path first. From idle this changes no state, so it adds no signals to the spies.
        // The id is logged in upper case without braces, and whole seconds keep their decimal, as
        // in 3.0.
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark),
                 (QStringList{
                     QStringLiteral(
                         "PlayVoicenoteAudioManager.playVoicenote() called, url.lastPathComponent='Beach day.mov', "
                         "startSeconds=12.5, durationSeconds=3.0, voicenoteId=")
                         + first.toString(QUuid::WithoutBraces).toUpper(),
                     QStringLiteral("Stopping voicenote playback"),
                     QStringLiteral("Started playing voicenote segment"),
                 }));

        TestSupport::await(manager->playVoicenote(m_video, 20, 1.25, second));
        QCOMPARE(m_players.size(), 2);
        QCOMPARE(a->pauses, 1);
        // Stopping must detach the old player as well as pause it, or its later ticks and its end
        // of media could reach the manager.
        QVERIFY(a->observers.empty());
        QVERIFY(!a->endHandler);
        QVERIFY(manager->isPlayingVoicenote(second));
        QVERIFY(!manager->isPlayingVoicenote(first));
        // playing went true once; the id went first -> none -> second.
        QCOMPARE(playingSpy.count(), 3);
        // Both counts of three come from start, stop, start: playing is signalled as true, false,
        // true, and the id as first, null, second. The null in the middle shows that the switch
        // passes through a real stop.
        QCOMPARE(idSpy.count(), 3);
        QCOMPARE(idSpy.at(1).at(0).toUuid(), QUuid());

        // A late tick of the old player never stops the new playback.
        a->tick(100);
        QTest::qWait(20); // nothing follows: the late tick's stop would be handled on the next turn
        QVERIFY(manager->isPlayingVoicenote(second));

        TestSupport::await(manager->stopVoicenote());
        QVERIFY(!manager->isPlaying());
        QCOMPARE(manager->currentVoicenoteId(), std::nullopt);
        QCOMPARE(m_players[1]->pauses, 1);
    }

    void stopsAtTheEndTime()
    {
        auto manager = makeManager();
        const QUuid id = QUuid::createUuid();
        TestSupport::await(manager->playVoicenote(m_video, 2.0, 1.5, id));
        auto player = m_players.last();
        // The end time is 2.0 + 1.5 = 3.5. These values are exact in binary, so the tick at 3.5
        // tests the boundary itself without rounding; 3.45 falls just short of it.
        player->tick(2.0);
        player->tick(3.45);
        QTest::qWait(20); // short of the end time: it plays on
        QVERIFY(manager->isPlayingVoicenote(id));
        player->tick(3.5); // at the end time exactly
        // The stop is handled on a later turn of the event loop, so the state has to be polled
        // instead of read right after the tick.
        QTRY_VERIFY(!manager->isPlaying());
        QCOMPARE(player->pauses, 1);
        QVERIFY(player->observers.empty());
        // Further ticks are harmless.
        player->tick(3.6);
        QTest::qWait(20); // nothing follows: a second pause would be handled on the next turn
        QCOMPARE(player->pauses, 1);
    }

    void endOfMediaAndErrorsStopToo()
    {
        auto manager = makeManager();
        const QUuid id = QUuid::createUuid();
        // A stretch reaching past the end of the file never reaches its end time.
        TestSupport::await(manager->playVoicenote(m_video, 8.0, 30.0, id));
        // The end time would be 38.0, which no tick here reaches; the end handler called without
        // an error text has to finish the playback.
        m_players.last()->endHandler(std::nullopt);
        QTRY_VERIFY(!manager->isPlaying());

        TestSupport::await(manager->playVoicenote(m_video, 1.0, 2.0, id));
        // Taken after the playback has started, so its own log lines are left out and the error is
        // the first entry.
        const int mark = TestSupport::sharedLogCount();
        m_players.last()->endHandler(QStringLiteral("Could not decode the stream"));
        QTRY_VERIFY(!manager->isPlaying());
        const auto entries = TestSupport::sharedLogEntries().mid(mark);
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.first().severity, LogSeverity::error);
        QCOMPARE(entries.first().message, QStringLiteral("Voicenote playback failed: Could not decode the stream"));
    }

    void missingFileStaysIdle()
    {
        auto manager = makeManager();
        const QUuid id = QUuid::createUuid();
        TestSupport::await(manager->playVoicenote(m_video, 0.5, 1.0, id));
        QVERIFY(manager->isPlaying());

        const QString gone = m_dir.filePath(QStringLiteral("deleted since.mov"));
        const int mark = TestSupport::sharedLogCount();
        TestSupport::await(manager->playVoicenote(QUrl::fromLocalFile(gone), 0.5, 1.0, QUuid::createUuid()));
        QCOMPARE(m_players.size(), 1);     // no player was made for the missing file
        QCOMPARE(m_players[0]->pauses, 1); // the earlier note was stopped
        QVERIFY(!manager->isPlaying());
        QCOMPARE(manager->currentVoicenoteId(), std::nullopt);
        const auto entries = TestSupport::sharedLogEntries().mid(mark);
        // The three entries are the call itself, the stop of the earlier note and the error. The
        // stop comes before the file check fails, which is why a missing file still silences what
        // was playing.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[1].message, QStringLiteral("Stopping voicenote playback"));
        QCOMPARE(entries[2].severity, LogSeverity::error);
        QCOMPARE(entries[2].message, QStringLiteral("Source video file does not exist: ") + gone);
    }

    void stopDuringTheSeekAbandonsThePlay()
    {
        auto manager = makeManager();
        // Holds the seek open so that a stop can arrive between making the player and starting it.
        // The gate is finished by hand further down.
        QPromise<void> gate;
        gate.start();
        m_nextSeekHold = gate.future();
        const QUuid id = QUuid::createUuid();
        auto playing = manager->playVoicenote(m_video, 4.0, 1.0, id);
        // The file is looked for on the worker pool first.
        QTRY_COMPARE(m_players.size(), 1);
        // The player exists but its seek is pending, so the call has not finished and the manager
        // does not yet count as playing.
        QVERIFY(!playing.isReady());
        QVERIFY(!manager->isPlaying());

        TestSupport::await(manager->stopVoicenote());
        // Released only after the stop, so the playback resumes from its seek to find itself
        // abandoned. Its future must still finish, or the await below would hang; no play call and
        // no observer may follow.
        gate.finish();
        TestSupport::await(std::move(playing));
        QCOMPARE(m_players[0]->plays, 0);
        QVERIFY(m_players[0]->observers.empty());
        QVERIFY(!manager->isPlaying());
        QCOMPARE(manager->currentVoicenoteId(), std::nullopt);
    }

    // A stop, or another playback, while the file is still looked for wins:
    // the first playback never makes its player.
    void stopWhileTheFileIsLookedForAbandonsThePlay()
    {
        auto manager = makeManager();
        auto first = manager->playVoicenote(m_video, 4.0, 1.0, QUuid::createUuid());
        // Nothing is awaited between the two calls, so the stop is requested while the first
        // playback is still pending.
        TestSupport::await(manager->stopVoicenote());
        TestSupport::await(std::move(first));
        QCOMPARE(m_players.size(), 0);
        QVERIFY(!manager->isPlaying());

        auto abandoned = manager->playVoicenote(m_video, 4.0, 1.0, QUuid::createUuid());
        const QUuid second = QUuid::createUuid();
        TestSupport::await(manager->playVoicenote(m_video, 6.0, 1.0, second));
        TestSupport::await(std::move(abandoned));
        // The only player belongs to the second playback. Awaiting the abandoned one first makes
        // sure it had its chance to create another.
        QCOMPARE(m_players.size(), 1);
        QCOMPARE(manager->currentVoicenoteId(), std::optional<QUuid>(second));
    }

    // clang-format off
    void numbersInShortestForm_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << QStringLiteral("3.0");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
        QTest::newRow("half") << 12.5 << QStringLiteral("12.5");
        QTest::newRow("tenth") << 0.1 << QStringLiteral("0.1");
        // In doubles this sum is not 0.3, and all 17 digits are needed to read the same value
        // back. Whole numbers keep a trailing .0, and very small ones switch to an exponent.
        QTest::newRow("sum") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
        QTest::newRow("negative") << -2.25 << QStringLiteral("-2.25");
        QTest::newRow("tiny") << 0.00001 << QStringLiteral("1e-05");
    }
    // clang-format on

    void numbersInShortestForm()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(shortestDecimal(value), text);
    }

    // The real player on a real clip: it starts, and stops at the end of the
    // stretch by itself (sound goes nowhere when the machine has no device).
    void realPlayerStopsByItself()
    {
        const QString clip = m_dir.filePath(QStringLiteral("tone.mp4"));
        QProcess ffmpeg;
        // Needs ffmpeg on the search path. The clip lasts 3 seconds while the stretch ends at 0.5
        // + 0.6 = 1.1, so the end time is reached well before the end of the media.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error",   "-y",
                      "-f",           "lavfi",     "-i",      "testsrc=size=64x48:rate=10:duration=3",
                      "-f",           "lavfi",     "-i",      "sine=frequency=440:duration=3",
                      "-c:v",         "libx264",   "-preset", "ultrafast",
                      "-pix_fmt",     "yuv420p",   "-c:a",    "aac",
                      "-shortest",    clip});
        // Also false when the program could not be started, so a machine without ffmpeg fails
        // here.
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        // Built without a factory, so the manager uses its real player.
        PlayVoicenoteAudioManager manager;
        const QUuid id = QUuid::createUuid();
        TestSupport::await(manager.playVoicenote(QUrl::fromLocalFile(clip), 0.5, 0.6, id));
        QVERIFY(manager.isPlayingVoicenote(id));
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isPlaying(), 8000);

        // A file that is no movie at all fails in the player: the manager
        // does not stay "playing".
        const int mark = TestSupport::sharedLogCount();
        TestSupport::await(manager.playVoicenote(m_video, 0.5, 0.6, id));
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isPlaying(), 8000);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // Searches all new lines, because the call logs other messages besides the failure and the
        // wording after the prefix comes from the player.
        QVERIFY2(
            std::any_of(lines.begin(), lines.end(),
                        [](const QString &l) { return l.startsWith(QLatin1String("Voicenote playback failed: ")); }),
            qPrintable(lines.join(u'\n')));
    }
};

// Runs the tests with a core application only: there is an event loop for the awaits and timed
// waits, but no display is needed.
QTEST_GUILESS_MAIN(TestVoicenotePlayback)
#include "test_voicenoteplayback.moc"
