#pragma once

// The debug tab (builds with the debug tools only), in fixed English: the
// reset of all local data, the update-prompt tests, the About window's
// simulated update check, the build facts, and the debug policies with their
// canned replies. DebugViewModel holds the rules; this view lays them out.

#include "settingswindow/DebugViewModel.h"
#include "ui/settings/SettingsPanes.h"

#include "controls/ThemeColor.h"

#include <QHash>
#include <QWidget>

class PickerWithHelpTextView;
class QVBoxLayout;
class SettingsForm;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SheetQueue;

// What the tab uses besides the window's context (whose sign-in state stands in
// for a missing `auth`); the models fall back on the shared ones when empty.
struct DebugViewOptions
{
    QuillmoorAuthManager *auth = nullptr;
    const QAManager *qa = nullptr;
    std::shared_ptr<SettingsModelContainer> store;
    AppDataResetterEnvironment resetEnvironment;
    std::function<void()> quit;
};

class DebugView : public QWidget
{
    Q_OBJECT
public:
    DebugView(SettingsPaneContext context, DebugViewOptions options = {}, QWidget *parent = nullptr);

    DebugViewModel *model() const { return m_model; }
    SheetQueue *sheets() const { return m_sheets; }

    QPushButton *resetAppDataButton() const { return m_resetButton; }
    QPushButton *upgradeButton() const { return m_upgrade; }
    QPushButton *forcedUpgradeButton() const { return m_forcedUpgrade; }
    // The picker of a settings key ("transcriptionPolicy", ...).
    PickerWithHelpTextView *picker(const QString &key) const;
    QPlainTextEdit *transcriptionResponseEditor() const { return m_transcriptionEditor; }
    QWidget *transcriptionResponseBlock() const { return m_transcriptionBlock; }
    QPlainTextEdit *categorizationResponseEditor() const { return m_categorizationEditor; }
    QWidget *categorizationResponseBlock() const { return m_categorizationBlock; }
    QLabel *qaUserValue() const { return m_qaValue; }
    // The value shown beside a build fact ("API Endpoint:", ...).
    QLabel *buildValue(const QString &label) const;
    // The section titles, top to bottom.
    QStringList sectionTitles() const { return m_sectionTitles; }

private:
    QVBoxLayout *section(SettingsForm *form, const QString &title, bool padded);
    template<typename E>
    void addPolicyRow(QVBoxLayout *column, const QString &key, const QString &label, int width,
                      E (Settings::*get)() const, void (Settings::*set)(E), void (Settings::*changed)());
    QWidget *addResponseEditor(QVBoxLayout *column, QPlainTextEdit *&editor, const QString &note,
                               QString (Settings::*get)() const, void (Settings::*set)(const QString &),
                               void (Settings::*changed)());
    void addBuildRow(QVBoxLayout *column, const QString &label, const QString &value, ThemeColor role);
    void refresh();
    void presentSheets();

    DebugViewModel *m_model;
    SheetQueue *m_sheets;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_upgrade = nullptr;
    QPushButton *m_forcedUpgrade = nullptr;
    QHash<QString, PickerWithHelpTextView *> m_pickers;
    QHash<QString, QLabel *> m_buildValues;
    QPlainTextEdit *m_transcriptionEditor = nullptr;
    QWidget *m_transcriptionBlock = nullptr;
    QPlainTextEdit *m_categorizationEditor = nullptr;
    QWidget *m_categorizationBlock = nullptr;
    QLabel *m_qaValue = nullptr;
    QStringList m_sectionTitles;
};
