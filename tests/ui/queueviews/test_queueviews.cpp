// The drop zone and the two sentence views as widgets (offscreen).

#include "GuiThreadFileCheck.h"
#include "QueuedPrompts.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoIntake.h"
#include "queue/VideoProcessingWorker.h"
#include "queue/VideoQueueManager.h"
#include "ui/queueviews/ClickableSentenceViews.h"
#include "ui/queueviews/FolderDroppableView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

namespace {

QFileDialog *openFolderDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The drop zone in the texts of `localization` (the application's own texts when none).
struct Fixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    VideoQueueManager queue{&center};
    VideoIntake intake{&queue, &center};
    std::unique_ptr<LocalizationManager> ownTexts;
    FolderDroppableView view;
    QList<QList<QUrl>> handOvers;
    QueuedPrompts user;

    explicit Fixture(LocalizationManager *localization = nullptr)
        : ownTexts(localization
                       ? nullptr
                       : std::make_unique<LocalizationManager>(LocalizationManager::defaultLocalesRoot(), &center))
        , view(&intake, localization ? *localization : *ownTexts)
    {
        QObject::connect(&view.intake(), &VideoIntake::handedOver, &view,
                         [this](const QList<QUrl> &urls) { handOvers.append(urls); });
        view.setPrompts(&user);
    }
    QUrl file(const QString &relative)
    {
        TestSupport::writeFile(dir.filePath(relative), "x");
        return QUrl::fromLocalFile(dir.filePath(relative));
    }
};

// A language manager of the test's own over string tables in a temporary
// folder ("en-US" unless named; none: every text is its key). While it lives,
// its lookup is the one behind ::localizedString.
struct Texts
{
    QTemporaryDir dir;
    NotificationCenter center;
    std::unique_ptr<LocalizationManager> manager;

    explicit Texts(const QHash<QString, QString> &texts)
        : Texts(QHash<QString, QHash<QString, QString>>{{QStringLiteral("en-US"), texts}})
    {}
    explicit Texts(const QHash<QString, QHash<QString, QString>> &tables)
    {
        const QString root = dir.filePath(QStringLiteral("locales"));
        QDir().mkpath(root);
        for (auto table = tables.begin(); table != tables.end(); ++table) {
            QJsonObject json;
            for (auto it = table->begin(); it != table->end(); ++it)
                json.insert(it.key(), it.value());
            TestSupport::writeFile(root + QLatin1Char('/') + table.key() + QStringLiteral("/strings.json"),
                                   QJsonDocument(json).toJson());
        }
        manager = std::make_unique<LocalizationManager>(root, &center);
        manager->installAsResolver();
    }
    LocalizationManager *get() const { return manager.get(); }
};

} // namespace

