#include "ui/account/AccountViews.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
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

ShowLoginPresenter::ShowLoginPresenter(QWidget *window, NotificationCenter *center)
    : QObject(window)
    , m_window(window)
{
    NotificationCenter &notifications = center ? *center : NotificationCenter::defaultCenter();
    notifications.addObserver(QString::fromLatin1(NotificationName::showLogin), this,
                              [this](const Notification &) { present(); });
}

void ShowLoginPresenter::present()
{
    if (!m_window)
        return;
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    auto *sheet = new QuillmoorLoginView({}, m_window->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}
