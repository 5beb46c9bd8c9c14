// Build tool: the tutorial clip "drag and drop to Quillmoor", filmed from the
// application's own main window.
//
//   make_window_clip --output FILE.mp4 [--frame SECONDS FILE.png]
//
// The main window's content is made offscreen from the real widgets, over a
// sample sorted folder, and pictured frame by frame: a folder is carried from
// a file manager onto the drop zone (which lights up as the real one does),
// dropped into the real intake, and the queued videos' line appears. So the
// clip shows the window as it is whenever the window changes.
//
// Nothing of the user's is read or written: before anything starts, every
// folder the application uses (home, XDG folders, its own overrides) points
// into a scratch folder that is removed at the end, no session bus is
// reached, and the secret store is a stand-in that holds nothing.
// --frame also writes the frame at SECONDS as a PNG (to look at).

#include "SceneEncoder.h"
#include "TutorialScenes.h"

#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "categorization/SortedFileManager.h"
#include "categorization/ThumbnailCache.h"
#include "foundation/Bookmark.h"
#include "foundation/DesktopServices.h"
#include "foundation/FileIOActor.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/QAManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "foundation/StatusBarManager.h"
#include "foundation/UserPrompts.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "queue/IntakeNotice.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"
#include "shell/AppServices.h"
#include "shell/QuickStart.h"
#include "shell/UpdateManager.h"
#include "ui/queueviews/FolderDroppableView.h"
#include "ui/shell/MainWindowView.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char *kFolderName = "Summer Trip";
constexpr int kClipsInFolder = 12;

// A secret store that holds nothing and keeps nothing.
class EmptyKeychain final : public KeychainServiceProtocol
{
public:
    std::optional<QByteArray> read(const QString &, const QString &) override { return std::nullopt; }
    void store(const QByteArray &, const QString &, const QString &) override {}
    void removeAll(const QString &) override {}
};

class ReducedMotion final : public MotionPreference
{
public:
    bool reduceMotion() const override { return true; }
};

// Points every folder the application would use into `scratch`, before
// anything reads them. Returns false when the scratch folders cannot be made.
bool isolate(const QString &scratch)
{
    const char *folders[][2] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"QUILLMOOR_CONFIG_DIR", "app-config"},
        {"QUILLMOOR_DATA_DIR", "app-data"},
        {"QUILLMOOR_STATE_DIR", "app-state"},
        {"QUILLMOOR_CACHE_DIR", "app-cache"},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = scratch + QLatin1Char('/') + QLatin1String(name);
        if (!QDir().mkpath(path))
            return false;
        qputenv(variable, QFile::encodeName(path));
    }
    QFile::setPermissions(scratch + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QUILLMOOR_RESOURCES_DIR", QUILLMOOR_SOURCE_RESOURCES);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No session bus: nothing here may reach the desktop's services.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmoor-build");
    qunsetenv("QUILLMOOR_UPDATE_FEED_URL");
    return true;
}

// Everything the main window works with, private to this run.
struct World
{
    NotificationCenter center;
    SettingsManager manager{nullptr, &center, nullptr};
    std::shared_ptr<SettingsModelContainer> store;
    ProcessingStateManager processing{&center};
    std::unique_ptr<VideoQueueManager> queue;
    std::unique_ptr<VideoIntake> intake;
    QuillmoorAPIClient client;
    QuillmoorAuthManager auth{&client, std::make_shared<EmptyKeychain>(),
                              QStringLiteral("io.quillmoor.Quillmoor.build")};
    // This run's managers; the process's own for the rest.
    std::unique_ptr<AppServices> services;

    explicit World(const QString &storePath)
    {
        store = std::shared_ptr<SettingsModelContainer>(createSettingsModelContainer(storePath).container);
        manager.setModelContext(store);
        manager.loadSettings();
        VideoQueueCollaborators collaborators;
        collaborators.center = &center;
        collaborators.processingState = &processing;
        collaborators.currentSettings = [this] { return manager.currentSettings(); };
        collaborators.isWritable = [](const QUrl &) { return true; };
        queue = std::make_unique<VideoQueueManager>(collaborators);
        intake = std::make_unique<VideoIntake>(queue.get(), &center);
        services = std::make_unique<AppServices>(AppServices{
            .settings = manager,
            .localization = LocalizationManager::shared(),
            .queue = *queue,
            .sortedFiles = SortedFileManager::shared(),
            .thumbnails = ThumbnailCache::shared(),
            .processing = processing,
            .auth = auth,
            .client = client,
            .updates = UpdateManager::shared(),
            .statusBar = StatusBarManager::shared(),
            .intakeNotice = IntakeNotice::shared(),
            .audio = PlayVoicenoteAudioManager::shared(),
            .testers = QAManager::shared(),
            .center = center,
            .windows = AppWindows::shared(),
            .prompts = UserPrompts::shared(),
            .logs = LogActor::shared(),
        });
    }

