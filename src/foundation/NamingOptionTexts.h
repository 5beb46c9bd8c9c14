#pragma once

// The texts of the naming settings' options: the policy for clips without a
// voice note and the file-name template. One set for every place that offers
// them (the settings window and the review sheet's advanced settings).

#include "foundation/SettingEnums.h"

#include <QString>

class LocalizationManager;

namespace NamingOptionTexts {

// The policy's title; the copy-to-subfolder one names `unsortedSubfolder` as typed.
QString policyLabel(NoVoicenotePolicyEnum policy, const QString &unsortedSubfolder, const LocalizationManager &texts);
// The policy's help line, with the agent's name or the subfolder filled in.
QString policyHelp(NoVoicenotePolicyEnum policy, const QString &unsortedSubfolder, const LocalizationManager &texts);
// "settings.files_and_folders.rename_sorted_files.<case>.label", looked up.
QString templateLabel(FilenameTemplateEnum value, const LocalizationManager &texts);
// The same key with ".example", looked up.
QString templateExample(FilenameTemplateEnum value, const LocalizationManager &texts);

} // namespace NamingOptionTexts
