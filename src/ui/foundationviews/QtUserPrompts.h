#pragma once

// The user's questions as Qt dialogs: folder and save dialogs, alerts and
// confirmations, each window-modal and opened with open(), never exec(). A
// place that shows a question in its own turn (a window's sheet queue) asks
// for it as a sheet; the dialogs are built here only.

#include "foundation/UserPrompts.h"

#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

// Shows `text` as `box`'s informative text exactly as written: a text Qt
// would read as markup is escaped and handed over as rich text.
void setPlainInformativeText(QMessageBox *box, const QString &text);

class QtUserPrompts final : public UserPrompts
{
public:
    // Dialogs open over `anchor`'s window; over the active window when none.
    explicit QtUserPrompts(QWidget *anchor = nullptr);

    QCoro::Task<std::optional<QUrl>> chooseFolder(FolderRequest request) override;
    QCoro::Task<std::optional<QUrl>> chooseSaveFile(SaveFileRequest request) override;
    QCoro::Task<void> alert(Alert alert) override;
    QCoro::Task<bool> confirm(Confirmation confirmation) override;

    // The sheets: a message box (the destructive button after the first),
    // a ConfirmationSheet, the folder-only file dialog.
    QDialog *alertSheet(QWidget *parent, Alert alert, std::function<void(AlertAnswer)> answered) override;
    QDialog *confirmationSheet(QWidget *parent, Confirmation confirmation,
                               std::function<void(bool confirmed)> answered) override;
    QDialog *folderSheet(QWidget *parent, FolderRequest request,
                         std::function<void(std::optional<QUrl>)> answered) override;

private:
    QWidget *parentWidget() const;

    QPointer<QWidget> m_anchor;
    bool m_anchored;
};
