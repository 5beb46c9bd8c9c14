#pragma once

// The one way to ask the user something: a folder, a place to save a file,
// an alert to read or a question to confirm. Every question is awaited; none
// blocks. The Qt Widgets implementation (ui/foundationviews) is installed at
// start; until then (and headless) the stand-in answers every question as
// cancelled and shows nothing. Texts are shown as plain text, never markup.
//
// A window that shows its questions in its own turn (its sheet queue), or
// keeps one up to change or take it back, asks for the question as a sheet:
// a dialog made by the same service, not yet opened, whose answer comes back
// through a callback as it closes.

#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

struct FolderRequest
{
    QString title;
    // What the folder is for (the dialog's tool tip).
    QString message;
    bool canCreateFolders = true;
    // The dialog's object name (tests find it by it).
    QString objectName;

    bool operator==(const FolderRequest &) const = default;
};

struct SaveFileRequest
{
    QString title;
    QString proposedFileName;
    // Without the dot ("xlsx").
    QString fileExtension;
    // The filter's description ("ZIP archive"); the extension alone when empty.
    QString fileTypeName;
    // The folder it opens in; the dialog's own choice when empty.
    QString directory;
    QString objectName;

    bool operator==(const SaveFileRequest &) const = default;
};

enum class PromptStyle { informational, warning, critical };

struct Alert
{
    PromptStyle style = PromptStyle::informational;
    QString title;
    QString message;
    // The one button; "OK" in the system's language when empty.
    QString button;
    QString objectName;
    // A second button for a step that cannot be undone, answered by a click
    // only (Return and Escape stay with the first); none when empty.
    QString destructiveButton = {};

    bool operator==(const Alert &) const = default;
};

// How an alert shown as a sheet closed.
enum class AlertAnswer {
    withdrawn,   // closed by the window, not by the user
    button,      // its button (or Return, Escape, its close button)
    destructive, // its destructive button
};

struct Confirmation
{
    PromptStyle style = PromptStyle::warning;
    QString title;
    QString message;
    QString confirmButton;
    QString cancelButton;
    // The confirm button does something that cannot be undone (drawn red);
    // otherwise it is the prominent one.
    bool destructive = false;
    QString objectName;
    // Return answers cancel: for a step too grave to take by a stray key.
    bool cancelIsDefault = false;

    bool operator==(const Confirmation &) const = default;
};

class UserPrompts
{
public:
    virtual ~UserPrompts() = default;

    // One existing folder; none when cancelled.
    virtual QCoro::Task<std::optional<QUrl>> chooseFolder(FolderRequest request) = 0;
    // Where to save a file; none when cancelled.
    virtual QCoro::Task<std::optional<QUrl>> chooseSaveFile(SaveFileRequest request) = 0;
    // Ends when the alert has been closed.
    virtual QCoro::Task<void> alert(Alert alert) = 0;
    // True when the user confirmed; false for cancel, Escape or closing.
    virtual QCoro::Task<bool> confirm(Confirmation confirmation) = 0;

    // The same questions as sheets: a window-modal dialog over `parent`, not
    // yet opened, that deletes itself once closed; null when nothing can be
    // shown (headless). `answered` runs once as it closes, before the
    // closing's other handlers; a sheet closed by its window (done() from the
    // code) answers as withdrawn, cancelled or with no folder.
    virtual QDialog *alertSheet(QWidget *parent, Alert alert, std::function<void(AlertAnswer)> answered) = 0;
    virtual QDialog *confirmationSheet(QWidget *parent, Confirmation confirmation,
                                       std::function<void(bool confirmed)> answered) = 0;
    virtual QDialog *folderSheet(QWidget *parent, FolderRequest request,
                                 std::function<void(std::optional<QUrl>)> answered) = 0;

    static UserPrompts &shared();
    // Installs the process-wide implementation (not owned; nullptr for the stand-in).
    static void install(UserPrompts *prompts);
};
