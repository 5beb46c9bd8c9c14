/*
 * Puts the workbook export's questions and messages on screen as window-modal dialogs. The save
 * dialog is awaited in a coroutine, while an alert is opened and left to itself; both take their
 * parent from parentWidget(). installReviewWidgets() registers the one shared presenter, so it has
 * to run before an export needs these dialogs.
 */
#include "ui/review/DialogWorkbookExportPresenter.h"

#include "ui/foundationviews/FileDialogAnswer.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <qcoro/qcorotask.h>

QWidget *DialogWorkbookExportPresenter::parentWidget() const
{
    return m_parent ? m_parent.data() : QApplication::activeWindow();
}

// The request is taken by value, so the coroutine keeps its own copy while suspended.
QCoro::Task<std::optional<QUrl>> DialogWorkbookExportPresenter::chooseSaveLocation(SaveFileRequest request)
{
    auto *dialog = new QFileDialog(parentWidget(), request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("*.") + request.fileExtension);
    // Completes a name typed without an extension: with "xlsx", "clips" becomes "clips.xlsx".
    dialog->setDefaultSuffix(request.fileExtension);
    dialog->selectFile(request.proposedFileName);
    dialog->setWindowModality(Qt::WindowModal);

    auto asking = askFileDialog(dialog);
    const std::optional<QUrl> chosen = co_await asking;
    co_return chosen;
}

void DialogWorkbookExportPresenter::showAlert(ExportAlert alert)
{
    auto *box = new QMessageBox(alert.style == ExportAlert::Style::warning ? QMessageBox::Warning
                                                                           : QMessageBox::Information,
                                alert.message, alert.message, QMessageBox::Ok, parentWidget());
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(alert.informativeText);
    // The informative text can carry a path or an error description: never read it as markup.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    // open() returns at once, so the box has to delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void installReviewWidgets()
{
    // Static because install() is handed its address, which must stay valid after this function
    // returns; a repeated call passes the same object.
    static DialogWorkbookExportPresenter presenter;
    WorkbookExportPresenter::install(&presenter);
}
