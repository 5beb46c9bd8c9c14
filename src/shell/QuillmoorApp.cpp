/*
 * Builds the application object, remembers the first one built and detects test runs. Creation
 * either yields an object whose store opened or returns null with a message. It writes the
 * start-up flags directly, without signals, so whoever shows them must read them once as well as
 * connect; the setters signal only when a value really changes.
 */
#include "shell/QuillmoorApp.h"

#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Errors.h"
#include "foundation/SettingsStore.h"
#include "shell/AppDelegate.h"

#include <QCoreApplication>

namespace {
QuillmoorApp *firstInstance = nullptr;
} // namespace

bool launchArgumentsIndicateTests(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("-only-testing") || argument == QLatin1String("xctest"))
            return true;
    }
    return false;
}

bool isRunningTests(const QStringList &arguments)
{
    return AppInfo::isRunningTests() || launchArgumentsIndicateTests(arguments);
}

bool isRunningTests()
{
    // The argument list needs a living QCoreApplication; before one exists only the AppInfo check
    // can answer yes.
    return isRunningTests(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

std::unique_ptr<QuillmoorApp> QuillmoorApp::create(Options options, QString *fatalMessage)
{
    std::unique_ptr<QuillmoorApp> app(new QuillmoorApp());
    app->m_appDelegate = options.delegate ? std::move(options.delegate) : std::make_unique<AppDelegate>();
    app->m_authManager = options.authManager ? options.authManager : &QuillmoorAuthManager::shared();
    try {
        SettingsStoreOpenResult store = createSettingsModelContainer(options.storeLocation);
        app->m_sharedModelContainer = std::shared_ptr<SettingsModelContainer>(std::move(store.container));
        app->m_showMigrationResetAlert = store.wasReset;
        if (store.readOnlyReason)
            app->m_readOnlyStoreMessage = settingsStoreReadOnlyMessage(*store.readOnlyReason);
    } catch (const std::exception &error) {
        if (fatalMessage)
            *fatalMessage = QString::fromLatin1(kContainerFailurePrefix) + describeError(error);
        // The half-built object is destroyed here together with its delegate, including one passed
        // in by the caller. It was not yet registered, so instance() is unaffected.
        return nullptr;
    }
    if (!firstInstance)
        firstInstance = app.get();
    return app;
}

QuillmoorApp *QuillmoorApp::instance()
{
    return firstInstance;
}

QuillmoorApp::~QuillmoorApp()
{
    // A later application does not move up when the first goes: instance() stays null until the
    // next successful create().
    if (firstInstance == this)
        firstInstance = nullptr;
}

void QuillmoorApp::setShowingHelp(bool showing)
{
    if (m_showingHelp == showing)
        return;
    m_showingHelp = showing;
    emit showingHelpChanged();
}

void QuillmoorApp::setShowMigrationResetAlert(bool showing)
{
    if (m_showMigrationResetAlert == showing)
        return;
    m_showMigrationResetAlert = showing;
    emit showMigrationResetAlertChanged();
}

void QuillmoorApp::setReadOnlyStoreMessage(const std::optional<QString> &message)
{
    if (m_readOnlyStoreMessage == message)
        return;
    m_readOnlyStoreMessage = message;
    emit readOnlyStoreMessageChanged();
}