    std::unique_ptr<MainWindowView> view()
    {
        MainWindowViewCollaborators c;
        c.modelContext = store;
        c.motion = std::make_shared<ReducedMotion>();
        return std::make_unique<MainWindowView>(new FolderDroppableView(intake.get(), services->localization),
                                                *services, c);
    }
};

// Runs the event loop until `done` holds or `ms` have passed.
template<typename F>
bool waitFor(F done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

int usage()
{
    std::fprintf(stderr, "usage: make_window_clip --output FILE.mp4 [--frame SECONDS FILE.png]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QString output;
    double frameSeconds = -1;
    QString framePath;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--output" && i + 1 < argc)
            output = QFile::decodeName(argv[++i]);
        else if (arg == "--frame" && i + 2 < argc) {
            frameSeconds = std::atof(argv[++i]);
            framePath = QFile::decodeName(argv[++i]);
        } else
            return usage();
    }
    if (output.isEmpty())
        return usage();

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quillmoor-window-clip-XXXXXX"));
    if (!scratch.isValid() || !isolate(scratch.path())) {
        std::fprintf(stderr, "make_window_clip: cannot make a scratch folder\n");
        return 1;
    }
    QApplication app(argc, argv);
    ActorManager::shared();
    LocalizationManager localization;
    localization.installAsResolver();

    // The sample sorted folder and the folder of clips that is dropped.
    const QString sorted = scratch.filePath(QStringLiteral("home/Quillmoor"));
    for (const char *sub : {"Travel", "Family", "Work"})
        QDir().mkpath(sorted + QLatin1Char('/') + QLatin1String(sub));
    const QString dropped = scratch.filePath(QStringLiteral("home/Videos/") + QLatin1String(kFolderName));
    QDir().mkpath(dropped);
    for (int i = 1; i <= kClipsInFolder; ++i) {
        QFile clip(dropped + QStringLiteral("/IMG_%1.mp4").arg(4200 + i));
        if (!clip.open(QIODevice::WriteOnly) || clip.write("clip") != 4) {
            std::fprintf(stderr, "make_window_clip: cannot make the sample folder\n");
            return 1;
        }
    }

    int rc = 0;
    {
        World world(scratch.filePath(QStringLiteral("app-data/settings.store")));
        world.manager.currentSettings()->setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        std::unique_ptr<MainWindowView> view = world.view();
        view->ensurePolished();
        if (view->layout())
            view->layout()->activate();
        FolderDroppableView *zone = view->dropZone();

        QMimeData drag;
        drag.setUrls({QUrl::fromLocalFile(dropped)});
        bool entered = false;
        bool droppedIn = false;
        QImage picture = view->grab().toImage();
        QRectF zoneRect(zone->mapTo(view.get(), QPoint(0, 0)), zone->size());

        // The window as it is at `seconds`: the zone lights up under the
        // folder, takes the drop, and the queue's line appears.
        auto windowAt = [&](double seconds) {
            const WindowDragPhase phase = windowDragPhase(seconds);
            bool changed = false;
            if (phase == WindowDragPhase::overZone && !entered) {
                QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, &drag, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(zone, &enter);
                entered = changed = true;
            }
            if (phase == WindowDragPhase::dropped && !droppedIn) {
                QDropEvent drop(QPointF(zone->rect().center()), Qt::CopyAction, &drag, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(zone, &drop);
                droppedIn = changed = true;
                // The real intake scans the folder off this thread.
                if (!waitFor([&] { return view->organizeRow()->isVisibleTo(view.get()); }, 20000)) {
                    std::fprintf(stderr, "make_window_clip: the dropped folder was not queued\n");
                    rc = 1;
                }
                QCoreApplication::processEvents();
            }
            if (changed) {
                if (view->layout())
                    view->layout()->activate();
                picture = view->grab().toImage();
                zoneRect = QRectF(zone->mapTo(view.get(), QPoint(0, 0)), zone->size());
            }
        };
        WindowDragFrame frame;
        frame.windowTitle = QStringLiteral("Quillmoor");
        frame.folderName = QString::fromLatin1(kFolderName);
        bool stillSaved = framePath.isEmpty();
        const SceneDrawer draw = [&](QPainter &p, QSizeF size, double seconds) {
            windowAt(seconds);
            frame.window = picture;
            frame.zone = zoneRect;
            drawWindowDragScene(p, size, seconds, frame);
            // The still: this very frame, as the clip has it.
            if (!stillSaved && seconds + 1e-6 >= frameSeconds) {
                auto *image = dynamic_cast<QImage *>(p.device());
                stillSaved = image && image->save(framePath);
            }
        };
        if (!encodeTutorialClip(output, draw, 392))
            rc = 1;
        if (!stillSaved) {
            std::fprintf(stderr, "make_window_clip: could not write %s\n", qPrintable(framePath));
            rc = 1;
        }
        if (rc == 0 && world.queue->pendingQueue().size() != kClipsInFolder) {
            std::fprintf(stderr, "make_window_clip: %lld clips queued, not %d\n",
                         static_cast<long long>(world.queue->pendingQueue().size()), kClipsInFolder);
            rc = 1;
        }
    }
    globalLog().waitForIdle();
    return rc;
}
