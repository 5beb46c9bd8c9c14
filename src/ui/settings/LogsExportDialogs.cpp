#include "ui/settings/LogsExportDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFuture>
#include <QLabel>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace {

void openAlert(QWidget *anchor, QMessageBox::Icon icon, const QString &title, const QString &message,
               const QString &button)
{
    auto *box = new QMessageBox(anchor);
    box->setObjectName(QStringLiteral("logsExportAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    // The message may carry paths and error texts: never read it as markup.
    box->setInformativeText(message);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *ok = box->addButton(button, QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->open();
}

} // namespace

DialogLogsExportPrompts::DialogLogsExportPrompts(QWidget *anchor)
    : m_anchor(anchor)
{
}

QCoro::Task<std::optional<QString>> DialogLogsExportPrompts::chooseDestination(QString title, QString proposedName)
{
    auto *dialog = new QFileDialog(m_anchor ? m_anchor->window() : nullptr, title);
    dialog->setObjectName(QStringLiteral("logsSavePanel"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("ZIP archive (*.zip)"));
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(proposedName);
    dialog->setWindowModality(Qt::WindowModal);

    // Settled on an answer, or with nothing when the dialog goes unanswered.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> answer = promise->future();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
        const QStringList files = dialog->selectedFiles();
        std::optional<QString> chosen;
        if (result == QDialog::Accepted && !files.isEmpty())
            chosen = files.first();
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
    const std::optional<QString> chosen = co_await answer;
    co_return chosen;
}

void DialogLogsExportPrompts::showSuccess(QString title, QString message, QString button)
{
    openAlert(m_anchor, QMessageBox::Information, title, message, button);
}

void DialogLogsExportPrompts::showError(QString title, QString message, QString button)
{
    openAlert(m_anchor, QMessageBox::Warning, title, message, button);
}
