/*
 * Builds the message boxes, confirmation sheets and file dialogs behind the user's questions and
 * hands back the answers in two ways. The awaitable calls pick a parent window, open the dialog at
 * once and suspend until a shared promise is settled. The sheet calls return the dialog unopened
 * and report through a callback, so the caller decides when to open it. Both ways share the same
 * builders. Message boxes and confirmation sheets delete themselves on close, while file dialogs
 * leave that to the code that takes them from the builder.
 */
#include "ui/foundationviews/QtUserPrompts.h"

#include "foundation/LocalizationManager.h"
#include "ui/controls/ConfirmationSheet.h"

#include <QApplication>
#include <QFileDialog>
#include <QFuture>
#include <QLabel>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QTextDocument>
#include <qcoro/qcorofuture.h>

#include <memory>
#include <utility>

namespace {

QMessageBox::Icon iconOf(PromptStyle style)
{
    switch (style) {
    case PromptStyle::informational:
        return QMessageBox::Information;
    case PromptStyle::warning:
        return QMessageBox::Warning;
    case PromptStyle::critical:
        return QMessageBox::Critical;
    }
    // Reached only by a value outside the three styles. With no default case, the compiler can
    // point out a style added later.
    return QMessageBox::NoIcon;
}

QMessageBox *makeBox(QWidget *parent, PromptStyle style, const QString &title, const QString &message,
                     const QString &objectName)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(iconOf(style));
    // This format covers the main text only; the message below it goes through
    // setPlainInformativeText, which does its own escaping.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setWindowTitle(title);
    if (!message.isEmpty())
        setPlainInformativeText(box, message);
    return box;
}

// Settles with the box's answer once it has closed, or went away unanswered.
template<typename T>
QCoro::Task<T> answerOf(QMessageBox *box, std::function<T(const QMessageBox *)> read, T unanswered)
{
    // The handlers below hold copies of this pointer, so the promise lives as long as any of them
    // may still settle it.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> answer = promise->future();
    QObject::connect(box, &QDialog::finished, box, [box, promise, read] {
        if (promise->future().isFinished())
            return;
        // The box is read here, while it still exists; after its deletion only the stored value is
        // left.
        promise->addResult(read(box));
        promise->finish();
    });
    // By the time destroyed is emitted the box is no longer a usable QMessageBox, so this handler
    // touches the promise alone. After a normal close the promise is already finished and nothing
    // happens.
    QObject::connect(box, &QObject::destroyed, [promise, unanswered] {
        if (!promise->future().isFinished()) {
            promise->addResult(unanswered);
            promise->finish();
        }
    });
    // open() returns at once and the wait below suspends only this coroutine, so the event loop
    // keeps running.
    box->open();
    const T result = co_await answer;
    co_return result;
}

constexpr int kConfirmationWidth = 400;

} // namespace

// For example, "<b>x</b>" looks like markup and goes over with its angle brackets escaped, so the
// user sees the tags themselves. A text such as "Try again later" goes over unchanged. White space
// in a converted text follows the normal HTML rules, so runs of spaces collapse.
void setPlainInformativeText(QMessageBox *box, const QString &text)
{
    // The label reads markup where Qt::mightBeRichText says so: such a text
    // goes over as rich text that shows the characters as written.
    box->setInformativeText(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text);
}

