#include "foundation/DesktopServices.h"

#include <qcoro/qcorotask.h>

namespace {

class HeadlessWindows final : public AppWindows
{
public:
    QList<AppWindowInfo> windows() const override { return {}; }
    bool activateWindow(const QString &) override { return false; }
};

class CancellingChooser final : public FolderChooser
{
public:
    QCoro::Task<std::optional<QUrl>> chooseFolder() override { co_return std::nullopt; }
};

class NoStatusBar final : public StatusBar
{
public:
    std::unique_ptr<StatusItem> makeStatusItem() override { return nullptr; }
};

AppWindows *installedWindows = nullptr;
FolderChooser *installedChooser = nullptr;
StatusBar *installedStatusBar = nullptr;

} // namespace

bool AppWindows::frontWindow(const QString &fallbackIdentifier)
{
    for (const AppWindowInfo &window : windows()) {
        if (window.isVisible && !window.identifier.isEmpty())
            return activateWindow(window.identifier);
    }
    return !fallbackIdentifier.isEmpty() && activateWindow(fallbackIdentifier);
}

AppWindows &AppWindows::shared()
{
    static HeadlessWindows headless;
    return installedWindows ? *installedWindows : headless;
}

void AppWindows::install(AppWindows *windows)
{
    installedWindows = windows;
}

FolderChooser &FolderChooser::shared()
{
    static CancellingChooser cancelling;
    return installedChooser ? *installedChooser : cancelling;
}

void FolderChooser::install(FolderChooser *chooser)
{
    installedChooser = chooser;
}

StatusBar &StatusBar::shared()
{
    static NoStatusBar none;
    return installedStatusBar ? *installedStatusBar : none;
}

void StatusBar::install(StatusBar *bar)
{
    installedStatusBar = bar;
}
