#pragma once

#include <QString>

// Facts every subsystem shares: the application's identifier, its folders and
// whether the process runs under the test harness.
namespace AppInfo {

// Reverse-DNS identifier. Used for the secret-store service, the file-I/O
// queue label, the logging category, the D-Bus names and the quick-action group.
inline constexpr const char *kIdentifier = "io.quillmoor.Quillmoor";
// Folder name under the XDG base folders.
inline constexpr const char *kFolderName = "quillmoor";
inline constexpr const char *kDisplayName = "Quillmoor";

QString identifier();

// $XDG_STATE_HOME/quillmoor (override: QUILLMOOR_STATE_DIR). Holds the logs.
QString stateDir();
// $XDG_DATA_HOME/quillmoor (override: QUILLMOOR_DATA_DIR). Holds the settings store.
QString dataDir();
// $XDG_CONFIG_HOME/quillmoor (override: QUILLMOOR_CONFIG_DIR).
QString configDir();
// $XDG_CACHE_HOME/quillmoor (override: QUILLMOOR_CACHE_DIR).
QString cacheDir();
// Installed read-only resources (override: QUILLMOOR_RESOURCES_DIR); falls back
// to the source tree's resources/ folder for builds run in place.
QString resourcesDir();

// True when QUILLMOOR_TESTING is set (the test harness sets it for every test).
bool isRunningTests();

// The install prefix the build was configured with (CMAKE_INSTALL_PREFIX;
// override: QUILLMOOR_INSTALL_PREFIX), without a trailing "/".
QString installPrefix();

// The version shown to users ("0.1.0": the project version) and the build
// (QUILLMOOR_BUILD_NUMBER); each falls back to "1.0" and "1" when empty.
QString shortVersion();
QString buildVersion();
// `text`, or `fallback` when `text` is empty.
QString versionOr(const QString &text, const QString &fallback);

} // namespace AppInfo