class TestQueueViews : public QObject
{
    Q_OBJECT

private slots:
    // A drop of a folder (its URL without a trailing slash), A.MOV and
    // notes.txt: two hand-overs after the drop returns; the text file is ignored.
    void dropOfFolderAndFiles()
    {
        Fixture f;
        f.file("trip/a.mp4");
        f.file("trip/sub/b.mkv");
        const QUrl movie = f.file("A.MOV");
        const QUrl notes = f.file("notes.txt");
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(f.dir.filePath("trip")), movie, notes});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(f.view.isDropTargeted());

        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(!f.view.isDropTargeted());
        QCOMPARE(f.handOvers.size(), 0); // handled after the drop returns
        QTRY_COMPARE(f.handOvers.size(), 2);
        // The movie alone, the folder's two clips after its scan (in either order).
        QVERIFY(f.handOvers.contains(QList<QUrl>{movie}));
        QCOMPARE(f.handOvers.at(0).size() + f.handOvers.at(1).size(), 3);
        QCOMPARE(f.queue.pendingQueue().size(), 3);

        // Text only: not a target; an empty drop does nothing.
        QMimeData plain;
        plain.setText(QStringLiteral("hello"));
        QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &textEnter);
        QVERIFY(!textEnter.isAccepted());
        QMimeData empty;
        QVERIFY(f.view.handleDrop(&empty));
        QTest::qWait(10); // no hand-over follows
        QCOMPARE(f.handOvers.size(), 2);
    }

    // A click, or a press that leaves the zone before its release, opens the
    // chooser; a chosen folder is scanned; "organizeFolder" opens it too.
    void clickOpensChooser()
    {
        Fixture f;
        f.file("pick/c.webm");
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        QTest::mouseClick(&f.view, Qt::LeftButton);
        QCOMPARE(f.user.asked.size(), 1);
        QCOMPARE(f.handOvers.size(), 0); // cancelled

        f.user.answerFolder(QUrl::fromLocalFile(f.dir.filePath("pick")));
        QTest::mousePress(&f.view, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(&f.view, QPoint(400, 400));
        QTest::mouseRelease(&f.view, Qt::LeftButton, {}, QPoint(400, 400));
        QCOMPARE(f.user.asked.size(), 2);
        QTRY_COMPARE(f.handOvers.size(), 1);

        f.center.post(QStringLiteral("organizeFolder"));
        QCOMPARE(f.user.asked.size(), 3);
        // Existing folders only: none is made from here.
        QCOMPARE(f.user.askedOf<FolderRequest>().first().canCreateFolders, false);
        QCOMPARE(f.view.cursor().shape(), Qt::PointingHandCursor);
    }

    // By keyboard: the zone takes the focus by Tab, and Space, Return and
    // Enter press it; other keys do not. A chosen folder is scanned.
    void keyboardPressesTheZone()
    {
        Fixture f;
        f.file("keys/d.mp4");
        QWidget window;
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        f.view.setParent(&window);
        auto unparent = qScopeGuard([&f] { f.view.setParent(nullptr); });
        f.view.move(0, 40);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(f.view.hasFocus());
        TestSupport::saveScreenshot(&f.view, QStringLiteral("queue-drop-zone-focused"));

        QTest::keyClick(&f.view, Qt::Key_A);
        QTest::keyClick(&f.view, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(f.user.asked.size(), 0);
        QTest::keyClick(&f.view, Qt::Key_Space);
        QTest::keyClick(&f.view, Qt::Key_Return);
        QTest::keyClick(&f.view, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(f.user.asked.size(), 3);
        f.user.answerFolder(QUrl::fromLocalFile(f.dir.filePath("keys")));
        QTest::keyClick(&f.view, Qt::Key_Space);
        QTRY_COMPARE(f.handOvers.size(), 1);
    }

    // To assistive technology the zone is a focusable button named by its
    // text; its press action returns while the question is still open, a
    // second press opens no second question, and the answer is scanned.
    void accessiblePressDoesNotWait()
    {
        Fixture f;
        f.file("a11y/e.mp4");
        f.user.holdNext();
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));

        QAccessibleInterface *zone = QAccessible::queryAccessibleInterface(&f.view);
        QVERIFY(zone);
        QCOMPARE(zone->role(), QAccessible::Button);
        QCOMPARE(zone->text(QAccessible::Name), f.view.text());
        QVERIFY(!zone->text(QAccessible::Name).isEmpty());
        QVERIFY(zone->state().focusable);
        QAccessibleActionInterface *actions = zone->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(f.user.asked.size(), 1);
        QVERIFY(f.user.isHolding());
        QVERIFY(f.view.isChoosingFolder());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTest::keyClick(&f.view, Qt::Key_Space);
        QCOMPARE(f.user.asked.size(), 1);

        f.user.answerFolder(QUrl::fromLocalFile(f.dir.filePath("a11y")));
        f.user.release();
        QTRY_COMPARE(f.handOvers.size(), 1);
        QVERIFY(!f.view.isChoosingFolder());
        // Cancelled: nothing scanned, and the zone can be pressed again.
        f.user.holdNext();
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(f.user.asked.size(), 2);
        f.user.release();
        QTRY_VERIFY(!f.view.isChoosingFolder());
        QTest::qWait(20); // nothing is scanned
        QCOMPARE(f.handOvers.size(), 1);
    }

    // The application's own chooser: a folder dialog that opens without
    // holding up the press, titled, and whose chosen folder is scanned; the
    // zone going away while it is open takes the dialog with it.
    void realChooserIsOpenedNotRun()
    {
        NotificationCenter center;
        VideoQueueManager queue{&center};
        VideoIntake intake{&queue, &center};
        QTemporaryDir dir;
        TestSupport::writeFile(dir.filePath("real/f.mp4"), "x");
        QList<QList<QUrl>> handOvers;
        QObject::connect(&intake, &VideoIntake::handedOver, &intake,
                         [&](const QList<QUrl> &urls) { handOvers.append(urls); });
        LocalizationManager texts(LocalizationManager::defaultLocalesRoot(), &center);
        auto *view = new FolderDroppableView(&intake, texts);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));

        QTest::keyClick(view, Qt::Key_Return);
        QPointer<QFileDialog> dialog = openFolderDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), texts.localizedString(QStringLiteral("main.select_source_folder")));
        QVERIFY(!dialog->windowTitle().isEmpty());
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(dir.path());
        dialog->selectFile(dir.filePath("real"));
        static_cast<QDialog *>(dialog.data())->accept(); // as the Choose button does
        QTRY_COMPARE(handOvers.size(), 1);
        QCOMPARE(handOvers.constFirst(), QList<QUrl>{QUrl::fromLocalFile(dir.filePath("real/f.mp4"))});
        QTRY_VERIFY(!dialog);

        QAccessible::queryAccessibleInterface(view)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        dialog = openFolderDialog();
        QVERIFY(dialog);
        delete view;
        QTRY_VERIFY(!dialog);
        QCOMPARE(handOvers.size(), 1);
    }

    // The zone drawn at rest and while a drag hovers; saved as PNG.
    void grabOfDropZone()
    {
        Fixture f;
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        QCOMPARE(f.view.size(), QSize(280, 120));
        const QImage rest = f.view.grab().toImage();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(f.dir.path())});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.view, &enter);
        const QImage hover = f.view.grab().toImage();
        QVERIFY(rest != hover);
        // The fill of the hovered zone leans to blue.
        const QColor inside = hover.pixelColor(hover.width() / 2, 12);
        QVERIFY2(inside.blue() > inside.red(), qPrintable(inside.name()));

        const QString out =
            qEnvironmentVariable("QUILLMOOR_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/test-artifacts");
        QDir().mkpath(out);
        QVERIFY(rest.save(out + QStringLiteral("/drop_zone.png")));
        QVERIFY(hover.save(out + QStringLiteral("/drop_zone_targeted.png")));
        QVERIFY(QImage(out + QStringLiteral("/drop_zone.png")).size() == rest.size());
    }

    void completionSentence()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("Sorted"));
        Settings settings(std::make_shared<SettingsModel>(), {});
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(dir.filePath("Sorted"))));
        Texts texts(
            {{"main.videos_sorted_message",
              "{processed-video-count} of {total-attempted} videos are in {sorted-folder-name}."},
             {"main.videos_sorted_with_errors_message",
              "{processed-video-count} sorted, {error-count} failed: see {sorted-folder-name} ({error-count})"},
             {"main.your_videos_will_be_copied_and_organized_in_sorted_folder", "Videos go to {sorted-folder-name}"},
             {"main.change_target_folder_button", "Change"}});

        ClickableCompletionTextView ok(3, 3, 0, &settings);
        QCOMPARE(ok.prefixText(), QStringLiteral("3 of 3 videos are in "));
        QCOMPARE(ok.linkText(), QStringLiteral("Sorted"));
        QCOMPARE(ok.suffixText(), QStringLiteral("."));

        ClickableCompletionTextView failed(2, 3, 1, &settings);
        QCOMPARE(failed.prefixText(), QStringLiteral("2 sorted, 1 failed: see "));
        QCOMPARE(failed.suffixText(), QStringLiteral(" (1)"));

        // The link reveals the sorted folder by its bookmark.
        QList<QByteArray> opened;
        ok.setOpenFolderAction([&](QByteArray b) { opened.append(b); });
        ok.linkButton()->click();
        QCOMPARE(opened, QList<QByteArray>{*settings.sortedFolder()});

        // Without settings: the fixed link texts, and pressing does nothing.
        ClickableCompletionTextView none(1, 1, 0, nullptr);
        QCOMPARE(none.linkText(), QStringLiteral("output folder"));
        none.setOpenFolderAction([&](QByteArray b) { opened.append(b); });
        none.linkButton()->click();
        QCOMPARE(opened.size(), 1);

        ClickableFolderTextView folder(static_cast<Settings *>(nullptr), *texts.get());
        QCOMPARE(folder.prefixText(), QStringLiteral("Videos go to "));
        QCOMPARE(folder.linkText(), QStringLiteral("Unknown folder"));
        QCOMPARE(folder.changeButton()->text(), QStringLiteral("Change"));
        int changes = 0;
        folder.setChangeAction([&] { ++changes; });
        folder.changeButton()->click();
        QCOMPARE(changes, 1);
    }

    // The sentence follows the sorted folder as it changes, and the settings
    // object as the settings manager replaces it.
    void sentenceFollowsTheFolder()
    {
        QTemporaryDir dir;
        for (const char *name : {"Sorted", "Elsewhere", "Third"})
            QDir(dir.path()).mkpath(QString::fromLatin1(name));
        const auto bookmarkOf = [&](const char *name) {
            return Bookmark::create(QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(name))));
        };
        Texts texts(
            {{"main.your_videos_will_be_copied_and_organized_in_sorted_folder", "Videos go to {sorted-folder-name}"}});

        Settings settings(std::make_shared<SettingsModel>(), {});
        settings.setSortedFolder(bookmarkOf("Sorted"));
        ClickableFolderTextView view(&settings, *texts.get());
        QCOMPARE(view.linkText(), QStringLiteral("Sorted"));
        settings.setSortedFolder(bookmarkOf("Elsewhere"));
        QCOMPARE(view.linkText(), QStringLiteral("Elsewhere"));

        NotificationCenter center;
        SettingsManager manager(nullptr, &center);
        // The test's own stores.
        auto openStore = [](const QString &path) {
            GuiThreadFileCheck::Allowed own;
            return SettingsModelContainer::open(path);
        };
        manager.setModelContext(openStore(dir.filePath("one.store")));
        manager.loadSettings();
        QVERIFY(manager.currentSettings());
        manager.currentSettings()->setSortedFolder(bookmarkOf("Sorted"));
        ClickableFolderTextView followed(manager, *texts.get());
        QCOMPARE(followed.linkText(), QStringLiteral("Sorted"));
        QPointer<Settings> old = manager.currentSettings();
        // Another store: the manager publishes a new settings object.
        manager.setModelContext(openStore(dir.filePath("two.store")));
        manager.loadSettings();
        QVERIFY(manager.currentSettings() != old.data());
        manager.currentSettings()->setSortedFolder(bookmarkOf("Third"));
        QCOMPARE(followed.linkText(), QStringLiteral("Third"));
        // The old object no longer speaks for the view.
        if (old)
            old->setSortedFolder(bookmarkOf("Elsewhere"));
        QCOMPARE(followed.linkText(), QStringLiteral("Third"));
    }

    // A sentence without the placeholder is plain text; without a dictionary
    // the keys show unsplit.
    void sentenceWithoutPlaceholder()
    {
        {
            Texts texts({{"main.your_videos_will_be_copied_and_organized_in_sorted_folder", "Videos are copied."}});
            ClickableFolderTextView folder(static_cast<Settings *>(nullptr), *texts.get());
            QCOMPARE(folder.prefixText(), QStringLiteral("Videos are copied."));
            QVERIFY(!folder.hasLink());
            QCOMPARE(folder.suffixText(), QString());
        }
        Texts keys(QHash<QString, QString>{});
        ClickableCompletionTextView view(1, 1, 0, nullptr);
        QCOMPARE(view.prefixText(), QStringLiteral("main.videos_sorted_message"));
        QVERIFY(!view.hasLink());
    }

    // A change of language through the views' manager rebuilds the
    // sorted-folder sentence and its button, and retitles the drop zone for
    // assistive technology.
    void viewsFollowTheLanguage()
    {
        Texts texts(QHash<QString, QHash<QString, QString>>{
            {QStringLiteral("en-US"),
             {{QStringLiteral("main.drop_folder_here_to_organize_it"), QStringLiteral("Drop a folder here")},
              {QStringLiteral("main.your_videos_will_be_copied_and_organized_in_sorted_folder"),
               QStringLiteral("Into {sorted-folder-name}")},
              {QStringLiteral("main.change_target_folder_button"), QStringLiteral("Change")}}},
            {QStringLiteral("de-DE"),
             {{QStringLiteral("main.drop_folder_here_to_organize_it"), QStringLiteral("Ordner hierher ziehen")},
              {QStringLiteral("main.your_videos_will_be_copied_and_organized_in_sorted_folder"),
               QStringLiteral("Nach {sorted-folder-name}")},
              {QStringLiteral("main.change_target_folder_button"), QStringLiteral("\u00c4ndern")}}}});
        ClickableFolderTextView folder(static_cast<Settings *>(nullptr), *texts.get());
        QCOMPARE(folder.prefixText(), QStringLiteral("Into "));
        QCOMPARE(folder.changeButton()->text(), QStringLiteral("Change"));
        Fixture f(texts.get());
        QCOMPARE(f.view.accessibleName(), QStringLiteral("Drop a folder here"));

        texts.get()->setLocale(QStringLiteral("de-DE"));
        QCOMPARE(folder.prefixText(), QStringLiteral("Nach "));
        QCOMPARE(folder.linkText(), QStringLiteral("Unknown folder"));
        QCOMPARE(folder.changeButton()->text(), QStringLiteral("\u00c4ndern"));
        QCOMPARE(f.view.accessibleName(), QStringLiteral("Ordner hierher ziehen"));
        QCOMPARE(f.view.text(), QStringLiteral("Ordner hierher ziehen"));
    }
};

QTEST_MAIN(TestQueueViews)
#include "test_queueviews.moc"
