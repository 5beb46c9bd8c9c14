/*
 * Registers with SettingsPanes the functions that build the account tab and the login sheet, each
 * from the context it is called with.
 */
#include "ui/account/AccountViews.h"

#include "ui/account/AccountView.h"
#include "ui/account/QuillmoorLoginDialog.h"
#include "ui/settings/SettingsPanes.h"

#include <QWidget>

void installAccountViews()
{
    SettingsPanes::registerPane(SettingsTab::account, [](const SettingsPaneContext &context, QWidget *parent) {
        // The empty inputs make AccountView take its services from the context's window.
        return new AccountView(context, {}, parent);
    });
    SettingsPanes::registerLoginSheet([](QWidget *window, const SettingsWindowContext &context) {
        LoginViewInputs inputs;
        inputs.login.client = context.client;
        inputs.login.auth = context.auth;
        inputs.login.localization = &context.texts();
        inputs.termsClient = context.client;
        return new QuillmoorLoginDialog(inputs, window);
    });
}
