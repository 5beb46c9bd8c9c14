/*
 * Builds the main window and its menu commands, registers factories for the settings, license and
 * about windows, and turns Qt's application events into calls on the app delegate. Construction
 * sets up the delegate's presenter, so start() can then show the window and let the launch
 * callback run. Settings opened on a given tab pass that tab to the window factory through
 * m_nextSettingsTab. Command-line arguments are reduced to absolute file paths by a separate
 * static helper.
 */
#include "ui/shell/ShellApplication.h"

#include "queue/AppEngine.h"
#include "settingswindow/SettingsTab.h"
#include "shell/AppDelegate.h"
#include "shell/AppServices.h"
#include "shell/MenuCommands.h"
#include "shell/QuillmoorApp.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/queueviews/FolderDroppableView.h"
#include "ui/shell/AboutView.h"
#include "ui/shell/LicenseView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MainWindowView.h"
#include "ui/shell/SettingsWindowView.h"
#include "ui/shell/SheetPresenter.h"
#include "ui/shell/ShellAlerts.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <utility>

ShellApplication::ShellApplication(QuillmoorApp &app, WidgetAppWindows &windows, AppServices &services, bool testHost,
                                   AppEngine *engine, QObject *parent)
    : QObject(parent)
    , m_app(app)
    , m_windows(windows)
    , m_services(services)
    , m_testHost(testHost)
{
    MenuCommandsCollaborators collaborators;
    collaborators.authManager = &app.authManager();
    collaborators.windows = &windows;
    QPointer<QuillmoorApp> target(&app);
    collaborators.showHelp = [target] {
        if (target)
            target->setShowingHelp(true);
    };
    collaborators.openDebugSettings = [this] { openSettings(SettingsTabs::rawValue(SettingsTab::debug)); };
    m_commands = std::make_unique<MenuCommands>(std::move(collaborators));
    m_mainWindow = new MainWindow(m_commands.get(), services.localization);
    m_mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    // Under a test host the main window stays empty.
    if (!testHost && engine) {
        MainWindowViewCollaborators content;
        content.app = &app;
        content.modelContext = app.sharedModelContainer();
        m_mainView = new MainWindowView(new FolderDroppableView(&engine->intake(), services.localization), services,
                                        std::move(content));
        m_mainWindow->setContent(m_mainView);
    }
    // Made after the content, because the route to the sheet queue exists only with a main view.
    // Under a test host, or without an engine, the alert opens directly instead.
    m_alerts = std::make_unique<ShellAlerts>(m_mainWindow, services.localization, services.prompts);
    if (m_mainView) {
        QPointer<SheetPresenter> presenter(&m_mainView->presenter());
        m_alerts->setInstallLocationRequest([presenter] {
            if (presenter)
                presenter->requestInstallLocationAlert();
        });
    }
    app.appDelegate().setPresenter(m_alerts.get());

    const std::shared_ptr<SettingsModelContainer> container = app.sharedModelContainer();
    windows.registerWindow(QString::fromLatin1(WindowId::settings), [this, container] {
        // Takes the requested tab and leaves an empty one behind, so that it applies to this
        // window only.
        auto *window = new SettingsWindowView(container, m_services, std::exchange(m_nextSettingsTab, QString()));
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    windows.registerWindow(QString::fromLatin1(WindowId::license), [this] {
        auto *window = new LicenseView(m_services.localization);
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    windows.registerWindow(QString::fromLatin1(WindowId::about), [this] {
        auto *window = new AboutView(m_services.updates, m_services.localization);
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
}

ShellApplication::~ShellApplication()
{
    // The delegate holds a bare pointer to m_alerts, so it is cleared before that member is
    // destroyed. The main window goes here too, while the menu commands it was given still exist.
    m_app.appDelegate().setPresenter(nullptr);
    delete m_mainWindow;
}

void ShellApplication::start()
{
    m_mainWindow->show();

    AppDelegate *delegate = &m_app.appDelegate();
    QApplication::setQuitOnLastWindowClosed(delegate->applicationShouldTerminateAfterLastWindowClosed());
    QPointer<AppDelegate> target(delegate);
    // A zero timer fires once the event loop runs, so launching finishes after start() has
    // returned.
    QTimer::singleShot(0, delegate, [target] {
        if (target)
            target->applicationDidFinishLaunching();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, delegate, [target](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // Once the window the user clicked has become the active one.
        QTimer::singleShot(0, target, [target] {
            if (target)
                target->applicationDidBecomeActive();
        });
    });
}

void ShellApplication::openSettings(const QString &tab)
{
    const QString identifier = QString::fromLatin1(WindowId::settings);
    // An open window is switched directly; otherwise the tab waits for the factory, which runs
    // inside openWindow().
    if (auto *open = qobject_cast<SettingsWindowView *>(WidgetAppWindows::findWindow(identifier)))
        open->showTab(tab);
    else
        m_nextSettingsTab = tab;
    m_windows.openWindow(identifier);
    // If no window took the tab, it must not turn up at a later, ordinary opening.
    m_nextSettingsTab.clear();
}

QStringList ShellApplication::fileArguments(const QStringList &arguments)
{
    QStringList paths;
    // Starts at 1 because the first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Anything with a leading dash is taken as an option: "-a.mp4" is skipped, while
        // "./-a.mp4" is kept.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        // A desktop entry's launcher hands local files over as file: URLs;
        // other URLs are nothing to organize.
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            const bool onThisMachine = url.host().isEmpty() || url.host() == QLatin1String("localhost");
            if (url.isLocalFile() && onThisMachine && !url.toLocalFile().isEmpty())
                paths.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
            continue;
        }
        // The "://" is required so that a path such as C:/clips/a.mp4 is not mistaken for a URL.
        static const QRegularExpression otherUrl(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        if (otherUrl.match(argument).hasMatch())
            continue;
        // Relative paths are resolved against the current directory: in /home/clips, "a.mp4"
        // becomes /home/clips/a.mp4. Whether the file exists is not checked.
        paths.append(QFileInfo(argument).absoluteFilePath());
    }
    return paths;
}
