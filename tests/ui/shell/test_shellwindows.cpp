// The application's windows (offscreen): the store-reset alert, the window
// registry, the settings window and its placeholder, the licence window, and
// the menu commands with their shortcuts.

#include "ScreenshotSupport.h"
#include "QueuedPrompts.h"
#include "StandInBackend.h"
#include "TestAppServices.h"
#include "TestSupport.h"

#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/AppEngine.h"
#include "shell/LicenseNotices.h"
#include "shell/MenuCommands.h"
#include "shell/QuillmoorApp.h"
#include "shell/UpdateManager.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/MarkdownView.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/AboutView.h"
#include "ui/shell/LicenseView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SettingsWindowView.h"
#include "ui/shell/ShellAlerts.h"
#include "ui/shell/ShellApplication.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// Only visible windows count, so one that is closed but not yet deleted is not found. With no
// match the list is empty, and callers take value(0) to get a null pointer instead of reading past
// the end.
QList<QWidget *> windowsNamed(const QString &identifier)
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == identifier && widget->isVisible())
            found.append(widget);
    }
    return found;
}

// Copies a folder tree.
void copyTree(const QString &from, const QString &to)
{
    // Folders are listed too but skipped below, so an empty folder has no counterpart in the copy.
    QDirIterator it(from, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (it.fileInfo().isDir())
            continue;
        // The part of the path after `from` keeps its leading slash: with from "/r",
        // "/r/locales/a.json" gives "/locales/a.json", which is appended to `to`. So `from` must
        // come without a trailing slash, or the first name would be glued onto `to`.
        const QString target = to + file.mid(from.size());
        // QFile::copy does not create folders, so the target's parent is made first; mkpath also
        // succeeds when the folder already exists.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

// Notifications posted on a centre, with whether the user was signed in at
// the moment of each post.
struct PostRecorder
{
    // Each post appends one entry to both lists, so equal indexes describe the same post. A test
    // that clears only the names gives up that pairing.
    QStringList names;
    QList<bool> signedInAtPost;

    // The observer keeps the address of this recorder and the `auth` pointer, so both must still
    // exist, unmoved, whenever `center` posts. Without `auth` each post is recorded as signed out.
    void watch(NotificationCenter &center, const QStringList &watched, QuillmoorAuthManager *auth = nullptr)
    {
        for (const QString &name : watched) {
            center.addObserver(name, &center, [this, auth](const Notification &n) {
                names.append(n.name);
                // Read inside the callback, because a check after the test's action would show
                // only the final state and not whether the post came before or after the sign-out.
                signedInAtPost.append(auth && auth->isAuthenticated());
            });
        }
    }
};

// What the menu tests listen for. The order here does not matter to them, since the recorder keeps
// names in the order they were posted.
const QStringList kMenuNotifications = {QStringLiteral("openSettings"), QStringLiteral("organizeFolder"),
                                        QStringLiteral("showOnboarding"), QStringLiteral("showLogin")};

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanup after each test, and feeds a test from the slot of the same name ending in _data. The
// tests share the temporary folder, the backend and one set of texts, so each one that opens a
// store uses its own subfolder, and the auth managers get separate keyring service names. A new
// test should keep to both habits.
class TestShellWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One backend for the whole process: its origin is read once, on first use.
    StandInBackend m_backend;
    // Texts for windows that do not test a language change. localeChangeRetitles makes and reloads
    // a manager of its own instead of this one.
    LocalizationManager m_texts;

    // The services of a shell over `engine`'s parts and `app`'s sign-in state.
    static TestServiceParts engineParts(AppEngine &engine, QuillmoorApp &app)
    {
        // The parts are plain pointers into `engine` and `app`, so both must outlive whatever is
        // built from them. Fields not named here keep their defaults, and a caller may fill them
        // in afterwards, as storeResetAlert does with the prompts.
        return TestServiceParts{.settings = &engine.settingsManager(),
                                .queue = &engine.queue(),
                                .sortedFiles = &engine.sortedFiles(),
                                .thumbnails = &engine.thumbnails(),
                                .auth = &app.authManager()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend.start();
        // Set here and not in signInAndOut, the test that logs in, because an earlier test could
        // otherwise be the first to read the origin and fix it for the whole run.
        qputenv(BackendConfig::kOriginEnvironmentVariable, m_backend.baseURL().toUtf8());
        // A copy of the resources, so a test can change the language's texts.
        const QString resources = m_dir.filePath(QStringLiteral("resources"));
        // The variable still names the original folder at this point. It is redirected only after
        // the copy, since the other order would copy the new folder onto itself.
        copyTree(qEnvironmentVariable("QUILLMOOR_RESOURCES_DIR"), resources);
        qputenv("QUILLMOOR_RESOURCES_DIR", resources.toUtf8());
        // Shows that the copied tables load and that the texts are English, which the literal
        // titles in later tests rely on. If initTestCase fails, Qt Test runs none of the test
        // functions.
        QCOMPARE(LocalizationManager::shared().localizedString(QStringLiteral("menu.settings")),
                 QStringLiteral("Settings…"));
    }

    void cleanup()
    {
        // topLevelWidgets returns a list of its own, and closing a window marked WA_DeleteOnClose
        // only schedules its deletion, so the remaining pointers are not invalidated by that while
        // the loop runs.
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QTest::qWait(10); // the closed windows' deferred deletions run
    }

    // A store that is not SQLite is rebuilt; the main window then shows the
    // reset alert, whose OK clears the flag for good.
    void storeResetAlert()
    {
        const QString store = m_dir.filePath(QStringLiteral("reset/default.store"));
        // The 27-byte line repeated 100 times makes 2,700 bytes, well past the 100-byte SQLite
        // header. An empty file would not serve, because SQLite opens one as a new database.
        TestSupport::writeFile(store, QByteArray("plain text, not a database\n").repeated(100));
        QString fatal;
        QuillmoorApp::Options options;
        options.storeLocation = store;
        // Declared before the app that is given its address. Locals are destroyed in reverse
        // order, so the auth manager outlives the app.
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(), QStringLiteral("quillmoor-test-reset"));
        options.authManager = &auth;
        std::unique_ptr<QuillmoorApp> app = QuillmoorApp::create(std::move(options), &fatal);
        QVERIFY(app);
        QVERIFY(app->showMigrationResetAlert());

        WidgetAppWindows windows;
        AppEngine engine;
        QtUserPrompts dialogs; // the alert's own look
        TestServiceParts parts = engineParts(engine, *app);
        // Must be set before the services are built from `parts` on the next line. With real
        // dialogs the alert is an actual QMessageBox that the test can find, photograph and click.
        parts.prompts = &dialogs;
        TestAppServices services(parts);
        ShellApplication shell(*app, windows, services.services(), /*testHost*/ false, &engine);
        shell.start();
        QVERIFY(QTest::qWaitForWindowExposed(shell.mainWindow()));
        QMessageBox *alert = shell.mainWindow()->findChild<QMessageBox *>(QStringLiteral("migrationResetAlert"));
        QVERIFY(alert);
        // The alert may become visible only after further events, so its visibility is polled for,
        // while its existence was required at once.
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("Settings Reset"));
        QVERIFY(alert->informativeText().contains(QStringLiteral("default settings")));
        TestSupport::saveScreenshot(alert, QStringLiteral("shell-migration-reset-alert"));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("OK"));
        alert->buttons().first()->click();
        // The flag belongs to the app and not to the alert, so this shows that the click travelled
        // back through the shell. The rest of the test depends on the flag being false here.
        QTRY_VERIFY(!app->showMigrationResetAlert());

        // Under a test host the main window is empty and no alert shows.
        app->setShowMigrationResetAlert(true);
        WidgetAppWindows otherWindows;
        // The flag was just set to true again, so this shell has a reason to show the alert.
        // Without that, finding no alert would prove nothing about the test host setting.
        ShellApplication testHost(*app, otherWindows, services.services(), /*testHost*/ true);
        testHost.start();
        QVERIFY(QTest::qWaitForWindowExposed(testHost.mainWindow()));
        // Searches for a message box of any name, which is stricter than looking for the reset
        // alert alone.
        QVERIFY(!testHost.mainWindow()->findChild<QMessageBox *>());
    }

    // Opening "license" twice leaves one window, brought to the front; once
    // closed, the next opening makes a fresh one that reads the file again.
    void oneWindowPerIdentifier()
    {
        WidgetAppWindows windows;
        // Counts how often the factory runs, which tells a reused window from a new one even if
        // both happened to have the same address.
        int made = 0;
        windows.registerWindow(QStringLiteral("license"), [this, &made] {
            ++made;
            auto *view = new LicenseView(m_texts);
            // Closing must destroy the view and not just hide it; the check further down that the
            // pointer becomes null depends on this.
            view->setAttribute(Qt::WA_DeleteOnClose);
            return view;
        });
        // A second top-level window that was never registered. It takes the activation away from
        // the licence window, and it is the other one of the two that windows() reports below.
        QWidget other;
        other.setObjectName(QStringLiteral("main"));
        other.show();
        QVERIFY(windows.openWindow(QStringLiteral("license")));
        QWidget *license = windowsNamed(QStringLiteral("license")).value(0);
        QVERIFY(license);
        QVERIFY(QTest::qWaitForWindowExposed(license));
        // Minimizing gives the second opening something visible to undo: it has to restore the
        // window as well as find it.
        license->showMinimized();
        QTRY_VERIFY(license->isMinimized());
        other.activateWindow();
        QVERIFY(windows.openWindow(QStringLiteral("license")));
        QCOMPARE(made, 1);
        QCOMPARE(windowsNamed(QStringLiteral("license")).size(), 1);
        QTRY_VERIFY(!license->isMinimized());
        QCOMPARE(windows.windows().size(), 2);

        // A QPointer turns null when its object is destroyed, so the wait below ends only once the
        // old view is really gone and the next opening cannot reuse it.
        QPointer<QWidget> closed(license);
        license->close();
        QTRY_VERIFY(!closed);
        QVERIFY(windows.openWindow(QStringLiteral("license")));
        QCOMPARE(made, 2);
        // Nothing was registered under this name in this registry, so opening reports false.
        QVERIFY(!windows.openWindow(QStringLiteral("about")));
    }

    // The licence window with the notices, with none, with a file that is not
    // UTF-8, and with an empty file (the spinner stays).
    // clang-format off
    void licenseWindow_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("present");
        // Takes the bytes of the application's own notices file, so this row also fails if that
        // file lacks the text the test looks for.
        QTest::newRow("notices") << "notices" << TestSupport::readFile(LicenseNotices::filePath()) << true;
        QTest::newRow("missing") << "missing" << QByteArray() << false;
        // In C++ the hex escape ends before the "r", which is not a hex digit, so the byte is
        // 0xFC. That byte never occurs in valid UTF-8, so decoding fails and the row expects the
        // same message as a missing file.
        QTest::newRow("not-utf8") << "not-utf8" << QByteArray("Lizenz f\xfcr Qt") << true;
        // The bytes equal those of the missing row; only `present` differs. An existing empty file
        // must therefore be told apart from no file at all.
        QTest::newRow("empty") << "empty" << QByteArray() << true;
    }
    // clang-format on

    void licenseWindow()
    {
        QFETCH(QString, state);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, present);
        // Each row has its own file name, so the missing row cannot pick up a file that another
        // row wrote.
        const QString path = m_dir.filePath(QStringLiteral("license-") + state + QStringLiteral(".md"));
        if (present)
            TestSupport::writeFile(path, bytes);
        LicenseView view(m_texts, path);
        QCOMPARE(view.licenseContent(), QString()); // nothing read before it shows
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.size(), LicenseView::kSize);
        QCOMPARE(view.windowTitle(), QStringLiteral("Open Source Licenses"));
        // Read on the worker pool after it shows.
        if (state == QLatin1String("notices"))
            QTRY_VERIFY(view.licenseContent().contains(QStringLiteral("PocketSphinx")));
        else if (state == QLatin1String("empty"))
            QVERIFY(view.isShowingSpinner());
        else
            QTRY_COMPARE(view.licenseContent(), QStringLiteral("Failed to load license information."));
        // The branches above have waited for the content, so in the other rows the spinner must
        // already have given way. In the empty row it is still expected.
        QCOMPARE(view.isShowingSpinner(), state == QLatin1String("empty"));
        TestSupport::saveScreenshot(&view, QStringLiteral("shell-license-") + state);

        // Each showing reads the file again.
        if (present) {
            // Overwrites the row's copy in the temporary folder and not the application's notices.
            // The missing row skips this block, so its file never comes into being.
            TestSupport::writeFile(path, "# Changed\n");
            view.hide();
            view.show();
            QTRY_COMPARE(view.licenseContent(), QStringLiteral("# Changed\n"));
        }
        // Return closes the window, as the button does.
        QVERIFY(view.okButton()->isDefault());
        // The key goes to the window and not to the button, so it works only because the button is
        // the default one.
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_VERIFY(!view.isVisible());
    }

    // The settings window: the settings content at 990 x 600 when settings are
    // loaded; otherwise the 300 x 200 placeholder, which loads them from the
    // store it was given and then shows the content.
    void settingsWindow()
    {
        auto store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(m_dir.filePath(QStringLiteral("settings/default.store"))).container);
        // Starts with neither a store nor settings, which is what makes the window below open on
        // its placeholder.
        SettingsManager manager;
        TestAppServices services({.settings = &manager});
        SettingsWindowView placeholder(store, services.services());
        QVERIFY(placeholder.isShowingPlaceholder());
        QCOMPARE(placeholder.size(), SettingsWindowView::kPlaceholderSize);
        // The window's name; the ellipsis stays on the command that opens it.
        QCOMPARE(placeholder.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(placeholder.findChild<QLabel *>(QStringLiteral("loadingLabel"))->text(),
                 QStringLiteral("Loading settings…"));
        TestSupport::saveScreenshot(&placeholder, QStringLiteral("shell-settings-loading"));
        // Building the window and taking its picture have not loaded anything. Loading begins with
        // show(), so the placeholder can be checked above without a race.
        QVERIFY(!manager.currentSettings());
        placeholder.show();
        QTRY_VERIFY(manager.currentSettings());
        // Compares shared pointers, so the manager must hold the very container the window was
        // given and not another one opened on the same file.
        QCOMPARE(manager.modelContext(), store);
        QVERIFY(!placeholder.isShowingPlaceholder());
        QCOMPARE(placeholder.size(), SettingsWindowView::kSettingsSize);

        QVERIFY(placeholder.settingsView());
        QCOMPARE(placeholder.settingsView()->selectedTab(), SettingsTab::filesAndFolders);
        // The view must work on the manager's own settings object; edits made to a separate copy
        // would not reach the manager.
        QCOMPARE(placeholder.settingsView()->context().settings.data(), manager.currentSettings());

        // Opened while settings exist: the content at once.
        SettingsWindowView loaded(store, services.services());
        QVERIFY(!loaded.isShowingPlaceholder());
        QCOMPARE(loaded.size(), SettingsWindowView::kSettingsSize);
        loaded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loaded));
        QTest::qWait(100); // the layout settles before the picture
        TestSupport::saveScreenshot(&loaded, QStringLiteral("shell-settings-window"));
        // The same settings announced again keep the view and the tab the user chose.
        loaded.settingsView()->selectTab(SettingsTab::transcription);
        // If the window rebuilt its content on the signal and deleted the old view, this pointer
        // would turn null and the comparison below would fail.
        QPointer<SettingsView> view = loaded.settingsView();
        // Emitted by hand, with the settings object unchanged, to imitate a repeated announcement.
        // The tab was moved off the default first, so a reset would show.
        emit manager.currentSettingsChanged();
        QCOMPARE(loaded.settingsView(), view.data());
        QCOMPARE(view->selectedTab(), SettingsTab::transcription);
    }

    // Resizable from 800 x 500 up with no maximum; the terms editor takes the
    // height the window gains. Escape and Ctrl+W close the window, but not
    // while a sheet over it has the keys.
    void settingsWindowSizeAndKeys()
    {
        auto store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(m_dir.filePath(QStringLiteral("sizes/default.store"))).container);
        SettingsManager manager;
        manager.setModelContext(store);
        // The store has to be set before loading. With the settings already there, the window
        // opens straight on its content and the terms editor can be looked up without waiting for
        // a load.
        manager.loadSettings();
        QVERIFY(manager.currentSettings());
        // Three lines make three text blocks, so the spacing loop further down checks more than
        // the first line.
        manager.currentSettings()->setTermsCommonlyUsed(QStringLiteral("drone\ngimbal\nZuli"));
        TestAppServices services({.settings = &manager});
        // The third argument picks the tab the window opens on. The terms editor must be on the
        // visible tab for its height to mean anything.
        SettingsWindowView window(store, services.services(), QStringLiteral("transcription"));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(window.size(), SettingsWindowView::kSettingsSize);
        QCOMPARE(window.minimumSize(), QSize(800, 500));
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QTextEdit *terms = window.findChild<QTextEdit *>(QStringLiteral("termsEditor"));
        QVERIFY(terms);
        QTRY_VERIFY(terms->isVisible());
        const int atDefault = terms->height();

        // Asks for less than the minimum in both directions. Qt limits the size to the minimum, so
        // 300 x 200 must end as 800 x 500.
        window.resize(300, 200);
        QTRY_COMPARE(window.size(), QSize(800, 500));
        const int atMinimum = terms->height();
        // At the smallest window size the editor must keep at least 60 pixels of height; the
        // message prints the actual height on failure.
        QVERIFY2(atMinimum >= 60, qPrintable(QString::number(atMinimum)));
        TestSupport::saveScreenshot(&window, QStringLiteral("shell-settings-window-minimum"));
        window.resize(1400, 900);
        QTRY_COMPARE(window.size(), QSize(1400, 900));
        QTRY_VERIFY(terms->height() > atDefault);
        // From the default height of 600 to 900 the window gains 300 pixels. At least 250 of them
        // must go to the editor, which leaves 50 for anything else in the layout that grows.
        QVERIFY2(terms->height() - atDefault >= 250,
                 qPrintable(QStringLiteral("%1 -> %2").arg(atDefault).arg(terms->height())));
        TestSupport::saveScreenshot(&window, QStringLiteral("shell-settings-window-large"));
        // Every line of the terms keeps its spacing.
        for (QTextBlock block = terms->document()->begin(); block.isValid(); block = block.next()) {
            QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
            QCOMPARE(block.blockFormat().lineHeight(), 5.0);
        }

        // Sends the key to the focused widget, as real typing would, so a widget that swallows it
        // makes the test fail. The window is the fallback when nothing has focus.
        const auto press = [&window](const QKeySequence &key) {
            QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key);
        };
        // A sheet over the window answers Escape itself; the window stays.
        QPointer<QDialog> sheet = new QDialog(&window);
        sheet->setWindowModality(Qt::WindowModal);
        // Makes the sheet delete itself when Escape rejects it, so the pointer turning null shows
        // that the sheet took the key.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), which would block the test before it could press
        // the key.
        sheet->open();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        QVERIFY(window.isVisible());

        for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            // The key of the previous round closed the window, so it is shown again. The window
            // lives on the stack, so closing it only hides it.
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            // A text editor handles many keys itself, so it is the hardest place from which to
            // close the window and is given the focus on purpose.
            terms->setFocus();
            press(key);
            QTRY_VERIFY2(!window.isVisible(), qPrintable(key.toString()));
        }
    }

    // The settings window on a given tab: the debug menu command opens it on
    // the debug tab, or switches the open one there; closed, the next opening
    // starts afresh on files and folders.
    void settingsWindowOnATab()
    {
        QString fatal;
        QuillmoorApp::Options options;
        options.storeLocation = m_dir.filePath(QStringLiteral("tabs/default.store"));
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(), QStringLiteral("quillmoor-test-tabs"));
        options.authManager = &auth;
        std::unique_ptr<QuillmoorApp> app = QuillmoorApp::create(std::move(options), &fatal);
        QVERIFY(app);
        WidgetAppWindows windows;
        TestAppServices services({.auth = &auth});
        ShellApplication shell(*app, windows, services.services(), /*testHost*/ true);
        // Looks the window up afresh on each call, so it follows a replacement. The result is null
        // when no window has that name or when it is of another type.
        const auto open = [] {
            return qobject_cast<SettingsWindowView *>(WidgetAppWindows::findWindow(QStringLiteral("settings")));
        };

        // shell.start() is never called here, so the command has to open the settings window
        // without the main window having been started.
        shell.commands().openDebugSettings();
        QPointer<SettingsWindowView> first = open();
        QVERIFY(first);
        QTRY_VERIFY(first->settingsView());
        QCOMPARE(first->settingsView()->selectedTab(), SettingsTab::debug);
        // Moves off the debug tab first, or the second command would seem to work even if it did
        // nothing.
        first->settingsView()->selectTab(SettingsTab::transcription);
        shell.commands().openDebugSettings();
        QCOMPARE(open(), first.data());
        QCOMPARE(first->settingsView()->selectedTab(), SettingsTab::debug);

        QVERIFY(windows.closeWindow(QStringLiteral("settings")));
        QVERIFY(windows.openWindow(QStringLiteral("settings")));
        // A new window is required. `first` may already be null if the old window was deleted, and
        // the comparison holds in that case too.
        QVERIFY(open() && open() != first);
        QTRY_VERIFY(open()->settingsView());
        QCOMPARE(open()->settingsView()->selectedTab(), SettingsTab::filesAndFolders);
    }

    // Each command posts its notification, opens its window or asks for the
    // help sheet; the menus hold them in their order.
    void menuCommands()
    {
        NotificationCenter center;
        PostRecorder posts;
        posts.watch(center, kMenuNotifications);
        WidgetAppWindows windows;
        windows.registerWindow(QStringLiteral("license"), [this] {
            auto *view = new LicenseView(m_texts);
            view->setAttribute(Qt::WA_DeleteOnClose);
            return view;
        });
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(), QStringLiteral("quillmoor-test-menu"));
        // The counters replace the real actions. In particular, triggering Quit below only adds
        // one to a number and does not end the test program.
        int helpRequests = 0;
        int quits = 0;
        MenuCommandsCollaborators collaborators;
        collaborators.authManager = &auth;
        collaborators.center = &center;
        collaborators.windows = &windows;
        collaborators.showHelp = [&helpRequests] { ++helpRequests; };
        collaborators.quit = [&quits] { ++quits; };
        int debugSettings = 0;
        collaborators.openDebugSettings = [&debugSettings] { ++debugSettings; };
        // `commands` is declared before the window that gets its address, so it is destroyed after
        // the window.
        MenuCommands commands(std::move(collaborators));
        MainWindow window(&commands, m_texts);

        const auto titles = [](QMenu *menu) {
            QStringList out;
            for (QAction *action : menu->actions())
                out.append(action->isSeparator() ? QStringLiteral("---") : action->text());
            return out;
        };
        QCOMPARE(window.menuBar()->actions().size(), 2);
        QCOMPARE(window.applicationMenu()->title(), QStringLiteral("Quillmoor"));
        QStringList applicationCommands{QStringLiteral("About Quillmoor"),
                                        QStringLiteral("---"),
                                        QStringLiteral("Settings…"),
                                        QStringLiteral("---"),
                                        QStringLiteral("Organize Folder…"),
                                        QStringLiteral("Sign In…"),
                                        QStringLiteral("---"),
                                        QStringLiteral("Quit Quillmoor")};
