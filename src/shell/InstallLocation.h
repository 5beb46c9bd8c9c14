#pragma once

#include <QString>

// Where Quillmoor runs from. Updates can only be installed into an installed
// copy (under the install prefix), so a run from a build folder or a
// temporary place is pointed out to the user, once per executable path.
namespace InstallLocation {

// The user-defaults key holding the executable paths already warned about.
inline constexpr const char *kWarnedPathsKey = "InstallLocation.WarnedExecutablePaths";

// True when `executablePath` lies under "<prefix>/": a plain, case-sensitive
// test on the text.
bool isUnderPrefix(const QString &executablePath, const QString &prefix);
// True when this path is under neither the prefix nor the folder it resolves
// to, and has not been warned about.
bool needsWarning(const QString &executablePath, const QString &prefix);
// Remembers that the user was warned about this path; later starts from it stay quiet.
void rememberWarning(const QString &executablePath);

} // namespace InstallLocation
