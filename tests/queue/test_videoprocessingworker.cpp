// The per-video worker driven by a real queue over generated clips, with the
// real on-device recognizer.

#include "MediaClips.h"
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "media/AudioExtraction.h"
#include "media/BatchTranscriptionPool.h"
#include "queue/VideoProcessingWorker.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

using TestSupport::await;

namespace {

// Wires a real queue and a real worker to one notification center, one settings object and one
// processing state, and records what the worker reports in plain lists the tests read afterwards.
// Only the writability and sign-in answers are canned. The callbacks capture the fixture's
// address, so it has to stay where it was built. The worker is declared after the queue and is
// therefore destroyed before the queue it points to.
struct Fixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    std::unique_ptr<VideoQueueManager> queue;
    std::unique_ptr<VideoProcessingWorker> worker;
    // Batch index, file name and stage, in the order the worker reported them. The index counts
    // from 1, not 0.
    QList<std::tuple<qint64, QString, TranscriptionStage>> stages;
    // One entry per hand-back: the video, its voice notes and its full transcript. A video that
    // ends without a hand-back leaves no entry, so this list can be shorter than the completion
    // count.
    QList<std::tuple<QUrl, QList<VoicenoteData>, QString>> handBacks;
    // Never reset, and runBatch() waits for it to equal the size of its batch, so one fixture
    // serves one batch.
    int completions = 0;
    int startsOfProcessing = 0;
    // How often each clip's sound was read, by file name.
    std::shared_ptr<QHash<QString, int>> reads = std::make_shared<QHash<QString, int>>();

    // With `countReads`, the sound is read through a reader that counts the reads.
    explicit Fixture(std::function<QCoro::Task<QStringList>(QByteArray)> listFolderNames = {}, bool countReads = true)
    {
        // Creating the two subfolders also creates the sorted folder above them, so it exists on
        // disk before the bookmark to it is made.
        const QString sorted = dir.filePath(QStringLiteral("sorted"));
        QDir(sorted).mkpath(QStringLiteral("Travel"));
        QDir(sorted).mkpath(QStringLiteral("Work"));
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));

        VideoQueueCollaborators c;
        c.center = &center;
        // The settings are handed out as a pointer to the fixture's own object, so a change a test
        // makes in the middle of a batch is seen by the next lookup.
        c.currentSettings = [this]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.isWritable = [](const QUrl &) { return true; };
        c.listFolderNames = std::move(listFolderNames);
        queue = std::make_unique<VideoQueueManager>(c);

        // The worker takes a plain pointer to the queue, which is why the queue is built first.
        VideoProcessingWorkerCollaborators w;
        w.center = &center;
        w.queue = queue.get();
        w.processingState = &state;
        w.currentSettings = [this]() -> Settings * { return &settings; };
        w.transcriptionOptions.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
        if (countReads) {
            w.transcriptionOptions.extractAudio = [reads = reads](QUrl url,
                                                                  AudioReadLog log) -> QCoro::Task<AudioPCMBuffer> {
                // Counted before the read is awaited, so a read that fails counts as well. That is
                // how a clip without sound can reach 2.
                ++(*reads)[url.fileName()];
                co_return co_await extractAudioFromVideo(url, std::move(log));
            };
        }
        worker = std::make_unique<VideoProcessingWorker>(w);
        QObject::connect(worker.get(), &VideoProcessingWorker::stageReported, worker.get(),
                         [this](qint64 i, const QString &n, TranscriptionStage s) {
                             stages.append({i, n, s});
                         });
        QObject::connect(worker.get(), &VideoProcessingWorker::handedBack, worker.get(),
                         [this](const QUrl &u, const QList<VoicenoteData> &v, const QString &t) {
                             handBacks.append({u, v, t});
                         });
        center.addObserver(QStringLiteral("videoProcessingCompleted"), worker.get(),
                           [this](const Notification &) { ++completions; });
        center.addObserver(QStringLiteral("processingStateChanged"), worker.get(), [this](const Notification &) {
            // Counts only the notifications sent while a batch runs with nothing completed and no
            // current video yet. Once the first video is under way the index is no longer 0, so a
            // normal batch adds exactly one.
            if (state.isProcessing() && state.completedVideoCount() == 0 && state.currentVideoIndex() == 0)
                ++startsOfProcessing;
        });
    }

    // Only builds the URL; neither the "in" folder nor the file is created here.
    QUrl input(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(QStringLiteral("in/") + name)); }

    // Adds the videos, starts the queue and waits up to two minutes for the end. The adding is
    // awaited so that the queue holds the whole batch before it starts. A timeout fails the test
    // but returns only from this helper, so the caller's own checks still run after it.
    void runBatch(const QList<QUrl> &videos)
    {
        TestSupport::await(queue->addVideos(videos));
        queue->startProcessing();
        // Both conditions are needed: an idle queue could also be one that has not begun, and a
        // full completion count does not show that the queue has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!queue->queueState().isProcessing() && completions == videos.size(), 120000);
    }
};