namespace {

// An alert with one button (Return and Escape both close it), not yet
// opened; its title is also the window title. Deletes itself when closed.
QMessageBox *makeAlertBox(QWidget *parent, const Alert &alert)
{
    QMessageBox *box = makeBox(parent, alert.style, alert.title, alert.message, alert.objectName);
    const QString title = alert.button.isEmpty() ? standardLocalizedString(QStringLiteral("OK")) : alert.button;
    QPushButton *ok = box->addButton(title, QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    // Naming the escape button keeps Escape on this button even after alertSheet adds a second
    // one.
    box->setEscapeButton(ok);
    return box;
}

// Builds the sheet for both confirm and confirmationSheet, without opening it. The two callbacks
// carry the answer, and the sheet deletes itself when closed.
ConfirmationSheet *makeConfirmationSheet(QWidget *parent, const Confirmation &confirmation,
                                         std::function<void()> onConfirm, std::function<void()> onCancel)
{
    auto *sheet = new ConfirmationSheet(kConfirmationWidth,
                                        confirmation.destructive ? ConfirmationSheet::Role::destructive
                                                                 : ConfirmationSheet::Role::prominent,
                                        std::move(onConfirm), std::move(onCancel), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (!confirmation.objectName.isEmpty())
        sheet->setObjectName(confirmation.objectName);
    switch (confirmation.style) {
    case PromptStyle::informational:
        sheet->setSymbol(QStringLiteral("info.circle"), ThemeColor::accent);
        break;
    // Warning and critical share one symbol and differ only in its colour.
    case PromptStyle::warning:
        sheet->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::warning);
        break;
    case PromptStyle::critical:
        sheet->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::red);
        break;
    }
    sheet->setWindowTitle(confirmation.title);
    sheet->titleLabel()->setText(confirmation.title);
    sheet->bodyLabel()->setText(confirmation.message);
    // An empty message hides its label, so no blank line takes up room in the sheet.
    sheet->bodyLabel()->setVisible(!confirmation.message.isEmpty());
    sheet->cancelButton()->setText(confirmation.cancelButton);
    sheet->confirmButton()->setText(confirmation.confirmButton);
    sheet->setReturnCancels(confirmation.cancelIsDefault);
    // build() comes last, once the symbol, texts and default button are set.
    sheet->build();
    return sheet;
}

// The dialog is not set to delete itself here: askFileDialog deletes it after the answer, and
// folderSheet sets the attribute on its own. Whoever else calls this must see to the deletion too.
QFileDialog *makeFolderDialog(QWidget *parent, const FolderRequest &request)
{
    auto *dialog = new QFileDialog(parent, request.title);
    if (!request.objectName.isEmpty())
        dialog->setObjectName(request.objectName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    // Qt honours ShowDirsOnly only in Directory mode, which the line above sets.
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // The option is the reverse of the request: canCreateFolders true leaves ReadOnly off, so the
    // dialog can offer to make a folder.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's folder dialog has no message line; the message serves as its tool tip.
    if (!request.message.isEmpty())
        dialog->setToolTip(request.message);
    return dialog;
}

QFileDialog *makeSaveFileDialog(QWidget *parent, const SaveFileRequest &request)
{
    auto *dialog = new QFileDialog(parent, request.title);
    if (!request.objectName.isEmpty())
        dialog->setObjectName(request.objectName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.fileExtension.isEmpty()) {
        // The extension comes without its dot. "mp4" with the type name "Movie" gives the filter
        // "Movie (*.mp4)"; without a type name the filter is just "*.mp4".
        const QString pattern = QStringLiteral("*.") + request.fileExtension;
        dialog->setNameFilter(request.fileTypeName.isEmpty()
                                  ? pattern
                                  : request.fileTypeName + QStringLiteral(" (") + pattern + QLatin1Char(')'));
        // Completes a name typed without a suffix: "clip" becomes "clip.mp4" when the extension is
        // "mp4".
        dialog->setDefaultSuffix(request.fileExtension);
    }
    if (!request.directory.isEmpty())
        dialog->setDirectory(request.directory);
    // Comes after setDirectory, because a bare file name is taken relative to the dialog's current
    // directory.
    dialog->selectFile(request.proposedFileName);
    return dialog;
}

// Opens `dialog` (set up, not yet shown) and answers with the first URL
// chosen; nothing when it is cancelled or goes away unanswered (the
// application quits). The dialog is deleted once it has answered.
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
        // The result is checked as well as the list, since a cancelled dialog may still have
        // something selected.
        if (result == QDialog::Accepted && !urls.isEmpty())
            chosen = urls.first();
        promise->addResult(chosen);
        promise->finish();
        // Deletion waits for the event loop, because the dialog is still emitting its signal here.
        // The destroyed handler then finds the promise finished and leaves the answer alone.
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

} // namespace

// m_anchored remembers that an anchor was given. m_anchor turns null when that widget is deleted,
// so it alone could not tell a lost anchor from one that was never set.
QtUserPrompts::QtUserPrompts(QWidget *anchor) : m_anchor(anchor), m_anchored(anchor != nullptr) {}

QWidget *QtUserPrompts::parentWidget() const
{
    // With an anchor given, the parent is its window, or none once the anchor is gone; the active
    // window is not used in its place. Without one, the active window is asked for afresh at each
    // question, and it too may be null.
    if (m_anchored)
        return m_anchor ? m_anchor->window() : nullptr;
    return QApplication::activeWindow();
}

QCoro::Task<std::optional<QUrl>> QtUserPrompts::chooseFolder(FolderRequest request)
{
    QWidget *parent = parentWidget();
    QFileDialog *dialog = makeFolderDialog(parent, request);
    // Over no window, no other window may be used meanwhile.
    if (!parent)
        dialog->setWindowModality(Qt::ApplicationModal);
    // A QCoro task starts running when it is called, so the dialog is already open after this
    // line; the co_await below only waits for the answer. The request is taken by value and so
    // stays valid while the coroutine is suspended.
    QCoro::Task<std::optional<QUrl>> asking = askFileDialog(dialog);
    const std::optional<QUrl> chosen = co_await std::move(asking);
    co_return chosen;
}

QCoro::Task<std::optional<QUrl>> QtUserPrompts::chooseSaveFile(SaveFileRequest request)
{
    QFileDialog *dialog = makeSaveFileDialog(parentWidget(), request);
    QCoro::Task<std::optional<QUrl>> asking = askFileDialog(dialog);
    const std::optional<QUrl> chosen = co_await std::move(asking);
    co_return chosen;
}

QCoro::Task<void> QtUserPrompts::alert(Alert alert)
{
    QMessageBox *box = makeAlertBox(parentWidget(), alert);
    // An alert has nothing to report but its closing, so the value is a placeholder: true when
    // closed, false when the box went away, and both are dropped.
    std::function<bool(const QMessageBox *)> read = [](const QMessageBox *) { return true; };
    QCoro::Task<bool> closing = answerOf<bool>(box, std::move(read), false);
    co_await std::move(closing);
}

QCoro::Task<bool> QtUserPrompts::confirm(Confirmation confirmation)
{
    // Answered once: the first of confirm, cancel or the sheet going away.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    auto settle = [promise](bool confirmed) {
        // The sheet deletes itself on close, so a second call with false follows each confirm.
        // This check keeps the first answer.
        if (promise->future().isFinished())
            return;
        promise->addResult(confirmed);
        promise->finish();
    };
    ConfirmationSheet *sheet = makeConfirmationSheet(
        parentWidget(), confirmation, [settle] { settle(true); }, [settle] { settle(false); });
    // Covers a sheet that goes away with neither callback run, for example along with its parent;
    // the answer is then no.
    QObject::connect(sheet, &QObject::destroyed, [settle] { settle(false); });
    sheet->open();
    const bool confirmed = co_await answer;
    co_return confirmed;
}

