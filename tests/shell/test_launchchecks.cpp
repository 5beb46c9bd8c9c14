// What the main window does when it is shown, against the stand-in backend
// and the real keyring: the settings load, the sorted-folder prompt, the
// sign-in check with the login or onboarding request, the post-login rule and
// the three notifications.

#include "StandInBackend.h"
#include "TestAppServices.h"
#include "TestSupport.h"
#include "fakes/RecordingWindows.h"

#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/DesktopServices.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "shell/LaunchChecks.h"
#include "shell/MainWindowState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace {

const QString kEmail = QStringLiteral("ann@example.test");
const QString kPassword = QStringLiteral("correct-horse-battery-staple-7");

// Answers the sorted-folder prompt as told and records what it was asked.
class ScriptedPrompt
{
public:
    std::optional<QUrl> folder;
    QStringList alerts;

    AskForFolder asker()
    {
        return [this](SortedFolderQuestion q) { return answer(std::move(q)); };
    }

private:
    QCoro::Task<std::optional<QUrl>> answer(SortedFolderQuestion q)
    {
        alerts.append(QStringList{q.title, q.message, q.button, q.panelTitle, q.panelMessage}.join(QLatin1Char('|')));
        const std::optional<QUrl> chosen = folder;
        co_return chosen;
    }
};

} // namespace

