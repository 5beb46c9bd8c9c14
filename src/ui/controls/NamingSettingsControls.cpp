/*
 * Ties four input widgets to one Settings object in both directions. An edit goes from the widget
 * to the matching setter; a change signal from the settings brings the stored value back to the
 * widget and then raises settingsChanged for the host. Signal blockers and comparisons keep that
 * way back from setting off another round. The settings are held weakly and tested before use,
 * while the LocalizationManager is a plain pointer and must live as long as refreshOptions can
 * run.
 */
#include "ui/controls/NamingSettingsControls.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NamingOptionTexts.h"
#include "foundation/Settings.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/ToggleSwitch.h"

#include <QCheckBox>
#include <QLineEdit>

// `settings` may be null: the pickers then start at ReusePrecedingCategorization and
// YYMMDD_HHMMSS_F, the field is empty, the toggle is off and edits go nowhere. The widgets are
// children of `parent`, not of this object, so deleting this object alone leaves them in place.
NamingSettingsControls::NamingSettingsControls(Settings *settings, LocalizationManager &texts,
                                               NamingSettingsStyle style, QWidget *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_texts(&texts)
{
    // Captured by value in the lambdas below. It turns null when the settings are destroyed, so a
    // widget that outlives them drops its edits instead of writing through a dangling pointer.
    const QPointer<Settings> live(settings);
    const auto subfolder = [live] { return live ? live->unsortedSubfolder() : QString(); };
    LocalizationManager *l10n = m_texts;

    m_policyPicker = makeSettingPicker<NoVoicenotePolicyEnum>(
        settings ? settings->noVoicenotePolicy() : NoVoicenotePolicyEnum::ReusePrecedingCategorization,
        [l10n, subfolder](NoVoicenotePolicyEnum p) { return NamingOptionTexts::policyLabel(p, subfolder(), *l10n); },
        [l10n, subfolder](NoVoicenotePolicyEnum p) {
            return std::optional<QString>(NamingOptionTexts::policyHelp(p, subfolder(), *l10n));
        },
        style.policyListWidth,
        [live](NoVoicenotePolicyEnum value) {
            if (live)
                live->setNoVoicenotePolicy(value);
        },
        parent);
    m_policyPicker->setObjectName(QStringLiteral("policyPicker"));

    m_unsortedField = new QLineEdit(parent);
    m_unsortedField->setObjectName(QStringLiteral("unsortedSubfolderField"));
    // Filled before textChanged is connected, so the starting name is not written straight back.
    // The toggle below follows the same order.
    m_unsortedField->setText(subfolder());
    // Stored as typed, on every keystroke; whoever commits the name judges it.
    connect(m_unsortedField, &QLineEdit::textChanged, this, [live](const QString &value) {
        if (live)
            live->setUnsortedSubfolder(value);
    });

    // Both kinds are QAbstractButtons, so the rest of this class needs only the checked state and
    // toggled(). A host that wants the concrete type must know which style it asked for.
    if (style.renameAsSwitch)
        m_renameToggle = new ToggleSwitch(parent);
    else
        m_renameToggle = new QCheckBox(parent);
    m_renameToggle->setChecked(settings && settings->renameSortedFiles());
    connect(m_renameToggle, &QAbstractButton::toggled, this, [live](bool on) {
        if (live)
            live->setRenameSortedFiles(on);
    });

    m_templatePicker = makeSettingPicker<FilenameTemplateEnum>(
        settings ? settings->filenameTemplate() : FilenameTemplateEnum::YYMMDD_HHMMSS_F,
        [l10n](FilenameTemplateEnum t) { return NamingOptionTexts::templateLabel(t, *l10n); },
        [l10n](FilenameTemplateEnum t) { return std::optional<QString>(NamingOptionTexts::templateExample(t, *l10n)); },
        style.templateListWidth,
        [live](FilenameTemplateEnum value) {
            if (live)
                live->setFilenameTemplate(value);
        },
        parent);
    m_templatePicker->setObjectName(QStringLiteral("templatePicker"));

    if (settings) {
        connect(settings, &Settings::noVoicenotePolicyChanged, this, [this] {
            if (!m_settings)
                return;
            refreshOptions();
            // Keeps the picker from emitting while it takes over a value that came from the
            // settings. settingsChanged below still goes out, as this object emits it and not the
            // picker.
            const QSignalBlocker block(m_policyPicker);
            m_policyPicker->setSelection(QVariant::fromValue(m_settings->noVoicenotePolicy()));
            emit settingsChanged();
        });
        connect(settings, &Settings::unsortedSubfolderChanged, this, [this] {
            if (!m_settings)
                return;
            // The policy texts quote the name, so they are rebuilt for each stored keystroke. The
            // field needs no blocker below: its setText only hands the settings the name they
            // already hold.
            refreshOptions();
            // Only a change made elsewhere rewrites the field; the user's own
            // typing is already there, cursor and all.
            if (m_unsortedField->text() != m_settings->unsortedSubfolder())
                m_unsortedField->setText(m_settings->unsortedSubfolder());
            emit settingsChanged();
        });
        connect(settings, &Settings::renameSortedFilesChanged, this, [this] {
            if (!m_settings)
                return;
            // After the user's own click the two already agree and nothing is touched. For a
            // change made elsewhere the blocker suppresses toggled(), which would write the
            // setting again.
            if (m_renameToggle->isChecked() != m_settings->renameSortedFiles()) {
                const QSignalBlocker block(m_renameToggle);
                m_renameToggle->setChecked(m_settings->renameSortedFiles());
            }
            emit settingsChanged();
        });
        connect(settings, &Settings::filenameTemplateChanged, this, [this] {
            if (!m_settings)
                return;
            const QSignalBlocker block(m_templatePicker);
            m_templatePicker->setSelection(QVariant::fromValue(m_settings->filenameTemplate()));
            emit settingsChanged();
        });
    }
    // A new language alters only the option texts, not a setting, so settingsChanged is not
    // raised.
    connect(m_texts, &LocalizationManager::changed, this, &NamingSettingsControls::refreshOptions);
}

Settings *NamingSettingsControls::settings() const
{
    return m_settings.data();
}

bool NamingSettingsControls::showsUnsortedSubfolder() const
{
    // False without settings too, so the host hides the row; showsTemplate does the same.
    return m_settings && m_settings->noVoicenotePolicy() == NoVoicenotePolicyEnum::CopyToUnsortedSubfolder;
}

bool NamingSettingsControls::showsTemplate() const
{
    return m_settings && m_settings->renameSortedFiles();
}

void NamingSettingsControls::refreshOptions()
{
    // Read once and copied into both lambdas, so the label and the help text of one refresh quote
    // the same name.
    const QString subfolder = m_settings ? m_settings->unsortedSubfolder() : QString();
    LocalizationManager *l10n = m_texts;
    m_policyPicker->setOptions(pickerOptions<NoVoicenotePolicyEnum>(
        [l10n, subfolder](NoVoicenotePolicyEnum p) { return NamingOptionTexts::policyLabel(p, subfolder, *l10n); },
        [l10n, subfolder](NoVoicenotePolicyEnum p) {
            return std::optional<QString>(NamingOptionTexts::policyHelp(p, subfolder, *l10n));
        }));
    m_templatePicker->setOptions(pickerOptions<FilenameTemplateEnum>(
        [l10n](FilenameTemplateEnum t) { return NamingOptionTexts::templateLabel(t, *l10n); },
        [l10n](FilenameTemplateEnum t) {
            return std::optional<QString>(NamingOptionTexts::templateExample(t, *l10n));
        }));
}
