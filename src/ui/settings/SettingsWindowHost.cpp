/*
 * Shows either a loading placeholder or a SettingsView, depending on whether SettingsManager has
 * settings, and swaps them when the manager reports a change. rebuild() makes that choice at
 * construction and at every change; the first showEvent() without settings starts the load, whose
 * outcome comes back through the same signal. The free functions at the end supply the default
 * store and keep to one window.
 */
#include "ui/settings/SettingsWindowHost.h"

#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

SettingsWindowHost::SettingsWindowHost(SettingsTab tab, SettingsWindowContext context, StoreProvider store,
                                       QWidget *parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_context(std::move(context))
    , m_store(std::move(store))
{
    setObjectName(QStringLiteral("settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_context.manager(), &SettingsManager::currentSettingsChanged, this, &SettingsWindowHost::rebuild);
    connect(&m_context.texts(), &LocalizationManager::changed, this, &SettingsWindowHost::retitle);
    retitle();
    rebuild();
}

SettingsView *SettingsWindowHost::settingsView() const
{
    // The placeholder is a plain QWidget, so the cast gives null for it, just as for no content;
    // isLoading() rests on this.
    return qobject_cast<SettingsView *>(m_content.data());
}

bool SettingsWindowHost::isLoading() const
{
    return settingsView() == nullptr;
}

void SettingsWindowHost::retitle()
{
    setWindowTitle(m_context.text(QStringLiteral("settings_title")));
}

void SettingsWindowHost::rebuild()
{
    Settings *settings = m_context.manager().currentSettings();
    // A repeated signal for the same settings object keeps the view, and with it the chosen tab
    // and the pane's state.
    if (m_content && settingsView() && settingsView()->context().settings == settings)
        return;
    // Deleted at once rather than later, so the old content has left the layout before its
    // successor is added.
    delete m_content;
    if (settings) {
        SettingsWindowContext context = m_context;
        context.settings = settings;
        // A new view opens on the tab the window was opened with, not the one last chosen in the
        // old view.
        m_content = new SettingsView(m_tab, context, this);
        resize(kSettingsSize);
    } else {
        auto *loading = new QWidget(this);
        loading->setObjectName(QStringLiteral("loadingSettings"));
        auto *column = new QVBoxLayout(loading);
        column->addStretch(1);
        auto *spinner = new QProgressBar(loading);
        // An empty range makes the bar a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(160);
        const QString text = m_context.text(QStringLiteral("loading_settings"));
        spinner->setAccessibleName(text);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *label = new QLabel(text, loading);
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label, 0, Qt::AlignHCenter);
        column->addStretch(1);
        m_content = loading;
        resize(kLoadingSize);
    }
    layout()->addWidget(m_content);
}

void SettingsWindowHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window can be shown many times, for instance after being hidden; the flag limits it to one
    // load.
    if (m_loadRequested || m_context.manager().currentSettings())
        return;
    m_loadRequested = true;
    // After the window is on screen, so the loading text shows meanwhile.
    QPointer<SettingsWindowHost> self(this);
    QTimer::singleShot(0, this, [self] {
        // Settings may have arrived between the show event and this call.
        if (!self || self->m_context.manager().currentSettings())
            return;
        SettingsManager &manager = self->m_context.manager();
        if (!manager.modelContext() && self->m_store)
            manager.setModelContext(self->m_store());
        manager.loadSettings();
    });
}

std::shared_ptr<SettingsModelContainer> applicationSettingsStore()
{
    if (std::shared_ptr<SettingsModelContainer> context = SettingsManager::shared().modelContext())
        return context;
    static std::shared_ptr<SettingsModelContainer> store;
    // A failed opening leaves the pointer null, so the next call tries again; a success is kept
    // until the program ends.
    if (!store) {
        try {
            store = SettingsModelContainer::open(SettingsModelContainer::defaultStoreLocation());
        } catch (const std::exception &error) {
            globalLog().logError({QStringLiteral("Could not open the settings store: ") + describeError(error)});
        }
    }
    return store;
}

SettingsWindowHost *openSettingsWindow(SettingsTab tab)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *host = qobject_cast<SettingsWindowHost *>(widget)) {
            // Clears only the minimised bit, so a maximised window comes back maximised.
            host->setWindowState(host->windowState() & ~Qt::WindowMinimized);
            host->show();
            host->raise();
            host->activateWindow();
            return host;
        }
    }
    auto *host = new SettingsWindowHost(tab, SettingsWindowContext{}, &applicationSettingsStore);
    host->setAttribute(Qt::WA_DeleteOnClose);
    host->show();
    host->raise();
    host->activateWindow();
    return host;
}
