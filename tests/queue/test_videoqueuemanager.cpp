#include "MediaClips.h"
#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "categorization/SortedFileManager.h"
#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "foundation/URLUtil.h"
#include "media/VideoMetadata.h"
#include "queue/VideoQueueManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <memory>

using TestSupport::await;

namespace {

// Gives the text the running application would show for a key, so tests compare against the table
// instead of repeating English sentences.
QString tr_(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

// The text of a key up to its "{error}" placeholder.
QString prefixOf(const char *key)
{
    // Without a placeholder, indexOf gives -1 and left(-1) returns the whole text, so a caller
    // would then compare the full sentence. initTestCase makes sure that both keys used with this
    // helper do contain it.
    const QString text = tr_(key);
    return text.left(text.indexOf(QStringLiteral("{error}")));
}

// The real sorted-folder manager, with resolution number `failOn` refused as
// if the folder had gone in between.
class FlakyFileManager : public SortedFileManagerProtocol
{
public:
    // Counts each resolution, refused ones included, since the increment comes before the
    // comparison in resolveBookmark.
    int calls = 0;
    // The 1-based number of the resolution to refuse. At 0 none is refused, because the count is
    // already 1 at the first comparison.
    int failOn = 0;

    // As this is a coroutine, the exception is stored in the task and reaches the caller at its
    // co_await, not at the call itself.
    QCoro::Task<QUrl> resolveBookmark(QByteArray bookmark) override
    {
        if (++calls == failOn)
            throw PlatformError::fromErrno(ENOENT, QStringLiteral("sorted folder"));
        co_return co_await SortedFileManager::shared().resolveBookmark(bookmark);
    }
    // This and the two methods below are not coroutines: they pass the shared manager's task
    // straight on, so copies, text files and tags act on the real disk and are not counted.
    QCoro::Task<QString> copyFile(QUrl source, QByteArray bookmark, QStringList relativePath, QString fileName,
                                  QString ext) override
    {
        return SortedFileManager::shared().copyFile(source, bookmark, relativePath, fileName, ext);
    }
    QCoro::Task<QString> createTextFile(QByteArray bookmark, QStringList relativePath, QString fileName, QString ext,
                                        QString content) override
    {
        return SortedFileManager::shared().createTextFile(bookmark, relativePath, fileName, ext, content);
    }
    QCoro::Task<QStringList> applyTags(QUrl url, QStringList tags) override
    {
        return SortedFileManager::shared().applyTags(url, tags);
    }
};

// A fresh queue over a temporary sorted folder, with its own notification
// centre, processing state and settings.
// Stands in for the transcription worker: answers each clip with what
// `answer` gives for its job, on the next turn of the event loop.
struct StandInWorker : ClipWorker
{
    // May be left empty, in which case each clip is answered with nullopt. That differs from an
    // empty ClipResult: nullopt adds no operation to the preview, an empty result adds one.
    std::function<std::optional<ClipResult>(const ClipJob &)> answer;
    // The jobs in the order received. A job is recorded before the worker suspends, so a test can
    // see its entry here before `answer` has run for it.
    QList<ClipJob> jobs;

    QCoro::Task<std::optional<ClipResult>> process(ClipJob job) override
    {
        jobs.append(job);
        // The timer must be running before it is awaited, since QCoro resumes at once on an
        // inactive timer. With an interval of 0 it fires when control is back in the event loop,
        // so the batch never gets its result within the call that handed out the job.
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(0);
        co_await tick;
        // `answer` is called after the suspension, so whatever it changes, such as removing the
        // folder or resetting the queue, happens while the batch is waiting for this clip.
        co_return answer ? answer(job) : std::nullopt;
    }
};

// Owns everything the manager is given pointers to. The queue is declared after the directory,
// centre, state and settings, and members are destroyed in reverse order, so the manager goes
// before the objects it points to. Keep it below them when adding members.
struct Fixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    // Read at each request for the settings, so clearing it in the middle of a batch makes the
    // settings vanish from then on.
    bool settingsLoaded = true;
    // The answer given for any folder the manager asks about; the real permissions play no part.
    bool writable = true;
    // Copied into the collaborators by make(), so a test that wants its own manager has to set
    // this before calling make(). It is not owned here.
    SortedFileManagerProtocol *fileManager = nullptr;
    std::unique_ptr<VideoQueueManager> queue;
    QList<QUrl> announced; // "processQueuedVideo" in post order
    // Counts from make() on, intake included. Tests that care about a later step either take the
    // value beforehand and compare the difference, or count the intake in.
    int queueChangedPosts = 0;

    // Lies beside the "in" folder that holds the clips, so removing the sorted folder leaves the
    // source clips in place.
    QString sortedPath() const { return dir.filePath(QStringLiteral("sorted")); }

    // `subfolders` of the sorted folder; names beginning with "." are hidden.
    explicit Fixture(const QStringList &subfolders = {QStringLiteral("Travel"), QStringLiteral("Work")})
    {
        // The folder is made before the bookmark below is taken from it, so the bookmark refers to
        // something that exists. With an empty `subfolders` the folder still exists and is simply
        // empty.
        QDir().mkpath(sortedPath());
        for (const QString &name : subfolders)
            QDir(sortedPath()).mkpath(name);
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sortedPath())));
    }

    // Builds the manager and hooks the two recorders to it. The reference returned is valid until
    // `queue` is reset or make() is called again, since either destroys the manager behind it.
    VideoQueueManager &make()
    {
        VideoQueueCollaborators c;
        c.center = &center;
        // Hands out the fixture's own settings object, not a copy, so a later change to `settings`
        // is seen the next time the manager asks.
        c.currentSettings = [this]() -> Settings * { return settingsLoaded ? &settings : nullptr; };
        c.processingState = &state;
        c.fileManager = fileManager;
        c.isWritable = [this](const QUrl &) { return writable; };
        queue = std::make_unique<VideoQueueManager>(c);
        // The recorders are registered with the manager as their object, whereas observers a test
        // adds itself are registered with the test object.
        center.addObserver(QStringLiteral("processQueuedVideo"), queue.get(),
                           [this](const Notification &n) { announced.append(n.userInfo.value("url").toUrl()); });
        center.addObserver(QStringLiteral("videoQueueChanged"), queue.get(),
                           [this](const Notification &) { ++queueChangedPosts; });
        return *queue;
    }

    // A small file standing for a clip, created now.
    QUrl file(const QString &name, const QByteArray &bytes = "not a video")
    {
        const QString path = dir.filePath(QStringLiteral("in/") + name);
        TestSupport::writeFile(path, bytes);
        return QUrl::fromLocalFile(path);
    }

    // Copies a real media clip, for tests that need duration and other metadata, which the bytes
    // written by file() cannot supply. QFile::copy does not overwrite, so a name can be used once
    // per fixture.
    QUrl copyOf(const QString &clip, const QString &name)
    {
        const QString path = dir.filePath(QStringLiteral("in/") + name);
        // QFile::copy does not create folders, so "in" has to exist first.
        QDir().mkpath(QFileInfo(path).path());
        // The QVERIFY macros return without a value on failure and cannot be used in a function
        // that returns a QUrl, so a failed copy ends the whole run instead.
        if (!QFile::copy(MediaClips::standardClip(clip), path))
            qFatal("cannot copy clip");
        return QUrl::fromLocalFile(path);
    }

    // Runs the event loop until the folder checks have ended, whether they led to a batch or a
    // refusal. On a timeout the macro records the failure and returns from this helper only; the
    // calling test goes on with its next line.
    void waitForStart() const { QTRY_VERIFY(!queue->isStartPending()); }
};

