/*
 * Builds localization keys for the naming options and looks them up in the LocalizationManager the
 * caller passes in. Policies have fixed keys, chosen by a switch, and may have the subfolder name
 * filled in; templates get their key from the enum's raw name plus a suffix.
 */
#include "foundation/NamingOptionTexts.h"

#include "foundation/LocalizationManager.h"

namespace NamingOptionTexts {

namespace {

// Must match the token in the localized texts character for character, or the subfolder name is
// not filled in.
const QString kSubfolderPlaceholder = QStringLiteral("{voicenote-missing-subfolder}");

QString templateKey(FilenameTemplateEnum value, QLatin1String suffix)
{
    // The raw name is part of the key, so renaming it means renaming the label and example keys
    // too.
    return QStringLiteral("settings.files_and_folders.rename_sorted_files.") + rawValue(value) + QLatin1Char('.')
        + suffix;
}

} // namespace

QString policyLabel(NoVoicenotePolicyEnum policy, const QString &unsortedSubfolder, const LocalizationManager &texts)
{
    switch (policy) {
    case NoVoicenotePolicyEnum::ReusePrecedingCategorization:
        return texts.localizedString(QStringLiteral("settings.no_voicenote_policy.reuse_preceding"));
    case NoVoicenotePolicyEnum::CopyToUnsortedSubfolder:
        return texts.localizedText(QStringLiteral("settings.no_voicenote_policy.copy_to_subfolder"),
                                   {{kSubfolderPlaceholder, unsortedSubfolder}});
    }
    // A policy without a case above ends here with an empty label.
    return QString();
}

QString policyHelp(NoVoicenotePolicyEnum policy, const QString &unsortedSubfolder, const LocalizationManager &texts)
{
    switch (policy) {
    case NoVoicenotePolicyEnum::ReusePrecedingCategorization:
        // No replacements are passed, so the subfolder has no effect on this text.
        return texts.localizedText(QStringLiteral("settings.no_voicenote_policy.help.reuse_preceding"));
    case NoVoicenotePolicyEnum::CopyToUnsortedSubfolder:
        return texts.localizedText(QStringLiteral("settings.no_voicenote_policy.help.copy_to_subfolder"),
                                   {{kSubfolderPlaceholder, unsortedSubfolder}});
    }
    return QString();
}

QString templateLabel(FilenameTemplateEnum value, const LocalizationManager &texts)
{
    return texts.localizedString(templateKey(value, QLatin1String("label")));
}

QString templateExample(FilenameTemplateEnum value, const LocalizationManager &texts)
{
    return texts.localizedString(templateKey(value, QLatin1String("example")));
}

} // namespace NamingOptionTexts