// Picks one video's stages out of the mixed list, keeping order and repeats: (1, A), (2, B), (1,
// C) gives A, C for index 1. A stage reported twice therefore fails a comparison with the expected
// list, and an unknown index gives an empty list.
QList<TranscriptionStage> stagesOf(const QList<std::tuple<qint64, QString, TranscriptionStage>> &stages, qint64 index)
{
    QList<TranscriptionStage> result;
    for (const auto &[i, name, stage] : stages) {
        if (i == index)
            result.append(stage);
    }
    return result;
}

} // namespace

// Each test builds its own fixture, so folders, queue and counters start fresh. The log is shared
// by all of them, so a test marks its position first and reads only the lines written after that.
class TestVideoProcessingWorker : public QObject
{
    Q_OBJECT

private slots:
    // Three clips with the on-device engine and transcript files on: the
    // engine is set up once, each video goes through the stages in order,
    // three completions, and the third clip (no sound) logs its transcript
    // failure under both of its contexts, which are closed afterwards.
    void onDeviceBatchOfThree()
    {
        Fixture f;
        QDir().mkpath(f.dir.filePath(QStringLiteral("in")));
        MediaClips::makeSpokenClip(f.input("IMG_0001.MOV").toLocalFile(),
                                   {{QStringLiteral("Zuli, put this clip in travel."), 0.3}});
        QTest::qWait(20); // each clip is created later than the one before
        MediaClips::makeSpokenClip(f.input("IMG_0002.MOV").toLocalFile(),
                                   {{QStringLiteral("Just a walk in the park."), 0.3}});
        QTest::qWait(20); // each clip is created later than the one before
        MediaClips::ClipSpec silent;
        MediaClips::makeClip(f.input("IMG_0003.MOV").toLocalFile(), silent);
        // Turns on the full transcript, which adds transcribingEntireVideo as the last stage; the
        // static simulation below leaves it off and expects that stage to be absent.
        f.settings.setCreateTranscriptionFile(true);

        const int mark = TestSupport::sharedLogCount();
        f.runBatch({f.input("IMG_0001.MOV"), f.input("IMG_0002.MOV"), f.input("IMG_0003.MOV")});

        QCOMPARE(f.completions, 3);
        QCOMPARE(f.state.completedVideoCount(), 3);
        QCOMPARE(f.state.processedVideosInSession(), 3);
        QCOMPARE(f.startsOfProcessing, 1);
        QVERIFY(f.worker->transcriptionManager().onDeviceEngine() != nullptr);

        // The clip without sound is held to the same four stages: finding no audio does not cut
        // its run short.
        const QList<TranscriptionStage> full{
            TranscriptionStage::initializingTranscriptionSystem, TranscriptionStage::extractingAudio,
            TranscriptionStage::extractingActionWords, TranscriptionStage::transcribingEntireVideo};
        for (qint64 i = 1; i <= 3; ++i)
            QCOMPARE(stagesOf(f.stages, i), full);
        QCOMPARE(std::get<1>(f.stages.at(0)), QStringLiteral("IMG_0001.MOV"));

        QCOMPARE(f.handBacks.size(), 3);
        QCOMPARE(std::get<0>(f.handBacks.at(0)).fileName(), QStringLiteral("IMG_0001.MOV"));
        // Checked before first() is called, which must not be used on an empty list.
        QVERIFY(!std::get<1>(f.handBacks.at(0)).isEmpty());
        // Only one word is compared, ignoring case, so the recognizer may word the rest of the
        // sentence differently.
        QVERIFY(std::get<1>(f.handBacks.at(0))
                    .first()
                    .transcription.contains(QStringLiteral("travel"), Qt::CaseInsensitive));
        // The second clip has speech but no voice note, so speech alone must not produce one.
        QVERIFY(std::get<1>(f.handBacks.at(1)).isEmpty());
        QVERIFY(std::get<2>(f.handBacks.at(0)).contains(QStringLiteral("travel"), Qt::CaseInsensitive));
        QCOMPARE(std::get<2>(f.handBacks.at(2)), QString());
        QCOMPARE(f.queue->processingVoicenotes().size(), 3);
        QVERIFY(f.queue->queueState().isCompleted());
        // The transcript reuses what the voice-note search read; a clip without
        // sound is tried by both.
        QCOMPARE(f.reads->value(QStringLiteral("IMG_0001.MOV")), 1);
        QCOMPARE(f.reads->value(QStringLiteral("IMG_0002.MOV")), 1);
        QCOMPARE(f.reads->value(QStringLiteral("IMG_0003.MOV")), 2);

        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(lines.count(QStringLiteral("Initializing transcription system...")), 1);
        QCOMPARE(lines.count(QStringLiteral("Transcription system initialized")), 1);
        // Every line about the third clip's transcript must carry both contexts in one bracket,
        // the video's first and the method's after it. The counter guards against a loop that
        // passes because no such line was logged.
        int nested = 0;
        for (const QString &line : lines) {
            if (line.contains(QStringLiteral("getFullTranscriptionFromVideo()"))
                && line.contains(QStringLiteral("IMG_0003"))) {
                ++nested;
                QVERIFY2(
                    line.startsWith(QStringLiteral("[IMG_0003.MOV, currentIndex=3, getFullTranscriptionFromVideo()] ")),
                    qPrintable(line));
            }
        }
        QVERIFY(nested > 0);
        QVERIFY(lines.contains(
            QStringLiteral("[IMG_0003.MOV, currentIndex=3, getFullTranscriptionFromVideo()] Extracting audio "
                           "from video, url.path='")
            + f.input("IMG_0003.MOV").toLocalFile() + QLatin1Char('\'')));
        QVERIFY(lines.contains(QStringLiteral("[IMG_0001.MOV, currentIndex=1] Full transcription generated for '")
                               + f.input("IMG_0001.MOV").toLocalFile() + QLatin1Char('\'')));
        // A context left open would go on prefixing the lines of later tests, since the log
        // outlives the fixture.
        QVERIFY(await(globalLog().contextStack()).isEmpty());
    }