// File names without their folders, enough where a test's names are distinct. Where the folder or
// the whole address matters, tests use urlsOf or the path.
QStringList namesOf(const QList<QueuedVideo> &videos)
{
    QStringList names;
    for (const QueuedVideo &v : videos)
        names.append(v.url.fileName());
    return names;
}

QList<QUrl> urlsOf(const QList<QueuedVideo> &videos)
{
    QList<QUrl> urls;
    for (const QueuedVideo &v : videos)
        urls.append(v.url);
    return urls;
}

// Each call makes a new random id, so two notes with equal text are still different notes. Tests
// keep the note they handed to the worker and compare with that one.
VoicenoteData note(const QString &text, double start)
{
    return VoicenoteData{QUuid::createUuid(), text, start, 1.5};
}

} // namespace

// Each private slot is one test, run by Qt Test in the order declared, with initTestCase first. A
// slot whose name ends in _data supplies the rows for the test of the same name, which then runs
// once per row. Tests make their own fixture, so queue state does not carry over; the log is
// shared, which is why they note its length first and read only what was added since.
class TestVideoQueueManager : public QObject
{
    Q_OBJECT

private slots:
    // The refusal and failure texts come from the application's English table.
    void initTestCase()
    {
        LocalizationManager::shared();
        // If a lookup merely gave back its key, the refusal tests would compare a key with the
        // same key and pass with no table loaded at all. This check rules that out.
        for (const char *key :
             {"error.cannot_start_processing.already_processing", "error.cannot_start_processing.queue_empty",
              "error.prerequisites_not_available", "error.sorted_folder_validation_failed",
              "error.preparation_settings_not_available", "error.preparation_failed"})
            QVERIFY2(tr_(key) != QString::fromLatin1(key), key);
        // prefixOf depends on the placeholder in these two texts to know where the fixed part
        // ends.
        QVERIFY(tr_("error.preparation_failed").contains(QStringLiteral("{error}")));
        QVERIFY(tr_("error.sorted_folder_validation_failed").contains(QStringLiteral("{error}")));
    }

