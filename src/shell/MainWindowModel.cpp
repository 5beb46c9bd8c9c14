/*
 * Turns the state of four managers into the layout of the main window. Their change signals are
 * all funnelled into changed(), which carries no data; a listener then calls layout(), which takes
 * a fresh snapshot with inputs() and passes it to the pure function compute(). Nothing is cached,
 * so the result matches the managers at the moment of the call.
 */
#include "shell/MainWindowModel.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "queue/VideoQueueManager.h"

MainWindowLayout MainWindowLayout::compute(const MainWindowInputs &inputs, const QString &linkTemplate)
{
    MainWindowLayout layout;
    const bool idle = !inputs.isProcessing;
    const bool pendingEmpty = inputs.pendingCount <= 0;
    layout.showsQuickStart = inputs.hasSettings && inputs.showQuickStartHelpButton && idle;
    layout.height = layout.showsQuickStart ? kTallHeight : kCompactHeight;
    // The badge depends only on the completion message, not on whether a batch runs; a state other
    // than partialSuccess gives the green one.
    if (inputs.showCompletionMessage) {
        const bool partial = inputs.completionState == ProcessingStateManager::CompletionState::partialSuccess;
        layout.badge = partial ? BadgeKind::partialSuccess : BadgeKind::success;
        layout.badgeColour = partial ? BadgeColour::orange : BadgeColour::green;
        layout.badgeSymbol =
            partial ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
    }
    layout.showsOrganizeRow = !pendingEmpty || inputs.isProcessing;
    if (layout.showsOrganizeRow) {
        // With 3 files waiting during a batch, the link is enabled and 3 replaces the placeholder,
        // but the organize button stays hidden. With 0 waiting during a batch, the row remains
        // with a disabled, empty link. With 0 waiting and no batch, the row gives way to the
        // destination line.
        layout.linkEnabled = !(inputs.isProcessing && pendingEmpty);
        if (layout.linkEnabled) {
            layout.linkText = fillPlaceholders(
                linkTemplate, {{QStringLiteral("{queued-videos-count}"), QString::number(inputs.pendingCount)}});
        }
    }
    layout.showsOrganizeButton = idle && !pendingEmpty;
    layout.showsDestinationLine = idle && pendingEmpty;
    return layout;
}

MainWindowModel::MainWindowModel(SettingsManager &settings, VideoQueueManager &queue,
                                 ProcessingStateManager &processing, LocalizationManager &localization, QObject *parent)
    : QObject(parent)
    , m_settingsManager(&settings)
    , m_queue(&queue)
    , m_processing(&processing)
    , m_localization(&localization)
{
    // The new settings object is watched before changed() goes out, so its later changes are not
    // missed.
    connect(m_settingsManager, &SettingsManager::currentSettingsChanged, this, [this] {
        watchSettings();
        emit changed();
    });
    connect(m_queue, &VideoQueueManager::pendingQueueChanged, this, &MainWindowModel::changed);
    connect(m_queue, &VideoQueueManager::queueStateChanged, this, &MainWindowModel::changed);
    connect(m_processing, &ProcessingStateManager::showCompletionMessageChanged, this, &MainWindowModel::changed);
    connect(m_processing, &ProcessingStateManager::completionStateChanged, this, &MainWindowModel::changed);
    // The counts are not part of MainWindowInputs, so changed() can arrive while layout() stays
    // equal to the previous one.
    connect(m_processing, &ProcessingStateManager::completedVideoCountChanged, this, &MainWindowModel::changed);
    connect(m_processing, &ProcessingStateManager::totalVideosAttemptedChanged, this, &MainWindowModel::changed);
    connect(m_processing, &ProcessingStateManager::errorCountChanged, this, &MainWindowModel::changed);
    connect(m_localization, &LocalizationManager::changed, this, &MainWindowModel::changed);
    watchSettings();
}

void MainWindowModel::watchSettings()
{
    Settings *settings = m_settingsManager->currentSettings();
    // Returning for the same object avoids a second connection, which would emit changed() twice
    // per change. The QPointer turns null when the old object dies, so a new one at the same
    // address is still connected.
    if (settings == m_watchedSettings)
        return;
    disconnect(m_settingsConnection);
    m_watchedSettings = settings;
    if (settings)
        m_settingsConnection =
            connect(settings, &Settings::showQuickStartHelpButtonChanged, this, &MainWindowModel::changed);
}

Settings *MainWindowModel::settings() const
{
    return m_settingsManager->currentSettings();
}

MainWindowInputs MainWindowModel::inputs() const
{
    MainWindowInputs inputs;
    Settings *settings = m_settingsManager->currentSettings();
    inputs.hasSettings = settings != nullptr;
    inputs.showQuickStartHelpButton = settings && settings->showQuickStartHelpButton();
    inputs.isProcessing = m_queue->queueState().isProcessing();
    inputs.pendingCount = m_queue->pendingQueue().size();
    inputs.showCompletionMessage = m_processing->showCompletionMessage();
    inputs.completionState = m_processing->completionState();
    return inputs;
}

MainWindowLayout MainWindowModel::layout() const
{
    return MainWindowLayout::compute(inputs(),
                                     m_localization->localizedString(QStringLiteral("main.queued_videos_link")));
}
