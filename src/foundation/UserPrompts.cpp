#include "foundation/UserPrompts.h"

#include <qcoro/qcorotask.h>

namespace {

// Headless: every question is cancelled, nothing is shown.
class CancellingPrompts final : public UserPrompts
{
public:
    // The task finishes without suspending, so the awaiting caller goes straight on with the
    // cancelled answer.
    QCoro::Task<std::optional<QUrl>> chooseFolder(FolderRequest) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QUrl>> chooseSaveFile(SaveFileRequest) override { co_return std::nullopt; }
    QCoro::Task<void> alert(Alert) override { co_return; }
    QCoro::Task<bool> confirm(Confirmation) override { co_return false; }
    // The sheet variants return null and never run their callback: a caller has to check for null
    // and settle the question itself.
    QDialog *alertSheet(QWidget *, Alert, std::function<void(AlertAnswer)>) override { return nullptr; }
    QDialog *confirmationSheet(QWidget *, Confirmation, std::function<void(bool)>) override { return nullptr; }
    QDialog *folderSheet(QWidget *, FolderRequest, std::function<void(std::optional<QUrl>)>) override
    {
        return nullptr;
    }
};

UserPrompts *installedPrompts = nullptr;

} // namespace

UserPrompts &UserPrompts::shared()
{
    static CancellingPrompts cancelling;
    // Looked up anew on each call; a reference kept from before an install still points to the
    // earlier service.
    return installedPrompts ? *installedPrompts : cancelling;
}

void UserPrompts::install(UserPrompts *prompts)
{
    // Only the pointer is kept, so the object must stay alive until it is replaced or nullptr is
    // installed.
    installedPrompts = prompts;
}
