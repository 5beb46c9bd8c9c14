/*
 * Fills two confirmation sheets with localized texts and keeps them current while the language
 * changes. The shared base connects to the manager's changed signal, and refresh() has the
 * subclass write its texts through retranslate() and then fits the height. Each subclass
 * constructor ends with buildSheet(), which does the first fill.
 */
#include "ui/settings/SettingsDialogs.h"

#include "foundation/LocalizationManager.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Only connects. The texts can't be filled here, because retranslate() is pure virtual and the
// subclass does not exist yet during this constructor.
SettingsConfirmationDialog::SettingsConfirmationDialog(int width, Role role, std::function<void()> onConfirm,
                                                       std::function<void()> onCancel,
                                                       LocalizationManager &localization, QWidget *parent)
    : ConfirmationSheet(width, role, std::move(onConfirm), std::move(onCancel), parent)
    , m_localization(&localization)
{
    connect(m_localization, &LocalizationManager::changed, this, &SettingsConfirmationDialog::refresh);
}

// To be called from the subclass constructor once its members and symbol are set, since it calls
// retranslate() straight away.
void SettingsConfirmationDialog::buildSheet()
{
    build();
    refresh();
}

// The manager is held by a QPointer, so after its destruction the key itself is returned instead
// of a dangling access.
QString SettingsConfirmationDialog::text(const QString &key) const
{
    return m_localization ? m_localization->localizedString(key) : key;
}

// The height is fitted after the texts, as another language may wrap to a different number of
// lines.
void SettingsConfirmationDialog::refresh()
{
    retranslate();
    fitHeight();
}

ResetSettingsDialog::ResetSettingsDialog(std::function<void()> onReset, std::function<void()> onCancel,
                                         LocalizationManager &localization, QWidget *parent)
    : SettingsConfirmationDialog(kWidth, Role::destructive, std::move(onReset), std::move(onCancel), localization,
                                 parent)
{
    setObjectName(QStringLiteral("resetSettingsDialog"));
    setSymbol(QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::warning);
    buildSheet();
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
                                       std::function<void()> onCancel, LocalizationManager &localization,
                                       QWidget *parent)
    : SettingsConfirmationDialog(kWidth, Role::prominent, std::move(onApply), std::move(onCancel), localization, parent)
    , m_localeName(std::move(localeName))
{
    setObjectName(QStringLiteral("localeChangeDialog"));
    buildSheet();
}

// The name is kept as a member so that the title can be filled anew after each language change;
// the name itself stays as it was passed in.
void LocaleChangeDialog::retranslate()
{
    // For example, a title "Use {locale_name}?" with the name "Deutsch" becomes "Use Deutsch?".
    const QString title = fillPlaceholders(text(QStringLiteral("settings.locale_change.reset_dialog.title")),
                                           {{QStringLiteral("{locale_name}"), m_localeName}});
    setWindowTitle(title);
    titleLabel()->setText(title);
    // The body is shown as written: no placeholder is filled in it.
    bodyLabel()->setText(text(QStringLiteral("settings.locale_change.reset_dialog.body")));
    cancelButton()->setText(text(QStringLiteral("settings.locale_change.reset_dialog.cancel_button")));
    confirmButton()->setText(text(QStringLiteral("settings.locale_change.reset_dialog.apply_button")));
}
