#pragma once

// The fixed English texts of the debug tab's policy pickers: a title per case
// and a description for every case but the first (the default).

#include "foundation/SettingEnums.h"

#include <QString>

#include <optional>

namespace DebugPolicyTexts {

QString title(CategorizeVoicenotesAPIPolicyEnum value);
std::optional<QString> description(CategorizeVoicenotesAPIPolicyEnum value);
QString title(TranscriptionPolicyEnum value);
std::optional<QString> description(TranscriptionPolicyEnum value);
QString title(PrepareCategorizationOperationsPolicyEnum value);
std::optional<QString> description(PrepareCategorizationOperationsPolicyEnum value);
QString title(ApplyPendingCategorizationPolicyEnum value);
std::optional<QString> description(ApplyPendingCategorizationPolicyEnum value);
QString title(ApplyCategorizationOperationsPolicyEnum value);
std::optional<QString> description(ApplyCategorizationOperationsPolicyEnum value);
QString title(AboutUpdateProcessPolicyEnum value);
std::optional<QString> description(AboutUpdateProcessPolicyEnum value);

// The on-device engine the transcription uses, named in its picker.
inline constexpr const char *kOnDeviceEngineName = "PocketSphinx";

} // namespace DebugPolicyTexts
