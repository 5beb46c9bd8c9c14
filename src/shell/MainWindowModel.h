#pragma once

// What the main window shows, derived from the settings, the queue and the
// last run's outcome on every change: its height, the quick-start slot, the
// completion badge, the organize row and the destination line.

#include "foundation/ProcessingStateManager.h"

#include <QObject>
#include <QPointer>
#include <QString>

class LocalizationManager;
class Settings;
class SettingsManager;
class VideoQueueManager;

struct MainWindowInputs
{
    bool hasSettings = false;
    bool showQuickStartHelpButton = false;
    // The queue's state is processing (not idle, not completed).
    bool isProcessing = false;
    qint64 pendingCount = 0;
    bool showCompletionMessage = false;
    ProcessingStateManager::CompletionState completionState = ProcessingStateManager::CompletionState::success;
};

struct MainWindowLayout
{
    static constexpr int kWidth = 480;
    static constexpr int kCompactHeight = 280;
    static constexpr int kTallHeight = 330;

    enum class BadgeKind { none, success, partialSuccess };
    enum class BadgeColour { green, orange };

    int height = kCompactHeight;
    bool showsQuickStart = false;
    BadgeKind badge = BadgeKind::none;
    BadgeColour badgeColour = BadgeColour::green;
    // The symbol name of the badge ("checkmark.circle.fill" or
    // "exclamationmark.triangle.fill"); empty without a badge.
    QString badgeSymbol;
    bool showsOrganizeRow = false;
    // The queued-videos link: its text (empty while a batch runs with nothing
    // waiting) and whether it can be clicked.
    QString linkText;
    bool linkEnabled = false;
    bool showsOrganizeButton = false;
    bool showsDestinationLine = false;

    bool operator==(const MainWindowLayout &) const = default;

    // `linkTemplate` is the text of "main.queued_videos_link".
    static MainWindowLayout compute(const MainWindowInputs &inputs, const QString &linkTemplate);
};

// Follows the shared managers and says when the layout changes.
class MainWindowModel : public QObject
{
    Q_OBJECT
public:
    // Follows these managers; none is owned.
    MainWindowModel(SettingsManager &settings, VideoQueueManager &queue, ProcessingStateManager &processing,
                    LocalizationManager &localization, QObject *parent = nullptr);

    MainWindowInputs inputs() const;
    MainWindowLayout layout() const;
    Settings *settings() const;

    SettingsManager &settingsManager() const { return *m_settingsManager; }
    VideoQueueManager &queue() const { return *m_queue; }
    ProcessingStateManager &processing() const { return *m_processing; }
    LocalizationManager &localization() const { return *m_localization; }

signals:
    // Anything the layout is derived from changed.
    void changed();

private:
    void watchSettings();

    SettingsManager *m_settingsManager;
    VideoQueueManager *m_queue;
    ProcessingStateManager *m_processing;
    LocalizationManager *m_localization;
    QPointer<Settings> m_watchedSettings;
    QMetaObject::Connection m_settingsConnection;
};
