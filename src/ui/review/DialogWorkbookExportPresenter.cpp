#include "ui/review/DialogWorkbookExportPresenter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFuture>
#include <QLabel>
#include <QMessageBox>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>

QWidget *DialogWorkbookExportPresenter::parentWidget() const
{
    return m_parent ? m_parent.data() : QApplication::activeWindow();
}

QCoro::Task<std::optional<QUrl>> DialogWorkbookExportPresenter::chooseSaveLocation(SaveFileRequest request)
{
    auto *dialog = new QFileDialog(parentWidget(), request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("*.") + request.fileExtension);
    dialog->setDefaultSuffix(request.fileExtension);
    dialog->selectFile(request.proposedFileName);
    dialog->setWindowModality(Qt::WindowModal);

    // Settled when the dialog answers, and when it goes away unanswered.
    auto promise = std::make_shared<QPromise<std::optional<QUrl>>>();
    promise->start();
    QFuture<std::optional<QUrl>> answer = promise->future();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        std::optional<QUrl> chosen;
        if (result == QDialog::Accepted && !urls.isEmpty())
            chosen = urls.first();
        promise->addResult(chosen);
        promise->finish();
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    });
    dialog->open();
    const std::optional<QUrl> chosen = co_await answer;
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
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void installReviewWidgets()
{
    static DialogWorkbookExportPresenter presenter;
    WorkbookExportPresenter::install(&presenter);
}
