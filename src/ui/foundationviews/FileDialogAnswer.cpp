/*
 * Opens a prepared file dialog without blocking and turns its closing, or its deletion, into one
 * awaited optional URL, held by a promise that both signal handlers share.
 */
#include "ui/foundationviews/FileDialogAnswer.h"

#include <QFileDialog>
#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <memory>

QCoro::Task<std::optional<QUrl>> askFileDialog(QFileDialog *dialog)
{
    // The answer travels through a future, which also settles when the
    // dialog goes away unanswered.
    auto promise = std::make_shared<QPromise<std::optional<QUrl>>>();
    promise->start();
    QFuture<std::optional<QUrl>> answer = promise->future();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        std::optional<QUrl> chosen;
        // A cancelled dialog can still report a selection, so the URL counts only when the result
        // is Accepted.
        if (result == QDialog::Accepted && !urls.isEmpty())
            chosen = urls.first();
        promise->addResult(chosen);
        promise->finish();
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        // The deletion requested after an answer also lands here; the check keeps that answer.
        if (!promise->future().isFinished()) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    });
    dialog->open();
    const std::optional<QUrl> chosen = co_await answer;
    co_return chosen;
}
