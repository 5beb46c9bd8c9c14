#pragma once

// Every sheet and alert of the shell, presented over the main window one at
// a time (ModalQueue): the queue review, help, sign-in, onboarding, the review
// sheet of a batch, the two folder problems of a batch start and its two
// error alerts, the alert of clips the intake refused, the store-reset notice, the sorted-folder prompt, the
// restart prompt of a downloaded update and the notice of a newer release
// the package manager installs. Each is
// shown while its condition holds (a flag of the window or a field of a
// manager) and writes its condition back when it closes.

#include "shell/LaunchChecks.h"
#include "shell/ModalQueue.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>
#include <optional>

class IntakeNotice;
class LaunchChecks;
class MainWindowState;
class QFileDialog;
class QMessageBox;
class QuillmoorAPIClient;
class QuillmoorApp;
class QuillmoorAuthManager;
class SettingsManager;
class UpdateManager;
class VideoQueueManager;

struct SheetPresenterCollaborators
{
    VideoQueueManager *queue = nullptr;           // the shared one when null
    SettingsManager *settingsManager = nullptr;   // the shared one when null
    QuillmoorAuthManager *authManager = nullptr;  // the shared one when null
    QuillmoorAPIClient *client = nullptr;         // the shared one when null
    QuillmoorApp *app = nullptr;                  // the help request and the store-reset notice (none when null)
    LaunchChecks *launchChecks = nullptr;         // told when the login sheet goes away
    UpdateManager *updateManager = nullptr;       // the shared one when null
    IntakeNotice *intakeNotice = nullptr;         // what the intake refused; the shared one when null
};

class SheetPresenter : public QObject, public SortedFolderPrompt
{
    Q_OBJECT
public:
    using Slot = ModalQueue::Slot;

    // Sheets open over `window`, whose flags are `state`.
    SheetPresenter(QWidget *window, MainWindowState *state, SheetPresenterCollaborators collaborators,
                   QObject *parent = nullptr);
    ~SheetPresenter() override;

    void setLaunchChecks(LaunchChecks *checks) { m_collaborators.launchChecks = checks; }

    ModalQueue &modalQueue() { return m_modal; }
    // The sheet or alert on screen, or null.
    QWidget *currentModal() const { return m_current; }

    // The install-location alert of the delegate, in turn with the others.
    void requestInstallLocationAlert();

    // Requests what now holds and withdraws what no longer does.
    void evaluate();
    bool condition(Slot slot) const;

    // The sorted-folder prompt, through the same one-at-a-time order.
    QCoro::Task<bool> showCriticalAlert(QString title, QString message, QString button) override;
    QCoro::Task<std::optional<QUrl>> chooseFolder(QString title, QString message) override;

signals:
    // A sheet or alert was put on screen (tests).
    void presented(ModalQueue::Slot slot, QWidget *modal);

private:
    void present(Slot slot);
    void dismiss(Slot slot);
    // The modal of `slot` closed by itself or by the user.
    void closed(Slot slot);
    QWidget *build(Slot slot);
    void watch(QWidget *modal, Slot slot);

    QPointer<QWidget> m_window;
    QPointer<MainWindowState> m_state;
    SheetPresenterCollaborators m_collaborators;
    ModalQueue m_modal;
    QPointer<QWidget> m_current;
    std::optional<Slot> m_currentSlot;
    // Closing programmatically: the condition is already false, write nothing back.
    bool m_withdrawing = false;
    bool m_installAlertRequested = false;

    // The sorted-folder prompt's two steps.
    struct Prompt
    {
        QString title, message, button;
        std::shared_ptr<QPromise<bool>> answer;
        bool wantsFolder = false;
    };
    std::optional<Prompt> m_prompt;
    std::shared_ptr<QPromise<std::optional<QUrl>>> m_folderAnswer;
};
