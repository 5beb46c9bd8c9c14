/*
 * Connects the settings signals to a save and the sign-in signal to a tester check for as long as
 * the object lives; the view adds a first check through appear(). The two coroutines, the tester
 * check and the data reset, guard or copy what they need before they wait, because the model can
 * be destroyed meanwhile. State reaches the view through the one changed() signal. A reset ends
 * either with the error dialog or with the application quitting.
 */
#include "settingswindow/DebugViewModel.h"

#include "backend/APIConfig.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "foundation/QAManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "settingswindow/UpdateTesting.h"
#include "update/UpdaterConfiguration.h"

#include <QCoreApplication>
#include <QPointer>
#include <qcoro/qcorotask.h>

#ifndef QUILLMOOR_BUILD_TYPE
// Lets the file compile when the build names no type; buildConfigurationText then answers "None".
#define QUILLMOOR_BUILD_TYPE ""
#endif

DebugViewModel::DebugViewModel(DebugViewInputs inputs, QObject *parent) : QObject(parent), m_inputs(std::move(inputs))
{
    if (Settings *s = settings()) {
        // Any change of these, from here or elsewhere, is saved while the tab shows.
        const auto save = [this] { m_inputs.window.save(); };
        // Passing this as the context ends the connection with the model, so the lambda never runs
        // on a destroyed object.
        connect(s, &Settings::categorizeVoiceNotesAPIPolicyChanged, this, save);
        connect(s, &Settings::categorizeVoiceNotesStaticResponseChanged, this, save);
        connect(s, &Settings::transcriptionPolicyChanged, this, save);
        connect(s, &Settings::transcriptionStaticResponseChanged, this, save);
        connect(s, &Settings::prepareCategorizationOperationsPolicyChanged, this, save);
        connect(s, &Settings::applyPendingCategorizationPolicyChanged, this, save);
        connect(s, &Settings::applyCategorizationOperationsPolicyChanged, this, save);
        connect(s, &Settings::aboutUpdateProcessPolicyChanged, this, save);
    }
    connect(&auth(), &QuillmoorAuthManager::isAuthenticatedChanged, this,
            [this] { fireAndForget(checkQAUser(), QStringLiteral("DebugView.checkQAUser")); });
}

QuillmoorAuthManager &DebugViewModel::auth() const
{
    return m_inputs.auth ? *m_inputs.auth : QuillmoorAuthManager::shared();
}

void DebugViewModel::setShowingResetAppDataDialog(bool showing)
{
    // Returning on an equal value lets a view write the state back from its changed() handler
    // without starting a loop.
    if (m_showingResetAppDataDialog == showing)
        return;
    m_showingResetAppDataDialog = showing;
    emit changed();
}

void DebugViewModel::setShowingResetErrorDialog(bool showing)
{
    if (m_showingResetErrorDialog == showing)
        return;
    m_showingResetErrorDialog = showing;
    emit changed();
}

void DebugViewModel::appear()
{
    fireAndForget(checkQAUser(), QStringLiteral("DebugView.checkQAUser"));
}

QCoro::Task<void> DebugViewModel::checkQAUser()
{
    // Turns null if the model is destroyed during the wait, so no member may be touched after the
    // co_await until it has been tested.
    QPointer<DebugViewModel> self(this);
    QCoro::Task<std::optional<QString>> reading = auth().storedEmail();
    const std::optional<QString> email = co_await std::move(reading);
    if (!self)
        co_return;
    const QAManager &qa = m_inputs.qa ? *m_inputs.qa : QAManager::shared();
    // A missing e-mail is passed on as it is, which leaves the answer for that case to the tester
    // list.
    const bool tester = qa.testerFlag(email);
    if (tester == m_isQAUser)
        co_return;
    m_isQAUser = tester;
    emit changed();
}

void DebugViewModel::simulateUpgradeDialog(bool forced)
{
    UpdateTesting::simulateUpgradeDialog(forced);
}

QCoro::Task<void> DebugViewModel::resetAppData()
{
    QPointer<DebugViewModel> self(this);
    // Taken now: the tab may close while the reset runs, which goes on to its end.
    std::shared_ptr<SettingsModelContainer> store =
        m_inputs.store ? m_inputs.store : m_inputs.window.manager().modelContext();
    const AppDataResetterEnvironment environment = m_inputs.resetEnvironment;
    const std::function<void()> quit = m_inputs.quit;

    QCoro::Task<QStringList> resetting = AppDataResetter::resetAllAppData(store, environment);
    const QStringList errors = co_await std::move(resetting);
    if (!errors.isEmpty()) {
        if (self) {
            // The errors are stored and announced before the dialog flag is set, so the dialog
            // opens on a filled list. The separate changed() also matters when the flag is already
            // true, as the setter then emits nothing.
            m_resetErrors = errors;
            emit changed();
            setShowingResetErrorDialog(true);
        }
        co_return;
    }
    // From here on only local copies are used, so a successful reset still quits the application
    // when the model is gone.
    globalLog().logMessage(QStringLiteral("AppDataResetter: Reset successful, quitting app"), LogSeverity::info);
    // Quitting straight after logMessage could lose the success line, so the log's barrier is
    // awaited first.
    QCoro::Task<void> written = globalLog().barrier();
    co_await std::move(written);
    if (quit)
        quit();
    else
        QCoreApplication::quit();
}

QString DebugViewModel::debugPreprocessorText()
{
#ifdef NDEBUG
    return QStringLiteral("false");
#else
    return QStringLiteral("true");
#endif
}

QString DebugViewModel::buildConfigurationText()
{
    // QStringLiteral takes a string literal, so the build has to define the macro with its quotes
    // included.
    const QString type = QStringLiteral(QUILLMOOR_BUILD_TYPE);
    return type.isEmpty() ? QStringLiteral("None") : type;
}

QString DebugViewModel::apiEndpointText()
{
    return apiBaseURL();
}

QString DebugViewModel::updateFeedURLText()
{
    const QUrl feed = UpdateSettings::feedURL();
    return feed.isEmpty() ? QStringLiteral("Not configured") : feed.toString();
}
