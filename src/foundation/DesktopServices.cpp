#include "foundation/DesktopServices.h"

#include <qcoro/qcorotask.h>

namespace {

class HeadlessWindows final : public AppWindows
{
public:
    QList<AppWindowInfo> windows() const override { return {}; }
    bool activateWindow(const QString &) override { return false; }
};

class NoStatusBar final : public StatusBar
{
public:
    std::unique_ptr<StatusItem> makeStatusItem() override { return nullptr; }
};

AppWindows *installedWindows = nullptr;
StatusBar *installedStatusBar = nullptr;

} // namespace

bool AppWindows::activateWindowAt(qsizetype index)
{
    const QList<AppWindowInfo> list = windows();
    // A window without an identifier cannot be reached this way, because activateWindow finds its
    // window by id.
    if (index < 0 || index >= list.size() || list.at(index).identifier.isEmpty())
        return false;
    return activateWindow(list.at(index).identifier);
}

bool AppWindows::activateApplication()
{
    const QList<AppWindowInfo> list = windows();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).isVisible)
            return activateWindowAt(i);
    }
    return false;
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

StatusBar &StatusBar::shared()
{
    static NoStatusBar none;
    return installedStatusBar ? *installedStatusBar : none;
}

void StatusBar::install(StatusBar *bar)
{
    installedStatusBar = bar;
}