    // The batch's clips are decoded ahead of the loop, yet each clip's lines
    // (its sound's reading and the recognizer's messages) are logged in its
    // turn, under its own context.
    void aheadDecodedClipsLogInTheirTurn()
    {
        // Leaves the counting reader out, so the sound is read the worker's own way and the reads
        // map stays empty here.
        Fixture f({}, false);
        QDir().mkpath(f.dir.filePath(QStringLiteral("in")));
        MediaClips::makeSpokenClip(f.input("IMG_0001.MOV").toLocalFile(),
                                   {{QStringLiteral("Zuli, put this clip in travel."), 0.3}});
        QTest::qWait(20); // the second clip is created later
        MediaClips::makeSpokenClip(f.input("IMG_0002.MOV").toLocalFile(),
                                   {{QStringLiteral("Just a walk in the park."), 0.3}});

        const int mark = TestSupport::sharedLogCount();
        f.runBatch({f.input("IMG_0001.MOV"), f.input("IMG_0002.MOV")});
        QCOMPARE(f.handBacks.size(), 2);
        // Shows that both clips really went through the pool; without it, the log checks below
        // would say nothing about decoding ahead.
        QCOMPARE(f.worker->transcriptionManager().batchPool()->clipsStarted(), 2);

        int readings = 0;
        int recognizerLines = 0;
        QString current;
        for (const QString &line : TestSupport::sharedLogMessagesSince(mark)) {
            // The prefix includes the closing bracket, so it matches only a line logged directly
            // under the clip's own context. A line with a further nested context, or with none,
            // clears the current clip.
            if (line.startsWith(QStringLiteral("[IMG_0001.MOV, currentIndex=1] ")))
                current = QStringLiteral("IMG_0001.MOV");
            else if (line.startsWith(QStringLiteral("[IMG_0002.MOV, currentIndex=2] ")))
                current = QStringLiteral("IMG_0002.MOV");
            else
                current.clear();
            const qsizetype at = line.indexOf(QStringLiteral("Extracting audio from video, url.path='"));
            if (at >= 0) {
                ++readings;
                // The search starts at the message, past the prefix, which also holds the file
                // name. The slash and the closing quote make the whole file name match.
                QVERIFY2(!current.isEmpty() && line.mid(at).contains(QLatin1Char('/') + current + QLatin1Char('\'')),
                         qPrintable(line));
            }
            // These lines name no file, so the check is only that each stands under one of the two
            // clips.
            if (line.contains(QStringLiteral("[PocketSphinx] ")) && line.contains(QStringLiteral("CMN:"))) {
                ++recognizerLines;
                QVERIFY2(!current.isEmpty(), qPrintable(line));
            }
        }
        QCOMPARE(readings, 2);
        QVERIFY(recognizerLines > 0);
    }