// Returns the box unopened. The callback runs while the box is closing, before it is deleted, and
// may be empty.
QDialog *QtUserPrompts::alertSheet(QWidget *parent, Alert alert, std::function<void(AlertAnswer)> answered)
{
    QMessageBox *box = makeAlertBox(parent, alert);
    QAbstractButton *destructive = nullptr;
    if (!alert.destructiveButton.isEmpty())
        destructive = box->addButton(alert.destructiveButton, QMessageBox::DestructiveRole);
    QObject::connect(box, &QDialog::finished, box, [box, destructive, answered] {
        // Escape and the close button click the one button; done() from the
        // code clicks none.
        const QAbstractButton *clicked = box->clickedButton();
        // The null test must come first. Without a destructive button, destructive is null too,
        // and a box closed by done() would otherwise compare equal to it and report the
        // destructive answer.
        const AlertAnswer answer = !clicked ? AlertAnswer::withdrawn
            : clicked == destructive        ? AlertAnswer::destructive
                                            : AlertAnswer::button;
        if (answered)
            answered(answer);
    });
    return box;
}

QDialog *QtUserPrompts::confirmationSheet(QWidget *parent, Confirmation confirmation,
                                          std::function<void(bool confirmed)> answered)
{
    // Answered once: confirm, cancel, or closed unanswered.
    auto settled = std::make_shared<bool>(false);
    auto settle = [settled, answered](bool confirmed) {
        // exchange sets the flag and returns its old value: false lets the first call through,
        // true stops every later one.
        if (std::exchange(*settled, true))
            return;
        if (answered)
            answered(confirmed);
    };
    ConfirmationSheet *sheet = makeConfirmationSheet(
        parent, confirmation, [settle] { settle(true); }, [settle] { settle(false); });
    // Any way of closing ends here. After confirm or cancel has answered, this call does nothing;
    // otherwise it reports false.
    QObject::connect(sheet, &QDialog::finished, sheet, [settle] { settle(false); });
    return sheet;
}

// Follows the same rule as askFileDialog, a URL only for an accepted, non-empty selection, but
// reports to the callback and leaves the opening to the caller.
QDialog *QtUserPrompts::folderSheet(QWidget *parent, FolderRequest request,
                                    std::function<void(std::optional<QUrl>)> answered)
{
    QFileDialog *dialog = makeFolderDialog(parent, request);
    // Without askFileDialog in play, this attribute is what frees the dialog after it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        std::optional<QUrl> chosen;
        if (result == QDialog::Accepted && !urls.isEmpty())
            chosen = urls.first();
        if (answered)
            answered(chosen);
    });
    return dialog;
}
