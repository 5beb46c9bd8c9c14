#pragma once

#include <QString>

// The licence notices of the open-source software Quillmoor contains: a
// Markdown file among the installed resources, read at every showing.
namespace LicenseNotices {

inline constexpr const char *kFileName = "license_3rd_party.md";
// Shown in place of the notices when the file is missing or not UTF-8.
inline constexpr const char *kLoadFailure = "Failed to load license information.";

// AppInfo::resourcesDir() + "/license_3rd_party.md".
QString filePath();
// The file's text; the failure sentence when it is missing, unreadable or not
// UTF-8; empty for an empty file.
QString load(const QString &path = filePath());

} // namespace LicenseNotices
