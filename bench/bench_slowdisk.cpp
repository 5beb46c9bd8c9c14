// The application's windows over a sorted folder on a disk that answers
// slowly: every stat, open, access and opendir of a path under the folder
// waits (2 s unless QUILLMOOR_SLOW_PATHS_DELAY_MS says otherwise), as on a
// hung network mount (SlowPaths.h). The application is put together as main()
// does it, offscreen, and the refreshes a user causes are driven: the sorted
// folder changed, the interface language set again, clips queued, every tab of
// the settings window opened, the help with its settings sheets. Measured:
// the longest stall of the GUI thread meanwhile (StallProbe; goal: under
// 50 ms), beside it the GUI thread's own CPU time in its longest turn, and how
// many slow calls were made on the GUI thread (each one a stall of the delay).
// Each step lets the background work it started finish, so that its results
// reaching the windows count too. What the process pays once whatever the disk
// (the multimedia plug-in registry, fonts) is paid before, with the disk fast.
// QUILLMOOR_SLOW_PATHS_TRACE=1 prints every slow call's way in and each
// step's longest stall.
#include "BenchScratch.h"
#include "BenchStallProbe.h"
#include "SlowPaths.h"

#include "backend/KeychainService.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/FileIOActor.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "queue/AppEngine.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"
#include "settingswindow/SettingsTab.h"
#include "shell/AppServices.h"
#include "shell/QuillmoorApp.h"
#include "ui/account/AccountViews.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/help/HelpDialog.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainWindowView.h"
#include "ui/shell/SettingsWindowView.h"
#include "ui/shell/SheetPresenter.h"
#include "ui/shell/ShellApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

std::chrono::milliseconds slowDelay()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUILLMOOR_SLOW_PATHS_DELAY_MS", &ok);
    return std::chrono::milliseconds(ok && ms > 0 ? ms : 2000);
}

// The slow disk: two sorted folders with a few subfolders each.
QString slowRoot()
{
    return benchScratch() + QStringLiteral("/slowdisk-mount");
}

QString sortedFolder(int which)
{
    return slowRoot() + (which == 0 ? QStringLiteral("/Sorted Videos") : QStringLiteral("/Other Sorted Videos"));
}

// A few tiny clips on an ordinary disk, queued while the sorted folder is slow.
QString clipFolder()
{
    const QString dir = benchScratch() + QStringLiteral("/slowdisk-clips");
    QDir().mkpath(dir);
    for (int i = 0; i < 5; ++i) {
        QFile clip(dir + QStringLiteral("/clip-%1.mp4").arg(i));
        if (!clip.exists() && clip.open(QIODevice::WriteOnly))
            clip.write("tiny clip");
    }
    return dir;
}

