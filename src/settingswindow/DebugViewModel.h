#pragma once

// The rules of the debug tab (builds with the debug tools only): the saves
// after each change of a debug policy or canned reply, the tester flag of the
// stored sign-in, the build facts, the update-testing buttons and the full
// reset of the local data, which quits the application when it succeeds.

#include "settingswindow/AppDataResetter.h"
#include "settingswindow/SettingsWindowContext.h"

#include <QObject>
#include <QStringList>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>

class QAManager;
class QuillmoorAuthManager;
class SettingsModelContainer;

struct DebugViewInputs
{
    SettingsWindowContext window;
    QuillmoorAuthManager *auth = nullptr; // the shared manager when null
    const QAManager *qa = nullptr;        // the shared tester list when null
    // The store the reset erases; the settings manager's when null.
    std::shared_ptr<SettingsModelContainer> store;
    AppDataResetterEnvironment resetEnvironment;
    // Ends the application after a clean reset; QCoreApplication::quit when empty.
    std::function<void()> quit;
};

class DebugViewModel : public QObject
{
    Q_OBJECT
public:
    explicit DebugViewModel(DebugViewInputs inputs, QObject *parent = nullptr);

    const DebugViewInputs &inputs() const { return m_inputs; }
    Settings *settings() const { return m_inputs.window.settings; }

    bool isQAUser() const { return m_isQAUser; }
    const QStringList &resetErrors() const { return m_resetErrors; }
    bool showingResetAppDataDialog() const { return m_showingResetAppDataDialog; }
    void setShowingResetAppDataDialog(bool showing);
    bool showingResetErrorDialog() const { return m_showingResetErrorDialog; }
    void setShowingResetErrorDialog(bool showing);

    // The tab came into view: a tester check. Later ones follow each change
    // of the sign-in state.
    void appear();
    // Whether the e-mail of the stored sign-in is on the tester list (exact).
    QCoro::Task<void> checkQAUser();
    void simulateUpgradeDialog(bool forced);
    // The reset; with errors they are shown and the application runs on,
    // without any the success line is written and the application quits.
    QCoro::Task<void> resetAppData();

    // "true" while assertions are compiled in.
    static QString debugPreprocessorText();
    // The build type the application was built with.
    static QString buildConfigurationText();
    static QString apiEndpointText();
    // The update feed of this build, or "Not configured".
    static QString updateFeedURLText();

signals:
    void changed();

private:
    QuillmoorAuthManager &auth() const;

    DebugViewInputs m_inputs;
    bool m_isQAUser = false;
    QStringList m_resetErrors;
    bool m_showingResetAppDataDialog = false;
    bool m_showingResetErrorDialog = false;
};