    // Intake: missing files and duplicates (pending or repeated in the call)
    // are skipped, observers see the appended order before the sort, and the
    // sort puts older files first.
    void addVideosSkipsAndSortsAfterTheNotification()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        const QUrl older = f.file(QStringLiteral("z_older.mov"));
        // With equal dates the file name would decide and put a_newer.mov first. The pause keeps
        // the dates apart, so the expected order can only come from them.
        QTest::qWait(20); // the next file is created later
        const QUrl newer = f.file(QStringLiteral("a_newer.mov"));
        const QUrl missing = QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("in/missing.mov")));

        // Each entry is the queue as it stood during one post, which is how the order before the
        // sort can be told from the order after it.
        QList<QStringList> seenAtPost;
        f.center.addObserver(QStringLiteral("videoQueueChanged"), this,
                             [&](const Notification &) { seenAtPost.append(namesOf(q.pendingQueue())); });
        QSignalSpy pendingSignals(&q, &VideoQueueManager::pendingQueueChanged);

        const int mark = TestSupport::sharedLogCount();
        // Of the four addresses two are taken. The missing file drops out, and the second `newer`
        // is a duplicate of the first although neither was pending when the call began.
        TestSupport::await(q.addVideos({newer, missing, older, newer}));
        QCOMPARE(seenAtPost, (QList<QStringList>{{"a_newer.mov", "z_older.mov"}}));
        QCOMPARE(namesOf(q.pendingQueue()), (QStringList{"z_older.mov", "a_newer.mov"}));
        // The queue is set once in the appended order and once sorted, so two signals are the
        // least to expect; the exact number is left open.
        QVERIFY(pendingSignals.count() >= 2);
        for (const QueuedVideo &v : q.pendingQueue()) {
            QVERIFY(!v.id.isNull());
            QVERIFY(v.creationDate.isValid());
            QVERIFY(v.addedToQueueDate.isValid());
        }
        const QString skipNewer =
            QStringLiteral("Skipping file '") + newer.path() + QStringLiteral("', it already exists in the queue.");
        // One line for the repeated `newer`. The missing file is passed over without its name
        // appearing in the log.
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).count(skipNewer), 1);
        QVERIFY(!TestSupport::sharedLogMessagesSince(mark).join('\n').contains(QStringLiteral("missing.mov")));

        // Already pending: nothing more is queued and the skip line names the path.
        const int mark2 = TestSupport::sharedLogCount();
        TestSupport::await(q.addVideos({older}));
        QCOMPARE(q.pendingQueue().size(), 2);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark2).contains(
            QStringLiteral("Skipping file '") + older.path() + QStringLiteral("', it already exists in the queue.")));

        // An empty call still announces a change.
        TestSupport::await(q.addVideos({}));
        // Three posts in all: the first intake, the call in which the only file was a duplicate,
        // and the empty call. The observer was registered before the first of them.
        QCOMPARE(seenAtPost.size(), 3);
        QCOMPARE(namesOf(q.pendingQueue()), (QStringList{"z_older.mov", "a_newer.mov"}));
    }

    // A link counts as the item it names; a link to nothing is skipped like
    // a missing file.
    void addVideosTakesLinksAsWhatTheyName()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        const QUrl clip = f.file(QStringLiteral("clip.mov"));
        const QString linked = f.dir.filePath(QStringLiteral("in/linked.mov"));
        const QString dangling = f.dir.filePath(QStringLiteral("in/dangling.mov"));
        QVERIFY(QFile::link(clip.toLocalFile(), linked));
        // gone.mov is never created, so this link exists as a directory entry but leads nowhere.
        QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("in/gone.mov")), dangling));
        TestSupport::await(q.addVideos({QUrl::fromLocalFile(linked), QUrl::fromLocalFile(dangling)}));
        // The clip is queued under the link's own name; what the link leads to decides only
        // whether it is taken.
        QCOMPARE(namesOf(q.pendingQueue()), QStringList{QStringLiteral("linked.mov")});
        QVERIFY(q.pendingQueue().first().creationDate.isValid());
    }

    // Clips the intake has examined are queued as given, without reading the
    // disk (a path gone since is still taken); duplicates are skipped, a
    // missing date becomes the time of queueing, and the sort follows. The
    // same when the work is done on the worker pool.
    // clang-format off
    void examinedClipsAreQueuedAsGiven_data()
    {
        QTest::addColumn<bool>("inBackground");
        QTest::newRow("here") << false;
        QTest::newRow("in the background") << true;
    }
    // clang-format on

    void examinedClipsAreQueuedAsGiven()
    {
        // Both rows share every expectation below, so the direct and the background way must agree
        // on order, dates, posts and log lines.
        QFETCH(bool, inBackground);
        Fixture f;
        VideoQueueManager &q = f.make();
        const QUrl pending = f.file(QStringLiteral("pending.mov"));
        // Queued before the observer is added, so its own post does not show up in `seenAtPost`.
        TestSupport::await(q.addVideos(QList<QUrl>{pending}));
        const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        // Builds paths straight under the temporary directory where nothing is ever written, so a
        // clip queued from here shows that the disk was not consulted.
        const auto at = [&](const char *name) {
            return QUrl::fromLocalFile(f.dir.filePath(QString::fromLatin1(name)));
        };
        QList<QStringList> seenAtPost;
        f.center.addObserver(QStringLiteral("videoQueueChanged"), this,
                             [&](const Notification &) { seenAtPost.append(namesOf(q.pendingQueue())); });
        const int mark = TestSupport::sharedLogCount();
        const QDateTime before = QDateTime::currentDateTime();
        // Three of the six are taken: late.mov, the first b.mov and undated.mov. pending.mov is in
        // the queue already, the second b.mov repeats an address of this call, and the https
        // address is not a local file.
        const QList<ExaminedVideo> clips{{at("gone/late.mov"), day.addDays(2)},
                                         {at("b.mov"), day},
                                         {pending, day},
                                         {at("b.mov"), day.addDays(-9)},
                                         {at("undated.mov"), QDateTime()},
                                         {QUrl(QStringLiteral("https://example.com/c.mov")), day}};
        if (inBackground)
            await(q.addExaminedVideosInBackground(clips));
        else
            q.addExaminedVideos(clips);
        QCOMPARE(seenAtPost, (QList<QStringList>{{"pending.mov", "late.mov", "b.mov", "undated.mov"}}));
        // By date: b.mov on `day`, late.mov two days after, then pending.mov with the date of the
        // file just written, and last undated.mov, dated when it was queued.
        QCOMPARE(namesOf(q.pendingQueue()), (QStringList{"b.mov", "late.mov", "pending.mov", "undated.mov"}));
        // The first b.mov decides. Had the repeat replaced it, the date would be nine days
        // earlier.
        QCOMPARE(q.pendingQueue().at(0).creationDate, day);
        QCOMPARE(q.pendingQueue().at(1).creationDate, day.addDays(2));
        const QueuedVideo undated = q.pendingQueue().at(3);
        QVERIFY(undated.creationDate >= before && undated.creationDate <= QDateTime::currentDateTime());
        // One reading of the clock serves both dates, so they are equal and not merely close.
        QCOMPARE(undated.creationDate, undated.addedToQueueDate);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        for (const QUrl &skipped : {pending, at("b.mov")})
            QCOMPARE(lines.count(QStringLiteral("Skipping file '") + skipped.path()
                                 + QStringLiteral("', it already exists in the queue.")),
                     1);
    }

    // A queue changed while the background work ran (a removal here) is
    // not overwritten: the arrivals are queued into the queue as it is then,
    // and a clip skipped as known is said once.
    void backgroundQueueingFollowsAChangeMeanwhile()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        const auto at = [&](const char *name) {
            return QUrl::fromLocalFile(f.dir.filePath(QString::fromLatin1(name)));
        };
        q.addExaminedVideos({{at("a.mov"), day}, {at("b.mov"), day.addDays(1)}});
        const QueuedVideo b = q.pendingQueue().at(1);
        const int mark = TestSupport::sharedLogCount();
        // A QCoro task starts running when it is called and goes on to its first suspension. The
        // task is kept, not awaited yet, so the removal below falls between its start and its end.
        QCoro::Task<void> adding =
            q.addExaminedVideosInBackground({{at("c.mov"), day.addDays(-1)}, {at("a.mov"), day}});
        q.removeVideo(b);
        // The task can be moved but not copied, hence the std::move.
        await(std::move(adding));
        // c.mov is a day older than a.mov and comes first. If the result worked out from the
        // earlier queue were simply stored, b.mov would be back.
        QCOMPARE(namesOf(q.pendingQueue()), (QStringList{"c.mov", "a.mov"}));
        QCOMPARE(
            TestSupport::sharedLogMessagesSince(mark).count(QStringLiteral("Skipping file '") + at("a.mov").path()
                                                            + QStringLiteral("', it already exists in the queue.")),
            1);
    }

    // Equal creation dates order by the composed file name's code points
    // (case-sensitive, no numeric order); full ties keep their queueing order.
    void sortOrdersEqualDatesByFileNameCodePoints()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        // Without a date the video gets `day`, so all but zzz.mov tie on the date and fall through
        // to the name.
        auto video = [&](const QString &path, QDateTime date = QDateTime()) {
            return QueuedVideo{QUuid::createUuid(), QUrl::fromLocalFile(path), date.isValid() ? date : day, day};
        };
        // The same visible name in two spellings: e with a combining accent, and the single
        // character. Compared in composed form they are equal, so the one queued first stays
        // first.
        const QString decomposed = QStringLiteral("e\u0301.mov");
        const QString composed = QStringLiteral("\u00e9.mov");
        // Together with the fullwidth letter this tells code points from UTF-16 units. U+FF41 is
        // below U+1F600, but the emoji's first unit, 0xD83D, is below 0xFF41, so comparing units
        // would swap the two.
        const QString emoji = QString::fromUcs4(U"\U0001F600.mov");
        const QString fullwidth = QStringLiteral("\uFF41.mov");
        const QList<QueuedVideo> input{
            video("/x/clip9.mov"),   video("/x/" + emoji),
            video("/d1/a.mov"),      video("/x/" + decomposed),
            video("/x/B.mov"),       video("/x/clip10.mov"),
            video("/d2/a.mov"),      video("/x/" + fullwidth),
            video("/x/" + composed), video("/x/zzz.mov", day.addSecs(-1)),
        };
        // Sets the queue in this order without sorting it; the empty addVideos call that follows
        // is what runs the sort.
        q.setPendingQueue(input);
        TestSupport::await(q.addVideos({}));
        QStringList paths;
        for (const QueuedVideo &v : q.pendingQueue())
            paths.append(v.url.path());
        // zzz.mov is a second older, so it leads despite its name. Capital B (0x42) precedes a
        // (0x61), and clip10 precedes clip9 because '1' is below '9'. The two a.mov files differ
        // only in their folder, which does not count, so /d1 stays ahead as queued.
        QCOMPARE(paths,
                 (QStringList{"/x/zzz.mov", "/x/B.mov", "/d1/a.mov", "/d2/a.mov", "/x/clip10.mov", "/x/clip9.mov",
                              "/x/" + decomposed, "/x/" + composed, "/x/" + fullwidth, "/x/" + emoji}));
    }

    // A date that cannot be read sorts before every valid one, and equal
    // dates still fall back to the file name.
    void sortPutsInvalidDatesFirst()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        auto video = [&](const char *path, const QDateTime &date) {
            return QueuedVideo{QUuid::createUuid(), QUrl::fromLocalFile(QString::fromLatin1(path)), date, day};
        };
        // The two undated videos are entered as b, then a, so the expected a, b shows that the
        // name decides between them and not the queueing order.
        q.setPendingQueue({video("/x/late.mov", day), video("/x/b.mov", QDateTime()),
                           video("/x/early.mov", day.addSecs(-60)), video("/x/a.mov", QDateTime())});
        TestSupport::await(q.addVideos({}));
        QCOMPARE(namesOf(q.pendingQueue()), (QStringList{"a.mov", "b.mov", "early.mov", "late.mov"}));
    }

    // Each video of a hand-over gets an id of its own, random (version 4,
    // DCE variant) like every other id, also across hand-overs.
    void handOversGiveEachVideoItsOwnId()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        // The prefixes keep the two hand-overs apart. With the same names, the second would be
        // skipped as duplicates and the queue would hold 500 videos instead of 1000.
        for (const char *prefix : {"a", "b"}) {
            QList<ExaminedVideo> clips;
            for (int i = 0; i < 500; ++i)
                clips.append({QUrl::fromLocalFile(f.dir.filePath(QString::fromLatin1(prefix) + QString::number(i)
                                                                 + QStringLiteral(".mov"))),
                              day});
            q.addExaminedVideos(clips);
        }
        // A set drops repeats, so a size below 1000 would mean that some id was given twice,
        // within a hand-over or across both.
        QSet<QUuid> ids;
        for (const QueuedVideo &video : q.pendingQueue()) {
            QVERIFY(!video.id.isNull());
            QCOMPARE(video.id.version(), QUuid::Random);
            QCOMPARE(video.id.variant(), QUuid::DCE);
            ids.insert(video.id);
        }
        QCOMPARE(ids.size(), 1000);
    }

    // A video equal in address and dates but with another id removes nothing, though the change is
    // still announced. Callers therefore have to pass an entry taken from the queue, not one
    // rebuilt from its address.
    void removeVideoMatchesTheIdOnly()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        TestSupport::await(q.addVideos({f.file("a.mov"), f.file("b.mov"), f.file("c.mov")}));
        // A copy of the list, which keeps its three entries while the queue shrinks.
        const QList<QueuedVideo> before = q.pendingQueue();
        const int posts = f.queueChangedPosts;

        q.removeVideo(
            QueuedVideo{QUuid::createUuid(), before[1].url, before[1].creationDate, before[1].addedToQueueDate});
        QCOMPARE(urlsOf(q.pendingQueue()), urlsOf(before));
        QCOMPARE(f.queueChangedPosts, posts + 1);

        q.removeVideo(before[1]);
        QCOMPARE(urlsOf(q.pendingQueue()), (QList<QUrl>{before[0].url, before[2].url}));
        QCOMPARE(f.queueChangedPosts, posts + 2);
    }

    // The folder checks of both starts on real sorted folders.
    // clang-format off
    void startChecksTheSortedFolder_data()
    {
        // The values of each row are streamed in the order of these columns: four inputs, then
        // whether the batch starts, then the three ways of refusing.
        QTest::addColumn<QStringList>("subfolders");
        QTest::addColumn<bool>("resolvable");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("noSubfolders");
        QTest::addColumn<bool>("notWritable");
        QTest::addColumn<bool>("validationError");

        const QStringList none;
        // Hidden folders do not count, which leaves one visible subfolder, and one is not enough.
        // The rows with two visible ones start.
        const QStringList oneHidden{"Travel", ".hidden"};
        const QStringList two{"Travel", "Work"};
        QTest::newRow("no subfolder, sheet") << none << true << true << true << false << true << false << false;
        QTest::newRow("no subfolder, direct") << none << true << true << false << false << true << false << false;
        QTest::newRow("one visible one hidden, sheet") << oneHidden << true << true << true << false << true << false << false;
        QTest::newRow("one visible one hidden, direct") << oneHidden << true << true << false << false << true << false << false;
        QTest::newRow("two, sheet") << two << true << true << true << true << false << false << false;
        QTest::newRow("two, direct") << two << true << true << false << true << false << false << false;
        // The same broken folder is reported differently: the sheet's start raises the
        // not-writable flag, while the direct start stores an error text.
        QTest::newRow("unresolvable, sheet") << two << false << true << true << false << false << true << false;
        QTest::newRow("unresolvable, direct") << two << false << true << false << false << false << false << true;
        // Only the sheet's start turns down a folder that cannot be written to; the direct start
        // in the next row goes ahead with it.
        QTest::newRow("not writable, sheet") << two << true << false << true << false << false << true << false;
        QTest::newRow("not writable, direct") << two << true << false << false << true << false << false << false;
    }
    // clang-format on

    void startChecksTheSortedFolder()
    {
        QFETCH(QStringList, subfolders);
        QFETCH(bool, resolvable);
        QFETCH(bool, writable);
        QFETCH(bool, sheet);
        QFETCH(bool, starts);
        QFETCH(bool, noSubfolders);
        QFETCH(bool, notWritable);
        QFETCH(bool, validationError);

        Fixture f(subfolders);
        f.writable = writable;
        VideoQueueManager &q = f.make();
        const QUrl clip = f.file(QStringLiteral("clip.mov"));
        TestSupport::await(q.addVideos({clip}));
        // Removed after the fixture took its bookmark, so the settings still name a sorted folder
        // but the bookmark leads to nothing.
        if (!resolvable)
            QVERIFY(QDir(f.sortedPath()).removeRecursively());

        sheet ? q.startProcessingWithSheet() : q.startProcessing();
        // Nothing has been checked at this point: the folder work runs in a later turn of the
        // event loop, so the call returns with the start pending.
        QVERIFY(q.isStartPending());
        f.waitForStart();

        QCOMPARE(q.showNoSubfoldersError(), noSubfolders);
        QCOMPARE(q.showTargetFolderNotWritableError(), notWritable);
        if (validationError) {
            QVERIFY(q.startProcessingError().has_value());
            const QString text = *q.startProcessingError();
            QVERIFY2(text.startsWith(prefixOf("error.sorted_folder_validation_failed")), qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("{error}")));
            // The text has to be longer than its fixed part, so the placeholder was replaced by an
            // actual message and not by nothing.
            QVERIFY(text.size() > prefixOf("error.sorted_folder_validation_failed").size());
        } else {
            QCOMPARE(q.startProcessingError(), std::nullopt);
        }

        if (starts) {
            // Both lists are empty since the only clip has become the current one. The fixture
            // sets no worker, and the batch stands at this clip while the checks below read it.
            QVERIFY(q.pendingQueue().isEmpty());
            QVERIFY(q.processingQueue().isEmpty());
            // The state holds the batch size and the number of clips finished, here 1 and 0,
            // whereas currentVideoIndex counts from 1 and already names the first clip.
            QCOMPARE(q.queueState(), VideoQueueState::processing(1, 0));
            QCOMPARE(q.totalVideoCount(), 1);
            QCOMPARE(q.currentVideoIndex(), 1);
            QCOMPARE(q.currentProcessingVideo()->url, clip);
            QCOMPARE(f.announced, QList<QUrl>{clip});
            if (sheet) {
                const TranscriptionProgress first{1, 1, QStringLiteral("clip.mov"),
                                                  TranscriptionStage::initializingTranscriptionSystem};
                QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::transcribing(first));
            } else {
                QCOMPARE(q.categorizationFlowState(), std::nullopt);
            }
        } else {
            // A refused start leaves the clip in the pending queue, so the user can correct the
            // folder and start again.
            QCOMPARE(urlsOf(q.pendingQueue()), QList<QUrl>{clip});
            QCOMPARE(q.queueState(), VideoQueueState::idle());
            QVERIFY(f.announced.isEmpty());
            QCOMPARE(q.categorizationFlowState(), std::nullopt);
        }
        // Every folder access that was started has been stopped again.
        QCOMPARE(URLUtil::securityScopeRefCount(QUrl::fromLocalFile(f.sortedPath())), 0);
    }

    // The checks that refuse at once, before any folder work.
    // clang-format off
    void startRefusesAtOnce_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<QString>("key");
        // The values are 0, 1 and 2 in this order. startRefusesAtOnce cannot see these names and
        // tests the bare numbers, so a reordering has to be made in both places.
        enum { emptyQueue, noSettings, noSortedFolder };
        const QString empty = QStringLiteral("error.cannot_start_processing.queue_empty");
        const QString prerequisites = QStringLiteral("error.prerequisites_not_available");
        QTest::newRow("empty queue, sheet") << int(emptyQueue) << true << empty;
        QTest::newRow("empty queue, direct") << int(emptyQueue) << false << empty;
        QTest::newRow("no settings, sheet") << int(noSettings) << true << prerequisites;
        QTest::newRow("no settings, direct") << int(noSettings) << false << prerequisites;
        QTest::newRow("no sorted folder, sheet") << int(noSortedFolder) << true << prerequisites;
        QTest::newRow("no sorted folder, direct") << int(noSortedFolder) << false << prerequisites;
    }
    // clang-format on

    void startRefusesAtOnce()
    {
        QFETCH(int, setup);
        QFETCH(bool, sheet);
        QFETCH(QString, key);
        Fixture f;
        VideoQueueManager &q = f.make();
        // Every setup but the empty queue gets a clip. Otherwise the empty queue could be the
        // ground for the refusal, and the settings would go untested.
        if (setup != 0)
            TestSupport::await(q.addVideos({f.file("clip.mov")}));
        if (setup == 1)
            f.settingsLoaded = false;
        if (setup == 2)
            f.settings.setSortedFolder(std::nullopt);

        sheet ? q.startProcessingWithSheet() : q.startProcessing();
        // Read without running the event loop, since these refusals are stored before the start
        // call returns.
        QCOMPARE(q.startProcessingError(), localizedString(key));
        QVERIFY(!q.isStartPending());
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QCOMPARE(q.pendingQueue().size(), setup == 0 ? 0 : 1);
    }

    // Two starts before the first has moved the queue: the second is refused
    // and one batch runs. A start while the batch runs changes nothing else.
    void secondStartIsRefused()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        TestSupport::await(q.addVideos({f.file("a.mov"), f.file("b.mov")}));
        q.startProcessingWithSheet();
        QCOMPARE(q.startProcessingError(), std::nullopt);
        // No event loop has run since the first start, so it is still pending and no batch exists
        // yet. The pending start alone must be enough to refuse this one.
        q.startProcessingWithSheet();
        QCOMPARE(q.startProcessingError(), tr_("error.cannot_start_processing.already_processing"));
        // Cleared so that the next comparison sees a new refusal and not the text left by the
        // previous one.
        q.setStartProcessingError(std::nullopt);
        q.startProcessing();
        QCOMPARE(q.startProcessingError(), tr_("error.cannot_start_processing.already_processing"));
        f.waitForStart();
        QTRY_COMPARE(f.announced.size(), 1);
        QCOMPARE(q.queueState(), VideoQueueState::processing(2, 0));

        // A clip added during a batch waits for the next one: the total stays at 2 below, and
        // c.mov is the single pending entry.
        TestSupport::await(q.addVideos({f.file("c.mov")}));
        q.setStartProcessingError(std::nullopt);
        const auto flow = q.categorizationFlowState();
        q.startProcessing();
        QCOMPARE(q.startProcessingError(), tr_("error.cannot_start_processing.already_processing"));
        QVERIFY(!q.isStartPending());
        QCOMPARE(q.queueState(), VideoQueueState::processing(2, 0));
        QCOMPARE(q.pendingQueue().size(), 1);
        // Of the batch of two, a.mov is the current video, so b.mov alone is left here.
        QCOMPARE(q.processingQueue().size(), 1);
        QCOMPARE(q.categorizationFlowState(), flow);
    }

    // The sheet's start checks the sorted folder once, then runs the batch:
    // the clip's job takes its folder names from the start's walk, without
    // resolving the folder again.
    void sheetStartChecksTheFolderOnce()
    {
        Fixture f;
        // failOn stays 0, so nothing is refused.
        FlakyFileManager flaky; // counts the resolutions
        f.fileManager = &flaky;
        VideoQueueManager &q = f.make();
        StandInWorker worker;
        int resolutionsAtJob = 0;
        worker.answer = [&](const ClipJob &) {
            // Taken while the clip is being worked on, so resolutions made later, when the preview
            // is prepared, do not enter the count.
            resolutionsAtJob = flaky.calls;
            return std::optional<ClipResult>();
        };
        q.setClipWorker(&worker);
        const QUrl clip = f.file("a.mov");
        TestSupport::await(q.addVideos({clip}));
        // The history of the flow state, needed because the first value is soon replaced and the
        // end of the batch shows only the preview.
        QList<std::optional<CategorizationFlowState>> flows;
        connect(&q, &VideoQueueManager::categorizationFlowStateChanged, this,
                [&] { flows.append(q.categorizationFlowState()); });

        q.startProcessingWithSheet();
        QTRY_COMPARE(worker.jobs.size(), 1);
        // The job is listed one turn before it is answered, so this waits separately for `answer`
        // to store the count.
        QTRY_COMPARE(resolutionsAtJob, 1);
        QCOMPARE(worker.jobs[0].url, clip);
        QStringList names = worker.jobs[0].folderNames;
        // Sorted because the test does not rely on the order in which the folder walk finds the
        // names.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Travel"), QStringLiteral("Work")}));
        QCOMPARE(flows.first()->kind(), CategorizationFlowState::Case::transcribing);
        QCOMPARE(q.startProcessingError(), std::nullopt);
        QCOMPARE(f.announced, QList<QUrl>{clip});
        QTRY_VERIFY(q.categorizationFlowState() == CategorizationFlowState::preview());
    }

    // A manager that goes away while its folder checks run leaves no access
    // to the sorted folder behind and touches nothing.
    void destroyedWhileStarting()
    {
        for (const bool sheet : {true, false}) {
            Fixture f;
            VideoQueueManager &q = f.make();
            TestSupport::await(q.addVideos({f.file("a.mov")}));
            sheet ? q.startProcessingWithSheet() : q.startProcessing();
            QVERIFY(q.isStartPending());
            // Destroys the manager before the event loop has had a turn. `q` refers to nothing
            // from here on, so the checks below go through the fixture and the folder alone.
            f.queue.reset();
            QTest::qWait(100); // the start's task, queued for the next turn, went with the manager
            QCOMPARE(URLUtil::securityScopeRefCount(QUrl::fromLocalFile(f.sortedPath())), 0);
            QVERIFY(f.announced.isEmpty());
        }
    }

    // A completed batch left behind is reset (review discarded, sheet closed)
    // before the next start goes ahead.
    void staleCompletedStateIsResetBeforeStarting()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        VideoQueueManagerTestAccess::setQueueState(q, VideoQueueState::completed());
        // An empty list and no list are different states: this one is present, so finding nullopt
        // later shows that it was cleared.
        VideoQueueManagerTestAccess::setPendingCategorizationOperations(q, QList<CategorizationOperation>{});
        VideoQueueManagerTestAccess::setOriginalCategorizationOperations(q, QList<CategorizationOperation>{});
        VideoQueueManagerTestAccess::setCategorizationFlowState(q, CategorizationFlowState::review());
        // Puts the shared processing state to work, so that the reset has something visible to
        // end.
        f.state.startProcessing(4);
        TestSupport::await(q.addVideos({f.file("a.mov")}));

        q.startProcessing();
        // Checked before the event loop runs, so the reset belongs to the start call itself and
        // comes ahead of the folder checks.
        QCOMPARE(q.pendingCategorizationOperations(), std::nullopt);
        QCOMPARE(q.originalCategorizationOperations(), std::nullopt);
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QVERIFY(!f.state.isProcessing());
        f.waitForStart();
        QCOMPARE(q.queueState(), VideoQueueState::processing(1, 0));
        QCOMPARE(q.startProcessingError(), std::nullopt);
    }

    // Closing the sheet clears the flow state in every case here, but resets the queue in the last
    // one only. The three steps are a running batch without operations, a running batch with
    // operations, and a completed batch with operations.
    void dismissResetsOnlyWithOperations()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        VideoQueueManagerTestAccess::setQueueState(q, VideoQueueState::processing(2, 1));
        VideoQueueManagerTestAccess::setCategorizationFlowState(q, CategorizationFlowState::preview());
        const int posts = f.queueChangedPosts;
        q.dismissCategorizationFlow();
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QCOMPARE(q.queueState(), VideoQueueState::processing(2, 1));
        QCOMPARE(f.queueChangedPosts, posts);

        // Operations left over while a batch runs belong to an older flow:
        // the running batch is not reset.
        VideoQueueManagerTestAccess::setPendingPreviewOperations(q, QList<CategorizationOperation>{});
        // The first dismissal cleared the flow state, so the sheet has to be opened again before
        // the second.
        VideoQueueManagerTestAccess::setCategorizationFlowState(q, CategorizationFlowState::preview());
        q.dismissCategorizationFlow();
        QCOMPARE(q.queueState(), VideoQueueState::processing(2, 1));
        QCOMPARE(f.queueChangedPosts, posts);

        // The same preview operations with the batch no longer running. This time the dismissal
        // brings the queue back to idle and posts one change.
        VideoQueueManagerTestAccess::setQueueState(q, VideoQueueState::completed());
        VideoQueueManagerTestAccess::setApplyCategorizationErrors(q, {QStringLiteral("copy failed")});
        VideoQueueManagerTestAccess::setCategorizationFlowState(q, CategorizationFlowState::preview());
        q.dismissCategorizationFlow();
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QCOMPARE(f.queueChangedPosts, posts + 1);
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        // The preview goes with the flow; the apply errors stay.
        QCOMPARE(q.pendingPreviewOperations(), std::nullopt);
        QCOMPARE(q.applyCategorizationErrors(), QStringList{QStringLiteral("copy failed")});
    }

    // Cancelling the preview while a clip is transcribed ends the batch: it
    // takes no further clip, and the next start runs a batch of its own.
    void resetEndsTheRunningBatch()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        const QUrl a = f.file(QStringLiteral("a.mov"));
        const QUrl b = f.file(QStringLiteral("b.mov"));
        StandInWorker worker;
        // The reset happens inside the worker's answer to a.mov, and only afterwards does the
        // worker return a result for it. That late result must not find its way into the queue or
        // the next preview.
        worker.answer = [&q, a](const ClipJob &job) {
            if (job.url == a)
                q.resetPreviewState();
            return std::optional<ClipResult>(ClipResult{});
        };
        q.setClipWorker(&worker);
        TestSupport::await(q.addVideos({a, b}));
        q.startProcessing();
        // The count stays at one clip for this batch: b.mov is never handed to the worker, as the
        // announcements checked at the end confirm.
        QTRY_COMPARE(worker.jobs.size(), 1);
        QTRY_VERIFY(q.work().is<QueueWork::Resting>());
        QCOMPARE(q.queueState(), VideoQueueState::idle());

        const QUrl c = f.file(QStringLiteral("c.mov"));
        TestSupport::await(q.addVideos({c}));
        q.startProcessing();
        QCOMPARE(q.startProcessingError(), std::nullopt);
        QTRY_VERIFY(q.queueState() == VideoQueueState::completed());
        // The second batch consists of c.mov alone. b.mov, which was waiting in the batch that was
        // reset, is not taken up again.
        QCOMPARE(f.announced, (QList<QUrl>{a, c}));
        // The worker answered both a.mov and c.mov with an empty result, so a single operation
        // shows that the one for a.mov was dropped.
        QCOMPARE(q.pendingPreviewOperations()->size(), 1);
        QCOMPARE(q.pendingPreviewOperations()->first().sourceURL, c);
        QVERIFY(q.work().is<QueueWork::Resting>());
    }

    // Three generated clips through the loop with a stand-in worker that
    // reports each video on the next turn of the event loop.
    void threeClipBatchEndsInPreview()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        StandInWorker worker;
        q.setClipWorker(&worker);
        const QUrl first = f.copyOf(QStringLiteral("speech_with_notes.mp4"), QStringLiteral("first.mp4"));
        QTest::qWait(20); // each clip is created later than the one before
        const QUrl second = f.copyOf(QStringLiteral("stereo_48k.mp4"), QStringLiteral("second.mp4"));
        QTest::qWait(20); // each clip is created later than the one before
        // Two dots and an upper-case extension, to check further down that the name is split at
        // the last dot and the case is kept.
        const QUrl third = f.copyOf(QStringLiteral("silence.mp4"), QStringLiteral("clip.final.MOV"));
        // Handed over out of order, so first, second, third can only come from the creation dates.
        TestSupport::await(q.addVideos({third, first, second}));
        QCOMPARE(urlsOf(q.pendingQueue()), (QList<QUrl>{first, second, third}));

        // One entry per clip in batch order: two notes, none, one. The middle clip must still give
        // an operation, with an empty list of notes.
        const QList<QList<VoicenoteData>> notes{
            {note("Zuli, travel", 0.5), note("Zuli, the end", 4)}, {}, {note("x", 1)}};
        const QStringList transcripts{QStringLiteral("whole text"), QString(), QString()};
        // What the manager shows at the moment a clip is announced, which cannot be read back once
        // the batch has moved on.
        struct Seen
        {
            double progress;
            VideoQueueState state;
            QUrl url;
        };
        QList<Seen> seen;
        f.center.addObserver(QStringLiteral("processQueuedVideo"), this, [&](const Notification &n) {
            const QUrl url = n.userInfo.value("url").toUrl();
            seen.append({q.processingProgress(), q.queueState(), url});
            const int i = int(seen.size()) - 1;
            // Plays the part of a listener that reports a stage when a clip begins. `i` is 0 for
            // the first clip, so the position shown is i + 1.
            VideoQueueManagerTestAccess::setCategorizationFlowState(
                q,
                CategorizationFlowState::transcribing(
                    {i + 1, q.totalVideoCount(), url.fileName(), TranscriptionStage::extractingAudio}));
        });
        // job.index counts from 1 and the lists from 0, hence the - 1: the job with index 3 gets
        // the third notes and transcript.
        worker.answer = [&](const ClipJob &job) {
            return std::optional(ClipResult{notes[job.index - 1], transcripts[job.index - 1]});
        };

        q.startProcessingWithSheet();
        QTRY_VERIFY_WITH_TIMEOUT(q.categorizationFlowState() == CategorizationFlowState::preview(), 30000);

        QCOMPARE(seen.size(), 3);
        const QList<double> progress{0.0, 1.0 / 3.0, 2.0 / 3.0};
        for (int i = 0; i < 3; ++i) {
            // Progress is finished clips over the batch size: 0 of 3, 1 of 3 and 2 of 3 as the
            // clips are announced. It reaches 1.0 only after the last one.
            QCOMPARE(seen[i].progress, progress[i]);
            QCOMPARE(seen[i].state, VideoQueueState::processing(3, i));
        }
        QCOMPARE((QList<QUrl>{seen[0].url, seen[1].url, seen[2].url}), (QList<QUrl>{first, second, third}));
        // Each job carries its clip, its place in the batch, the settings and
        // the sorted folder's names.
        QCOMPARE(worker.jobs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(worker.jobs[i].url, seen[i].url);
            QCOMPARE(worker.jobs[i].index, qint64(i + 1));
            QCOMPARE(worker.jobs[i].total, qint64(3));
            QVERIFY(worker.jobs[i].settings.has_value());
            QCOMPARE(worker.jobs[i].settings->sortedFolder, f.settings.sortedFolder());
            QVERIFY(worker.jobs[i].folderNames.contains(QStringLiteral("Travel")));
            QVERIFY(worker.jobs[i].folderNames.contains(QStringLiteral("Work")));
        }
        // A stage the worker reports shows in the flow state with the batch's size.
        worker.jobs[1].progress(TranscriptionStage::transcribingEntireVideo);
        // The second job's callback still reports its own place, 2 of 3, although the batch is
        // over and the last clip was the third.
        QCOMPARE(q.categorizationFlowState(),
                 CategorizationFlowState::transcribing(
                     {2, 3, second.fileName(), TranscriptionStage::transcribingEntireVideo}));
        // The callback above replaced the preview with a transcribing state, so the preview is put
        // back by hand.
        VideoQueueManagerTestAccess::setCategorizationFlowState(q, CategorizationFlowState::preview());
        QCOMPARE(q.processingProgress(), 1.0);
        QCOMPARE(q.queueState(), VideoQueueState::completed());
        QCOMPARE(q.currentProcessingVideo(), std::nullopt);
        QCOMPARE(q.currentVideoIndex(), 3);
        QCOMPARE(q.totalVideoCount(), 3);
        QCOMPARE(q.processingVoicenotes().size(), 3);
        QCOMPARE(f.queueChangedPosts, 3); // intake, batch start, preview ready
        QVERIFY(!f.state.isProcessing());

        const QList<CategorizationOperation> ops = q.pendingPreviewOperations().value();
        QCOMPARE(ops.size(), 3);
        const QList<QUrl> urls{first, second, third};
        for (int i = 0; i < 3; ++i) {
            const CategorizationOperation &op = ops[i];
            QCOMPARE(op.sourceURL, urls[i]);
            QCOMPARE(op.voicenotes, notes[i]);
            QCOMPARE(op.transcription, transcripts[i]);
            // The operations come out of the preparation without a target path or tags; all they
            // hold is what was measured and what the worker reported.
            QVERIFY(op.relativePath.isEmpty());
            QVERIFY(op.tags.isEmpty());
            QCOMPARE(op.folderConfidence, -1.0f);
            QVERIFY(!op.id.isNull());
            QVERIFY(op.createDate.isValid());
            // Each operation carries its own clip's measurements.
            QCOMPARE(op.duration, await(getVideoDuration(urls[i])));
            QVERIFY(op.duration.has_value());
            // A copy of the operation gets its metadata set again from the clip itself. The two
            // remain equal only if the operation carried those very values, so this checks all the
            // metadata fields at once.
            CategorizationOperation expected = op;
            expected.setMetadata(await(extractVideoMetadata(urls[i])));
            QCOMPARE(op, expected);
            QVERIFY(op.width.has_value());
            QVERIFY(op.fileSizeMB.has_value());
        }
        // If one clip's measurements had been written to every operation, the durations would be
        // equal.
        QVERIFY(ops[0].duration != ops[1].duration);
        QCOMPARE(ops[1].audioChannels, await(extractVideoMetadata(second)).audioChannels);
        QCOMPARE((QStringList{ops[0].fileName, ops[0].ext}), (QStringList{"first", "mp4"}));
        QCOMPARE((QStringList{ops[2].fileName, ops[2].ext}), (QStringList{"clip.final", "MOV"}));
        QCOMPARE(URLUtil::securityScopeRefCount(QUrl::fromLocalFile(f.sortedPath())), 0);
    }

    // The preparation fails at the end of a batch: the queue is idle again,
    // the error is stored, the processing display reset and the sheet closed.
    // clang-format off
    void failedPreparationEndsIdle_data()
    {
        // 0 removes the sorted folder, 1 withdraws the settings, and 2 clears the folder from
        // them. The test's branches use the same numbers.
        QTest::addColumn<int>("failure");
        QTest::newRow("sorted folder gone") << 0;
        QTest::newRow("no settings") << 1;
        QTest::newRow("no sorted folder") << 2;
    }
    // clang-format on

    void failedPreparationEndsIdle()
    {
        QFETCH(int, failure);
        Fixture f;
        VideoQueueManager &q = f.make();
        StandInWorker worker;
        q.setClipWorker(&worker);
        TestSupport::await(q.addVideos({f.file("a.mov"), f.file("b.mov")}));
        f.center.addObserver(QStringLiteral("processQueuedVideo"), this, [&](const Notification &n) {
            const QUrl url = n.userInfo.value("url").toUrl();
            // Started by hand so that the check after the failure can see it ended; otherwise it
            // would never have been running.
            f.state.startProcessing(2);
            VideoQueueManagerTestAccess::setCategorizationFlowState(
                q,
                CategorizationFlowState::transcribing(
                    {q.currentVideoIndex(), 2, url.fileName(), TranscriptionStage::transcribingEntireVideo}));
        });
        worker.answer = [&](const ClipJob &job) {
            // The failure is brought about during the last clip. Both clips get through the
            // worker, and the preparation that follows is the first to need what is gone.
            if (job.index == 2) {
                if (failure == 0)
                    QDir(f.sortedPath()).removeRecursively();
                else if (failure == 1)
                    f.settingsLoaded = false;
                else
                    f.settings.setSortedFolder(std::nullopt);
            }
            return std::optional(ClipResult{});
        };

        q.startProcessing();
        QTRY_VERIFY_WITH_TIMEOUT(q.preparationError().has_value(), 10000);
        // The text for a folder that is gone includes the underlying error, so only its fixed
        // beginning is compared. The other two cases share one complete text.
        if (failure == 0) {
            QVERIFY(q.preparationError()->startsWith(prefixOf("error.preparation_failed")));
            QVERIFY(!q.preparationError()->contains(QStringLiteral("{error}")));
        } else {
            QCOMPARE(q.preparationError(), tr_("error.preparation_settings_not_available"));
        }
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QCOMPARE(q.processingProgress(), 0.0);
        QCOMPARE(q.currentProcessingVideo(), std::nullopt);
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        // No list at all, unlike the empty list of a batch whose worker reported nothing.
        QCOMPARE(q.pendingPreviewOperations(), std::nullopt);
        QVERIFY(!f.state.isProcessing());
        // The results of both clips survive the failure; only the preview built from them is
        // absent.
        QCOMPARE(q.processingVoicenotes().size(), 2);
        // As many as for a batch that ends in its preview, so a failed end is announced once as
        // well.
        QCOMPARE(f.queueChangedPosts, 3);
    }

    // A stray completion while idle starts nothing (the queue observes no
    // worker announcement); a batch whose worker reported nothing still ends
    // in an empty preview.
    void strayCompletionAndEmptyPreview()
    {
        Fixture f;
        VideoQueueManager &q = f.make();
        // Posted with an empty queue and no worker set, so any reaction would have to come from
        // the manager observing these names.
        f.center.post(QStringLiteral("videoProcessingCompleted"));
        f.center.post(QStringLiteral("videoProcessingError"));
        QTest::qWait(50); // nothing follows the stray posts
        QCOMPARE(q.queueState(), VideoQueueState::idle());
        QCOMPARE(q.pendingPreviewOperations(), std::nullopt);
        QCOMPARE(q.categorizationFlowState(), std::nullopt);
        QCOMPARE(f.queueChangedPosts, 0);

        TestSupport::await(q.addVideos({f.file("a.mov")}));
        // `answer` is left empty, so the clip comes back as nullopt and nothing is recorded for
        // it.
        StandInWorker worker;
        q.setClipWorker(&worker);
        q.startProcessing();
        QTRY_VERIFY(q.queueState() == VideoQueueState::completed());
        // A list that is present but empty. It marks the batch as ended with nothing to show,
        // where nullopt would mean that no preview was prepared.
        QCOMPARE(q.pendingPreviewOperations(), QList<CategorizationOperation>{});
        // The batch was begun without the sheet, yet its end sets the preview state just the same.
        QCOMPARE(q.categorizationFlowState(), CategorizationFlowState::preview());
        QCOMPARE(q.processingProgress(), 1.0);
    }
};

// Creates a QCoreApplication, which gives the timers and tasks their event loop without needing a
// display. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestVideoQueueManager)
#include "test_videoqueuemanager.moc"