// The application as main() puts it together, the settings store and the
// sign-in's secrets of its own; the sorted folder set before the disk turns
// slow. Made once, at the first benchmark.
class Application
{
public:
    Application()
        : m_auth(nullptr, std::make_shared<KeychainService>(),
                 AppInfo::identifier() + QStringLiteral(".bench-slowdisk"))
    {
        for (int which : {0, 1}) {
            for (const char *sub : {"Unsorted", "Meetings", "Travel"})
                QDir().mkpath(sortedFolder(which) + QLatin1Char('/') + QLatin1String(sub));
            m_bookmarks[which] = Bookmark::create(QUrl::fromLocalFile(sortedFolder(which)));
        }
        QuillmoorApp::Options options;
        options.storeLocation = benchScratch() + QStringLiteral("/slowdisk-store/default.store");
        options.authManager = &m_auth;
        QString fatal;
        m_app = QuillmoorApp::create(std::move(options), &fatal);
        if (!m_app) {
            std::fprintf(stderr, "%s\n", qPrintable(fatal));
            return;
        }
        m_engine = std::make_unique<AppEngine>();
        m_services = std::make_unique<AppServices>(applicationServices(*m_engine, *m_app));
        m_shell = std::make_unique<ShellApplication>(*m_app, desktopWindows(), *m_services, /*testHost*/ false,
                                                     m_engine.get());
        m_shell->start();
        waitFor([this] { return m_services->settings.currentSettings() != nullptr; }, 30000);
        if (Settings *settings = m_services->settings.currentSettings())
            settings->setSortedFolder(m_bookmarks[0]);
        settle();
        // The launch's sheets (the sign-in of a user never signed in) go
        // first, as the user would close them, so the help can show.
        for (int i = 0; i < 5; ++i) {
            QWidget *sheet = m_shell->mainView()->presenter().currentModal();
            if (!sheet)
                break;
            sheet->close();
            waitFor([&] { return m_shell->mainView()->presenter().currentModal() != sheet; }, 5000);
        }
        settle();
        // What the process pays once whatever the disk (Qt Multimedia's
        // plug-in registry at the help's first clip, fonts, styles) is paid
        // here, with the disk still fast: the help and the settings window
        // opened and closed once.
        m_app->setShowingHelp(true);
        waitFor(
            [this] {
                auto *help = m_shell->mainWindow()->findChild<HelpDialog *>();
                return help && help->isVisible() && !help->isLoading();
            },
            30000);
        settle();
        if (auto *help = m_shell->mainWindow()->findChild<HelpDialog *>())
            help->close();
        m_shell->openSettings(SettingsTabs::rawValue(SettingsTab::filesAndFolders));
        settle();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<SettingsWindowView *>(top))
                top->close();
        settle();
    }

    ~Application()
    {
        SlowPaths::clear();
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
        QCoreApplication::processEvents();
        m_shell.reset();
        m_services.reset();
        m_engine.reset();
        m_app.reset();
    }

    bool isUp() const { return m_app && m_services->settings.currentSettings(); }
    AppServices &services() { return *m_services; }
    ShellApplication &shell() { return *m_shell; }
    QuillmoorApp &app() { return *m_app; }
    AppEngine &engine() { return *m_engine; }

    // Points the sorted folder at the other folder, as the user choosing it.
    void switchSortedFolder()
    {
        m_shown = 1 - m_shown;
        m_services->settings.currentSettings()->setSortedFolder(m_bookmarks[m_shown]);
    }

    // Runs the event loop until no slow call has been waiting for a while:
    // the background work a step started has finished and its results have
    // reached the windows.
    static void settle()
    {
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer total;
        total.start();
        while (quiet.elapsed() < 300 && total.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (SlowPaths::callsInFlight() > 0)
                quiet.restart();
        }
    }

private:
    QuillmoorAuthManager m_auth;
    QByteArray m_bookmarks[2];
    int m_shown = 0;
    std::unique_ptr<QuillmoorApp> m_app;
    std::unique_ptr<AppEngine> m_engine;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<ShellApplication> m_shell;
};

std::unique_ptr<Application> g_application;

Application *application()
{
    if (!g_application)
        g_application = std::make_unique<Application>();
    return g_application->isUp() ? g_application.get() : nullptr;
}

// Runs `steps` with the disk slow and the probe on, each step followed by
// the background work it started, and reports the figures.
template<typename Steps>
void measure(benchmark::State &state, const char *label, Steps steps)
{
    Application *world = application();
    if (!world) {
        state.SkipWithError("the application did not start");
        return;
    }
    double longestStall = 0;
    double longestBusy = 0;
    int guiCalls = 0;
    int allCalls = 0;
    for (auto _ : state) {
        const int guiBefore = SlowPaths::slowGuiThreadCalls();
        const int allBefore = SlowPaths::slowCalls();
        SlowPaths::setSlowFolder(slowRoot(), slowDelay());
        StallProbe probe;
        probe.start();
        // Each step's own longest stall, printed while tracing.
        auto stepProbe = std::make_unique<StallProbe>();
        stepProbe->start();
        int stepIndex = 0;
        const bool done = steps(*world, [&] {
            Application::settle();
            stepProbe->stop();
            waitFor([&] { return !stepProbe->isArmed(); });
            if (qEnvironmentVariableIntValue("QUILLMOOR_SLOW_PATHS_TRACE") == 1)
                std::fprintf(stderr, "%s step %d: longest stall %.1f ms (CPU %.1f ms)\n", label, ++stepIndex,
                             stepProbe->longestMs(), stepProbe->longestBusyMs());
            stepProbe = std::make_unique<StallProbe>();
            stepProbe->start();
        });
        stepProbe->stop();
        waitFor([&] { return !stepProbe->isArmed(); });
        probe.stop();
        waitFor([&] { return !probe.isArmed(); });
        SlowPaths::clear();
        if (!done)
            state.SkipWithError("a window did not come up");
        longestStall = std::max(longestStall, probe.longestMs());
        longestBusy = std::max(longestBusy, probe.longestBusyMs());
        guiCalls += SlowPaths::slowGuiThreadCalls() - guiBefore;
        allCalls += SlowPaths::slowCalls() - allBefore;
    }
    state.counters["delay_ms"] = double(slowDelay().count());
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_stall_cpu_ms"] = longestBusy;
    state.counters["gui_thread_slow_calls"] = guiCalls;
    state.counters["slow_calls"] = allCalls;
}

