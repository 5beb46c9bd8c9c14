#pragma once

// Every sheet and alert of the shell, presented over the main window one at
// a time (SheetQueue): the queue review, help, sign-in, onboarding, the review
// sheet of a batch, the two folder problems of a batch start and its two
// error alerts, the alert of clips the intake refused, the store-reset notice, the sorted-folder prompt, the
// restart prompt of a downloaded update and the notice of a newer release
// the package manager installs. Each is declared once (declareSheets):
// shown while its condition holds (a flag of the window or a field of a
// manager), writing its condition back when it closes.

#include "shell/LaunchChecks.h"
#include "ui/controls/SheetQueue.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>
#include <optional>

struct AppServices;
class LaunchChecks;
class MainWindowState;
class QuillmoorApp;

struct SheetPresenterCollaborators
{
    QuillmoorApp *app = nullptr;          // the help request and the store-reset notice (none when null)
    LaunchChecks *launchChecks = nullptr; // told when the login sheet goes away
};

// The main window's sheets, in the order they are declared.
namespace MainSheet {
inline const QString installLocation = QStringLiteral("installLocation");
inline const QString migrationReset = QStringLiteral("migrationReset");
inline const QString storeReadOnly = QStringLiteral("storeReadOnly");
inline const QString damagedSettings = QStringLiteral("damagedSettings");
inline const QString sortedFolderPrompt = QStringLiteral("sortedFolderPrompt");
inline const QString queueReview = QStringLiteral("queueReview");
inline const QString help = QStringLiteral("help");
inline const QString login = QStringLiteral("login");
inline const QString onboarding = QStringLiteral("onboarding");
inline const QString reviewSheet = QStringLiteral("reviewSheet");
inline const QString upgradePrompt = QStringLiteral("upgradePrompt");
inline const QString packageManagedNotice = QStringLiteral("packageManagedNotice");
inline const QString noSubfolders = QStringLiteral("noSubfolders");
inline const QString notWritable = QStringLiteral("notWritable");
inline const QString startProcessingError = QStringLiteral("startProcessingError");
inline const QString preparationError = QStringLiteral("preparationError");
inline const QString intakeRefused = QStringLiteral("intakeRefused");
} // namespace MainSheet

class SheetPresenter : public QObject
{
    Q_OBJECT
public:
    // Sheets open over `window`, whose flags are `state`; the managers whose
    // fields they follow are the services' (the queue, the settings manager,
    // the update manager, the intake notice, ...).
    SheetPresenter(QWidget *window, MainWindowState *state, AppServices &services,
                   SheetPresenterCollaborators collaborators = {}, QObject *parent = nullptr);
    ~SheetPresenter() override;

    void setLaunchChecks(LaunchChecks *checks) { m_collaborators.launchChecks = checks; }

    SheetQueue &sheets() { return *m_sheets; }
    // The sheet or alert on screen, or null.
    QDialog *currentModal() const { return m_sheets ? m_sheets->current() : nullptr; }

    // The install-location alert of the delegate, in turn with the others.
    void requestInstallLocationAlert();

    // Requests what now holds and withdraws what no longer does.
    void evaluate();

    // The sorted-folder prompt, one turn of the queue from start to end: the
    // critical alert (its message and the folder step's), then, when it
    // ended with its button, the folder dialog. The folder chosen; none when
    // either was cancelled or another prompt is under way.
    QCoro::Task<std::optional<QUrl>> askForFolder(SortedFolderQuestion question);
    // askForFolder for the launch checks; answers none once this is gone.
    AskForFolder folderAsker();

signals:
    // A sheet or alert was put on screen (tests).
    void presented(const QString &slot, QDialog *modal);

private:
    // Every sheet of the main window, declared in the order they are attached.
    void declareSheets();
    // One function per sheet, named for it: the sheet's whole declaration.
    SheetSpec installLocationSheet();
    SheetSpec migrationResetSheet();
    SheetSpec storeReadOnlySheet();
    SheetSpec damagedSettingsSheet();
    SheetSpec sortedFolderPromptSheet();
    SheetSpec queueReviewSheet();
    SheetSpec helpSheet();
    SheetSpec loginSheet();
    SheetSpec onboardingSheet();
    SheetSpec reviewSheet();
    SheetSpec upgradePromptSheet();
    SheetSpec packageManagedNoticeSheet();
    SheetSpec noSubfoldersSheet();
    SheetSpec notWritableSheet();
    SheetSpec startProcessingErrorSheet();
    SheetSpec preparationErrorSheet();
    SheetSpec intakeRefusedSheet();
    // The sorted-folder prompt's alert closed (`byUser`), or its folder dialog did.
    void folderPromptStepClosed(bool byUser);
    // The sorted-folder prompt's turn ended with `folder`.
    void answerFolderPrompt(std::optional<QUrl> folder);

    QPointer<QWidget> m_window;
    QPointer<MainWindowState> m_state;
    AppServices &m_services;
    SheetPresenterCollaborators m_collaborators;
    QPointer<SheetQueue> m_sheets;
    bool m_installAlertRequested = false;

    // The sorted-folder prompt under way.
    struct FolderPrompt
    {
        SortedFolderQuestion question;
        std::shared_ptr<QPromise<std::optional<QUrl>>> answer;
        bool acknowledged = false; // the alert was closed with its button
        bool inFolderStep = false;
        std::optional<QUrl> chosen; // by the folder dialog
    };
    std::optional<FolderPrompt> m_folderPrompt;
};
