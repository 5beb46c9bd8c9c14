// The quick-action intake: the rules for the stored selection, and under a
// D-Bus session the helper command's write plus wake-up filling the queue.

#include "GuiThreadFileCheck.h"
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/NotificationCenter.h"
#include "queue/IntakeNotice.h"
#include "queue/QuickActionIntake.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    QList<Notification> posts;

    Fixture()
    {
        QFile::remove(QuickActionStore::filePath());
        center.addObserver(QStringLiteral("organizeFilesAndFolders"), &center,
                           [this](const Notification &n) { posts.append(n); });
    }
    QUrl file(const QString &name)
    {
        TestSupport::writeFile(dir.filePath(name), "x");
        return QUrl::fromLocalFile(dir.filePath(name));
    }
    QUrl folder(const QString &name)
    {
        QDir().mkpath(dir.filePath(name));
        return QUrl::fromLocalFile(dir.filePath(name));
    }
    // Runs the intake and lets its queued post arrive: a marker queued after
    // the intake has ended runs after the post it may have queued.
    void process()
    {
        TestSupport::await(QuickAction::processFilesAndFolders(&center));
        bool passed = false;
        QTimer::singleShot(0, &center, [&passed] { passed = true; });
        QVERIFY(QTest::qWaitFor([&passed] { return passed; }, 10000));
    }
    QList<QUrl> posted(const char *key) const
    {
        return posts.isEmpty() ? QList<QUrl>()
                               : posts.last().userInfo.value(QString::fromLatin1(key)).value<QList<QUrl>>();
    }
};

QVariantList bookmarksOf(const QList<QUrl> &urls)
{
    QVariantList list;
    for (const QUrl &url : urls)
        list.append(Bookmark::create(url));
    return list;
}

QVariantList pathsOf(const QList<QUrl> &urls)
{
    QVariantList list;
    for (const QUrl &url : urls)
        list.append(url.toLocalFile());
    return list;
}

// The store is the quick action's (another process); the test reads and
// writes it on the GUI thread as that process would.
bool storeIsEmpty()
{
    GuiThreadFileCheck::Allowed asTheQuickAction;
    const auto taken = QuickActionStore::take();
    return taken && !taken->filesBookmark && !taken->filesPaths && !taken->foldersBookmark && !taken->foldersPaths;
}

void writeStore(const QString &key, const QVariantList &values)
{
    GuiThreadFileCheck::Allowed asTheQuickAction;
    QuickActionStore::writeRaw(key, values);
}

void appendToStore(const QList<QUrl> &files, const QList<QUrl> &folders)
{
    GuiThreadFileCheck::Allowed asTheQuickAction;
    QuickActionStore::append(files, folders);
}

} // namespace