// The main window's sentences: the sorted folder changed twice, the language
// set again, clips queued.
// Under an open window: the sorted folder changed, the language set again,
// and the folder changed back, each step's work let finish.
template<typename Settle>
void changeFolderAndLanguageUnder(Application &world, Settle settle)
{
    world.switchSortedFolder();
    settle();
    world.services().localization.setLocale(world.services().localization.currentLocaleIdentifier());
    settle();
    world.switchSortedFolder();
    settle();
}

void BM_SlowDisk_MainWindow(benchmark::State &state)
{
    const QUrl clips = QUrl::fromLocalFile(clipFolder());
    measure(state, "main window", [&clips](Application &world, auto settle) {
        world.shell().mainWindow()->show();
        world.shell().mainWindow()->raise();
        settle();
        world.switchSortedFolder();
        settle();
        world.services().localization.setLocale(world.services().localization.currentLocaleIdentifier());
        settle();
        world.engine().intake().handleDroppedURL(clips);
        settle();
        world.switchSortedFolder();
        settle();
        for (const QueuedVideo &video : world.services().queue.pendingQueue())
            world.services().queue.removeVideo(video);
        settle();
        return true;
    });
}
BENCHMARK(BM_SlowDisk_MainWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

// The settings window opened on each tab in turn, the sorted folder changed
// and the language set again with the files-and-folders tab (the one that
// shows the folder) in front, then closed.
void BM_SlowDisk_SettingsWindow(benchmark::State &state)
{
    measure(state, "settings window", [](Application &world, auto settle) {
        const auto window = [] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *settings = qobject_cast<SettingsWindowView *>(top); settings && settings->isVisible())
                    return settings;
            return static_cast<SettingsWindowView *>(nullptr);
        };
        QList<SettingsTab> tabs = SettingsTabs::sidebar();
        tabs.append(SettingsTab::filesAndFolders);
        for (SettingsTab tab : tabs) {
            world.shell().openSettings(SettingsTabs::rawValue(tab));
            if (!waitFor([&] { return window() && window()->settingsView(); }, 30000))
                return false;
            settle();
        }
        changeFolderAndLanguageUnder(world, settle);
        window()->close();
        settle();
        return true;
    });
}
BENCHMARK(BM_SlowDisk_SettingsWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

// The help over the main window: its tutorial (which names the sorted
// folder), a settings sheet from its links for each tab, the sorted folder
// changed and the language set again under it, then closed.
void BM_SlowDisk_HelpWindow(benchmark::State &state)
{
    measure(state, "help", [](Application &world, auto settle) {
        world.app().setShowingHelp(true);
        QPointer<HelpDialog> help;
        if (!waitFor(
                [&] {
                    help = world.shell().mainWindow()->findChild<HelpDialog *>();
                    return help && help->isVisible() && !help->isLoading();
                },
                30000))
            return false;
        settle();
        for (SettingsTab tab : SettingsTabs::sidebar()) {
            help->openSettingsSheet(SettingsTabs::rawValue(tab));
            if (!waitFor([&] { return help->settingsSheetView() != nullptr; }, 30000))
                return false;
            settle();
            help->settingsSheet()->close();
            settle();
        }
        changeFolderAndLanguageUnder(world, settle);
        help->close();
        settle();
        return true;
    });
}
BENCHMARK(BM_SlowDisk_HelpWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Preferences, logs and secrets in a folder of the benchmark's own; the
    // update check and the backend ask a port where nothing listens.
    const QString home = benchScratch() + QStringLiteral("/slowdisk-home");
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    qputenv("QUILLMOOR_UPDATE_FEED_URL", "http://127.0.0.1:9/feed.xml");
    qputenv("QUILLMOOR_API_ORIGIN", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::identifier());
    ActorManager::shared();
    LocalizationManager::shared();
    installDesktopWidgets();
    installAccountViews();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_application.reset();
    globalLog().waitForIdle();
    return 0;
}