    // The static simulation with transcript files off: asked with the batch
    // index, no transcript stage, empty transcripts. A sorted folder that
    // disappears from the settings mid-batch costs the later video its
    // voice notes, but the batch still ends.
    void staticPolicyAndLostSortedFolder()
    {
        Fixture f;
        f.settings.setTranscriptionPolicy(TranscriptionPolicyEnum::SimulateResponseStatic);
        // The rows are picked by batch index. Video 1 gets the row starting with "one", video 2
        // the row with "two" and "two end", hence two voice notes. The "zero" row would show up if
        // the index were counted from 0.
        f.settings.setTranscriptionStaticResponse(QStringLiteral(R"([["zero", ""], ["one", ""], ["two", "two end"]])"));
        QList<QUrl> videos;
        for (const char *name : {"a.mp4", "b.mp4"}) {
            // One byte is no playable clip, so the voice notes can only come from the simulated
            // answer.
            TestSupport::writeFile(f.input(QString::fromLatin1(name)).toLocalFile(), "x");
            videos.append(f.input(QString::fromLatin1(name)));
            QTest::qWait(20); // each file is created later than the one before
        }
        const int mark = TestSupport::sharedLogCount();
        f.runBatch(videos);
        QCOMPARE(f.handBacks.size(), 2);
        QCOMPARE(std::get<1>(f.handBacks.at(0)).first().transcription, QStringLiteral("one"));
        QCOMPARE(std::get<1>(f.handBacks.at(1)).size(), 2);
        QCOMPARE(std::get<1>(f.handBacks.at(1)).first().transcription, QStringLiteral("two"));
        QCOMPARE(std::get<2>(f.handBacks.at(0)), QString());
        QVERIFY(!stagesOf(f.stages, 1).contains(TranscriptionStage::transcribingEntireVideo));
        QVERIFY(f.worker->transcriptionManager().onDeviceEngine() == nullptr);
        QVERIFY(!TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Initializing transcription system...")));

        Fixture g;
        g.settings.setTranscriptionPolicy(TranscriptionPolicyEnum::SimulateResponseAutoGen);
        QList<QUrl> more;
        for (const char *name : {"c.mp4", "d.mp4"}) {
            TestSupport::writeFile(g.input(QString::fromLatin1(name)).toLocalFile(), "x");
            more.append(g.input(QString::fromLatin1(name)));
            QTest::qWait(20); // each file is created later than the one before
        }
        // Runs on the first hand-back, after c.mp4 has its notes and before d.mp4 is looked at.
        // The second video then finds no sorted folder and is not handed back, yet it is still
        // completed: one hand-back, two completions.
        QObject::connect(g.worker.get(), &VideoProcessingWorker::handedBack, g.worker.get(),
                         [&g]() { g.settings.setSortedFolder(std::nullopt); });
        const int lostMark = TestSupport::sharedLogCount();
        g.runBatch(more);
        QCOMPARE(g.completions, 2);
        QCOMPARE(g.handBacks.size(), 1);
        QCOMPARE(g.state.completedVideoCount(), 2);
        QVERIFY(TestSupport::sharedLogMessagesSince(lostMark).contains(
            QStringLiteral("[d.mp4, currentIndex=2] settings.sortedFolder == nil!")));
        QVERIFY(await(globalLog().contextStack()).isEmpty());
    }

    // A sorted folder whose names cannot be listed: the voice notes are still
    // looked for, with no folder names.
    void folderListingFails()
    {
        Fixture f([](QByteArray) -> QCoro::Task<QStringList> {
            throw PlatformError::fromErrno(EACCES, QStringLiteral("sorted folder"));
            // Never reached, but it makes the lambda a coroutine, so the error travels in the
            // returned task and surfaces where the task is awaited instead of at the call.
            co_return QStringList();
        });
        QDir().mkpath(f.dir.filePath(QStringLiteral("in")));
        MediaClips::makeSpokenClip(f.input("note.mp4").toLocalFile(),
                                   {{QStringLiteral("Zuli, put this clip in travel."), 0.3}});
        const int mark = TestSupport::sharedLogCount();
        f.runBatch({f.input("note.mp4")});
        QCOMPARE(f.handBacks.size(), 1);
        QVERIFY(!std::get<1>(f.handBacks.at(0)).isEmpty());
        // The sorted folder does hold Travel and Work, so an empty folder list in the log can only
        // come from the failed listing.
        bool sawNoFolders = false;
        for (const QString &line : TestSupport::sharedLogMessagesSince(mark))
            sawNoFolders = sawNoFolders
                || (line.startsWith(QStringLiteral("[note.mp4, currentIndex=1] "))
                    && line.contains(QStringLiteral("existingFolders=[]")));
        QVERIFY(sawNoFolders);
    }
};

// Runs the tests with an event loop but no GUI application; the waiting macros and the awaited
// tasks depend on that loop.
QTEST_GUILESS_MAIN(TestVideoProcessingWorker)
#include "test_videoprocessingworker.moc"