#ifdef QUILLMOOR_DEBUG_TOOLS
        // Index 3 is just after "Settings…", which follows the About command at 0 and a separator
        // at 1, so the separator that stood at 3 moves to 4.
        applicationCommands.insert(3, QStringLiteral("Debug Settings…"));
#endif
        QCOMPARE(titles(window.applicationMenu()), applicationCommands);
        QCOMPARE(window.helpMenu()->title(), QStringLiteral("Help"));
        // The extra parentheses keep the commas inside the braces from being read as separate
        // arguments of the macro.
        QCOMPARE(titles(window.helpMenu()),
                 (QStringList{QStringLiteral("Quillmoor Help"), QStringLiteral("Getting Started…"),
                              QStringLiteral("---"), QStringLiteral("Open Source Licenses")}));
        // Commands are looked up by their text key and not by their title, so the lookup does not
        // depend on the interface language.
        QCOMPARE(window.command(QStringLiteral("menu.settings"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
        QCOMPARE(window.command(QStringLiteral("menu.organize_folder"))->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(window.command(QStringLiteral("menu.quit"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

        window.command(QStringLiteral("menu.settings"))->trigger();
        window.command(QStringLiteral("menu.organize_folder"))->trigger();
        window.command(QStringLiteral("menu.onboarding_wizard"))->trigger();
        // Nobody is signed in on this manager, so the account command asks for the login sheet,
        // which accounts for the fourth name expected below.
        window.accountCommand()->trigger();
        QCOMPARE(posts.names,
                 (QStringList{QStringLiteral("openSettings"), QStringLiteral("organizeFolder"),
                              QStringLiteral("showOnboarding"), QStringLiteral("showLogin")}));
        window.command(QStringLiteral("menu.quillmoor_help"))->trigger();
        QCOMPARE(helpRequests, 1);
        window.command(QStringLiteral("menu.quit"))->trigger();
        QCOMPARE(quits, 1);
#ifdef QUILLMOOR_DEBUG_TOOLS
        window.command(QStringLiteral("menu.debug_settings"))->trigger();
        QCOMPARE(debugSettings, 1);
#endif
        QVERIFY(windowsNamed(QStringLiteral("license")).isEmpty());
        window.command(QStringLiteral("menu.license"))->trigger();
        QCOMPARE(windowsNamed(QStringLiteral("license")).size(), 1);
        window.command(QStringLiteral("menu.license"))->trigger();
        QCOMPARE(windowsNamed(QStringLiteral("license")).size(), 1);
        // Still the four posts from before: help, quit and the licence command must act directly
        // and post none of the watched names.
        QCOMPARE(posts.names.size(), 4);
    }

    // Ctrl+, and Ctrl+O reach the menu from the licence, settings and About windows.
    void shortcutsFromEveryWindow()
    {
        NotificationCenter center;
        PostRecorder posts;
        // Records only names here. No registry, help or quit action is supplied below, because the
        // two shortcuts under test just post notifications.
        posts.watch(center, kMenuNotifications);
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(), QStringLiteral("quillmoor-test-keys"));
        MenuCommandsCollaborators collaborators;
        collaborators.authManager = &auth;
        collaborators.center = &center;
        MenuCommands commands(std::move(collaborators));
        MainWindow window(&commands, m_texts);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        LicenseView license(m_texts);
        auto store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(m_dir.filePath(QStringLiteral("keys/default.store"))).container);
        SettingsManager manager;
        TestAppServices services({.settings = &manager});
        SettingsWindowView settings(store, services.services());
        UpdateManagerCollaborators updates;
        // The factory yields no updater, reads return an empty value and writes do nothing, so the
        // About window can be built without a real updater or stored defaults.
        updates.makeUpdater = [] { return std::unique_ptr<Updater>(); };
        updates.readDefault = [](const QString &) { return QVariant(); };
        updates.writeDefault = [](const QString &, const QVariant &) {};
        UpdateManager updateManager(std::move(updates));
        AboutView about(updateManager, m_texts);
        for (QWidget *other :
             {static_cast<QWidget *>(&license), static_cast<QWidget *>(&settings), static_cast<QWidget *>(&about)}) {
            other->show();
            QVERIFY(QTest::qWaitForWindowExposed(other));
            other->activateWindow();
            // Qt matches shortcuts against the active window, so the keys are sent only after the
            // activation has arrived.
            QTRY_COMPARE(QApplication::activeWindow(), other);
            // Cleared for each window so that the list below covers its two key presses alone. A
            // shortcut that fired twice, or not at all, would then show up as a wrong list.
            posts.names.clear();
            QTest::keyClick(other, Qt::Key_Comma, Qt::ControlModifier);
            QTest::keyClick(other, Qt::Key_O, Qt::ControlModifier);
            QCOMPARE(posts.names, (QStringList{QStringLiteral("openSettings"), QStringLiteral("organizeFolder")}));
        }
    }

    // Against the stand-in backend and the real keyring: signing in turns the
    // menu's "Sign In…" into "Sign Out"; signing out asks for the login sheet
    // only once the sign-in is gone, and the menu turns back.
    void signInAndOut()
    {
        StandInBackend &backend = m_backend;
        StandInBackend::Account ann;
        ann.email = QStringLiteral("ann@example.test");
        ann.password = QStringLiteral("correct-horse-battery-staple-7");
        backend.addAccount(ann);
        // The process id keeps the keyring entries of test runs going on at the same time apart.
        const QString service =
            AppInfo::identifier() + QStringLiteral(".test-menu-") + QString::number(QCoreApplication::applicationPid());
        auto keychain = std::make_shared<KeychainService>();
        QuillmoorAPIClient client;
        // Unlike the other tests, this one passes a client, because it goes through a real login
        // and reads the keyring afterwards.
        QuillmoorAuthManager auth(&client, keychain, service);

        NotificationCenter center;
        PostRecorder posts;
        posts.watch(center, {QStringLiteral("showLogin")}, &auth);
        MenuCommandsCollaborators collaborators;
        collaborators.authManager = &auth;
        collaborators.center = &center;
        MenuCommands commands(std::move(collaborators));
        MainWindow window(&commands, m_texts);
        QCOMPARE(window.accountCommand()->key(), QStringLiteral("menu.login"));
        QCOMPARE(window.accountCommand()->text(), QStringLiteral("Sign In…"));

        const TokenData tokens = TestSupport::await(client.login(ann.email, ann.password));
        // The login call only returns the tokens. The sign-in state and the menu change once the
        // auth manager has taken them over, so both steps are awaited in this order.
        TestSupport::await(auth.handleLoginSuccess(tokens));
        QVERIFY(auth.isAuthenticated());
        QCOMPARE(window.accountCommand()->key(), QStringLiteral("menu.logout"));
        QCOMPARE(window.accountCommand()->text(), QStringLiteral("Sign Out"));
        QVERIFY(TestSupport::await(auth.readKeychainTokenData()).has_value());

        window.accountCommand()->trigger();
        // Signing out may still be under way when trigger() returns, so the test waits for the
        // post and only then checks the state.
        QTRY_COMPARE(posts.names.size(), 1);
        // One entry with the value false: the single post arrived when the user was already signed
        // out. A post sent too early would record true.
        QCOMPARE(posts.signedInAtPost, QList<bool>{false});
        QVERIFY(!auth.isAuthenticated());
        QVERIFY(!TestSupport::await(auth.readKeychainTokenData()).has_value());
        QCOMPARE(window.accountCommand()->key(), QStringLiteral("menu.login"));
        // One account command, between "Organize Folder…" and the separator before quit.
        QList<QAction *> actions = window.applicationMenu()->actions();
#ifdef QUILLMOOR_DEBUG_TOOLS
        QCOMPARE(actions.at(3), window.command(QStringLiteral("menu.debug_settings")));
        // Dropping the debug command gives both builds the same positions: organize at 4, the
        // account command at 5, a separator at 6 and quit at 7.
        actions.removeAt(3);
#endif
        QCOMPARE(actions.size(), 8);
        QCOMPARE(actions.at(5), window.accountCommand());
        QVERIFY(actions.at(6)->isSeparator());
        keychain->removeAll(service);
    }

    // A change of the interface language's texts retitles every command, the
    // licence window and the settings window without a restart.
    void localeChangeRetitles()
    {
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(),
                                  QStringLiteral("quillmoor-test-locale"));
        MenuCommandsCollaborators collaborators;
        collaborators.authManager = &auth;
        // The language of the commands and of these windows, read from the copied resources.
        LocalizationManager language;
        MenuCommands commands(std::move(collaborators));
        MainWindow window(&commands, language);
        LicenseView license(language);
        license.show();
        auto store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(m_dir.filePath(QStringLiteral("locale/default.store"))).container);
        SettingsManager manager;
        TestAppServices services({.settings = &manager, .localization = &language});
        SettingsWindowView settings(store, services.services());

        // initTestCase pointed this variable at the temporary copy, so the table rewritten below
        // is not the one in the original resources.
        const QString table =
            qEnvironmentVariable("QUILLMOOR_RESOURCES_DIR") + QStringLiteral("/locales/en-US/strings.json");
        const QByteArray original = TestSupport::readFile(table);
        QJsonObject texts = QJsonDocument::fromJson(original).object();
        QStringList keys;
        // The keys come from the live menus, so a newly added command is covered without a change
        // here. Separators fail the cast and are left out.
        for (QMenu *menu : {window.applicationMenu(), window.helpMenu()})
            for (QAction *action : menu->actions())
                if (auto *command = qobject_cast<LocalizedMenuAction *>(action))
                    keys.append(command->key());
#ifdef QUILLMOOR_DEBUG_TOOLS
        // Six commands in the application menu, counting the debug one, and three in the help
        // menu. The fixed count catches commands that the cast above would otherwise skip
        // unnoticed.
        QCOMPARE(keys.size(), 9);
#else
        QCOMPARE(keys.size(), 8);
#endif
        // Each text becomes its own key in marks, such as «menu.quit», so a command that shows
        // another command's text is caught as well as one that kept its old title.
        for (const QString &key : keys
                 + QStringList{QStringLiteral("license.title"), QStringLiteral("common.ok"),
                               QStringLiteral("settings_title")})
            texts.insert(key, QStringLiteral("«") + key + QStringLiteral("»"));
        TestSupport::writeFile(table, QJsonDocument(texts).toJson());
        language.reloadTables();
        // The locale keeps its name and only the texts differ. The titles are compared right after
        // this call without waiting, so the windows must be updated by the time it returns.
        language.setLocale(QStringLiteral("en-US"));

        for (const QString &key : keys)
            QCOMPARE(window.command(key)->text(), QStringLiteral("«") + key + QStringLiteral("»"));
        // No name is given, so this takes the first label found in the window, which has to be the
        // title.
        QCOMPARE(license.findChild<QLabel *>()->text(), QStringLiteral("«license.title»"));
        QCOMPARE(license.okButton()->text(), QStringLiteral("«common.ok»"));
        QCOMPARE(settings.windowTitle(), QStringLiteral("«settings_title»"));

        // The copied resources are shared by the whole run, so the old bytes go back before later
        // tests compare English titles. The last check confirms that the restored table is in use.
        TestSupport::writeFile(table, original);
        language.reloadTables();
        language.setLocale(QStringLiteral("en-US"));
        QCOMPARE(window.command(QStringLiteral("menu.settings"))->text(), QStringLiteral("Settings…"));
    }

    // The launch set-up removes the first top-level "View" menu only; a menu
    // bar without one stays as it is.
    void viewMenuRemoved()
    {
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(), QStringLiteral("quillmoor-test-view"));
        MenuCommandsCollaborators collaborators;
        collaborators.authManager = &auth;
        MenuCommands commands(std::move(collaborators));
        MainWindow window(&commands, m_texts);
        QueuedPrompts user;
        ShellAlerts alerts(&window, m_texts, user);
        alerts.removeViewMenu();
        // Neither of the two built-in menus is called "View", so the first call has nothing to
        // remove.
        QCOMPARE(window.menuBar()->actions().size(), 2);
        window.menuBar()->addMenu(QStringLiteral("View"));
        window.menuBar()->addMenu(QStringLiteral("View"));
        // "Views" checks that the whole title is compared and not just its beginning.
        window.menuBar()->addMenu(QStringLiteral("Views"));
        alerts.removeViewMenu();
        QStringList titles;
        for (QAction *action : window.menuBar()->actions())
            titles.append(action->text());
        // Of the two "View" menus one is left, and the other menus keep their order.
        QCOMPARE(titles,
                 (QStringList{QStringLiteral("Quillmoor"), QStringLiteral("Help"), QStringLiteral("View"),
                              QStringLiteral("Views")}));
    }

    // The install-location alert: critical, Continue the default, Quit still there.
    void installLocationAlert()
    {
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(),
                                  QStringLiteral("quillmoor-test-install"));
        MenuCommandsCollaborators collaborators;
        collaborators.authManager = &auth;
        MenuCommands commands(std::move(collaborators));
        MainWindow window(&commands, m_texts);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtUserPrompts dialogs;
        ShellAlerts alerts(&window, m_texts, dialogs);
        alerts.showInstallLocationAlert();
        // The cast gives null both when there is no alert and when it is not a message box, so the
        // check below covers both cases.
        auto *alert = qobject_cast<QMessageBox *>(alerts.installLocationAlert());
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->icon(), QMessageBox::Critical);
        QCOMPARE(alert->text(), QStringLiteral("Quillmoor is not installed"));
        QVERIFY(alert->informativeText().contains(QStringLiteral("installed copy")));
        QCOMPARE(alert->buttons().size(), 2);
        QCOMPARE(alert->defaultButton()->text(), QStringLiteral("Continue"));
        TestSupport::saveScreenshot(alert, QStringLiteral("shell-install-location-alert"));
        // Return presses the default button, so this chooses Continue. The alert must then go away
        // while the main window stays open.
        QTest::keyClick(alert, Qt::Key_Return);
        QTRY_VERIFY(!alerts.installLocationAlert());
        QVERIFY(window.isVisible());
    }

    // What a start is given to organize: paths, and the file: URLs a desktop
    // entry's launcher passes (%U); options and other URLs are left out.
    // clang-format off
    void fileArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("paths");
        // Relative arguments are expected to resolve against the current folder, which is read at
        // run time because the test may be started from anywhere.
        const QString cwd = QDir::currentPath();
        QTest::newRow("absolute path") << "/clips/a b.mp4" << QStringList{QStringLiteral("/clips/a b.mp4")};
        QTest::newRow("relative path") << "a.mp4" << QStringList{cwd + QStringLiteral("/a.mp4")};
        // Percent escapes must be decoded: %20 becomes a space and %23 becomes "#". The escape
        // matters, because a bare "#" in a URL would start a fragment and cut the path short.
        QTest::newRow("file URL") << "file:///clips/a%20b%23.mp4" << QStringList{QStringLiteral("/clips/a b#.mp4")};
        // The URL names another host, so it is not a local file, although its path looks like one.
        QTest::newRow("file URL of a host") << "file://otherhost/clips/a.mp4" << QStringList{};
        // A file URL with no path must give no entry at all, not an empty one.
        QTest::newRow("bare file scheme") << "file:" << QStringList{};
        QTest::newRow("web URL") << "https://example.test/a.mp4" << QStringList{};
        QTest::newRow("option") << "--restored-from-update" << QStringList{};
    }
    // clang-format on

    void fileArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QStringList, paths);
        // The first element is the program's own path, as in argv. It must be skipped, or every
        // row would gain an extra entry.
        QCOMPARE(ShellApplication::fileArguments({QStringLiteral("/usr/bin/quillmoor"), argument}), paths);
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestShellWindows)
#include "test_shellwindows.moc"
