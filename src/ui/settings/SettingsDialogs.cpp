#include "ui/settings/SettingsDialogs.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 30;
constexpr int kSpacing = 20;
constexpr int kButtonSpacing = 12;
constexpr int kCancelMinWidth = 80;
constexpr int kConfirmMinWidth = 120;
constexpr int kIconSize = 48;

} // namespace

SettingsConfirmationDialog::SettingsConfirmationDialog(int width, std::function<void()> onConfirm,
                                                       std::function<void()> onCancel,
                                                       LocalizationManager *localization, NotificationCenter *center,
                                                       QWidget *parent)
    : QDialog(parent)
    , m_width(width)
    , m_onConfirm(std::move(onConfirm))
    , m_onCancel(std::move(onCancel))
    , m_localization(localization ? localization : &LocalizationManager::shared())
    , m_title(styledLabel(QString(), Theme::TextStyle::headline, ThemeColor::primaryText, this))
    , m_body(styledLabel(QString(), Theme::TextStyle::body, ThemeColor::secondaryText, this))
    , m_cancel(new QPushButton(this))
    , m_confirm(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_body->setObjectName(QStringLiteral("dialogBody"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_body->setAlignment(Qt::AlignHCenter);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    // Return belongs to the confirming button alone.
    m_cancel->setAutoDefault(false);
    m_confirm->setAutoDefault(true);
    m_confirm->setDefault(true);
    m_cancel->setMinimumWidth(kCancelMinWidth);
    m_confirm->setMinimumWidth(kConfirmMinWidth);
    connect(m_cancel, &QPushButton::clicked, this, &SettingsConfirmationDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &SettingsConfirmationDialog::confirm);

    connect(m_localization, &LocalizationManager::changed, this, &SettingsConfirmationDialog::refresh);
    NotificationCenter &notifications = center ? *center : NotificationCenter::defaultCenter();
    notifications.addObserver(QString::fromLatin1(LocalizationManager::kLocaleChangedNotification), this,
                              [this](const Notification &) { refresh(); });
}

void SettingsConfirmationDialog::build(QWidget *icon)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);
    if (icon)
        column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addWidget(m_body);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_confirm, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    refresh();
}

QString SettingsConfirmationDialog::text(const QString &key) const
{
    return m_localization ? m_localization->localizedString(key) : key;
}

void SettingsConfirmationDialog::refresh()
{
    retranslate();
    fitHeight();
}

void SettingsConfirmationDialog::fitHeight()
{
    if (!layout())
        return;
    layout()->activate();
    const int height = layout()->totalHeightForWidth(m_width);
    setFixedSize(m_width, height > 0 ? height : layout()->sizeHint().height());
}

void SettingsConfirmationDialog::confirm()
{
    if (m_answered)
        return;
    m_answered = true;
    // The action first; the sheet closes after it.
    if (m_onConfirm)
        m_onConfirm();
    QDialog::accept();
}

void SettingsConfirmationDialog::reject()
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_onCancel)
        m_onCancel();
    QDialog::reject();
}

ResetSettingsDialog::ResetSettingsDialog(std::function<void()> onReset, std::function<void()> onCancel,
                                         LocalizationManager *localization, NotificationCenter *center,
                                         QWidget *parent)
    : SettingsConfirmationDialog(kWidth, std::move(onReset), std::move(onCancel), localization, center, parent)
{
    setObjectName(QStringLiteral("resetSettingsDialog"));
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("dialogIcon"));
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), kIconSize,
                                        Theme::color(ThemeColor::warning, palette()), devicePixelRatioF()));
    Theme::styleButton(confirmButton(), Theme::ButtonRole::destructive);
    build(icon);
}

void ResetSettingsDialog::retranslate()
{
    setWindowTitle(text(QStringLiteral("settings.reset_to_defaults.message_box.title")));
    titleLabel()->setText(text(QStringLiteral("settings.reset_to_defaults.message_box.title")));
    bodyLabel()->setText(text(QStringLiteral("settings.reset_to_defaults.message_box.body")));
    cancelButton()->setText(text(QStringLiteral("settings.reset_to_defaults.message_box.cancel_button")));
    confirmButton()->setText(text(QStringLiteral("settings.reset_to_defaults.message_box.reset_button")));
}

LocaleChangeDialog::LocaleChangeDialog(QString localeName, std::function<void()> onApply,
                                       std::function<void()> onCancel, LocalizationManager *localization,
                                       NotificationCenter *center, QWidget *parent)
    : SettingsConfirmationDialog(kWidth, std::move(onApply), std::move(onCancel), localization, center, parent)
    , m_localeName(std::move(localeName))
{
    setObjectName(QStringLiteral("localeChangeDialog"));
    Theme::styleButton(confirmButton(), Theme::ButtonRole::prominent);
    build(nullptr);
}

void LocaleChangeDialog::retranslate()
{
    const QString title =
        fillPlaceholders(text(QStringLiteral("settings.locale_change.reset_dialog.title")),
                         {{QStringLiteral("{locale_name}"), m_localeName}});
    setWindowTitle(title);
    titleLabel()->setText(title);
    // The body is shown as written: no placeholder is filled in it.
    bodyLabel()->setText(text(QStringLiteral("settings.locale_change.reset_dialog.body")));
    cancelButton()->setText(text(QStringLiteral("settings.locale_change.reset_dialog.cancel_button")));
    confirmButton()->setText(text(QStringLiteral("settings.locale_change.reset_dialog.apply_button")));
}
