// The application's windows (offscreen): the store-reset alert, the window
// registry, the settings window and its placeholder, the licence window, and
// the menu commands with their shortcuts.

#include "ScreenshotSupport.h"
#include "StandInBackend.h"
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
#include "shell/LicenseNotices.h"
#include "shell/MenuCommands.h"
#include "shell/QuillmoorApp.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/shell/LicenseView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SettingsWindowView.h"
#include "ui/shell/ShellApplication.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

QList<QWidget *> windowsNamed(const QString &identifier)
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == identifier && widget->isVisible())
            found.append(widget);
    }
    return found;
}

} // namespace

class TestShellWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void cleanup()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QTest::qWait(10);
    }

    // A store that is not SQLite is rebuilt; the main window then shows the
    // reset alert, whose OK clears the flag for good.
    void storeResetAlert()
    {
        const QString store = m_dir.filePath(QStringLiteral("reset/default.store"));
        TestSupport::writeFile(store, QByteArray("plain text, not a database\n").repeated(100));
        QString fatal;
        QuillmoorApp::Options options;
        options.storeLocation = store;
        QuillmoorAuthManager auth(nullptr, std::make_shared<KeychainService>(), QStringLiteral("quillmoor-test-reset"));
        options.authManager = &auth;
        std::unique_ptr<QuillmoorApp> app = QuillmoorApp::create(std::move(options), &fatal);
        QVERIFY(app);
        QVERIFY(app->showMigrationResetAlert());

        WidgetAppWindows windows;
        ShellApplication shell(*app, windows, /*testHost*/ false);
        shell.start();
        QVERIFY(QTest::qWaitForWindowExposed(shell.mainWindow()));
        QMessageBox *alert = shell.mainWindow()->findChild<QMessageBox *>(QStringLiteral("migrationResetAlert"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("Settings Reset"));
        QVERIFY(alert->informativeText().contains(QStringLiteral("default settings")));
        TestSupport::saveScreenshot(alert, QStringLiteral("shell-migration-reset-alert"));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("OK"));
        alert->buttons().first()->click();
        QTRY_VERIFY(!app->showMigrationResetAlert());

        // Under a test host the main window is empty and no alert shows.
        app->setShowMigrationResetAlert(true);
        WidgetAppWindows otherWindows;
        ShellApplication testHost(*app, otherWindows, /*testHost*/ true);
        testHost.start();
        QVERIFY(QTest::qWaitForWindowExposed(testHost.mainWindow()));
        QVERIFY(!testHost.mainWindow()->findChild<QMessageBox *>());
    }

    // Opening "license" twice leaves one window, brought to the front; once
    // closed, the next opening makes a fresh one that reads the file again.
    void oneWindowPerIdentifier()
    {
        WidgetAppWindows windows;
        int made = 0;
        windows.registerWindow(QStringLiteral("license"), [&made] {
            ++made;
            auto *view = new LicenseView();
            view->setAttribute(Qt::WA_DeleteOnClose);
            return view;
        });
        QWidget other;
        other.setObjectName(QStringLiteral("main"));
        other.show();
        QVERIFY(windows.openWindow(QStringLiteral("license")));
        QWidget *license = windowsNamed(QStringLiteral("license")).value(0);
        QVERIFY(license);
        QVERIFY(QTest::qWaitForWindowExposed(license));
        license->showMinimized();
        QTRY_VERIFY(license->isMinimized());
        other.activateWindow();
        QVERIFY(windows.openWindow(QStringLiteral("license")));
        QCOMPARE(made, 1);
        QCOMPARE(windowsNamed(QStringLiteral("license")).size(), 1);
        QTRY_VERIFY(!license->isMinimized());
        QCOMPARE(windows.windows().size(), 2);

        QPointer<QWidget> closed(license);
        license->close();
        QTRY_VERIFY(!closed);
        QVERIFY(windows.openWindow(QStringLiteral("license")));
        QCOMPARE(made, 2);
        QVERIFY(!windows.openWindow(QStringLiteral("about")));
    }

    // The licence window with the notices, with none, with a file that is not
    // UTF-8, and with an empty file (the spinner stays).
    void licenseWindow_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("present");
        QTest::newRow("notices") << "notices" << TestSupport::readFile(LicenseNotices::filePath()) << true;
        QTest::newRow("missing") << "missing" << QByteArray() << false;
        QTest::newRow("not-utf8") << "not-utf8" << QByteArray("Lizenz f\xfcr Qt") << true;
        QTest::newRow("empty") << "empty" << QByteArray() << true;
    }

    void licenseWindow()
    {
        QFETCH(QString, state);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, present);
        const QString path = m_dir.filePath(QStringLiteral("license-") + state + QStringLiteral(".md"));
        if (present)
            TestSupport::writeFile(path, bytes);
        LicenseView view(path);
        QCOMPARE(view.licenseContent(), QString()); // nothing read before it shows
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.size(), LicenseView::kSize);
        QCOMPARE(view.windowTitle(), QStringLiteral("Open Source Licenses"));
        if (state == QLatin1String("notices"))
            QVERIFY(view.licenseContent().contains(QStringLiteral("PocketSphinx")));
        else if (state == QLatin1String("empty"))
            QVERIFY(view.isShowingSpinner());
        else
            QCOMPARE(view.licenseContent(), QStringLiteral("Failed to load license information."));
        QCOMPARE(view.isShowingSpinner(), state == QLatin1String("empty"));
        TestSupport::saveScreenshot(&view, QStringLiteral("shell-license-") + state);

        // Each showing reads the file again.
        if (present) {
            TestSupport::writeFile(path, "# Changed\n");
            view.hide();
            view.show();
            QCOMPARE(view.licenseContent(), QStringLiteral("# Changed\n"));
        }
        // Return closes the window, as the button does.
        QVERIFY(view.okButton()->isDefault());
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
        SettingsManager manager;
        SettingsWindowView placeholder(store, &manager);
        QVERIFY(placeholder.isShowingPlaceholder());
        QCOMPARE(placeholder.size(), SettingsWindowView::kPlaceholderSize);
        QCOMPARE(placeholder.windowTitle(), QStringLiteral("Settings…"));
        QCOMPARE(placeholder.findChild<QLabel *>(QStringLiteral("loadingLabel"))->text(),
                 QStringLiteral("Loading settings…"));
        TestSupport::saveScreenshot(&placeholder, QStringLiteral("shell-settings-loading"));
        QVERIFY(!manager.currentSettings());
        placeholder.show();
        QTRY_VERIFY(manager.currentSettings());
        QCOMPARE(manager.modelContext(), store);
        QVERIFY(!placeholder.isShowingPlaceholder());
        QCOMPARE(placeholder.size(), SettingsWindowView::kSettingsSize);

        // Opened while settings exist: the content at once.
        SettingsWindowView loaded(store, &manager);
        QVERIFY(!loaded.isShowingPlaceholder());
        QCOMPARE(loaded.size(), SettingsWindowView::kSettingsSize);
        loaded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loaded));
        TestSupport::saveScreenshot(&loaded, QStringLiteral("shell-settings-window"));
    }
};

QTEST_MAIN(TestShellWindows)
#include "test_shellwindows.moc"
