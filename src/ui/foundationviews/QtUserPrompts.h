#pragma once

// The user's questions as Qt dialogs: folder and save dialogs, alerts and
// confirmations, each window-modal and opened with open(), never exec(). The
// builders below are for the places that show a dialog in their own turn (a
// window's sheet queue); the rest ask through QtUserPrompts.

#include "foundation/UserPrompts.h"

#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConfirmationSheet;
class QFileDialog;
class QMessageBox;
class QWidget;

// Shows `text` as `box`'s informative text exactly as written: a text Qt
// would read as markup is escaped and handed over as rich text.
void setPlainInformativeText(QMessageBox *box, const QString &text);

// An alert with one button (Return and Escape both close it), not yet
// opened; its title is also the window title. Deletes itself when closed.
QMessageBox *makeAlertBox(QWidget *parent, const Alert &alert);
// A confirmation sheet: Cancel (Escape) and the confirming button (Return,
// unless the confirmation says otherwise), not yet opened; `onConfirm` or
// `onCancel` runs once as it is answered. Deletes itself when closed.
ConfirmationSheet *makeConfirmationSheet(QWidget *parent, const Confirmation &confirmation,
                                         std::function<void()> onConfirm = {}, std::function<void()> onCancel = {});
// The folder dialog (folders only), not yet opened.
QFileDialog *makeFolderDialog(QWidget *parent, const FolderRequest &request);
// The save dialog proposing the request's name, not yet opened.
QFileDialog *makeSaveFileDialog(QWidget *parent, const SaveFileRequest &request);

// Opens `dialog` (set up, not yet shown) and answers with the first URL
// chosen; nothing when it is cancelled or goes away unanswered (the
// application quits). The dialog is deleted once it has answered.
QCoro::Task<std::optional<QUrl>> askFileDialog(QFileDialog *dialog);

class QtUserPrompts final : public UserPrompts
{
public:
    // Dialogs open over `anchor`'s window; over the active window when none.
    explicit QtUserPrompts(QWidget *anchor = nullptr);

    QCoro::Task<std::optional<QUrl>> chooseFolder(FolderRequest request) override;
    QCoro::Task<std::optional<QUrl>> chooseSaveFile(SaveFileRequest request) override;
    QCoro::Task<void> alert(Alert alert) override;
    QCoro::Task<bool> confirm(Confirmation confirmation) override;

private:
    QWidget *parentWidget() const;

    QPointer<QWidget> m_anchor;
    bool m_anchored;
};