class TestLaunchChecks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    StandInBackend m_backend;
    QString m_service;
    std::shared_ptr<KeychainService> m_keychain = std::make_shared<KeychainService>();
    std::unique_ptr<QuillmoorAPIClient> m_client;
    std::unique_ptr<QuillmoorAuthManager> m_auth;

    struct Window
    {
        NotificationCenter center;
        RecordingWindows windows;
        ScriptedPrompt prompt;
        MainWindowState state;
        std::shared_ptr<SettingsModelContainer> store;
        SettingsManager manager{nullptr, &center};
        std::unique_ptr<TestAppServices> app;
        std::unique_ptr<LaunchChecks> checks;
        // The delays' timers, as the checks made them.
        QList<QPointer<QTimer>> timers;

        Window(const QString &storePath, QuillmoorAuthManager *auth, bool withStore = true)
        {
            if (withStore)
                store = std::shared_ptr<SettingsModelContainer>(createSettingsModelContainer(storePath).container);
            app = std::make_unique<TestAppServices>(
                TestServiceParts{.settings = &manager, .auth = auth, .center = &center, .windows = &windows});
            LaunchCheckCollaborators collaborators;
            collaborators.modelContext = store;
            collaborators.askForFolder = prompt.asker();
            collaborators.makeTimer = [this] {
                auto *timer = new QTimer;
                timers.append(timer);
                return timer;
            };
            checks = std::make_unique<LaunchChecks>(&state, app->services(), collaborators);
        }
    };

    void signIn()
    {
        const TokenData tokens = TestSupport::await(m_client->login(kEmail, kPassword));
        TestSupport::await(m_auth->handleLoginSuccess(tokens));
        QVERIFY(m_auth->isAuthenticated());
    }

    void signOut() { TestSupport::await(m_auth->logout()); }

    // The one delay the checks started: its length, then it runs out.
    static void expectDelay(Window &window, int delayMs)
    {
        QTRY_COMPARE(window.timers.size(), 1);
        QTimer *timer = window.timers.first();
        QVERIFY(timer && timer->isActive() && timer->isSingleShot());
        QCOMPARE(timer->interval(), delayMs);
        timer->start(0);
    }

    QString storePath(const char *name) const { return m_dir.filePath(QString::fromLatin1(name) + "/default.store"); }

    // A store whose settings have the onboarding flag as given and a sorted folder.
    void prepareStore(const QString &path, bool onboarding)
    {
        Window setup(path, m_auth.get());
        setup.manager.setModelContext(setup.store);
        setup.manager.loadSettings();
        QVERIFY(setup.manager.currentSettings());
        QVERIFY(setup.manager.currentSettings()->sortedFolder());
        setup.manager.currentSettings()->setShowOnboardingWizardOnLogin(onboarding);
        setup.manager.currentSettings()->flushPendingSave();
        setup.manager.save();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend.start();
        qputenv(BackendConfig::kOriginEnvironmentVariable, m_backend.baseURL().toUtf8());
        StandInBackend::Account ann;
        ann.email = kEmail;
        ann.password = kPassword;
        m_backend.addAccount(ann);
        m_service = AppInfo::identifier() + QStringLiteral(".test-launch-")
            + QString::number(QCoreApplication::applicationPid());
        m_client = std::make_unique<QuillmoorAPIClient>();
        m_auth = std::make_unique<QuillmoorAuthManager>(m_client.get(), m_keychain, m_service);
        // The default sorted folder (<home>/Videos/Quillmoor) exists for these tests.
        qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
    }

    void cleanupTestCase() { m_keychain->removeAll(m_service); }

    // Signed out at launch: the settings are loaded and logged, and the login
    // sheet is asked for with its log line; no onboarding.
    void signedOutAsksForLogin()
    {
        signOut();
        Window window(storePath("signed-out"), m_auth.get());
        QSignalSpy checked(window.checks.get(), &LaunchChecks::authenticationChecked);
        const int mark = TestSupport::sharedLogCount();
        window.checks->handleAppear();
        QCOMPARE(window.manager.modelContext(), window.store);
        QVERIFY(window.manager.currentSettings());
        QVERIFY(checked.wait(20000));
        QCOMPARE(checked.first().first().toBool(), false);
        QVERIFY(window.state.showingLogin());
        // The settings line waits for the folder's description from the worker
        // pool, which may come after the sign-in check on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::sharedLogMessagesSince(mark)
                                      .filter(QStringLiteral("Application started, settings data: Settings{"))
                                      .size(),
                                  1, 20000);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Checking Quillmoor authentication status")));
        QVERIFY(lines.contains(QStringLiteral("Not authenticated, showing login dialog")));
        QVERIFY(window.timers.isEmpty()); // no wizard on its way
        QVERIFY(!window.state.showingOnboarding());
        QVERIFY(window.prompt.alerts.isEmpty()); // the default folder was there
    }

    // clang-format off
    void signedIn_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::newRow("wizard pending") << true;
        QTest::newRow("wizard done") << false;
    }
    // clang-format on

    // Signed in at launch: the wizard is asked for 0.5 s later while it is
    // pending; with the flag off nothing opens.
    void signedIn()
    {
        QFETCH(bool, onboarding);
        const QString path = storePath(onboarding ? "signed-in-pending" : "signed-in-done");
        prepareStore(path, onboarding);
        signIn();
        Window window(path, m_auth.get());
        QSignalSpy checked(window.checks.get(), &LaunchChecks::authenticationChecked);
        window.checks->handleAppear();
        QVERIFY(checked.wait(20000));
        QCOMPARE(checked.first().first().toBool(), true);
        QVERIFY(!window.state.showingOnboarding());
        if (onboarding) {
            expectDelay(window, LaunchChecks::kOnboardingDelayMs);
            QTRY_VERIFY(window.state.showingOnboarding());
        } else {
            QVERIFY(window.timers.isEmpty()); // no wizard on its way
            QVERIFY(!window.state.showingOnboarding());
        }
        QVERIFY(!window.state.showingLogin());
    }

    // The login sheet went away: signed in (with the wizard pending) brings
    // the wizard 0.5 s later; closed without signing in, nothing.
    void afterTheLoginSheet()
    {
        const QString path = storePath("after-login");
        prepareStore(path, true);
        signOut();
        Window window(path, m_auth.get());
        window.manager.setModelContext(window.store);
        window.manager.loadSettings();
        window.checks->handleLoginSheetDisappear();
        QTest::qWait(20); // the check runs on the next turn: no wizard on its way
        QVERIFY(window.timers.isEmpty());
        QVERIFY(!window.state.showingOnboarding());

        signIn();
        window.checks->handleLoginSheetDisappear();
        expectDelay(window, LaunchChecks::kOnboardingDelayMs);
        QVERIFY(!window.state.showingOnboarding());
        QTRY_VERIFY(window.state.showingOnboarding());
    }

    // clang-format off
    void sortedFolderPrompt_data()
    {
        QTest::addColumn<bool>("pick");
        QTest::newRow("folder chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    // clang-format on

    // No sorted folder and none can be made: 0.5 s after the window shows, the
    // prompt with its texts; a chosen folder is stored as a bookmark, saved
    // and logged; a cancel stores nothing.
    void sortedFolderPrompt()
    {
        QFETCH(bool, pick);
        // <home>/Videos is a file here, so the default folder cannot be made.
        const QString home = m_dir.filePath(QStringLiteral("home-without-videos-") + QTest::currentDataTag());
        TestSupport::writeFile(home + QStringLiteral("/Videos"), "not a folder");
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", home.toUtf8());
        const QString chosen = m_dir.filePath(QStringLiteral("Sorted ") + QTest::currentDataTag());
        QDir().mkpath(chosen);

        signOut();
        const QString path = storePath("prompt") + QTest::currentDataTag();
        {
            Window window(path, m_auth.get());
            if (pick)
                window.prompt.folder = QUrl::fromLocalFile(chosen);
            QSignalSpy finished(window.checks.get(), &LaunchChecks::sortedFolderPromptFinished);
            const int mark = TestSupport::sharedLogCount();
            window.checks->handleAppear();
            QVERIFY(window.manager.currentSettings());
            QVERIFY(!window.manager.currentSettings()->sortedFolder());
            expectDelay(window, LaunchChecks::kPromptDelayMs);
            QVERIFY(window.prompt.alerts.isEmpty());
            QVERIFY(finished.wait(10000));
            QCOMPARE(
                window.prompt.alerts,
                QStringList{QStringLiteral("Choose Your Sorted Folder|Quillmoor copies your videos into a sorted "
                                           "folder: a folder with one subfolder for each kind of video. Choose the "
                                           "folder to use.|Select Folder…|Select Sorted Folder|Choose the folder "
                                           "whose subfolders your videos will be sorted into.")});
            const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
            const QString logged = QStringLiteral("User selected sorted folder on app launch: ") + chosen;
            QCOMPARE(lines.contains(logged), pick);
            const std::optional<QByteArray> bookmark = window.manager.currentSettings()->sortedFolder();
            QCOMPARE(bookmark.has_value(), pick);
            if (pick)
                QCOMPARE(Bookmark::resolve(*bookmark).url.toLocalFile(), chosen);
        }
        // Saved: the next start reads the folder from the store.
        Window again(path, m_auth.get());
        again.manager.setModelContext(again.store);
        again.manager.loadSettings();
        QCOMPARE(again.manager.currentSettings()->sortedFolder().has_value(), pick);
        qputenv("HOME", savedHome);
    }

    // Without a store no settings load: a warning, and neither the prompt nor
    // the sign-in check runs.
    void noSettings()
    {
        Window window(QString(), m_auth.get(), /*withStore*/ false);
        QSignalSpy checked(window.checks.get(), &LaunchChecks::authenticationChecked);
        const int mark = TestSupport::sharedLogCount();
        window.checks->handleAppear();
        QVERIFY(window.timers.isEmpty()); // no prompt on its way
        QCOMPARE(checked.size(), 0);
        QVERIFY(window.prompt.alerts.isEmpty());
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Application started, no settings data?")));
        QVERIFY(!lines.contains(QStringLiteral("Checking Quillmoor authentication status")));
    }

    // "openSettings" opens the settings window; "showLogin" and
    // "showOnboarding" raise their sheets, only while the checks live.
    void notifications()
    {
        Window window(storePath("notifications"), m_auth.get());
        window.center.post(QStringLiteral("openSettings"));
        QCOMPARE(window.windows.opened, QStringList{QStringLiteral("settings")});
        window.center.post(QStringLiteral("showLogin"));
        QVERIFY(window.state.showingLogin());
        window.center.post(QStringLiteral("showOnboarding"));
        QVERIFY(window.state.showingOnboarding());
        window.state.setShowingLogin(false);
        window.checks.reset();
        window.center.post(QStringLiteral("showLogin"));
        window.center.post(QStringLiteral("openSettings"));
        QVERIFY(!window.state.showingLogin());
        QCOMPARE(window.windows.opened.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLaunchChecks)
#include "test_launchchecks.moc"