class TestQuickAction : public QObject
{
    Q_OBJECT

private slots:
    void storeRules()
    {
        Fixture f;
        // Nothing stored: the start lines only, no post.
        int mark = TestSupport::sharedLogCount();
        f.process();
        QCOMPARE(f.posts.size(), 0);
        QCOMPARE(
            TestSupport::sharedLogMessagesSince(mark),
            (QStringList{"Processing Quick Action files and folders...", "Successfully created shared UserDefaults"}));

        const QUrl a = f.file("a.mp4");
        const QUrl b = f.file("B.MOV");
        const QUrl text = f.file("notes.txt");
        const QUrl noExt = f.file("clip");
        const QUrl folder = f.folder("holiday");

        // Bookmarks without their paths: that half is skipped and still removed.
        writeStore("selectedFilesBookmark", bookmarksOf({a}));
        f.process();
        QCOMPARE(f.posts.size(), 0);
        QVERIFY(storeIsEmpty());

        // One element of the wrong type: the whole half is skipped.
        QVariantList mixed = bookmarksOf({a});
        mixed.append(QStringLiteral("not data"));
        writeStore("selectedFilesBookmark", mixed);
        writeStore("selectedFilesPaths", pathsOf({a, b}));
        f.process();
        QCOMPARE(f.posts.size(), 0);

        // Three bookmarks and two paths: the third is labelled "unknown" and
        // resolved all the same; the text file and the file without an
        // extension are refused; folders are taken.
        writeStore("selectedFilesBookmark", bookmarksOf({a, text, b, noExt}));
        writeStore("selectedFilesPaths", pathsOf({a, text}));
        writeStore("selectedFoldersBookmark", bookmarksOf({folder}));
        writeStore("selectedFoldersPaths", pathsOf({folder, a, b}));
        mark = TestSupport::sharedLogCount();
        f.process();
        QCOMPARE(f.posts.size(), 1);
        QCOMPARE(f.posted("files"), (QList<QUrl>{a, b}));
        QCOMPARE(f.posted("folders"), QList<QUrl>{folder});
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Found 4 file bookmarks")));
        QVERIFY(lines.contains(QStringLiteral("Attempting to resolve file bookmark 2 for: unknown")));
        QVERIFY(lines.contains(QStringLiteral("Resolved file URL: ") + b.toLocalFile()
                               + QStringLiteral(", isStale: false")));
        QCOMPARE(lines.filter(QStringLiteral("Failed to resolve file bookmark ")).size(), 2);
        QVERIFY(storeIsEmpty());

        // A file where a folder is expected, a bookmark of a vanished item, a
        // forged bookmark with a relative path: refused, nothing posted.
        const QUrl gone = f.file("gone.mp4");
        const QVariantList goneBookmark = bookmarksOf({gone});
        QFile::remove(gone.toLocalFile());
        writeStore("selectedFilesBookmark", goneBookmark + QVariantList{QByteArray("garbage")});
        writeStore("selectedFilesPaths", pathsOf({gone, a}));
        writeStore("selectedFoldersBookmark", bookmarksOf({a}));
        writeStore("selectedFoldersPaths", pathsOf({a}));
        f.posts.clear();
        mark = TestSupport::sharedLogCount();
        f.process();
        QCOMPARE(f.posts.size(), 0);
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("Failed to resolve")).size(), 3);

        // Only files: "folders" is present and empty. A stale bookmark is used.
        const QVariantList staleBookmark = bookmarksOf({b});
        const QUrl replacement = f.file("B2.MOV"); // another inode, in place of B.MOV
        QVERIFY(QFile::remove(b.toLocalFile()));
        QVERIFY(QFile::rename(replacement.toLocalFile(), b.toLocalFile()));
        writeStore("selectedFilesBookmark", staleBookmark);
        writeStore("selectedFilesPaths", pathsOf({b}));
        mark = TestSupport::sharedLogCount();
        f.process();
        QCOMPARE(f.posts.size(), 1);
        QVERIFY(f.posts.last().userInfo.contains("folders"));
        QCOMPARE(f.posted("folders"), QList<QUrl>());
        QCOMPARE(f.posted("files"), QList<QUrl>{b});
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Resolved file URL: ") + b.toLocalFile() + QStringLiteral(", isStale: true")));
    }

    // More entries than the cap: the first kMaxEntries are taken, and the
    // rest are said, in the log and in the organize result.
    void entriesAreCapped()
    {
        Fixture f;
        const QUrl a = f.file("a.mp4");
        const QVariantList one = bookmarksOf({a});
        QVariantList many, paths;
        for (int i = 0; i < QuickActionStore::kMaxEntries + 5; ++i) {
            many.append(one.first());
            paths.append(a.toLocalFile());
        }
        writeStore("selectedFilesBookmark", many);
        writeStore("selectedFilesPaths", paths);
        const int mark = TestSupport::sharedLogCount();
        f.process();
        QCOMPARE(f.posted("files").size(), QuickActionStore::kMaxEntries);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(lines.filter(QStringLiteral("Attempting to resolve")).size(), QuickActionStore::kMaxEntries);
        QVERIFY(lines.contains(QStringLiteral("Ignoring 5 file bookmarks beyond the first 1000")));
        QCOMPARE(f.posts.last().userInfo.value(QString::fromLatin1(QuickAction::kLeftOutCountKey)), QVariant(5));
        // ... and to the user, in the main window's alert.
        QVERIFY(IntakeNotice::shared().message().has_value());
        QVERIFY(lines.contains(QStringLiteral("Refused 5 item(s) of one hand-over past the first 1000")));
        IntakeNotice::shared().setMessage(std::nullopt);

        // Nothing left out: the result does not mention it.
        appendToStore({a}, {});
        f.process();
        QVERIFY(!IntakeNotice::shared().message().has_value());
        QCOMPARE(f.posted("files"), QList<QUrl>{a});
        QVERIFY(!f.posts.last().userInfo.contains(QString::fromLatin1(QuickAction::kLeftOutCountKey)));
    }

    // A selection appended while one waits is kept with it.
    void appendKeepsWaitingSelection()
    {
        Fixture f;
        const QUrl a = f.file("a.mp4");
        const QUrl b = f.file("b.mp4");
        const QUrl folder = f.folder("trip");
        appendToStore({a}, {});
        appendToStore({b}, {folder});
        f.process();
        QCOMPARE(f.posted("files"), (QList<QUrl>{a, b}));
        QCOMPARE(f.posted("folders"), QList<QUrl>{folder});
    }

    // The helper command stores the selection and wakes the listener, whose
    // run fills the queue through the intake; a signal at another object is
    // ignored and leaves the store alone.
    void helperWakesTheApplication()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run inside dbus-run-session");
        Fixture f;
        VideoQueueManager queue(&f.center);
        VideoIntake intake(&queue, &f.center);
        QuickActionListener listener(&f.center);
        QVERIFY(listener.listen());

        const QUrl a = f.file("trip/a.mp4");
        f.file("trip/notes.txt");
        const QUrl b = f.file("B.MOV");
        const QUrl text = f.file("readme.txt");

        // Stored selection, wrong object: nothing happens.
        appendToStore({b}, {});
        QDBusMessage wrong = QDBusMessage::createSignal(
            QStringLiteral("/io/quillmoor/Other"), QuickActionSignal::interfaceName(), QuickActionSignal::signalName());
        QVERIFY(QDBusConnection::sessionBus().send(wrong));
        // Nothing follows: the signal's delivery and the listener's coalescing
        // wait would have started a run by now.
        QTest::qWait(400);
        QCOMPARE(listener.runs(), 0);
        QVERIFY(queue.pendingQueue().isEmpty());

        QProcess helper;
        helper.start(QStringLiteral(QUICKACTION_HELPER),
                     {f.dir.filePath("trip"), text.toLocalFile(), f.dir.filePath("missing.mp4")});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // A burst of wake-ups becomes one run.
        QVERIFY(QuickActionSignal::send());
        QVERIFY(QuickActionSignal::send());
        QTRY_COMPARE(queue.pendingQueue().size(), 2);
        QTest::qWait(300); // no second run follows
        QCOMPARE(listener.runs(), 1);
        QList<QUrl> queued;
        for (const QueuedVideo &v : queue.pendingQueue())
            queued.append(v.url);
        QVERIFY(queued.contains(a));
        QVERIFY(queued.contains(b));
        QVERIFY(storeIsEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuickAction)
#include "test_quickaction.moc"
