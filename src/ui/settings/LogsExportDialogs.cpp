/*
 * Asks for the archive's destination and reports the outcome of the export with Qt dialogs. The
 * save panel is awaited in a coroutine, while both kinds of alert go through openAlert() and
 * return immediately.
 */
#include "ui/settings/LogsExportDialogs.h"

#include "ui/foundationviews/FileDialogAnswer.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <qcoro/qcorotask.h>

namespace {

void openAlert(QWidget *anchor, QMessageBox::Icon icon, const QString &title, const QString &message,
               const QString &button)
{
    auto *box = new QMessageBox(anchor);
    box->setObjectName(QStringLiteral("logsExportAlert"));
    // open() returns while the alert is still showing, so the box has to delete itself once
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setWindowTitle(title);
    // The message may carry paths and error texts: never read it as markup.
    box->setInformativeText(message);
    // Qt creates this inner label when the informative text is set, so the lookup must follow that
    // call. If it is not found, the step is skipped.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *ok = box->addButton(button, QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    // Return and Escape both press the single button.
    box->setEscapeButton(ok);
    box->open();
}

} // namespace

DialogLogsExportPrompts::DialogLogsExportPrompts(QWidget *anchor)
    : m_anchor(anchor)
{
}

// The strings are taken by value because the coroutine outlives the call; references could dangle
// after it suspends.
QCoro::Task<std::optional<QString>> DialogLogsExportPrompts::chooseDestination(QString title, QString proposedName)
{
    // The anchor may already be gone; the panel then opens without a parent.
    auto *dialog = new QFileDialog(m_anchor ? m_anchor->window() : nullptr, title);
    dialog->setObjectName(QStringLiteral("logsSavePanel"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("ZIP archive (*.zip)"));
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(proposedName);
    dialog->setWindowModality(Qt::WindowModal);

    auto asking = askFileDialog(dialog);
    const std::optional<QUrl> chosen = co_await asking;
    // No choice, as after a cancel, becomes nullopt, which the caller can tell from a path.
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->toLocalFile();
}

void DialogLogsExportPrompts::showSuccess(QString title, QString message, QString button)
{
    openAlert(m_anchor, QMessageBox::Information, title, message, button);
}

void DialogLogsExportPrompts::showError(QString title, QString message, QString button)
{
    openAlert(m_anchor, QMessageBox::Warning, title, message, button);
}
