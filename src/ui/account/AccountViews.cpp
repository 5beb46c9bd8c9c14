#include "ui/account/AccountViews.h"

#include "ui/account/AccountView.h"
#include "ui/account/QuillmoorLoginView.h"
#include "ui/settings/SettingsPanes.h"

#include <QWidget>

void installAccountViews()
{
    SettingsPanes::registerPane(SettingsTab::account, [](const SettingsPaneContext &context, QWidget *parent) {
        return new AccountView(context, {}, parent);
    });
    SettingsPanes::registerLoginSheet([](QWidget *window) { return new QuillmoorLoginView({}, window); });
}
