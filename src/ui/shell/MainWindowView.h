#pragma once

// The main window's content: where a batch begins. The quick-start prompt
// for new users, the last run's badge, the drop zone, the organize row with
// the queued-videos link and the destination line. Showing it runs the launch
// checks; it presents every sheet and alert of the shell.

#include "shell/LaunchChecks.h"
#include "shell/MainWindowModel.h"
#include "shell/MainWindowState.h"
#include "ui/queueviews/ClickableSentenceViews.h"
#include "ui/shell/SheetPresenter.h"

#include <QPointer>
#include <QWidget>

#include <memory>

struct AppServices;
class FolderDroppableView;
class MotionPreference;
class NotificationCenter;
class QHBoxLayout;
class QLabel;
class QPushButton;
#include "ui/shell/QuickStartPromptView.h"
class QVBoxLayout;
class QuillmoorApp;

// What the main window's content uses besides the application's services.
struct MainWindowViewCollaborators
{
    QuillmoorApp *app = nullptr; // help requests from the menu, the store-reset notice
    // The settings store handed to the settings manager when the window shows.
    std::shared_ptr<SettingsModelContainer> modelContext;
    std::shared_ptr<MotionPreference> motion; // the desktop's when null
};

// The badge after a run: symbol and sentence on a tinted rounded background.
class CompletionBadge : public QWidget
{
    Q_OBJECT
public:
    explicit CompletionBadge(QWidget *parent = nullptr);
    void show(const MainWindowLayout &layout, qint64 completed, qint64 attempted, qint64 errors, Settings *settings);
    QString symbolName() const { return m_symbolName; }
    QColor colour() const { return m_colour; }
    ClickableCompletionTextView *sentence() const { return m_sentence; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
    QLabel *m_symbol;
    ClickableCompletionTextView *m_sentence = nullptr;
    QString m_symbolName;
    QColor m_colour;
};

class MainWindowView : public QWidget
{
    Q_OBJECT
public:
    // Takes `dropZone` (the application's drop zone, handed its intake and
    // worker); follows and drives the managers of `services`.
    MainWindowView(FolderDroppableView *dropZone, AppServices &services, MainWindowViewCollaborators collaborators = {},
                   QWidget *parent = nullptr);
    ~MainWindowView() override;

    MainWindowModel &model() { return *m_model; }
    MainWindowState &state() { return *m_state; }
    LaunchChecks &launchChecks() { return *m_launchChecks; }
    SheetPresenter &presenter() { return *m_presenter; }

    FolderDroppableView *dropZone() const { return m_dropZone; }
    QuickStartPromptView *quickStart() const { return m_quickStart; }
    CompletionBadge *badge() const { return m_badge; }
    QWidget *organizeRow() const { return m_organizeRow; }
    QPushButton *queuedVideosLink() const { return m_link; }
    QPushButton *organizeButton() const { return m_organize; }
    ClickableFolderTextView *destinationLine() const { return m_destination; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void updateQuickStart(bool present);
    void updateDestination(bool present);
    void fitEntries(int height);

    AppServices &m_services;
    MainWindowViewCollaborators m_collaborators;
    MainWindowModel *m_model;
    MainWindowState *m_state;
    SheetPresenter *m_presenter;
    LaunchChecks *m_launchChecks;
    QVBoxLayout *m_stack;
    QVBoxLayout *m_dropGroup = nullptr;
    QWidget *m_quickStartSlot;
    QPointer<QuickStartPromptView> m_quickStart;
    CompletionBadge *m_badge;
    FolderDroppableView *m_dropZone;
    QWidget *m_organizeRow;
    QPushButton *m_link;
    QPushButton *m_organize;
    QWidget *m_destinationSlot;
    QPointer<ClickableFolderTextView> m_destination;
    QPointer<Settings> m_destinationSettings;
    bool m_appeared = false;
};
