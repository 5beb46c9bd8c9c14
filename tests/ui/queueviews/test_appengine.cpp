// The engine the application owns, with drop zones that come and go: one
// worker answers every clip whatever the number of drop zones, and a batch
// finishes when the drop zone it was started from is destroyed.

#include "QueuedPrompts.h"
#include "TestSupport.h"

#include "backend/QuillmoorAPIUtil.h"
#include "categorization/ThumbnailCache.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "queue/AppEngine.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"
#include "ui/queueviews/FolderDroppableView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestAppEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

private slots:
    void initTestCase()
    {
        for (const char *name : {"sorted/Travel", "sorted/Work"})
            QDir().mkpath(path(QString::fromLatin1(name)));
        for (const char *name : {"clips/a.mp4", "clips/b.mp4", "clips/c.mp4", "clips/d.mp4"})
            TestSupport::writeFile(path(QString::fromLatin1(name)), "a clip");
    }

    void batchOutlivesItsDropZone()
    {
        NotificationCenter center;
        ProcessingStateManager state(&center);
        Settings settings(std::make_shared<SettingsModel>(), {});
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(path("sorted"))));
        settings.setTranscriptionPolicy(TranscriptionPolicyEnum::SimulateResponseAutoGen);
        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [&settings]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.isWritable = [](const QUrl &) { return true; };
        VideoQueueManager queue(c);

        AppEngineOptions options;
        options.center = &center;
        options.queue = &queue;
        options.worker.processingState = &state;
        options.worker.currentSettings = c.currentSettings;
        auto engine = std::make_unique<AppEngine>(options);
        // The engine's parts are the ones the process shares.
        QCOMPARE(&ThumbnailCache::shared(), &engine->thumbnails());
        QCOMPARE(queue.categorizationSource(), &engine->categorizationSource());
        QCOMPARE(queue.categorizationDebugSource(), &engine->categorizationDebugSource());

        // Two windows' drop zones on the one intake.
        LocalizationManager texts(LocalizationManager::defaultLocalesRoot(), &center);
        QPointer<FolderDroppableView> first = new FolderDroppableView(&engine->intake(), texts);
        FolderDroppableView second(&engine->intake(), texts);
        first->show();
        second.show();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path("clips"))});
        first->handleDrop(&data);
        QTRY_COMPARE(queue.pendingQueue().size(), 4);

        QMap<QString, int> worked;
        connect(&engine->worker(), &VideoProcessingWorker::handedBack, this,
                [&](const QUrl &url) { ++worked[url.fileName()]; });
        queue.startProcessingWithSheet();
        QTRY_VERIFY(!worked.isEmpty());
        // The window with the drop zone closes in the middle of the batch.
        delete first;
        QTRY_VERIFY_WITH_TIMEOUT(queue.categorizationFlowState() == CategorizationFlowState::preview(), 20000);

        QCOMPARE(worked.keys(), (QList<QString>{"a.mp4", "b.mp4", "c.mp4", "d.mp4"}));
        for (int times : worked)
            QCOMPARE(times, 1);
        QCOMPARE(state.completedVideoCount(), 4);
        QCOMPARE(queue.pendingPreviewOperations()->size(), 4);

        // "organizeFolder" opens one chooser, on a drop zone that is shown.
        QueuedPrompts user;
        second.setPrompts(&user);
        FolderDroppableView hidden(&engine->intake(), texts);
        hidden.setPrompts(&user);
        center.post(QStringLiteral("organizeFolder"));
        QCOMPARE(user.asked.size(), 1);

        // Gone with the engine: the cache falls back to one of its own.
        ThumbnailCache *cache = &engine->thumbnails();
        engine.reset();
        QVERIFY(&ThumbnailCache::shared() != cache);
    }

    // The start tidies the sorted folder once: the temporary files copies of
    // earlier runs left go, in every folder below it (here everything made
    // before the cut-off counts as earlier), off the GUI thread.
    void startTidiesTheSortedFolder()
    {
        const QString root = path("tidy/sorted");
        const QStringList leftovers = {"tidy/sorted/.quillmoor-Abc123.partial",
                                       "tidy/sorted/Travel/2024/.quillmoor-Def456.partial"};
        for (const QString &name : leftovers)
            TestSupport::writeFile(path(name), "left by a killed copy");
        TestSupport::writeFile(path("tidy/sorted/Travel/clip.mov"), "a clip");

        NotificationCenter center;
        Settings settings(std::make_shared<SettingsModel>(), {});
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(root)));
        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [&settings]() -> Settings * { return &settings; };
        VideoQueueManager queue(c);
        AppEngineOptions options;
        options.center = &center;
        options.queue = &queue;
        options.worker.currentSettings = c.currentSettings;
        options.leftoverCutoff = QDateTime::currentDateTimeUtc().addSecs(60);
        AppEngine engine(options);
        QSignalSpy tidied(&engine, &AppEngine::sortedFolderTidied);
        engine.start();
        QVERIFY(tidied.wait(20000));
        for (const QString &name : leftovers)
            QVERIFY2(!QFileInfo::exists(path(name)), qPrintable(name));
        QCOMPARE(TestSupport::readFile(path("tidy/sorted/Travel/clip.mov")), QByteArray("a clip"));
        // Once per engine.
        engine.tidySortedFolder();
        QTest::qWait(50); // no second tidy follows
        QCOMPARE(tidied.count(), 1);
    }
};

QTEST_MAIN(TestAppEngine)
#include "test_appengine.moc"
